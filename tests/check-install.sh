#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the library with make install into a scratch prefix, checks the
# installed object as the built one is checked, and checks that xml-tag.pc
# names the install's directories as plain paths, for that
# prefix, for cmake --install --prefix and under DESTDIR. It then installs a
# relocatable xml-tag.pc, moves the prefix, and builds and runs C and C++
# callers against it through pkg-config and through CMake's find_package,
# warning-free. A caller that forgets the NULL key must be rejected, and the
# header's version must be the one pkg-config and the CMake package report.
# Usage: check-install.sh SOURCE_DIR CONSUMER_SOURCE_DIR C_COMPILER CXX_COMPILER
set -eu
source_dir=$1
consumer=$2
cc=$3
cxx=$4

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

make -C "$source_dir" install PREFIX="$scratch/first" INSTALL_BUILD_DIR="$scratch/build" \
    >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; exit 1; }

pc=$(find "$scratch/first" -name xml-tag.pc)
[ -n "$pc" ] || { echo "FAIL: xml-tag.pc not installed"; exit 1; }
# The Release object as installed has the built object's facts too.
installed=$(find "$scratch/first" -name 'libxml-tag.so.*.*.*')
loader=$(sh "$source_dir/cmake/dynamic-loader.sh" "$cc")
sh "$source_dir/tests/check-shared-object.sh" "$installed" "$loader" "${installed##*.so.}"
# The library's directory below the prefix, lib on Debian.
libdir_name=${pc#"$scratch/first/"}
libdir_name=${libdir_name%/pkgconfig/xml-tag.pc}

# The include and library directories an xml-tag.pc gives, on one line.
pc_directories() { # pc_file
    for variable in includedir libdir; do
        pkg-config --with-path="$(dirname "$1")" --variable=$variable xml-tag
    done | tr '\n' ' '
}
expect_pc_directories() { # pc_file includedir libdir
    found=$(pc_directories "$1")
    [ "$found" = "$2 $3 " ] || { echo "FAIL: $1 gives $found, not $2 $3"; exit 1; }
}
# Plain paths under the prefix given when installing; DESTDIR only stages.
expect_pc_directories "$pc" "$scratch/first/include" "$scratch/first/$libdir_name"
cmake --install "$scratch/build" --prefix "$scratch/second" >/dev/null
expect_pc_directories "$scratch/second/$libdir_name/pkgconfig/xml-tag.pc" \
    "$scratch/second/include" "$scratch/second/$libdir_name"
DESTDIR="$scratch/stage" cmake --install "$scratch/build" --prefix /opt/xml-tag >/dev/null
expect_pc_directories "$scratch/stage/opt/xml-tag/$libdir_name/pkgconfig/xml-tag.pc" \
    /opt/xml-tag/include "/opt/xml-tag/$libdir_name"

# Everything found below must follow the prefix, not the path it was
# installed to: a relocatable xml-tag.pc names the directories through its
# own place, .../pkgconfig/../..
cmake -S "$source_dir" -B "$scratch/build" -DXML_TAG_RELOCATABLE_PKGCONFIG=ON >/dev/null
cmake --install "$scratch/build" --prefix "$scratch/moving" >/dev/null
mv "$scratch/moving" "$scratch/prefix"
prefix=$scratch/prefix
libdir=$prefix/$libdir_name
# shellcheck disable=SC2046
found=$(realpath $(pc_directories "$libdir/pkgconfig/xml-tag.pc") | tr '\n' ' ')
[ "$found" = "$prefix/include $libdir " ] || {
    echo "FAIL: the moved relocatable xml-tag.pc gives $found, not $prefix/include $libdir"
    exit 1
}

[ -f "$prefix/include/xml_tag.h" ] || { echo "FAIL: xml_tag.h not installed"; exit 1; }
version=$(pkg-config --with-path="$libdir/pkgconfig" --modversion xml-tag)
for file in libxml-tag.so libxml-tag.so.1 "libxml-tag.so.$version" ../share/doc/xml-tag/LICENSE; do
    [ -e "$libdir/$file" ] || { echo "FAIL: $libdir/$file not installed"; exit 1; }
done

export PKG_CONFIG_PATH="$libdir/pkgconfig"
export LD_LIBRARY_PATH="$libdir"
flags=$(pkg-config --cflags --libs xml-tag)

# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror "$consumer/caller.c" $flags -o "$scratch/c-caller"
"$scratch/c-caller"
header_version=$("$scratch/c-caller" --version)
[ "$header_version" = "$version" ] || {
    echo "FAIL: the header says $header_version, pkg-config says $version"
    exit 1
}
cp "$consumer/caller.c" "$scratch/caller.cpp"
# shellcheck disable=SC2086
"$cxx" -std=c++17 -Wall -Wextra -Werror "$scratch/caller.cpp" $flags -o "$scratch/cxx-caller"
"$scratch/cxx-caller"
echo "pkg-config callers passed"

# shellcheck disable=SC2046
if "$cc" -Wall -Werror -c "$consumer/missing_sentinel.c" $(pkg-config --cflags xml-tag) \
        -o "$scratch/missing_sentinel.o" 2>"$scratch/sentinel.log"; then
    echo "FAIL: a call without the NULL key compiled cleanly"
    exit 1
fi
grep -q "missing sentinel" "$scratch/sentinel.log" || {
    echo "FAIL: no missing-sentinel diagnostic:"
    cat "$scratch/sentinel.log"
    exit 1
}
echo "missing sentinel rejected"

# gcc warns about the missing NULL with -Wall or -Wformat only; clang warns
# by default.
sentinel_warning() { # compiler flags...
    compiler=$1
    shift
    # shellcheck disable=SC2046
    "$compiler" "$@" -c "$consumer/missing_sentinel.c" $(pkg-config --cflags xml-tag) \
        -o "$scratch/missing_sentinel.o" 2>&1 | grep -c "missing sentinel" || true
}
if command -v gcc >/dev/null; then
    [ "$(sentinel_warning gcc)" -eq 0 ] || { echo "FAIL: gcc warned without -Wall"; exit 1; }
    [ "$(sentinel_warning gcc -Wformat)" -gt 0 ] || { echo "FAIL: gcc -Wformat did not warn"; exit 1; }
    [ "$(sentinel_warning gcc -Wall)" -gt 0 ] || { echo "FAIL: gcc -Wall did not warn"; exit 1; }
fi
if command -v clang >/dev/null; then
    [ "$(sentinel_warning clang)" -gt 0 ] || { echo "FAIL: clang did not warn by default"; exit 1; }
fi
echo "missing-sentinel warnings as documented"

cmake -S "$consumer" -B "$scratch/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$scratch/consumer.log"
grep -qx -- "-- found xml-tag $version" "$scratch/consumer.log" || {
    cat "$scratch/consumer.log"
    echo "FAIL: the CMake package does not report version $version"
    exit 1
}
cmake --build "$scratch/consumer-build" >/dev/null
"$scratch/consumer-build/c-caller"
"$scratch/consumer-build/cxx-caller"
echo "find_package callers passed"
