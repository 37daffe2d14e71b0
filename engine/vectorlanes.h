// Unsigned 64-bit integers in vector lanes: the layer the software real's lanes are written in.
// A value is G registers of the processor's vector unit, each operation applied to all of them
// in turn, so that the work of G registers is interleaved for the processor to overlap. GCC's
// vector extensions give the arithmetic, the comparisons and the selections on any processor;
// the few operations they lack or compile badly (the 32 x 32 -> 64 bit product, leading zeros,
// whether any lane is set, shifts past the width, lanes to and from memory one by one) take the
// instruction set's own where the including file is compiled for AVX-512, AVX2 or NEON, and
// plain code everywhere else.
//
// Everything here has internal linkage: each instruction set's file compiles its own copy, and
// the linker must never take one file's copy (with AVX-512 in it, say) for another's.
#pragma once

#include <cstdint>

#if defined(__AVX512F__) && defined(__AVX512CD__)
#include <immintrin.h>
#define QUOR_LANES_AVX512 1
#elif defined(__AVX2__)
#include <immintrin.h>
#define QUOR_LANES_AVX2 1
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#define QUOR_LANES_NEON 1
#endif

namespace {
namespace vectorlanes {

#if defined(QUOR_LANES_AVX512)
constexpr int kBytes = 64;
constexpr const char* kInstructions = "AVX-512";
#elif defined(QUOR_LANES_AVX2)
constexpr int kBytes = 32;
constexpr const char* kInstructions = "AVX2";
#elif defined(QUOR_LANES_NEON)
constexpr int kBytes = 16;
constexpr const char* kInstructions = "NEON";
#else
constexpr int kBytes = 16;
constexpr const char* kInstructions = "plain C++";
#endif

/// The lanes of one register.
constexpr int kWidth = kBytes / 8;

/// One register of unsigned lanes, and one of masks (-1 where a comparison holds, 0 elsewhere),
/// which is what GCC's comparisons of vectors give.
typedef std::uint64_t U __attribute__((vector_size(kBytes)));
typedef std::int64_t Mask __attribute__((vector_size(kBytes)));

// ---- One register.

[[gnu::always_inline]] inline U ones(Mask m) {
    return reinterpret_cast<U>(m);
}

/// The product of the low 32 bits of each lane of a and b, 64 bits wide.
[[gnu::always_inline]] inline U mullow32(U a, U b) {
#if defined(QUOR_LANES_AVX512)
    // The masked forms here: GCC 12's plain ones warn of their own undefined pass-through.
    return reinterpret_cast<U>(
        _mm512_maskz_mul_epu32(0xFF, reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b)));
#elif defined(QUOR_LANES_AVX2)
    return reinterpret_cast<U>(
        _mm256_mul_epu32(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
#elif defined(QUOR_LANES_NEON)
    return reinterpret_cast<U>(vmull_u32(vmovn_u64(reinterpret_cast<uint64x2_t>(a)),
                                         vmovn_u64(reinterpret_cast<uint64x2_t>(b))));
#else
    const U low = U{} + 0xFFFFFFFF;
    return (a & low) * (b & low);
#endif
}

/// Whether a shift by 64 or more (a count read as unsigned) gives 0 in shiftleft and
/// shiftright at no cost, as x86's shifts by a count per lane do.
#if defined(QUOR_LANES_AVX512) || defined(QUOR_LANES_AVX2)
constexpr bool kShiftsPastWidth = true;
#else
constexpr bool kShiftsPastWidth = false;
#endif

/// x shifted by n places, n read as unsigned: 0 once n passes 63.
[[gnu::always_inline]] inline U shiftleft(U x, U n) {
#if defined(QUOR_LANES_AVX512)
    return reinterpret_cast<U>(
        _mm512_maskz_sllv_epi64(0xFF, reinterpret_cast<__m512i>(x), reinterpret_cast<__m512i>(n)));
#elif defined(QUOR_LANES_AVX2)
    return reinterpret_cast<U>(
        _mm256_sllv_epi64(reinterpret_cast<__m256i>(x), reinterpret_cast<__m256i>(n)));
#else
    return n < 64 ? x << (n & 63) : U{};
#endif
}

[[gnu::always_inline]] inline U shiftright(U x, U n) {
#if defined(QUOR_LANES_AVX512)
    return reinterpret_cast<U>(
        _mm512_maskz_srlv_epi64(0xFF, reinterpret_cast<__m512i>(x), reinterpret_cast<__m512i>(n)));
#elif defined(QUOR_LANES_AVX2)
    return reinterpret_cast<U>(
        _mm256_srlv_epi64(reinterpret_cast<__m256i>(x), reinterpret_cast<__m256i>(n)));
#else
    return n < 64 ? x >> (n & 63) : U{};
#endif
}

/// Whether the leading-zero count costs one instruction, so that it can be taken always.
#if defined(QUOR_LANES_AVX512)
constexpr bool kCheapLeadingZeros = true;
#else
constexpr bool kCheapLeadingZeros = false;
#endif

/// The leading zeros of each lane: 0 to 63, and 64 for a zero lane.
[[gnu::always_inline]] inline U leadingzeros(U x) {
#if defined(QUOR_LANES_AVX512)
    return reinterpret_cast<U>(_mm512_lzcnt_epi64(reinterpret_cast<__m512i>(x)));
#elif defined(QUOR_LANES_NEON)
    // Each half's count: the low half's counts only where the high half is empty.
    const U halves = reinterpret_cast<U>(vclzq_u32(reinterpret_cast<uint32x4_t>(x)));
    const U high = halves >> 32, low = halves & 0xFFFFFFFF;
    return high == 32 ? high + low : high;
#else
    U n = U{};
    for (int step = 32; step > 0; step /= 2) {
        const Mask empty = (x >> (64 - step)) == 0;
        n = empty ? n + step : n;
        x = empty ? x << step : x;
    }
    return n + ((x >> 63) ^ 1);
#endif
}

/// Whether any lane of m holds.
[[gnu::always_inline]] inline bool any(Mask m) {
#if defined(QUOR_LANES_AVX512)
    const __m512i v = reinterpret_cast<__m512i>(m);
    return _mm512_test_epi64_mask(v, v) != 0;
#elif defined(QUOR_LANES_AVX2)
    const __m256i v = reinterpret_cast<__m256i>(m);
    return _mm256_testz_si256(v, v) == 0;
#elif defined(QUOR_LANES_NEON)
    return vmaxvq_u32(reinterpret_cast<uint32x4_t>(m)) != 0;
#else
    std::int64_t all = 0;
    for (int i = 0; i < kWidth; ++i) all |= m[i];
    return all != 0;
#endif
}

// ---- G registers: V and M, each operation on every register.

template <int G>
struct V {
    U r[G];
};

template <int G>
struct M {
    Mask r[G];
};

/// f applied to each register of a (and b), with the registers' work side by side.
template <int G, class F>
[[gnu::always_inline]] inline V<G> map(V<G> a, F f) {
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) a.r[k] = f(a.r[k]);
    return a;
}

template <int G, class F>
[[gnu::always_inline]] inline V<G> zip(V<G> a, V<G> b, F f) {
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) a.r[k] = f(a.r[k], b.r[k]);
    return a;
}

template <int G, class F>
[[gnu::always_inline]] inline M<G> test(V<G> a, V<G> b, F f) {
    M<G> m;
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) m.r[k] = f(a.r[k], b.r[k]);
    return m;
}

template <int G, class F>
[[gnu::always_inline]] inline M<G> logic(M<G> a, M<G> b, F f) {
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) a.r[k] = f(a.r[k], b.r[k]);
    return a;
}

template <int G>
[[gnu::always_inline]] inline V<G> broadcast(std::uint64_t v) {
    return map(V<G>{}, [v](U) { return U{} + v; });
}

// Arithmetic and bitwise operations, with another value or with a number in every lane.
template <int G>
[[gnu::always_inline]] inline V<G> operator+(V<G> a, V<G> b) {
    return zip(a, b, [](U x, U y) { return x + y; });
}
template <int G>
[[gnu::always_inline]] inline V<G> operator-(V<G> a, V<G> b) {
    return zip(a, b, [](U x, U y) { return x - y; });
}
template <int G>
[[gnu::always_inline]] inline V<G> operator&(V<G> a, V<G> b) {
    return zip(a, b, [](U x, U y) { return x & y; });
}
template <int G>
[[gnu::always_inline]] inline V<G> operator|(V<G> a, V<G> b) {
    return zip(a, b, [](U x, U y) { return x | y; });
}
template <int G>
[[gnu::always_inline]] inline V<G> operator^(V<G> a, V<G> b) {
    return zip(a, b, [](U x, U y) { return x ^ y; });
}
template <int G>
[[gnu::always_inline]] inline V<G> operator+(V<G> a, std::uint64_t b) {
    return a + broadcast<G>(b);
}
template <int G>
[[gnu::always_inline]] inline V<G> operator-(V<G> a, std::uint64_t b) {
    return a - broadcast<G>(b);
}
template <int G>
[[gnu::always_inline]] inline V<G> operator-(std::uint64_t a, V<G> b) {
    return broadcast<G>(a) - b;
}
template <int G>
[[gnu::always_inline]] inline V<G> operator&(V<G> a, std::uint64_t b) {
    return a & broadcast<G>(b);
}
template <int G>
[[gnu::always_inline]] inline V<G> operator|(V<G> a, std::uint64_t b) {
    return a | broadcast<G>(b);
}
template <int G>
[[gnu::always_inline]] inline V<G> operator^(V<G> a, std::uint64_t b) {
    return a ^ broadcast<G>(b);
}
template <int G>
[[gnu::always_inline]] inline V<G>& operator&=(V<G>& a, V<G> b) {
    return a = a & b;
}
template <int G>
[[gnu::always_inline]] inline V<G> operator~(V<G> a) {
    return map(a, [](U x) { return ~x; });
}

/// Shifts by a count per lane, below 64, and by one count.
template <int G>
[[gnu::always_inline]] inline V<G> operator<<(V<G> a, V<G> n) {
    return zip(a, n, [](U x, U y) { return x << y; });
}
template <int G>
[[gnu::always_inline]] inline V<G> operator>>(V<G> a, V<G> n) {
    return zip(a, n, [](U x, U y) { return x >> y; });
}
template <int G>
[[gnu::always_inline]] inline V<G> operator<<(V<G> a, int n) {
    return map(a, [n](U x) { return x << n; });
}
template <int G>
[[gnu::always_inline]] inline V<G> operator>>(V<G> a, int n) {
    return map(a, [n](U x) { return x >> n; });
}

// Comparisons of unsigned lanes, with another value or with a number in every lane.
template <int G>
[[gnu::always_inline]] inline M<G> operator==(V<G> a, V<G> b) {
    return test(a, b, [](U x, U y) { return x == y; });
}
template <int G>
[[gnu::always_inline]] inline M<G> operator!=(V<G> a, V<G> b) {
    return test(a, b, [](U x, U y) { return x != y; });
}
template <int G>
[[gnu::always_inline]] inline M<G> operator<(V<G> a, V<G> b) {
    return test(a, b, [](U x, U y) { return x < y; });
}
template <int G>
[[gnu::always_inline]] inline M<G> operator<=(V<G> a, V<G> b) {
    return test(a, b, [](U x, U y) { return x <= y; });
}
template <int G>
[[gnu::always_inline]] inline M<G> operator>(V<G> a, V<G> b) {
    return b < a;
}
template <int G>
[[gnu::always_inline]] inline M<G> operator>=(V<G> a, V<G> b) {
    return b <= a;
}
template <int G>
[[gnu::always_inline]] inline M<G> operator==(V<G> a, std::uint64_t b) {
    return a == broadcast<G>(b);
}
template <int G>
[[gnu::always_inline]] inline M<G> operator!=(V<G> a, std::uint64_t b) {
    return a != broadcast<G>(b);
}
template <int G>
[[gnu::always_inline]] inline M<G> operator<(V<G> a, std::uint64_t b) {
    return a < broadcast<G>(b);
}
template <int G>
[[gnu::always_inline]] inline M<G> operator>(V<G> a, std::uint64_t b) {
    return a > broadcast<G>(b);
}
template <int G>
[[gnu::always_inline]] inline M<G> operator>=(V<G> a, std::uint64_t b) {
    return a >= broadcast<G>(b);
}

template <int G>
[[gnu::always_inline]] inline M<G> operator&(M<G> a, M<G> b) {
    return logic(a, b, [](Mask x, Mask y) { return x & y; });
}
template <int G>
[[gnu::always_inline]] inline M<G> operator|(M<G> a, M<G> b) {
    return logic(a, b, [](Mask x, Mask y) { return x | y; });
}
template <int G>
[[gnu::always_inline]] inline M<G>& operator|=(M<G>& a, M<G> b) {
    return a = a | b;
}
template <int G>
[[gnu::always_inline]] inline M<G> operator~(M<G> a) {
    return logic(a, a, [](Mask x, Mask) { return ~x; });
}

/// a where m holds, else b.
template <int G>
[[gnu::always_inline]] inline V<G> select(M<G> m, V<G> a, V<G> b) {
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) a.r[k] = m.r[k] ? a.r[k] : b.r[k];
    return a;
}

/// m's lanes as all ones or 0: where it holds, adding it subtracts 1.
template <int G>
[[gnu::always_inline]] inline V<G> ones(M<G> m) {
    V<G> x;
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) x.r[k] = ones(m.r[k]);
    return x;
}

/// Where x's bit 63 is set (the sign, read as signed).
template <int G>
[[gnu::always_inline]] inline M<G> topset(V<G> x) {
    return test(x, x, [](U v, U) { return reinterpret_cast<Mask>(v) < 0; });
}

template <int G>
[[gnu::always_inline]] inline V<G> shiftleft(V<G> x, V<G> n) {
    return zip(x, n, [](U v, U count) { return shiftleft(v, count); });
}

template <int G>
[[gnu::always_inline]] inline V<G> shiftright(V<G> x, V<G> n) {
    return zip(x, n, [](U v, U count) { return shiftright(v, count); });
}

template <int G>
[[gnu::always_inline]] inline V<G> leadingzeros(V<G> x) {
    return map(x, [](U v) { return leadingzeros(v); });
}

/// The 128-bit product of each lane of a and b, as its high and low 64 bits: four 32-bit
/// products and their carries.
template <int G>
[[gnu::always_inline]] inline void mulwide(V<G> a, V<G> b, V<G>& hi, V<G>& lo) {
    const V<G> a1 = a >> 32, b1 = b >> 32;
    const auto product = [](U x, U y) { return mullow32(x, y); };
    const V<G> p00 = zip(a, b, product), p01 = zip(a, b1, product);
    const V<G> p10 = zip(a1, b, product), p11 = zip(a1, b1, product);
    const V<G> t = p10 + (p00 >> 32);  // below 2^64: (2^32 - 1)^2 + 2^32 - 1
    const V<G> u = p01 + (t & 0xFFFFFFFF);
    hi = p11 + (t >> 32) + (u >> 32);
    lo = (u << 32) | (p00 & 0xFFFFFFFF);
}

/// The lanes of m as the bits of a number, lane i as bit i.
[[gnu::always_inline]] inline std::uint32_t bits(Mask m) {
#if defined(QUOR_LANES_AVX512)
    const __m512i v = reinterpret_cast<__m512i>(m);
    return _mm512_test_epi64_mask(v, v);
#elif defined(QUOR_LANES_AVX2)
    return static_cast<std::uint32_t>(_mm256_movemask_pd(reinterpret_cast<__m256d>(m)));
#else
    std::uint32_t b = 0;
    for (int i = 0; i < kWidth; ++i) b |= static_cast<std::uint32_t>(m[i] != 0) << i;
    return b;
#endif
}

template <int G>
[[gnu::always_inline]] inline std::uint32_t bits(M<G> m) {
    static_assert(G * kWidth <= 32);
    std::uint32_t b = 0;
    for (int k = 0; k < G; ++k) b |= bits(m.r[k]) << (k * kWidth);
    return b;
}

/// The mask whose lane i holds where bit i of b is set.
template <int G>
[[gnu::always_inline]] inline M<G> lanes(std::uint32_t b) {
    U index;
    for (int i = 0; i < kWidth; ++i) index[i] = static_cast<std::uint64_t>(i);
    M<G> m;
    for (int k = 0; k < G; ++k) m.r[k] = (((U{} + (b >> (k * kWidth))) >> index) & 1) != 0;
    return m;
}

#if defined(QUOR_LANES_AVX512)
/// For each mask of 8 lanes, the place in the source of each lane's value when the lanes of the
/// mask take consecutive values: the number of the mask's lanes below it, one byte per lane.
/// A permutation by it is faster than AVX-512's own expanding load.
struct ExpandIndex {
    std::uint64_t places[256];
};

constexpr ExpandIndex kExpandIndex = [] {
    ExpandIndex table = {};
    for (int m = 0; m < 256; ++m) {
        int below = 0;
        for (int i = 0; i < 8; ++i) {
            table.places[m] |= static_cast<std::uint64_t>(below) << (8 * i);
            below += (m >> i) & 1;
        }
    }
    return table;
}();
#endif

/// x with the lanes of mask (bit i for lane i) taken from src in turn, one value each.
template <int G>
[[gnu::always_inline]] inline V<G> expand(V<G> x, std::uint32_t mask, const std::uint64_t* src) {
    for (int k = 0; k < G; ++k) {
        const std::uint32_t m = (mask >> (k * kWidth)) & ((1u << kWidth) - 1);
#if defined(QUOR_LANES_AVX512)
        // The load reads no further than the values taken.
        const __m512i values =
            _mm512_maskz_loadu_epi64(static_cast<__mmask8>((1u << __builtin_popcount(m)) - 1), src);
        const __m512i places = _mm512_maskz_cvtepu8_epi64(
            0xFF, _mm_cvtsi64_si128(static_cast<long long>(kExpandIndex.places[m])));
        x.r[k] = reinterpret_cast<U>(_mm512_mask_permutexvar_epi64(
            reinterpret_cast<__m512i>(x.r[k]), static_cast<__mmask8>(m), places, values));
#else
        const std::uint64_t* from = src;
        for (int i = 0; i < kWidth; ++i) {
            if (m >> i & 1) x.r[k][i] = *from++;
        }
#endif
        src += __builtin_popcount(m);
    }
    return x;
}

/// base[index[i]] = values[i] as 32-bit integers, for the lanes i of mask.
template <int G>
[[gnu::always_inline]] inline void scatter(std::int32_t* base, V<G> index, V<G> values,
                                           std::uint32_t mask) {
    for (int k = 0; k < G; ++k) {
        const std::uint32_t m = (mask >> (k * kWidth)) & ((1u << kWidth) - 1);
#if defined(QUOR_LANES_AVX512)
        _mm512_mask_i64scatter_epi32(
            base, static_cast<__mmask8>(m), reinterpret_cast<__m512i>(index.r[k]),
            _mm512_maskz_cvtepi64_epi32(0xFF, reinterpret_cast<__m512i>(values.r[k])), 4);
#else
        for (int i = 0; i < kWidth; ++i) {
            const std::uint64_t at = index.r[k][i];
            if (m >> i & 1) base[at] = static_cast<std::int32_t>(values.r[k][i]);
        }
#endif
    }
}

template <int G>
[[gnu::always_inline]] inline bool any(M<G> m) {
    Mask all = m.r[0];
    for (int k = 1; k < G; ++k) all |= m.r[k];
    return any(all);
}

/// Lane i of x, counting through the registers in turn.
template <int G>
[[gnu::always_inline]] inline std::uint64_t lane(const V<G>& x, int i) {
    return x.r[i / kWidth][i % kWidth];
}

template <int G>
[[gnu::always_inline]] inline bool lane(const M<G>& m, int i) {
    return m.r[i / kWidth][i % kWidth] != 0;
}

template <int G>
[[gnu::always_inline]] inline void setlane(V<G>& x, int i, std::uint64_t v) {
    x.r[i / kWidth][i % kWidth] = v;
}

template <int G>
[[gnu::always_inline]] inline void setlane(M<G>& m, int i, bool v) {
    m.r[i / kWidth][i % kWidth] = v ? -1 : 0;
}

}  // namespace vectorlanes
}  // namespace
