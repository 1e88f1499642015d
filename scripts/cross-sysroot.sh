#!/bin/sh
# SPDX-License-Identifier: MIT
# Unpacks Debian's GLib, libxml2 and GoogleTest for ARCH (a Debian
# architecture, such as arm64 or ppc64el), with everything they depend on,
# into DIR/sysroot, for building and testing there. The package lists and
# packages are fetched with a private apt configuration under DIR: nothing
# is installed, and the host's package configuration is left alone.
# Usage: cross-sysroot.sh ARCH DIR
set -eu
arch=$1 dir=$(mkdir -p "$2" && cd "$2" && pwd)
packages="libglib2.0-dev libxml2-dev libgtest-dev libc6-dev"
[ -f "$dir/sysroot/.complete" ] && exit 0

rm -rf "$dir/debs"
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/apt/sources" \
    "$dir/debs"
: >"$dir/apt/status"
for sources in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; do
    [ -f "$sources" ] && cp "$sources" "$dir/apt/sources/"
done
apt_private() {
    apt-get -q -o Dir::State::Lists="$dir/apt/lists" -o Dir::State::status="$dir/apt/status" \
        -o Dir::Cache="$dir/apt/cache" -o Dir::Etc::SourceParts="$dir/apt/sources" \
        -o Dir::Etc::SourceList=/dev/null -o APT::Architecture="$arch" \
        -o APT::Architectures::="$arch" -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}
apt_private update >/dev/null
# Every package the closure needs, as apt would install it on an empty system.
apt_private install --print-uris -y --no-install-recommends $packages |
    sed -n "s/^'\([^']*\)' \([^ ]*\) .*/\1 \2/p" >"$dir/apt/uris"
cut -d' ' -f2 "$dir/apt/uris" | sed 's/_.*//' >"$dir/apt/names"
(cd "$dir/debs" && apt_private download $(cat "$dir/apt/names") >/dev/null)
rm -rf "$dir/sysroot"
mkdir -p "$dir/sysroot"
for deb in "$dir/debs"/*.deb; do
    dpkg-deb -x "$deb" "$dir/sysroot"
done
# A link to an absolute path (libc6's loader link on ppc64el and mips64el,
# /lib64/ld64.so.2 and /lib64/ld.so.1) would lead out of the sysroot, to the
# host's files, under qemu -L and the linker alike: it is made relative.
find "$dir/sysroot" -type l | while IFS= read -r link; do
    target=$(readlink "$link")
    case $target in
        /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$dir/sysroot$target")" "$link" ;;
    esac
done
# The packages are not needed once unpacked.
rm -rf "$dir/debs" "$dir/apt/cache"
touch "$dir/sysroot/.complete"
