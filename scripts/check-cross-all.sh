#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs scripts/check-cross.sh for each CONFIGURATION (ARCH or ARCH:VARIANT)
# side by side, each with its output in build-cross/ARCH/check[-VARIANT].log,
# and reports every one's result: the log's end for each that failed, then a
# summary. The compilers and emulators are installed first, one apt-get for
# all, and each architecture's sysroot is made once, before the builds.
# Usage: check-cross-all.sh CONFIGURATION...
set -eu
[ $# -gt 0 ] || { echo "usage: check-cross-all.sh CONFIGURATION..." >&2; exit 2; }
arches=$(for configuration in "$@"; do echo "${configuration%%:*}"; done | sort -u)
packages="qemu-user cmake pkg-config clang"
for arch in $arches; do
    packages="$packages g++-$(sh scripts/check-cross.sh --triplet "$arch")"
done
# shellcheck disable=SC2086
sh scripts/install-deps.sh $packages

for arch in $arches; do
    mkdir -p "build-cross/$arch"
    sh scripts/cross-sysroot.sh "$arch" "build-cross/$arch" >"build-cross/$arch/sysroot.log" 2>&1 &
done
wait
failed_sysroots=0
for arch in $arches; do
    if [ ! -f "build-cross/$arch/sysroot/.complete" ]; then
        echo "== $arch: its packages could not be fetched and unpacked"
        tail -n 20 "build-cross/$arch/sysroot.log"
        failed_sysroots=$((failed_sysroots + 1))
    fi
done

# parse CONFIGURATION: sets arch, variant and the configuration's log.
parse() {
    arch=${1%%:*}
    variant=${1#"$arch"}
    variant=${variant#:}
    log=build-cross/$arch/check${variant:+-$variant}.log
}

# Each configuration builds with a share of JOBS (the processors).
jobs=$(( ${JOBS:-$(nproc)} / $# ))
[ "$jobs" -ge 1 ] || jobs=1
started=$(date +%s)
for configuration in "$@"; do
    parse "$configuration"
    [ -f "build-cross/$arch/sysroot/.complete" ] || continue
    (
        begun=$(date +%s)
        if JOBS=$jobs sh scripts/check-cross.sh "$arch" $variant >"$log" 2>&1; then
            echo "passed $(( $(date +%s) - begun ))" >"$log.result"
        else
            echo "failed $(( $(date +%s) - begun ))" >"$log.result"
        fi
    ) &
done
wait

passed=0 failed=$failed_sysroots
for configuration in "$@"; do
    parse "$configuration"
    [ -f "$log.result" ] || continue
    read -r result seconds <"$log.result"
    rm -f "$log.result"
    if [ "$result" = passed ]; then
        passed=$((passed + 1))
        echo "== $configuration: passed in $seconds s ($(grep -E 'tests passed' "$log" | tr '\n' ' '))"
    else
        failed=$((failed + 1))
        echo "== $configuration: FAILED in $seconds s; the end of $log:"
        tail -n 40 "$log"
    fi
done
echo "cross check of $# configurations in $(( $(date +%s) - started )) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
