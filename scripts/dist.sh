#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes the release tarball DIR/xml-tag-VERSION.tar.xz and its checksum
# DIR/xml-tag-VERSION.tar.xz.sha256sum from the commit checked out. The same
# commit gives the same bytes from any clone at any time: git archive takes
# every entry's time from the commit, sorts the entries and gives them one
# owner, and xz compresses in one thread. What only the repository needs is
# left out (export-ignore in .gitattributes).
# A tree with uncommitted changes stops with what to do; with ALLOW_DIRTY
# set, it writes DIR/xml-tag-VERSION-dirty.tar.xz of the working tree
# instead, which is not a release.
# Usage: dist.sh DIR [ALLOW_DIRTY]
set -eu
dir=$1 allow_dirty=${2:-}
version=$(sh cmake/version.sh include/xml_tag.h)
name=xml-tag-$version
commit=HEAD
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    if [ -z "$allow_dirty" ]; then
        echo "make dist: the tree has uncommitted changes, and a release is made from a commit." >&2
        echo "Commit them (or stash them) and run make dist again, or run" >&2
        echo "make dist ALLOW_DIRTY=1 for a tarball of the working tree named $name-dirty.tar.xz," >&2
        echo "which is not a release." >&2
        exit 1
    fi
    name=$name-dirty
    # A commit of the working tree that touches no branch, index or file.
    commit=$(git stash create)
fi
mkdir -p "$dir"
git archive --format=tar --prefix="$name/" "$commit" | xz -T1 -6 -c >"$dir/$name.tar.xz"
(cd "$dir" && sha256sum "$name.tar.xz" >"$name.tar.xz.sha256sum")
echo "$dir/$name.tar.xz"
