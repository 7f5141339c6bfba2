#!/usr/bin/env python3
"""Writes a manual-page link for every export of the libraries' headers.

man_link_pages.py OUTPUT_DIR LIBRARY:HEADER:API_MACRO...

For each export NAME of a library's header (as cmake/check_exported_names.py
reads them), OUTPUT_DIR/LIBRARY/ gets NAME.3.gz, a page holding only
".so man3/LIBRARY.3": `man NAME` then shows the library's page. A name that
more than one of the given headers exports (lib_ver) gets its page under the
section suffix of each library (NAME.3LIBRARY.gz), so the -dev packages ship
no file twice and `man 3LIBRARY NAME` picks one. Pages of names a header no
longer exports are removed; pages that are already right are left untouched.
"""
import gzip
import io
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake"))
from check_exported_names import header_names  # noqa: E402


def compressed(text):
    """gzip -9n: no file name and no time stamp, so the same page gives the
    same bytes."""
    buffer = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=buffer,
                       mtime=0) as f:
        f.write(text.encode("ascii"))
    return buffer.getvalue()


def link_pages(libraries):
    """{library: {file name: bytes}} for [(library, header, api_macro)]."""
    exports = {library: header_names(header, api_macro)
               for library, header, api_macro in libraries}
    pages = {}
    for library, names in exports.items():
        if not names:
            raise SystemExit("%s: the header declares no export" % library)
        shared = {name for name in names
                  if any(name in other for lib, other in exports.items() if lib != library)}
        content = compressed(".so man3/%s.3\n" % library)
        pages[library] = {"%s.3%s.gz" % (name, library if name in shared else ""): content
                          for name in names}
    return pages


def write_pages(directory, pages):
    os.makedirs(directory, exist_ok=True)
    for stale in set(os.listdir(directory)) - set(pages):
        os.remove(os.path.join(directory, stale))
    for name, content in pages.items():
        path = os.path.join(directory, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                if f.read() == content:
                    continue
        with open(path, "wb") as f:
            f.write(content)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    output = sys.argv[1]
    libraries = [tuple(entry.split(":")) for entry in sys.argv[2:]]
    for library, pages in link_pages(libraries).items():
        write_pages(os.path.join(output, library), pages)
    return 0


if __name__ == "__main__":
    sys.exit(main())
