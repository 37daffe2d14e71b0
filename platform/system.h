// Process-level services: directories, the floating-point unit, and the two ways out that
// skip exit handlers (the fatal stop and a floating-point trap).
#pragma once

#include <string>

namespace platform {

std::string currentdir();                 // absolute
bool changedir(const std::string& path);
std::string executabledir();              // where the running executable lives

// x87: 64-bit significands, round to nearest, traps on invalid, divide by zero and overflow
// for the calling thread. The SIGFPE handler prints "Floating point error: ..." and stops.
void enablefputraps();
// SIGFPE; and the terminal put back before any ending signal (SIGINT, SIGTERM, SIGHUP, a
// crash) takes its usual course.
void installfatalhandlers();

// Runs library code (SDL, audio) with the traps off for the calling thread.
class FpuTrapsOff {
public:
    FpuTrapsOff();
    ~FpuTrapsOff();
    FpuTrapsOff(const FpuTrapsOff&) = delete;
    FpuTrapsOff& operator=(const FpuTrapsOff&) = delete;

private:
    int saved_;
};

// "Abnormal program termination\r\n" on standard error, terminal restored, exit status 3,
// without exit handlers or flushing.
[[noreturn]] void fatalstop();

// The same way out with another message and status: for faults after which the exit handlers
// could wait for ever on what is gone (the display). Async-signal-safe.
[[noreturn]] void stopnow(int status, const char* message);

// Puts back the terminal's modes, colours and cursor if the console changed them;
// async-signal-safe. Also run at exit and by the handlers installfatalhandlers installs.
void restoreterminal();

}  // namespace platform
