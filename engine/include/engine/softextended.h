// The x87's 80-bit extended real computed with integer arithmetic, so that a processor
// without an x87 unit gives the plane the same numbers, bit for bit, as one with it.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

// The fields of the format.
namespace extendedformat {
inline constexpr std::uint16_t kSign = 0x8000;
inline constexpr std::uint16_t kExponentMask = 0x7FFF;  // all ones: infinities and NaNs
inline constexpr std::int32_t kBias = 16383;
inline constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
inline constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;  // of a NaN
}  // namespace extendedformat

// "The same as the x87" means: for the same operands, the same 10 result bytes and the same
// invalid, divide-by-zero and overflow exceptions as the unit gives under this program's
// settings (64-bit significands, rounding to nearest even, underflow and precision masked),
// for the instructions GCC emits for long double on x86-64:
// - + - * / as fadd, fsub, fmul, fdiv: gradual underflow, overflow to infinity, the "real
//   indefinite" NaN (sign set, significand C000000000000000) for an invalid operation,
//   a signalling NaN operand quieted; of a quiet and a signalling NaN the quiet one, else
//   of two NaNs the one with the larger significand (the positive one when they are equal);
// - unary minus and fabs as fchs and fabs: the sign bit alone, never an exception;
// - < <= > >= as fcomi (invalid on any NaN); == != and the free functions isless,
//   islessequal, isgreater, isgreaterequal, isunordered as fucomi (invalid only on a
//   signalling NaN);
// - from int16/int32 as fild, from float/double as fld (exact; a signalling NaN is quieted
//   and raises invalid), to float/double as fst (rounded to nearest; overflow), to int as
//   fistp with truncation (out of range or NaN: 0x80000000, the "integer indefinite", and
//   invalid).
// Denormals and pseudo-denormals (exponent 0 with the integer bit set) are operands like any
// other value; unnormals, pseudo-infinities and pseudo-NaNs (integer bit clear with a
// non-zero exponent) are accepted as the unit accepts them: each operation on them is
// invalid and gives the real indefinite. Results are always in the canonical encodings.
//
// An exception is recorded in this thread's sticky set (softexceptions). If it is among
// those enabled for the thread (platform::enabledfptraps, set by platform::enablefputraps and
// cleared by platform::FpuTrapsOff), the program stops exactly as the unit's trap stops it
// (platform::fptrap): "Floating point error: Domain." and exit status 3, say.
class SoftExtended {
  public:
    constexpr SoftExtended() = default;  // +0
    constexpr SoftExtended(std::int16_t v) : SoftExtended(static_cast<std::int32_t>(v)) {}
    constexpr SoftExtended(std::int32_t v);
    // Exact; constexpr so that constants of the plane can be written as the doubles they are.
    constexpr SoftExtended(float v);
    constexpr SoftExtended(double v);

    /// The value with these fields: sign and exponent (sign in bit 15), and the significand
    /// with its explicit integer bit 63.
    static constexpr SoftExtended frombits(std::uint16_t signexponent, std::uint64_t significand);
    constexpr std::uint16_t signexponent() const { return se_; }
    constexpr std::uint64_t significand() const { return m_; }

    /// The 10 bytes of the format, little-endian, bit for bit either way.
    static SoftExtended frombytes(const unsigned char bytes[10]);
    void tobytes(unsigned char bytes[10]) const;

    explicit operator float() const;
    explicit operator double() const;
    explicit operator int() const;  // truncated toward zero
#if __LDBL_MANT_DIG__ == 64 || __LDBL_MANT_DIG__ == 113
    /// Exact: the x87 format itself, or binary128, which holds every value of it (an
    /// unnormal, pseudo-infinity or pseudo-NaN becomes the real indefinite there). For
    /// printing with %Lg.
    explicit operator long double() const;
#endif

    // The hot operations are inlined always: in an escape loop a call costs about as much as
    // the work.
    [[gnu::always_inline]] friend SoftExtended operator+(SoftExtended a, SoftExtended b) {
        return addsub(a, b, 0);
    }
    [[gnu::always_inline]] friend SoftExtended operator-(SoftExtended a, SoftExtended b) {
        return addsub(a, b, kSign);
    }
    [[gnu::always_inline]] friend SoftExtended operator*(SoftExtended a, SoftExtended b) {
        return mul(a, b);
    }
    friend SoftExtended operator/(SoftExtended a, SoftExtended b) {
        return div(a, b);
    }
    friend constexpr SoftExtended operator-(SoftExtended a) {
        return frombits(a.se_ ^ kSign, a.m_);
    }
    friend constexpr SoftExtended fabs(SoftExtended a) {
        return frombits(a.se_ & ~kSign, a.m_);
    }

    SoftExtended& operator+=(SoftExtended b) {
        return *this = *this + b;
    }
    SoftExtended& operator-=(SoftExtended b) {
        return *this = *this - b;
    }
    SoftExtended& operator*=(SoftExtended b) {
        return *this = *this * b;
    }
    SoftExtended& operator/=(SoftExtended b) {
        return *this = *this / b;
    }

    // Signalling: a NaN operand is an invalid operation.
    [[gnu::always_inline]] friend bool operator<(SoftExtended a, SoftExtended b) {
        return order(a, b, true) == kLess;
    }
    friend bool operator>(SoftExtended a, SoftExtended b) {
        return order(b, a, true) == kLess;
    }
    friend bool operator<=(SoftExtended a, SoftExtended b) {
        return order(a, b, true) <= kEqual;
    }
    friend bool operator>=(SoftExtended a, SoftExtended b) {
        return order(b, a, true) <= kEqual;
    }
    // Quiet: only a signalling NaN is an invalid operation.
    friend bool operator==(SoftExtended a, SoftExtended b) {
        return order(a, b, false) == kEqual;
    }
    friend bool operator!=(SoftExtended a, SoftExtended b) {
        return order(a, b, false) != kEqual;
    }
    friend bool isless(SoftExtended a, SoftExtended b) {
        return order(a, b, false) == kLess;
    }
    friend bool isgreater(SoftExtended a, SoftExtended b) {
        return order(b, a, false) == kLess;
    }
    friend bool islessequal(SoftExtended a, SoftExtended b) {
        return order(a, b, false) <= kEqual;
    }
    friend bool isgreaterequal(SoftExtended a, SoftExtended b) {
        return order(b, a, false) <= kEqual;
    }
    friend bool isunordered(SoftExtended a, SoftExtended b) {
        return order(a, b, false) == kUnordered;
    }

  private:
    static constexpr std::uint16_t kSign = extendedformat::kSign;
    static constexpr std::uint16_t kExponentMask = extendedformat::kExponentMask;
    static constexpr std::int32_t kBias = extendedformat::kBias;
    static constexpr std::uint64_t kIntegerBit = extendedformat::kIntegerBit;
    enum Order { kLess, kEqual, kGreater, kUnordered };
    using u128 = unsigned __int128;

    constexpr SoftExtended(std::uint16_t signexponent, std::uint64_t significand)
        : m_(significand), se_(signexponent) {}

    // Finite, non-zero and in the usual encoding: what the fast paths take.
    static constexpr bool isnormal(SoftExtended a) {
        return static_cast<std::uint16_t>((a.se_ & kExponentMask) - 1) < kExponentMask - 1 &&
               (a.m_ & kIntegerBit) != 0;
    }
    // A value that compares: neither a NaN nor an unsupported encoding.
    static constexpr bool isordered(SoftExtended a) {
        const unsigned e = a.se_ & kExponentMask;
        if (e == 0) return true;
        return (a.m_ & kIntegerBit) != 0 && (e != kExponentMask || a.m_ == kIntegerBit);
    }
    // A fast path's result exponent that makes a normal value; else the general case decides.
    static bool inrange(std::int32_t e) {
        return static_cast<std::uint32_t>(e - 1) < kExponentMask - 1;
    }
    // Rounds hi:lo (hi's bit 63 set) to nearest even; false when it carried out of hi.
    static bool roundhigh(std::uint64_t& hi, std::uint64_t lo) {
        const std::uint64_t half = kIntegerBit;
        hi += (lo > half) | ((lo == half) & hi);
        return hi != 0;
    }

    [[gnu::always_inline]] static SoftExtended addsub(SoftExtended a, SoftExtended b,
                                                      std::uint16_t flip);
    [[gnu::always_inline]] static SoftExtended mul(SoftExtended a, SoftExtended b);
    [[gnu::always_inline]] static Order order(SoftExtended a, SoftExtended b, bool signalling);

    static constexpr SoftExtended widen(bool negative, std::uint32_t e, std::uint64_t fraction,
                                        int fractionbits, std::int32_t bias);
    // A signalling NaN converted: an invalid operation.
    static void raiseinvalid();

    // The general cases, out of line.
    static SoftExtended addsubslow(SoftExtended x, SoftExtended y, std::uint16_t flip);
    static SoftExtended mulslow(SoftExtended x, SoftExtended y);
    static SoftExtended div(SoftExtended x, SoftExtended y);
    static Order orderslow(SoftExtended x, SoftExtended y, bool signalling);

    std::uint64_t m_ = 0;   // significand, integer bit explicit
    std::uint16_t se_ = 0;  // sign (bit 15) and biased exponent
};

/// The exceptions recorded on this thread since they were last cleared, as platform's
/// FpException bits (the software's own flags, not the unit's).
unsigned softexceptions();
void clearsoftexceptions();

constexpr SoftExtended SoftExtended::frombits(std::uint16_t signexponent,
                                              std::uint64_t significand) {
    return SoftExtended(signexponent, significand);
}

constexpr SoftExtended::SoftExtended(std::int32_t v) {
    if (v == 0) return;
    const std::uint64_t magnitude =
        v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
              : static_cast<std::uint64_t>(v);
    const int shift = std::countl_zero(magnitude);
    m_ = magnitude << shift;
    se_ = static_cast<std::uint16_t>((v < 0 ? kSign : 0) | (kBias + 63 - shift));
}

// A float or double's fields as an extended real: exact, with a signalling NaN quieted.
constexpr SoftExtended SoftExtended::widen(bool negative, std::uint32_t e, std::uint64_t fraction,
                                           int fractionbits, std::int32_t bias) {
    const std::uint16_t sign = negative ? kSign : 0;
    const std::uint32_t maxexponent = static_cast<std::uint32_t>(2 * bias + 1);
    const int up = 63 - fractionbits;
    if (e == maxexponent) {
        if (fraction == 0)
            return SoftExtended(static_cast<std::uint16_t>(sign | kExponentMask), kIntegerBit);
        std::uint64_t m = kIntegerBit | (fraction << up);
        if (!(m & extendedformat::kQuietBit)) {
            raiseinvalid();
            m |= extendedformat::kQuietBit;
        }
        return SoftExtended(static_cast<std::uint16_t>(sign | kExponentMask), m);
    }
    if (e == 0) {
        if (fraction == 0) return SoftExtended(sign, 0);
        const int shift = std::countl_zero(fraction);
        // fraction * 2^(1 - bias - fractionbits) with the integer bit brought to bit 63
        const std::int32_t exponent = kBias + 1 - bias - fractionbits + 63 - shift;
        return SoftExtended(static_cast<std::uint16_t>(sign | exponent), fraction << shift);
    }
    const std::int32_t exponent = static_cast<std::int32_t>(e) - bias + kBias;
    return SoftExtended(static_cast<std::uint16_t>(sign | exponent),
                        kIntegerBit | (fraction << up));
}

constexpr SoftExtended::SoftExtended(float v) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    *this = widen(bits >> 31, (bits >> 23) & 0xFF, bits & 0x7FFFFF, 23, 127);
}

constexpr SoftExtended::SoftExtended(double v) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    *this = widen(bits >> 63, static_cast<std::uint32_t>(bits >> 52) & 0x7FF,
                  bits & ((std::uint64_t{1} << 52) - 1), 52, 1023);
}

inline SoftExtended SoftExtended::addsub(SoftExtended a, SoftExtended b, std::uint16_t flip) {
    if (isnormal(a) && isnormal(b)) {
        std::int32_t ea = a.se_ & kExponentMask;
        std::int32_t eb = b.se_ & kExponentMask;
        std::uint16_t sa = a.se_ & kSign;
        std::uint16_t sb = (b.se_ ^ flip) & kSign;
        std::uint64_t ma = a.m_, mb = b.m_;
        if (ea < eb || (ea == eb && ma < mb)) {  // |a| >= |b| from here on
            std::swap(ea, eb);
            std::swap(ma, mb);
            std::swap(sa, sb);
        }
        const std::int32_t d = ea - eb;
        if (d < 64) {
            const u128 big = static_cast<u128>(ma) << 64;
            const u128 small = (static_cast<u128>(mb) << 64) >> d;
            std::uint64_t hi, lo;
            std::int32_t e = ea;
            if (sa == sb) {
                const u128 sum = big + small;
                if (sum < big) {  // carried into bit 128
                    hi = static_cast<std::uint64_t>(sum >> 65) | kIntegerBit;
                    lo = static_cast<std::uint64_t>(sum >> 1) |
                         (static_cast<std::uint64_t>(sum) & 1);
                    ++e;
                } else {
                    hi = static_cast<std::uint64_t>(sum >> 64);
                    lo = static_cast<std::uint64_t>(sum);
                }
            } else {
                u128 difference = big - small;
                if (difference == 0) return SoftExtended();  // x - x is +0 in round to nearest
                const std::uint64_t top = static_cast<std::uint64_t>(difference >> 64);
                const int shift =
                    top != 0 ? std::countl_zero(top)
                             : 64 + std::countl_zero(static_cast<std::uint64_t>(difference));
                difference <<= shift;
                e -= shift;
                hi = static_cast<std::uint64_t>(difference >> 64);
                lo = static_cast<std::uint64_t>(difference);
            }
            if (!roundhigh(hi, lo)) {
                hi = kIntegerBit;
                ++e;
            }
            if (inrange(e)) return SoftExtended(static_cast<std::uint16_t>(sa | e), hi);
        } else if (d >= 66) {
            return SoftExtended(static_cast<std::uint16_t>(sa | ea), ma);  // b below half an ulp
        }
    }
    return addsubslow(a, b, flip);
}

inline SoftExtended SoftExtended::mul(SoftExtended a, SoftExtended b) {
    if (isnormal(a) && isnormal(b)) {
        const u128 product = static_cast<u128>(a.m_) * b.m_;
        std::uint64_t hi = static_cast<std::uint64_t>(product >> 64);
        std::uint64_t lo = static_cast<std::uint64_t>(product);
        std::int32_t e = (a.se_ & kExponentMask) + (b.se_ & kExponentMask) - kBias + 1;
        if (!(hi & kIntegerBit)) {
            hi = (hi << 1) | (lo >> 63);
            lo <<= 1;
            --e;
        }
        if (!roundhigh(hi, lo)) {
            hi = kIntegerBit;
            ++e;
        }
        if (inrange(e)) {
            const std::uint16_t sign = (a.se_ ^ b.se_) & kSign;
            return SoftExtended(static_cast<std::uint16_t>(sign | e), hi);
        }
    }
    return mulslow(a, b);
}

inline SoftExtended::Order SoftExtended::order(SoftExtended a, SoftExtended b, bool signalling) {
    if (isordered(a) && isordered(b)) {
        // Magnitudes as 128-bit keys (a pseudo-denormal weighs as exponent 1), then the sign;
        // both zeros map to 0.
        auto key = [](SoftExtended x) {
            const std::uint64_t e =
                (x.se_ & kExponentMask) | ((x.se_ & kExponentMask) == 0 ? x.m_ >> 63 : 0);
            const __int128 magnitude = static_cast<__int128>((static_cast<u128>(e) << 64) | x.m_);
            return (x.se_ & kSign) ? -magnitude : magnitude;
        };
        const __int128 ka = key(a), kb = key(b);
        return ka < kb ? kLess : ka == kb ? kEqual : kGreater;
    }
    return orderslow(a, b, signalling);
}
