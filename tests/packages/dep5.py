"""Reads a machine-readable Debian copyright file (copyright-format 1.0).

A small parser of what the package test needs: the paragraphs with their
fields, the checks that make a file usable by tools (header with the format
URL, every Files paragraph with Copyright and License, every licence a Files
paragraph names given a text), and which Files paragraph governs a path.
"""
import fnmatch
import re

FORMAT_URL = re.compile(r"https?://www\.debian\.org/doc/packaging-manuals/copyright-format/1\.0/?$")


def paragraphs(text):
    """[{field (lower case): value}], continuation lines joined by newlines;
    raises ValueError on a line that is neither a field nor a continuation."""
    result, current, last = [], {}, None
    for number, line in enumerate(text.split("\n"), 1):
        if not line.strip():
            if current:
                result.append(current)
            current, last = {}, None
        elif line[0] in " \t":
            if last is None:
                raise ValueError("line %d continues no field: %r" % (number, line))
            current[last] += "\n" + line.strip()
        else:
            match = re.match(r"([^\s:]+):(.*)$", line)
            if not match:
                raise ValueError("line %d is not a field: %r" % (number, line))
            name = match.group(1).lower()
            if name in current:
                raise ValueError("line %d: %s given twice in a paragraph" % (number, name))
            current[name] = match.group(2).strip()
            last = name
    if current:
        result.append(current)
    return result


def license_names(expression):
    """The short names of a License field's first line: "Apache-2.0 and GPL-2+"."""
    first = expression.split("\n", 1)[0]
    return [name.strip() for name in re.split(r"\s+(?:and|or)\s+|,|[()]", first)
            if name.strip()]


def problems(text):
    """What keeps text from being a valid copyright file, as messages."""
    try:
        found = paragraphs(text)
    except ValueError as error:
        return [str(error)]
    if not found or not FORMAT_URL.match(found[0].get("format", "")):
        return ["the first paragraph has no Format field naming copyright-format 1.0"]
    messages = []
    texts = set()
    named = []
    files = [p for p in found[1:] if "files" in p]
    if not files:
        messages.append("no Files paragraph")
    for paragraph in found[1:]:
        if "files" in paragraph:
            for field in ("copyright", "license"):
                if not paragraph.get(field, "").strip():
                    messages.append("Files: %s has no %s" % (paragraph["files"], field))
            names = license_names(paragraph.get("license", ""))
            if "\n" in paragraph.get("license", "") and len(names) == 1:
                texts.add(names[0])
            else:
                named.extend(names)
        elif "license" in paragraph:
            names = license_names(paragraph["license"])
            if len(names) != 1 or "\n" not in paragraph["license"]:
                messages.append("License paragraph %r lacks its text" %
                                paragraph["license"].split("\n")[0])
            elif names[0] in texts:
                messages.append("License %s given twice" % names[0])
            texts.update(names)
        else:
            messages.append("a paragraph with neither Files nor License: %s" % sorted(paragraph))
    for name in sorted(set(named) - texts):
        messages.append("License %s is named but its text is not given" % name)
    return messages


def files_paragraph(text, path):
    """The Files paragraph that governs path (the last whose pattern matches)."""
    governing = None
    for paragraph in paragraphs(text):
        patterns = paragraph.get("files", "").split()
        if any(fnmatch.fnmatchcase(path, pattern) for pattern in patterns):
            governing = paragraph
    return governing
