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

// qemu-user 7.2 spins for ever in pthread_create and in googletest's forked death-test children
// on this machine, and a child it starts cannot run an ARM64 program without binfmt_misc.
inline constexpr const char* kNoThreadsUnderEmulation =
    "qemu-user hangs in pthread_create: threads are tested on the native build";
inline constexpr const char* kNoDeathTestsUnderEmulation =
    "death tests hang under qemu-user: tools/test-arm64 checks the stops' messages and status";
inline constexpr const char* kNoChildProgramsUnderEmulation =
    "a child ARM64 program needs binfmt_misc to run: tools/test-arm64 compares the pictures";

#define SKIP_UNDER_EMULATION(reason) \
    if (underemulation()) GTEST_SKIP() << (reason)
