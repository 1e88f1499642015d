#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Lists the five functions in the overview's "Functions" summary.

overview-functions.py XML_DIR OVERVIEW SECTION...
    Each function has a page, and a man page, of its own, so gtk-doc's
    summary of the overview lists only what the overview itself defines.
    This copies the summary row of each SECTION's function, as gtk-doc made
    it there with its link, into OVERVIEW's summary, before the rows it
    holds. All files are gtk-doc's XML in XML_DIR, named without .xml.
"""
import os
import re
import sys

SUMMARY = re.compile(r'(<refsect1 id="[^"]*\.functions" role="functions_proto">.*?<tbody>\n)', re.S)
ROW = re.compile(r'<row><entry role="function_type">.*?</row>', re.S)


def summary_rows(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    summary = re.search(r'role="functions_proto">(.*?)</refsect1>', text, re.S)
    return ROW.findall(summary.group(1)) if summary else []


def main(xml_dir, overview, sections):
    rows = []
    for section in sections:
        found = summary_rows(os.path.join(xml_dir, section + ".xml"))
        if len(found) != 1:
            print(f"{section}: {len(found)} function rows in its summary, not 1")
            return 1
        rows += found
    path = os.path.join(xml_dir, overview + ".xml")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text, found = SUMMARY.subn(lambda m: m.group(1) + "\n".join(rows) + "\n", text, count=1)
    if not found:
        print(f"{overview}: no functions summary")
        return 1
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
