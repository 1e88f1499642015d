#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the release tarball with make dist and uses it as someone who
# downloaded it would: checks its checksum and contents, unpacks it in an
# empty directory outside any git repository, builds it with CMake and runs
# the test suite, builds its manual, builds it with Meson, and installs it
# both ways.
# Usage: check-dist.sh SOURCE_DIR
set -eu
source_dir=$(cd "$1" && pwd)
version=$(sh "$source_dir/cmake/version.sh" "$source_dir/include/xml_tag.h")
name=xml-tag-$version
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

(cd "$source_dir" && make dist DIST_BUILD_DIR="$scratch/dist-build")
dist=$scratch/dist-build/meson-dist
[ -f "$dist/$name.tar.xz" ] || fail "make dist wrote no $name.tar.xz"
(cd "$dist" && sha256sum -c "$name.tar.xz.sha256sum") || fail "the checksum does not match"

# Only the release's files: the sources, tests, docs and build files, under
# one directory named for the version, and no build tree or repository.
tar -tJf "$dist/$name.tar.xz" >"$scratch/contents"
grep -v "^$name/" "$scratch/contents" && fail "files outside $name/"
grep -E "^$name/(build[^/]*|\.git|\.ci|meson-dist)(/|$)" "$scratch/contents" &&
    fail "build trees or repository files in the tarball"
for file in README.md LICENSE NEWS CMakeLists.txt meson.build Makefile include/xml_tag.h \
            src/xml_tag.cpp tests/CMakeLists.txt docs/build-docs.sh examples/atom_feed.c; do
    grep -qx "$name/$file" "$scratch/contents" || fail "$file is missing from the tarball"
done

mkdir "$scratch/unpacked"
tar -xJf "$dist/$name.tar.xz" -C "$scratch/unpacked"
tree=$scratch/unpacked/$name
export GIT_CEILING_DIRECTORIES="$scratch"
! git -C "$tree" rev-parse --git-dir >/dev/null 2>&1 || fail "the unpacked tree is in a git repository"

cd "$tree"
make check
make docs
make install PREFIX="$scratch/cmake-prefix"
[ -f "$scratch/cmake-prefix/include/xml_tag.h" ] && [ -f "$scratch/cmake-prefix/lib/libxml-tag.so.1" ] &&
    [ -f "$scratch/cmake-prefix/share/man/man3/xml-tag.3" ] || fail "make install left files out"
meson setup "$scratch/meson-build" --prefix="$scratch/meson-prefix"
meson compile -C "$scratch/meson-build"
meson install -C "$scratch/meson-build"
[ -f "$scratch/meson-prefix/include/xml_tag.h" ] &&
    [ -n "$(find "$scratch/meson-prefix" -name libxml-tag.so.1)" ] || fail "meson install left files out"
echo "the release tarball $name.tar.xz builds, passes its tests and installs"
