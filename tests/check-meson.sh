#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the library with Meson, warning-free, and checks the object as the
# CMake build's is checked. check-readme-consume.sh uses it as a subproject.
# Usage: check-meson.sh SOURCE_DIR DYNAMIC_LOADER
set -eu
source_dir=$(cd "$1" && pwd)
loader=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

meson setup "$scratch/build" "$source_dir" >"$scratch/setup.log" 2>&1 ||
    { cat "$scratch/setup.log"; exit 1; }
meson compile -C "$scratch/build" >"$scratch/compile.log" 2>&1 ||
    { cat "$scratch/compile.log"; exit 1; }
if grep -i "warning" "$scratch/setup.log" "$scratch/compile.log"; then
    echo "FAIL: the Meson build warned"
    exit 1
fi
version=$(sh "$source_dir/cmake/version.sh" "$source_dir/include/xml_tag.h")
sh "$source_dir/tests/check-shared-object.sh" "$scratch/build/libxml-tag.so.$version" \
    "$loader" "$version"

echo "Meson build passed"
