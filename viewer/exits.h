// The program's orderly ways out: Esc with its goodbye banner, and the help text that a
// switch on the command line asks for.
#pragma once

/// Back to the start-up directory, graphics closed, the goodbye banner on a blank text screen,
/// then the standard exit with status code.
[[noreturn]] void quitprogram(int code);

/// The help text on the console, then the standard exit with status 1.
[[noreturn]] void showhelp();
