#!/bin/sh
# SPDX-License-Identifier: MIT
# make install and make uninstall into several places from one clone:
# uninstalling one place removes exactly the files an install wrote there,
# in any order, with and without DESTDIR, and a place with no install is
# left alone. The record lives in the place, so a build tree made anew still
# uninstalls; places whose names hold spaces and shell characters work and
# run nothing, and the names make install refuses are refused. Uninstall
# refuses a record's lines that leave the place or pass through a link, a
# record that is a link and, as root, one another user wrote, and fails
# where it removes nothing. Meson's install and uninstall do the same for
# their build.
# With --root-in-users-clone, as root, it installs from a copy of the source
# owned by an unprivileged user instead, as the README's system-wide install
# does in a user's clone, after that user planted links in its build tree:
# root writes nothing through them and leaves the tree as it was, the user
# cannot change root's record, and root's uninstall removes nothing outside
# the prefix. That user's own make install, make check and make clean must
# then work there (this builds and tests the project again).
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

    # The record lives in the place: a build tree made anew (as by make
    # clean or another clone) still uninstalls, whatever the place's name
    # holds, and nothing in a name is run.
    for place in "$scratch/with space//" "$scratch/semi;touch $scratch/ran-semi" \
                 "$scratch/amp&touch $scratch/ran-amp" "$scratch/bar|touch $scratch/ran-bar"; do
        # CMake reads a semicolon in the prefix as a list: DESTDIR only.
        case $place in
            *\;*) ;;
            *)
                install_into "$place"
                whole=$(files "$place")
                [ "$(echo "$whole" | wc -l)" -gt 10 ] || fail "make install PREFIX='$place' wrote few files: $whole"
                rm -rf "$INSTALL_BUILD_DIR"
                uninstall_from "$place" || fail "make uninstall PREFIX='$place' failed after its build tree went"
                [ -z "$(files "$place")" ] || fail "make uninstall PREFIX='$place' left $(files "$place")"
                ;;
        esac
        install_into /opt/xml-tag "$place"
        rm -rf "$INSTALL_BUILD_DIR"
        uninstall_from /opt/xml-tag/ "$place" || fail "make uninstall DESTDIR='$place' failed"
        [ -z "$(files "$place")" ] || fail "make uninstall DESTDIR='$place' left $(files "$place")"
    done
    ran=$(ls "$scratch" | grep '^ran-' || true)
    [ -z "$ran" ] || fail "a place's name was run as a command: $ran"

    # refused WHAT WORDS MESSAGE VARIABLE=VALUE...: make WORDS with those
    # variables must fail, saying MESSAGE, and install nothing.
    refused() {
        what=$1 words=$2 message=$3
        shift 3
        if make -C "$source_dir" $words "$@" >"$scratch/refused.log" 2>&1; then
            fail "$what: make $words succeeded"
        fi
        grep -q -- "$message" "$scratch/refused.log" ||
            { cat "$scratch/refused.log"; fail "$what: make $words did not say '$message'"; }
    }
    : >"$scratch/refused.log"
    before=$(ls -a "$scratch")
    refused "a relative PREFIX" install "PREFIX must be an absolute path" PREFIX=opt/xml-tag
    refused "a PREFIX that goes up" install "may not go up" PREFIX="$scratch/a/../b"
    refused "a semicolon in PREFIX" install "may not hold a semicolon" PREFIX="$scratch/a;b"
    refused "a newline in DESTDIR" install "may not hold a newline" PREFIX=/opt DESTDIR="$scratch/a
b"
    refused "a backslash in DESTDIR" install "may not hold a backslash" PREFIX=/opt DESTDIR="$scratch/d\1"
    [ "$(ls -a "$scratch")" = "$before" ] || fail "a refused install wrote into $scratch: $(ls -a "$scratch")"

    # What uninstall refuses in a record, and a record it does not trust:
    # it removes nothing outside the place, and fails.
    p=$scratch/tampered record=$scratch/tampered/share/xml-tag/install-record
    echo kept >"$scratch/outside"
    install_into "$p"
    printf '../outside\n%s/outside\n' "$scratch" >>"$record"
    refused "a record with paths out of the place" uninstall "refused '../outside'" PREFIX="$p"
    [ -f "$scratch/outside" ] || fail "make uninstall followed '..' out of the place"
    [ -f "$record" ] || fail "make uninstall dropped a record whose lines it refused"
    install_into "$p"
    mv "$p/lib" "$scratch/real-lib"
    ln -s "$scratch/real-lib" "$p/lib"
    refused "a directory replaced by a link" uninstall "lib is a symbolic link" PREFIX="$p"
    [ -f "$scratch/real-lib/pkgconfig/xml-tag.pc" ] || fail "make uninstall removed files through a link"
    rm "$p/lib"
    mv "$scratch/real-lib" "$p/lib"
    uninstall_from "$p" || fail "make uninstall failed on the mended place"
    install_into "$p"
    mv "$record" "$scratch/moved-record"
    ln -s "$scratch/moved-record" "$record"
    refused "a record that is a link" uninstall "is not a plain file" PREFIX="$p"
    mv -f "$scratch/moved-record" "$record"
    if [ "$(id -u)" -eq 0 ]; then
        chown 65534 "$record"
        refused "a record root did not write" uninstall "not trusted" PREFIX="$p"
        [ -f "$p/include/xml_tag.h" ] || fail "root's make uninstall trusted a record another user wrote"
        chown 0 "$record"
    fi
    # An uninstall that finds none of its files removes nothing, and fails.
    find "$p" -type f ! -name install-record -exec rm {} +
    find "$p" -type l -exec rm {} +
    refused "a place whose files are gone" uninstall "nothing removed" PREFIX="$p"
    grep -q kept "$scratch/outside" || fail "an uninstall changed a file outside its place"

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
    sh "$source_dir/tests/copy-source.sh" "$source_dir" "$clone"
    # What the user may plant in the build tree root's install would use:
    # links to files of root's, and a cache that runs the user's program.
    echo "root's own" >"$scratch/victim"
    mkdir "$clone/build-release"
    for planted in install_manifest.txt CMakeCache.txt cmake_install.cmake; do
        ln -s "$scratch/victim" "$clone/build-release/$planted"
    done
    chown -R "$user" "$home"
    chown -h "$user" "$clone/build-release"/*
    chmod 755 "$scratch"
    planted_tree=$(ls -la "$clone/build-release")
    root_prefix=$scratch/root-prefix
    quietly env -u INSTALL_BUILD_DIR make -C "$clone" install PREFIX="$root_prefix"
    [ "$(cat "$scratch/victim")" = "root's own" ] || fail "root's make install wrote through the user's links"
    [ "$(ls -la "$clone/build-release")" = "$planted_tree" ] || fail "root's make install changed the user's build tree"
    [ -z "$(find "$home" ! -user 65534)" ] || fail "root's make install left files of root's in the user's clone"
    [ -f "$root_prefix/include/xml_tag.h" ] || fail "root's make install wrote no header"
    rm -rf "$clone/build-release"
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
    # Root's record is root's: the user can neither change it nor have root
    # remove anything outside the prefix with it.
    if setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \
        'echo ../victim >>"$1"' sh "$root_prefix/share/xml-tag/install-record" 2>/dev/null; then
        fail "the user could write root's install record"
    fi
    quietly make -C "$clone" uninstall PREFIX="$root_prefix" INSTALL_BUILD_DIR="$scratch/root-build" ||
        fail "root's make uninstall failed"
    [ -z "$(files "$root_prefix")" ] || fail "root's make uninstall left $(files "$root_prefix")"
    [ "$(cat "$scratch/victim")" = "root's own" ] || fail "root's make uninstall changed a file outside the prefix"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "install records checks passed"
