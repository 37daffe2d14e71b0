// Raises one exception in software extended arithmetic with the program's traps enabled, for
// checking the stop's message and exit status where death tests cannot run (under qemu-user):
// engine_softtraps invalid|divide|overflow|masked.
#include <cstdio>
#include <cstring>

#include "engine/softextended.h"
#include "platform/system.h"

namespace {

// Read through volatile so that nothing is folded at compile time.
volatile int zero = 0, one = 1, two = 2;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: engine_softtraps invalid|divide|overflow|masked\n", stderr);
        return 2;
    }
    const char* what = argv[1];
    const SoftExtended largest = SoftExtended::frombits(0x7FFE, 0xFFFFFFFFFFFFFFFF);
    platform::enablefputraps();
    SoftExtended result;
    if (std::strcmp(what, "invalid") == 0) {
        result = SoftExtended(zero) / SoftExtended(zero);
    } else if (std::strcmp(what, "divide") == 0) {
        result = SoftExtended(one) / SoftExtended(zero);
    } else if (std::strcmp(what, "overflow") == 0) {
        result = largest * SoftExtended(two);
    } else if (std::strcmp(what, "masked") == 0) {
        // The same three with the traps off: infinities and a NaN, quietly.
        platform::FpuTrapsOff off;
        result = SoftExtended(zero) / SoftExtended(zero) + SoftExtended(one) / SoftExtended(zero) +
                 largest * SoftExtended(two);
    } else {
        std::fprintf(stderr, "engine_softtraps: unknown case '%s'\n", what);
        return 2;
    }
    static_cast<void>(result);
    std::printf("no trap\n");
    return 0;
}
