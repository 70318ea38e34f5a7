// Stray points: a few points far off on their own are found; nothing of a connected or evenly
// split cloud is.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numerics/point_bulk.h"

namespace {

// The points of the integer lattice within `radius` of `centre` (4,169 for radius 10).
std::vector<Vec3> ball(Vec3 centre, int radius) {
    std::vector<Vec3> points;
    for (int x = -radius; x <= radius; ++x)
        for (int y = -radius; y <= radius; ++y)
            for (int z = -radius; z <= radius; ++z)
                if (x * x + y * y + z * z <= radius * radius)
                    points.push_back(Vec3{centre.x + x, centre.y + y, centre.z + z});
    return points;
}

std::vector<Vec3> joined(std::vector<Vec3> a, const std::vector<Vec3>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `count` points spaced `step` apart along +x from x = `from`.
std::vector<Vec3> arm(double from, double step, int count) {
    std::vector<Vec3> points;
    for (int k = 0; k < count; ++k) points.push_back(Vec3{from + step * k, 0.5, 0.0});
    return points;
}

}  // namespace

TEST(PointBulk, MedianCentreIsThePerAxisMedian) {
    EXPECT_EQ(medianCentre({}).x, 0.0);
    const Vec3 odd = medianCentre({{1, 7, -3}, {5, 8, 0}, {2, 9000, 4}});
    EXPECT_EQ(odd.x, 2.0);
    EXPECT_EQ(odd.y, 8.0);
    EXPECT_EQ(odd.z, 0.0);
    // Even count: the mean of the two middle values, whatever the far ones are.
    const Vec3 even = medianCentre({{1, 0, 0}, {2, 0, 0}, {10, 0, 0}, {9000, 0, 0}});
    EXPECT_EQ(even.x, 6.0);
}

TEST(PointBulk, OnlyPointsBeyondAnEmptyShellAreLeftOut) {
    const std::vector<Vec3> body = ball({0, 0, 0}, 10);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string what;
        std::vector<Vec3> points;
        double minGap;
        size_t leftOut;  // the points at the end of the list
    };
    const Case cases[] = {
        {"compact cloud", body, 0.0, 0},
        {"one stray point", joined(body, {{3000, 0, 0}}), 0.0, 1},
        {"a few strays together", joined(body, {{3000, 0, 0}, {3001, 0, 0}, {3000, 2, 0}}), 0.0, 3},
        {"strays at different distances", joined(body, {{-900, 0, 0}, {0, 3000, 0}}), 0.0, 2},
        // A thin arm five radii long (1% of the points) is part of the structure.
        {"connected arm", joined(body, arm(10.5, 1.0, 40)), 0.0, 0},
        {"arm, then a stray", joined(joined(body, arm(10.5, 1.0, 40)), {{3000, 0, 0}}), 0.0, 1},
        {"two halves far apart", joined(body, ball({3000, 0, 0}, 10)), 0.0, 0},
        // More than the share outside the robust radius is not stray.
        {"6% far off", joined(body, ball({3000, 0, 0}, 4)), 0.0, 0},
        // The gap must also be wider than the least gap asked for.
        {"gap below the least", joined(body, {{60, 0, 0}}), 100.0, 0},
        {"gap above the least", joined(body, {{60, 0, 0}}), 40.0, 1},
        {"non-finite point", joined(body, {{inf, 0, 0}}), 0.0, 0},
        {"one point", {{5, 5, 5}}, 0.0, 0},
        {"no points", {}, 0.0, 0},
    };
    for (const Case& c : cases) {
        std::vector<bool> outside;
        EXPECT_EQ(markStrayPoints(c.points, c.minGap, outside), c.leftOut) << c.what;
        ASSERT_EQ(outside.size(), c.points.size()) << c.what;
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_EQ(outside[i], i + c.leftOut >= c.points.size()) << c.what << " point " << i;
    }
}
