// The integer stack: both ends, failed pushes, and every node given back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/intstack.h"
#include "tests/support/allocation_counter.h"

namespace {

// One operation and the result it must give: u = push(arg), o = pop(), O = pop(&out),
// q = dequeue(), Q = dequeue(&out). The out forms must agree with their result.
struct Step {
    char op;
    // Used by 'u' alone; the other operations ignore it.
    std::int16_t arg;
    std::int16_t expected;
};

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct Sequence {
    std::string name;
    std::vector<Step> steps;
};

std::int16_t run(IntStack& stack, const Step& step) {
    // A value no sequence expects, so an out-parameter left unwritten shows up as a mismatch. The
    // forms without one return before that check.
    std::int16_t out = 12345;
    std::int16_t result = 0;
    switch (step.op) {
        case 'u':
            return stack.push(step.arg);
        case 'o':
            return stack.pop();
        case 'q':
            return stack.dequeue();
        case 'O':
            result = stack.pop(&out);
            break;
        case 'Q':
            result = stack.dequeue(&out);
            break;
    }
    EXPECT_EQ(out, result) << "out-parameter of " << step.op;
    return result;
}

class IntStackSequence : public testing::TestWithParam<Sequence> {};

TEST_P(IntStackSequence, GivesTheExpectedValuesAndEndsEmptyWithNothingHeld) {
    // Counted outside the block, so that the stack's destructor has run before the second count.
    const long before = liveblocks();
    {
        IntStack stack;
        int index = 0;
        for (const Step& step : GetParam().steps) {
            EXPECT_EQ(run(stack, step), step.expected)
                << "step " << index << " (" << step.op << ")";
            ++index;
        }
        // Both ends agree that the stack is empty: neither end hands out a stale node.
        EXPECT_TRUE(stack.empty());
        // Starts away from 0 to prove that taking from an empty stack writes 0 instead of leaving
        // the variable alone.
        std::int16_t out = 99;
        EXPECT_EQ(stack.dequeue(&out), 0);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(stack.pop(&out), 0);
        EXPECT_EQ(out, 0);
    }
    EXPECT_EQ(liveblocks(), before);
}

// Each step reads operation, argument, expected result. In BothEnds, after pushing 1, 2 and 3, 'q'
// takes the oldest, 1, 'o' the newest, 3, 'q' the remaining 2, and the last 'o' finds nothing and
// gives 0. A stored 0 gives the same result as an empty stack, so callers need empty() to tell
// them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntStackSequence,
    testing::Values(
        Sequence{"EmptyStack", {{'o', 0, 0}, {'q', 0, 0}, {'O', 0, 0}, {'Q', 0, 0}}},
        Sequence{"PushPopThenPushDequeue", {{'u', 5, 5}, {'o', 0, 5}, {'u', 6, 6}, {'q', 0, 6}}},
        Sequence{"BothEnds",
                 {{'u', 1, 1},
                  {'u', 2, 2},
                  {'u', 3, 3},
                  {'q', 0, 1},
                  {'o', 0, 3},
                  {'q', 0, 2},
                  {'o', 0, 0}}},
        Sequence{"ZeroIsStoredLikeAnyValue", {{'u', 0, 0}, {'u', 7, 7}, {'O', 0, 7}, {'O', 0, 0}}},
        Sequence{"LastInFirstOut",
                 {{'u', -32768, -32768},
                  {'u', 32767, 32767},
                  {'u', -1, -1},
                  {'O', 0, -1},
                  {'O', 0, 32767},
                  {'O', 0, -32768}}},
        Sequence{"FirstInFirstOut",
                 {{'u', 4, 4}, {'u', 8, 8}, {'Q', 0, 4}, {'u', 9, 9}, {'Q', 0, 8}, {'Q', 0, 9}}},
        // Emptied from one end, refilled, emptied from the other: the ends are re-linked.
        Sequence{"RefillAfterEmptying",
                 {{'u', 1, 1},
                  {'q', 0, 1},
                  {'u', 2, 2},
                  {'u', 3, 3},
                  {'o', 0, 3},
                  {'o', 0, 2},
                  {'u', 4, 4},
                  {'q', 0, 4}}}),
    [](const testing::TestParamInfo<Sequence>& p) { return p.param.name; });

TEST(IntStack, DestructionReleasesEveryNode) {
    const long before = liveblocks();
    {
        IntStack stack;
        stack.push(4);
        stack.push(0);
        stack.push(9);
        // One heap block for each push, the stored 0 included.
        EXPECT_EQ(liveblocks(), before + 3);
    }
    EXPECT_EQ(liveblocks(), before);

    // Through the virtual destructor as well.
    struct Derived : IntStack {};
    // Deleted through the base pointer, so the count returns to its start only if the nodes and
    // the object itself are both released.
    IntStack* owned = new Derived;
    owned->push(1);
    owned->push(2);
    delete owned;
    EXPECT_EQ(liveblocks(), before);
}

TEST(IntStack, FailedPushGivesZeroAndLeavesTheStackAsItWas) {
    IntStack stack;
    stack.push(1);
    stack.push(2);
    failnothrowallocations(true);
    const std::int16_t result = stack.push(7);
    // Switched off before any expectation runs, so that the forced failure touches the push alone.
    failnothrowallocations(false);
    EXPECT_EQ(result, 0);
    // Taking 2 from one end and 1 from the other shows that the failed push disturbed neither
    // link.
    EXPECT_EQ(stack.pop(), 2);
    EXPECT_EQ(stack.dequeue(), 1);
    EXPECT_TRUE(stack.empty());
}

TEST(IntStack, LongRunOfPushAndPopKeepsHeapUseConstant) {
    IntStack stack;
    // Stays at the bottom throughout, so the loop never empties the stack; it must come out intact
    // at the end.
    stack.push(-5);
    const long before = liveblocks();
    long highest = before;
    bool allback = true;
    for (int i = 0; i < 100000; ++i) {
        // The counter outgrows 16 bits, so 40000 is pushed as -25536; the comparison below uses
        // the same cast.
        stack.push(static_cast<std::int16_t>(i));
        if (liveblocks() > highest) highest = liveblocks();
        if (stack.pop() != static_cast<std::int16_t>(i)) allback = false;
        if (liveblocks() != before) allback = false;
    }
    EXPECT_TRUE(allback);
    // At the peak there is just one node more than before the loop.
    EXPECT_EQ(highest, before + 1);
    EXPECT_EQ(stack.pop(), -5);
}

}  // namespace
