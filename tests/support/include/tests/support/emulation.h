// Tests run on another processor's build under qemu-user: what the emulator here cannot do is
// skipped with the reason, and checked by tools/test-arm64 in another way where it matters.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

/// Whether the tests run under the emulator: set in the environment it gives the program
/// (the ARM64 toolchain file's emulator command).
inline bool underemulation() {
    return std::getenv("QUOR_EMULATED") != nullptr;
}

// A child qemu-user starts cannot run an ARM64 program without binfmt_misc, which this machine
// lacks. (Threads and forked death tests run: the ARM64 test build is linked statically, see
// cmake/static-executables.cmake.)
inline constexpr const char* kNoThreadsafeDeathTestsUnderEmulation =
    "a threadsafe death test runs the test program again, and a child ARM64 program needs "
    "binfmt_misc to run";
inline constexpr const char* kNoChildProgramsUnderEmulation =
    "a child ARM64 program needs binfmt_misc to run: tools/test-arm64 compares the pictures";

#define SKIP_UNDER_EMULATION(reason) \
    if (underemulation()) GTEST_SKIP() << (reason)
