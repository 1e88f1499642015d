# A thin driver over CMake. Missing Debian packages are installed with
# apt-get when run as root; otherwise the command that installs them is named.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEPS = libglib2.0-dev pkg-config cmake g++ libgtest-dev libxml2-dev

CONFIGURE = cmake -S . -B $(BUILD_DIR) -DXML_TAG_WARNINGS_AS_ERRORS=ON $(CMAKE_FLAGS)

.PHONY: all deps example check check-clang clean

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

# Builds everything and runs the whole test suite.
check: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The same suite built with clang, which must also build it warning-free.
check-clang:
	@sh scripts/install-deps.sh clang
	$(MAKE) check BUILD_DIR=build-clang \
		CMAKE_FLAGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)"

clean:
	rm -rf build build-clang
