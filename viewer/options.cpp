// Reading the viewer's command line, and the usage that --help prints.
#include "viewer/options.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Compared after rounding: 3.0004 gives 3000 and passes, 3.0005 gives 3001 and is refused.
constexpr int kLongestPauseMs = 3000;

}  // namespace

// One pass gathers whole seconds and up to three decimals as integers. "2.75" leaves whole 2 and
// thousandths 75, padded to 750, which makes 2750. Signs, blanks, exponents and a second point all
// give -1.
int pausemilliseconds(const std::string& seconds) {
    // Read by hand: the C library's reading of numbers follows the locale's decimal point.
    long whole = 0;
    long thousandths = 0;
    int fractiondigits = 0;
    bool digits = false;
    bool point = false;
    bool roundup = false;
    for (const char c : seconds) {
        if (c == '.' && !point) {
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = true;
            if (!point) {
                whole = whole * 10 + (c - '0');
                // Leaving at the first value above 3 keeps whole from overflowing however long the
                // text is; leading zeros still pass.
                if (whole > 3) return -1;
            } else if (fractiondigits < 3) {
                thousandths = thousandths * 10 + (c - '0');
                ++fractiondigits;
            } else if (fractiondigits == 3) {
                // The fourth decimal alone decides the rounding. The count then stays at 4, so
                // later digits must still be digits but change nothing: 0.00049 gives 0.
                roundup = c >= '5';
                ++fractiondigits;
            }
        } else {
            return -1;
        }
    }
    // Refuses the empty string and a lone point, which get through the loop without a digit.
    if (!digits) return -1;
    // Scales short fractions to thousandths: ".5" holds 5 after one digit and is multiplied twice,
    // to 500.
    for (int i = std::min(fractiondigits, 3); i < 3; ++i) thousandths *= 10;
    // The rounding carries into the seconds by plain addition: 0.9995 is 999 + 1, so 1000.
    const long ms = whole * 1000 + thousandths + (roundup ? 1 : 0);
    if (ms > kLongestPauseMs) return -1;
    return static_cast<int>(ms);
}

// The first error ends the reading, with whatever was gathered before it still in the result, so
// error has to be looked at first. --help and --version do not end it, so a bad option after them
// is still reported. Of several --pause options the last one counts.
Options parseoptions(int argc, char** argv) {
    Options options;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Once "--" has been seen, even "--help" lands among the operands.
        if (ended || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            options.operands.push_back(a);
        } else if (a == "--") {
            ended = true;
        } else if (a == "--help") {
            options.help = true;
        } else if (a == "--version") {
            options.version = true;
        } else if (a == "--pause" || a.compare(0, 8, "--pause=") == 0) {
            std::string value;
            if (a == "--pause") {
                if (i + 1 >= argc) {
                    options.error = "quor: --pause needs a number of seconds from 0 to 3";
                    return options;
                }
                // The next argument is taken whatever it looks like, so "--pause --help" is an
                // error about the value '--help'.
                value = argv[++i];
            } else {
                // 8 is the length of "--pause="; with nothing after it the value is empty and is
                // refused below.
                value = a.substr(8);
            }
            options.pausems = pausemilliseconds(value);
            // A refused value leaves pausems at -1, the same as when no pause was given; only
            // error tells the two apart.
            if (options.pausems < 0) {
                options.error =
                    "quor: --pause takes a number of seconds from 0 to 3, not '" + value + "'";
                return options;
            }
        } else {
            options.error = "quor: unknown option '" + a + "' (quor --help lists the options)";
            return options;
        }
    }
    return options;
}

// A const array has internal linkage by default; the extern declaration in options.h makes this
// one visible to other files. The 0 to 3 here must agree with kLongestPauseMs, the early check on
// whole and both error messages.
const char kUsage[] =
    "Usage: quor [--pause SECONDS] [--] [VIEW]\n"
    "       quor --help | --version\n"
    "Explore the escape-time fractal of z -> z^2 - c in 80-bit precision.\n"
    "\n"
    "VIEW is a saved view: a range file, its name without .QRG, the number of a\n"
    "saved view (23 for QUOR0023.QRG), or a PNG that quor-render wrote. It is looked\n"
    "for in the views directory, then as typed from the current directory.\n"
    "\n"
    "Options:\n"
    "  --pause SECONDS   pause after a view command, 0 to 3 (default 3)\n"
    "  --help            print this and exit\n"
    "  --version         print the version and exit\n"
    "  --                end of options: what follows is VIEW\n"
    "  /?  -?  /h  -h  ?  print the short list of keys and exit with status 1\n"
    "\n"
    "Keys and mouse:\n"
    "  left click              zoom in by 2 around the pointer\n"
    "  Ctrl+left click         zoom in by 8\n"
    "  Ctrl+Shift+left click   zoom in by 16\n"
    "  Alt+left click          zoom out by 2\n"
    "  wheel step away         zoom in at the pointer (Ctrl: by 8, Ctrl+Shift: by 16)\n"
    "  wheel step toward you   zoom out by 2\n"
    "  Ctrl+right click        recentre on the pointer\n"
    "  right click             show the pointer's coordinates\n"
    "  Tab                     show the range and the magnification\n"
    "  Backspace               back to the view before the last view command\n"
    "  F2                      save the view as QUORnnnn.QRG in the views directory\n"
    "  Shift+F2                the same, and its picture beside it as QUORnnnn.png\n"
    "  F5, F6, F7              640x200, 640x350, 640x480\n"
    "  F10                     back to the built-in view\n"
    "  Space                   go on drawing after a key that held the picture\n"
    "  Alt+Enter               full screen on and off\n"
    "  Esc, closing the window quit\n"
    "\n"
    "Views are saved in $XDG_DATA_HOME/quor (by default ~/.local/share/quor) by an\n"
    "installed program, which creates it at the first save; a copy elsewhere saves\n"
    "them next to itself. See quor(1).\n";
