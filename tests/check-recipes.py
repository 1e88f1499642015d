#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the recipes are whole everywhere: every example program the
README's Recipes section names is included in the manual's recipes page
(docs/xml-tag-recipes.xml.in), and the page includes no other. With
--man-page, also that the rendered xml-tag-recipes(3) holds each of those
programs, line for line.
Usage: check-recipes.py SOURCE_DIR [--man-page PAGE]"""
import os
import re
import subprocess
import sys


def readme_recipes(source_dir):
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = re.search(r"^## Recipes\n(.*?)(?=^## )", readme, re.S | re.M)
    if not section:
        return None
    return set(re.findall(r"`(examples/[a-z_]+\.c)", section.group(1)))


def page_recipes(source_dir):
    with open(os.path.join(source_dir, "docs", "xml-tag-recipes.xml.in"), encoding="utf-8") as f:
        page = f.read()
    return set(re.findall(r'href="@PROJECT_SOURCE_DIR@/(examples/[a-z_]+\.c)"', page))


def rendered(man_page):
    text = subprocess.run(["man", "-l", "-P", "cat", man_page], capture_output=True, text=True,
                          env={**os.environ, "MANWIDTH": "80", "MAN_KEEP_FORMATTING": ""},
                          check=True).stdout
    return [re.sub(r".\x08", "", line).strip() for line in text.splitlines()]


def main(argv):
    source_dir = argv[1]
    failures = 0
    readme = readme_recipes(source_dir)
    page = page_recipes(source_dir)
    if not readme:
        print("FAIL: the README's Recipes section names no example program")
        return 1
    for missing in sorted(readme - page):
        print(f"FAIL: {missing} is a recipe in the README but not in the recipes page")
        failures += 1
    for extra in sorted(page - readme):
        print(f"FAIL: the recipes page includes {extra}, which the README does not list")
        failures += 1
    if len(argv) > 3 and argv[2] == "--man-page":
        lines = [line for line in rendered(argv[3]) if line]
        for example in sorted(readme):
            with open(os.path.join(source_dir, example), encoding="utf-8") as f:
                source = [line.strip() for line in f.read().splitlines() if line.strip()]
            if not any(lines[i:i + len(source)] == source for i in range(len(lines))):
                print(f"FAIL: {argv[3]} does not show {example} whole")
                failures += 1
    print(f"{len(readme)} recipes checked, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
