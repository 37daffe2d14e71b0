// The software extended real's general cases: zeros, denormals, infinities, NaNs, results
// out of the normal range, division, and the conversions.
#include "engine/softextended.h"

#include <algorithm>
#include <cstring>

#include "platform/system.h"

namespace {

using namespace extendedformat;
using u128 = unsigned __int128;

// What an invalid operation gives: the "real indefinite" quiet NaN.
constexpr SoftExtended kIndefinite = SoftExtended::frombits(0xFFFF, 0xC000000000000000);
// And a conversion to a 32-bit integer: the "integer indefinite".
constexpr std::int32_t kIntegerIndefinite = INT32_MIN;

thread_local unsigned sticky = 0;

void raise(unsigned exceptions) {
    sticky |= exceptions;
    const unsigned trapped = exceptions & platform::enabledfptraps();
    if (trapped != 0) platform::fptrap(trapped);
}

enum Kind { kZero, kFinite, kInfinity, kQuietNaN, kSignallingNaN, kUnsupported };

// A value taken apart. A finite one is normalized: significand bit 63 set, worth
// significand * 2^(exponent - kBias - 63), the exponent below 1 for a denormal.
struct Unpacked {
    Kind kind;
    bool negative;
    std::int32_t exponent;
    std::uint64_t significand;
};

Unpacked unpack(SoftExtended x) {
    const bool negative = (x.signexponent() & kSign) != 0;
    const std::int32_t e = x.signexponent() & kExponentMask;
    const std::uint64_t m = x.significand();
    if (e == kExponentMask) {
        if (m == kIntegerBit) return {kInfinity, negative, e, m};
        if (!(m & kIntegerBit))
            return {kUnsupported, negative, e, m};  // pseudo-NaN, pseudo-infinity
        return {(m & kQuietBit) ? kQuietNaN : kSignallingNaN, negative, e, m};
    }
    if (e == 0) {
        if (m == 0) return {kZero, negative, 0, 0};
        const int shift = std::countl_zero(m);  // 0 for a pseudo-denormal
        return {kFinite, negative, 1 - shift, m << shift};
    }
    if (!(m & kIntegerBit)) return {kUnsupported, negative, e, m};  // unnormal
    return {kFinite, negative, e, m};
}

bool anynan(const Unpacked& u) {
    return u.kind == kQuietNaN || u.kind == kSignallingNaN;
}

SoftExtended signed0(bool negative) {
    return SoftExtended::frombits(negative ? kSign : 0, 0);
}

SoftExtended infinity(bool negative) {
    return SoftExtended::frombits(
        static_cast<std::uint16_t>((negative ? kSign : 0) | kExponentMask), kIntegerBit);
}

// The value (hi:lo) * 2^(e - kBias - 127), hi's bit 63 set, rounded to nearest even into the
// format: denormalized below the normal range, infinity (and overflow) above it.
SoftExtended roundpack(bool negative, std::int32_t e, std::uint64_t hi, std::uint64_t lo) {
    const std::uint16_t sign = negative ? kSign : 0;
    constexpr std::uint64_t half = kIntegerBit;
    if (e < 1) {
        const std::int32_t shift = 1 - e;
        u128 s = (static_cast<u128>(hi) << 64) | lo;
        if (shift >= 128) {
            s = 1;  // only a sticky bit is left
        } else {
            const bool lost = (s << (128 - shift)) != 0;
            s = (s >> shift) | lost;
        }
        hi = static_cast<std::uint64_t>(s >> 64);
        lo = static_cast<std::uint64_t>(s);
        hi += (lo > half) | ((lo == half) & hi);
        // Rounding up to 2^63 gives the smallest normal, exponent 1.
        return SoftExtended::frombits(static_cast<std::uint16_t>(sign | (hi >> 63)), hi);
    }
    hi += (lo > half) | ((lo == half) & hi);
    if (hi == 0) {
        hi = kIntegerBit;
        ++e;
    }
    if (e >= kExponentMask) {
        raise(platform::kFpOverflow);
        return infinity(negative);
    }
    return SoftExtended::frombits(static_cast<std::uint16_t>(sign | e), hi);
}

// The result of an arithmetic operation with a NaN or an unsupported operand: the rules of
// the x87 for two operands (a quieted signalling NaN, the quiet one of a quiet and a
// signalling NaN, else the larger significand).
SoftExtended nanresult(const Unpacked& a, const Unpacked& b, SoftExtended x, SoftExtended y) {
    if (a.kind == kUnsupported || b.kind == kUnsupported) {
        raise(platform::kFpInvalid);
        return kIndefinite;
    }
    if (a.kind == kSignallingNaN || b.kind == kSignallingNaN) raise(platform::kFpInvalid);
    auto quiet = [](SoftExtended v) {
        return SoftExtended::frombits(v.signexponent(), v.significand() | kQuietBit);
    };
    if (!anynan(b)) return quiet(x);
    if (!anynan(a)) return quiet(y);
    if (a.kind != b.kind) return a.kind == kQuietNaN ? x : y;
    if (a.significand != b.significand) return quiet(a.significand > b.significand ? x : y);
    return quiet(a.negative ? y : x);  // equal significands: the positive one
}

// n shifted right by s places, rounded to nearest even.
std::uint64_t shiftround(std::uint64_t n, int s) {
    if (s == 0) return n;
    if (s > 64) return 0;
    if (s == 64) return n > kIntegerBit ? 1 : 0;
    const std::uint64_t kept = n >> s;
    const std::uint64_t rest = n & ((std::uint64_t{1} << s) - 1);
    const std::uint64_t half = std::uint64_t{1} << (s - 1);
    return kept + ((rest > half) | ((rest == half) & kept));
}

// The bits of x stored as an IEEE binary format with p significand bits and an exponent of
// ebits, as the unit's fst rounds and reports it.
std::uint64_t narrow(SoftExtended x, int p, int ebits) {
    const int fractionbits = p - 1;
    const std::int32_t bias = (1 << (ebits - 1)) - 1;
    const std::uint64_t fractionmask = (std::uint64_t{1} << fractionbits) - 1;
    const std::uint64_t allones = ((std::uint64_t{1} << ebits) - 1) << fractionbits;
    const std::uint64_t quiet = std::uint64_t{1} << (fractionbits - 1);
    const Unpacked u = unpack(x);
    const std::uint64_t sign = u.negative ? std::uint64_t{1} << (ebits + fractionbits) : 0;
    switch (u.kind) {
        case kUnsupported:
            raise(platform::kFpInvalid);
            return (std::uint64_t{1} << (ebits + fractionbits)) | allones | quiet;
        case kSignallingNaN:
            raise(platform::kFpInvalid);
            [[fallthrough]];
        case kQuietNaN:
            return sign | allones | quiet | ((u.significand & ~kIntegerBit) >> (63 - fractionbits));
        case kInfinity:
            return sign | allones;
        case kZero:
            return sign;
        case kFinite:
            break;
    }
    std::int32_t e = u.exponent - kBias;  // the value is significand * 2^(e - 63)
    const std::int32_t emin = 1 - bias;
    int s = 64 - p;
    if (e < emin) s += std::min(emin - e, 65);
    std::uint64_t kept = shiftround(u.significand, s);
    if (e < emin) return sign | kept;  // rounding up to 2^(p-1) gives the smallest normal
    if (kept >> p) {
        kept >>= 1;
        ++e;
    }
    if (e > bias) {
        raise(platform::kFpOverflow);
        return sign | allones;
    }
    return sign | (static_cast<std::uint64_t>(e + bias) << fractionbits) | (kept & fractionmask);
}

}  // namespace

unsigned softexceptions() {
    return sticky;
}

void clearsoftexceptions() {
    sticky = 0;
}

void SoftExtended::raiseinvalid() {
    raise(platform::kFpInvalid);
}

// The format's bytes are little-endian, as are x86-64 and ARM64 Linux.
static_assert(std::endian::native == std::endian::little);

SoftExtended SoftExtended::frombytes(const unsigned char bytes[10]) {
    SoftExtended x;
    std::memcpy(&x.m_, bytes, 8);
    std::memcpy(&x.se_, bytes + 8, 2);
    return x;
}

void SoftExtended::tobytes(unsigned char bytes[10]) const {
    std::memcpy(bytes, &m_, 8);
    std::memcpy(bytes + 8, &se_, 2);
}

SoftExtended::operator float() const {
    return std::bit_cast<float>(static_cast<std::uint32_t>(narrow(*this, 24, 8)));
}

SoftExtended::operator double() const {
    return std::bit_cast<double>(narrow(*this, 53, 11));
}

SoftExtended::operator int() const {
    const Unpacked u = unpack(*this);
    switch (u.kind) {
        case kZero:
            return 0;
        case kFinite:
            break;
        default:
            raise(platform::kFpInvalid);
            return kIntegerIndefinite;
    }
    const std::int32_t e = u.exponent - kBias;  // the value is significand * 2^(e - 63)
    if (e < 0) return 0;
    if (e >= 31) {
        // Only -2^31 (and what truncates to it) fits.
        if (u.negative && e == 31 && (u.significand >> 32) == (std::uint64_t{1} << 31))
            return INT32_MIN;
        raise(platform::kFpInvalid);
        return kIntegerIndefinite;
    }
    const std::int32_t magnitude = static_cast<std::int32_t>(u.significand >> (63 - e));
    return u.negative ? -magnitude : magnitude;
}

#if __LDBL_MANT_DIG__ == 64
SoftExtended::operator long double() const {
    long double v = 0.0L;
    unsigned char bytes[10];
    tobytes(bytes);
    std::memcpy(&v, bytes, sizeof bytes);
    return v;
}
#elif __LDBL_MANT_DIG__ == 113
SoftExtended::operator long double() const {
    static_assert(sizeof(long double) == 16);
    const unsigned e = se_ & kExponentMask;
    const bool unsupported = e != 0 && !(m_ & kIntegerBit);
    const SoftExtended x = unsupported ? kIndefinite : *this;
    // binary128 has the same sign and exponent field; its fraction is the x87 significand
    // without the integer bit, moved up by 49. A pseudo-denormal's integer bit is exponent 1.
    std::uint16_t se = x.se_;
    if ((se & kExponentMask) == 0) se |= static_cast<std::uint16_t>(x.m_ >> 63);
    const u128 bits =
        (static_cast<u128>(se) << 112) | (static_cast<u128>(x.m_ & ~kIntegerBit) << 49);
    long double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
#endif

SoftExtended SoftExtended::addsubslow(SoftExtended x, SoftExtended y, std::uint16_t flip) {
    Unpacked a = unpack(x);
    Unpacked b = unpack(y);
    if (a.kind >= kQuietNaN || b.kind >= kQuietNaN) return nanresult(a, b, x, y);
    b.negative ^= flip != 0;
    if (a.kind == kInfinity || b.kind == kInfinity) {
        if (a.kind == kInfinity && b.kind == kInfinity && a.negative != b.negative) {
            raise(platform::kFpInvalid);
            return kIndefinite;
        }
        return infinity(a.kind == kInfinity ? a.negative : b.negative);
    }
    if (a.kind == kZero && b.kind == kZero) return signed0(a.negative && b.negative);
    if (b.kind == kZero) return roundpack(a.negative, a.exponent, a.significand, 0);
    if (a.kind == kZero) return roundpack(b.negative, b.exponent, b.significand, 0);

    if (a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand))
        std::swap(a, b);
    const std::int32_t d = a.exponent - b.exponent;
    const u128 big = static_cast<u128>(a.significand) << 64;
    u128 small = static_cast<u128>(b.significand) << 64;
    if (d >= 128) {
        small = 1;  // a sticky bit, far below a's last place
    } else if (d > 0) {
        const bool lost = (small << (128 - d)) != 0;
        small = (small >> d) | lost;
    }
    std::int32_t e = a.exponent;
    u128 s;
    if (a.negative == b.negative) {
        s = big + small;
        if (s < big) {
            s = (s >> 1) | (s & 1) | (static_cast<u128>(1) << 127);
            ++e;
        }
    } else {
        s = big - small;
        if (s == 0) return SoftExtended();
        const std::uint64_t top = static_cast<std::uint64_t>(s >> 64);
        const int shift =
            top != 0 ? std::countl_zero(top) : 64 + std::countl_zero(static_cast<std::uint64_t>(s));
        s <<= shift;
        e -= shift;
    }
    return roundpack(a.negative, e, static_cast<std::uint64_t>(s >> 64),
                     static_cast<std::uint64_t>(s));
}

SoftExtended SoftExtended::mulslow(SoftExtended x, SoftExtended y) {
    const Unpacked a = unpack(x);
    const Unpacked b = unpack(y);
    if (a.kind >= kQuietNaN || b.kind >= kQuietNaN) return nanresult(a, b, x, y);
    const bool negative = a.negative != b.negative;
    if (a.kind == kInfinity || b.kind == kInfinity) {
        if (a.kind == kZero || b.kind == kZero) {
            raise(platform::kFpInvalid);
            return kIndefinite;
        }
        return infinity(negative);
    }
    if (a.kind == kZero || b.kind == kZero) return signed0(negative);
    const u128 product = static_cast<u128>(a.significand) * b.significand;
    std::uint64_t hi = static_cast<std::uint64_t>(product >> 64);
    std::uint64_t lo = static_cast<std::uint64_t>(product);
    std::int32_t e = a.exponent + b.exponent - kBias + 1;
    if (!(hi & kIntegerBit)) {
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        --e;
    }
    return roundpack(negative, e, hi, lo);
}

SoftExtended SoftExtended::div(SoftExtended x, SoftExtended y) {
    const Unpacked a = unpack(x);
    const Unpacked b = unpack(y);
    if (a.kind >= kQuietNaN || b.kind >= kQuietNaN) return nanresult(a, b, x, y);
    const bool negative = a.negative != b.negative;
    if (a.kind == kInfinity) {
        if (b.kind == kInfinity) {
            raise(platform::kFpInvalid);
            return kIndefinite;
        }
        return infinity(negative);
    }
    if (b.kind == kInfinity) return signed0(negative);
    if (b.kind == kZero) {
        if (a.kind == kZero) {
            raise(platform::kFpInvalid);
            return kIndefinite;
        }
        raise(platform::kFpDivideByZero);
        return infinity(negative);
    }
    if (a.kind == kZero) return signed0(negative);
    // Two steps of 128-by-64 division: 64 or 65 quotient bits, 64 more, and a remainder.
    const u128 n1 = static_cast<u128>(a.significand) << 64;
    const u128 q1 = n1 / b.significand;
    const std::uint64_t r1 = static_cast<std::uint64_t>(n1 % b.significand);
    const u128 n2 = static_cast<u128>(r1) << 64;
    const std::uint64_t q2 = static_cast<std::uint64_t>(n2 / b.significand);
    const bool lost = n2 % b.significand != 0;
    std::int32_t e = a.exponent - b.exponent + kBias;
    std::uint64_t hi, lo;
    if (q1 >> 64) {
        hi = static_cast<std::uint64_t>(q1 >> 1);
        lo = (static_cast<std::uint64_t>(q1) << 63) | (q2 >> 1) | (q2 & 1) | lost;
    } else {
        hi = static_cast<std::uint64_t>(q1);
        lo = q2 | lost;
        --e;
    }
    return roundpack(negative, e, hi, lo);
}

SoftExtended::Order SoftExtended::orderslow(SoftExtended x, SoftExtended y, bool signalling) {
    const Unpacked a = unpack(x);
    const Unpacked b = unpack(y);
    const bool unsupported = a.kind == kUnsupported || b.kind == kUnsupported;
    const bool signallingnan = a.kind == kSignallingNaN || b.kind == kSignallingNaN;
    if (unsupported || signallingnan || signalling) raise(platform::kFpInvalid);
    return kUnordered;
}
