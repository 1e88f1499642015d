#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the platform's dynamic loader, read from the C library's linker
# script (the entry it wraps in AS_NEEDED). Both builds link the library to
# it explicitly so that it records the loader as needed.
# Usage: dynamic-loader.sh C_COMPILER...
set -eu
script=$("$@" -print-file-name=libc.so)
[ -f "$script" ] || { echo "cannot find the C library's linker script libc.so" >&2; exit 1; }
loader=$(sed -n 's/.*AS_NEEDED *( *\([^ )]*ld[^ )]*\.so[^ )]*\).*/\1/p' "$script" | head -n 1)
[ -n "$loader" ] || { echo "cannot find the dynamic loader in $script" >&2; exit 1; }
echo "$loader"
