// The three-lane escape loop in x87 assembly, and the split of each 80-bit value into two
// doubles that it loads cheaply.
#include "engine/escape_x87.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "engine/orbit.h"

#ifdef QUOR_X87_REALS

// The lanes hold the plane's reals on the unit's register stack: they are the x87's own.
static_assert(std::is_same_v<Real, long double> && __LDBL_MANT_DIG__ == 64);

namespace {

// An 80-bit value as two doubles whose sum, rounded once in 80 bits, gives it back exactly.
struct Split {
    double hi;
    double lo;
};
static_assert(sizeof(Split) == 16, "the loop steps through the columns by shifting by 4");

// What the assembly loop reads and writes besides its registers. A lane that has no pixel
// left iterates c = 0 + i ci until the others are done, its cr pointing at zero.
struct Lanes {
    Split zero;  // first, so that an idle lane's cr pointer is the address of the whole
    Split ci;
    Real bailout;
    const Split* cr;       // the row's sampled real parts
    const Split* next;     // the next pixel's, to hand out
    const Split* end;      // past the row's last
    std::int32_t* counts;  // counts[i] for the pixel at cr[i]
    std::int64_t active;   // lanes still on a pixel of the row
    // Each lane's cycle detection (see cyclecount): the state it keeps, and the checks left
    // before it keeps a later one, a quarter more each time; none left means that the pixel
    // has kept none yet. One operand for the assembly (it takes 30 at most): the fields at the
    // fixed offsets below.
    struct {
        Real zr[3];
        Real zi[3];
        std::int64_t checksleft[3];
        std::int64_t span[3];
    } saved;
    // A lane counts down its iterations in chunks: rem in a register, the chunk's end being
    // where the lane checks for a cycle, and the iterations after this chunk in left. A
    // pixel's first chunk is kFirstCheck iterations and what is left over from whole chunks
    // (then left is a multiple of chunk); without cycle detection it is the whole maxiter.
    struct {
        std::int64_t chunk;
        std::int64_t firstchunk;
        std::int64_t firstleft;
        std::int64_t left[3];
        std::int64_t maxiter;
    } counting;
};
static_assert(offsetof(Lanes, zero) == 0, "an idle lane's cr is the address of the lanes");
static_assert(sizeof(Real) == 16 && offsetof(Lanes, saved.zi) == offsetof(Lanes, saved) + 48 &&
                  offsetof(Lanes, saved.checksleft) == offsetof(Lanes, saved) + 96 &&
                  offsetof(Lanes, saved.span) == offsetof(Lanes, saved) + 120,
              "the offsets QUOR_LANE_DONE uses");
// The assembly reaches counting through the operand of saved.
static_assert(offsetof(Lanes, counting.chunk) == offsetof(Lanes, saved) + 144 &&
                  offsetof(Lanes, counting.firstchunk) == offsetof(Lanes, saved) + 152 &&
                  offsetof(Lanes, counting.firstleft) == offsetof(Lanes, saved) + 160 &&
                  offsetof(Lanes, counting.left) == offsetof(Lanes, saved) + 168 &&
                  offsetof(Lanes, counting.maxiter) == offsetof(Lanes, saved) + 192,
              "the offsets of the chunks' counting in the assembly");

// An idle lane's count, never reached (the literal in QUOR_LANE_DONE).
constexpr std::int64_t kIdleIterations = std::int64_t{1} << 62;
static_assert(kIdleIterations == 0x4000000000000000);

// With cycle detection, a lane compares its state with the saved one at the end of each chunk
// of 4 iterations (kCheckChunk): two 80-bit loads and comparisons each time would cost more
// than the iteration itself. Any later iteration of the orbit will do, so a cycle is still
// found, a few iterations late. The chunk's end is the count reaching zero, which the loop
// tests anyway: between checks, the loop is the one without detection.
constexpr std::int64_t kCheckChunk = 4;
// The first check comes after kFirstCheck iterations: orbits take longer than that to settle
// into a cycle to the last bit, and most escaping points are gone by then. It keeps the state
// it finds, with nothing to compare it with.
constexpr std::int64_t kFirstCheck = 32;

// The loop runs three lanes, each a pixel of the row, whose zr and zi rest in st(A) and
// st(A + 1) with A = 2J for lane J; A1, A2 and A3 stand for A + 1, A + 2 and A + 3.
//
// One step of lane J, with the grouping of escapecount operation for operation:
//   T = zr + zi, D = (zr + zr) * zi, U = zr - zi, N = T * U - cr, P = D - ci.
// At most two values are pushed above the six lane registers. The unit issues one addition
// or multiplication a cycle, and the loop is bound by their number: cr comes as two doubles
// whose sum is exactly the value (one addition, where an 80-bit load would cost more), and ci,
// the same for the three lanes, is built once for the three of them, whose last operation
// P = D - ci comes after the three steps: eight operations a lane and one a pass.
// In AT&T syntax fsubrp %st, %st(i) is Intel's fsubp st(i), st: st(i) - st(0) (and fsubr,
// without the pop, likewise).
//
// The tests of lane J, after all three steps, against the bailout loaded once a pass for the
// three lanes above their registers (A1 and A2 are then the places of lane J's parts). A test
// that stops at the first failed comparison or after both gives the same count, so both come
// after both updates. The branch that takes a lane out of the loop at an escape is one the
// processor cannot predict, and it is taken one pass late: a branch on the comparisons just
// made waits for the end of the lane's step, and whatever the unit did after it, the other
// lanes' next steps among them, is thrown away with it; the comparisons of the last pass are
// done sooner, this pass's steps are still to do while the escape is dealt with, and an
// unpredictable escape costs a third less. The lane computes one iteration more, which counts
// for nothing. Then the lane counts down its iterations.
// clang-format off
#define QUOR_STEP(J, A, A1, A2, A3)                                     \
    "fld %%st(" #A ")\n\t"                                              \
    "fadd %%st(" #A2 "), %%st\n\t"       /* T */                        \
    "fld %%st(" #A1 ")\n\t"                                             \
    "fadd %%st, %%st\n\t"                                               \
    "fmul %%st(" #A3 "), %%st\n\t"       /* D, T, .. zr, zi */          \
    "fxch %%st(" #A3 ")\n\t"             /* zi, T, .. zr, D */          \
    "fsubrp %%st, %%st(" #A2 ")\n\t"     /* T, .. U, D */               \
    "fmulp %%st, %%st(" #A1 ")\n\t"      /* .. T * U, D */              \
    "fldl (%[crp" #J "])\n\t"                                           \
    "faddl 8(%[crp" #J "])\n\t"                                         \
    "fsubrp %%st, %%st(" #A1 ")\n\t"     /* .. N, D */

// The last operation of each lane's step, P = D - ci, for the three lanes at once: their D
// below the one ci built from its two doubles.
#define QUOR_CI                                                         \
    "fldl %c[ci](%[lanes])\n\t"                                         \
    "faddl %c[ci]+8(%[lanes])\n\t"                                      \
    "fsubr %%st, %%st(2)\n\t"                                           \
    "fsubr %%st, %%st(4)\n\t"                                           \
    "fsubrp %%st, %%st(6)\n\t"          /* N, P for each lane */

// escJ: whether the lane's last iteration failed a test, 0 or 1.
#define QUOR_TEST(J, A1, A2)                                            \
    "test %k[esc" #J "], %k[esc" #J "]\n\t"                             \
    "jnz .Lesc" #J "_%=\n\t"                                            \
    "fcomi %%st(" #A1 "), %%st\n\t"                                     \
    "setbe %b[esc" #J "]\n\t"            /* not N < bailout */          \
    "fcomi %%st(" #A2 "), %%st\n\t"                                     \
    "setbe %b[tmp]\n\t"                  /* not P < bailout */          \
    "or %b[tmp], %b[esc" #J "]\n\t"                                     \
    "sub $1, %[rem" #J "]\n\t"                                          \
    "jz .Lchunk" #J "_%=\n\t"                                           \
    ".Lnext" #J "_%=:\n\t"

// Out of line for lane J, whose zr is st(A) below the bailout. The check at the end of a chunk
// that is not the pixel's last: the lane's state against the saved one, equal (fucomi: ZF set,
// PF clear) and the pixel never escapes; else, when its checks are used up, or at the pixel's
// first check, the lane keeps this state instead. A state that failed its test, found out in
// the next pass, may be compared or kept: it equals no state that passed, and its pixel ends.
// The end of a pixel: its count is stored, maxiter - rem - left for an escape in the last
// pass (at the end of the last chunk, in this one), and the lane is given the next pixel of
// the row with z = 0, or left idle; the loop ends when no lane has a pixel.
#define QUOR_LANE_DONE(J, A, A1, A2)                                    \
    ".Lchunk" #J "_%=:\n\t"                                             \
    "mov %c[saved]+168+8*" #J "(%[lanes]), %[tmp]\n\t"                  \
    "test %[tmp], %[tmp]\n\t"                                           \
    "jz .Lmax" #J "_%=\n\t"                                             \
    "mov %c[saved]+144(%[lanes]), %[rem" #J "]\n\t"                     \
    "sub %[rem" #J "], %[tmp]\n\t"                                      \
    "mov %[tmp], %c[saved]+168+8*" #J "(%[lanes])\n\t"                  \
    "cmpq $0, %c[saved]+96+8*" #J "(%[lanes])\n\t"                      \
    "je .Lfirst" #J "_%=\n\t"                                           \
    "fldt %c[saved]+16*" #J "(%[lanes])\n\t"                            \
    "fucomip %%st(" #A1 "), %%st\n\t"                                   \
    "jne .Lkeep" #J "_%=\n\t"                                           \
    "jp .Lkeep" #J "_%=\n\t"                                            \
    "fldt %c[saved]+48+16*" #J "(%[lanes])\n\t"                         \
    "fucomip %%st(" #A2 "), %%st\n\t"                                   \
    "jne .Lkeep" #J "_%=\n\t"                                           \
    "jnp .Lmax" #J "_%=\n\t"                                            \
    ".Lkeep" #J "_%=:\n\t"                                              \
    "subq $1, %c[saved]+96+8*" #J "(%[lanes])\n\t"                      \
    "jnz .Lnext" #J "_%=\n\t"                                           \
    ".Lsave" #J "_%=:\n\t"                                              \
    "fld %%st(" #A ")\n\t"                                              \
    "fstpt %c[saved]+16*" #J "(%[lanes])\n\t"                           \
    "fld %%st(" #A1 ")\n\t"                                             \
    "fstpt %c[saved]+48+16*" #J "(%[lanes])\n\t"                        \
    "mov %c[saved]+120+8*" #J "(%[lanes]), %[tmp]\n\t"                  \
    "shr $2, %[tmp]\n\t"                                                \
    "add %c[saved]+120+8*" #J "(%[lanes]), %[tmp]\n\t"                  \
    "add $1, %[tmp]\n\t"                                                \
    "mov %[tmp], %c[saved]+120+8*" #J "(%[lanes])\n\t"                  \
    "mov %[tmp], %c[saved]+96+8*" #J "(%[lanes])\n\t"                   \
    "jmp .Lnext" #J "_%=\n\t"                                           \
    ".Lfirst" #J "_%=:\n\t"                                             \
    "movq $1, %c[saved]+120+8*" #J "(%[lanes])\n\t"                     \
    "jmp .Lsave" #J "_%=\n\t"                                           \
    ".Lmax" #J "_%=:\n\t"                                               \
    "test %k[esc" #J "], %k[esc" #J "]\n\t"                             \
    "jnz .Lesc" #J "_%=\n\t"                                            \
    "mov %c[saved]+192(%[lanes]), %[rem" #J "]\n\t"                     \
    "add $1, %[rem" #J "]\n\t"                                          \
    "jmp .Lcount" #J "_%=\n\t"                                          \
    ".Lesc" #J "_%=:\n\t"                                               \
    "add %c[saved]+168+8*" #J "(%[lanes]), %[rem" #J "]\n\t"            \
    "neg %[rem" #J "]\n\t"                                              \
    "add %c[saved]+192(%[lanes]), %[rem" #J "]\n\t"                     \
    ".Lcount" #J "_%=:\n\t"                                             \
    "xor %k[esc" #J "], %k[esc" #J "]\n\t"                              \
    "fldz\n\t"                                                          \
    "fst %%st(" #A1 ")\n\t"                                             \
    "fstp %%st(" #A2 ")\n\t"                                            \
    "cmp %[lanes], %[crp" #J "]\n\t"                                    \
    "je .Lagain" #J "_%=\n\t"                                           \
    "mov %[crp" #J "], %[tmp]\n\t"                                      \
    "sub %c[cr](%[lanes]), %[tmp]\n\t"                                  \
    "shr $2, %[tmp]\n\t"                                                \
    "add %c[counts](%[lanes]), %[tmp]\n\t"                              \
    "mov %k[rem" #J "], (%[tmp])\n\t"                                   \
    "movq $0, %c[saved]+96+8*" #J "(%[lanes])\n\t"                      \
    "mov %c[next](%[lanes]), %[tmp]\n\t"                                \
    "cmp %c[end](%[lanes]), %[tmp]\n\t"                                 \
    "jae .Lidle" #J "_%=\n\t"                                           \
    "mov %[tmp], %[crp" #J "]\n\t"                                      \
    "add $16, %[tmp]\n\t"                                               \
    "mov %[tmp], %c[next](%[lanes])\n\t"                                \
    "mov %c[saved]+160(%[lanes]), %[tmp]\n\t"                           \
    "mov %[tmp], %c[saved]+168+8*" #J "(%[lanes])\n\t"                  \
    "mov %c[saved]+152(%[lanes]), %[rem" #J "]\n\t"                     \
    "jmp .Lnext" #J "_%=\n\t"                                           \
    ".Lidle" #J "_%=:\n\t"                                              \
    "mov %[lanes], %[crp" #J "]\n\t"                                    \
    "movabs $0x4000000000000000, %[rem" #J "]\n\t"                      \
    "subq $1, %c[active](%[lanes])\n\t"                                 \
    "jz .Lendall_%=\n\t"                                                \
    "jmp .Lnext" #J "_%=\n\t"                                           \
    ".Lagain" #J "_%=:\n\t"              /* an idle lane's escape */    \
    "movabs $0x4000000000000000, %[rem" #J "]\n\t"                      \
    "jmp .Lnext" #J "_%=\n\t"

// The whole loop.
#define QUOR_LANES \
    asm volatile(                                                                                \
        "fldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n\t"                                       \
        ".Lloop_%=:\n\t"                                                                         \
        QUOR_STEP(0, 0, 1, 2, 3)                                                                 \
        QUOR_STEP(1, 2, 3, 4, 5)                                                                 \
        QUOR_STEP(2, 4, 5, 6, 7)                                                                 \
        QUOR_CI                                                                                  \
        "fldt %c[bailout](%[lanes])\n\t"                                                         \
        QUOR_TEST(0, 1, 2)                                                                       \
        QUOR_TEST(1, 3, 4)                                                                       \
        QUOR_TEST(2, 5, 6)                                                                       \
        "fstp %%st(0)\n\t"                                                                       \
        "cmpb $0, (%[stop])\n\t"                                                                 \
        "je .Lloop_%=\n\t"                                                                       \
        "jmp .Lend_%=\n\t"                                                                       \
        QUOR_LANE_DONE(0, 1, 2, 3)                                                               \
        QUOR_LANE_DONE(1, 3, 4, 5)                                                               \
        QUOR_LANE_DONE(2, 5, 6, 7)                                                               \
        ".Lendall_%=:\n\t"                   /* the bailout, then the lanes */                   \
        "fstp %%st(0)\n\t"                                                                       \
        ".Lend_%=:\n\t"                                                                          \
        "fstp %%st(0)\n\tfstp %%st(0)\n\tfstp %%st(0)\n\t"                                       \
        "fstp %%st(0)\n\tfstp %%st(0)\n\tfstp %%st(0)\n\t"                                       \
        : [rem0] "+r"(rem[0]), [rem1] "+r"(rem[1]), [rem2] "+r"(rem[2]),                         \
          [crp0] "+r"(crp[0]), [crp1] "+r"(crp[1]), [crp2] "+r"(crp[2]),                         \
          [esc0] "+r"(esc[0]), [esc1] "+r"(esc[1]), [esc2] "+r"(esc[2]), [tmp] "=&r"(tmp)        \
        : [lanes] "r"(&lanes), [stop] "r"(stopbyte),                                             \
          [bailout] "i"(offsetof(Lanes, bailout)), [ci] "i"(offsetof(Lanes, ci)),                \
          [cr] "i"(offsetof(Lanes, cr)), [counts] "i"(offsetof(Lanes, counts)),                  \
          [next] "i"(offsetof(Lanes, next)), [end] "i"(offsetof(Lanes, end)),                    \
          [active] "i"(offsetof(Lanes, active)), [saved] "i"(offsetof(Lanes, saved))             \
        : "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");

// clang-format on

bool sameextended(Real a, Real b) {
    return std::memcmp(&a, &b, 10) == 0;
}

// False for values two doubles cannot carry: beyond the double range, too small for the low
// part to stay normal, NaNs with payload bits a double lacks.
bool split(Real v, Split& out) {
    out.hi = static_cast<double>(v);
    out.lo = std::isfinite(v) ? static_cast<double>(v - static_cast<Real>(out.hi)) : 0.0;
    if (out.lo == 0.0) out.lo = std::copysign(0.0, out.hi);  // -0 + -0 keeps -0
    const Real back = static_cast<Real>(out.hi) + static_cast<Real>(out.lo);
    return sameextended(back, v);
}

bool runlanes(const Split* cr, const Split& ci, int width, std::int32_t maxiter,
              std::int32_t* counts, const std::atomic<bool>* stop, bool detect) {
    static const std::atomic<bool> never{false};
    static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free);
    const unsigned char* stopbyte = reinterpret_cast<const unsigned char*>(stop ? stop : &never);

    Lanes lanes{};
    lanes.zero = {0.0, 0.0};
    lanes.ci = ci;
    lanes.bailout = kBailout;
    lanes.cr = cr;
    lanes.end = cr + width;
    lanes.counts = counts;
    auto& counting = lanes.counting;
    counting.maxiter = maxiter;
    if (detect && maxiter > kFirstCheck) {
        counting.chunk = kCheckChunk;
        counting.firstchunk = kFirstCheck + (maxiter - kFirstCheck) % kCheckChunk;
    } else {
        counting.chunk = counting.firstchunk = maxiter;
    }
    counting.firstleft = maxiter - counting.firstchunk;
    std::int64_t rem[3];
    const Split* crp[3];
    for (int j = 0; j < 3; ++j) {
        if (j < width) {
            crp[j] = cr + j;
            rem[j] = counting.firstchunk;
            counting.left[j] = counting.firstleft;
            ++lanes.active;
        } else {
            crp[j] = &lanes.zero;
            rem[j] = kIdleIterations;
        }
    }
    lanes.next = cr + (width < 3 ? width : 3);

    std::int64_t tmp = 0;
    std::int64_t esc[3] = {0, 0, 0};
    QUOR_LANES;
    return lanes.active == 0;  // the loop gives up with lanes still on their pixels
}

// The split column reals of a picture, with the reals they were split from. Neighbouring
// columns with the same real (deep in, dozens share one) are split once: splits has one entry
// for each run of them, and first the first column of each run.
struct ColumnSplits {
    std::vector<unsigned char> source;
    std::vector<Split> splits;
    std::vector<int> first;
    bool exact = true;

    bool holds(const Real* cr, std::size_t bytes) const {
        return source.size() == bytes && std::memcmp(source.data(), cr, bytes) == 0;
    }
};

// The split column reals of the row this thread was given: every row of a picture has the same
// ones, and comparing bytes costs far less than splitting again. One copy is shared by all the
// threads of a picture, so that memory does not grow with their number (two megabytes a
// thread for the widest pictures).
const ColumnSplits* columnsplits(const Real* cr, int width) {
    thread_local std::shared_ptr<const ColumnSplits> mine;
    static std::mutex sharing;
    static std::shared_ptr<const ColumnSplits> shared;
    const std::size_t bytes = sizeof(Real) * static_cast<std::size_t>(width);
    if (mine == nullptr || !mine->holds(cr, bytes)) {
        const std::lock_guard lock(sharing);
        if (shared == nullptr || !shared->holds(cr, bytes)) {
            shared.reset();  // the last picture's splits go before the next ones are made
            auto made = std::make_shared<ColumnSplits>();
            const unsigned char* raw = reinterpret_cast<const unsigned char*>(cr);
            made->source.assign(raw, raw + bytes);
            for (int x = 0; x < width && made->exact; ++x) {
                if (x > 0 && samereal(cr[x], cr[x - 1])) continue;
                made->first.push_back(x);
                made->splits.emplace_back();
                made->exact = split(cr[x], made->splits.back());
            }
            shared = std::move(made);
        }
        mine = shared;
    }
    return mine->exact ? mine.get() : nullptr;
}

}  // namespace

bool fastengine() {
    return true;
}

bool fasttakes(Real v) {
    Split unused;
    return split(v, unused);
}

LaneRow lanerow(const Real* cr, Real ci, int width, std::int32_t maxiter, std::int32_t* counts,
                const std::atomic<bool>* stop, bool detect) {
    if (width <= 0) return LaneRow::finished;
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return LaneRow::stopped;
    // The lanes count down from maxiter, which must therefore be positive.
    if (maxiter < 1) return LaneRow::declined;
    Split cisplit;
    const ColumnSplits* columns = columnsplits(cr, width);
    // Far corners of the format (values beyond the doubles' reach) take the plain loop.
    if (columns == nullptr || !split(ci, cisplit)) return LaneRow::declined;
    // One count for each run of equal columns, in the front of counts, then spread over the
    // run from the back (a run never starts before its own index).
    const int runs = static_cast<int>(columns->splits.size());
    if (!runlanes(columns->splits.data(), cisplit, runs, maxiter, counts, stop, detect))
        return LaneRow::stopped;
    int end = width;
    for (int r = runs - 1; r >= 0; --r) {
        const int start = columns->first[static_cast<std::size_t>(r)];
        std::fill(counts + start, counts + end, counts[r]);
        end = start;
    }
    return LaneRow::finished;
}

#else

bool fastengine() {
    return false;
}

bool fasttakes(Real) {
    return false;
}

LaneRow lanerow(const Real*, Real, int, std::int32_t, std::int32_t*, const std::atomic<bool>*,
                bool) {
    return LaneRow::declined;
}

#endif
