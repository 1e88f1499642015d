#!/bin/sh
# SPDX-License-Identifier: MIT
# Compares the ABI of a built libxml-tag.so.1 with the committed baseline and
# fails on any difference, additions included: 1.x exports exactly its five
# functions with the types they had in 1.0. With --renew it writes the
# baseline instead, which is done only together with a SONAME bump.
# Usage: check-abi.sh [--renew] LIBRARY BASELINE
set -eu
renew=false
if [ "$1" = --renew ]; then
    renew=true
    shift
fi
library=$1
baseline=$2

# The source's path is made relative so that the baseline names no checkout.
dump() { # LIBRARY OUTPUT
    abidw --no-corpus-path --no-comp-dir-path --no-show-locs "$1" |
        sed "s|path='[^']*/src/|path='src/|" >"$2"
}

if $renew; then
    dump "$library" "$baseline"
    echo "wrote $baseline from $library"
    exit 0
fi

current=$(mktemp)
trap 'rm -f "$current"' EXIT
dump "$library" "$current"
# abidiff exits non-zero for any change it reports, a pure addition included.
if abidiff --no-unreferenced-symbols "$baseline" "$current"; then
    echo "ABI unchanged from $baseline"
else
    echo "FAIL: the ABI of $library differs from $baseline (see the report above)"
    exit 1
fi
