// The software real's escape loop in vector lanes: the orbits of many pixels of a row at once,
// in the integer lanes of the vector unit the processor has (AVX-512 or AVX2 on x86-64, chosen
// at run time; NEON on ARM64; plain vector code elsewhere), with the counts of
// softescapecount and softcyclecount bit for bit. An orbit the lanes cannot carry on (a zero,
// an exponent beyond the fast operations' reach, a shift or a cancellation they leave out) is
// finished by the scalar loop from exactly the state it has.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/escape_soft.h"
#include "engine/escape_x87.h"
#include "engine/softextended.h"

/// The ways the software real's rows can be computed: pixel by pixel by the scalar loop, or in
/// the lanes of the vector code built for any processor (generic), of AVX2 or of AVX-512.
enum class SoftLanes { scalar, generic, avx2, avx512 };

/// Whether this build has the set and this processor runs it: scalar and generic always.
bool softlanesrun(SoftLanes set);
/// The fastest set that runs here: what the rows take unless told otherwise.
SoftLanes fastestsoftlanes();
/// The set the rows take from now on, in every thread (tests and benchmarks force each one);
/// one that does not run here is ignored.
void usesoftlanes(SoftLanes set);
SoftLanes softlanesinuse();
/// The set's name, with the instructions the generic code is built for ("generic (NEON)").
const char* softlanesname(SoftLanes set);
/// How many orbits the set computes at once (1 for scalar).
int softlaneswidth(SoftLanes set);

/// The counts of one row at the column reals cr, as escaperow gives them, computed in the
/// lanes of set, with cycle detection when detect (see cyclecount). Gives up within a thousand
/// steps of the lanes once *stop is set (stop may be null). Declined, with nothing written, for
/// the scalar set, a limit below 1, and a ci the lanes do not hold (a zero, or no normal value
/// within the fast operations' reach: NaNs, infinities, denormals): the scalar loop takes that
/// row.
LaneRow softlanerow(SoftLanes set, const SoftExtended* cr, SoftExtended ci, int width,
                    std::int32_t maxiter, std::int32_t* counts, const std::atomic<bool>* stop,
                    bool detect);

/// For tests: a op b ('+', '-' or '*') for each of count pairs in the lanes of set (not
/// scalar). taken[i] is false where the lanes leave the operation to the scalar path, and
/// result[i] is then not written.
void softlanesoperate(SoftLanes set, char op, const softescape::Part* a, const softescape::Part* b,
                      softescape::Part* result, bool* taken, int count);
/// For tests: one iteration of each of count orbits, as softescape::iterate, in the lanes of set
/// (not scalar); zr[i] and zi[i] are left as they were where taken[i] is false.
void softlanesiterate(SoftLanes set, softescape::Part* zr, softescape::Part* zi,
                      const softescape::Part* ncr, const softescape::Part* nci, bool* taken,
                      int count);

// What the dispatcher and each set's own file (softlanes_generic.cpp, softlanes_avx2.cpp,
// softlanes_avx512.cpp) share. Those files are compiled for their instruction set and call no
// inline function of another file: a copy of it built with AVX-512 could end up in the baseline
// code. So the little they need from outside is out of line.
namespace softlanes {

/// A row as the lanes take it: its distinct columns (runs of equal cr computed once), unpacked.
struct Task {
    const softescape::Part* cr;
    int columns;
    softescape::Part ci;
    std::int32_t maxiter;
    bool detect;
    std::int32_t* counts;  // one per distinct column
    const std::atomic<bool>* stop;
    std::uint64_t* scratch;  // kScratch words per column, for the lanes' own use
};

/// The scratch a row's lanes need, in words per column.
constexpr int kScratch = 4;

/// Whether the task has been told to stop.
bool stopped(const Task& task);

/// One set's entry points.
struct Set {
    const char* name;
    int width;
    // declined when the lanes do not take ci (a zero, or beyond their window), and nothing is
    // written; stopped when told to stop.
    LaneRow (*row)(const Task& task);
    void (*operate)(char op, const softescape::Part* a, const softescape::Part* b,
                    softescape::Part* result, bool* taken, int count);
    void (*iterate)(softescape::Part* zr, softescape::Part* zi, const softescape::Part* ncr,
                    const softescape::Part* nci, bool* taken, int count);
};

extern const Set kGeneric;
#if defined(__x86_64__)
extern const Set kAvx2;
extern const Set kAvx512;
#endif

}  // namespace softlanes
