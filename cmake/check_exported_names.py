#!/usr/bin/env python3
"""Compares a shared library's dynamic symbol table with its public header.

check_exported_names.py LIBRARY HEADER API_MACRO

The header declares each export as `API_MACRO <type> [CALL] name(...)` (or
`... __asm__("name")` where the C name is a keyword of C++); a
`#define <PREFIX>_SYMBOL "name"` in the header names an export whose symbol is
not a C identifier (for dlsym). The library must define exactly these names:
a missing one breaks hosts at load time, an extra one (C++ internals, helper
functions) is a name a host could bind by mistake and that the next version
would silently drop.
"""
import re
import subprocess
import sys


def header_names(path, api_macro):
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    names = set()
    for match in re.finditer(r'#\s*define\s+\w+_SYMBOL\s+"([^"]+)"', text):
        names.add(match.group(1))
    # Preprocessor lines (the export macro's own definition among them) are
    # not declarations.
    text = re.sub(r"^\s*#.*$", " ", text, flags=re.M)
    # Every declaration that starts with the export macro, up to its ';'.
    for match in re.finditer(r"\b%s\b([^;]*);" % re.escape(api_macro), text):
        declaration = match.group(1)
        renamed = re.search(r'__asm__\s*\(\s*"([^"]+)"', declaration)
        if renamed:
            names.add(renamed.group(1))
            continue
        identifiers = re.findall(r"[A-Za-z_]\w*", declaration.split("(", 1)[0])
        if identifiers:
            names.add(identifiers[-1])
    return names


def library_names(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 3:
            names.add(fields[2])
    return names


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    library, header, api_macro = sys.argv[1:]
    declared = header_names(header, api_macro)
    exported = library_names(library)
    if not declared:
        print(f"{header}: no declaration with {api_macro} found", file=sys.stderr)
        return 1
    missing = sorted(declared - exported)
    extra = sorted(exported - declared)
    for name in missing:
        print(f"declared in {header} but not exported: {name}")
    for name in extra:
        print(f"exported but not declared in {header}: {name}")
    if missing or extra:
        return 1
    print(f"{library}: {len(exported)} exports, exactly the names of {header}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
