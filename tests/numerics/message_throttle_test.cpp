/*
 * Checks that a MessageThrottle prints its first shown messages to standard output and then, once,
 * a single line counting the rest, written by its destructor or by finish. Each case captures
 * standard output and compares the whole text exactly.
 */
#include "numerics/message_throttle.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

using testsupport::StdoutCapture;

namespace {

std::string lines(const char* text, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += text;
    return s;
}

}  // namespace

TEST(MessageThrottle, FirstOccurrencesPrintedTheRestSummedUpOnce) {
    struct Case {
        int occurrences;
        int shown;
        std::string expected;
    } cases[] = {
        {0, 3, ""},
        {2, 3, "m 0\nm 1\n"},
        {3, 3, "m 0\nm 1\nm 2\n"},
        {4, 3, "m 0\nm 1\nm 2\n... 1 more \"m\"\n"},
        {1000000, 2, "m 0\nm 1\n... 999998 more \"m\"\n"},
        {2, 0, "... 2 more \"m\"\n"},
    };
    for (const Case& c : cases) {
        StdoutCapture out;
        {
            MessageThrottle t("m", c.shown);
            for (int k = 0; k < c.occurrences; ++k) t.print("m %d\n", k);
            // total counts every print, whether it was shown or held back.
            EXPECT_EQ(t.total(), c.occurrences);
        }  // the destructor sums up
        // With shown 0 nothing is printed as it comes, so the summary line alone reports both
        // occurrences.
        EXPECT_EQ(out.finish(), c.expected) << c.occurrences << " of " << c.shown;
    }
}

TEST(MessageThrottle, CountedRunsAndFinishStartsAfresh) {
    StdoutCapture out;
    MessageThrottle t("lack");
    EXPECT_EQ(MessageThrottle::defaultShown, 10);
    t.printTimes(4, "lack\n");
    t.printTimes(95000000000LL, "lack\n");  // no line beyond the first ten is built
    // 95000000004 occurrences less the ten shown leaves 94999999994, the number in the expected
    // summary line.
    EXPECT_EQ(t.heldBack(), 95000000000LL + 4 - 10);
    t.finish();
    t.finish();  // nothing left to sum up
    EXPECT_TRUE(t.take());
    t.finish();
    EXPECT_EQ(out.finish(), lines("lack\n", 10) + "... 94999999994 more \"lack\"\n");
}
