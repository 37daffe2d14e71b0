// Process-level services: directories, the floating-point unit, and the two ways out that
// skip exit handlers (the fatal stop and a floating-point trap).
#pragma once

#include <string>
#include <vector>

namespace platform {

/// The current directory, as an absolute path.
std::string currentdir();
bool changedir(const std::string& path);
/// The directory the running executable lives in.
std::string executabledir();
/// Whether files may be made in path.
bool writabledir(const std::string& path);
/// The home directory of the user running the program, as the password database has it;
/// empty when it has none.
std::string passwordhome();
/// Creates path and its missing parents with mode (before the umask). True when path is a
/// directory afterwards; otherwise errno says why.
bool makedirectories(const std::string& path, unsigned mode);

/// The floating-point exceptions that stop the program, as bits of one set (those of the x87
/// status word).
enum FpException : unsigned { kFpInvalid = 0x01, kFpDivideByZero = 0x04, kFpOverflow = 0x08 };

/// x87: 64-bit significands, round to nearest, traps on invalid, divide by zero and overflow
/// for the calling thread. The SIGFPE handler prints "Floating point error: ..." and stops.
/// The same three are recorded as enabled for arithmetic done in software (enabledfptraps).
void enablefputraps();
/// The exceptions enabled for the calling thread: what software arithmetic checks, since not
/// every processor can trap on them.
unsigned enabledfptraps();
/// What an enabled exception does, shared with the SIGFPE handler: "Floating point error:
/// Domain." (invalid), "Divide by 0." or "Overflow." on standard error, then fatalstop.
[[noreturn]] void fptrap(unsigned exceptions);
/// "Floating point error: <error>." and a line end on standard error, then fatalstop.
[[noreturn]] void fperrorstop(const char* error);
/// SIGFPE; and the terminal put back before any other signal that ends the process (Ctrl+C,
/// kill, a crash, a timer, a limit, ...) takes its usual course.
void installfatalhandlers();
/// Every signal whose default action ends the process and that a handler can catch, the
/// real-time ones included.
std::vector<int> endingsignals();

/// Masks every floating-point trap of the calling thread while it lives, the unit's and the
/// software arithmetic's alike (library code such as SDL, and the escape loop, whose orbits may
/// overflow on purpose); on the way out the flags are cleared, so none left set traps once the
/// traps are back.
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

/// "Abnormal program termination\r\n" on standard error, terminal restored, exit status 3,
/// without exit handlers or flushing.
[[noreturn]] void fatalstop();

/// The same way out with another message and status: for faults after which the exit handlers
/// could wait for ever on what is gone (the display). Async-signal-safe.
[[noreturn]] void stopnow(int status, const char* message);

/// Puts back the terminal's modes, colours and cursor if the console changed them;
/// async-signal-safe. Also run at exit and by the handlers installfatalhandlers installs.
void restoreterminal();

/// What the stops above run first (restoreterminal, installed by the terminal code once it
/// changes the terminal), so that a program without a terminal links none of its code.
/// restore must be async-signal-safe.
void setstoprestorer(void (*restore)());

/// Runs what setstoprestorer installed, if anything; async-signal-safe.
void runstoprestorer();

/// Makes sure descriptors 0, 1 and 2 are open, so that nothing the program opens later (a file,
/// the display's socket) takes one of their numbers and gets what is meant for standard error
/// or is read as standard input. Run first thing in main. A closed one gets /dev/null, opened the
/// other way round (standard input for writing, the outputs for reading), so that using it
/// fails as using the closed descriptor would have. False, errno set, when /dev/null cannot be
/// opened.
bool openstandarddescriptors();

}  // namespace platform
