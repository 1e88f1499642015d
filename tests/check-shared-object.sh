#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the facts the linker guarantees about the built library: its names,
# exactly five exported functions, only libc and the loader as needed
# libraries, immediate binding, position-independent code, and no import
# that reads the environment or logs beyond GLib's reports.
# Usage: check-shared-object.sh LIBRARY DYNAMIC_LOADER VERSION
set -u
library=$1
loader=$(basename "$2")
version=$3
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expect_equal() { # what expected actual
    if [ "$2" != "$3" ]; then
        fail "$1"
        printf '  expected:\n%s\n  actual:\n%s\n' "$2" "$3"
    fi
}

dynamic=$(readelf -d -W "$library") || exit 1
header=$(readelf -h -W "$library") || exit 1
# ppc64el's rows give a function's local entry point as one more column,
# "[<localentry>: 8]", before the section; it is left out of the fields.
symbols=$(readelf --dyn-syms -W "$library" | sed 's/\[<localentry>: [0-9]*\] *//') || exit 1

directory=$(dirname "$library")
expect_equal "file name" "libxml-tag.so.$version" "$(basename "$library")"
for link in libxml-tag.so "libxml-tag.so.${version%%.*}"; do
    expect_equal "$link resolves to the library" "$(readlink -f "$library")" \
        "$(readlink -f "$directory/$link")"
done
expect_equal "soname" "libxml-tag.so.${version%%.*}" \
    "$(echo "$dynamic" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
expect_equal "file type" "DYN" "$(echo "$header" | awk '/Type:/ {print $2}')"

expect_equal "needed libraries" "$(printf 'libc.so.6\n%s\n' "$loader" | sort)" \
    "$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)"

echo "$dynamic" | grep -Eq '\(FLAGS\).*BIND_NOW' || fail "FLAGS lacks BIND_NOW"
echo "$dynamic" | grep -Eq '\(FLAGS_1\).*NOW' || fail "FLAGS_1 lacks NOW"
echo "$dynamic" | grep -q TEXTREL && fail "text relocations: code is not position-independent"

# Defined dynamic symbols: type, binding, visibility and name. The section
# symbols that GNU ld puts in .dynsym on some architectures are LOCAL, and
# exported from nowhere.
expect_equal "exported symbols" "$(printf '%s\n' \
    'FUNC GLOBAL DEFAULT xml_tag_append_end_element_tag' \
    'FUNC GLOBAL DEFAULT xml_tag_append_key_value_attribute' \
    'FUNC GLOBAL DEFAULT xml_tag_end_element' \
    'FUNC GLOBAL DEFAULT xml_tag_start_element' \
    'FUNC GLOBAL DEFAULT xml_tag_text_element')" \
    "$(echo "$symbols" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" {print $4, $5, $6, $8}' | sort)"

# Nothing may come from the C++ runtime or the unwinder.
cxx=$(echo "$symbols" | awk '$7 == "UND" {print $8}' | grep -E '^(_Z|__cxa_[^f]|__gxx|_Unwind)')
[ -z "$cxx" ] || fail "uses the C++ runtime: $cxx"

# It reads no environment: no import of anything that reads it, from libc
# or from GLib.
environment=$(echo "$symbols" | awk '$7 == "UND" {print $8}' | sed 's/@.*//' |
    grep -Ex '_*(secure_)?getenv|__libc_secure_getenv|_*environ|g_getenv|g_get_environ|g_environ_getenv|g_listenv')
[ -z "$environment" ] || fail "reads the environment: $environment"

# It logs nothing of its own: the only logging it imports is GLib's
# precondition report and g_log(), which g_error() calls when a size would
# overflow.
logging=$(echo "$symbols" | awk '$7 == "UND" {print $8}' | sed 's/@.*//' |
    grep -E '^g_(log|print|printerr|warning|critical|message|debug|info|error)' | grep -vx 'g_log')
[ -z "$logging" ] || fail "logs: $logging"

if [ "$failures" -ne 0 ]; then
    echo "$failures shared-object check(s) failed"
    exit 1
fi
echo "shared object checks passed"
