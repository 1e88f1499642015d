#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs COMMAND once for each scanning body that the library in a build runs
# on this processor, with XML_TAG_SCAN naming it; with --list, prints those
# bodies instead. Which bodies they are, the library itself says: PROBE (a
# program that makes a call to it, with PROBE_ARGUMENTS) tells its choice
# under G_MESSAGES_DEBUG, and a body it does not take is skipped.
# Usage: for-each-body.sh PROBE COMMAND [ARGUMENT...]
#        for-each-body.sh --list PROBE [PROBE_ARGUMENT...]
set -eu
list=false
if [ "$1" = --list ]; then
    list=true
    shift
fi
# taken BODY PROBE...: the body the library takes when XML_TAG_SCAN names BODY.
taken() {
    asked=$1
    shift
    XML_TAG_SCAN=$asked G_MESSAGES_DEBUG=xml-tag "$@" 2>&1 |
        sed -n 's/.*scanning body \([a-z0-9]*\).*/\1/p'
}
for body in bytes sse2 ssse3 avx2; do
    if $list; then
        [ "$(taken "$body" "$@")" = "$body" ] && printf '%s ' "$body"
        continue
    fi
    if [ "$(taken "$body" "$1")" != "$body" ]; then
        echo "== scanning body $body: skipped, not run by this build and processor"
        continue
    fi
    echo "== scanning body $body"
    (shift; XML_TAG_SCAN=$body "$@")
done
if $list; then
    echo
fi
