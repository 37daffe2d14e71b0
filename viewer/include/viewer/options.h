// The viewer's command line as a Linux program reads it: long options (--help, --version,
// --pause), "--" to end them, and the operands, of which the first is the view to start with.
#pragma once

#include <string>
#include <vector>

struct Options {
    bool help = false;                  // --help: the usage on standard output, status 0
    bool version = false;               // --version
    int pausems = -1;                   // --pause in milliseconds; -1 when not given
    std::vector<std::string> operands;  // what is no option, in order
    std::string error;                  // a usage error: the one line the user is shown
};

/// Reads argv[1..argc-1]. An argument that starts with "--" is an option until "--" itself
/// ends them; one that starts with a single dash (-5, -H, -?) is an operand, as is "-".
Options parseoptions(int argc, char** argv);

/// Seconds from 0 to 3 with decimals ("0", "0.3", "2.75", ".5") in whole milliseconds,
/// rounded to the nearest; -1 for anything else.
int pausemilliseconds(const std::string& seconds);

/// What --help prints: synopsis, options, every key, click and wheel step, where views go.
extern const char kUsage[];
