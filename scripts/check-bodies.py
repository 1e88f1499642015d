#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a build's test suite on the library as built, natively and under
qemu-x86_64 with CPU models whose widest scanning body differs, so that
every body the library can choose is tested on the object that ships.

First, for each model, the test-only build's probe (body-in-use) must tell
the body that model's processor gets; a body taken on a feature the model
lacks dies there with SIGILL, and a wrong choice fails rather than skips.
Then every test of the suite whose command is a program of the build runs
under each model (the packaging tests and the large ones are left out, but
for the exhaustive escaping comparison). Tests that run a script do not
depend on the body and run natively only, in make check.

Usage: check-bodies.py BUILD_DIR
"""
import concurrent.futures
import json
import os
import subprocess
import sys

# Each model, with the body its processor gets where the build has the x86
# vector bodies. Each starts without qemu's warnings about features its
# emulator lacks.
MODELS = [
    ("qemu64", "sse2"),                       # SSE2 and SSE3, no SSSE3
    ("qemu64,+ssse3", "ssse3"),
    ("qemu64,+ssse3,+xsave,+avx", "ssse3"),   # AVX without AVX2
    ("max", "avx2"),
]
NATIVE = "native"
TIMEOUT = 1200


def native_body(probe):
    """The body this machine's processor gets: the widest of those the
    library says it runs (each model's, above, comes from the model)."""
    runnable = subprocess.run([probe, "--runnable"], check=True, capture_output=True,
                              text=True).stdout.split()
    return runnable[-1]


def prefix(model, environment=()):
    if model == NATIVE:
        return []
    words = ["qemu-x86_64", "-cpu", model]
    for variable in environment:
        words += ["-E", variable]
    return words


def told(output, key):
    for line in output.splitlines():
        if line.startswith(key + ": "):
            return line[len(key) + 2:]
    return None


def suite(build):
    """The tests to run under each model: name, command, environment and
    working directory."""
    tests = []
    for selection in (["-LE", "large|packaging"], ["-R", "^EscapingExhaustive\\."]):
        listing = subprocess.run(
            ["ctest", "--test-dir", build, "--show-only=json-v1"] + selection,
            check=True, capture_output=True, text=True).stdout
        for test in json.loads(listing)["tests"]:
            command = test.get("command")
            if not command or not os.path.realpath(command[0]).startswith(build + os.sep):
                continue
            properties = {p["name"]: p["value"] for p in test.get("properties", [])}
            tests.append((test["name"], command, properties.get("ENVIRONMENT", []),
                          properties.get("WORKING_DIRECTORY", build)))
    return tests


def run(model, test):
    name, command, environment, directory = test
    env = dict(os.environ)
    if model == NATIVE:
        env.update(variable.split("=", 1) for variable in environment)
    try:
        done = subprocess.run(prefix(model, environment) + command, cwd=directory, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace", timeout=TIMEOUT)
        return model, name, done.returncode == 0, done.stdout + done.stderr
    except subprocess.TimeoutExpired:
        return model, name, False, f"timed out after {TIMEOUT} s"


def main():
    build = os.path.realpath(sys.argv[1])
    probe = os.path.join(build, "body-in-use")
    failures = 0

    bodies = told(subprocess.run([probe], capture_output=True, text=True).stdout, "bodies")
    bodies = (bodies or "").split()
    expected = {model: body if "sse2" in bodies else "bytes" for model, body in MODELS}
    expected[NATIVE] = native_body(probe)
    for model in [NATIVE] + [m for m, _ in MODELS]:
        done = subprocess.run(prefix(model) + [probe], capture_output=True, text=True)
        body = told(done.stdout, "body")
        if told(done.stdout, "escaping") not in (None, "inline"):
            print(f"FAIL: {model}: the {expected[model]} body fails the library's escaping "
                  f"probe, so GLib escapes every value and text\n{done.stdout}{done.stderr}")
            failures += 1
        elif done.returncode != 0 or body != expected[model]:
            print(f"FAIL: {model}: the library scans with {body}, not {expected[model]} "
                  f"(exit status {done.returncode})\n{done.stdout}{done.stderr}")
            failures += 1
        else:
            print(f"{model}: the library scans with {body}")
    if failures:
        print(f"0 passed, {failures} failed")
        return 1

    tests = suite(build)
    passed = 0
    jobs = int(os.environ.get("JOBS", os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        runs = [pool.submit(run, model, test)
                for model in [NATIVE] + [m for m, _ in MODELS] for test in tests]
        for finished in concurrent.futures.as_completed(runs):
            model, name, ok, output = finished.result()
            if ok:
                passed += 1
            else:
                failures += 1
                print(f"FAIL: {name} on {model} ({expected[model]})\n{output}")
    print(f"{len(tests)} tests on each of {len(MODELS) + 1} processors")
    print(f"{passed} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
