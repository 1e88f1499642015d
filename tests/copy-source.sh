#!/bin/sh
# SPDX-License-Identifier: MIT
# Copies the source's files as they are, without its build trees, into a new
# directory DEST: a checkout's tracked files and those it neither tracks nor
# ignores, or a tree without git whole but for its build*/ directories.
# Usage: copy-source.sh SOURCE_DIR DEST
set -eu
source_dir=$1 dest=$2
mkdir "$dest"
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z -c -o --exclude-standard | xargs -0 tar -cf -) |
        tar -xf - -C "$dest"
else
    cp -R "$source_dir/." "$dest"
    rm -rf "$dest"/build*
fi
