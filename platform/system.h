// Process-level services: directories, the floating-point unit, and the two ways out that
// skip exit handlers (the fatal stop and a floating-point trap).
#pragma once

#include <string>

namespace platform {

std::string currentdir();                 // absolute
bool changedir(const std::string& path);
std::string executabledir();              // where the running executable lives

// The floating-point exceptions that stop the program, as bits of one set (those of the x87
// status word).
enum FpException : unsigned { kFpInvalid = 0x01, kFpDivideByZero = 0x04, kFpOverflow = 0x08 };

// x87: 64-bit significands, round to nearest, traps on invalid, divide by zero and overflow
// for the calling thread. The SIGFPE handler prints "Floating point error: ..." and stops.
// The same three are recorded as enabled for arithmetic done in software (enabledfptraps).
void enablefputraps();
// The exceptions enabled for the calling thread: what software arithmetic checks, since not
// every processor can trap on them.
unsigned enabledfptraps();
// What an enabled exception does, shared with the SIGFPE handler: "Floating point error:
// Domain." (invalid), "Divide by 0." or "Overflow." on standard error, then fatalstop.
[[noreturn]] void fptrap(unsigned exceptions);
// SIGFPE; and the terminal put back before any ending signal (SIGINT, SIGTERM, SIGHUP, a
// crash) takes its usual course.
void installfatalhandlers();

// Runs library code (SDL, audio) with the traps off for the calling thread, the unit's and
// the software arithmetic's alike.
class FpuTrapsOff {
public:
    FpuTrapsOff();
    ~FpuTrapsOff();
    FpuTrapsOff(const FpuTrapsOff&) = delete;
    FpuTrapsOff& operator=(const FpuTrapsOff&) = delete;

private:
    int saved_;
    unsigned savedsoftware_;
};

// "Abnormal program termination\r\n" on standard error, terminal restored, exit status 3,
// without exit handlers or flushing.
[[noreturn]] void fatalstop();

// Puts back the terminal's modes, colours and cursor if the console changed them;
// async-signal-safe. Also run at exit and by the handlers installfatalhandlers installs.
void restoreterminal();

}  // namespace platform
