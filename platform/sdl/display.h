// Whether there is a display to show a window on, and SDL video started on it: the drivers
// that show nothing refused, a named X display asked again for a while, and the one line that
// says why there is none. With what the window thread needs around SDL: standard error kept
// quiet while drivers probe, and the libraries SDL loaded kept loaded.
#pragma once

namespace platform {

/// Lets SDL's invisible drivers (offscreen, dummy) count as a display (tests only).
void allowinvisibledrivers(bool allow);

/// A display any driver may show windows on, or a driver asked for by name: worth starting
/// SDL. Asks nothing of SDL.
bool displaywanted();

/// SDL video started on a display that shows windows (on the calling thread, the window
/// thread), the loss of an X connection then ending the process with one line; false, with
/// the line that says why on standard error when a display or a driver was named, otherwise.
bool startvideo();

/// While SDL probes for a display or a sound device, drivers that fail explain themselves on
/// standard error (Wayland without a runtime directory, say): the user gets our message
/// instead. Holds standard error on /dev/null while it lives; the program's thread must be
/// waiting meanwhile, so that it loses no output of its own.
class QuietStderr {
  public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};

/// SDL unloads the libraries it loaded (X11, GL drivers, ALSA) when it shuts down, or when its
/// last GL window closes. They stay mapped instead: graphics end when the program does, and
/// leak reports can then name them.
void keeplibrariesloaded();

}  // namespace platform
