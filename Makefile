# Front door: `make run` and `make test` do all the set-up on a fresh Debian 12 machine.
PRESET ?= release
JOBS ?= $(shell nproc)
# Seconds each fuzz target runs: a short run in `make test`, a longer one from `make fuzz`.
FUZZ_SHORT ?= 5
FUZZ_SECONDS ?= 60
# Where `make install` puts the programs; DESTDIR, when given, is put in front of it.
PREFIX ?= /usr/local
# How many jobs `cmake --build` (and so each workflow preset's build step) runs at once.
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
# The builds' own make, started from here, would otherwise name its directory at every step.
MAKEFLAGS += --no-print-directory

.PHONY: deps build run test test-unit test-release test-portable test-asan test-fuzz test-arm64 bench fuzz fuzz-build lint install \
	package clean

# Each target first installs the Debian packages it needs, named by their groups in
# tools/debian-packages.txt: `make run` only what builds and runs the viewer, `make test` all.
deps:
	@tools/install-deps all

# Configured and built by the workflow preset of that name (CMakePresets.json), as the targets
# below are.
build:
	@tools/install-deps run libs
	@cmake --workflow --preset $(PRESET)

# The viewer alone, and a copy in run/, outside build/, so that the views F2 saves there outlive
# `make clean`.
run:
	@tools/install-deps run
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) --target quor
	@mkdir -p run
	@cp build/$(PRESET)/quor run/quor
	./run/quor $(ARGS)

# The release build's tests, the software reals' build against it, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of every fuzz target, then
# the ARM64 build under qemu.
test: deps
	@$(MAKE) test-release
	@$(MAKE) test-portable
	@$(MAKE) test-asan
	@$(MAKE) test-fuzz
	@$(MAKE) test-arm64

test-release:
	@cmake --workflow --preset release
	@tools/ctest-confined build/release --preset release -j $(JOBS)

# The in-memory unit tests of the release build (ctest label unit): the ones to run while working.
test-unit:
	@cmake --workflow --preset release
	@tools/ctest-confined build/release --preset release -L unit -j $(JOBS)

# The software extended reals on x86-64: the tests that draw into memory, and the same pictures
# as the x87's to the byte.
test-portable:
	@cmake --workflow --preset portable
	@tools/ctest-confined build/portable --preset portable -j $(JOBS) -E '^[a-z_]+_test$$'
	@cmake --workflow --preset render
	@tools/compare-pictures build/release/quor-render build/portable/quor-render

test-asan:
	@cmake --workflow --preset asan
	@tools/ctest-confined build/asan --preset asan -j $(JOBS)

test-fuzz: fuzz-build
	@tools/run-fuzzers build/fuzz $(FUZZ_SHORT)

# The cross build for ARM64, its tests under qemu-aarch64 and its pictures against the release
# build's.
test-arm64:
	@cmake --preset release >/dev/null
	@tools/test-arm64 build/release $(JOBS)

# Each target for FUZZ_SECONDS, growing its corpus in build/fuzz/fuzz-corpus from run to run.
fuzz:
	@tools/install-deps run libs fuzz
	@$(MAKE) fuzz-build
	@tools/run-fuzzers --keep build/fuzz $(FUZZ_SECONDS)

fuzz-build:
	@cmake --workflow --preset fuzz

# The x87 build's benchmarks, then the escape loop's and the software real's in the portable
# build, where the software real draws every picture.
bench:
	@tools/install-deps run libs window
	@cmake --workflow --preset release
	@bench/run-benchmarks build/release
	@cmake --workflow --preset portable-bench
	@echo "== portable build"
	@bench/run-benchmarks build/portable --only engine_bench softextended_bench

# tools/lint: clang-format and clang-tidy over every C++ file (on the release build's compile
# commands; clang-tidy on two jobs), shellcheck and flake8 over the scripts: no finding may
# remain.
lint:
	@tools/install-deps run libs lint
	@cmake --preset release >/dev/null
	@tools/lint build/release 2

# Configured with the prefix, which the viewer needs to know that it is the installed copy.
install:
	@tools/install-deps run
	@cmake --preset release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build --preset release --target quor quor-render
	@DESTDIR="$(DESTDIR)" cmake --install build/release
	@if [ -z "$(DESTDIR)" ] && command -v update-mime-database >/dev/null; then \
		update-mime-database "$(PREFIX)/share/mime"; fi

# build/package/quor_<version>_<arch>.deb, built from a clean copy of the sources.
package:
	@tools/install-deps run package
	@tools/build-package

clean:
	rm -rf build
