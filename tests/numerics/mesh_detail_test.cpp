#include "numerics/mesh_detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

const double kPi = 4.0 * std::atan(1.0);

// Every size is served by a level whose outline lies within half a pixel of the true one, or
// as close as the finest facing level's (which serves all larger sizes), and a larger
// primitive never gets a coarser level.
TEST(MeshDetail, LevelsKeepTheOutlineWithinHalfAPixel) {
    for (bool capsule : {false, true}) {
        SCOPED_TRACE(capsule ? "capsules" : "spheres");
        const std::vector<DetailLevel>& levels = detailLevels(capsule);
        ASSERT_GE(levels.size(), 3u);
        EXPECT_FALSE(levels[0].facing());
        int previous = (int)levels.size();
        for (float pixels = 0.05f; pixels < 200.0f; pixels *= 1.05f) {
            const int l = detailLevelFor(capsule, pixels);
            ASSERT_GE(l, 1);
            ASSERT_LT(l, (int)levels.size());
            EXPECT_LE(l, previous) << pixels;
            previous = l;
            const DetailLevel& d = levels[(size_t)l];
            EXPECT_TRUE(d.facing());
            // A capsule's body has its outline on its rim columns; its ends are spheres. A
            // sphere's outline is as close as the finest level's, or within half a pixel.
            if (!capsule) {
                const double finest = pixels * (1.0 - std::cos(kPi / levels[1].sectors));
                EXPECT_LE(pixels * (1.0 - std::cos(kPi / d.sectors)),
                          std::max<double>(finest, kDetailOutlinePixels))
                    << pixels;
            }
        }
        // Coarser levels have fewer triangles.
        for (size_t l = 2; l < levels.size(); ++l)
            EXPECT_LT(levels[l].triangles(capsule, true), levels[l - 1].triangles(capsule, true));
    }
}

// A buffer of background (depth 1) with a near square (depth 0.2) over x, y in [20, 60).
struct Buffer {
    int w = 80, h = 60;
    std::vector<float> depth;
    Buffer() : depth((size_t)80 * 60, 1.0f) {
        for (int y = 20; y < 60; ++y)
            for (int x = 20; x < 60; ++x) depth[(size_t)y * w + x] = 0.2f;
    }
};

// Left out only where every pixel the primitive could reach lies nearer than it: equal
// depths pass the view's less-or-equal test, so they never hide it.
TEST(MeshDetail, DepthTilesHideOnlyWhatIsWhollyBehind) {
    Buffer b;
    DepthTiles tiles;
    tiles.build(b.depth.data(), b.w, b.h);
    struct Case {
        const char* name;
        float rect[4];
        float nearest;
        bool hidden;
    } cases[] = {
        {"inside, behind", {30, 30, 40, 40}, 0.5f, true},
        {"inside, at the same depth", {30, 30, 40, 40}, 0.2f, false},
        {"inside, in front", {30, 30, 40, 40}, 0.1f, false},
        {"over the square's edge", {15, 30, 25, 40}, 0.5f, false},
        {"reaching the top row", {30, 50, 40, 60}, 0.5f, true},
        {"wholly outside the buffer", {-30, -30, -10, -10}, 0.5f, true},
        {"partly outside, over the background", {-5, 30, 5, 40}, 0.5f, false},
        {"empty rectangle", {40, 40, 30, 30}, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tiles.hidden(c.rect, c.nearest), c.hidden);
    }
    // Over a round occluder (radius 25 about (40, 30)), a circle of radius 20 about its centre
    // is hidden although the corners of its rectangle are not; one of radius 26 is not.
    Buffer round;
    for (int y = 0; y < round.h; ++y)
        for (int x = 0; x < round.w; ++x)
            round.depth[(size_t)y * round.w + x] =
                std::hypot(x + 0.5 - 40, y + 0.5 - 30) <= 25 ? 0.2f : 1.0f;
    tiles.build(round.depth.data(), round.w, round.h);
    const float square[4] = {20, 10, 60, 50};
    EXPECT_FALSE(tiles.hidden(square, 0.5f));
    EXPECT_TRUE(tiles.hiddenDisc(40, 30, 20, 0.5f));
    EXPECT_FALSE(tiles.hiddenDisc(40, 30, 20, 0.2f));
    EXPECT_FALSE(tiles.hiddenDisc(40, 30, 26, 0.5f));
    EXPECT_FALSE(tiles.hiddenDisc(NAN, 30, 20, 0.5f));
}

// Column-order matrices of gluPerspective and of a model-view with the scene's scale, a
// rotation and a translation.
void perspective(double fovY, double aspect, double zNear, double zFar, float p[16]) {
    const double f = 1.0 / std::tan(fovY / 2);
    for (int k = 0; k < 16; ++k) p[k] = 0;
    p[0] = (float)(f / aspect);
    p[5] = (float)f;
    p[10] = (float)((zFar + zNear) / (zNear - zFar));
    p[11] = -1;
    p[14] = (float)(2 * zFar * zNear / (zNear - zFar));
}

void modelView(double scale, double angle, const double t[3], float m[16]) {
    const double c = std::cos(angle), s = std::sin(angle);
    // Rotation about (1, 1, 0) / sqrt 2.
    const double u = 1 / std::sqrt(2.0);
    const double r[3][3] = {{c + u * u * (1 - c), u * u * (1 - c), u * s},
                            {u * u * (1 - c), c + u * u * (1 - c), -u * s},
                            {-u * s, u * s, c}};
    for (int k = 0; k < 16; ++k) m[k] = 0;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[4 * col + row] = (float)(scale * r[row][col]);
    m[12] = (float)t[0];
    m[13] = (float)t[1];
    m[14] = (float)t[2];
    m[15] = 1;
}

// The bounds of a sphere on screen hold the projection of every point of it, the least depth
// lies at or before each point's depth, and the projected radius is at least the largest
// distance of those points from the projected centre; a sphere reaching the eye's plane has
// no bounds.
TEST(MeshDetail, ProjectedBoundsHoldEveryPointOfTheSphere) {
    float p[16], m[16];
    perspective(35.0 * kPi / 180, 4.0 / 3.0, 1.0, 1000.0, p);
    const double t[3] = {1.5, -2.0, -50.0};
    modelView(0.3, 0.7, t, m);
    const int viewport[4] = {0, 0, 800, 600};
    const float range[2] = {0, 1};
    const ProjectedSize projected(m, p, viewport, range);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-60.0f, 60.0f), unit(-1.0f, 1.0f);
    auto window = [&](const float q[3], float out[3]) {
        float e[4], c[4];
        for (int k = 0; k < 4; ++k) e[k] = m[k] * q[0] + m[4 + k] * q[1] + m[8 + k] * q[2] + m[12 + k];
        for (int k = 0; k < 4; ++k) c[k] = p[k] * e[0] + p[4 + k] * e[1] + p[8 + k] * e[2] + p[12 + k] * e[3];
        out[0] = (c[0] / c[3] + 1) * 0.5f * 800;
        out[1] = (c[1] / c[3] + 1) * 0.5f * 600;
        out[2] = (c[2] / c[3] + 1) * 0.5f;
    };
    for (int s = 0; s < 200; ++s) {
        const float centre[3] = {across(random), across(random), across(random)};
        const float r = 0.5f + 2.0f * (unit(random) + 1.0f);
        float rect[4], nearest;
        ASSERT_TRUE(projected.windowBounds(centre, r, rect, nearest));
        const float pixels = projected.sphereRadius(centre, r);
        float mid[3];
        window(centre, mid);
        for (int k = 0; k < 300; ++k) {
            float d[3] = {unit(random), unit(random), unit(random)};
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (len < 1e-3f) continue;
            const float q[3] = {centre[0] + r * d[0] / len, centre[1] + r * d[1] / len,
                                centre[2] + r * d[2] / len};
            float w[3];
            window(q, w);
            EXPECT_GE(w[0], rect[0]);
            EXPECT_LE(w[0], rect[2]);
            EXPECT_GE(w[1], rect[1]);
            EXPECT_LE(w[1], rect[3]);
            EXPECT_GE(w[2], nearest - 1e-6f);
            EXPECT_LE(std::hypot(w[0] - mid[0], w[1] - mid[1]), pixels * 1.001f);
        }
    }
    // The camera sits 50 / 0.3 model units from the origin along the view axis: a sphere
    // about the eye has no bounds.
    float eye[3];
    {
        // The eye in model coordinates: -R^T t / scale.
        const double scale2 = 0.09;
        for (int k = 0; k < 3; ++k)
            eye[k] = (float)(-(m[4 * k] * t[0] + m[4 * k + 1] * t[1] + m[4 * k + 2] * t[2]) / scale2);
    }
    float rect[4], nearest;
    EXPECT_FALSE(projected.windowBounds(eye, 2.0f, rect, nearest));
    EXPECT_GT(projected.sphereRadius(eye, 2.0f), 1e6f);
    // The bounds of such a sphere are marked unknown (never taken as hidden); those of one
    // in front of the eye are known.
    const float ends[4] = {eye[0], eye[1], eye[2], 2.0f};
    std::vector<float> bounds;
    windowBoundsOf(projected, ends, 4, 1, false, nullptr, bounds);
    EXPECT_FALSE(windowBoundsKnown(bounds.data()));
    const float known[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // in front of the eye
    windowBoundsOf(projected, known, 4, 1, false, nullptr, bounds);
    EXPECT_TRUE(windowBoundsKnown(bounds.data()));
}

// The draw order nearest first: every index once; the keys in non-decreasing order up to one
// class width; keys below the finite range first and what is not a number last; equal keys
// in index order. Cases: keys spread widely (a class then holds keys apart), all equal, a
// stride over other fields, and none.
TEST(MeshDetail, NearestFirstOrdersByKeyWithinOneClass) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> depth(0.9f, 1.0f);
    std::vector<float> spread(5 * 3000);
    for (size_t i = 0; i < 3000; ++i) spread[5 * i + 4] = depth(random);
    spread[5 * 10 + 4] = -1e30f;
    spread[5 * 20 + 4] = std::nanf("");
    spread[5 * 30 + 4] = -INFINITY;
    spread[5 * 40 + 4] = 1e20f;  // far beyond the rest: the classes widen to hold it
    const std::vector<float> equal(8, 0.5f);
    struct Case {
        const char* name;
        const float* keys;
        size_t stride, n;
    };
    const Case cases[] = {{"spread", spread.data() + 4, 5, 3000},
                          {"equal", equal.data(), 1, equal.size()},
                          {"none", equal.data(), 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> order(3, 99);
        nearestFirst(c.keys, c.stride, c.n, order);
        ASSERT_EQ(order.size(), c.n);
        std::vector<uint32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (size_t k = 0; k < c.n; ++k) ASSERT_EQ(sorted[k], k);
        if (c.n == 0) continue;
        auto key = [&](size_t k) { return c.keys[order[k] * c.stride]; };
        if (c.keys == equal.data()) {
            for (size_t k = 0; k < c.n; ++k) EXPECT_EQ(order[k], k);
            continue;
        }
        // The two keys below the finite range first, in index order; not a number last.
        EXPECT_EQ(order[0], 10u);
        EXPECT_EQ(order[1], 30u);
        EXPECT_EQ(order[c.n - 1], 20u);
        EXPECT_EQ(order[c.n - 2], 40u);
        // The finite keys: a key may come before a smaller one only within a class (the
        // range up to 1e20 in 4096 classes: all the depths share the first).
        for (size_t k = 3; k + 2 < c.n; ++k) {
            EXPECT_LE(key(k - 1), key(k) + 1e20f / 4096) << k;
            if (key(k - 1) > key(k)) {
                EXPECT_LT(order[k - 1], order[k]) << k;
            }
        }
    }
    // The depths alone: sorted within a class width of their range.
    std::vector<float> depths(2000);
    for (float& d : depths) d = depth(random);
    std::vector<uint32_t> order;
    nearestFirst(depths.data(), 1, depths.size(), order);
    const float width = (*std::max_element(depths.begin(), depths.end()) -
                         *std::min_element(depths.begin(), depths.end())) / 4096.0f;
    for (size_t k = 1; k < order.size(); ++k)
        EXPECT_LE(depths[order[k - 1]], depths[order[k]] + width * 1.01f) << k;
}

// The slices of a draw by depth: each as large as its share of the set, every key of a slice
// nearer than those of the next up to one class of the order (the keys spread over [0.9, 1)),
// and a primitive whose depth is unknown in the first.
TEST(MeshDetail, DepthSlicesTakeTheirSharesNearestFirst) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> depth(0.9f, 1.0f);
    const size_t n = 5000;
    std::vector<float> keys(n);
    for (float& k : keys) k = depth(random);
    keys[4321] = -1e30f;
    const double shares[] = {0.15, 0.35, 0.6, 1.0};
    std::vector<uint8_t> sliceOf;
    std::vector<uint32_t> order;
    depthSlices(keys.data(), 1, n, shares, 4, sliceOf, order);
    ASSERT_EQ(sliceOf.size(), n);
    EXPECT_EQ(sliceOf[4321], 0);
    size_t counts[4] = {0, 0, 0, 0};
    float lo[4] = {2, 2, 2, 2}, hi[4] = {-2, -2, -2, -2};
    for (size_t i = 0; i < n; ++i) {
        ASSERT_LT(sliceOf[i], 4);
        ++counts[sliceOf[i]];
        if (i == 4321) continue;
        lo[sliceOf[i]] = std::min(lo[sliceOf[i]], keys[i]);
        hi[sliceOf[i]] = std::max(hi[sliceOf[i]], keys[i]);
    }
    const size_t expected[4] = {750, 1000, 1250, 2000};
    const float width = 0.1f / 4096 * 1.01f;
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(counts[s], expected[s]) << s;
        if (s > 0) {
            EXPECT_LE(hi[s - 1], lo[s] + width) << s;
        }
    }
    // One slice takes all.
    depthSlices(keys.data(), 1, n, shares + 3, 1, sliceOf, order);
    EXPECT_EQ(std::count(sliceOf.begin(), sliceOf.end(), 0), (long)n);
}

}  // namespace
