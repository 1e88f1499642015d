#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs a build tree whose manual is built (make docs) under /usr and
# /usr/local, staged with DESTDIR in a scratch directory, and into a private
# prefix there, and checks that every link of each installed manual
# resolves where it is installed: to GLib's manual beside it under /usr, by
# its path elsewhere.
# Usage: check-installed-links.sh BUILD_DIR
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
failures=0
for prefix in /usr /usr/local "$scratch/private"; do
    case $prefix in
        "$scratch"/*) destdir="" ;;
        *) destdir=$scratch/stage$(echo "$prefix" | tr / -) ;;
    esac
    DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
        { cat "$scratch/install.log"; exit 1; }
    at=$prefix/share/gtk-doc/html/xml-tag
    if python3 "$here/links.py" check "$destdir$at" "$at"; then
        echo "the manual installed in $at: every link resolves"
    else
        echo "FAIL: the manual installed in $at has dead links"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ]
