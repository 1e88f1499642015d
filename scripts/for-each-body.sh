#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs COMMAND once for each scanning body that the test-only build has and
# this processor runs, with XML_TAG_TEST_BODY naming it, and says which of
# the build's bodies it leaves out because the processor lacks them. LISTER
# is the body-in-use program of a build, which asks the library for them;
# with --under, it runs under WRAPPER (words, such as "valgrind --quiet"),
# whose processor COMMAND then runs on, and which may lack bodies that this
# machine's has. COMMAND must run on the test-only build with
# tests/body_from_environment.c linked in, which makes the library scan with
# the body named and fails the run where it scanned with another or the
# body failed the escaping probe.
# Usage: for-each-body.sh [--under WRAPPER] LISTER COMMAND [ARGUMENT...]
set -eu
under="" where=""
if [ "$1" = --under ]; then
    under=$2 where=" under ${2%% *}"
    shift 2
fi
lister=$1
shift
bodies=$($under "$lister" --runnable)
for body in $("$lister" --all); do
    case " $bodies " in
        *" $body "*) ;;
        *) echo "skipped: scanning body $body (this processor does not run it$where)" ;;
    esac
done
for body in $bodies; do
    echo "== scanning body $body"
    XML_TAG_TEST_BODY=$body "$@"
done
