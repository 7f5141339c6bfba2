#!/usr/bin/env python3
"""The program in a manual page's EXAMPLE section, as a reader of the page sees it.

page_example.py extract PAGE.scd OUT.c
    Renders the scdoc source (scdoc, then groff as man does) and writes the
    first preformatted block under EXAMPLE to OUT.c, so that the build
    compiles exactly what the page shows. OUT.c is left alone when unchanged.
page_example.py escapes PAGE.scd...
    scdoc drops a backslash in a preformatted block and keeps the character
    after it ("\\n" shows as "n"): every backslash a block is to show must be
    written twice. Fails on the first block line with a single backslash.
page_example.py run SIMULATOR PROGRAM EXPECTED
    Starts SIMULATOR --verbose, runs PROGRAM with COM1 pointed at it, and
    checks that PROGRAM exits 0, that its standard output matches the regular
    expression EXPECTED as a whole (newlines included) and that the simulated
    reader saw no protocol violation.
"""
import os
import re
import signal
import subprocess
import sys

PREFORMATTED = re.compile(r"^```\n(.*?)^```$", re.M | re.S)


def rendered_text(page):
    roff = subprocess.run(["scdoc"], stdin=open(page, "rb"), capture_output=True, check=True)
    # -Tascii: the characters as typed (no typographic quotes or hyphens), and
    # no overstrike bold.
    text = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou"], input=roff.stdout,
                          capture_output=True, check=True)
    return text.stdout.decode("ascii")


def indent_of(line):
    return len(line) - len(line.lstrip())


def example_code(text):
    """The first preformatted block under EXAMPLE: the lines indented deeper
    than the section's text (as deep as NAME's), blank lines within kept."""
    lines = text.splitlines()
    text_indent = indent_of(lines[lines.index("NAME") + 1])
    start = lines.index("EXAMPLE") + 1
    while not lines[start].strip() or indent_of(lines[start]) <= text_indent:
        start += 1
    code_indent = indent_of(lines[start])
    code = []
    for line in lines[start:]:
        if line.strip() and indent_of(line) <= text_indent:
            break
        code.append(line[code_indent:])
    while code and not code[-1].strip():
        code.pop()
    return "\n".join(code) + "\n"


def extract(page, out):
    code = example_code(rendered_text(page))
    if not os.path.exists(out) or open(out).read() != code:
        with open(out, "w") as f:
            f.write(code)
    return 0


def escapes(pages):
    failures = 0
    for page in pages:
        text = open(page, encoding="utf-8").read()
        for block in PREFORMATTED.finditer(text):
            first_line = text.count("\n", 0, block.start(1)) + 1
            for offset, line in enumerate(block.group(1).splitlines()):
                if re.search(r"(?<!\\)(?:\\\\)*\\(?!\\)", line):
                    print(f"{page}:{first_line + offset}: a single backslash, which scdoc "
                          f"drops: {line.strip()}")
                    failures += 1
    return 1 if failures else 0


def run(simulator, program, expected):
    sim = subprocess.Popen([simulator, "--verbose"], stdout=subprocess.PIPE, text=True)
    try:
        device = sim.stdout.readline().strip()
        if not device:
            print(f"{simulator} did not start")
            return 1
        done = subprocess.run([program], env=dict(os.environ, COM1=device), capture_output=True,
                              text=True, timeout=60)
    finally:
        sim.send_signal(signal.SIGTERM)
        log, _ = sim.communicate(timeout=30)
    failures = 0
    if done.returncode != 0:
        print(f"{program} exited with {done.returncode}")
        failures += 1
    if not re.fullmatch(expected, done.stdout):
        print(f"{program} printed {done.stdout!r}, not {expected!r}")
        failures += 1
    for line in log.splitlines():
        if line.startswith("protocol violation"):
            print(line)
            failures += 1
    if failures:
        print(f"--- {program} on standard error\n{done.stderr}--- the reader received\n{log}")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 3 and argv[0] == "extract":
        return extract(argv[1], argv[2])
    if len(argv) >= 2 and argv[0] == "escapes":
        return escapes(argv[1:])
    if len(argv) == 4 and argv[0] == "run":
        return run(*argv[1:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
