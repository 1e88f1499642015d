#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds Debian packages of the source as a distribution would: with the
# README's debian/rules (dh and the project's CMake build, man pages on) and
# a control file of the test's own, as an unprivileged user in a network
# namespace of its own, with dpkg-buildpackage, which runs the project's
# default ctest. It must build, run the tests green without a packaging
# test among them, and pass lintian but for the tags of an unpublished
# project. It also shows that the library cannot be linked with -z defs.
# Needs root (for the user and the namespace); everything is written in a
# scratch directory.
# Usage: check-debian-package.sh SOURCE_DIR
set -eu
source_dir=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the Debian package build (needs root, to build as another user without network)"
    [ "${CI:-}" != true ] || { echo "FAIL: under CI the Debian package is built"; exit 1; }
    exit 0
fi
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
version=$(sh "$source_dir/cmake/version.sh" "$source_dir/include/xml_tag.h")
tree=$scratch/xml-tag-$version

sh "$source_dir/tests/copy-source.sh" "$source_dir" "$tree"

mkdir -p "$tree/debian/source"
sh "$source_dir/tests/readme-block.sh" "$source_dir/README.md" debian-rules >"$tree/debian/rules"
chmod 755 "$tree/debian/rules"
echo '3.0 (native)' >"$tree/debian/source/format"
cat >"$tree/debian/control" <<'EOF'
Source: xml-tag
Section: libs
Priority: optional
Maintainer: xml-tag test <test@example.org>
Build-Depends: debhelper-compat (= 13), cmake, pkg-config, libglib2.0-dev, libgtest-dev,
 libxml2-dev, gtk-doc-tools, xsltproc, docbook-xsl, libxml2-utils, groff-base, man-db,
 python3, valgrind
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: libxml-tag1
Architecture: any
Multi-Arch: same
Depends: libglib2.0-0 (>= 2.74) | libglib2.0-0t64, ${shlibs:Depends}, ${misc:Depends}
Description: append XML markup to a GLib GString
 A small C library that writes start tags, attributes, end tags and text
 elements into a GString, escaping as GLib does.

Package: libxml-tag-dev
Section: libdevel
Architecture: any
Multi-Arch: same
Depends: libxml-tag1 (= ${binary:Version}), libglib2.0-dev, pkg-config, ${misc:Depends}
Description: append XML markup to a GLib GString - development files
 The header, pkg-config file, CMake package, Vala bindings and man pages of
 xml-tag, which writes XML markup into a GString.
EOF
printf 'xml-tag (%s) unstable; urgency=medium\n\n  * A test build.\n\n -- xml-tag test <test@example.org>  %s\n' \
    "$version" "$(date -R -u -d @0)" >"$tree/debian/changelog"
{
    echo 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
    echo 'Upstream-Name: xml-tag'
    echo
    echo 'Files: *'
    echo "Copyright: $(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")"
    echo 'License: Expat'
    sed -n '/^Permission/,$p' "$source_dir/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$tree/debian/copyright"
echo 'usr/lib/*/libxml-tag.so.*' >"$tree/debian/libxml-tag1.install"
printf '%s\n' usr/include 'usr/lib/*/libxml-tag.so' 'usr/lib/*/pkgconfig' 'usr/lib/*/cmake' \
    usr/share/vala usr/share/man >"$tree/debian/libxml-tag-dev.install"
printf '%s\n' usr/share/doc/xml-tag/LICENSE usr/share/doc/xml-tag/NEWS >"$tree/debian/not-installed"
chown -R 65534:65534 "$scratch"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
if ! unshare --net setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$scratch" LANG=C.UTF-8 \
    DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)}" \
    sh -c 'cd "$1" && dpkg-buildpackage -us -uc -b' sh "$tree" >"$scratch/build.log" 2>&1; then
    tail -n 40 "$scratch/build.log"
    fail "dpkg-buildpackage failed"
fi
grep -E '^100% tests passed, 0 tests failed out of [0-9]+' "$scratch/build.log" ||
    fail "the package build ran no test, or not all passed"
build=$(find "$tree" -maxdepth 1 -name 'obj-*' -type d | head -n 1)
if [ -n "$build" ] && ctest --test-dir "$build" -N -L packaging | grep -q 'Test *#'; then
    fail "the default test run holds packaging tests"
fi
! grep -n 'install-deps\|apt-get' "$scratch/build.log" || fail "the package build reached for the package manager"
for package in libxml-tag1 libxml-tag-dev; do
    [ -f "$scratch/${package}_${version}_$(dpkg --print-architecture).deb" ] || fail "no $package package"
done
dpkg-deb -c "$scratch/libxml-tag-dev_${version}_$(dpkg --print-architecture).deb" |
    grep -q 'usr/share/man/man3/xml_tag_start_element.3' || fail "the -dev package has no man pages"

# An unpublished project has no watch file, homepage or upstream metadata.
lintian --suppress-tags no-homepage-field,debian-watch-file-is-missing,upstream-metadata-file-is-missing \
    "$scratch"/*.changes >"$scratch/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$scratch/lintian.log"; then
    fail "lintian found the package wanting"
fi

# The library leaves GLib's symbols for the program: -z defs refuses it.
if cmake -S "$tree" -B "$scratch/defs" -DXML_TAG_BUILD_TESTS=OFF -DXML_TAG_BUILD_EXAMPLES=OFF \
    -DCMAKE_SHARED_LINKER_FLAGS=-Wl,-z,defs >"$scratch/defs.log" 2>&1 &&
    cmake --build "$scratch/defs" --target xml-tag >>"$scratch/defs.log" 2>&1; then
    fail "the library linked with -z defs, which the README says it cannot"
fi
grep -q "undefined reference to .g_" "$scratch/defs.log" ||
    fail "linking with -z defs failed for another reason than GLib's symbols: $(tail -n 5 "$scratch/defs.log")"

[ "$failures" -eq 0 ] || exit 1
echo "the Debian package builds as a user without network, passes its tests and lintian"
