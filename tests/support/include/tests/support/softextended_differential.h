// The software extended real held against the x87 unit, operation by operation, on random
// operands of every class: results compared bit for bit, and the invalid, divide-by-zero and
// overflow flags with the unit's. A short run in the tests, a long one among the benchmarks.
// The operands and their printing build anywhere; the comparisons need the unit.
#pragma once

#include <fenv.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/escape_soft.h"
#include "engine/softextended.h"
#include "engine/softlanes.h"
#include "platform/system.h"

namespace differential {

// xoshiro256**: fast, and the same sequence on every run for a given seed.
class Random {
  public:
    explicit Random(std::uint64_t seed) {
        for (auto& word : s_) {
            seed += 0x9E3779B97F4A7C15;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
            word = z ^ (z >> 31);
        }
    }
    std::uint64_t operator()() {
        const std::uint64_t result = std::rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = std::rotl(s_[3], 45);
        return result;
    }
    unsigned below(unsigned n) { return static_cast<unsigned>((*this)() % n); }
    bool coin() { return (*this)() & 1; }

  private:
    std::uint64_t s_[4];
};

using extendedformat::kBias;
using extendedformat::kIntegerBit;
using extendedformat::kQuietBit;

// Significands that make rounding interesting: random, sparse (few significant bits, so that
// sums and products land exactly on or next to halfway), all ones, powers of two.
inline std::uint64_t significand(Random& r) {
    switch (r.below(8)) {
        case 0:
        case 1:
        case 2:
            return r() | kIntegerBit;
        case 3:
        case 4: {
            const unsigned zeros = r.below(64);
            return ((r() | 1) << zeros) | kIntegerBit;
        }
        case 5:
            return ~std::uint64_t{0} - r.below(3);
        case 6:
            return kIntegerBit + r.below(3);
        default:
            return kIntegerBit | (r() >> r.below(64));
    }
}

inline SoftExtended make(std::uint16_t sign, std::int32_t exponent, std::uint64_t m) {
    return SoftExtended::frombits(static_cast<std::uint16_t>(sign | exponent), m);
}

// One operand from any class the unit knows.
inline SoftExtended operand(Random& r) {
    const std::uint16_t sign = r.coin() ? 0x8000 : 0;
    switch (r.below(20)) {
        case 0:
        case 1:
        case 2:
            return make(sign, 1 + static_cast<std::int32_t>(r.below(0x7FFE)), significand(r));
        case 3:
        case 4:
        case 5:
        case 6:  // near 1: cancellation, conversions, integers
            return make(sign, kBias - 70 + static_cast<std::int32_t>(r.below(140)), significand(r));
        case 7:  // the smallest normal exponents
            return make(sign, 1 + static_cast<std::int32_t>(r.below(3)), significand(r));
        case 8:  // the largest
            return make(sign, 0x7FFE - static_cast<std::int32_t>(r.below(3)), significand(r));
        case 9:
        case 10: {  // denormal
            const std::uint64_t m = (significand(r) >> (1 + r.below(63)));
            return make(sign, 0, m != 0 ? m : 1);
        }
        case 11:  // pseudo-denormal
            return make(sign, 0, significand(r));
        case 12:
            return make(sign, 0, 0);
        case 13:
            return make(sign, 0x7FFF, kIntegerBit);
        case 14:  // quiet NaN, the real indefinite among them
            return r.coin() ? make(0x8000, 0x7FFF, kIntegerBit | kQuietBit)
                            : make(sign, 0x7FFF, significand(r) | kQuietBit);
        case 15: {  // signalling NaN
            const std::uint64_t payload = significand(r) & ~kQuietBit & ~kIntegerBit;
            return make(sign, 0x7FFF, kIntegerBit | (payload != 0 ? payload : 1));
        }
        case 16:  // unnormal, pseudo-infinity, pseudo-NaN: operands the unit calls invalid
            return r.coin() ? make(sign, 1 + static_cast<std::int32_t>(r.below(0x7FFE)), r() >> 1)
                            : make(sign, 0x7FFF, r.coin() ? 0 : (r() >> 1));
        default:  // small integers and simple fractions
            return SoftExtended(static_cast<std::int32_t>(r.below(64)) - 32) /
                   SoftExtended(static_cast<std::int32_t>(1 << r.below(4)));
    }
}

inline std::int32_t exponentof(SoftExtended x) {
    return x.signexponent() & 0x7FFF;
}

// An operand of the escape loop's fast operations (softescape::fast): a normal number anywhere
// in their exponent window or near 1, with a significand that makes rounding hard, or a zero.
inline SoftExtended fastoperand(Random& r) {
    const std::uint16_t sign = r.coin() ? 0x8000 : 0;
    if (r.below(16) == 0) return make(sign, 0, 0);
    const std::int32_t reach = r.coin() ? softescape::kReach : 70;
    return make(sign, kBias - reach + static_cast<std::int32_t>(r.below(2 * reach + 1)),
                significand(r));
}

/// A pair of operands of the fast operations and what makes it hard.
struct Pair {
    const char* what;
    SoftExtended a, b;
};

/// The cases the fast operations (and the lanes) decide apart: zeros, the exponent window's
/// edges, carries out of the significand, ties, cancellation, and shifts around 64 places.
inline std::vector<Pair> edgepairs() {
    constexpr std::uint64_t kTop = extendedformat::kIntegerBit;
    constexpr std::uint64_t kOnes = ~std::uint64_t{0};
    constexpr std::int32_t kOne = extendedformat::kBias;
    constexpr std::int32_t kLow = kOne - softescape::kReach, kHigh = kOne + softescape::kReach;
    auto value = [](std::int32_t e, std::uint64_t m) { return make(0, e, m); };
    const SoftExtended zero, negativezero = -SoftExtended();
    std::vector<Pair> pairs = {
        {"zeros", zero, negativezero},
        {"zero and a value", zero, value(kOne, kTop + 5)},
        {"negative zero and a value", negativezero, value(kOne - 3, kOnes)},
        {"zero at the low edge", zero, value(kLow, kTop)},
        {"low edge", value(kLow, kOnes), value(kLow, kTop + 1)},
        {"high edge", value(kHigh, kOnes), value(kHigh, kTop)},
        {"both edges", value(kLow, kTop + 7), value(kHigh, kOnes - 2)},
        {"equal magnitudes", value(kOne, 0xC90FDAA22168C235), value(kOne, 0xC90FDAA22168C235)},
        {"carry out of the sum", value(kOne, kOnes), value(kOne, kOnes)},
        {"carry, then a tie to even", value(kOne, kTop + 1), value(kOne, kTop)},
        {"carry, then a tie up", value(kOne, kTop + 3), value(kOne, kTop)},
        {"carry of the rounding", value(kOne, kOnes), value(kOne - 64, kTop + 1)},
        {"tie one place down", value(kOne, kTop + 2), value(kOne - 1, kTop + 1)},
        {"cancellation past the significand", value(kOne, kTop), value(kOne - 1, kOnes)},
        {"cancellation to one place", value(kOne, kTop + 1), value(kOne, kTop)},
        {"63 places down", value(kOne, kTop + 1), value(kOne - 63, kOnes)},
        {"64 places down, half an ulp", value(kOne, kTop + 1), value(kOne - 64, kTop)},
        {"64 places down, even", value(kOne, kTop), value(kOne - 64, kTop)},
        {"65 places down", value(kOne, kTop), value(kOne - 65, kOnes)},
        // Below a power of two the places are half as wide: there the bit that falls out of a
        // shift by 65 decides a difference's tie, and further down the difference rounds back.
        {"65 places below a power of two, a tie", value(kOne, kTop), value(kOne - 65, kTop)},
        {"65 places below a power of two, past the tie", value(kOne, kTop),
         value(kOne - 65, kTop + 1)},
        {"64 places below a power of two", value(kOne, kTop), value(kOne - 64, kOnes)},
        {"70 places below a power of two", value(kOne, kTop), value(kOne - 70, kOnes)},
        {"66 places down", value(kOne, kTop), value(kOne - 66, kOnes)},
        {"127 places down", value(kOne, kOnes), value(kOne - 127, kTop + 1)},
        {"200 places down", value(kOne, kTop), value(kOne - 200, kTop)},
    };
    // Products just below 2^127 (a times the largest b that keeps it there): after the shift
    // up, their rounding carries out of the significand whenever they lie within 2^62 of it.
    for (std::uint64_t k = 1; k <= 40; ++k) {
        const std::uint64_t a = kTop + k * 0x0123456789ABCDEF;
        const std::uint64_t b =
            static_cast<std::uint64_t>((static_cast<unsigned __int128>(1) << 127) / a);
        pairs.push_back({"product near 2^127", value(kOne, a), value(kOne, b)});
    }
    return pairs;
}

// A second operand chosen to land the result of op on an edge: exact cancellation, the
// halfway point of a's last place, overflow and underflow of the exponent.
inline SoftExtended partner(Random& r, char op, SoftExtended a) {
    const std::uint16_t sign = r.coin() ? 0x8000 : 0;
    std::int32_t ea = exponentof(a);
    if (ea == 0 || ea == 0x7FFF) ea = 1;
    auto clamp = [](std::int32_t e) { return e < 0 ? 0 : e > 0x7FFE ? 0x7FFE : e; };
    switch (op) {
        case '+':
        case '-':
            switch (r.below(4)) {
                case 0:
                    return r.coin() ? a : -a;
                case 1:  // a neighbour
                    return make(sign, exponentof(a), a.significand() + r.below(3) - 1);
                case 2:  // 0 to 70 places below a, a power of two or not: ties and near ties
                    return make(sign, clamp(ea - static_cast<std::int32_t>(r.below(71))),
                                r.coin() ? kIntegerBit : significand(r));
                default:  // two large numbers, or two tiny ones
                    return make(sign,
                                ea >= kBias ? 0x7FFE - static_cast<std::int32_t>(r.below(2))
                                            : static_cast<std::int32_t>(r.below(3)),
                                significand(r));
            }
        case '*':
        case '/': {
            // The result's exponent near the top or near (and below) the bottom of the range.
            const std::int32_t target = r.coin() ? 0x7FFF - static_cast<std::int32_t>(r.below(3))
                                                 : 2 - static_cast<std::int32_t>(r.below(70));
            const std::int32_t eb = op == '*' ? target - ea + kBias : ea - target + kBias;
            if (eb < 1 || eb > 0x7FFE) return operand(r);
            if (op == '*' && r.coin()) {
                // Significands whose product needs 65 or 66 bits: a halfway case or nearly.
                const int bits = 64 - std::countr_zero(a.significand());
                const int want = 65 + static_cast<int>(r.below(2)) - bits;
                if (want >= 1 && want <= 64)
                    return make(sign, eb,
                                (((r() | kIntegerBit) >> (64 - want)) | 1) << (64 - want));
            }
            return make(sign, eb, significand(r));
        }
        default:  // comparisons: equal values in other encodings, neighbours
            switch (r.below(3)) {
                case 0:
                    return r.coin() ? a : -a;
                case 1:
                    if (exponentof(a) == 1)
                        return make(a.signexponent() & 0x8000, 0, a.significand());
                    if (exponentof(a) == 0 && (a.significand() & kIntegerBit))
                        return make(a.signexponent() & 0x8000, 1, a.significand());
                    return make(a.signexponent() & 0x8000, exponentof(a), a.significand() ^ 1);
                default:
                    return operand(r);
            }
    }
}

// An operand for the conversions to float, double and int: near their edges and halfway
// points as well as anywhere.
inline SoftExtended narrowingoperand(Random& r, int kind) {
    const std::uint16_t sign = r.coin() ? 0x8000 : 0;
    if (r.below(3) == 0) return operand(r);
    if (kind == 'i') {
        const std::int32_t e = kBias - 2 + static_cast<std::int32_t>(r.below(36));
        return make(sign, e,
                    r.coin() ? significand(r) : kIntegerBit | (r() >> 40 << 31) | r.below(2));
    }
    const int p = kind == 'f' ? 24 : 53;
    const std::int32_t emax = kind == 'f' ? 127 : 1023;
    const std::int32_t emin = 1 - emax;
    // The top of the range, or the bottom and the denormals below it.
    const std::int32_t e = r.coin() ? kBias + emax - 1 + static_cast<std::int32_t>(r.below(3))
                                    : kBias + emin + 1 - static_cast<std::int32_t>(r.below(p + 3));
    std::uint64_t m = significand(r);
    if (r.coin()) {  // exactly halfway between two of the narrower format's values, or beside
        const int drop = 64 - p + (e < kBias + emin ? kBias + emin - e : 0);
        if (drop < 64) {
            m = (m >> drop << drop) | (std::uint64_t{1} << (drop - 1));
            m = (m + r.below(3) - 1) | kIntegerBit;
        }
    }
    return make(sign, e, m);
}

inline std::string hex(SoftExtended x) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X %016llX", x.signexponent(),
                  static_cast<unsigned long long>(x.significand()));
    return text;
}

inline std::string flagtext(unsigned flags) {
    std::string text;
    if (flags & platform::kFpInvalid) text += "I";
    if (flags & platform::kFpDivideByZero) text += "Z";
    if (flags & platform::kFpOverflow) text += "O";
    return text.empty() ? "-" : text;
}

#if defined(__x86_64__) || defined(__i386__)

// The unit's flags, read from its status word as fetestexcept reads them, but without the
// cost of feclearexcept's environment save and load, which would dominate the run: every
// operation compared here is an x87 instruction.
inline void clearhardwareflags() {
    asm volatile("fnclex");
}

inline unsigned hardwareflags() {
    std::uint16_t status;
    asm volatile("fnstsw %0" : "=m"(status));
    // The status word's exception bits are platform's FpException bits.
    return status & (platform::kFpInvalid | platform::kFpDivideByZero | platform::kFpOverflow);
}

inline long double hardware(SoftExtended x) {
    return static_cast<long double>(x);  // the same 10 bytes
}

inline SoftExtended software(long double v) {
    unsigned char bytes[10];
    std::memcpy(bytes, &v, sizeof bytes);
    return SoftExtended::frombytes(bytes);
}

// One operation: draws its operands, computes on both sides, and on a mismatch describes it.
struct Operation {
    const char* name;
    bool (*one)(Random& r, std::string& mismatch);
};

// Volatile operands and results: the unit computes at run time, from memory, as the program's
// own code does. One set per thread, for the long run's workers.
inline thread_local volatile long double hx, hy, hresult;

// a op b on both sides: true when they agree, else the description in mismatch.
// a op b on the unit, and the exception flags it raised.
template <char op>
SoftExtended x87arithmetic(SoftExtended a, SoftExtended b, unsigned& flags) {
    hx = hardware(a);
    hy = hardware(b);
    clearhardwareflags();
    if constexpr (op == '+') hresult = hx + hy;
    if constexpr (op == '-') hresult = hx - hy;
    if constexpr (op == '*') hresult = hx * hy;
    if constexpr (op == '/') hresult = hx / hy;
    flags = hardwareflags();
    return software(hresult);
}

template <char op>
bool samearithmetic(SoftExtended a, SoftExtended b, std::string& mismatch) {
    clearsoftexceptions();
    const SoftExtended s = op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : a / b;
    const unsigned softflags = softexceptions();
    unsigned flags = 0;
    const SoftExtended x87 = x87arithmetic<op>(a, b, flags);
    if (x87.signexponent() == s.signexponent() && x87.significand() == s.significand() &&
        flags == softflags)
        return true;
    mismatch = hex(a) + " " + op + " " + hex(b) + ": x87 " + hex(x87) + " " + flagtext(flags) +
               ", software " + hex(s) + " " + flagtext(softflags);
    return false;
}

template <char op>
bool arithmetic(Random& r, std::string& mismatch) {
    const SoftExtended a = operand(r);
    return samearithmetic<op>(a, r.coin() ? operand(r) : partner(r, op, a), mismatch);
}

// The escape loop's fast + - * against the unit, on operands they take (a partner that
// leaves their range is replaced): the same bits, and no exception on either side.
template <char op>
bool fastarithmetic(Random& r, std::string& mismatch) {
    using softescape::Part;
    const SoftExtended a = fastoperand(r);
    SoftExtended b = r.coin() ? fastoperand(r) : partner(r, op, a);
    if (!softescape::fast(softescape::unpack(b))) b = fastoperand(r);
    const Part pa = softescape::unpack(a), pb = softescape::unpack(b);
    const SoftExtended s = softescape::pack(op == '+'   ? softescape::add(pa, pb)
                                            : op == '-' ? softescape::sub(pa, pb)
                                                        : softescape::mul(pa, pb));
    unsigned flags = 0;
    const SoftExtended x87 = x87arithmetic<op>(a, b, flags);
    if (x87.signexponent() == s.signexponent() && x87.significand() == s.significand() &&
        flags == 0)
        return true;
    mismatch = "fast " + hex(a) + " " + op + " " + hex(b) + ": x87 " + hex(x87) + " " +
               flagtext(flags) + ", software " + hex(s);
    return false;
}

// The same in the software real's lanes of one set: operands drawn a batch at a time, as the
// lanes take them, and each case checked in turn. Cases the lanes leave to the scalar path count
// as agreeing; that they are few, the lanes' own tests check.
template <char op, SoftLanes set>
bool lanearithmetic(Random& r, std::string& mismatch) {
    using softescape::Part;
    constexpr int kBatch = 64;
    thread_local Part a[kBatch], b[kBatch], result[kBatch];
    thread_local bool taken[kBatch];
    thread_local int next = kBatch;
    if (next == kBatch) {
        for (int i = 0; i < kBatch; ++i) {
            const SoftExtended x = fastoperand(r);
            SoftExtended y = r.coin() ? fastoperand(r) : partner(r, op, x);
            if (!softescape::fast(softescape::unpack(y))) y = fastoperand(r);
            a[i] = softescape::unpack(x);
            b[i] = softescape::unpack(y);
        }
        softlanesoperate(set, op, a, b, result, taken, kBatch);
        next = 0;
    }
    const int i = next++;
    if (!taken[i]) return true;
    const SoftExtended x = softescape::pack(a[i]), y = softescape::pack(b[i]);
    const SoftExtended s = softescape::pack(result[i]);
    unsigned flags = 0;
    const SoftExtended x87 = x87arithmetic<op>(x, y, flags);
    if (x87.signexponent() == s.signexponent() && x87.significand() == s.significand() &&
        flags == 0)
        return true;
    mismatch = std::string("lanes ") + softlanesname(set) + " " + hex(x) + " " + op + " " + hex(y) +
               ": x87 " + hex(x87) + " " + flagtext(flags) + ", lanes " + hex(s);
    return false;
}

template <char op>
bool unary(Random& r, std::string& mismatch) {
    const SoftExtended a = operand(r);
    clearsoftexceptions();
    const SoftExtended s = op == '-' ? -a : fabs(a);
    const unsigned softflags = softexceptions();
    hx = hardware(a);
    clearhardwareflags();
    if constexpr (op == '-') hresult = -hx;
    if constexpr (op == '|') hresult = __builtin_fabsl(hx);
    const unsigned flags = hardwareflags();
    const SoftExtended x87 = software(hresult);
    if (x87.signexponent() == s.signexponent() && x87.significand() == s.significand() &&
        flags == softflags)
        return true;
    mismatch = std::string(op == '-' ? "-" : "fabs ") + hex(a) + ": x87 " + hex(x87) + " " +
               flagtext(flags) + ", software " + hex(s) + " " + flagtext(softflags);
    return false;
}

enum Comparison {
    kLt,
    kLe,
    kGt,
    kGe,
    kEq,
    kNe,
    kIsLess,
    kIsLessEqual,
    kIsGreater,
    kIsGreaterEqual,
    kIsUnordered
};
inline const char* const kComparisonNames[] = {
    "<",          "<=",     ">",           ">=",        "==",
    "!=",         "isless", "islessequal", "isgreater", "isgreaterequal",
    "isunordered"};
inline thread_local volatile bool hbool;

// One comparison as the program writes it, for either type: std::isless and friends for
// long double, the type's own for SoftExtended.
template <Comparison c, class Real>
bool compare(Real a, Real b) {
    using std::isgreater, std::isgreaterequal, std::isless, std::islessequal, std::isunordered;
    switch (c) {
        case kLt:
            return a < b;
        case kLe:
            return a <= b;
        case kGt:
            return a > b;
        case kGe:
            return a >= b;
        case kEq:
            return a == b;
        case kNe:
            return a != b;
        case kIsLess:
            return isless(a, b);
        case kIsLessEqual:
            return islessequal(a, b);
        case kIsGreater:
            return isgreater(a, b);
        case kIsGreaterEqual:
            return isgreaterequal(a, b);
        case kIsUnordered:
            return isunordered(a, b);
    }
    return false;
}

template <Comparison c>
bool comparison(Random& r, std::string& mismatch) {
    const SoftExtended a = operand(r);
    const SoftExtended b = r.coin() ? operand(r) : partner(r, '<', a);
    clearsoftexceptions();
    const bool s = compare<c>(a, b);
    const unsigned softflags = softexceptions();
    hx = hardware(a);
    hy = hardware(b);
    clearhardwareflags();
    hbool = compare<c, long double>(hx, hy);
    const unsigned flags = hardwareflags();
    if (hbool == s && flags == softflags) return true;
    mismatch = hex(a) + " " + kComparisonNames[c] + " " + hex(b) + ": x87 " +
               (hbool ? "true " : "false ") + flagtext(flags) + ", software " +
               (s ? "true " : "false ") + flagtext(softflags);
    return false;
}

inline thread_local volatile std::int16_t hint16;
inline thread_local volatile std::int32_t hint32;
inline thread_local volatile float hfloat;
inline thread_local volatile double hdouble;

// Conversions into the format: k is 's' (int16), 'i' (int32), 'f' (float) or 'd' (double).
template <char k>
bool widening(Random& r, std::string& mismatch) {
    const std::uint64_t bits = r.below(4) == 0 ? r() >> r.below(64) : r();
    SoftExtended s;
    clearsoftexceptions();
    std::uint64_t source = bits;
    if constexpr (k == 's') {
        hint16 = static_cast<std::int16_t>(bits);
        s = SoftExtended(static_cast<std::int16_t>(hint16));
        source &= 0xFFFF;
    } else if constexpr (k == 'i') {
        hint32 = static_cast<std::int32_t>(bits);
        s = SoftExtended(static_cast<std::int32_t>(hint32));
        source &= 0xFFFFFFFF;
    } else if constexpr (k == 'f') {
        // Any bit pattern, and often the interesting ones: denormals, NaNs, infinities.
        std::uint32_t f = static_cast<std::uint32_t>(bits);
        if (r.coin()) f = (f & 0x807FFFFF) | (r.coin() ? 0x7F800000 : 0);
        hfloat = std::bit_cast<float>(f);
        s = SoftExtended(static_cast<float>(hfloat));
        source = f;
    } else {
        std::uint64_t d = bits;
        if (r.coin()) d = (d & 0x800FFFFFFFFFFFFF) | (r.coin() ? 0x7FF0000000000000 : 0);
        hdouble = std::bit_cast<double>(d);
        s = SoftExtended(static_cast<double>(hdouble));
        source = d;
    }
    const unsigned softflags = softexceptions();
    clearhardwareflags();
    if constexpr (k == 's') hresult = hint16;
    if constexpr (k == 'i') hresult = hint32;
    if constexpr (k == 'f') hresult = hfloat;
    if constexpr (k == 'd') hresult = hdouble;
    const unsigned flags = hardwareflags();
    const SoftExtended x87 = software(hresult);
    if (x87.signexponent() == s.signexponent() && x87.significand() == s.significand() &&
        flags == softflags)
        return true;
    char what[40];
    std::snprintf(what, sizeof what, "%s %llX",
                  k == 's'   ? "int16"
                  : k == 'i' ? "int32"
                  : k == 'f' ? "float"
                             : "double",
                  static_cast<unsigned long long>(source));
    mismatch = std::string(what) + ": x87 " + hex(x87) + " " + flagtext(flags) + ", software " +
               hex(s) + " " + flagtext(softflags);
    return false;
}

// Conversions out of the format: k is 'f' (float), 'd' (double) or 'i' (int, truncated).
// a converted on both sides: true when they agree, else the description in mismatch.
template <char k>
bool samenarrowing(SoftExtended a, std::string& mismatch) {
    clearsoftexceptions();
    std::uint64_t s = 0;
    if constexpr (k == 'f') s = std::bit_cast<std::uint32_t>(static_cast<float>(a));
    if constexpr (k == 'd') s = std::bit_cast<std::uint64_t>(static_cast<double>(a));
    if constexpr (k == 'i') s = static_cast<std::uint32_t>(static_cast<int>(a));
    const unsigned softflags = softexceptions();
    hx = hardware(a);
    clearhardwareflags();
    if constexpr (k == 'f') hfloat = static_cast<float>(hx);
    if constexpr (k == 'd') hdouble = static_cast<double>(hx);
    if constexpr (k == 'i') hint32 = static_cast<int>(hx);
    const unsigned flags = hardwareflags();
    std::uint64_t h = 0;
    if constexpr (k == 'f') h = std::bit_cast<std::uint32_t>(static_cast<float>(hfloat));
    if constexpr (k == 'd') h = std::bit_cast<std::uint64_t>(static_cast<double>(hdouble));
    if constexpr (k == 'i') h = static_cast<std::uint32_t>(hint32);
    if (h == s && flags == softflags) return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s(%s): x87 %llX %s, software %llX %s",
                  k == 'f'   ? "float"
                  : k == 'd' ? "double"
                             : "int",
                  hex(a).c_str(), static_cast<unsigned long long>(h), flagtext(flags).c_str(),
                  static_cast<unsigned long long>(s), flagtext(softflags).c_str());
    mismatch = text;
    return false;
}

template <char k>
bool narrowing(Random& r, std::string& mismatch) {
    return samenarrowing<k>(narrowingoperand(r, k), mismatch);
}

// The lanes' + - * for each set this processor runs.
inline std::vector<Operation> laneoperations() {
    const struct {
        SoftLanes set;
        Operation add, subtract, multiply;
    } sets[] = {
        {SoftLanes::generic,
         {"lanes generic +", lanearithmetic<'+', SoftLanes::generic>},
         {"lanes generic -", lanearithmetic<'-', SoftLanes::generic>},
         {"lanes generic *", lanearithmetic<'*', SoftLanes::generic>}},
        {SoftLanes::avx2,
         {"lanes AVX2 +", lanearithmetic<'+', SoftLanes::avx2>},
         {"lanes AVX2 -", lanearithmetic<'-', SoftLanes::avx2>},
         {"lanes AVX2 *", lanearithmetic<'*', SoftLanes::avx2>}},
        {SoftLanes::avx512,
         {"lanes AVX-512 +", lanearithmetic<'+', SoftLanes::avx512>},
         {"lanes AVX-512 -", lanearithmetic<'-', SoftLanes::avx512>},
         {"lanes AVX-512 *", lanearithmetic<'*', SoftLanes::avx512>}},
    };
    std::vector<Operation> running;
    for (const auto& set : sets) {
        if (!softlanesrun(set.set)) continue;
        running.push_back(set.add);
        running.push_back(set.subtract);
        running.push_back(set.multiply);
    }
    return running;
}

inline const std::vector<Operation>& operations() {
    static const std::vector<Operation> all = [] {
        std::vector<Operation> list = {
            {"add", arithmetic<'+'>},
            {"subtract", arithmetic<'-'>},
            {"multiply", arithmetic<'*'>},
            {"divide", arithmetic<'/'>},
            {"fast add", fastarithmetic<'+'>},
            {"fast subtract", fastarithmetic<'-'>},
            {"fast multiply", fastarithmetic<'*'>},
            {"negate", unary<'-'>},
            {"fabs", unary<'|'>},
            {"<", comparison<kLt>},
            {"<=", comparison<kLe>},
            {">", comparison<kGt>},
            {">=", comparison<kGe>},
            {"==", comparison<kEq>},
            {"!=", comparison<kNe>},
            {"isless", comparison<kIsLess>},
            {"islessequal", comparison<kIsLessEqual>},
            {"isgreater", comparison<kIsGreater>},
            {"isgreaterequal", comparison<kIsGreaterEqual>},
            {"isunordered", comparison<kIsUnordered>},
            {"from int16", widening<'s'>},
            {"from int32", widening<'i'>},
            {"from float", widening<'f'>},
            {"from double", widening<'d'>},
            {"to float", narrowing<'f'>},
            {"to double", narrowing<'d'>},
            {"to int", narrowing<'i'>},
        };
        for (const Operation& lanes : laneoperations()) list.push_back(lanes);
        return list;
    }();
    return all;
}

struct Tally {
    std::uint64_t count = 0;
    std::uint64_t mismatches = 0;
    std::vector<std::string> examples;  // the first few
};

// count random cases of one operation with traps masked on both sides.
inline Tally run(const Operation& operation, std::uint64_t count, std::uint64_t seed,
                 std::size_t examples = 10) {
    platform::FpuTrapsOff masked;
    Random r(seed);
    Tally tally;
    std::string mismatch;
    for (std::uint64_t i = 0; i < count; ++i) {
        ++tally.count;
        if (operation.one(r, mismatch)) continue;
        ++tally.mismatches;
        if (tally.examples.size() < examples) tally.examples.push_back(mismatch);
    }
    feclearexcept(FE_ALL_EXCEPT);
    return tally;
}

#endif

}  // namespace differential
