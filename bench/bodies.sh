#!/bin/sh
# SPDX-License-Identifier: MIT
# Compares xml_tag's scanning bodies, each selected with XML_TAG_TEST_BODY
# in the benchmark built on the test-only build: for each BODY, the bench
# document's time and instructions per record (the latter also as a
# fraction of tinyxml2's and libxml2's), and clean ASCII and markup-only text
# of 1 MiB and 64 MiB in GB/s and as a fraction of memcpy's speed.
# Usage: bodies.sh BENCH_WRITERS BENCH_WRITERS_ANY_BODY BODY...
set -eu
here=$(dirname "$0")
bench=$1 any_body=$2
shift 2
tinyxml2=$(sh "$here/instructions.sh" --per-record tinyxml2_XMLPrinter "$bench")
libxml2=$(sh "$here/instructions.sh" --per-record libxml2_xmlTextWriter "$bench")
echo "tinyxml2 instructions/record: $tinyxml2, libxml2's: $libxml2"

printf '%-6s %10s %13s %9s %9s %11s %11s %11s %11s\n' body ns/record instr/record \
    "x tiny" "x libxml" "ASCII 1MiB" "ASCII 64MiB" "markup 1MiB" "markup 64M"
for body in "$@"; do
    instructions=$(XML_TAG_TEST_BODY=$body sh "$here/instructions.sh" --per-record xml_tag "$any_body")
    figures=$(XML_TAG_TEST_BODY=$body "$any_body" --body-figures)
    value() { echo "$figures" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
    awk -v b="$body" -v ns="$(value ns_per_record)" -v i="$instructions" -v t="$tinyxml2" \
        -v l="$libxml2" -v a1="$(value ascii_1MiB_GBps)" -v m1="$(value ascii_1MiB_vs_memcpy)" \
        -v a64="$(value ascii_64MiB_GBps)" -v m64="$(value ascii_64MiB_vs_memcpy)" \
        -v k1="$(value markup_1MiB_GBps)" -v k64="$(value markup_64MiB_GBps)" \
        'BEGIN { printf "%-6s %10.1f %13.1f %9.3f %9.3f %5.2f %.2fx %5.2f %.2fx %11.2f %11.2f\n",
                 b, ns, i, i / t, i / l, a1, m1, a64, m64, k1, k64 }'
done
echo "(ASCII columns: GB/s and the fraction of memcpy's speed; markup: GB/s)"
