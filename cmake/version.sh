#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the release number, MAJOR.MINOR.MICRO, from the version macros of
# the public header, the one place it is written. Both builds ask it.
# Usage: version.sh HEADER
set -eu
number() {
    sed -n "s/^#define XML_TAG_$1_VERSION \([0-9][0-9]*\)\$/\1/p" "$2"
}
major=$(number MAJOR "$1")
minor=$(number MINOR "$1")
micro=$(number MICRO "$1")
if [ -z "$major" ] || [ -z "$minor" ] || [ -z "$micro" ]; then
    echo "$1 does not define XML_TAG_MAJOR_VERSION, _MINOR_ and _MICRO_" >&2
    exit 1
fi
echo "$major.$minor.$micro"
