#!/bin/sh
# SPDX-License-Identifier: MIT
# Counts the guest instructions of one text element under qemu-aarch64, in
# an arm64 build made by scripts/check-cross.sh, with each scanning body:
# per byte of a 64 KiB text, plain and with one byte in eight escaped, and
# per element of short texts. qemu's single-step trace logs one line per
# instruction; one call's count is that of two calls less that of one.
# Usage: arm64-instructions.sh CROSS_BUILD_DIR SYSROOT
set -eu
build=$1 sysroot=$2
program=$build/bench/text-element-calls
[ -x "$program" ] || program=$build/tests/text-element-calls

# instructions BODY KIND SIZE: the instructions of one text element.
instructions() {
    count() {
        XML_TAG_TEST_BODY=$1 qemu-aarch64 -L "$sysroot" -singlestep -d exec,nochain \
            "$program" "$4" "$2" "$3" 2>&1 >/dev/null | grep -c '^Trace'
    }
    echo $(( $(count "$1" "$2" "$3" 2) - $(count "$1" "$2" "$3" 1) ))
}

bodies=$(qemu-aarch64 -L "$sysroot" "$build/body-in-use" --runnable)
printf '%-6s %14s %16s %14s %14s\n' body "plain instr/B" "1/8 escaped /B" "8 B element" "40 B element"
for body in $bodies; do
    plain=$(instructions "$body" plain 65536)
    escaped=$(instructions "$body" escaped 65536)
    short=$(instructions "$body" plain 8)
    medium=$(instructions "$body" escaped 40)
    awk -v b="$body" -v p="$plain" -v e="$escaped" -v s="$short" -v m="$medium" \
        'BEGIN { printf "%-6s %14.2f %16.2f %14d %14d\n", b, p / 65536, e / 65536, s, m }'
done
echo "(per byte: 64 KiB of text; the 40-byte text has one byte in eight escaped)"
