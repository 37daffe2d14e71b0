// The software real's escape loop: fast operations in 64- and 128-bit integer arithmetic for
// zeros and normal operands of moderate size, and the general SoftExtended operations elsewhere.
#include "engine/escape_soft.h"

#include <bit>

#include "engine/orbit.h"

namespace softescape {

namespace {

using u128 = unsigned __int128;
constexpr std::uint64_t kTop = extendedformat::kIntegerBit;

// hi:lo (hi's bit 63 set) rounded to nearest even into hi: lo + 2^63 - 1 carries for more than
// half, and for exactly half when hi is odd. A carry out of hi (rare) moves the exponent.
[[gnu::always_inline]] inline Part round(std::uint64_t hi, std::uint64_t lo, std::int32_t e,
                                         std::uint32_t negative) {
    unsigned long long ignored;
    hi += __builtin_add_overflow(lo, (kTop - 1) + (hi & 1), &ignored);
    if (hi == 0) [[unlikely]]
        return {kTop, e + 1, negative};
    return {hi, e, negative};
}

// The larger magnitude x and the smaller one y, y's significand split where the shift by
// d = xe - ye (0 to 63) puts it against x's: yhi:ylo is exact.
struct Aligned {
    std::uint64_t xm, yhi, ylo;
    std::int32_t xe;
};

[[gnu::always_inline]] inline Aligned align(Part x, Part y) {
    const std::int32_t d = x.e - y.e;
    return {x.m, y.m >> d, (y.m << 1) << (63 - d), x.e};  // ylo is 0 when d is 0
}

// |x| + |y|, rounded: a carry takes the sum one place down, and the bit that falls out is
// ylo's lowest, always 0 for a shift below 64. Whether it carries depends on every bit of
// both: a selection, not a branch.
[[gnu::always_inline]] inline Part magnitudesum(const Aligned& a, std::uint32_t negative) {
    unsigned long long sum;
    const bool carry = __builtin_add_overflow(a.xm, a.yhi, &sum);
    const std::uint64_t hi = carry ? (sum >> 1) | kTop : sum;
    const std::uint64_t lo = carry ? (sum << 63) | (a.ylo >> 1) : a.ylo;
    return round(hi, lo, a.xe + carry, negative);
}

// |x| - |y|, rounded; false when the difference leaves hi empty (only when d is 0 or 1), which
// the general code takes. Beyond d = 1 it moves up one place at most.
[[gnu::always_inline]] inline bool magnitudedifference(const Aligned& a, std::uint32_t negative,
                                                       Part& r) {
    const std::uint64_t lo = -a.ylo;
    const std::uint64_t hi = a.xm - a.yhi - (a.ylo != 0);
    if (hi == 0) [[unlikely]]
        return false;
    const int shift = std::countl_zero(hi);
    r = round((hi << shift) | ((lo >> 1) >> (63 - shift)), lo << shift, a.xe - shift, negative);
    return true;
}

}  // namespace

// |a| < |b|, as (exponent, significand) keys: whether the operands of a sum trade places.
[[gnu::always_inline]] inline bool smaller(Part a, Part b) {
    return ((static_cast<u128>(static_cast<std::uint32_t>(a.e)) << 64) | a.m) <
           ((static_cast<u128>(static_cast<std::uint32_t>(b.e)) << 64) | b.m);
}

// The sums the common case leaves out, |x| >= |y|: a zero operand, y more than 63 places
// below x, and a difference that cancels x's whole significand.
[[gnu::noinline]] Part addrare(Part x, Part y) {
    if (y.m == 0) return x.m != 0 ? x : Part{0, 0, x.negative & y.negative};
    if (x.e - y.e >= 66) return x;  // y is below half an ulp of x, even of x's lower neighbour
    return unpack(pack(x) + pack(y));
}

// As SoftExtended's general sum: the smaller operand aligned to the larger in a 128-bit
// window, where the sum or difference is exact; one normalization and one rounding. Zeros,
// shifts past 63 places and deep cancellation go to addrare, which an orbit takes rarely or
// always.
[[gnu::always_inline]] inline Part addinline(Part a, Part b) {
    const bool swap = smaller(a, b);
    const Part x = swap ? b : a, y = swap ? a : b;
    if (x.e - y.e >= 64 || y.m == 0) [[unlikely]]
        return addrare(x, y);
    const Aligned aligned = align(x, y);
    if (x.negative == y.negative) return magnitudesum(aligned, x.negative);
    Part r;
    if (!magnitudedifference(aligned, x.negative, r)) [[unlikely]]
        return addrare(x, y);
    return r;
}

// The significands' 128-bit product brought up to bit 127 (it starts at bit 126 or 127) and
// rounded once. A zero factor gives a zero of the product's sign.
[[gnu::always_inline]] inline Part mulinline(Part a, Part b) {
    const std::uint32_t negative = a.negative ^ b.negative;
    if (a.m == 0 || b.m == 0) [[unlikely]]
        return {0, 0, negative};
    const u128 product = static_cast<u128>(a.m) * b.m;
    const std::uint64_t hi = static_cast<std::uint64_t>(product >> 64);
    const std::uint64_t lo = static_cast<std::uint64_t>(product);
    const int low = static_cast<int>(hi >> 63) ^ 1;  // 1 when the product is below 2
    return round((hi << low) | ((lo >> 63) & low), lo << low,
                 a.e + b.e - extendedformat::kBias + 1 - low, negative);
}

// One iteration for operands that pass fast(). zr + zi and zr - zi share their operands, so
// they share the alignment: one is the sum of the magnitudes and the other their difference,
// and the product's sign is + when |zr| >= |zi|, - otherwise (equal magnitudes, a zero and long
// shifts take addinline's way).
[[gnu::always_inline]] inline void iterateinline(Part& zr, Part& zi, Part ncr, Part nci) {
    const Part twice = {zr.m, zr.e + 1, zr.negative};  // 2 zr, exactly (or a zero)
    const bool swap = smaller(zr, zi);
    const Part x = swap ? zi : zr, y = swap ? zr : zi;
    Part square;
    Part difference;
    if (x.e - y.e < 64 && y.m != 0 && magnitudedifference(align(x, y), 0, difference)) [[likely]] {
        square = mulinline(magnitudesum(align(x, y), 0), difference);
        square.negative = swap;
    } else {
        square = mulinline(addinline(zr, zi), addinline(zr, {zi.m, zi.e, zi.negative ^ 1u}));
    }
    zr = addinline(square, ncr);
    zi = addinline(mulinline(twice, zi), nci);
}

Part add(Part a, Part b) {
    return addinline(a, b);
}

Part mul(Part a, Part b) {
    return mulinline(a, b);
}

void iterate(Part& zr, Part& zi, Part ncr, Part nci) {
    iterateinline(zr, zi, ncr, nci);
}

}  // namespace softescape

namespace {

using softescape::Part;

constexpr SoftExtended kSoftBailout =
    SoftExtended::frombits(kBailoutSignExponent, kBailoutSignificand);

inline bool same(Part a, Part b) {
    return a.m == b.m && a.e == b.e && a.negative == b.negative;
}

// 0 - c, the first iteration from z = 0: -c, or +0 for a zero c of either sign.
inline Part minus(Part c) {
    return c.m != 0 ? Part{c.m, c.e, c.negative ^ 1u} : Part{0, 0, 0};
}

// x < the bailout, for a value of the fast operations or a finite one unpacked.
inline bool below(Part x) {
    constexpr Part bailout = {kBailoutSignificand, kBailoutSignExponent, 0};
    return (x.negative != 0) | softescape::smaller(x, bailout);  // no branch on the sign
}

// The loop of escapecount (and of cyclecount when detect) from the state after iteration
// o.n on: an iteration whose operands all pass softescape::fast takes the fast operations,
// every other one the general ones, which give the same bits wherever both apply. The state
// is compared with the saved one bit for bit, which implies the equality of values
// cyclecount's argument needs.
template <bool detect>
std::int32_t loop(Part pcr, Part pci, std::int32_t maxiter, const softescape::Orbit& o) {
    using namespace softescape;
    const SoftExtended cr = pack(pcr), ci = pack(pci);
    const Part ncr = {pcr.m, pcr.e, pcr.negative ^ 1u}, nci = {pci.m, pci.e, pci.negative ^ 1u};
    const bool fastc = fast(pcr) && fast(pci);
    Part zr = o.zr, zi = o.zi;
    Part savedzr = o.savedzr, savedzi = o.savedzi;
    std::int64_t saveat = o.saveat;
    std::int32_t n = o.n;
    for (;;) {
        const std::int32_t k = n++;
        if (k >= maxiter) break;
        if (fastc && fast(zr) && fast(zi)) [[likely]] {
            iterateinline(zr, zi, ncr, nci);
            // An escape of zr ends the orbit in this iteration, as one of zi does.
            if (!below(zr) || !below(zi)) break;
        } else {
            const SoftExtended two = 2;
            const SoftExtended r = pack(zr), i = pack(zi);
            const SoftExtended nr = (r + i) * (r - i) - cr;
            if (!(nr < kSoftBailout)) break;
            const SoftExtended ni = (two * r) * i - ci;
            if (!(ni < kSoftBailout)) break;
            zr = unpack(nr);
            zi = unpack(ni);
        }
        // After an iteration that passed both tests: whether the state repeats the saved one.
        if constexpr (detect) {
            if (zr.m == savedzr.m && zi.m == savedzi.m && same(zr, savedzr) && same(zi, savedzi))
                return maxiter + 1;
            if (n == saveat) {
                savedzr = zr;
                savedzi = zi;
                saveat = nextsave(saveat);
            }
        }
    }
    return n;
}

// From z = 0, whose first iteration is 0 - c, exactly: no need to multiply.
template <bool detect>
std::int32_t fromstart(SoftExtended cr, SoftExtended ci, std::int32_t maxiter) {
    using namespace softescape;
    const Part pcr = unpack(cr), pci = unpack(ci);
    softescape::Orbit o = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 0};
    if (fast(pcr) && fast(pci) && maxiter >= 1) {
        o.n = 1;
        o.zr = minus(pcr);
        o.zi = minus(pci);
        if (!below(o.zr) || !below(o.zi)) return o.n;
        if constexpr (detect) {
            // The state before the first iteration is 0: only c = 0 comes back to it.
            if (o.zr.m == 0 && o.zi.m == 0) return maxiter + 1;
            o.savedzr = o.zr;
            o.savedzi = o.zi;
            o.saveat = nextsave(o.saveat);
        }
    }
    return loop<detect>(pcr, pci, maxiter, o);
}

}  // namespace

std::int32_t softescapecount(SoftExtended cr, SoftExtended ci, std::int32_t maxiter) {
    return fromstart<false>(cr, ci, maxiter);
}

std::int32_t softcyclecount(SoftExtended cr, SoftExtended ci, std::int32_t maxiter) {
    return fromstart<true>(cr, ci, maxiter);
}

std::int32_t softescape::carryon(Part cr, Part ci, std::int32_t maxiter, bool detect,
                                 const Orbit& orbit) {
    return detect ? loop<true>(cr, ci, maxiter, orbit) : loop<false>(cr, ci, maxiter, orbit);
}

std::int32_t softescape::count(Part cr, Part ci, std::int32_t maxiter, bool detect) {
    return detect ? fromstart<true>(pack(cr), pack(ci), maxiter)
                  : fromstart<false>(pack(cr), pack(ci), maxiter);
}
