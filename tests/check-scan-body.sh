#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks which scanning body the library runs, from the functions callgrind
# sees a program's calls reach. With BODY "best", the calls must reach the
# widest body the processor has the features for, as valgrind presents the
# processor (CPU_PROBE tells), and no other but the baseline, which scans
# the first calls, until the choice is made. With sse2, ssse3 or avx2, the
# build was made to scan with that body, and the calls reach it alone.
# Exits 77 (skipped) without valgrind.
# Usage: check-scan-body.sh PROGRAM CPU_PROBE BODY
set -eu
program=$1 probe=$2 body=$3

if ! command -v valgrind >/dev/null || ! command -v callgrind_annotate >/dev/null; then
    echo "valgrind is not installed: skipped (Debian: apt-get install valgrind)"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

type_of() {
    case $1 in
        sse2) echo Sse2Body ;;
        ssse3) echo Ssse3Body ;;
        avx2) echo Avx2Body ;;
        *) echo "unknown body $1" >&2; exit 1 ;;
    esac
}

if [ "$body" = best ]; then
    expected=$(valgrind -q "$probe")
    allowed="Sse2Body $(type_of "$expected")"
else
    expected=$body
    allowed=$(type_of "$expected")
fi

valgrind -q --tool=callgrind --callgrind-out-file="$scratch/out" "$program" >/dev/null 2>"$scratch/log"
reached=$(callgrind_annotate --auto=no --threshold=100 "$scratch/out" |
    grep -o 'Entry<[A-Za-z0-9]*Body>' | sed 's/Entry<\(.*\)>/\1/' | sort -u | tr '\n' ' ')
echo "expected: $expected; calls reached: $reached"

case " $reached " in
    *" $(type_of "$expected") "*) ;;
    *) echo "no call reached the $expected body" >&2; exit 1 ;;
esac
for type in $reached; do
    case " $allowed " in
        *" $type "*) ;;
        *) echo "a call reached $type, which this processor and build should not run" >&2; exit 1 ;;
    esac
done
