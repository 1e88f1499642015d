#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the library and its test suite for another architecture with
# Debian's cross compiler, against that architecture's own Debian packages
# unpacked into a private directory of the build (scripts/cross-sysroot.sh),
# and runs the suite under qemu-user. VARIANT "sse2" builds i386 with
# -msse2, which must compile no vector body; "clang" builds with clang for
# the target instead of the cross gcc. With --triplet it prints the
# compiler's triplet for ARCH instead.
# Usage: check-cross.sh ARCH [VARIANT]
#        check-cross.sh --triplet ARCH
# ARCH: a Debian 12 release architecture other than amd64: arm64, armel,
# armhf, i386, mips64el, mipsel, ppc64el or s390x.
set -eu
print_triplet=false
if [ "$1" = --triplet ]; then
    print_triplet=true
    shift
fi
arch=$1 variant=${2:-}
case $arch in
    arm64) triplet=aarch64-linux-gnu multiarch=$triplet processor=aarch64 qemu=qemu-aarch64 ;;
    armel) triplet=arm-linux-gnueabi multiarch=$triplet processor=arm qemu=qemu-arm ;;
    armhf) triplet=arm-linux-gnueabihf multiarch=$triplet processor=armv7l qemu=qemu-arm ;;
    i386) triplet=i686-linux-gnu multiarch=i386-linux-gnu processor=i686 qemu=qemu-i386 ;;
    mips64el) triplet=mips64el-linux-gnuabi64 multiarch=$triplet processor=mips64 qemu=qemu-mips64el ;;
    mipsel) triplet=mipsel-linux-gnu multiarch=$triplet processor=mips qemu=qemu-mipsel ;;
    ppc64el) triplet=powerpc64le-linux-gnu multiarch=$triplet processor=ppc64le qemu=qemu-ppc64le ;;
    s390x) triplet=s390x-linux-gnu multiarch=$triplet processor=s390x qemu=qemu-s390x ;;
    *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac
if $print_triplet; then
    echo "$triplet"
    exit 0
fi
flags=""
[ "$variant" = sse2 ] && flags=-msse2
compilers="set(CMAKE_C_COMPILER $triplet-gcc)
set(CMAKE_CXX_COMPILER $triplet-g++)"
# clang builds for the target with the sysroot's C library and the cross
# gcc's runtime, as Debian's cross toolchain lays them out.
[ "$variant" = clang ] && compilers="set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET $triplet)
set(CMAKE_CXX_COMPILER_TARGET $triplet)"
root=$(pwd)/build-cross/$arch
build=$root/build${variant:+-$variant}
sysroot=$root/sysroot
jobs=${JOBS:-$(nproc)}

tools="g++-$triplet qemu-user cmake pkg-config"
[ "$variant" = clang ] && tools="$tools clang"
# shellcheck disable=SC2086
sh scripts/install-deps.sh $tools
sh scripts/cross-sysroot.sh "$arch" "$root"

mkdir -p "$build"
cat >"$build/toolchain.cmake" <<TOOLCHAIN
# SPDX-License-Identifier: MIT
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
$compilers
set(CMAKE_C_FLAGS_INIT "$flags")
set(CMAKE_CXX_FLAGS_INIT "$flags")
set(CMAKE_SYSROOT $sysroot)
set(CMAKE_FIND_ROOT_PATH $sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR $(command -v "$qemu") -L $sysroot)
set(ENV{PKG_CONFIG_SYSROOT_DIR} $sysroot)
set(ENV{PKG_CONFIG_LIBDIR} $sysroot/usr/lib/$multiarch/pkgconfig:$sysroot/usr/share/pkgconfig)
TOOLCHAIN
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$build/toolchain.cmake" \
    -DXML_TAG_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE large
# A vector body is compared with GLib's escaping over every short string too.
if [ "$arch" = arm64 ]; then
    ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '^EscapingExhaustive\.'
fi
