#!/bin/sh
# SPDX-License-Identifier: MIT
# Follows the README's "Installing" and "Consuming it" as a reader would: each
# command and file is taken from the README block marked
# <!-- readme-test: NAME --> and run as it stands, in a fresh HOME. The
# program each consumer builds must print the README's document.
# The README's system-wide install writes to /usr/local and the loader cache,
# which a test must leave alone: it is tried only as root, and only inside a
# private mount namespace in which /usr/local and /etc are overlays whose
# changes land in this test's own directory, gone when it ends. Where no such
# namespace can be made, the test says so and leaves it out.
# Usage: check-readme-consume.sh SOURCE_DIR
#        check-readme-consume.sh --system SOURCE_DIR SCRATCH
#        (run by the first form through unshare, in a new mount namespace,
#        with the scratch directory it made)
set -eu
mode=private
if [ "$1" = --system ]; then
    mode=system
    shift
fi
source_dir=$(cd "$1" && pwd)
readme=$source_dir/README.md

# refuse_foreign_scratch: stops the test unless the scratch directory the
# --system form was given is one the first form made with mktemp -d: a
# directory, not a link, owned by this user and closed to others, directly
# in the temporary directory. The overlays' changes land there.
refuse_foreign_scratch() {
    tmp=$(cd "${TMPDIR:-/tmp}" && pwd -P)
    case $scratch in
        "$tmp"/tmp.*) ;;
        *) echo "FAIL: --system takes only a scratch directory made by mktemp -d in $tmp"; exit 1 ;;
    esac
    case ${scratch#"$tmp"/} in
        */*) echo "FAIL: --system takes only a scratch directory made by mktemp -d in $tmp"; exit 1 ;;
    esac
    if [ -L "$scratch" ] || [ ! -d "$scratch" ] || [ ! -O "$scratch" ] ||
        [ "$(stat -c %a "$scratch")" != 700 ]; then
        echo "FAIL: --system's scratch directory $scratch is not this test's own"
        exit 1
    fi
}

# refuse_shared_mounts: stops the test unless it runs in a mount namespace
# of its own, other than its parent's and than init's (where that can be
# read), in which no mount propagates to another namespace, so that what it
# mounts is seen by nothing else. It asks the kernel, not its caller, which
# namespaces these are.
refuse_shared_mounts() {
    own=$(readlink /proc/self/ns/mnt)
    parents=$(readlink "/proc/$PPID/ns/mnt" 2>/dev/null || true)
    inits=$(readlink /proc/1/ns/mnt 2>/dev/null || true)
    if [ -z "$own" ] || [ -z "$parents" ] || [ "$own" = "$parents" ] || [ "$own" = "$inits" ]; then
        echo "FAIL: --system runs only in a mount namespace of its own"
        exit 1
    fi
    if grep -q ' shared:' /proc/self/mountinfo; then
        echo "FAIL: --system found mounts that propagate out of its namespace"
        exit 1
    fi
}

if [ $mode = private ]; then
    scratch=$(cd "$(mktemp -d)" && pwd -P)
    trap 'rm -rf "$scratch"' EXIT
else
    # Before anything is written, in the scratch directory or elsewhere.
    scratch=$2
    refuse_shared_mounts
    refuse_foreign_scratch
fi

# Nothing from the caller's environment may help a consumer find the library.
unset PKG_CONFIG_PATH LD_LIBRARY_PATH CMAKE_PREFIX_PATH LIBRARY_PATH CPATH MAKEFLAGS MFLAGS
export HOME="$scratch/home-$mode"
mkdir -p "$HOME"

# Prints the README block marked <!-- readme-test: NAME -->.
block() {
    sh "$source_dir/tests/readme-block.sh" "$readme" "$1"
}

block output >"$scratch/expected-document"
sed -n 's/^ *\(<title>.*<\/title>\)$/\1/p' "$scratch/expected-document" >"$scratch/expected-title"

# run SNIPPET DIRECTORY: runs a README command block there, as sh -e would.
# run SNIPPET DIRECTORY [NAME]: as above, its output kept under NAME
# (SNIPPET by default).
run() {
    name=${3:-$1}
    echo "--- $1${3:+ ($3)}"
    block "$1" >"$scratch/$name.sh"
    (cd "$2" && sh -eu "$scratch/$name.sh") >"$scratch/$name.out" 2>&1 || {
        cat "$scratch/$name.out"
        echo "FAIL: README block '$1' failed"
        exit 1
    }
}

# expect_tail SNIPPET EXPECTED_FILE: the snippet's output ends with the file.
expect_tail() {
    tail -n "$(wc -l <"$2")" "$scratch/$1.out" >"$scratch/$1.tail"
    cmp -s "$scratch/$1.tail" "$2" || {
        cat "$scratch/$1.out"
        echo "FAIL: '$1' did not print what the README shows:"
        diff "$2" "$scratch/$1.tail" || true
        exit 1
    }
}

# consume VARIANT [WAY...]: builds and runs each consumer of the README, or
# those named, with the commands for VARIANT (system or private; the Meson
# install takes the private ones).
consume() {
    variant=$1
    shift
    ways=${*:-cc make cmake meson python vala}
    commands=$variant
    [ "$variant" = meson-install ] && commands=private
    set -- "$variant"
    for way in $ways; do
        dir=$scratch/$way-$1
        mkdir -p "$dir"
        case $way in
            cc) ;;
            make) block Makefile >"$dir/Makefile" ;;
            cmake) block CMakeLists.txt >"$dir/CMakeLists.txt" ;;
            meson) block meson.build >"$dir/meson.build" ;;
            python) block app.py >"$dir/app.py" ;;
            vala) block app.vala >"$dir/app.vala" ;;
        esac
        block app.c >"$dir/app.c"
        run "$way-$commands" "$dir" "$way-$1"
        if [ "$way" = python ]; then
            expect_tail "$way-$1" "$scratch/expected-title"
        else
            expect_tail "$way-$1" "$scratch/expected-document"
        fi
    done
}

# private_mounts: /usr/local and /etc become overlays that write into the
# scratch directory, and the loader's auxiliary cache a tmpfs, once it has
# checked, itself, that the namespace and the scratch directory are this
# test's own; returns non-zero where the kernel refuses.
private_mounts() {
    refuse_shared_mounts
    refuse_foreign_scratch
    for dir in /usr/local /etc; do
        layer=$scratch/overlay$(echo "$dir" | tr / -)
        mkdir -p "$layer/upper" "$layer/work"
        mount -t overlay overlay -o "lowerdir=$dir,upperdir=$layer/upper,workdir=$layer/work" \
            "$dir" || return 1
    done
    if [ -d /var/cache/ldconfig ]; then
        mount -t tmpfs tmpfs /var/cache/ldconfig || return 1
    fi
}

# system_install: the README's system-wide install and each consumer
# against it, with /usr/local, /etc and the loader's cache mounted over by
# private_mounts() first: nothing here looks at them before it has.
system_install() {
    private_mounts 2>"$scratch/mounts.log" || {
        cat "$scratch/mounts.log"
        echo "skipped: the /usr/local install (overlays refused in the private mount namespace)"
        return 0
    }
    if [ -e /usr/local/include/xml_tag.h ] || ls /usr/local/lib/libxml-tag.so* >/dev/null 2>&1; then
        echo "skipped: the /usr/local install (/usr/local already holds an xml-tag)"
        return 0
    fi
    export INSTALL_BUILD_DIR="$scratch/build-system"
    run install-system "$source_dir"
    consume system
    echo "the /usr/local install passed, in a private mount namespace"
}

if [ $mode = system ]; then
    system_install
    exit 0
fi

# The install commands run from the checkout, with their build tree kept
# out of it.
export INSTALL_BUILD_DIR="$scratch/build-private"
run install-private "$source_dir"
prefix=$HOME/opt/xml-tag
[ -f "$prefix/lib/libxml-tag.so.1" ] || { echo "FAIL: no $prefix/lib/libxml-tag.so.1"; exit 1; }
# The rpath the README builds from pkg-config's libdir is a plain path.
expect_plain_libdir() { # prefix
    libdir=$(PKG_CONFIG_PATH="$1/lib/pkgconfig" pkg-config --variable=libdir xml-tag)
    [ "$libdir" = "$1/lib" ] || { echo "FAIL: pkg-config's libdir is $libdir, not $1/lib"; exit 1; }
}
expect_plain_libdir "$prefix"
consume private

# A Vala program that passes null for a name draws the warning the README
# quotes, with the README's command.
dir=$scratch/vala-null
mkdir -p "$dir"
block app.vala | sed 's/XmlTag.text_element (xml, "title"/XmlTag.text_element (xml, null/' >"$dir/app.vala"
grep -q 'text_element (xml, null' "$dir/app.vala" || { echo "FAIL: no null name in the Vala program"; exit 1; }
run vala-private "$dir" vala-null
warning="warning: Argument 2: Cannot pass null to non-null parameter type"
grep -q "$warning" "$scratch/vala-null.out" && tr '\n' ' ' <"$readme" | grep -q "valac prints \`$warning\`" || {
    cat "$scratch/vala-null.out"
    echo "FAIL: valac did not warn of the null name as the README says"
    exit 1
}

# The README's Meson install, into the same prefix in a fresh HOME, and the
# consumers that do not need the CMake package, which Meson does not write.
# Its build directory goes to the scratch directory, not the checkout.
HOME="$scratch/home-meson"
mkdir -p "$HOME"
block install-meson | sed "s|build-meson|$scratch/build-meson|g" >"$scratch/install-meson.sh"
(cd "$source_dir" && sh -eu "$scratch/install-meson.sh") >"$scratch/install-meson.out" 2>&1 || {
    cat "$scratch/install-meson.out"
    echo "FAIL: README block 'install-meson' failed"
    exit 1
}
[ -f "$HOME/opt/xml-tag/lib/libxml-tag.so.1" ] && [ -f "$HOME/opt/xml-tag/lib/pkgconfig/xml-tag.pc" ] &&
    [ -f "$HOME/opt/xml-tag/share/vala/vapi/xml-tag.vapi" ] ||
    { echo "FAIL: the Meson install did not put the library, xml-tag.pc and the vapi where CMake's does"; exit 1; }
expect_plain_libdir "$HOME/opt/xml-tag"
consume meson-install cc make meson python vala
block uninstall-meson | sed "s|build-meson|$scratch/build-meson|g" >"$scratch/uninstall-meson.sh"
(cd "$source_dir" && sh -eu "$scratch/uninstall-meson.sh") >"$scratch/uninstall-meson.out" 2>&1 || {
    cat "$scratch/uninstall-meson.out"
    echo "FAIL: README block 'uninstall-meson' failed"
    exit 1
}
left=$( [ ! -e "$HOME/opt/xml-tag" ] || find "$HOME/opt/xml-tag" -type f -o -type l)
[ -z "$left" ] || { echo "FAIL: the Meson uninstall left files: $left"; exit 1; }
HOME="$scratch/home-private"

# Each consumer's build file turns on the warning for a forgotten NULL: a
# copy of app.c without its first NULL must draw "missing sentinel".
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
for way in make cmake meson; do
    dir=$scratch/$way-missing-null
    cp -r "$scratch/$way-private" "$dir"
    rm -rf "$dir/build" "$dir/builddir" "$dir/app"
    sed '0,/"1", NULL);/s//"1");/' "$scratch/make-private/app.c" >"$dir/app.c"
    ! cmp -s "$dir/app.c" "$scratch/make-private/app.c" || { echo "FAIL: no NULL removed"; exit 1; }
    case $way in
        make) build="make app" ;;
        cmake) build="cmake -S . -B build -DCMAKE_PREFIX_PATH=$prefix && cmake --build build" ;;
        meson) build="meson setup builddir && meson compile -C builddir" ;;
    esac
    (cd "$dir" && sh -c "$build") >"$scratch/$way-missing-null.out" 2>&1 || true
    grep -q "missing sentinel" "$scratch/$way-missing-null.out" || {
        cat "$scratch/$way-missing-null.out"
        echo "FAIL: the README's $way build gave no warning for a forgotten NULL"
        exit 1
    }
done

# The README's Makefile takes CFLAGS from the command line, as it says.
(cd "$scratch/make-private" && rm -f app && make app CFLAGS="-O2 -Wall -Wextra" LDFLAGS="-Wl,-rpath,$prefix/lib" && ./app) \
    >"$scratch/make-cflags.out" 2>&1 || { cat "$scratch/make-cflags.out"; echo "FAIL: make app CFLAGS=..."; exit 1; }
expect_tail make-cflags "$scratch/expected-document"
unset PKG_CONFIG_PATH

# Loading the library before GLib is in the global scope fails, as the
# README says.
if LD_LIBRARY_PATH=$prefix/lib python3 -c 'import ctypes; ctypes.CDLL("libxml-tag.so.1")' \
        2>"$scratch/dlopen.log"; then
    echo "FAIL: libxml-tag.so.1 loaded without GLib"
    exit 1
fi
grep -q "undefined symbol: g_" "$scratch/dlopen.log" || {
    cat "$scratch/dlopen.log"
    echo "FAIL: loading without GLib did not fail on a GLib symbol"
    exit 1
}

# The README's Meson project with xml-tag as a subproject, from its wrap file
# pointed at this checkout, which Meson clones at the committed HEAD; the
# program must run with the subproject's library.
if git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null; then
    parent=$scratch/subproject
    mkdir -p "$parent/subprojects"
    block meson.build >"$parent/meson.build"
    block app.c >"$parent/app.c"
    # The README pins a commit of this repository; the test builds the
    # checkout's own.
    pinned=$(block xml-tag.wrap | sed -n 's/^revision = //p')
    echo "$pinned" | grep -Eqx '[0-9a-f]{40}' && git -C "$source_dir" cat-file -e "$pinned^{commit}" ||
        { echo "FAIL: the README's wrap pins no commit of this repository: $pinned"; exit 1; }
    # ... the commit of NEWS's newest release, which the README describes.
    released=$(sed -n '1s/^Overview of changes in xml-tag //p' "$source_dir/NEWS")
    git -C "$source_dir" show "$pinned:include/xml_tag.h" >"$scratch/pinned-header"
    pinned_version=$(sh "$source_dir/cmake/version.sh" "$scratch/pinned-header")
    [ "$pinned_version" = "$released" ] ||
        { echo "FAIL: the README's wrap pins $pinned_version ($pinned), NEWS's newest release is $released"; exit 1; }
    grep -q "is that of $released)" "$readme" ||
        { echo "FAIL: the README does not say that its wrap pins $released"; exit 1; }
    block xml-tag.wrap | sed "s|/path/to/xml-tag|$source_dir|; s|^revision = .*|revision = $(git -C "$source_dir" rev-parse HEAD)|" \
        >"$parent/subprojects/xml-tag.wrap"
    grep -q "url = $source_dir" "$parent/subprojects/xml-tag.wrap" ||
        { echo "FAIL: the README's wrap file has no url to point at the checkout"; exit 1; }
    run meson-subproject "$parent"
    expect_tail meson-subproject "$scratch/expected-document"
    ldd "$parent/builddir/app" | grep -q "$parent/builddir/subprojects/xml-tag/libxml-tag.so.1" ||
        { ldd "$parent/builddir/app"; echo "FAIL: the program does not use the subproject's library"; exit 1; }
else
    echo "skipped: the Meson subproject (the source is not a git checkout)"
fi

# The README's uninstall removes every file the install wrote.
run uninstall-private "$source_dir"
left=$( [ ! -e "$prefix" ] || find "$prefix" -type f -o -type l)
[ -z "$left" ] || { echo "FAIL: make uninstall left files: $left"; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the /usr/local install (needs root, in a private mount namespace)"
elif ! unshare --mount --propagation private true 2>/dev/null; then
    # A chroot whose root is no mount point, for one; CI makes its Debian 13
    # tree one, so that this part runs there too.
    echo "skipped: the /usr/local install (no private mount namespace can be made here)"
    [ "${CI:-}" != true ] || { echo "FAIL: under CI the /usr/local install must run"; exit 1; }
else
    unshare --mount --propagation private sh "$0" --system "$source_dir" "$scratch"
fi
echo "README install and consume instructions passed"
