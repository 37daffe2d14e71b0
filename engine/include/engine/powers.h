// Powers computed in the program's own integer arithmetic rather than the C library's, whose
// last bit may differ from one processor's code path to another's: numbers the program shows
// are the same on every processor.
#pragma once

/// 4^x correctly rounded to a double: exact wherever x is a multiple of 0.5 (a power of two),
/// 0 below the smallest subnormal, infinity from 512 on, NaN for a NaN.
double powerof4(double x);
