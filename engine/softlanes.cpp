// Which of the software real's lane sets runs, and a row handed to it: the columns unpacked,
// each run of equal columns computed once.
#include "engine/softlanes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using softescape::Part;

// Null stands for no lane table, which callers must test for. A table says nothing about the
// processor: its functions may be called only after softlanesrun has accepted the set. Outside
// x86-64 the AVX cases give null because their tables are compiled only there.
const softlanes::Set* entries(SoftLanes set) {
    switch (set) {
        case SoftLanes::scalar:
            return nullptr;
        case SoftLanes::generic:
            return &softlanes::kGeneric;
#if defined(__x86_64__)
        case SoftLanes::avx2:
            return &softlanes::kAvx2;
        case SoftLanes::avx512:
            return &softlanes::kAvx512;
#else
        case SoftLanes::avx2:
        case SoftLanes::avx512:
            return nullptr;
#endif
    }
    return nullptr;
}

// Set on first use by the processor check, then changed only through usesoftlanes, which stores
// nothing that cannot run here. The value stands alone, so relaxed order is enough.
std::atomic<SoftLanes>& chosen() {
    static std::atomic<SoftLanes> set{fastestsoftlanes()};
    return set;
}

}  // namespace

// True for scalar too, although it has no table: it can be chosen, and softlanerow then declines
// every row.
bool softlanesrun(SoftLanes set) {
    switch (set) {
        case SoftLanes::scalar:
        case SoftLanes::generic:
            return true;
#if defined(__x86_64__)
        case SoftLanes::avx2:
            return __builtin_cpu_supports("avx2");
        case SoftLanes::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd");
#else
        case SoftLanes::avx2:
        case SoftLanes::avx512:
            return false;
#endif
    }
    return false;
}

SoftLanes fastestsoftlanes() {
    // Widest first: the first set that runs wins.
    for (const SoftLanes set : {SoftLanes::avx512, SoftLanes::avx2}) {
        if (softlanesrun(set)) return set;
    }
#if defined(__x86_64__)
    // The baseline's 128-bit registers have no shifts by a count per lane: there the plain
    // vector code is slower than the scalar loop.
    return SoftLanes::scalar;
#else
    return SoftLanes::generic;
#endif
}

// A set that cannot run here is ignored without notice, and the earlier choice stays.
void usesoftlanes(SoftLanes set) {
    if (softlanesrun(set)) chosen().store(set, std::memory_order_relaxed);
}

SoftLanes softlanesinuse() {
    return chosen().load(std::memory_order_relaxed);
}

const char* softlanesname(SoftLanes set) {
    // Static, so that the pointer returned from c_str() outlives the call.
    static const std::string generic = std::string("generic (") + softlanes::kGeneric.name + ")";
    switch (set) {
        case SoftLanes::scalar:
            return "scalar";
        case SoftLanes::generic:
            return generic.c_str();
        case SoftLanes::avx2:
            return "AVX2";
        case SoftLanes::avx512:
            return "AVX-512";
    }
    return "?";
}

// Orbits held at once, for example 2 * 4 = 8 with AVX2. It only reads the table, so it answers
// even for a set this processor lacks.
int softlaneswidth(SoftLanes set) {
    const softlanes::Set* e = entries(set);
    return e != nullptr ? e->width : 1;
}

// A null stop means the task cannot be interrupted. The flag guards no other data; seeing it late
// only costs further steps.
bool softlanes::stopped(const Task& task) {
    return task.stop != nullptr && task.stop->load(std::memory_order_relaxed);
}

// counts is written only when the result is finished, and then for all width columns. After
// declined or stopped it is as the caller left it.
LaneRow softlanerow(SoftLanes set, const SoftExtended* cr, SoftExtended ci, int width,
                    std::int32_t maxiter, std::int32_t* counts, const std::atomic<bool>* stop,
                    bool detect) {
    const softlanes::Set* e = softlanesrun(set) ? entries(set) : nullptr;
    if (e == nullptr) return LaneRow::declined;
    if (width <= 0) return LaneRow::finished;
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return LaneRow::stopped;
    const Part pci = softescape::unpack(ci);
    // The lanes detect the limit by n == maxiter, with n already 2 at the first test, so a limit
    // below 1 would never match.
    if (maxiter < 1) return LaneRow::declined;
    // Deep in, neighbouring columns often share one real: the same point, the same count.
    thread_local std::vector<Part> columns;
    // Column where each run starts. The buffers keep their capacity from row to row, one set per
    // thread.
    thread_local std::vector<int> first;
    thread_local std::vector<std::int32_t> runcounts;
    thread_local std::vector<std::uint64_t> scratch;
    columns.clear();
    first.clear();
    for (int x = 0; x < width; ++x) {
        // Only neighbours are compared, bit for bit: columns A A B B B A give first = 0, 2, 5, and
        // A is computed twice.
        if (x > 0 && cr[x].significand() == cr[x - 1].significand() &&
            cr[x].signexponent() == cr[x - 1].signexponent())
            continue;
        first.push_back(x);
        columns.push_back(softescape::unpack(cr[x]));
    }
    runcounts.resize(columns.size());
    // Row splits this into four arrays with an entry per run. All resizing comes before the task
    // takes its pointers, which a reallocation would invalidate.
    scratch.resize(columns.size() * softlanes::kScratch);
    const softlanes::Task task = {columns.data(),
                                  static_cast<int>(columns.size()),
                                  pci,
                                  maxiter,
                                  detect,
                                  runcounts.data(),
                                  stop,
                                  scratch.data()};
    const LaneRow row = e->row(task);
    if (row != LaneRow::finished) return row;
    int end = width;
    // Backwards, each run ends where the one after it starts: with width 6 and first = 0, 2, 5 it
    // fills [5, 6), [2, 5), then [0, 2).
    for (int r = static_cast<int>(first.size()) - 1; r >= 0; --r) {
        std::fill(counts + first[r], counts + end, runcounts[r]);
        end = first[r];
    }
    return LaneRow::finished;
}

// result[i] is written only where taken[i] comes back true. In the kernel '-' flips b's sign and
// adds, '*' multiplies, and any other op adds.
void softlanesoperate(SoftLanes set, char op, const Part* a, const Part* b, Part* result,
                      bool* taken, int count) {
    const softlanes::Set* e = softlanesrun(set) ? entries(set) : nullptr;
    if (e == nullptr) {
        std::fill(taken, taken + count, false);
        return;
    }
    e->operate(op, a, b, result, taken, count);
}

// Works in place: where taken[i] is false, zr[i] and zi[i] still hold the state before the
// iteration.
void softlanesiterate(SoftLanes set, Part* zr, Part* zi, const Part* ncr, const Part* nci,
                      bool* taken, int count) {
    const softlanes::Set* e = softlanesrun(set) ? entries(set) : nullptr;
    if (e == nullptr) {
        std::fill(taken, taken + count, false);
        return;
    }
    e->iterate(zr, zi, ncr, nci, taken, count);
}
