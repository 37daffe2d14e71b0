// The floating-point unit's traps: enabled for the program, masked around code that may
// overflow on purpose (the escape loop) or was not written for them (SDL, audio), and the same
// set kept for arithmetic done in software; and the stops that follow a trap. Apart from the
// rest of system.cpp, so that a program needing only this links none of the terminal code:
// the terminal is put back through the hook the terminal code installs when it changes it.
#include <fenv.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/system.h"

namespace platform {

namespace {

constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The traps software arithmetic honours on this thread; set and cleared with the unit's.
thread_local unsigned softwaretraps = 0;

// Read inside signal handlers: a lock-free pointer.
std::atomic<void (*)()> stoprestorer{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);

void writeall(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void writetext(int fd, const char* text) {
    writeall(fd, text, std::strlen(text));
}

}  // namespace

void setstoprestorer(void (*restore)()) {
    stoprestorer.store(restore);
}

void runstoprestorer() {
    if (void (*restore)() = stoprestorer.load()) restore();
}

void fperrorstop(const char* error) {
    runstoprestorer();
    writetext(STDERR_FILENO, "Floating point error: ");
    writetext(STDERR_FILENO, error);
    writetext(STDERR_FILENO, ".\n");
    fatalstop();
}

void fptrap(unsigned exceptions) {
    // One message, as the unit would report the first of them.
    if (exceptions & kFpInvalid) fperrorstop("Domain");
    if (exceptions & kFpDivideByZero) fperrorstop("Divide by 0");
    fperrorstop("Overflow");
}

void fatalstop() {
    stopnow(3, "Abnormal program termination\r\n");
}

void stopnow(int status, const char* message) {
    runstoprestorer();
    writetext(STDERR_FILENO, message);
    _exit(status);
}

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
