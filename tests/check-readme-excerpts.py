#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that each code block the README marks
<!-- readme-test: excerpt FILE --> stands in FILE as it is shown, line for
line (indentation aside), so that the README's recipes cannot drift from
the example programs the tests build and run. FILE README.md:NAME is the
README's own block marked <!-- readme-test: NAME -->, which a test runs.
Usage: check-readme-excerpts.py SOURCE_DIR"""
import os
import re
import sys


def excerpts(readme):
    marker = re.compile(r"^<!-- readme-test: excerpt (\S+) -->$")
    lines = readme.splitlines()
    for i, line in enumerate(lines):
        m = marker.match(line)
        if not m:
            continue
        start = i + 1
        if start >= len(lines) or not lines[start].startswith("```"):
            yield m.group(1), None
            continue
        end = next(j for j in range(start + 1, len(lines)) if lines[j].startswith("```"))
        yield m.group(1), lines[start + 1:end]


def named_block(readme, name):
    lines = readme.splitlines()
    marker = f"<!-- readme-test: {name} -->"
    for i, line in enumerate(lines):
        if line == marker and i + 1 < len(lines) and lines[i + 1].startswith("```"):
            end = next(j for j in range(i + 2, len(lines)) if lines[j].startswith("```"))
            return lines[i + 2:end]
    return None


def stands_in(block, source):
    block = [line.strip() for line in block]
    source = [line.strip() for line in source]
    return any(source[i:i + len(block)] == block for i in range(len(source) - len(block) + 1))


def main(source_dir):
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    failures = 0
    found = 0
    for name, block in excerpts(readme):
        found += 1
        if not block:
            print(f"FAIL: the excerpt of {name} has no code block after its marker")
            failures += 1
            continue
        if name.startswith("README.md:"):
            source = named_block(readme, name[len("README.md:"):])
            if source is None:
                print(f"FAIL: the README has no block {name}")
                failures += 1
                continue
        else:
            with open(os.path.join(source_dir, name), encoding="utf-8") as f:
                source = f.read().splitlines()
        if not stands_in(block, source):
            print(f"FAIL: the README's excerpt of {name} is not in it:")
            print("\n".join(block))
            failures += 1
    if found == 0:
        print("FAIL: the README marks no excerpt")
        return 1
    print(f"{found} README excerpts checked, {failures} not found in their files")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
