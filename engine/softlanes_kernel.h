// The software real's lanes, compiled by each instruction set's file for its vector registers
// (vectorlanes.h): softescape's fast operations on whole registers of orbits, where a lane that
// meets a case they leave out keeps its state and leaves, and the loop that keeps the lanes
// busy along a row. Internal linkage throughout, like vectorlanes.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/escape.h"
#include "engine/escape_soft.h"
#include "engine/softlanes.h"
#include "vectorlanes.h"

namespace {
namespace softlanekernel {

using namespace vectorlanes;
using softescape::Part;

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
constexpr std::uint64_t kBias = 16383;
constexpr std::uint64_t kSign = 0x8000;  // a lane's sign, where the format has it
// The exponents the lanes take: those of softescape's fast operations, within its reach of 1.
constexpr std::uint64_t kLowest = kBias - softescape::kReach;
constexpr std::uint64_t kHighest = kBias + softescape::kReach;

/// softescape::Part in each lane: significand (bit 63 set: the lanes hold no zeros), biased
/// exponent, and the sign as 0 or kSign.
template <int G>
struct Values {
    V<G> m, e, s;
};

template <int G>
[[gnu::always_inline]] inline Values<G> select(M<G> c, const Values<G>& a, const Values<G>& b) {
    return {select(c, a.m, b.m), select(c, a.e, b.e), select(c, a.s, b.s)};
}

/// What decides whether a step gave softescape's bits, gathered with bitwise operations and
/// tested once, off the path from one step to the next: every rounded significand AND-ed. Each
/// must keep bit 63: a carry out of the rounding, or a difference that cancels the whole
/// significand, leaves it clear.
template <int G>
struct Checks {
    V<G> significands = ~V<G>{};
};

/// |a| < |b|: ae < be, or ae == be and am < bm; as 2 ae + 1 - (am < bm) <= 2 be, with one
/// comparison fewer.
template <int G>
[[gnu::always_inline]] inline M<G> smaller(V<G> am, V<G> ae, V<G> bm, V<G> be) {
    return ae + ae + 1 + ones(am < bm) <= be + be;
}

/// hi:lo (hi's bit 63 set) rounded to nearest even into hi: up for more than half, and for
/// exactly half when hi is odd, that is where lo > 2^63 - (hi & 1).
template <int G>
[[gnu::always_inline]] inline V<G> round(V<G> hi, V<G> lo) {
    return hi - ones(lo > kTop - (hi & 1));
}

/// An exact result before its rounding: hi's bit 63 set, lo the bits below.
template <int G>
struct Wide {
    V<G> hi, lo, e;
};

template <int G>
[[gnu::always_inline]] inline V<G> rounded(const Wide<G>& w, Checks<G>& checks) {
    const V<G> m = round(w.hi, w.lo);
    checks.significands &= m;
    return m;
}

/// The larger magnitude's significand xm and exponent xe, and the smaller one's significand
/// split where the shift by d = xe - ye puts it, as softextended's general sum aligns it in a
/// 128-bit window: yhi:ylo is exact up to 64 places. Further down y is below half of x's last
/// place, and the sum and the difference round to x, whatever ylo holds of y (0, or y's top
/// bits): but for a difference from a power of two, whose last place below is half as wide,
/// and whose rounding may then carry out of the significand: the checks catch that, and the
/// scalar loop, with the bits that fell out, decides.
template <int G>
struct Aligned {
    V<G> xm, xe, yhi, ylo;
};

template <int G>
[[gnu::always_inline]] inline Aligned<G> align(V<G> xm, V<G> xe, V<G> ym, V<G> ye) {
    const V<G> d = xe - ye;
    if constexpr (kShiftsPastWidth) {
        const V<G> up = 64 - d;
        return {xm, xe, shiftright(ym, d), shiftleft(ym, up) | shiftright(ym, 0 - up)};
    } else {
        const V<G> shift = d & 63;
        const M<G> below = d > 63;
        const V<G> ylo = select(below, ym >> (d & 1), (ym << 1) << (63 - shift));
        return {xm, xe, select(below, V<G>{}, ym >> shift), select(d > 65, V<G>{}, ylo)};
    }
}

/// |x| + |y|: a carry takes the sum one place down; the bit that falls out is ylo's lowest,
/// always 0 where the sum can carry (y less than 64 places down).
template <int G>
[[gnu::always_inline]] inline Wide<G> magnitudesum(const Aligned<G>& a) {
    const V<G> sum = a.xm + a.yhi;
    const M<G> carry = sum < a.xm;
    return {select(carry, (sum >> 1) | kTop, sum), select(carry, (sum << 63) | (a.ylo >> 1), a.ylo),
            a.xe - ones(carry)};
}

/// |x| - |y| brought up to bit 63, for the lanes of use. A difference that leaves fewer than 64
/// bits keeps bit 63 clear, and fails the checks once rounded. Beyond a shift of 1 it moves up
/// one place at most: the count of leading zeros, where it is dear, is taken only when some
/// lane needs more.
template <int G>
[[gnu::always_inline]] inline Wide<G> magnitudedifference(const Aligned<G>& a, M<G> use) {
    const V<G> lo = 0 - a.ylo;
    const V<G> hi = a.xm - a.yhi + ones(a.ylo != 0);
    V<G> shift;
    if constexpr (kCheapLeadingZeros) {
        shift = leadingzeros(hi);
    } else {
        shift = (hi >> 63) ^ 1;
        if (any(use & ((hi >> 62) == 0))) [[unlikely]]
            shift = leadingzeros(hi);
    }
    if constexpr (kShiftsPastWidth) {
        // 64 places for an empty hi: lo itself, exact where its bit 63 is set.
        return {shiftleft(hi, shift) | shiftright(lo, 64 - shift), shiftleft(lo, shift),
                a.xe - shift};
    } else {
        shift = shift & 63;
        return {(hi << shift) | ((lo >> 1) >> (63 - shift)), lo << shift, a.xe - shift};
    }
}

/// a + b rounded to nearest even: softescape::add where the checks pass.
template <int G>
[[gnu::always_inline]] inline Values<G> add(const Values<G>& a, const Values<G>& b,
                                            Checks<G>& checks) {
    const M<G> swap = smaller(a.m, a.e, b.m, b.e);
    const Values<G> x = select(swap, b, a), y = select(swap, a, b);
    const Aligned<G> aligned = align(x.m, x.e, y.m, y.e);
    const M<G> same = x.s == y.s;
    const Wide<G> sum = magnitudesum(aligned);
    const Wide<G> difference = magnitudedifference(aligned, ~same);
    const Wide<G> r = {select(same, sum.hi, difference.hi), select(same, sum.lo, difference.lo),
                       select(same, sum.e, difference.e)};
    return {rounded(r, checks), r.e, x.s};
}

/// a * b: the significands' 128-bit product brought up to bit 127 (it starts at bit 126 or
/// 127) and rounded once.
template <int G>
[[gnu::always_inline]] inline Values<G> mul(const Values<G>& a, const Values<G>& b,
                                            Checks<G>& checks) {
    V<G> hi, lo;
    mulwide(a.m, b.m, hi, lo);
    const M<G> low = ~topset(hi);  // the product is below 2
    const Wide<G> w = {select(low, (hi + hi) | (lo >> 63), hi), select(low, lo + lo, lo),
                       a.e + b.e - (kBias - 1) + ones(low)};
    return {rounded(w, checks), w.e, a.s ^ b.s};
}

/// One iteration, softescape::iterate: zr becomes (zr + zi) * (zr - zi) - cr and zi becomes
/// (2 zr) * zi - ci, of the zr before. The two factors share one alignment as the sum and the
/// difference of the magnitudes, and the product's sign is that of |zr| - |zi|.
template <int G>
[[gnu::always_inline]] inline void iterate(Values<G>& zr, Values<G>& zi, const Values<G>& ncr,
                                           const Values<G>& nci, Checks<G>& checks) {
    const M<G> swap = smaller(zr.m, zr.e, zi.m, zi.e);
    const Aligned<G> aligned = align(select(swap, zi.m, zr.m), select(swap, zi.e, zr.e),
                                     select(swap, zr.m, zi.m), select(swap, zr.e, zi.e));
    const Wide<G> sum = magnitudesum(aligned);
    const Wide<G> difference = magnitudedifference(aligned, ~M<G>{});
    const Values<G> s = {rounded(sum, checks), sum.e, V<G>{}};
    const Values<G> d = {rounded(difference, checks), difference.e, V<G>{}};
    Values<G> square = mul(s, d, checks);
    square.s = ones(swap) & kSign;
    const Values<G> twice = {zr.m, zr.e + 1, zr.s};
    const Values<G> product = mul(twice, zi, checks);
    zr = add(square, ncr, checks);
    zi = add(product, nci, checks);
}

/// Where an iteration with these checks gave softescape's bits.
template <int G>
[[gnu::always_inline]] inline M<G> passed(const Checks<G>& checks) {
    return topset(checks.significands);
}

/// Where zr or zi may have escaped: positive, with the bailout's exponent or a larger one (e - s
/// is then at least the bailout's); or may have left the lanes' reach: the OR of both exponents,
/// counted from the lowest, passes it wherever one of them does, and sometimes for the large
/// exponents of an escaping orbit's last iterations. Only those lanes need the whole
/// comparisons.
template <int G>
[[gnu::always_inline]] inline M<G> mayleave(const Values<G>& zr, const Values<G>& zi) {
    return ~topset((zr.e - zr.s - kBailoutSignExponent) & (zi.e - zi.s - kBailoutSignExponent)) |
           (((zr.e - kLowest) | (zi.e - kLowest)) > kHighest - kLowest);
}

/// Beyond the lanes' reach: for a value that has not escaped, the scalar loop carries on.
template <int G>
[[gnu::always_inline]] inline M<G> outside(const Values<G>& x) {
    return x.e - kLowest > kHighest - kLowest;
}

/// x >= the bailout (x is no NaN here).
template <int G>
[[gnu::always_inline]] inline M<G> escaped(const Values<G>& x) {
    return (x.s == 0) & ((x.e > kBailoutSignExponent) |
                         ((x.e == kBailoutSignExponent) & (x.m >= kBailoutSignificand)));
}

inline bool escaped(Part x) {
    return x.negative == 0 && (static_cast<std::uint32_t>(x.e) > kBailoutSignExponent ||
                               (static_cast<std::uint32_t>(x.e) == kBailoutSignExponent &&
                                x.m >= kBailoutSignificand));
}

/// A value the lanes take: normal, not zero, within their reach.
inline bool laneable(Part x) {
    return (x.m >> 63) != 0 && static_cast<std::uint64_t>(x.e) - kLowest <= kHighest - kLowest;
}

template <int G>
[[gnu::always_inline]] inline Part part(const Values<G>& v, int i) {
    return {lane(v.m, i), static_cast<std::int32_t>(lane(v.e, i)),
            static_cast<std::uint32_t>(lane(v.s, i) >> 15)};
}

template <int G>
[[gnu::always_inline]] inline void put(Values<G>& v, int i, Part p) {
    setlane(v.m, i, p.m);
    setlane(v.e, i, static_cast<std::uint64_t>(p.e));
    setlane(v.s, i, std::uint64_t{p.negative} << 15);
}

// ---- The tests' entry points: one register at a time from arrays, the rest of the last one
// padded with a copy of the first operands.

using One = Values<1>;

template <class Each>
void inregisters(int count, Each each) {
    for (int start = 0; start < count; start += kWidth)
        each(start, count - start < kWidth ? count - start : kWidth);
}

inline One load(const Part* p, int start, int n) {
    One v;
    for (int i = 0; i < kWidth; ++i) put(v, i, p[start + (i < n ? i : 0)]);
    return v;
}

inline void operate(char op, const Part* a, const Part* b, Part* result, bool* taken, int count) {
    inregisters(count, [&](int start, int n) {
        const One va = load(a, start, n);
        One vb = load(b, start, n);
        if (op == '-') vb.s = vb.s ^ kSign;
        Checks<1> checks;
        const One r = op == '*' ? mul(va, vb, checks) : add(va, vb, checks);
        const M<1> ok = passed(checks);
        for (int i = 0; i < n; ++i) {
            taken[start + i] = lane(ok, i) && laneable(a[start + i]) && laneable(b[start + i]);
            if (taken[start + i]) result[start + i] = part(r, i);
        }
    });
}

inline void iterate(Part* zr, Part* zi, const Part* ncr, const Part* nci, bool* taken, int count) {
    inregisters(count, [&](int start, int n) {
        One r = load(zr, start, n), i = load(zi, start, n);
        Checks<1> checks;
        iterate(r, i, load(ncr, start, n), load(nci, start, n), checks);
        const M<1> ok = passed(checks);
        for (int k = 0; k < n; ++k) {
            const int at = start + k;
            taken[at] = lane(ok, k) && laneable(zr[at]) && laneable(zi[at]) && laneable(ncr[at]) &&
                        laneable(nci[at]);
            if (taken[at]) {
                zr[at] = part(r, k);
                zi[at] = part(i, k);
            }
        }
    });
}

// ---- A row.

/// The lanes of G registers along a row: each lane on a pixel's orbit until it escapes, reaches
/// the limit, repeats a state or meets a case the lanes leave out (then the scalar loop carries
/// on from its state), and at once on the next pixel, most often without leaving the loop.
template <int G, bool detect>
class Row {
  public:
    static constexpr int kLanes = G * kWidth;

    explicit Row(const softlanes::Task& t)
        : t_(t),
          queue_{t.scratch, t.scratch + t.columns, t.scratch + std::ptrdiff_t{2} * t.columns,
                 t.scratch + std::ptrdiff_t{3} * t.columns} {}

    bool run() {
        // The pixels the lanes take, after their first iteration (0 - c, exactly): the others,
        // and those that escape at once, are counted here.
        const Part zi = {t_.ci.m, t_.ci.e, t_.ci.negative ^ 1u};
        for (int pixel = 0; pixel < t_.columns; ++pixel) {
            const Part c = t_.cr[pixel];
            const Part zr = {c.m, c.e, c.negative ^ 1u};
            if (!laneable(c)) {
                t_.counts[pixel] = softescape::count(c, t_.ci, t_.maxiter, t_.detect);
            } else if (escaped(zr) || escaped(zi)) {
                t_.counts[pixel] = 1;
            } else if (t_.maxiter == 1) {
                t_.counts[pixel] = 2;  // the limit, after that first iteration
            } else {
                queue_.m[queued_] = zr.m;
                queue_.e[queued_] = static_cast<std::uint64_t>(zr.e);
                queue_.s[queued_] = std::uint64_t{zr.negative} << 15;
                queue_.pixel[queued_] = static_cast<std::uint64_t>(pixel);
                ++queued_;
            }
        }
        nci_ = {broadcast<G>(zi.m), broadcast<G>(static_cast<std::uint64_t>(zi.e)),
                broadcast<G>(std::uint64_t{zi.negative} << 15)};
        refill(s_, ~0u >> (32 - kLanes));
        for (;;) {
            if (busy_ == 0) return true;
            // The row's last few orbits are cheaper one at a time than with the lanes empty.
            if (taken_ == queued_ && busy_ <= kTail) {
                for (std::uint32_t a = bits(s_.active); a != 0; a &= a - 1) {
                    const int lane = __builtin_ctz(a);
                    t_.counts[vectorlanes::lane(s_.pixel, lane)] = carryon(lane, false);
                }
                return true;
            }
            if (advance(kBudget)) finish();
            if (softlanes::stopped(t_)) return false;
        }
    }

  private:
    // Steps at most between two looks at the stop.
    static constexpr int kBudget = 1024;
    static constexpr int kTail = kLanes / 4;

    /// The lanes' orbits: the state after iteration n, -c, cycle detection's saved state and the
    /// iteration that saves next, the column, and whether the lane is on a pixel; and a state of
    /// the orbit a few steps back (after iteration markn), where the scalar loop carries on
    /// when an iteration fails the checks.
    struct State {
        Values<G> zr, zi, ncr, savedzr, savedzi, markzr, markzi;
        V<G> n, saveat, pixel, markn;
        M<G> active;
    };

    // Steps between two marks, and between two comparisons with the saved state: a cycle of
    // any period p is found all the same, by a comparison lcm(p, kCheck) iterations after a
    // save, once saves are that far apart.
    static constexpr int kMark = 32;
    static constexpr int kCheck = 4;

    // Up to steps iterations of every lane, on a copy of the state the compiler can keep in
    // registers. Every lane moves on whatever its verdict, so that no verdict stands between one
    // iteration and the next: a lane that escapes, reaches the limit or repeats its saved state
    // is counted and takes the next pixel of the queue; one the scalar loop must finish (from
    // its mark when its iteration failed the checks) ends the steps, with true and the verdicts
    // for finish. Cycle detection saves the state as the scalar loop does, in every lane at its
    // own iteration (the next one compared at).
    bool advance(int steps) {
        State s = s_;
        const Values<G> nci = nci_;
        const V<G> maxiter = broadcast<G>(static_cast<std::uint64_t>(t_.maxiter));
        bool handed = false;
        for (; steps > 0; --steps) {
            if (steps % kMark == 0) s.markzr = s.zr, s.markzi = s.zi, s.markn = s.n;
            Values<G> r = s.zr, i = s.zi;
            Checks<G> checks;
            iterate(r, i, s.ncr, nci, checks);
            const M<G> ok = passed(checks);
            // A lane whose iteration failed the checks ends here, and carries on from its mark.
            s.zr = r;
            s.zi = i;
            s.n = s.n + 1;
            M<G> done = ~ok | mayleave(r, i) | (s.n == maxiter);
            // Cycle detection at every kCheck-th step: the significands alone against the saved
            // state's, which rarely agree, and then the whole.
            const bool check = detect && steps % kCheck == 0;
            if (check) done |= ((r.m ^ s.savedzr.m) | (i.m ^ s.savedzi.m)) == 0;
            done = done & s.active;
            M<G> counted = {};
            if (any(done)) [[unlikely]] {
                const M<G> escape = ok & (escaped(r) | escaped(i));
                const M<G> scalar = done & (~ok | (~escape & (outside(r) | outside(i))));
                M<G> cycle = {};
                if (check) {
                    cycle = (r.m == s.savedzr.m) & (r.e == s.savedzr.e) & (r.s == s.savedzr.s) &
                            (i.m == s.savedzi.m) & (i.e == s.savedzi.e) & (i.s == s.savedzi.s);
                }
                if (any(scalar)) [[unlikely]] {
                    done_ = done, escape_ = escape, scalar_ = scalar, cycle_ = cycle;
                    failed_ = done & ~ok;
                    handed = true;
                    break;
                }
                // Escapes at n, limits and cycles at maxiter + 1.
                counted = done & (escape | (s.n == maxiter) | cycle);
                const std::uint32_t c = bits(counted);
                scatter(t_.counts, s.pixel, select(escape, s.n, maxiter + 1), c);
                s.active = s.active & ~counted;
                busy_ -= __builtin_popcount(c);
                refill(s, c);
                if (taken_ == queued_ && busy_ <= kTail) break;
            }
            if (check) {
                // The first checked iteration at or after the one the scalar loop saves at: so
                // the saved state and the states compared with it are the same steps apart.
                const M<G> save = ok & ~counted & (s.n >= s.saveat);
                s.savedzr = select(save, s.zr, s.savedzr);
                s.savedzi = select(save, s.zi, s.savedzi);
                s.saveat = select(save, s.n + (s.n >> 2) + 1, s.saveat);
            }
        }
        s_ = s;
        return handed;
    }

    // The lanes of the last advance when some must go to the scalar loop: those it finished are
    // counted and take the next pixels; the others go on.
    void finish() {
        const M<G> done = done_, escape = escape_, scalar = scalar_;
        const M<G> counted =
            done & ~scalar & (escape | (s_.n == static_cast<std::uint64_t>(t_.maxiter)) | cycle_);
        const std::uint32_t free = bits(scalar | counted);
        scatter(t_.counts, s_.pixel,
                select(escape, s_.n, broadcast<G>(static_cast<std::uint64_t>(t_.maxiter) + 1)),
                bits(counted));
        for (std::uint32_t b = bits(scalar); b != 0; b &= b - 1) {
            const int lane = __builtin_ctz(b);
            t_.counts[vectorlanes::lane(s_.pixel, lane)] =
                carryon(lane, vectorlanes::lane(failed_, lane));
        }
        s_.active = s_.active & ~lanes<G>(free);
        busy_ -= __builtin_popcount(free);
        refill(s_, free);
    }

    // Puts the next pixels of the queue into the lanes of mask, as many as are left.
    [[gnu::always_inline]] void refill(State& s, std::uint32_t mask) {
        const int left = queued_ - taken_;
        if (__builtin_popcount(mask) > left) [[unlikely]] {
            while (__builtin_popcount(mask) > left) mask &= ~(1u << (31 - __builtin_clz(mask)));
        }
        const M<G> in = lanes<G>(mask);
        const Values<G> z = {expand(s.zr.m, mask, queue_.m + taken_),
                             expand(s.zr.e, mask, queue_.e + taken_),
                             expand(s.zr.s, mask, queue_.s + taken_)};
        s.pixel = expand(s.pixel, mask, queue_.pixel + taken_);
        s.zr = z;
        s.ncr = select(in, z, s.ncr);
        s.zi = select(in, nci_, s.zi);
        s.n = select(in, broadcast<G>(1), s.n);
        s.savedzr = select(in, z, s.savedzr);  // the state of iteration 1, saved there
        s.savedzi = select(in, nci_, s.savedzi);
        s.saveat = select(in, broadcast<G>(2), s.saveat);
        s.markzr = select(in, z, s.markzr);
        s.markzi = select(in, nci_, s.markzi);
        s.markn = select(in, broadcast<G>(1), s.markn);
        s.active = s.active | in;
        taken_ += __builtin_popcount(mask);
        busy_ += __builtin_popcount(mask);
    }

    // The scalar loop from the lane's state, or from its mark (after an iteration that failed
    // the checks), with the save of that state if it is due and not made (the scalar loop saves
    // at its iteration only). From the mark the saved state starts again there: one saved after
    // it would come back at its own iteration.
    std::int32_t carryon(int lane, bool frommark) const {
        softescape::Orbit orbit = {
            part(frommark ? s_.markzr : s_.zr, lane),
            part(frommark ? s_.markzi : s_.zi, lane),
            part(s_.savedzr, lane),
            part(s_.savedzi, lane),
            static_cast<std::int64_t>(vectorlanes::lane(s_.saveat, lane)),
            static_cast<std::int32_t>(vectorlanes::lane(frommark ? s_.markn : s_.n, lane))};
        if (detect && (frommark || orbit.saveat <= orbit.n)) {
            orbit.savedzr = orbit.zr;
            orbit.savedzi = orbit.zi;
            orbit.saveat = orbit.n + orbit.n / 4 + 1;
        }
        return softescape::carryon(t_.cr[vectorlanes::lane(s_.pixel, lane)], t_.ci, t_.maxiter,
                                   t_.detect, orbit);
    }

    const softlanes::Task& t_;
    // The pixels for the lanes, in order: -cr as the lanes hold it, and the column.
    struct {
        std::uint64_t *m, *e, *s, *pixel;
    } queue_;
    int queued_ = 0;
    int taken_ = 0;
    State s_ = {};
    Values<G> nci_ = {};  // the same in every lane: -ci, and the first zi
    int busy_ = 0;        // lanes on a pixel
    // The verdicts of the step that handed lanes to the scalar loop: the lanes it may have
    // finished, those that escaped, those the scalar loop carries on (from the state before
    // that iteration when it failed the checks, or beyond the lanes' reach), those back at
    // their saved state.
    M<G> done_ = {}, escape_ = {}, scalar_ = {}, cycle_ = {}, failed_ = {};
};

template <int G>
LaneRow row(const softlanes::Task& t) {
    if (!laneable(t.ci)) return LaneRow::declined;
    const bool finished = t.detect ? Row<G, true>(t).run() : Row<G, false>(t).run();
    return finished ? LaneRow::finished : LaneRow::stopped;
}

}  // namespace softlanekernel
}  // namespace
