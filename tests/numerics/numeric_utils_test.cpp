/*
 * Checks MathToolkit's Gaussian weights and their table lookup, three colour ramps, the residue,
 * letter and atom name codes, the byte-swap helpers, and the sorts that carry an index array. Each
 * test builds its own MathToolkit, so no state passes between tests. The sort tests copy the input
 * and run the routine on a values array plus a parallel index array that starts as 0..n-1. They
 * then hand both to expectSmallestAscending, which compares against a std::sort of the original
 * and checks that each index still names its value. Edge inputs such as NaN, null names and
 * non-positive k sit beside the ordinary cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numerics/math_toolkit.h"
#include "numerics/molecular_tables.h"
#include "tests/support/test_support.h"

TEST(GaussTest, WeightsAndTable) {
    MathToolkit tk;
    const double pi = 4 * std::atan(1.0);
    // At x equal to mu the exponent is zero, so the weight must be exactly 1 whatever sigma is;
    // EXPECT_EQ, not NEAR, holds it to that.
    EXPECT_EQ(tk.gauss(2.5, 0.7, 2.5), 1.0);
    // With x one sigma from mu the exponent is 1/2, giving exp(-0.5), about 0.6065.
    EXPECT_NEAR(tk.gauss(1.0, 1.0, 0.0), std::exp(-0.5), 1e-15);
    // The second argument multiplies the same weight: 3 times exp(-0.5).
    EXPECT_NEAR(tk.gaussScaled(1.0, 3.0, 1.0, 0.0), 3 * std::exp(-0.5), 1e-15);
    // The density adds the 1/(sigma sqrt(2 pi)) factor; with sigma 2 at the centre that is 1/(2
    // sqrt(2 pi)), about 0.1995.
    EXPECT_NEAR(tk.gaussDensity(0.0, 2.0, 0.0), 1 / std::sqrt(2 * pi) / 2, 1e-15);

    // The table path also gives exactly 1 at the centre.
    EXPECT_EQ(tk.gaussTable(2.5, 0.7, 2.5), 1.0);
    struct Case {
        double x, sigma, mu;
        int entry;
    };
    // q = (x - mu)^2 / (2 sigma^2); the entry is 100 q truncated, at most 999.
    const Case cases[] = {
        {1.0, 1.0, 0.0, 50},                 // q = 0.5
        {2.0, 1.0, 0.0, 200},                // q = 2
        {0.09, 1.0, 0.0, 0},                 // q = 0.00405
        {std::sqrt(40.0), 1.0, 0.0, 999},    // q = 20
        {1e200, 1.0, 0.0, 999},              // q overflows to infinity
        {1.0, 0.0, 0.0, 999},                // sigma 0: q infinite
        {0.0, 0.0, 0.0, 999},                // sigma 0 at the centre: q is NaN
        {std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0, 999},
    };
    // Each case must match its table entry bit for bit, e.g. x 2, sigma 1 gives q 2 and entry 200;
    // the last four cases show overflow, a zero sigma and NaN all landing on entry 999, not on an
    // index outside the table.
    for (const Case& c : cases)
        EXPECT_EQ(tk.gaussTable(c.x, c.sigma, c.mu), MolecularTables::expTable[c.entry])
            << "x " << c.x << " sigma " << c.sigma;
    // Pins the last entry's value, so a change to the table shows up here as well as in the index
    // cases.
    EXPECT_NEAR(tk.gaussTable(std::sqrt(40.0), 1.0, 0.0), 0.0000459, 1e-12);
}

TEST(ColorRampTest, BoundariesAndNaN) {
    MathToolkit tk;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float v, r, g, b;
    };
    // rampColor runs blue, cyan, green, yellow, red over four equal quarters with one channel
    // moving linearly in each, so 0.125 is halfway from blue to cyan, (0, 0.5, 1); below 0 clamps
    // to blue, above 1 to red, and NaN gives blue.
    const Case ramp[] = {
        {-3.0f, 0, 0, 1}, {0.0f, 0, 0, 1},   {0.125f, 0, 0.5f, 1}, {0.25f, 0, 1, 1},
        {0.375f, 0, 1, 0.5f}, {0.5f, 0, 1, 0}, {0.625f, 0.5f, 1, 0}, {0.75f, 1, 1, 0},
        {0.875f, 1, 0.5f, 0}, {1.0f, 1, 0, 0}, {7.0f, 1, 0, 0},     {nan, 0, 0, 1},
    };
    for (const Case& c : ramp) {
        // Outputs start at -1 so a channel the call never writes fails its check.
        float r = -1, g = -1, b = -1;
        tk.rampColor(c.v, r, g, b);
        EXPECT_EQ(r, c.r) << "rampColor(" << c.v << ")";
        EXPECT_EQ(g, c.g) << "rampColor(" << c.v << ")";
        EXPECT_EQ(b, c.b) << "rampColor(" << c.v << ")";
    }
    // rampColor3 has three stops, blue at 0, (0.5, 1, 0.5) at the middle and red at 1;
    // out-of-range values and NaN behave as in rampColor.
    const Case ramp3[] = {{-1, 0, 0, 1}, {0.5f, 0.5f, 1, 0.5f}, {1, 1, 0, 0}, {nan, 0, 0, 1}};
    for (const Case& c : ramp3) {
        float r = -1, g = -1, b = -1;
        tk.rampColor3(c.v, r, g, b);
        EXPECT_FLOAT_EQ(r, c.r) << "rampColor3(" << c.v << ")";
        EXPECT_FLOAT_EQ(g, c.g) << "rampColor3(" << c.v << ")";
        EXPECT_FLOAT_EQ(b, c.b) << "rampColor3(" << c.v << ")";
    }
    // The 128/255 level that jetColor uses at both ends.
    const float dark = 128.0f / 255.0f;
    // Jet runs dark blue at 0, full blue at 0.125, (0.5, 1, 0.5) at the middle, full red at 0.875
    // and dark red at 1; NaN takes the dark-blue end.
    const Case jet[] = {{0, 0, 0, dark}, {0.125f, 0, 0, 1}, {0.5f, 0.5f, 1, 0.5f},
                        {0.875f, 1, 0, 0}, {1, dark, 0, 0}, {nan, 0, 0, dark}};
    for (const Case& c : jet) {
        float r = -1, g = -1, b = -1;
        tk.jetColor(c.v, r, g, b);
        EXPECT_FLOAT_EQ(r, c.r) << "jetColor(" << c.v << ")";
        EXPECT_FLOAT_EQ(g, c.g) << "jetColor(" << c.v << ")";
        EXPECT_FLOAT_EQ(b, c.b) << "jetColor(" << c.v << ")";
    }
}

TEST(NameLookupTest, ResidueNames) {
    MathToolkit tk;
    struct Case {
        const char* name;
        int code;
    };
    // ALA is 0 and TYR 19, XLE, ASX and GLX are 20 to 22, SEC is 25; unknown, blank, water,
    // lowercase and empty names all give 23, and nucleotide names give -1 to -8.
    const Case cases[] = {
        {"ALA", 0},  {"TYR", 19}, {"XLE", 20}, {"ASX", 21}, {"GLX", 22}, {"UNK", 23},
        {"XAA", 23}, {"SEC", 25}, {"   ", 23}, {"HOH", 23}, {"ala", 23},
        {" DA", -1}, {" DG", -2}, {" DC", -3}, {" DT", -4}, {"  A", -5}, {"  G", -6},
        {"  C", -7}, {"  U", -8},
        {"DA ", 23}, {"DA", 23},  {"A  ", 23}, {"", 23},    // nucleotides need their leading blanks
        {"GLYX", 5},                                         // only three characters count
    };
    for (const Case& c : cases) EXPECT_EQ(tk.residueIndex(c.name), c.code) << "'" << c.name << "'";
    // A null name gives the unknown code 23.
    EXPECT_EQ(tk.residueIndex(nullptr), 23);
    // Three characters and no terminator: since only three are read, MET is still found as 10.
    const char unterminated[3] = {'M', 'E', 'T'};
    EXPECT_EQ(tk.residueIndex(unterminated), 10);
}

TEST(NameLookupTest, LettersAndAtoms) {
    MathToolkit tk;
    // One-letter codes share the numbering of the three-letter names: J, B and Z give 20 to 22, U
    // gives 25, and X or anything unrecognised (blank, '?', lowercase, NUL) gives 23.
    const std::pair<char, int> letters[] = {{'A', 0}, {'Y', 19}, {'J', 20}, {'B', 21}, {'Z', 22},
                                            {'X', 23}, {'U', 25}, {' ', 23}, {'?', 23}, {'a', 23},
                                            {'\0', 23}};
    for (const auto& c : letters) EXPECT_EQ(tk.letterIndex(c.first), c.second) << "'" << c.first << "'";

    // Atom names match exactly, case and blanks included: CA is 1, but ' CA', 'CA ', 'ca' and
    // 'CDX' fall to 37, the same code as OXT and the empty name.
    const std::pair<const char*, int> atoms[] = {{"C", 0},   {"CA", 1},  {"N", 17},   {"O", 26},
                                                 {"SG", 34}, {"SD", 35}, {"OXT", 37}, {"", 37},
                                                 {"ca", 37}, {" CA", 37}, {"CA ", 37}, {"CDX", 37}};
    for (const auto& c : atoms) EXPECT_EQ(tk.atomIndex(c.first), c.second) << "'" << c.first << "'";
    // A null atom name also gives 37.
    EXPECT_EQ(tk.atomIndex(nullptr), 37);
}

TEST(ByteSwapTest, Swaps) {
    // swap32 reverses the order of the four bytes.
    EXPECT_EQ(swap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(swap32(0xff000080u), 0x800000ffu);
    EXPECT_EQ(swap32(swap32(0xdeadbeefu)), 0xdeadbeefu);
    EXPECT_EQ(swap16(0x1234), 0x3412);
    EXPECT_EQ(swap16(0x80ff), 0xff80);  // no sign extension
    EXPECT_EQ(swap16(0x0080), 0x8000);
    // bitsToFloat reinterprets the bits as an IEEE float, where 0x3f800000 is 1.0.
    EXPECT_EQ(bitsToFloat(0x3f800000u), 1.0f);
    EXPECT_EQ(bitsToFloat(swap32(0x0000803fu)), 1.0f);  // a little-endian 1.0 read big-endian
    EXPECT_EQ(bitsToFloat(0xc0490fdbu), -3.14159274f);
}

namespace {

// Returns n values on only `distinct` levels spaced 0.5 apart from -7, so distinct 3 gives just
// -7, -6.5 and -6 and many ties; the seed makes each case repeatable.
std::vector<double> randomValues(int n, unsigned seed, int distinct) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(0, distinct - 1);
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) v[i] = d(gen) * 0.5 - 7;
    return v;
}

// The first min(k, n) entries must be the smallest values in ascending order, and every index
// must still name its own value.
void expectSmallestAscending(const std::vector<double>& original, const std::vector<double>& values,
                             const std::vector<int>& idx, int k) {
    std::vector<double> sorted = original;
    std::sort(sorted.begin(), sorted.end());
    // With k above n only n entries exist, so n 20 with k 50 checks all 20.
    int count = std::min<int>(k, static_cast<int>(original.size()));
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(values[i], sorted[i]) << "entry " << i;
        ASSERT_GE(idx[i], 0);
        ASSERT_LT(idx[i], static_cast<int>(original.size()));
        // ASSERT stops at the first bad entry, so one mismatch does not flood the log.
        ASSERT_EQ(original[idx[i]], values[i]) << "index of entry " << i;
    }
    // Equal values can hide an index used twice, which the value checks alone would miss, so the
    // selected indices must also be distinct.
    std::vector<int> firstIdx(idx.begin(), idx.begin() + count);
    std::sort(firstIdx.begin(), firstIdx.end());
    EXPECT_TRUE(std::adjacent_find(firstIdx.begin(), firstIdx.end()) == firstIdx.end())
        << "an index appears twice among the selected entries";
}

}  // namespace

// Every branch (full sort, insertion select, partition) selects the same way.
TEST(PartialSortTest, KSmallestAscendingInEveryBranch) {
    struct Case {
        int n, k, distinct;
        const char* order;  // "random", "ascending", "descending"
    };
    // Few distinct levels (5, 3, 1) put many equal keys into each branch; sorted and
    // reverse-sorted orders feed the partition its skewed inputs.
    const Case cases[] = {
        {20, 20, 1000, "random"},      {20, 50, 1000, "random"},   // k >= n: full sort
        {150, 10, 1000, "random"},     {150, 10, 5, "random"},     // insertion select
        {1000, 600, 1000, "random"},                               // threshold 1200: insertion select
        {1000, 10, 1000, "random"},    {1000, 10, 3, "random"},    // partition first
        {5000, 150, 100000, "random"}, {1000, 1, 1000, "random"},
        {1000, 10, 1000, "ascending"}, {1000, 10, 1000, "descending"},
        {1000, 300, 1, "random"},      {1, 1, 10, "random"},
    };
    MathToolkit tk;
    // Each case takes the next seed, so cases differ but every run repeats.
    unsigned seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " k " + std::to_string(c.k) + " " + c.order +
                     " distinct " + std::to_string(c.distinct));
        std::vector<double> original = randomValues(c.n, seed++, c.distinct);
        // The order cases sort the same drawn values so that they arrive ascending or descending.
        if (std::string(c.order) == "ascending") std::sort(original.begin(), original.end());
        if (std::string(c.order) == "descending") std::sort(original.rbegin(), original.rend());
        std::vector<double> values = original;
        std::vector<int> idx(c.n);
        // Indices start as the identity, so afterwards idx[i] tells where values[i] came from.
        for (int i = 0; i < c.n; ++i) idx[i] = i;
        tk.partialSort(values.data(), c.n, idx.data(), c.k);
        expectSmallestAscending(original, values, idx, c.k);
    }
}

TEST(PartialSortTest, NonPositiveKLeavesArrayUnchanged) {
    MathToolkit tk;
    std::vector<double> v = {3, 1, 2};
    std::vector<int> idx = {0, 1, 2};
    // Both k 0 and a negative k must return without moving any value or index.
    tk.partialSort(v.data(), 3, idx.data(), 0);
    tk.partialSort(v.data(), 3, idx.data(), -4);
    EXPECT_EQ(v, (std::vector<double>{3, 1, 2}));
    EXPECT_EQ(idx, (std::vector<int>{0, 1, 2}));
}

TEST(PartialSortTest, FullSortsKeepIndicesWithValues) {
    MathToolkit tk;
    // n 0 and 1 check empty and single inputs; cocktailSort is run only up to n 500, while
    // quickSort also gets 5000.
    for (int n : {0, 1, 2, 11, 500, 5000}) {
        for (bool presorted : {false, true}) {  // presorted input gives the pivot rule its worst split
            SCOPED_TRACE("n " + std::to_string(n) + (presorted ? " presorted" : " random"));
            // Only 50 levels, so the larger n have many ties.
            std::vector<double> original = randomValues(n, 5 + n, 50);
            if (presorted) std::sort(original.begin(), original.end());
            std::vector<int> start(n);
            for (int i = 0; i < n; ++i) start[i] = i;
            std::vector<double> values = original;
            std::vector<int> idx = start;
            // Passing n as k makes the helper check the whole array.
            tk.quickSort(values.data(), n, idx.data());
            expectSmallestAscending(original, values, idx, n);
            if (n <= 500) {
                // Both arrays are reset because quickSort reordered them in place.
                values = original;
                idx = start;
                tk.cocktailSort(values.data(), n, idx.data());
                expectSmallestAscending(original, values, idx, n);
            }
        }
    }
}

TEST(PartialSortTest, PartitionSplitsAroundPivot) {
    MathToolkit tk;
    // 301 values on 40 levels, so the pivot's value repeats and equal values must be allowed on
    // both sides of it.
    std::vector<double> original = randomValues(301, 99, 40);
    std::vector<double> values = original;
    std::vector<int> idx(301);
    for (int i = 0; i < 301; ++i) idx[i] = i;
    // p starts outside 0..300, so a call that never sets it fails the range checks.
    int p = -1;
    tk.partition(values.data(), 301, p, idx.data());
    ASSERT_GE(p, 0);
    ASSERT_LT(p, 301);
    for (int i = 0; i < p; ++i) EXPECT_LE(values[i], values[p]);
    for (int i = p + 1; i < 301; ++i) EXPECT_GE(values[i], values[p]);
    // Partitioning must move each index together with its value.
    for (int i = 0; i < 301; ++i) EXPECT_EQ(original[idx[i]], values[i]);
}

TEST(PartialSortTest, InsertPositionFindsSlotInSortedRange) {
    MathToolkit tk;
    const double v[6] = {1, 3, 5, 7, 9, 11};
    // The slot is the first in v[0..5] whose value is not below the key: 0.5 goes to 0, 4 to 2
    // before 5, 10 to 5 before 11, and an equal 5 to 2.
    EXPECT_EQ(tk.insertPosition(v, 0, 5, 0.5), 0);
    EXPECT_EQ(tk.insertPosition(v, 0, 5, 4), 2);
    EXPECT_EQ(tk.insertPosition(v, 0, 5, 10), 5);
    EXPECT_EQ(tk.insertPosition(v, 0, 5, 5), 2);  // equal value: before it
    // With the one-slot range 3..3 and a key above v[3], the call prints its order message and
    // still returns 3; the capture collects that line.
    testsupport::StdoutCapture cap;
    EXPECT_EQ(tk.insertPosition(v, 3, 3, 100), 3);
    EXPECT_EQ(cap.finish(), "some wrong order\n");
}
