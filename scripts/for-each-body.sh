#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs COMMAND once for each scanning body that the test-only build has and
# this processor runs, with XML_TAG_TEST_BODY naming it; with --list, prints
# those bodies instead. LISTER is the body-in-use program of a build, which
# lists them. COMMAND must run on the test-only build with
# tests/body_from_environment.c linked in, which makes the library scan with
# the body named, and stops the program where it cannot.
# Usage: for-each-body.sh LISTER COMMAND [ARGUMENT...]
#        for-each-body.sh --list LISTER
set -eu
if [ "$1" = --list ]; then
    "$2" --runnable
    exit 0
fi
lister=$1
shift
bodies=$("$lister" --runnable)
for body in $bodies; do
    echo "== scanning body $body"
    XML_TAG_TEST_BODY=$body "$@"
done
