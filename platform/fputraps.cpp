// The floating-point unit's traps: enabled for the program, masked around code that may
// overflow on purpose (the escape loop) or was not written for them (SDL, audio), and the same
// set kept for arithmetic done in software. Apart from the rest of system.cpp, so that a
// program needing only this links none of the terminal code.
#include <fenv.h>

#include <cstdint>

#include "platform/system.h"

namespace platform {

namespace {

constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The traps software arithmetic honours on this thread; set and cleared with the unit's.
thread_local unsigned softwaretraps = 0;

}  // namespace

void enablefputraps() {
    // A flag left set from earlier would trap at the next x87 instruction once unmasked.
    feclearexcept(FE_ALL_EXCEPT);
    fesetround(FE_TONEAREST);
#if defined(__x86_64__) || defined(__i386__)
    std::uint16_t control;
    asm volatile("fnstcw %0" : "=m"(control));
    control = static_cast<std::uint16_t>((control & ~0x0F00) | 0x0300);  // 64-bit significands
    asm volatile("fldcw %0" : : "m"(control));
#endif
    feenableexcept(kTraps);  // x87 control word and SSE MXCSR; fails harmlessly on ARM64
    softwaretraps = kFpInvalid | kFpDivideByZero | kFpOverflow;
}

unsigned enabledfptraps() {
    return softwaretraps;
}

FpuTrapsOff::FpuTrapsOff() : saved_(fegetexcept()), savedsoftware_(softwaretraps) {
    fedisableexcept(FE_ALL_EXCEPT);
    softwaretraps = 0;
}

FpuTrapsOff::~FpuTrapsOff() {
    // Flags left set (an overflow, a NaN) must not trap at our next operation once unmasked.
    feclearexcept(FE_ALL_EXCEPT);
    if (saved_ != 0) feenableexcept(saved_);
    softwaretraps = savedsoftware_;
}

}  // namespace platform
