#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the fenced block of README.md that follows the line
# <!-- readme-test: NAME -->, and fails if there is none, so that tests run
# the README's commands and files as they stand.
# Usage: readme-block.sh README NAME
set -eu
block=$(awk -v marker="<!-- readme-test: $2 -->" '
    $0 == marker { state = 1; next }
    state == 1 && /^```/ { state = 2; next }
    state == 2 && /^```/ { exit }
    state == 2 { print }' "$1")
[ -n "$block" ] || { echo "FAIL: $1 has no block '$2'" >&2; exit 1; }
printf '%s\n' "$block"
