// Small tests of a 16-bit value against a list or a range.
#pragma once

#include <cstdint>

constexpr int ENDLIST = -26990;  // closes the list of isin

int isin(int v, ...);
int inrange(int v, int lo, int hi);  // lo <= v <= hi
int between(int v, int lo, int hi);  // lo < v < hi
