// The iteration limit, the colour bands and the escape loop of every picture.
#include "engine/escape.h"

#include <algorithm>
#include <cmath>

#include "engine/escape_soft.h"
#include "engine/escape_x87.h"
#include "engine/softlanes.h"
#include "platform/system.h"

namespace {

// The values passed to putpixel; the 16-colour modes show their low four bits.
enum BandColour : std::int16_t {
    kBlack = 0,
    kBlue = 1,
    kGreen = 2,
    kRed = 4,
    kMagenta = 5,
    kDarkGrey = 56,
    kLightBlue = 57,
    kLightGreen = 58,
    kLightCyan = 59,
    kLightRed = 60,
    kYellow = 62,
};

}  // namespace

std::int32_t maxiterfor(float level) {
    if (!std::isgreater(level, 2.0f)) return 75;  // also a NaN, quietly: no invalid operation
    const double exponent = static_cast<double>(level) * 0.1412916001;
    // Beyond 6 the limit is far above the clamp; stopping here keeps exp from overflowing
    // and the conversion below in range for any zoom, infinity included.
    if (!(exponent <= 6.0)) return kMaxIterLimit;
    // The exponential and the factor enter the 80-bit product exactly, as doubles.
    const Real limit = Real(std::exp(exponent)) * Real(100.7384293);
    if (limit >= kMaxIterLimit) return kMaxIterLimit;
    return static_cast<std::int32_t>(limit);
}

std::vector<std::int32_t> percentiles(std::int32_t maxiter) {
    std::vector<std::int32_t> p(101);
    for (int q = 0; q <= 100; ++q) p[q] = maxiter * q / 100;
    return p;
}

void fillbandcolours(std::int32_t maxiter, std::int16_t* out) {
    const std::vector<std::int32_t> p = percentiles(maxiter);
    // The first band whose percentile the count passes, from the slowest down.
    struct Band {
        int q;
        BandColour value;
    };
    static const Band bands[] = {
        {100, kBlack}, {91, kDarkGrey}, {82, kMagenta},  {73, kLightCyan}, {64, kLightGreen},
        {55, kGreen},  {46, kYellow},   {37, kLightRed}, {28, kRed},       {19, kLightBlue},
    };
    for (std::int32_t n = 0; n <= maxiter + 1; ++n) {
        std::int16_t value = kBlue;
        for (const Band& b : bands) {
            if (n > p[b.q]) {
                value = b.value;
                break;
            }
        }
        out[n] = value;
    }
}

std::vector<std::int16_t> bandcolours(std::int32_t maxiter) {
    std::vector<std::int16_t> colours(maxiter + 2);
    fillbandcolours(maxiter, colours.data());
    return colours;
}

// The grouping and the one-sided tests are the picture's definition: (zr + zi)(zr - zi),
// not zr^2 - zi^2, and only a component at or above the bailout (or a NaN) escapes.
std::int32_t escapecount(Real cr, Real ci, std::int32_t maxiter) {
    const Real two = 2;
    Real zr = 0, zi = 0, zrprev = 0;
    std::int32_t n = 0;
    for (;;) {
        const std::int32_t k = n++;
        if (k >= maxiter) break;
        zr = (zr + zi) * (zr - zi) - cr;
        if (!(zr < kBailout)) break;
        zi = (two * zrprev) * zi - ci;
        if (!(zi < kBailout)) break;
        zrprev = zr;
    }
    return n;
}

// Why a repeated state proves that no escape follows, and why no count can change.
// After an iteration that passed both tests, the orbit's whole state is (zr, zi): zrprev equals
// zr then, and cr, ci are fixed. Each operation of the loop (+, -, * in round to nearest) gives
// the same value for equal operands, except that the sign of a zero result may follow the sign
// of a zero operand; and a zero of either sign gives the same value or the same NaN in every
// later operation (0 * inf is invalid either way, 0 + x is x). The tests `x < kBailout` see
// only values, and +0 and -0 are equal to them. So when a state compares equal (==) to one
// the same orbit had earlier, every later iteration repeats the tests of the cycle between
// them, all of which passed: the orbit never escapes and the count is maxiter + 1, which is
// what escapecount would reach at the limit. A NaN is equal to nothing, so it never matches
// (and a NaN part fails its test before it can be saved). The saved states follow Brent's
// scheme with a gentler growth: the state of iteration s is kept until iteration s + s/4 + 1,
// each one compared with it, and that one is kept next. A cycle of period p entered at
// iteration m is found by about iteration max(1.25 m, 5 p): interior orbits settle into their
// cycle late and their periods are short, where doubling would take them to 2 m.
std::int32_t cyclecount(Real cr, Real ci, std::int32_t maxiter) {
#ifndef QUOR_X87_REALS
    return softcyclecount(cr, ci, maxiter);  // the same loop with the fast operations
#else
    const Real two = 2;
    Real zr = 0, zi = 0, zrprev = 0;
    Real savedzr = 0, savedzi = 0;  // the state before the first iteration
    std::int64_t saveat = 1;
    std::int32_t n = 0;
    for (;;) {
        const std::int32_t k = n++;
        if (k >= maxiter) break;
        zr = (zr + zi) * (zr - zi) - cr;
        if (!(zr < kBailout)) break;
        zi = (two * zrprev) * zi - ci;
        if (!(zi < kBailout)) break;
        zrprev = zr;
        // Quiet comparisons: no invalid operation, and no NaN reaches them anyway.
        if (zr == savedzr && zi == savedzi) return maxiter + 1;
        if (n == saveat) {
            savedzr = zr;
            savedzi = zi;
            saveat = nextsave(saveat);
        }
    }
    return n;
#endif
}

namespace {
std::atomic<bool> detecting{true};

// The row in the build's lanes: the x87's, or the software real's in vector registers.
LaneRow rowlanes(const Real* cr, Real ci, int width, std::int32_t maxiter, std::int32_t* counts,
                 const std::atomic<bool>* stop, bool detect) {
#ifdef QUOR_X87_REALS
    return lanerow(cr, ci, width, maxiter, counts, stop, detect);
#else
    return softlanerow(softlanesinuse(), cr, ci, width, maxiter, counts, stop, detect);
#endif
}

// escapecount's count in the fastest plain loop the build has (the software real's takes the
// fast operations).
std::int32_t fastcount(Real cr, Real ci, std::int32_t maxiter) {
#ifndef QUOR_X87_REALS
    return softescapecount(cr, ci, maxiter);
#else
    return escapecount(cr, ci, maxiter);
#endif
}
}  // namespace

void setcycledetection(bool on) {
    detecting.store(on, std::memory_order_relaxed);
}

bool cycledetection() {
    return detecting.load(std::memory_order_relaxed);
}

void columnreals(Real xmin, Real xstep, int width, Real* cr) {
    Real c = xmin;
    for (int x = 0; x < width; ++x) {
        cr[x] = c;
        c = xstep + c;
    }
}

void rowimaginaries(Real ymax, Real ystep, int height, Real* ci) {
    Real c = ymax;
    for (int y = 0; y < height; ++y) {
        ci[y] = c;
        c = c - ystep;
    }
}

bool escaperow(const Real* cr, Real ci, int width, std::int32_t maxiter, std::int32_t* counts,
               const std::atomic<bool>* stop) {
    const platform::FpuTrapsOff masked;
    // Checking for cycles costs a few per cent where no orbit falls into one (a view with no
    // interior), so a thread checks a row only when its last row had a point that never
    // escaped. The counts are the same either way.
    thread_local bool interiornear = true;
    const bool detect = cycledetection() && interiornear;
    switch (rowlanes(cr, ci, width, maxiter, counts, stop, detect)) {
        case LaneRow::finished:
            interiornear = std::find(counts, counts + width, maxiter + 1) != counts + width;
            return true;
        case LaneRow::stopped:
            return false;
        case LaneRow::declined:
            break;
    }
    for (int x = 0; x < width; ++x) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
        // Deep in, neighbouring columns often share one real: the same point, the same count.
        counts[x] = x > 0 && samereal(cr[x], cr[x - 1]) ? counts[x - 1]
                    : detect                            ? cyclecount(cr[x], ci, maxiter)
                                                        : fastcount(cr[x], ci, maxiter);
    }
    interiornear = std::find(counts, counts + width, maxiter + 1) != counts + width;
    return true;
}
