# SPDX-License-Identifier: MIT
# A thin driver over CMake. Missing Debian packages are installed with
# apt-get when run as root; otherwise the command that installs them is named.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
LIBRARY_DEPS = libglib2.0-dev pkg-config cmake g++
DEPS = $(LIBRARY_DEPS) libgtest-dev libxml2-dev meson ninja-build python3 valac valgrind
DOCS_DEPS = gtk-doc-tools xsltproc docbook-xsl libxml2-utils groff-base libglib2.0-doc man-db
PREFIX ?= /usr/local
# The library alone, as installed: Release, without tests, examples or benchmark.
INSTALL_BUILD_DIR ?= build-release
INSTALL_FLAGS = -DCMAKE_BUILD_TYPE=Release -DXML_TAG_BUILD_TESTS=OFF -DXML_TAG_BUILD_EXAMPLES=OFF \
	-DXML_TAG_BUILD_BENCH=OFF
# PREFIX and DESTDIR reach the commands as environment variables, each
# quoted there as one word: their values are data, never run.
export PREFIX DESTDIR
INSTALL_CONFIGURE = cmake -S . -B $(INSTALL_BUILD_DIR) -DCMAKE_INSTALL_PREFIX="$$PREFIX" $(INSTALL_FLAGS)
CLANG = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
VALGRIND = valgrind;--error-exitcode=1;--leak-check=full;--errors-for-leak-kinds=definite

# Every build here tests installing and consuming the project too.
CONFIGURE = cmake -S . -B $(BUILD_DIR) -DXML_TAG_WARNINGS_AS_ERRORS=ON -DXML_TAG_PACKAGING_TESTS=ON \
	$(CMAKE_FLAGS)
# Runs a command once with each scanning body that a test-only build has
# and this processor runs, named by XML_TAG_TEST_BODY.
FOR_EACH_BODY = sh scripts/for-each-body.sh
# The suite but its large and packaging tests, and the exhaustive escaping
# comparison.
CTEST_SUITE = ctest --output-on-failure -j $(JOBS) -LE 'large|packaging'
CTEST_EXHAUSTIVE = ctest --output-on-failure -R '^EscapingExhaustive\.'
# The nested makes below print no "Entering directory" lines.
MAKEFLAGS += --no-print-directory

.PHONY: all deps example uninstall check check-large check-clang check-portable check-bodies check-cross check-debian13 clean-debian13 check-package sanitize memcheck fuzz bench bench-arm64 clean-cross docs install dist distcheck abi-build abi-check abi-baseline clean

all: deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

deps:
	@sh scripts/install-deps.sh $(DEPS)

# Builds the library and prints the document the example writes.
example: deps
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD_DIR) --target atom-feed -j $(JOBS) >/dev/null
	@$(BUILD_DIR)/examples/atom-feed

# Builds everything and runs the test suite, except the tests labelled
# "large", which write gigabytes; check-large runs those. Then says why each
# test that skipped, whole or in part, did. A test that runs
# make check in a clone of its own leaves out the packaging tests too.
CHECK_EXCLUDED_LABELS ?= large

check: all
	@status=0; ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) \
		-LE '$(CHECK_EXCLUDED_LABELS)' || status=$$?; \
	python3 scripts/skip-reasons.py $(BUILD_DIR); exit $$status

check-large: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -L large

# The same suite built with clang, which must also build it warning-free.
check-clang:
	@sh scripts/install-deps.sh clang
	$(MAKE) check BUILD_DIR=build-clang CMAKE_FLAGS="$(CLANG) $(CMAKE_FLAGS)"

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# thread tests under ThreadSanitizer. GLib's slice allocator hands memory
# between threads with synchronisation ThreadSanitizer cannot see, so that
# run has GLib allocate with malloc.
sanitize:
	$(MAKE) check BUILD_DIR=build-asan CMAKE_FLAGS="-DXML_TAG_SANITIZE=address,undefined"
	$(MAKE) all BUILD_DIR=build-tsan CMAKE_FLAGS="-DXML_TAG_SANITIZE=thread"
	G_SLICE=always-malloc ctest --test-dir build-tsan --output-on-failure -R '^Threads\.'

# The suite with every test program run under valgrind's memcheck, once
# with each scanning body the processor runs: the tests run on the test-only
# build, told the body by XML_TAG_TEST_BODY.
MEMCHECK_FLAGS = -DCMAKE_CROSSCOMPILING_EMULATOR='$(VALGRIND)' -DXML_TAG_TESTS_CHOOSE_BODY=ON

memcheck:
	@sh scripts/install-deps.sh valgrind
	$(MAKE) all BUILD_DIR=build-memcheck CMAKE_FLAGS="$(MEMCHECK_FLAGS)"
	$(FOR_EACH_BODY) --under "valgrind --quiet" build-memcheck/body-in-use \
		$(CTEST_SUITE) --test-dir build-memcheck

# Fuzzes for FUZZ_SECONDS, starting from the committed corpus: once under
# AddressSanitizer (whose builds scan strings byte by byte), and once more
# with each scanning body the processor runs, in one build without it, which
# has the test-only build compiled in.
FUZZ_RUN = -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -dict=fuzz/xml_tag.dict
FUZZ_VECTOR = build-fuzz-vector/fuzz/xml-tag-fuzzer
FUZZ_VECTOR_FLAGS = -DXML_TAG_FUZZER=ON -DXML_TAG_FUZZ_SANITIZERS=fuzzer,undefined

fuzz:
	@sh scripts/install-deps.sh clang libclang-rt-dev llvm
	$(MAKE) all BUILD_DIR=build-fuzz CMAKE_FLAGS="$(CLANG) -DXML_TAG_FUZZER=ON"
	mkdir -p build-fuzz/corpus
	build-fuzz/fuzz/xml-tag-fuzzer $(FUZZ_RUN) build-fuzz/corpus fuzz/corpus
	$(MAKE) all BUILD_DIR=build-fuzz-vector CMAKE_FLAGS="$(CLANG) $(FUZZ_VECTOR_FLAGS)"
	$(FOR_EACH_BODY) build-fuzz-vector/body-in-use $(FUZZ_VECTOR) $(FUZZ_RUN) build-fuzz/corpus fuzz/corpus

# The suite with strings scanned byte by byte, as on processors without SSE2.
check-portable:
	$(MAKE) check BUILD_DIR=build-portable CMAKE_FLAGS="-DXML_TAG_PORTABLE=ON $(CMAKE_FLAGS)"

# The library and its suite built with Debian's cross compilers for every
# other Debian 12 release architecture (and i386 with -msse2, which must
# compile no vector body, and arm64 and i386 with clang for the target),
# against each architecture's own Debian packages
# unpacked under build-cross/, and run under qemu-user, side by side; every
# one's result is reported. The sysroots stay for the next run (make clean
# keeps them; make clean-cross removes them).
CROSS_CONFIGURATIONS = arm64 arm64:clang armel armhf i386 i386:sse2 i386:clang mips64el mipsel \
	ppc64el s390x

check-cross:
	sh scripts/check-cross-all.sh $(CROSS_CONFIGURATIONS)

clean-cross:
	rm -rf build-cross

# The README's checks on Debian 13 (GLib 2.84, gcc 14, clang 19), as root,
# in a minimal Debian 13 made with debootstrap from this machine's Debian
# mirror under build-debian13/: make example, make check as root and as an
# unprivileged user, make check-clang, make sanitize and make docs on a
# fresh clone, then its suite on the library this machine built. The tree
# is kept for a week (make clean keeps it; make clean-debian13 removes it).
check-debian13: all
	sh scripts/check-debian13.sh $(BUILD_DIR)

clean-debian13:
	rm -rf build-debian13

# The suite's programs, with the exhaustive escaping comparison, on the
# library as built by make check, natively and under qemu-x86_64 as on
# processors whose widest scanning body is SSE2, SSSE3 (with and without
# AVX) and AVX2; first the test-only build's probe must tell that each
# processor gets its body.
check-bodies: all
	@sh scripts/install-deps.sh qemu-user
	python3 scripts/check-bodies.py $(BUILD_DIR)

# Times xml_tag against the writers users would pick instead, its cost per
# record from 10^3 to 10^6 records, and one text element in five scripts
# against g_markup_escape_text() and memcpy(); then counts instructions per
# record, per byte and per element by depth with callgrind; then compares
# the scanning bodies the processor runs, each selected in the benchmark on
# the test-only build.
BENCH_FLAGS = -DCMAKE_BUILD_TYPE=Release -DXML_TAG_BUILD_BENCH=ON -DXML_TAG_BUILD_TESTS=OFF \
	-DXML_TAG_BUILD_EXAMPLES=OFF
BENCH = build-bench/bench/bench-writers

bench:
	@sh scripts/install-deps.sh libbenchmark-dev libtinyxml2-dev libxml2-dev valgrind
	$(MAKE) all BUILD_DIR=build-bench CMAKE_FLAGS="$(BENCH_FLAGS)"
	$(BENCH) --benchmark_color=false
	$(BENCH) --scaling
	$(BENCH) --text
	sh bench/instructions.sh $(BENCH)
	sh bench/bodies.sh $(BENCH) $(BENCH)-any-body build-bench/bench/count-instructions \
		build-bench/body-in-use
	@echo "How these figures are made, and how they vary from run to run: bench/README.md"

# The guest instructions of one text element on arm64, under qemu-aarch64,
# with each scanning body, per byte of long texts and per short element, in
# the arm64 build of make check-cross (see bench/README.md).
bench-arm64:
	sh scripts/check-cross.sh arm64
	sh bench/arm64-instructions.sh build-cross/arm64/build build-cross/arm64/sysroot

# The reference manual and man pages, into $(INSTALL_BUILD_DIR)/docs; a later
# make install installs them with the library. Its links are checked in the
# build tree and installed under /usr, /usr/local and a private prefix. Then
# the man pages alone (XML_TAG_BUILD_MAN_PAGES), which must be the same.
MAN_BUILD_DIR = build-man
docs:
	@sh scripts/install-deps.sh $(LIBRARY_DEPS) $(DOCS_DEPS)
	$(INSTALL_CONFIGURE) -DXML_TAG_BUILD_DOCS=ON -DXML_TAG_WARNINGS_AS_ERRORS=ON
	cmake --build $(INSTALL_BUILD_DIR) -j $(JOBS)
	sh docs/check-installed-links.sh $(INSTALL_BUILD_DIR)
	cmake -S . -B $(MAN_BUILD_DIR) $(INSTALL_FLAGS) -DXML_TAG_BUILD_MAN_PAGES=ON \
		-DXML_TAG_WARNINGS_AS_ERRORS=ON
	cmake --build $(MAN_BUILD_DIR) -j $(JOBS)
	diff -r $(INSTALL_BUILD_DIR)/docs/man $(MAN_BUILD_DIR)/docs/man

# Installs the header, library, pkg-config file, CMake package and licence
# under $(PREFIX), staged under $(DESTDIR) if set, and the docs if built, and
# records what it wrote in the place itself (scripts/install.sh). As root in
# a clone that another user owns, it builds in a directory of root's own.
install:
	@sh scripts/install-deps.sh $(LIBRARY_DEPS)
	@sh scripts/install.sh install $(INSTALL_BUILD_DIR) "$$DESTDIR" "$$PREFIX" $(INSTALL_FLAGS)

# Removes every file that make install recorded for $(PREFIX) under
# $(DESTDIR), and nothing else; the directories stay. It fails where there
# is no record, or it refuses a line of it, or removes nothing.
uninstall:
	@sh scripts/install.sh uninstall $(INSTALL_BUILD_DIR) "$$DESTDIR" "$$PREFIX"

# Debian packages built from the source with the README's debian/rules, as
# an unprivileged user without network, their default tests run, and
# lintian; as root.
check-package:
	@sh scripts/install-deps.sh $(DEPS) $(DOCS_DEPS) debhelper dpkg-dev lintian
	sh tests/check-debian-package.sh .

# The release tarball, xml-tag-VERSION.tar.xz, and its checksum, from the
# commit checked out, into $(DIST_BUILD_DIR); the same commit gives the same
# bytes from any clone. A tree with uncommitted changes stops, unless
# ALLOW_DIRTY=1 asks for a tarball of it, named ...-dirty, which is no release.
DIST_BUILD_DIR ?= build-dist
ALLOW_DIRTY ?=

dist:
	@sh scripts/install-deps.sh git xz-utils
	@sh scripts/dist.sh $(DIST_BUILD_DIR) $(ALLOW_DIRTY)

# The tarball made twice from two clones, byte for byte the same, and then
# unpacked without git, built with CMake and Meson, tested, documented and
# installed.
distcheck: deps
	sh tests/check-dist.sh .

# The ABI of a Release build (with debug information, which abidw reads)
# compared with the committed 1.x baseline; any difference fails.
ABI_BUILD_DIR ?= build-abi
ABI_BASELINE = tests/abi/libxml-tag.so.1.abi
ABI_LIBRARY = $(ABI_BUILD_DIR)/libxml-tag.so.$(shell sh cmake/version.sh include/xml_tag.h)
ABI_CONFIGURE = cmake -S . -B $(ABI_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-g \
	-DCMAKE_CXX_FLAGS=-g -DXML_TAG_BUILD_TESTS=OFF -DXML_TAG_BUILD_EXAMPLES=OFF \
	-DXML_TAG_WARNINGS_AS_ERRORS=ON

abi-build:
	@sh scripts/install-deps.sh $(LIBRARY_DEPS) abigail-tools
	$(ABI_CONFIGURE)
	cmake --build $(ABI_BUILD_DIR) -j $(JOBS)

abi-check: abi-build
	sh tests/check-abi.sh $(ABI_LIBRARY) $(ABI_BASELINE)

# Rewrites the baseline: only together with a SONAME bump (see CONTRIBUTING.md).
abi-baseline: abi-build
	sh tests/check-abi.sh --renew $(ABI_LIBRARY) $(ABI_BASELINE)

# Every build tree the targets above make but the cross sysroots and builds
# (make clean-cross), build-meson, which the README has users create, and
# the per-body trees that earlier versions made.
clean:
	rm -rf build build-clang build-asan build-tsan build-memcheck build-portable build-fuzz \
		build-fuzz-vector build-bench build-release build-man build-abi build-dist \
		build-meson build-memcheck-* build-scan-* build-fuzz-* build-bench-*
