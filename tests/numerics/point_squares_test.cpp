// Point squares: the pixels GL fills for a point of a size at a place, and the points it
// leaves out.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/point_squares.h"

namespace {

// Model coordinates that are window coordinates (x, y) and depth -z, over a viewport at
// (vx, vy): glOrtho(0, w, 0, h, -1, 1) with model-view identity.
PointSquareFrame windowFrame(int vx = 0, int vy = 0, int w = 64, int h = 64) {
    PointSquareFrame f;
    for (int k = 0; k < 16; ++k) f.modelView[k] = f.projection[k] = (k % 5 == 0) ? 1.0f : 0.0f;
    f.projection[0] = 2.0f / w;
    f.projection[5] = 2.0f / h;
    f.projection[10] = -1.0f;
    f.projection[12] = f.projection[13] = -1.0f;
    f.viewport[0] = vx;
    f.viewport[1] = vy;
    f.viewport[2] = w;
    f.viewport[3] = h;
    f.subpixelBits = 8;
    f.sizeRange[0] = 1.0f;
    f.sizeRange[1] = 255.0f;
    return f;
}

TEST(PointSquares, SideIsTheRoundedSizeAboutTheCentre) {
    struct Case {
        float x, y, size;
        int x0, y0, x1, y1;
    } cases[] = {
        {10.3f, 20.7f, 1.0f, 10, 20, 11, 21},
        // Odd sides are centred on the pixel holding the centre, even ones on the nearest
        // pixel corner.
        {10.3f, 20.7f, 3.0f, 9, 19, 12, 22},
        {10.3f, 20.7f, 2.0f, 9, 20, 11, 22},
        {10.5f, 10.5f, 2.0f, 10, 10, 12, 12},
        {10.0f, 10.0f, 4.0f, 8, 8, 12, 12},
        // Sizes round to the nearest integer, one half down, and to at least 1.
        {10.3f, 20.7f, 3.49f, 9, 19, 12, 22},
        {10.3f, 20.7f, 2.5f, 9, 20, 11, 22},
        {10.3f, 20.7f, 2.51f, 9, 19, 12, 22},
        {10.3f, 20.7f, 1.5f, 10, 20, 11, 21},
        {10.3f, 20.7f, 0.2f, 10, 20, 11, 21},
        {10.3f, 20.7f, NAN, 10, 20, 11, 21},
        // At the subpixel precision: a centre or a size within half a subpixel of a half.
        {10.4999f, 10.3f, 2.0f, 10, 9, 12, 11},
        {10.3f, 20.7f, 2.5019f, 9, 20, 11, 22},
        // Sizes beyond the range are clamped to it.
        {32.0f, 32.0f, 1000.0f, 32 - 127, 32 - 127, 32 + 128, 32 + 128},
    };
    const PointSquares squares(windowFrame());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " size " << c.size);
        const float p[3] = {c.x, c.y, 0.25f};
        PointSquare q;
        ASSERT_TRUE(squares.square(p, c.size, q));
        EXPECT_EQ(q.x0, c.x0);
        EXPECT_EQ(q.y0, c.y0);
        EXPECT_EQ(q.x1, c.x1);
        EXPECT_EQ(q.y1, c.y1);
        EXPECT_FLOAT_EQ(q.z, -0.25f);
    }
    // The viewport's corner moves the squares with it.
    const float p[3] = {10.3f, 20.7f, 0.0f};
    PointSquare q;
    ASSERT_TRUE(PointSquares(windowFrame(100, 50)).square(p, 3.0f, q));
    EXPECT_EQ(q.x0, 109);
    EXPECT_EQ(q.y0, 69);
}

TEST(PointSquares, PointsWhoseCentreLeavesTheClipVolumeAreLeftOut) {
    const PointSquares squares(windowFrame());
    struct Case {
        float x, y, z;
        bool drawn;
    } cases[] = {
        {0.01f, 30.0f, 0.0f, true},  {-0.01f, 30.0f, 0.0f, false}, {63.99f, 30.0f, 0.0f, true},
        {64.01f, 30.0f, 0.0f, false}, {30.0f, -0.5f, 0.0f, false},  {30.0f, 30.0f, 0.99f, true},
        {30.0f, 30.0f, 1.01f, false}, {30.0f, 30.0f, -1.01f, false},
    };
    for (const Case& c : cases) {
        const float p[3] = {c.x, c.y, c.z};
        PointSquare q;
        EXPECT_EQ(squares.square(p, 40.0f, q), c.drawn) << c.x << " " << c.y << " " << c.z;
    }

    // In perspective (a 90-degree frustum from 1 to 100): the axis at the viewport's centre,
    // nothing behind the eye or before the near plane.
    PointSquareFrame f = windowFrame();
    for (float& v : f.projection) v = 0.0f;
    f.projection[0] = f.projection[5] = 1.0f;
    f.projection[10] = -101.0f / 99.0f;
    f.projection[11] = -1.0f;
    f.projection[14] = -200.0f / 99.0f;
    const PointSquares perspective(f);
    PointSquare q;
    const float ahead[3] = {0.0f, 0.0f, -10.0f};
    ASSERT_TRUE(perspective.square(ahead, 3.0f, q));
    EXPECT_EQ(q.x0, 31);
    EXPECT_EQ(q.y1, 34);
    EXPECT_GT(q.z, -1.0f);
    EXPECT_LT(q.z, 1.0f);
    const float behind[3] = {0.0f, 0.0f, 10.0f}, tooNear[3] = {0.0f, 0.0f, -0.5f};
    EXPECT_FALSE(perspective.square(behind, 3.0f, q));
    EXPECT_FALSE(perspective.square(tooNear, 3.0f, q));
}

}  // namespace
