// Typed values off the fuzzer's bytes, the traps around an input, the scratch directory.
#include "common.h"

#include <fcntl.h>
#include <fenv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/system.h"
#include "tests/support/scratch_dir.h"

namespace fuzz {

std::uint8_t Bytes::byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
}

// Low byte first: 34 12 reads as 0x1234, and a lone last byte leaves the high half zero. The low
// byte has its own statement because two calls in one expression could run in either order.
std::uint16_t Bytes::word() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
}

// Cleared first, so a short input leaves a zero tail: with 3 bytes left and n = 10, three are
// copied and seven stay zero. Capping at size_ keeps the unsigned count from wrapping.
void Bytes::take(void* out, std::size_t n) {
    const std::size_t have = n < size_ ? n : size_;
    std::memset(out, 0, n);
    if (have > 0) std::memcpy(out, data_, have);
    data_ += have;
    size_ -= have;
}

std::string Bytes::text(std::size_t most) {
    std::string s;
    while (size_ > 0 && s.size() < most) {
        const char c = static_cast<char>(byte());
        // The NUL is consumed but not kept, so the next read starts after it.
        if (c == '\0') break;
        s += c;
    }
    return s;
}

std::string Bytes::rest() {
    std::string s(reinterpret_cast<const char*>(data_), size_);
    data_ += size_;
    size_ = 0;
    return s;
}

long double canonicalextended(const unsigned char bytes[10]) {
    unsigned char b[10];
    std::memcpy(b, bytes, sizeof b);
    const int exponent = (b[9] & 0x7F) << 8 | b[8];
    if (exponent != 0) {
        b[7] |= 0x80;
    } else {
        b[7] &= 0x7F;
    }
    if (exponent == 0x7FFF) b[7] |= 0x40;  // a NaN is a quiet one; an infinity stays one
    long double v = 0.0L;
    std::memcpy(&v, b, sizeof b);
    return v;
}

double quietdouble(const unsigned char bytes[8]) {
    std::uint64_t bits;
    std::memcpy(&bits, bytes, sizeof bits);
    constexpr std::uint64_t kExponent = 0x7FF0000000000000u, kQuiet = 0x0008000000000000u;
    // A nonzero fraction tells a NaN from an infinity: 0x7FF0000000000001 becomes
    // 0x7FF8000000000001, while 0x7FF0000000000000 stays as it is.
    if ((bits & kExponent) == kExponent && (bits & ~(kExponent | 1ull << 63)) != 0) bits |= kQuiet;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

ProgramTraps::ProgramTraps() {
    platform::enablefputraps();
}

ProgramTraps::~ProgramTraps() {
    // Flags stay raised until cleared, and one left over could trap once the next input unmasks
    // it.
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
}

namespace {

// Made for the first input that needs it, and removed at exit with whatever the inputs left.
const ScratchDir& scratch() {
    try {
        static const ScratchDir dir("quor-fuzz");
        return dir;
    } catch (const std::filesystem::filesystem_error& error) {
        failed(error.what());
    }
}

}  // namespace

const std::string& scratchdir() {
    static const std::string path = scratch().string();
    return path;
}

// The old directory is held as an open descriptor, so the destructor needs no path to return.
// Emptying is done on entry, so an input's files last until the next one.
InScratch::InScratch() : home_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(scratchdir(), ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
    if (home_ < 0 || chdir(scratchdir().c_str()) != 0) failed("cannot enter the scratch directory");
}

InScratch::~InScratch() {
    if (fchdir(home_) != 0) failed("cannot go back to the fuzzer's directory");
    close(home_);
}

void failed(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    // An abort runs no static destructors, so the scratch directory stays behind after a failed
    // check.
    std::abort();
}

}  // namespace fuzz
