#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the library with Meson and checks the object as the CMake build's is
# checked; then builds the README's Meson project with xml-tag as a
# subproject, from the README's wrap file pointed at this checkout, and runs
# its program. The subproject is cloned from the checkout's committed HEAD.
# Usage: check-meson.sh SOURCE_DIR DYNAMIC_LOADER
set -eu
source_dir=$(cd "$1" && pwd)
loader=$2
readme=$source_dir/README.md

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

if ! git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null; then
    echo "skipped: the subproject build (the source is not a git checkout)"
    exit 0
fi

# Prints the README block marked <!-- readme-test: NAME -->.
block() {
    sh "$source_dir/tests/readme-block.sh" "$readme" "$1"
}

parent=$scratch/parent
mkdir -p "$parent/subprojects"
block meson.build >"$parent/meson.build"
block app.c >"$parent/app.c"
block xml-tag.wrap | sed "s|/path/to/xml-tag|$source_dir|" >"$parent/subprojects/xml-tag.wrap"
block output >"$scratch/expected"
grep -q "url = $source_dir" "$parent/subprojects/xml-tag.wrap" ||
    { echo "FAIL: the README's wrap file has no url to point at the checkout"; exit 1; }
block meson-subproject >"$scratch/build-parent.sh"
(cd "$parent" && sh -eu "$scratch/build-parent.sh") >"$scratch/parent.log" 2>&1 ||
    { cat "$scratch/parent.log"; echo "FAIL: the parent project did not build and run"; exit 1; }
tail -n "$(wc -l <"$scratch/expected")" "$scratch/parent.log" >"$scratch/actual"
cmp -s "$scratch/expected" "$scratch/actual" ||
    { cat "$scratch/parent.log"; echo "FAIL: the parent's program printed something else"; exit 1; }
# The program must run with the subproject's library, not an installed one.
ldd "$parent/builddir/app" | grep -q "$parent/builddir/subprojects/xml-tag/libxml-tag.so.1" ||
    { ldd "$parent/builddir/app"; echo "FAIL: the program does not use the subproject's library"; exit 1; }
echo "Meson build and subproject use passed"
