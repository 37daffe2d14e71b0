// The traps masked around code that may overflow on purpose (the escape loop) or that was
// not written for them (SDL, audio); apart from the rest of system.cpp, so that a program
// needing only this links none of the terminal code.
#include <fenv.h>

#include "platform/system.h"

namespace platform {

FpuTrapsOff::FpuTrapsOff() : saved_(fegetexcept()) {
    fedisableexcept(FE_ALL_EXCEPT);
}

FpuTrapsOff::~FpuTrapsOff() {
    // Flags left set (an overflow, a NaN) must not trap at our next operation once unmasked.
    feclearexcept(FE_ALL_EXCEPT);
    if (saved_ != 0) feenableexcept(saved_);
}

}  // namespace platform
