#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that each code block the README marks
<!-- readme-test: excerpt FILE --> stands in FILE as it is shown, line for
line (indentation aside), so that the README's recipes cannot drift from
the example programs the tests build and run. FILE README.md:NAME is the
README's own block marked <!-- readme-test: NAME -->, which a test runs.
The code blocks of the manual's "Compiling" section must each stand in one
of the README's blocks that a test runs, too.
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


def manual_compiling_blocks(header):
    """The code blocks of the header's "Compiling" section."""
    lines = [re.sub(r"^ \* ?", "", line) for line in header.splitlines()]
    start = lines.index("# Compiling # {#xml-tag-compiling}")
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("# "))
    block = None
    for line in lines[start:end]:
        if line.startswith("|["):
            block = []
        elif line.startswith("]|"):
            yield block
            block = None
        elif block is not None:
            block.append(line)


def run_blocks(readme):
    names = re.findall(r"^<!-- readme-test: ([^ ]+) -->$", readme, re.M)
    return [named_block(readme, name) for name in names if not name.startswith("excerpt")]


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
    with open(os.path.join(source_dir, "include", "xml_tag.h"), encoding="utf-8") as f:
        header = f.read()
    tested = [block for block in run_blocks(readme) if block]
    manual = list(manual_compiling_blocks(header))
    for block in manual:
        if not any(stands_in(block, source) for source in tested):
            print("FAIL: a block of the manual's Compiling section is in no README block a test runs:")
            print("\n".join(block))
            failures += 1
    if not manual:
        print("FAIL: the manual's Compiling section shows no code")
        failures += 1
    print(f"{found} README excerpts and {len(manual)} of the manual's blocks checked, "
          f"{failures} not found")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
