#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the scanning bodies this machine's processor runs, as XML_TAG_SCAN
# names them: sse2 on every x86-64 processor, then ssse3 and avx2 where the
# kernel reports them. Prints nothing on other processors.
set -eu
[ "$(uname -m)" = x86_64 ] || exit 0
flags=$(sed -n 's/^flags[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
bodies=sse2
for body in ssse3 avx2; do
    case " $flags " in
        *" $body "*) bodies="$bodies $body" ;;
    esac
done
echo "$bodies"
