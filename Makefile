# SPDX-License-Identifier: MIT
# A thin driver over CMake. Missing Debian packages are installed with
# apt-get when run as root; otherwise the command that installs them is named.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
LIBRARY_DEPS = libglib2.0-dev pkg-config cmake g++
DEPS = $(LIBRARY_DEPS) libgtest-dev libxml2-dev meson ninja-build python3
DOCS_DEPS = gtk-doc-tools xsltproc docbook-xsl libxml2-utils groff-base libglib2.0-doc man-db
PREFIX ?= /usr/local
# The library alone, as installed: Release, without tests, examples or benchmark.
INSTALL_BUILD_DIR ?= build-release
INSTALL_CONFIGURE = cmake -S . -B $(INSTALL_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_INSTALL_PREFIX=$(PREFIX) -DXML_TAG_BUILD_TESTS=OFF -DXML_TAG_BUILD_EXAMPLES=OFF \
	-DXML_TAG_BUILD_BENCH=OFF
CLANG = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
VALGRIND = valgrind;--error-exitcode=1;--leak-check=full;--errors-for-leak-kinds=definite

CONFIGURE = cmake -S . -B $(BUILD_DIR) -DXML_TAG_WARNINGS_AS_ERRORS=ON $(CMAKE_FLAGS)

.PHONY: all deps example check check-large check-clang check-portable check-bodies sanitize memcheck fuzz bench docs install dist distcheck abi-build abi-check abi-baseline clean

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
# "large", which write gigabytes; check-large runs those.
check: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -LE large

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

# The suite with every test program run under valgrind's memcheck: with
# the scanning body chosen at run time, byte by byte, and with each vector
# body the processor runs.
memcheck:
	@sh scripts/install-deps.sh valgrind
	$(MAKE) check BUILD_DIR=build-memcheck \
		CMAKE_FLAGS="-DCMAKE_CROSSCOMPILING_EMULATOR='$(VALGRIND)'"
	$(MAKE) check BUILD_DIR=build-memcheck-portable \
		CMAKE_FLAGS="-DXML_TAG_PORTABLE=ON -DCMAKE_CROSSCOMPILING_EMULATOR='$(VALGRIND)'"
	for body in $(SCAN_BODIES); do \
		$(MAKE) check BUILD_DIR=build-memcheck-$$body \
			CMAKE_FLAGS="-DXML_TAG_SCAN=$$body -DCMAKE_CROSSCOMPILING_EMULATOR='$(VALGRIND)'" \
			|| exit 1; \
	done

# The scanning bodies this machine's processor runs (XML_TAG_SCAN values).
SCAN_BODIES = $(shell sh scripts/scan-bodies.sh)

# Fuzzes for FUZZ_SECONDS, starting from the committed corpus: once under
# AddressSanitizer (whose builds scan strings byte by byte), and once more
# with each vector scanning body the processor runs.
FUZZ_RUN = -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -dict=fuzz/xml_tag.dict

fuzz:
	@sh scripts/install-deps.sh clang libclang-rt-14-dev
	$(MAKE) all BUILD_DIR=build-fuzz CMAKE_FLAGS="$(CLANG) -DXML_TAG_FUZZER=ON"
	mkdir -p build-fuzz/corpus
	build-fuzz/fuzz/xml-tag-fuzzer $(FUZZ_RUN) build-fuzz/corpus fuzz/corpus
	for body in $(SCAN_BODIES); do \
		$(MAKE) all BUILD_DIR=build-fuzz-$$body CMAKE_FLAGS="$(CLANG) -DXML_TAG_FUZZER=ON \
			-DXML_TAG_FUZZ_SANITIZERS=fuzzer,undefined -DXML_TAG_SCAN=$$body" && \
		build-fuzz-$$body/fuzz/xml-tag-fuzzer $(FUZZ_RUN) build-fuzz/corpus fuzz/corpus || exit 1; \
	done

# The suite with strings scanned byte by byte, as on processors without SSE2.
check-portable:
	$(MAKE) check BUILD_DIR=build-portable CMAKE_FLAGS="-DXML_TAG_PORTABLE=ON $(CMAKE_FLAGS)"

# The suite, with the exhaustive escaping comparison, once with each
# scanning body the processor runs, each fixed with XML_TAG_SCAN.
check-bodies:
	@test -n "$(SCAN_BODIES)" || echo "no vector scanning bodies on this processor"
	for body in $(SCAN_BODIES); do \
		$(MAKE) check BUILD_DIR=build-scan-$$body \
			CMAKE_FLAGS="-DXML_TAG_SCAN=$$body $(CMAKE_FLAGS)" && \
		ctest --test-dir build-scan-$$body --output-on-failure -R '^EscapingExhaustive\.' \
			|| exit 1; \
	done

# Times xml_tag against the writers users would pick instead, its cost per
# record from 10^3 to 10^6 records, and one text element in five scripts
# against g_markup_escape_text() and memcpy(); then counts instructions per
# record and per byte with callgrind; then compares the scanning bodies the
# processor runs, each in a build that fixes it.
BENCH_FLAGS = -DCMAKE_BUILD_TYPE=Release -DXML_TAG_BUILD_BENCH=ON -DXML_TAG_BUILD_TESTS=OFF \
	-DXML_TAG_BUILD_EXAMPLES=OFF

bench:
	@sh scripts/install-deps.sh libbenchmark-dev libtinyxml2-dev libxml2-dev valgrind
	$(MAKE) all BUILD_DIR=build-bench CMAKE_FLAGS="$(BENCH_FLAGS)"
	build-bench/bench/bench-writers --benchmark_color=false
	build-bench/bench/bench-writers --scaling
	build-bench/bench/bench-writers --text
	sh bench/instructions.sh build-bench/bench/bench-writers
	for body in $(SCAN_BODIES); do \
		$(MAKE) all BUILD_DIR=build-bench-$$body \
			CMAKE_FLAGS="$(BENCH_FLAGS) -DXML_TAG_SCAN=$$body" >/dev/null || exit 1; \
	done
	sh bench/bodies.sh $(foreach body,$(SCAN_BODIES),$(body)=build-bench-$(body)/bench/bench-writers)

# The reference manual and man pages, into $(INSTALL_BUILD_DIR)/docs; a later
# make install installs them with the library.
docs:
	@sh scripts/install-deps.sh $(LIBRARY_DEPS) $(DOCS_DEPS)
	$(INSTALL_CONFIGURE) -DXML_TAG_BUILD_DOCS=ON -DXML_TAG_WARNINGS_AS_ERRORS=ON
	cmake --build $(INSTALL_BUILD_DIR) -j $(JOBS)

# Installs the header, library, pkg-config file, CMake package and licence
# under $(PREFIX), staged under $(DESTDIR) if set, and the docs if built.
install:
	@sh scripts/install-deps.sh $(LIBRARY_DEPS)
	$(INSTALL_CONFIGURE)
	cmake --build $(INSTALL_BUILD_DIR) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(INSTALL_BUILD_DIR)

# The release tarball, xml-tag-VERSION.tar.xz, and its checksum, made by
# meson dist from the committed tree into $(DIST_BUILD_DIR)/meson-dist.
DIST_BUILD_DIR ?= build-dist

dist:
	@sh scripts/install-deps.sh $(LIBRARY_DEPS) meson ninja-build git
	rm -rf $(DIST_BUILD_DIR)
	meson setup $(DIST_BUILD_DIR)
	meson dist -C $(DIST_BUILD_DIR) --formats xztar --no-tests

# The tarball unpacked without git, built with CMake and Meson, tested,
# documented and installed.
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

clean:
	rm -rf build build-clang build-asan build-tsan build-memcheck build-memcheck-portable build-fuzz build-fuzz-sse2 build-bench build-portable \
		build-release build-abi build-dist
