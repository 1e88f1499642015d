#!/bin/sh
# SPDX-License-Identifier: MIT
# make install and make uninstall.
#
# install builds the library (configured with CMAKE_FLAGS) in BUILD_DIR and
# installs it under PREFIX, staged under DESTDIR if that is set, and writes
# the list of what it installed into the place itself, as
# share/xml-tag/install-record under DESTDIR and PREFIX, so that make clean,
# another clone or a later version can still remove that install. The record
# is written afresh, by and for the user who installs, never through a file
# or link that was there. Run by root in a clone that another user owns, it
# builds in a directory of root's own and leaves the clone as it was.
#
# uninstall removes the files that the place's record lists and nothing
# else: every path stays inside the place, and a line with "." or "..", or
# one reached through a symbolic link to a directory, is refused and left
# alone. A record that someone else wrote is not trusted. It fails where it
# removed nothing or refused a line, and says why.
#
# PREFIX must be absolute; a relative DESTDIR is taken from the source
# directory. Trailing and doubled slashes are dropped; a newline, a backslash
# (which CMake takes for a slash) or a ".." in either is refused, and so is
# a semicolon in PREFIX (a list separator to CMake). Their values are data:
# nothing in them is run.
#
# Usage: install.sh install BUILD_DIR DESTDIR PREFIX [CMAKE_FLAGS...]
#        install.sh uninstall BUILD_DIR DESTDIR PREFIX
set -eu
cd "$(dirname "$0")/.."
usage() {
    echo "usage: install.sh install|uninstall BUILD_DIR DESTDIR PREFIX [CMAKE_FLAGS...]" >&2
    exit 2
}
[ $# -ge 4 ] || usage
action=$1 build=$2 destdir=$3 prefix=$4
shift 4
record_path=share/xml-tag/install-record
# What this run made and removes when it ends.
scratch_build="" fresh="" listed=""
trap '[ -z "$fresh" ] || rm -f "$fresh" "$fresh.list"; [ -z "$listed" ] || rm -f "$listed"
      [ -z "$scratch_build" ] || rm -rf "$scratch_build"' EXIT

refuse() {
    printf 'make %s: %s\n' "$action" "$*" >&2
    exit 1
}

# say MESSAGE: prints MESSAGE as it is (echo would read backslashes in it).
say() {
    printf '%s\n' "$*"
}

# clean_path PATH: PATH without "." components and with single slashes, no
# trailing one but for "/" itself.
clean_path() {
    printf '%s/\n' "$1" | sed -e 's|//*|/|g' -e 's|/\./|/|g' -e 's|/\./|/|g' -e 's|\(.\)/$|\1|'
}

newline='
'
case $prefix$destdir in
    *"$newline"*) refuse "PREFIX and DESTDIR may not hold a newline" ;;
    *\\*) refuse "PREFIX and DESTDIR may not hold a backslash, which CMake takes for a slash" ;;
esac
case $prefix in
    *\;*) refuse "PREFIX may not hold a semicolon, which CMake takes for a list separator" ;;
esac
case $prefix in
    /*) ;;
    *) refuse "PREFIX must be an absolute path, not '$prefix'" ;;
esac
case $destdir in
    '' | /*) ;;
    *) destdir=$(pwd)/$destdir ;;
esac
prefix=$(clean_path "$prefix")
[ -z "$destdir" ] || destdir=$(clean_path "$destdir")
case /$prefix/$destdir/ in
    */../*) refuse "PREFIX and DESTDIR may not go up with '..'" ;;
esac
if [ "$prefix" = / ]; then
    place=${destdir:-/}
else
    place=$destdir$prefix
fi
record=${place%/}/$record_path

# plain_path REL: succeeds if REL is a path inside a directory, with no
# empty, "." or ".." component.
plain_path() {
    case /$1/ in
        //* | *//* | */./* | */../*) return 1 ;;
    esac
}

# no_linked_directory DIR REL: succeeds if each directory from DIR down to
# REL's parent is a directory and none is a symbolic link; prints the first
# one that is a link and fails with 2 there, and fails with 1 where one is
# missing.
no_linked_directory() {
    dir=${1%/}
    parent=${2%/*}
    [ "$parent" != "$2" ] || return 0
    set -f
    old_ifs=$IFS
    IFS=/
    # shellcheck disable=SC2086
    set -- $parent
    IFS=$old_ifs
    set +f
    for part in "$@"; do
        dir=$dir/$part
        if [ -L "$dir" ]; then
            printf '%s\n' "$dir"
            return 2
        fi
        [ -d "$dir" ] || return 1
    done
}

case $action in
install)
    owner=$(stat -c %u .)
    [ ! -e "$build" ] || [ "$owner" -ne 0 ] || owner=$(stat -c %u "$build")
    if [ "$(id -u)" -eq 0 ] && [ "$owner" -ne 0 ]; then
        # Nothing of root's goes into a tree another user can change, and
        # nothing is written through what they may have put there.
        scratch_build=$(mktemp -d)
        build=$scratch_build
        say "make install: as root in a tree owned by uid $owner, building in $build"
    fi
    cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
    cmake --build "$build" -j "${JOBS:-$(nproc)}"
    DESTDIR=$destdir cmake --install "$build"

    if linked=$(no_linked_directory "$place" "$record_path/x"); then :; else
        [ $? -eq 1 ] || refuse "$linked is a symbolic link; no record written"
    fi
    mkdir -p "${record%/*}"
    # Earlier installs' files stay listed, from a record this user wrote.
    earlier=""
    if [ -f "$record" ] && [ ! -L "$record" ] && [ "$(stat -c %u "$record")" = "$(id -u)" ]; then
        earlier=$record
    fi
    fresh=$(mktemp "${record%/*}/.install-record.XXXXXX")
    # CMake lists the files by their paths under the prefix, without DESTDIR.
    {
        if [ -n "$earlier" ]; then
            grep -v '^#' "$earlier" | while IFS= read -r file; do
                ! plain_path "$file" || say "$file"
            done
        fi
        # Its last line has no line feed.
        while IFS= read -r file || [ -n "$file" ]; do
            case $file in
                "${prefix%/}"/*) printf '%s\n' "${file#"${prefix%/}"/}" ;;
                *) refuse "CMake installed $file, which is not under $prefix; no record written" ;;
            esac
        done <"$build/install_manifest.txt"
        say "$record_path"
    } >"$fresh.list"
    {
        say "# The files make install of xml-tag wrote under $place, relative to it."
        sort -u "$fresh.list"
    } >"$fresh"
    rm -f "$fresh.list"
    chmod 644 "$fresh"
    mv -f "$fresh" "$record"
    fresh=""
    say "make install: installed into $place (make uninstall removes it: $record)"
    ;;
uninstall)
    if linked=$(no_linked_directory "$place" "$record_path"); then :; else
        [ $? -eq 1 ] || refuse "$linked is a symbolic link; nothing removed"
    fi
    if [ -L "$record" ] || { [ -e "$record" ] && [ ! -f "$record" ]; }; then
        refuse "$record is not a plain file; nothing removed"
    fi
    [ -f "$record" ] || refuse "no record of an install into $place ($record); nothing removed"
    writer=$(stat -c %u "$record")
    [ "$writer" = "$(id -u)" ] ||
        refuse "$record was written by uid $writer, not by uid $(id -u); not trusted, nothing removed"

    removed=0 refused=0 missing=0
    listed=$(mktemp)
    grep -v '^#' "$record" >"$listed" || true
    while IFS= read -r file; do
        [ "$file" != "$record_path" ] || continue
        if ! plain_path "$file"; then
            say "make uninstall: refused '$file': not a plain path inside $place" >&2
            refused=$((refused + 1))
            continue
        fi
        if linked=$(no_linked_directory "$place" "$file"); then :; else
            if [ $? -eq 2 ]; then
                say "make uninstall: refused '$file': $linked is a symbolic link" >&2
                refused=$((refused + 1))
            else
                missing=$((missing + 1))
            fi
            continue
        fi
        target=${place%/}/$file
        if [ -L "$target" ] || [ -f "$target" ]; then
            rm -f -- "$target"
            removed=$((removed + 1))
        elif [ -e "$target" ]; then
            say "make uninstall: refused '$file': not a file" >&2
            refused=$((refused + 1))
        else
            missing=$((missing + 1))
        fi
    done <"$listed"
    if [ "$refused" -gt 0 ]; then
        refuse "removed $removed files from $place, refused $refused; the record stays"
    fi
    rm -f -- "$record"
    [ "$removed" -gt 0 ] ||
        refuse "none of the $missing files recorded for $place was there; nothing removed"
    gone=""
    [ "$missing" -eq 0 ] || gone=" ($missing were gone already)"
    say "make uninstall: removed the $removed files installed into $place$gone"
    ;;
*)
    usage
    ;;
esac
