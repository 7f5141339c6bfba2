#!/usr/bin/env python3
"""Checks that the code examples of manual pages show as written.

check_man_examples.py PAGE.scd...

scdoc takes a backslash as an escape even inside a literal block, so
printf("%d\\n") written plainly shows as printf("%dn"). Each page is rendered
with scdoc and formatted with man; every line of its literal blocks must come
out as the source line reads, a doubled backslash showing one. Exits 77
(skipped) when scdoc or man is not installed.
"""
import os
import re
import shutil
import subprocess
import sys

SKIPPED = 77

# What the formatter puts in place of plain ASCII characters.
TYPOGRAPHY = str.maketrans({"\u2010": "-", "\u2212": "-", "\u2018": "'", "\u2019": "'",
                            "\u201c": '"', "\u201d": '"', "\u00a0": " "})


def literal_lines(source):
    lines = []
    for block in re.findall(r"^```\n(.*?)^```$", source, re.M | re.S):
        lines.extend(line for line in block.splitlines() if line.strip())
    return lines


def intended(line):
    """The line as a reader should see it: a doubled backslash is one."""
    return line.replace("\\\\", "\\").strip()


def rendered(path):
    with open(path, "rb") as page:
        roff = subprocess.run(["scdoc"], stdin=page, check=True, capture_output=True).stdout
    env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    text = subprocess.run(["man", "-l", "-"], input=roff, check=True, capture_output=True,
                          env=env).stdout.decode("utf-8")
    # Bold and underline by overstriking, if the formatter used it.
    text = re.sub(r".\x08", "", text)
    return {line.strip().translate(TYPOGRAPHY) for line in text.splitlines()}


def main(pages):
    if not shutil.which("scdoc") or not shutil.which("man"):
        print("scdoc or man not installed", file=sys.stderr)
        return SKIPPED
    failures = 0
    for path in pages:
        shown = rendered(path)
        for line in literal_lines(open(path, encoding="utf-8").read()):
            if intended(line) not in shown:
                print("%s: the example line %r does not show as written" % (path, line.strip()))
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
