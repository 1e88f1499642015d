#!/bin/sh
# SPDX-License-Identifier: MIT
# Compares xml_tag's scanning bodies, each selected with XML_TAG_TEST_BODY
# in the benchmark built on the test-only build, for every body LISTER (the
# build's body-in-use) says this processor runs: the bench document's time
# per record; its instructions per record under callgrind (also as a
# fraction of tinyxml2's and libxml2's), where valgrind runs the body; the
# instructions per record of its first 1,000 records, by callgrind or, for
# a body valgrind cannot run (AVX-512), natively by COUNTER
# (count_instructions.c); and text of 1 MiB and 64 MiB in GB/s and as a
# fraction of memcpy's speed: clean ASCII, ASCII with one byte in 64
# escaped, and markup only. First COUNTER must agree with callgrind on the
# widest body valgrind runs: otherwise it stops with an error.
# Usage: bodies.sh BENCH_WRITERS BENCH_WRITERS_ANY_BODY COUNTER LISTER
set -eu
here=$(dirname "$0")
bench=$1 any_body=$2 counter=$3 lister=$4
bodies=$("$lister" --runnable)
under_valgrind=$(valgrind --quiet "$lister" --runnable)

# first_records COUNTING BODY: the instructions per record of the first
# 1,000 records, counted by callgrind or by COUNTER.
first_records() {
    if [ "$1" = callgrind ]; then
        XML_TAG_TEST_BODY=$2 sh "$here/instructions.sh" --short-per-record xml_tag "$any_body"
        return
    fi
    shape=$(XML_TAG_TEST_BODY=$2 "$counter" measured_run "$any_body" --short-instructions=xml_tag)
    total=$(echo "$shape" | sed -n 's/^instructions=//p')
    records=$(echo "$shape" | sed -n 's/.*records=\([0-9]*\).*/\1/p')
    awk -v t="$total" -v n="$records" 'BEGIN { printf "%.1f\n", t / n }'
}

checked=${under_valgrind##* }
by_callgrind=$(first_records callgrind "$checked")
natively=$(first_records native "$checked")
if [ "$by_callgrind" != "$natively" ]; then
    echo "count-instructions counts $natively instructions per record on the $checked body," \
        "callgrind $by_callgrind: no native count holds" >&2
    exit 1
fi
echo "count-instructions and callgrind agree on the $checked body's first 1,000 records:" \
    "$natively instructions per record"

tinyxml2=$(sh "$here/instructions.sh" --per-record tinyxml2_XMLPrinter "$bench")
libxml2=$(sh "$here/instructions.sh" --per-record libxml2_xmlTextWriter "$bench")
echo "tinyxml2 instructions/record: $tinyxml2, libxml2's: $libxml2"

printf '%-6s %10s %12s %7s %8s %12s %11s %11s %11s %11s %11s\n' body ns/record instr/record \
    "x tiny" "x libxml" "first 1,000" "ASCII 1MiB" "ASCII 64MiB" "1/64 1MiB" "1/64 64MiB" \
    "markup 1MiB"
for body in $bodies; do
    case " $under_valgrind " in
        *" $body "*)
            instructions=$(XML_TAG_TEST_BODY=$body sh "$here/instructions.sh" --per-record xml_tag \
                "$any_body")
            first="$(first_records callgrind "$body")" ;;
        *)
            instructions=""
            first="$(first_records native "$body") n" ;;
    esac
    figures=$(XML_TAG_TEST_BODY=$body "$any_body" --body-figures)
    value() { echo "$figures" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
    awk -v b="$body" -v ns="$(value ns_per_record)" -v i="$instructions" -v t="$tinyxml2" \
        -v l="$libxml2" -v f="$first" \
        -v a1="$(value ascii_1MiB_GBps)" -v m1="$(value ascii_1MiB_vs_memcpy)" \
        -v a64="$(value ascii_64MiB_GBps)" -v m64="$(value ascii_64MiB_vs_memcpy)" \
        -v e1="$(value ascii_1in64_markup_1MiB_GBps)" -v n1="$(value ascii_1in64_markup_1MiB_vs_memcpy)" \
        -v e64="$(value ascii_1in64_markup_64MiB_GBps)" \
        -v n64="$(value ascii_1in64_markup_64MiB_vs_memcpy)" -v k1="$(value markup_1MiB_GBps)" \
        'BEGIN {
             if (i == "") printf "%-6s %10.1f %12s %7s %8s %12s", b, ns, "-", "-", "-", f;
             else printf "%-6s %10.1f %12.1f %7.3f %8.3f %12s", b, ns, i, i / t, i / l, f;
             printf " %5.2f %.2fx %5.2f %.2fx %5.2f %.2fx %5.2f %.2fx %11.2f\n",
                 a1, m1, a64, m64, e1, n1, e64, n64, k1 }'
done
echo "(instr/record: callgrind, the whole document; first 1,000: its first 1,000 records, by"
echo " callgrind, or natively by count-instructions where marked n; text columns: GB/s and the"
echo " fraction of memcpy's speed; 1/64: ASCII with one byte in 64 escaped; markup: GB/s)"
