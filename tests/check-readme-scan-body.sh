#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the README's XML_TAG_SCAN command, with its build directory taken to
# be BUILD_DIR, and checks that it tells the choice the README says it does.
# Usage: check-readme-scan-body.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1 build_dir=$2
command=$(sh "$source_dir/tests/readme-block.sh" "$source_dir/README.md" scan-body |
    sed "s|build/|$build_dir/|g")
told=$(sh -c "$command" 2>&1)
echo "$told"
case "$told" in
    *"scanning body bytes, escaping inline") echo "PASS" ;;
    *) echo "FAIL: the README's command did not tell its choice as the README says" >&2; exit 1 ;;
esac
