#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the instructions each writer executes per record, and per byte of
# 1 MB of text in each script, counted by callgrind inside the measured calls
# only. Unlike wall-clock time, the counts repeat exactly from run to run.
# Usage: instructions.sh BENCH_WRITERS_BINARY
set -eu
bench=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

printf '%-30s %18s %16s\n' writer instructions/record "xml_tag/writer"
xml_tag=""
for writer in xml_tag tinyxml2_XMLPrinter libxml2_xmlTextWriter \
              glib_markup_printf_escaped prerendered_append_len; do
    shape=$(valgrind --tool=callgrind --toggle-collect=measured_run \
        --callgrind-out-file="$scratch/$writer.out" "$bench" --instructions="$writer" \
        2>"$scratch/$writer.log")
    records=$(echo "$shape" | sed -n 's/.*records=\([0-9]*\).*/\1/p')
    runs=$(echo "$shape" | sed -n 's/.*runs=\([0-9]*\).*/\1/p')
    total=$(awk '/^totals:/ {print $2}' "$scratch/$writer.out")
    per_record=$(awk -v t="$total" -v n="$records" -v r="$runs" 'BEGIN { print t / (n * r) }')
    xml_tag=${xml_tag:-$per_record}
    awk -v w="$writer" -v p="$per_record" -v x="$xml_tag" \
        'BEGIN { printf "%-30s %18.1f %16.2f\n", w, p, x / p }'
done

echo
printf '%-18s %14s %22s %14s\n' script "xml_tag instr/B" "g_markup_escape_text" "memcpy instr/B"
for script in ascii ascii_1pct_markup markup cyrillic cjk; do
    line=$(printf '%-18s' "$script")
    for writer in xml_tag g_markup_escape_text memcpy; do
        shape=$(valgrind --tool=callgrind --toggle-collect=measured_text \
            --callgrind-out-file="$scratch/$writer-$script.out" "$bench" \
            --text-instructions="$writer:$script" 2>"$scratch/$writer-$script.log")
        bytes=$(echo "$shape" | sed -n 's/.*bytes=\([0-9]*\).*/\1/p')
        total=$(awk '/^totals:/ {print $2}' "$scratch/$writer-$script.out")
        width=14
        [ "$writer" = g_markup_escape_text ] && width=22
        line="$line $(awk -v t="$total" -v n="$bytes" -v w="$width" 'BEGIN { printf "%*.2f", w, t / n }')"
    done
    echo "$line"
done
