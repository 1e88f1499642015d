#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs PROGRAM (first-call, on the library as built) under callgrind with
# the variables a user might set to steer or hear the library (XML_TAG_SCAN,
# G_MESSAGES_DEBUG), and with variables of the same size that nothing reads,
# for each function that may make the first call: the program must see
# nothing logged, and the library's exported functions must execute the
# same instructions either way. Without valgrind it says so and is skipped
# (exit 77), but under CI.
# Usage: check-no-environment.sh PROGRAM
set -eu
program=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
valgrind=$(command -v valgrind) || {
    echo "skipped: valgrind is not installed"
    [ "${CI:-}" != true ] || { echo "FAIL: under CI valgrind is installed"; exit 1; }
    exit 77
}
failures=0

# run NAME FIRST_CALL [VARIABLE=VALUE...]: the instructions executed inside
# the library's functions; what the program printed is left in NAME.out.
run() {
    name=$1 first=$2
    shift 2
    env -i "$@" "$valgrind" --tool=callgrind --toggle-collect='xml_tag_*' \
        --callgrind-out-file="$scratch/$name.callgrind" "$program" "$first" \
        >"$scratch/$name.out" 2>"$scratch/$name.log" || {
        echo "FAIL: $name: the program failed"
        cat "$scratch/$name.log"
        return 1
    }
    awk '/^totals:/ {print $2}' "$scratch/$name.callgrind"
}

# Each environment is compared with one of the same size whose names no
# one reads: the environment's size moves the stack, and the alignment of
# what the library hands libc changes the instructions libc executes.
for first in attribute start end end-level text; do
    for environment in "XML_TAG_SCAN=bytes G_MESSAGES_DEBUG=all" \
                       "XML_TAG_SCAN=avx2 G_MESSAGES_DEBUG=xml-tag" \
                       "XML_TAG_SCAN=sse2 G_MESSAGES_DEBUG=all,xml-tag G_DEBUG=fatal-warnings"; do
        name="$first-$(echo "$environment" | tr ' =,' '___')"
        unread=$(echo "$environment" | sed 's/[A-Z]=/Q=/g')
        # shellcheck disable=SC2086
        clean=$(run "$name-unread" "$first" $unread)
        # shellcheck disable=SC2086
        steered=$(run "$name" "$first" $environment)
        if [ "$steered" != "$clean" ]; then
            echo "FAIL: first call $first with $environment: $steered instructions, $clean with $unread"
            failures=$((failures + 1))
        fi
        if [ -s "$scratch/$name.out" ]; then
            echo "FAIL: first call $first with $environment: the program saw"
            cat "$scratch/$name.out"
            failures=$((failures + 1))
        fi
    done
    echo "first call $first: the same instructions in every environment, nothing logged"
done
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
