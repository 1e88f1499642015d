#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the release tarball with make dist twice, from two clones of the
# commit checked out made at different times, and checks that the two are
# the same bytes; checks that make dist on a tree with uncommitted changes
# says what to do, and that ALLOW_DIRTY=1 then makes a -dirty tarball. Then
# uses the tarball as someone who downloaded it would: checks its checksum
# and contents, unpacks it in an empty directory outside any git
# repository, builds it with CMake and runs the test suite, builds its
# manual, builds it with Meson, and installs it both ways.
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

git clone -q "$source_dir" "$scratch/clone-a"
sleep 2
git clone -q "$source_dir" "$scratch/clone-b"
# Files of another age and mode of creation must not show in the tarball.
find "$scratch/clone-b" -path "$scratch/clone-b/.git" -prune -o -exec touch -d '2001-02-03 04:05:06' {} +
(cd "$scratch/clone-a" && make dist DIST_BUILD_DIR="$scratch/dist-a")
(cd "$scratch/clone-b" && umask 077 && make dist DIST_BUILD_DIR="$scratch/dist-b")
dist=$scratch/dist-a
[ -f "$dist/$name.tar.xz" ] || fail "make dist wrote no $name.tar.xz"
cmp "$dist/$name.tar.xz" "$scratch/dist-b/$name.tar.xz" ||
    fail "two clones of one commit gave different tarballs"
cmp "$dist/$name.tar.xz.sha256sum" "$scratch/dist-b/$name.tar.xz.sha256sum" ||
    fail "two clones of one commit gave different checksums"
(cd "$dist" && sha256sum -c "$name.tar.xz.sha256sum") || fail "the checksum does not match"

echo "a change not committed" >>"$scratch/clone-a/NEWS"
if (cd "$scratch/clone-a" && make dist DIST_BUILD_DIR="$scratch/dist-dirty") >"$scratch/dirty.log" 2>&1; then
    fail "make dist made a tarball of a tree with uncommitted changes"
fi
grep -q "uncommitted changes" "$scratch/dirty.log" && grep -q "make dist ALLOW_DIRTY=1" "$scratch/dirty.log" ||
    fail "make dist on a dirty tree did not say what to do: $(cat "$scratch/dirty.log")"
(cd "$scratch/clone-a" && make dist ALLOW_DIRTY=1 DIST_BUILD_DIR="$scratch/dist-dirty") >/dev/null
tar -xJOf "$scratch/dist-dirty/$name-dirty.tar.xz" "$name-dirty/NEWS" | grep -q "a change not committed" ||
    fail "make dist ALLOW_DIRTY=1 did not pack the working tree as $name-dirty.tar.xz"
[ -z "$(git -C "$scratch/clone-a" stash list)" ] || fail "make dist ALLOW_DIRTY=1 left a stash"

# Only the release's files: the sources, tests, docs and build files, under
# one directory named for the version, and no build tree or repository.
tar -tJf "$dist/$name.tar.xz" >"$scratch/contents"
grep -v "^$name/" "$scratch/contents" && fail "files outside $name/"
grep -E "^$name/(build[^/]*|\.git|\.gitattributes|\.gitignore|\.ci)(/|$)" "$scratch/contents" &&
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

# The tarball's own documents cite only files it holds: each path in
# backquotes in CONTRIBUTING.md and the README that names a file of the
# tree's directories, or a file at its top.
for doc in CONTRIBUTING.md README.md; do
    grep -o '`[^` ]*`' "$tree/$doc" | tr -d '`' |
        grep -E '^(\.ci|src|include|tests|scripts|cmake|docs|examples|bench|fuzz|vala)/[^<>$]*[^/]$|^\.[a-z]+/' |
        sort -u | while read -r cited; do
            [ -e "$tree/$cited" ] || echo "$doc cites $cited, which the tarball lacks"
        done >>"$scratch/missing-citations"
done
[ ! -s "$scratch/missing-citations" ] || fail "$(cat "$scratch/missing-citations")"

cd "$tree"
make check
make docs
# The man pages are dated by the commit, not by the day they were built.
commit_date=$(TZ=UTC git -C "$scratch/clone-a" log -1 --format=%cd --date=format-local:%Y-%m-%d)
for page in build-release/docs/man/*.3; do
    header=$(sed -n 's/\\//g; /^\.TH /p' "$page")
    case $header in
        *"\"$commit_date\""* | *", $commit_date\""*) ;;
        *) fail "$page is not dated $commit_date: $header" ;;
    esac
done
make install PREFIX="$scratch/cmake-prefix"
[ -f "$scratch/cmake-prefix/include/xml_tag.h" ] && [ -f "$scratch/cmake-prefix/lib/libxml-tag.so.1" ] &&
    [ -f "$scratch/cmake-prefix/share/man/man3/xml-tag.3" ] || fail "make install left files out"
meson setup "$scratch/meson-build" --prefix="$scratch/meson-prefix"
meson compile -C "$scratch/meson-build"
meson install -C "$scratch/meson-build"
[ -f "$scratch/meson-prefix/include/xml_tag.h" ] &&
    [ -n "$(find "$scratch/meson-prefix" -name libxml-tag.so.1)" ] || fail "meson install left files out"
echo "the release tarball $name.tar.xz builds, passes its tests and installs"
