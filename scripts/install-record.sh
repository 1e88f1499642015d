#!/bin/sh
# SPDX-License-Identifier: MIT
# Keeps a record of each place make install installed into, DESTDIR and
# PREFIX together: the files that installs there wrote, as CMake listed them
# in BUILD_DIR/install_manifest.txt. make uninstall then removes exactly the
# files of the place it is given, and nothing where there is no record of it.
# Run by root, it gives the build tree back to the owner of the directory it
# is in (a user's clone), so that the user's own builds go on there.
# Usage: install-record.sh add BUILD_DIR DESTDIR PREFIX   (after cmake --install)
#        install-record.sh remove BUILD_DIR DESTDIR PREFIX
set -eu
action=$1 build=$2 destdir=$3 prefix=$4
[ "$prefix" = / ] || prefix=${prefix%/}
place=$destdir$prefix
record=$build/installs/$(printf '%s' "$place" | sha256sum | cut -c1-16)

case $action in
add)
    mkdir -p "$build/installs"
    # The place first, then every file installed there, earlier installs'
    # too. CMake lists the files by their paths under the prefix, without
    # DESTDIR.
    {
        [ ! -f "$record" ] || tail -n +2 "$record"
        sed "s|^/|$destdir/|" "$build/install_manifest.txt"
        echo
    } | sed '/^$/d' | sort -u >"$record.files"
    { printf '%s\n' "$place"; cat "$record.files"; } >"$record"
    rm -f "$record.files"
    if [ "$(id -u)" -eq 0 ]; then
        owner=$(stat -c %u:%g "$(dirname "$build")")
        [ "$owner" = 0:0 ] || chown -R "$owner" "$build"
    fi
    ;;
remove)
    if [ ! -f "$record" ] || [ "$(head -n 1 "$record")" != "$place" ]; then
        echo "make uninstall: no record of an install into $place in $build; nothing removed" >&2
        exit 1
    fi
    tail -n +2 "$record" | while IFS= read -r file; do
        case $file in
            "$place"/*) rm -f -- "$file" ;;
        esac
    done
    rm -f "$record"
    echo "removed the files installed into $place"
    ;;
*)
    echo "usage: install-record.sh add|remove BUILD_DIR DESTDIR PREFIX" >&2
    exit 2
    ;;
esac
