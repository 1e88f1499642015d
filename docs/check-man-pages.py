#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Renders each man page as man(1) shows it in an 80-column terminal and
fails, naming the page and line, where a reader would trip:
- a line wider than 80 columns;
- a header that is not the page's whole title and section at both ends,
  with the manual's name, if any, clear of both;
- a footer that is not the source, an ISO date (beside the source or in
  the middle) and the title, clear of each other;
- no SEE ALSO section;
- a SYNOPSIS without the include and the compile and link line;
- a function's page (xml_tag_*) whose sections are not NAME, SYNOPSIS
  (with its prototype), DESCRIPTION, RETURN VALUE (only where the function
  returns one), ERRORS, VERSIONS, EXAMPLES and SEE ALSO, in that order;
- an overview page (--overview NAME) that does not name every other page,
  or a function's page whose SEE ALSO does not name the overview.
Usage: check-man-pages.py [--overview NAME] PAGE..."""
import os
import re
import subprocess
import sys

WIDTH = 80


def rendered(page):
    env = dict(os.environ, MANWIDTH=str(WIDTH), LC_ALL="C.UTF-8")
    env.pop("MAN_KEEP_FORMATTING", None)
    result = subprocess.run(["man", "-l", page], env=env, capture_output=True, text=True,
                            check=True)
    return [line.rstrip() for line in result.stdout.splitlines()]


def title_of(page):
    with open(page, encoding="utf-8") as f:
        for line in f:
            m = re.match(r'^\.TH "([^"]*)" "(\d)"', line)
            if m:
                return m.group(1).replace("\\-", "-").replace("\\&", "") + f"({m.group(2)})"
    return None


def problems(page, text):
    found = []
    for number, line in enumerate(text, 1):
        if len(line) > WIDTH:
            found.append(f"line {number} is {len(line)} columns wide: {line.strip()[:60]}")
    lines = [line for line in text if line.strip()]
    title = title_of(page)
    if not title:
        return found + ["no .TH line"]
    header = re.fullmatch(re.escape(title) + r"(?: {2,}\S(?:.*\S)?)? {2,}" + re.escape(title),
                          lines[0])
    if not header:
        found.append(f"header runs into itself or cuts the title: {lines[0]!r}")
    footer = re.fullmatch(r"\S(?:.*\S)?(?: {2,}|, )\d{4}-\d{2}-\d{2} {2,}" + re.escape(title),
                          lines[-1])
    if not footer:
        found.append(f"footer runs into itself or has no ISO date: {lines[-1]!r}")
    if "SEE ALSO" not in lines:
        found.append("no SEE ALSO section")
    sections = [line for line in lines if re.fullmatch(r"[A-Z][A-Z ]+", line)]
    synopsis = section_text(text, "SYNOPSIS")
    if "SYNOPSIS" in sections:
        for needed in ("#include <xml_tag.h>", COMPILE_LINE):
            if needed not in synopsis:
                found.append(f"the SYNOPSIS lacks {needed}")
    name = os.path.basename(page)[:-len(".3")]
    if name.startswith("xml_tag_"):
        returns = re.search(r"\bgboolean\s+" + name + r" \(", synopsis) is not None
        expected = ["NAME", "SYNOPSIS", "DESCRIPTION"] + (["RETURN VALUE"] if returns else []) + \
            ["ERRORS", "VERSIONS", "EXAMPLES", "SEE ALSO", "AUTHOR"]
        if sections != expected:
            found.append(f"sections {sections}, not {expected}")
        if name + " (" not in synopsis:
            found.append("the SYNOPSIS lacks the prototype")
    elif "SYNOPSIS" not in sections and name != "xml-tag-recipes":
        found.append("no SYNOPSIS section")
    return found


COMPILE_LINE = "cc app.c $(pkg-config --cflags --libs xml-tag)"


def section_text(text, title):
    """The lines of section @title, joined."""
    inside, found = False, []
    for line in text:
        if re.fullmatch(r"[A-Z][A-Z ]+", line):
            inside = line == title
        elif inside:
            found.append(line.strip())
    return " ".join(found)


def main(args):
    overview = None
    if len(args) >= 2 and args[0] == "--overview":
        overview, args = args[1], args[2:]
    if not args:
        sys.exit(__doc__)
    failures = 0
    texts = {}
    for page in args:
        texts[page] = rendered(page)
        for problem in problems(page, texts[page]):
            print(f"{os.path.basename(page)}: {problem}")
            failures += 1
    if overview:
        pages = {os.path.basename(p)[:-len(".3")]: p for p in args}
        text = "\n".join(texts[pages[overview]])
        for name in sorted(pages):
            if name != overview and name not in text:
                print(f"{overview}.3: does not name {name}")
                failures += 1
            if name.startswith("xml_tag_") and \
                    f"{overview}(3)" not in section_text(texts[pages[name]], "SEE ALSO"):
                print(f"{name}.3: its SEE ALSO does not name {overview}(3)")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
