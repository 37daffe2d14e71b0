// The value predicates.
#include <gtest/gtest.h>

#include "support/predicates.h"

namespace {

// The argument list carries no count, so each call must end with ENDLIST. Looking for the marker
// itself therefore succeeds, even in an otherwise empty list.
TEST(Predicates, IsinFindsTheValueOrTheMarker) {
    EXPECT_EQ(isin(3, 1, 2, 3, ENDLIST), 1);
    EXPECT_EQ(isin(1, 1, 2, 3, ENDLIST), 1);
    EXPECT_EQ(isin(4, 1, 2, 3, ENDLIST), 0);
    EXPECT_EQ(isin(4, ENDLIST), 0);
    // The marker is compared before it ends the list.
    EXPECT_EQ(isin(ENDLIST, 1, ENDLIST), 1);
    EXPECT_EQ(isin(ENDLIST, ENDLIST), 1);
    // Nothing after the marker is read or matched.
    EXPECT_EQ(isin(5, 1, ENDLIST, 5), 0);
    EXPECT_EQ(isin(-1, -2, -1, ENDLIST), 1);
    EXPECT_EQ(isin('x', 'a', 'x', ENDLIST), 1);
}

struct RangeCase {
    int v, lo, hi;
    int inrange, between;
};

// For 6 in 4..6 inrange gives 1 and between 0, as the value lies on a bound. Reversed bounds hold
// nothing: 5 in 6..4 gives 0 for both. Characters are compared by their codes, so 'a' falls
// outside 'A'..'F'.
TEST(Predicates, InrangeIsInclusiveBetweenIsExclusive) {
    const RangeCase cases[] = {
        {5, 5, 5, 1, 0},       {5, 4, 6, 1, 1},       {4, 4, 6, 1, 0},
        {6, 4, 6, 1, 0},       {5, 6, 4, 0, 0},       {-1, 0, 9, 0, 0},
        {-1, -5, 0, 1, 1},     {0, -5, 0, 1, 0},      {-32768, -32768, 32767, 1, 0},
        {'7', '0', '9', 1, 1}, {'a', 'A', 'F', 0, 0}, {'F', 'A', 'F', 1, 0},
    };
    for (const RangeCase& c : cases) {
        EXPECT_EQ(inrange(c.v, c.lo, c.hi), c.inrange) << c.v << " in " << c.lo << ".." << c.hi;
        EXPECT_EQ(between(c.v, c.lo, c.hi), c.between) << c.v << " in " << c.lo << ".." << c.hi;
    }
}

}  // namespace
