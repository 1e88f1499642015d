#!/bin/sh
# SPDX-License-Identifier: MIT
# The README's checks on Debian 13 (trixie: GLib 2.84, gcc 14, clang 19), in
# a minimal Debian 13 made with debootstrap under build-debian13/root from
# the Debian mirror this machine's apt already uses. On a fresh clone of the
# commit checked out it runs make example, make check as root and as an
# unprivileged user, make check-clang, make sanitize and make docs; then the
# suite of the root clone's build once more, on the library this machine
# (Debian 12) built, in HOST_BUILD_DIR, so that binaries users already have
# are shown to work on the newer GLib.
# Everything runs in a private mount namespace: the system's /proc, /sys and
# /dev are mounted into the tree there, and the tree onto itself, so that
# unshare works inside it too (the README's /usr/local install needs that);
# none of these mounts outlives the run. The tree stays for the next run
# while it is less than a week old (make clean keeps it; make clean-debian13
# removes it).
# It needs root and a Debian mirror in apt's sources; where either is
# missing it says so and stops, with success outside CI and failure in it.
# Usage: check-debian13.sh HOST_BUILD_DIR
#        check-debian13.sh --inside HOST_BUILD_DIR
#        (run by the first form through unshare, in a new mount namespace)
set -eu
cd "$(dirname "$0")/.."
source_dir=$(pwd)
stage=build-debian13
root=$source_dir/$stage/root
suite=trixie
fresh_days=7
user=builder

cannot_run() {
    echo "skipped: the Debian 13 checks ($1)"
    [ "${CI:-}" != true ] || { echo "FAIL: CI runs the Debian 13 checks"; exit 1; }
    exit 0
}

# debian_mirror: prints the first URI of apt's sources that serves this
# system's own Debian release (its codename as a suite), from the one-line
# sources.list format and the deb822 .sources format alike.
debian_mirror() {
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || return 0
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk -v codename="$codename" '
            $1 == "deb" {
                i = 2
                if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                if ($(i + 1) == codename) { print $i; exit }
            }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        # Stanzas are separated by blank lines; each may list several URIs.
        awk -v codename="$codename" '
            function stanza_end() {
                if (!printed && deb && enabled && suite_found && uris != "") {
                    split(uris, u, " "); print u[1]; printed = 1; exit
                }
                deb = 0; enabled = 1; suite_found = 0; uris = ""
            }
            BEGIN { enabled = 1 }
            /^[ \t]*$/ { stanza_end(); next }
            /^#/ { next }
            tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
            tolower($1) == "enabled:" { enabled = (tolower($2) != "no") }
            tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == codename) suite_found = 1 }
            tolower($1) == "uris:" { uris = ""; for (i = 2; i <= NF; i++) uris = uris " " $i }
            END { stanza_end() }' "$file"
    done
}

# in_root COMMAND...: runs a command in the Debian 13 tree as root, with a
# plain environment.
in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        CI="${CI:-}" JOBS="${JOBS:-$(nproc)}" "$@"
}

# as_user COMMAND...: the same as the unprivileged user, in its home.
as_user() {
    ids=$(chroot "$root" id -u "$user"):$(chroot "$root" id -g "$user")
    chroot --userspec="$ids" --groups="${ids#*:}" "$root" /usr/bin/env -i PATH=/usr/bin:/bin \
        HOME="/home/$user" USER="$user" LOGNAME="$user" LANG=C.UTF-8 CI="${CI:-}" \
        JOBS="${JOBS:-$(nproc)}" "$@"
}

if [ "${1:-}" != --inside ]; then
    [ $# -eq 1 ] || { echo "usage: check-debian13.sh HOST_BUILD_DIR" >&2; exit 2; }
    [ "$(id -u)" -eq 0 ] || cannot_run "they need root, for debootstrap, chroot and mounts"
    mirror=$(debian_mirror | head -n 1)
    [ -n "$mirror" ] || cannot_run "apt's sources name no Debian mirror for this release"
    sh scripts/install-deps.sh debootstrap git
    if [ -f "$stage/.complete" ] && [ -n "$(find "$stage/.complete" -mtime -$fresh_days)" ]; then
        echo "== Debian 13: the tree made $(cat "$stage/.complete") is used again"
    else
        echo "== Debian 13: debootstrap $suite from $mirror"
        rm -rf "$stage"
        mkdir -p "$stage"
        debootstrap --variant=minbase --include=make,git,ca-certificates,passwd \
            "$suite" "$root" "$mirror" >"$stage/debootstrap.log" 2>&1 ||
            { tail -n 20 "$stage/debootstrap.log"; echo "FAIL: debootstrap $suite"; exit 1; }
        chroot "$root" useradd --create-home --user-group "$user"
        date -u +%Y-%m-%dT%H:%MZ >"$stage/.complete"
    fi
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    exec unshare --mount --propagation private sh "$0" --inside "$1"
fi

host_build=$(cd "$2" && pwd)
started=$(date +%s)
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"

# Clones of the commit checked out, with the changes to its tracked files
# that are not committed yet, if any.
commit=$(git rev-parse HEAD)
changes=$(git diff --quiet HEAD && echo "" || echo ", with the changes not committed")
echo "== Debian 13: commit $commit$changes"
rm -rf "$root/build" "$root/home/$user/xml-tag"
for clone in "$root/build/xml-tag" "$root/home/$user/xml-tag"; do
    git clone -q --no-local "$source_dir" "$clone"
    git -C "$clone" checkout -q "$commit"
    [ -z "$changes" ] || git diff --binary HEAD | git -C "$clone" apply --whitespace=nowarn
done
chroot "$root" chown -R "$user:$user" "/home/$user/xml-tag"

for target in example check check-clang sanitize docs; do
    echo "== Debian 13, as root: make $target"
    in_root make -C /build/xml-tag "$target"
done
echo "== Debian 13: GLib $(in_root pkg-config --modversion glib-2.0), $(in_root gcc --version | head -n 1), $(in_root clang --version | head -n 1)"

echo "== Debian 13, as $user: make check"
as_user make -C "/home/$user/xml-tag" check

# The library Debian 12 built, in place of the one the suite was built with.
library=libxml-tag.so.$(sh cmake/version.sh include/xml_tag.h)
echo "== Debian 13: the suite on Debian 12's $library"
cp "$host_build/$library" "$root/build/xml-tag/build/$library"
in_root ctest --test-dir /build/xml-tag/build --output-on-failure -j "${JOBS:-$(nproc)}" \
    -LE 'large|packaging'
cmp "$host_build/$library" "$root/build/xml-tag/build/$library" ||
    { echo "FAIL: the suite's build replaced Debian 12's library"; exit 1; }
echo "Debian 13 checks passed in $(( $(date +%s) - started )) s"
