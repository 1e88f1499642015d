#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints why each test of a build's last ctest run was skipped, whole or in
part, from CTest's log: a GoogleTest skip's message, and the "skipped: ..."
lines a script test prints for a part it left out.

Usage: skip-reasons.py BUILD_DIR
"""
import os
import re
import sys

TEST_START = re.compile(r"^\d+/\d+ Testing: (.*)$")
GTEST_SKIP = re.compile(r"^\S+:\d+: Skipped$")


def reasons(log):
    """Each test with its reasons, in the order the log has them."""
    found = []
    name = None
    output = None
    for line in log.splitlines():
        start = TEST_START.match(line)
        if start:
            name, output = start.group(1), None
        elif name and line == "Output:":
            output = []
        elif name and output is not None and line == "<end of output>":
            said = [l for l in output if l.startswith("skipped: ")]
            for i, l in enumerate(output[:-1]):
                if GTEST_SKIP.match(l):
                    said.append("skipped: " + output[i + 1])
            if said:
                found.append((name, said))
            name = output = None
        elif output is not None and line != "-" * 58:
            output.append(line)
    return found


def main(build_dir):
    path = os.path.join(build_dir, "Testing", "Temporary", "LastTest.log")
    if not os.path.isfile(path):
        return 0
    with open(path, encoding="utf-8", errors="replace") as f:
        for name, said in reasons(f.read()):
            for line in said:
                print(f"{name}: {line}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
