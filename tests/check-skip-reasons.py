#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/skip-reasons.py on a CTest log of its own making: a GoogleTest
skip, a script's partial skip and a test that skipped nothing, each as CTest
writes them. It must print the first two, with their reasons, and only them.

Usage: check-skip-reasons.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

RULE = "-" * 58


def block(number, name, output):
    return "\n".join([
        f"{number}/3 Testing: {name}",
        f"{number}/3 Test: {name}",
        'Command: "/bin/true"',
        "Output:",
        RULE,
        *output,
        "<end of output>",
        "Test time =   0.01 sec",
        RULE,
        "Test Passed.",
        RULE,
        "",
    ])


def main(source_dir):
    with tempfile.TemporaryDirectory() as build:
        os.makedirs(os.path.join(build, "Testing", "Temporary"))
        log = "\n".join([
            block(1, "Suite.Skips", ["[ RUN      ] Suite.Skips", "/src/t.cpp:12: Skipped",
                                     "no such device here", "[  SKIPPED ] Suite.Skips (0 ms)"]),
            block(2, "script_part", ["checked one thing", "skipped: the other thing (needs root)"]),
            block(3, "Suite.Runs", ["[ RUN      ] Suite.Runs", "[       OK ] Suite.Runs (0 ms)"]),
        ])
        with open(os.path.join(build, "Testing", "Temporary", "LastTest.log"), "w") as f:
            f.write(log)
        printed = subprocess.run(
            [sys.executable, os.path.join(source_dir, "scripts", "skip-reasons.py"), build],
            check=True, capture_output=True, text=True).stdout.splitlines()
    expected = ["Suite.Skips: skipped: no such device here",
                "script_part: skipped: the other thing (needs root)"]
    if printed != expected:
        print(f"FAIL: skip-reasons.py printed {printed}, not {expected}")
        return 1
    print("skip-reasons.py tells each skip and its reason")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
