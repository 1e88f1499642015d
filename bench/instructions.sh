#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the instructions each writer executes per record, per byte of 1 MiB
# of text in each script, and xml_tag's per element at some depths, counted by
# callgrind inside the measured calls only. Unlike wall-clock time, the counts
# repeat exactly from run to run.
# With --per-record WRITER, prints only that writer's count per record; with
# --short-per-record WRITER, the same over the document's first 1,000
# records, written once.
# Usage: instructions.sh [--per-record WRITER | --short-per-record WRITER] BENCH_WRITERS_BINARY
set -eu
only="" document=instructions
if [ "$1" = --per-record ] || [ "$1" = --short-per-record ]; then
    [ "$1" = --short-per-record ] && document=short-instructions
    only=$2
    shift 2
fi
bench=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# per_record WRITER: the instructions WRITER executes per record.
per_record() {
    shape=$(valgrind --tool=callgrind --toggle-collect=measured_run \
        --callgrind-out-file="$scratch/$1.out" "$bench" --$document="$1" \
        2>"$scratch/$1.log")
    records=$(echo "$shape" | sed -n 's/.*records=\([0-9]*\).*/\1/p')
    runs=$(echo "$shape" | sed -n 's/.*runs=\([0-9]*\).*/\1/p')
    total=$(awk '/^totals:/ {print $2}' "$scratch/$1.out")
    awk -v t="$total" -v n="$records" -v r="$runs" 'BEGIN { printf "%.1f\n", t / (n * r) }'
}

if [ -n "$only" ]; then
    per_record "$only"
    exit 0
fi

printf '%-30s %18s %16s\n' writer instructions/record "xml_tag/writer"
xml_tag=""
for writer in xml_tag tinyxml2_XMLPrinter libxml2_xmlTextWriter \
              glib_markup_printf_escaped prerendered_append_len; do
    count=$(per_record "$writer")
    xml_tag=${xml_tag:-$count}
    awk -v w="$writer" -v p="$count" -v x="$xml_tag" \
        'BEGIN { printf "%-30s %18.1f %16.2f\n", w, p, x / p }'
done

echo "xml_tag on the bench document with a 50-200-byte summary in each record:" \
    "$(per_record xml_tag_with_summaries) instructions/record"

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

echo
printf '%-6s %22s %22s\n' level "start/end pair instr" "text element instr"
for level in 0 8 16 24 64; do
    line=$(printf '%-6s' "$level")
    for measured in measured_pairs measured_text_elements; do
        shape=$(valgrind --tool=callgrind --toggle-collect=$measured \
            --callgrind-out-file="$scratch/$measured-$level.out" "$bench" \
            --depth-instructions="$level" 2>"$scratch/$measured-$level.log")
        elements=$(echo "$shape" | sed -n 's/.*elements=\([0-9]*\).*/\1/p')
        total=$(awk '/^totals:/ {print $2}' "$scratch/$measured-$level.out")
        line="$line $(awk -v t="$total" -v n="$elements" 'BEGIN { printf "%22.1f", t / n }')"
    done
    echo "$line"
done
