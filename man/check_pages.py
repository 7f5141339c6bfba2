#!/usr/bin/env python3
"""Checks the manual pages against what they describe.

check_pages.py render PAGE...
    Each rendered page formats without a warning (man --warnings, 80 columns).
    Exits 77 (skipped) when man-db's man is not installed.
check_pages.py library SOURCE HEADER API_MACRO
    The page source's ENVIRONMENT section names every environment variable the
    header mentions, and the page names every function the header exports.
check_pages.py environment SOURCE HEADER
    Only the environment variables (for a program's header).
check_pages.py options SOURCE PROGRAM [ARGUMENT...]
    The options PROGRAM ARGUMENT... --help lists (--help itself when it
    succeeds) and the options the page's OPTIONS section documents are the
    same set.
"""
import os
import re
import shutil
import subprocess
import sys

SKIPPED = 77

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake"))
from check_exported_names import header_names  # noqa: E402


def section(source_text, title):
    """The text of one '# TITLE' section of an scdoc source, escapes removed."""
    match = re.search(r"^# %s\n(.*?)(?=^# |\Z)" % re.escape(title), source_text, re.M | re.S)
    return match.group(1).replace("\\", "") if match else ""


def header_comment_text(path):
    text = open(path, encoding="utf-8").read()
    comments = re.findall(r"/\*.*?\*/", text, flags=re.S)
    lines = []
    for comment in comments:
        for line in comment.splitlines():
            lines.append(re.sub(r"^\s*(/\*+|\*+/?)?", "", line).rstrip().removesuffix("*/"))
    return lines


def normalise(name):
    """COM1 -> COMn, PARPORT_378 and PARPORT_<hex> -> PARPORT_."""
    name = re.sub(r"<[^>]*>$", "", name)
    if re.fullmatch(r"[A-Z]+_[0-9A-F]+", name) and not re.search(r"[A-Z]{2,}$", name):
        return re.sub(r"[0-9A-F]+$", "", name)
    match = re.fullmatch(r"([A-Z]+)\d+", name)
    return match.group(1) + "n" if match else name


def header_environment(path):
    """Environment variables a header's comments name."""
    lines = header_comment_text(path)
    flat = " ".join(lines)
    names = set()
    # NAME=value, as in COM1=/dev/ttyUSB0 or CORVIL_DEBUG=1.
    names.update(re.findall(r"\b([A-Z][A-Z0-9_]*)=", flat))
    # "the environment variable NAME"
    names.update(re.findall(r"environment\s+variables?\s+([A-Z][A-Z0-9_]*n?(?:<[^>]*>)?)", flat))
    # Every *_DEBUG switch, and the names opening the lines of an
    # "Environment" section.
    names.update(re.findall(r"\b[A-Z][A-Z0-9]*_DEBUG\b", flat))
    in_section = False
    for line in lines:
        stripped = line.strip()
        if re.fullmatch(r"Environment(\s+variables)?:?", stripped):
            in_section = True
            continue
        if in_section:
            if not stripped:
                in_section = False
            elif not re.fullmatch(r"-+", stripped):
                first = re.match(r"([A-Z][A-Z0-9_]*[a-z]?(?:<[^>]*>)?)(?:[\s=]|$)", stripped)
                if first and len(first.group(1)) > 2:
                    names.add(first.group(1))
    # Three characters at least: "T=1" is a card protocol, not a variable.
    return {normalise(name) for name in names if len(name) >= 3}


def word_in(word, text):
    return re.search(r"(?<![\w@])%s(?![\w@])" % re.escape(word), text) is not None


def check_environment(source, header):
    text = open(source, encoding="utf-8").read()
    environment = section(text, "ENVIRONMENT")
    names = header_environment(header)
    if not names:
        print(f"{header}: no environment variable found", file=sys.stderr)
        return 1
    missing = sorted(name for name in names if name not in environment)
    for name in missing:
        print(f"{source}: ENVIRONMENT does not describe {name}, which {header} names")
    return 1 if missing else 0


def check_library(source, header, api_macro):
    failures = check_environment(source, header)
    text = open(source, encoding="utf-8").read().replace("\\", "")
    exports = header_names(header, api_macro)
    missing = sorted(name for name in exports if not word_in(name, text))
    for name in missing:
        print(f"{source}: does not name {name}, which {header} exports")
    return 1 if failures or missing or not exports else 0


def options_of(text):
    return set(re.findall(r"(?<![\w-])(?:--[a-z][a-z0-9-]*|-[A-Za-z](?![\w-]))", text))


def check_options(source, command):
    text = open(source, encoding="utf-8").read()
    documented = set()
    for line in section(text, "OPTIONS").splitlines():
        if line and not line[0].isspace():
            documented |= options_of(line)
    run = subprocess.run(command + ["--help"], capture_output=True, text=True, timeout=60)
    listed = options_of(run.stdout + run.stderr)
    # A usage text need not name the option that shows it.
    if run.returncode == 0 and run.stdout.strip():
        listed.add("--help")
    failures = 0
    for option in sorted(listed - documented):
        print(f"{source}: OPTIONS does not describe {option}, which {command[0]} --help lists")
        failures += 1
    for option in sorted(documented - listed):
        print(f"{source}: OPTIONS describes {option}, which {command[0]} --help does not list")
        failures += 1
    if not listed:
        print(f"{command[0]} --help listed no option")
        failures += 1
    return 1 if failures else 0


def check_render(pages):
    man = shutil.which("man")
    if not man or "man" not in subprocess.run([man, "--version"], capture_output=True,
                                               text=True).stdout:
        print("man (man-db) is not installed: rendering not checked")
        return SKIPPED
    environment = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="")
    failures = 0
    for page in pages:
        run = subprocess.run([man, "--warnings", "-l", "-E", "UTF-8", page],
                             capture_output=True, text=True, env=environment)
        if run.returncode != 0 or run.stderr.strip() or not run.stdout.strip():
            print(f"{page}: man exited with {run.returncode}\n{run.stderr}")
            failures += 1
    return 1 if failures else 0


def main(argv):
    if len(argv) >= 2 and argv[0] == "render":
        return check_render(argv[1:])
    if len(argv) == 4 and argv[0] == "library":
        return check_library(*argv[1:])
    if len(argv) == 3 and argv[0] == "environment":
        return check_environment(*argv[1:])
    if len(argv) >= 3 and argv[0] == "options":
        return check_options(argv[1], argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
