// The software real's escape loop: fast operations for normal operands of moderate size, in
// branch-free 128-bit integer arithmetic, and the general SoftExtended operations elsewhere.
#include "engine/escape_soft.h"

#include <bit>

#include "engine/escape.h"

namespace softescape {

namespace {

using u128 = unsigned __int128;
constexpr std::uint64_t kTop = extendedformat::kIntegerBit;

// hi:lo (hi's bit 63 set) rounded to nearest even into hi, the exponent moved on a carry.
inline void round(std::uint64_t& hi, std::uint64_t lo, std::int32_t& e) {
    hi += (lo > kTop) | ((lo == kTop) & hi);
    const bool carried = hi == 0;
    hi |= carried ? kTop : 0;
    e += carried;
}

}  // namespace

// As SoftExtended's general sum: the smaller operand shifted into a 128-bit window with a
// sticky bit for what falls out of it, added or subtracted, normalized, rounded once. The
// selections are plain values, which compilers turn into conditional moves: the order of the
// operands and the kind of the operation are what an escape orbit makes unpredictable.
[[gnu::always_inline]] inline Part addinline(Part a, Part b) {
    const bool swap = a.e < b.e || (a.e == b.e && a.m < b.m);  // |x| >= |y| below
    const std::uint64_t xm = swap ? b.m : a.m, ym = swap ? a.m : b.m;
    const std::int32_t xe = swap ? b.e : a.e, ye = swap ? a.e : b.e;
    const std::uint32_t xneg = swap ? b.negative : a.negative;
    const std::uint32_t yneg = swap ? a.negative : b.negative;
    std::int32_t d = xe - ye;
    d = d > 127 ? 127 : d;
    const u128 big = static_cast<u128>(xm) << 64;
    u128 small = (static_cast<u128>(ym) << 64) >> d;
    // Past 64 places, y's last d - 64 bits fall out: they leave a sticky bit (at 127 places y's
    // integer bit alone is left, itself a sticky bit).
    const int lost = d - 64;
    const std::uint64_t lostmask = lost > 0 ? ~std::uint64_t{0} >> (64 - lost) : 0;
    small |= (ym & lostmask) != 0;
    const bool subtract = xneg != yneg;
    const u128 mask = -static_cast<u128>(subtract);
    u128 s = big + ((small ^ mask) - mask);
    std::int32_t e = xe;
    const bool carry = !subtract && s < big;
    s = carry ? (s >> 1) | (s & 1) | (static_cast<u128>(1) << 127) : s;
    e += carry;
    if (s == 0) return {0, 0, 0};  // x - x is +0 in round to nearest
    const std::uint64_t top = static_cast<std::uint64_t>(s >> 64);
    const int shift =
        top != 0 ? std::countl_zero(top) : 64 + std::countl_zero(static_cast<std::uint64_t>(s));
    s <<= shift;
    e -= shift;
    std::uint64_t hi = static_cast<std::uint64_t>(s >> 64);
    round(hi, static_cast<std::uint64_t>(s), e);
    return {hi, e, xneg};
}

[[gnu::always_inline]] inline Part mulinline(Part a, Part b) {
    const u128 product = static_cast<u128>(a.m) * b.m;
    std::uint64_t hi = static_cast<std::uint64_t>(product >> 64);
    std::uint64_t lo = static_cast<std::uint64_t>(product);
    std::int32_t e = a.e + b.e - extendedformat::kBias + 1;
    const unsigned low = static_cast<unsigned>(hi >> 63) ^ 1u;  // 1 when the product is below 2
    hi = (hi << low) | ((lo >> 63) & low);
    lo <<= low;
    e -= static_cast<std::int32_t>(low);
    round(hi, lo, e);
    return {hi, e, a.negative ^ b.negative};
}

Part add(Part a, Part b) {
    return addinline(a, b);
}

Part mul(Part a, Part b) {
    return mulinline(a, b);
}

}  // namespace softescape

namespace {

using softescape::Part;

constexpr SoftExtended kSoftBailout =
    SoftExtended::frombits(kBailoutSignExponent, kBailoutSignificand);

// x < the bailout for a value of the fast operations (finite, or +0).
inline bool below(Part x, Part bailout) {
    return x.negative != 0 || x.e < bailout.e || (x.e == bailout.e && x.m < bailout.m);
}

inline bool same(Part a, Part b) {
    return a.m == b.m && a.e == b.e && a.negative == b.negative;
}

// The loop of escapecount (and of cyclecount when detect): an iteration whose operands all
// pass softescape::fast takes the fast operations, every other one the general ones, which
// give the same bits wherever both apply. The fast path compares the saved state bit for bit,
// which implies the equality of values cyclecount's argument needs.
template <bool detect>
std::int32_t count(SoftExtended cr, SoftExtended ci, std::int32_t maxiter) {
    using namespace softescape;
    const Part pcr = unpack(cr), pci = unpack(ci);
    const Part ncr = {pcr.m, pcr.e, pcr.negative ^ 1u}, nci = {pci.m, pci.e, pci.negative ^ 1u};
    const Part bailout = unpack(kSoftBailout);
    const bool fastc = fast(pcr) && fast(pci);
    Part zr = {0, 0, 0}, zi = {0, 0, 0};
    Part savedzr = zr, savedzi = zi;
    std::int64_t saveat = 1;
    std::int32_t n = 0;
    // From z = 0 the first iteration gives exactly -c (0 - c is -c for c not zero): no need to
    // take the general way there.
    if (fastc && maxiter >= 1) {
        n = 1;
        zr = ncr;
        if (!below(zr, bailout)) return n;
        zi = nci;
        if (!below(zi, bailout)) return n;
        savedzr = zr;  // -c is never 0, the state before it
        savedzi = zi;
        saveat = 2;
    }
    for (;;) {
        const std::int32_t k = n++;
        if (k >= maxiter) break;
        bool done = false;
        if (fastc && fast(zr) && fast(zi)) {
            const Part t = addinline(zr, zi);
            const Part u = addinline(zr, {zi.m, zi.e, zi.negative ^ 1u});
            if (t.m != 0 && u.m != 0) {  // a zero factor takes the general way
                const Part nzr = addinline(mulinline(t, u), ncr);
                if (!below(nzr, bailout)) break;
                const Part twice = {zr.m, zr.e + 1, zr.negative};  // 2 zr, exactly
                zi = addinline(mulinline(twice, zi), nci);
                zr = nzr;
                if (!below(zi, bailout)) break;
                done = true;
            }
        }
        if (!done) {
            const SoftExtended two = 2;
            const SoftExtended r = pack(zr), i = pack(zi);
            const SoftExtended nr = (r + i) * (r - i) - cr;
            if (!(nr < kSoftBailout)) break;
            const SoftExtended ni = (two * r) * i - ci;
            if (!(ni < kSoftBailout)) break;
            zr = unpack(nr);
            zi = unpack(ni);
        }
        if constexpr (detect) {
            if (same(zr, savedzr) && same(zi, savedzi)) return maxiter + 1;
            if (n == saveat) {
                savedzr = zr;
                savedzi = zi;
                saveat *= 2;
            }
        }
    }
    return n;
}

}  // namespace

std::int32_t softescapecount(SoftExtended cr, SoftExtended ci, std::int32_t maxiter) {
    return count<false>(cr, ci, maxiter);
}

std::int32_t softcyclecount(SoftExtended cr, SoftExtended ci, std::int32_t maxiter) {
    return count<true>(cr, ci, maxiter);
}
