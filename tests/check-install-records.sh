#!/bin/sh
# SPDX-License-Identifier: MIT
# make install and make uninstall into several places from one clone:
# uninstalling one place removes exactly the files an install wrote there,
# in any order, with and without DESTDIR, and a place with no install is
# left alone. Meson's install and uninstall do the same for their build.
# With --root-in-users-clone, as root, it installs from a copy of the source
# owned by an unprivileged user instead, as the README's system-wide install
# does in a user's clone, and that user's own make install, make check and
# make clean must then work there (this builds and tests the project again).
# Usage: check-install-records.sh [--root-in-users-clone] SOURCE_DIR
set -eu
mode=records
if [ "$1" = --root-in-users-clone ]; then
    mode=root
    shift
fi
source_dir=$(cd "$1" && pwd)
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
export INSTALL_BUILD_DIR="$scratch/build-release"
unset DESTDIR MAKEFLAGS MFLAGS
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# files DIR: every file and link below DIR, with its checksum.
files() {
    [ -d "$1" ] || return 0
    (cd "$1" && find . \( -type f -o -type l \) -exec sh -c \
        'for f; do printf "%s %s\n" "$f" "$( [ -L "$f" ] && readlink "$f" || sha256sum <"$f" | cut -c1-16)"; done' sh {} + | sort)
}
quietly() { # COMMAND...: runs it, showing its output only when it fails
    "$@" >"$scratch/step.log" 2>&1 || { cat "$scratch/step.log"; return 1; }
}
install_into() { quietly make -C "$source_dir" install PREFIX="$1" ${2:+DESTDIR="$2"}; }
uninstall_from() { quietly make -C "$source_dir" uninstall PREFIX="$1" ${2:+DESTDIR="$2"}; }

if [ $mode = records ]; then
    a=$scratch/optA b=$scratch/optB stage=$scratch/stage
    for order in A-first B-first; do
        rm -rf "$a" "$b" "$stage"
        install_into "$a"
        install_into "$b"
        install_into /opt/xml-tag "$stage"
        whole_a=$(files "$a") whole_b=$(files "$b")
        [ "$(echo "$whole_a" | wc -l)" -gt 10 ] || fail "$order: make install wrote few files: $whole_a"
        if [ $order = A-first ]; then first=$a kept=$b whole_kept=$whole_b; else first=$b kept=$a whole_kept=$whole_a; fi
        uninstall_from "$first"
        [ -z "$(files "$first")" ] || fail "$order: uninstalling $first left $(files "$first")"
        [ "$(files "$kept")" = "$whole_kept" ] || fail "$order: uninstalling $first changed $kept"
        uninstall_from /opt/xml-tag "$stage"
        [ -z "$(files "$stage")" ] || fail "$order: uninstalling under DESTDIR left $(files "$stage")"
        [ "$(files "$kept")" = "$whole_kept" ] || fail "$order: uninstalling under DESTDIR changed $kept"
        # A place with no record of an install, and one uninstalled already.
        for place in "$scratch/never" "$first"; do
            if make -C "$source_dir" uninstall PREFIX="$place" >"$scratch/none.log" 2>&1; then
                fail "$order: make uninstall PREFIX=$place succeeded with nothing installed there"
            fi
            grep -q "no record of an install into $place" "$scratch/none.log" ||
                fail "$order: make uninstall PREFIX=$place did not say there was nothing to remove"
            [ "$(files "$kept")" = "$whole_kept" ] || fail "$order: make uninstall PREFIX=$place changed $kept"
        done
        uninstall_from "$kept"
        [ -z "$(files "$kept")" ] || fail "$order: uninstalling $kept left $(files "$kept")"
    done

    # Meson: one build installed into two prefixes in turn; its uninstall
    # removes what its last install wrote, and leaves the other prefix whole.
    meson_build=$scratch/build-meson
    quietly meson setup "$meson_build" "$source_dir" --prefix="$a" --libdir=lib
    quietly meson install -C "$meson_build"
    whole_a=$(files "$a")
    quietly meson configure "$meson_build" --prefix="$b"
    quietly meson install -C "$meson_build"
    [ -n "$(files "$b")" ] || fail "meson install into $b wrote nothing"
    quietly ninja -C "$meson_build" uninstall
    [ -z "$(files "$b")" ] || fail "Meson's uninstall left $(files "$b")"
    [ "$(files "$a")" = "$whole_a" ] || fail "Meson's uninstall from $b changed $a"

elif [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a root install in a user's clone (needs root)"
else
    # The user's clone, and root's install from it, as the README's
    # system-wide install runs; its build tree stays in the clone.
    user=65534:65534
    home=$scratch/user-home
    clone=$home/xml-tag
    mkdir -p "$home"
    # The source's files as they are, without its build trees.
    mkdir "$clone"
    if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
        (cd "$source_dir" && git ls-files -z -c -o --exclude-standard | xargs -0 tar -cf -) |
            tar -xf - -C "$clone"
    else
        cp -R "$source_dir/." "$clone"
        rm -rf "$clone"/build*
    fi
    chown -R "$user" "$home"
    chmod 755 "$scratch"
    quietly env -u INSTALL_BUILD_DIR make -C "$clone" install PREFIX="$scratch/root-prefix"
    as_user() {
        quietly setpriv --reuid=65534 --regid=65534 --clear-groups \
            env -u INSTALL_BUILD_DIR HOME="$home" "$@"
    }
    as_user make -C "$clone" install PREFIX="$home/opt" || fail "the user's make install failed after root's"
    [ -f "$home/opt/include/xml_tag.h" ] || fail "the user's make install wrote no header"
    as_user make -C "$clone" check CHECK_EXCLUDED_LABELS='large|packaging' ||
        fail "the user's make check failed after root's install"
    as_user make -C "$clone" clean || fail "the user's make clean failed after root's install"
    [ -z "$(find "$clone" -maxdepth 1 -name 'build*')" ] || fail "make clean left build trees"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "install records checks passed"
