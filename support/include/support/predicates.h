// Small tests of a 16-bit value against a list or a range.
#pragma once

#include <cstdint>

constexpr int ENDLIST = -26990;  // closes the list of isin

/// 1 when v is one of the values that follow it, a list closed by ENDLIST; 0 otherwise.
int isin(int v, ...);
int inrange(int v, int lo, int hi);  // lo <= v <= hi
int between(int v, int lo, int hi);  // lo < v < hi
