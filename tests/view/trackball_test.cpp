/*
 * Covers the virtual-trackball maths. sphereDepth is the ball's height: a sphere near the centre
 * and the sheet r² / (2 d) outside r / √2, joining continuously. dragRotation turns a drag between
 * two points into a unit quaternion, and quat2glmatrix gives a column-major rotation that moves
 * the front of the scene with the mouse. composeQuats forms the product q2 q1 and counts calls in
 * a global counter, renormalising on the 98th composition and restarting the count, so the fixture
 * resets that counter around each test. Small local helpers measure length, recover angle and
 * axis, and apply matrices in double precision.
 */
#include "view/trackball.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Euclidean length of all four components, computed in float.
float quatLength(const float q[4]) {
    return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
}

// Rotation angle and unit axis of a unit quaternion.
void angleAxis(const float q[4], double* angle, double axis[3]) {
    // For a unit quaternion s is |v| = sin(θ/2). atan2(s, w) returns θ/2 even when w is negative,
    // and the axis is set to zero when s is 0, for the identity.
    double s = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2]);
    *angle = 2.0 * std::atan2(s, double(q[3]));
    for (int i = 0; i < 3; ++i) axis[i] = s > 0.0 ? q[i] / s : 0.0;
}

// m (column-major) applied to the point p.
void apply(const float m[16], const double p[3], double out[3]) {
    // Column c occupies m[4c .. 4c+3], so row r of the 3×3 block is m[r], m[4 + r], m[8 + r]; the
    // translation column is ignored.
    for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2];
}

class TrackballTest : public ::testing::Test {
protected:
    // The composition counter is global, so resetting it before and after each test keeps
    // RenormalisesAfter98Compositions independent of test order.
    void SetUp() override { resetTrackballCompositionCount(); }
    void TearDown() override { resetTrackballCompositionCount(); }
};

TEST_F(TrackballTest, ZeroDragIsIdentity) {
    // q starts as all 9s so that every component must be overwritten.
    float q[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    dragRotation(q, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_EQ(q[2], 0.0f);
    EXPECT_EQ(q[3], 1.0f);

    // Equal start and end points away from the centre also give the identity.
    dragRotation(q, 0.3f, -0.7f, 0.3f, -0.7f);
    EXPECT_EQ(q[3], 1.0f);
}

TEST_F(TrackballTest, DepthAtCentreIsRadius) {
    EXPECT_FLOAT_EQ(sphereDepth(0.8f, 0.0f, 0.0f), 0.8f);
}

TEST_F(TrackballTest, DepthBranchesMeetAtBoundary) {
    const float r = 0.8f;
    // Both branches give 0.4√2 ≈ 0.5657 at d = r/√2: the sphere gives √(0.64 − 0.32) = √0.32, and
    // the sheet gives 0.64 / (2 × 0.5657).
    const double boundary = r * 0.70710678118654752440;
    const double expected = 0.4 * std::sqrt(2.0);
    // Just inside the sphere part, just on the hyperbolic sheet, and on the boundary itself.
    float inside = sphereDepth(r, float(boundary * (1.0 - 1e-6)), 0.0f);
    float outside = sphereDepth(r, float(boundary * (1.0 + 1e-6)), 0.0f);
    float on = sphereDepth(r, float(boundary), 0.0f);
    EXPECT_NEAR(inside, expected, 1e-5);
    EXPECT_NEAR(outside, expected, 1e-5);
    EXPECT_NEAR(on, expected, 1e-5);
    // The boundary is a circle: a diagonal position at the same distance agrees.
    float diag = float(boundary / std::sqrt(2.0));
    EXPECT_NEAR(sphereDepth(r, diag, diag), expected, 1e-5);
    // Far out on the sheet z = r^2 / (2 d).
    EXPECT_NEAR(sphereDepth(r, 0.0f, 2.0f), 0.64 / 4.0, 1e-6);
}

TEST_F(TrackballTest, DepthOfBallWithoutSizeIsFinite) {
    // A zero radius gives depth 0 rather than NaN.
    EXPECT_EQ(sphereDepth(0.0f, 0.0f, 0.0f), 0.0f);
}

TEST_F(TrackballTest, SidewaysDragExample) {
    float q[4];
    dragRotation(q, 0.0f, 0.0f, 0.5f, 0.0f);
    double angle;
    double axis[3];
    angleAxis(q, &angle, axis);
    EXPECT_NEAR(axis[0], 0.0, 1e-6);
    EXPECT_NEAR(axis[1], -1.0, 1e-6);
    EXPECT_NEAR(axis[2], 0.0, 1e-6);
    // Taking a ball radius of 0.8, the drag goes from (0, 0, 0.8) to (0.5, 0, √0.39 ≈ 0.6245).
    // Their distance, about 0.5299, divided by 2r = 1.6 gives t ≈ 0.3312.
    double t = std::sqrt(0.25 + std::pow(0.8 - std::sqrt(0.39), 2.0)) / 1.6;
    EXPECT_NEAR(t, 0.3312, 1e-4);
    // The expected angle is 6 asin(t) = 6 × 0.33757 ≈ 2.0254 rad, about the axis -y.
    EXPECT_NEAR(angle, 6.0 * std::asin(t), 1e-5);
    EXPECT_NEAR(angle, 2.0254, 1e-4);
    EXPECT_NEAR(quatLength(q), 1.0f, 1e-6);
}

TEST_F(TrackballTest, UpAndSidewaysDragsTurnByTheSameAngle) {
    float side[4];
    float up[4];
    dragRotation(side, 0.0f, 0.0f, 0.5f, 0.0f);
    dragRotation(up, 0.0f, 0.0f, 0.0f, 0.5f);
    double angleSide, angleUp;
    double axisSide[3], axisUp[3];
    angleAxis(side, &angleSide, axisSide);
    angleAxis(up, &angleUp, axisUp);
    EXPECT_NEAR(angleSide, angleUp, 1e-6);
    // A drag upward turns about +x by the same angle that a drag sideways turns about -y.
    EXPECT_NEAR(axisUp[0], 1.0, 1e-6);
    EXPECT_NEAR(axisUp[1], 0.0, 1e-6);
}

// With the matrix loaded onto the model view, the front of the scene follows the mouse.
TEST_F(TrackballTest, SceneFollowsTheDrag) {
    // One drag from the centre, and the screen axis (0 for x, 1 for y) along which the front point
    // must move in the drag's direction.
    struct Case {
        float toX, toY;
        int axis;  // screen axis the front point must move along, positively
    };
    const Case cases[] = {{0.2f, 0.0f, 0}, {-0.2f, 0.0f, 0}, {0.0f, 0.2f, 1}, {0.0f, -0.2f, 1}};
    for (const Case& c : cases) {
        float q[4];
        float m[16];
        dragRotation(q, 0.0f, 0.0f, c.toX, c.toY);
        quat2glmatrix(m, q);
        const double front[3] = {0.0, 0.0, 1.0};
        double moved[3];
        apply(m, front, moved);
        double sign = (c.axis == 0 ? c.toX : c.toY) > 0 ? 1.0 : -1.0;
        EXPECT_GT(sign * moved[c.axis], 0.1) << c.toX << "," << c.toY;
        // The front point must not move along the other screen axis at all.
        EXPECT_NEAR(moved[1 - c.axis], 0.0, 1e-6);
    }
}

// Every drag, however degenerate or far outside the window, yields a finite unit rotation.
TEST_F(TrackballTest, DragAlwaysGivesUnitQuaternion) {
    // Each row gives from x, from y, to x and to y in the window coordinates that dragRotation
    // takes.
    const float drags[][4] = {
        {0.0f, 0.0f, 1e-39f, 0.0f},    // axis underflows: identity
        {1e-30f, 0.0f, 0.0f, 0.0f},    // tiny but representable
        {-1.0f, -1.0f, 1.0f, 1.0f},    // corner to corner
        {-50.0f, 20.0f, 60.0f, -40.0f},  // far outside: t is clamped
        {0.56f, 0.0f, 0.57f, 0.0f},    // across the branch boundary
        {0.9f, 0.1f, -0.9f, -0.1f},    // through the centre
    };
    for (const auto& d : drags) {
        float q[4];
        dragRotation(q, d[0], d[1], d[2], d[3]);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(q[i])) << d[0] << " " << d[2];
        EXPECT_NEAR(quatLength(q), 1.0f, 1e-5) << d[0] << " " << d[2];
    }
}

// The axis (0, 0, 2) is scaled in place to (0, 0, 1). An angle of π gives (0, 0, sin(π/2),
// cos(π/2)) = (0, 0, 1, 0).
TEST_F(TrackballTest, Axis2QuatNormalisesAxisInPlace) {
    float axis[3] = {0.0f, 0.0f, 2.0f};
    float q[4];
    const float pi = 4.0f * std::atan(1.0f);
    axis2quat(axis, pi, q);
    EXPECT_FLOAT_EQ(axis[2], 1.0f);
    EXPECT_NEAR(q[0], 0.0f, 1e-7);
    EXPECT_NEAR(q[1], 0.0f, 1e-7);
    EXPECT_NEAR(q[2], 1.0f, 1e-7);
    EXPECT_NEAR(q[3], 0.0f, 1e-7);

    // A zero axis gives the identity quaternion rather than NaN.
    float zero[3] = {0.0f, 0.0f, 0.0f};
    axis2quat(zero, 1.0f, q);
    EXPECT_EQ(q[3], 1.0f);
    EXPECT_EQ(q[0], 0.0f);
}

TEST_F(TrackballTest, IdentityMatrix) {
    const float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m[16];
    quat2glmatrix(m, q);
    // i % 5 == 0 selects 0, 5, 10 and 15, the diagonal of the 4×4 matrix.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

TEST_F(TrackballTest, MatrixIsOrthonormal) {
    float q[4];
    dragRotation(q, -0.3f, 0.2f, 0.4f, 0.5f);
    float m[16];
    quat2glmatrix(m, q);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            double d = 0.0;
            // m[4a + k] walks column a, so d is the dot product of columns a and b.
            for (int k = 0; k < 3; ++k) d += double(m[4 * a + k]) * m[4 * b + k];
            EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-6);
        }
    // A zero bottom row and zero translation column with a 1 at m[15] make this a pure rotation.
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
}

TEST_F(TrackballTest, ComposeIsHamiltonProductQ2Q1) {
    float q1[4];
    float q2[4];
    dragRotation(q1, 0.1f, 0.2f, 0.3f, -0.1f);
    dragRotation(q2, -0.4f, 0.0f, 0.2f, 0.6f);
    // Hamilton product q2 q1 written out with scalar w and vector v.
    double w1 = q1[3], w2 = q2[3];
    // expW and expV are the product of q2 and q1 in that order, written out with the dot product
    // and the cross product v2 × v1.
    double v1[3] = {q1[0], q1[1], q1[2]};
    double v2[3] = {q2[0], q2[1], q2[2]};
    double expW = w2 * w1 - (v2[0] * v1[0] + v2[1] * v1[1] + v2[2] * v1[2]);
    double cr[3] = {v2[1] * v1[2] - v2[2] * v1[1], v2[2] * v1[0] - v2[0] * v1[2],
                    v2[0] * v1[1] - v2[1] * v1[0]};
    double expV[3];
    for (int i = 0; i < 3; ++i) expV[i] = w2 * v1[i] + w1 * v2[i] + cr[i];

    float dest[4];
    composeQuats(q1, q2, dest);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(dest[i], expV[i], 1e-6);
    EXPECT_NEAR(dest[3], expW, 1e-6);
    // One call after the fixture's reset leaves the counter at 1.
    EXPECT_EQ(trackballCompositionCount(), 1);

    // The result may overwrite either argument.
    float a1[4] = {q1[0], q1[1], q1[2], q1[3]};
    composeQuats(a1, q2, a1);
    float a2[4] = {q2[0], q2[1], q2[2], q2[3]};
    composeQuats(q1, a2, a2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a1[i], dest[i]);
        EXPECT_EQ(a2[i], dest[i]);
    }

    // The matrix of the composition is the product m1 m2 of the two matrices.
    float m1[16], m2[16], m12[16];
    quat2glmatrix(m1, q1);
    quat2glmatrix(m2, q2);
    quat2glmatrix(m12, dest);
    const double p[3] = {0.3, -0.5, 0.8};
    double s[3], twice[3], once[3];
    // s = m2 p and twice = m1 s, so twice = m1 m2 p, which must equal m12 p.
    apply(m2, p, s);
    apply(m1, s, twice);
    apply(m12, p, once);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(once[i], twice[i], 1e-5);
}

TEST_F(TrackballTest, RenormalisesAfter98Compositions) {
    const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Composing with the identity leaves acc unchanged, so only the renormalisation can change its
    // w of 2.
    float acc[4] = {0.0f, 0.0f, 0.0f, 2.0f};  // deliberately of length 2
    for (int i = 1; i <= 97; ++i) {
        composeQuats(acc, identity, acc);
        ASSERT_EQ(acc[3], 2.0f) << "renormalised early at composition " << i;
        ASSERT_EQ(trackballCompositionCount(), i);
    }
    // The 98th composition divides by the squared length 4, turning w from 2 into 0.5 and
    // resetting the counter to 0.
    composeQuats(acc, identity, acc);
    // Divided by the squared length.
    EXPECT_EQ(acc[3], 0.5f);
    EXPECT_EQ(trackballCompositionCount(), 0);

    // The counter restarts: the next renormalisation is 98 compositions later.
    for (int i = 0; i < 97; ++i) composeQuats(acc, identity, acc);
    EXPECT_EQ(acc[3], 0.5f);
    // The next renormalisation divides by the new squared length 0.25, so 0.5 / 0.25 brings w back
    // to 2.
    composeQuats(acc, identity, acc);
    EXPECT_EQ(acc[3], 2.0f);
}

TEST_F(TrackballTest, LongDragSessionStaysUnit) {
    float acc[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float step[4];
    dragRotation(step, 0.0f, 0.0f, 0.013f, 0.007f);
    // 5000 compositions include 51 renormalisations, which keep the float drift within 1e-4 of
    // unit length.
    for (int i = 0; i < 5000; ++i) composeQuats(acc, step, acc);
    EXPECT_NEAR(quatLength(acc), 1.0f, 1e-4);
}

TEST_F(TrackballTest, UnitQuatOfZeroStaysZero) {
    float q[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // A zero quaternion stays zero rather than becoming NaN.
    unitQuat(q);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], 0.0f);
}

TEST_F(TrackballTest, CrossMayAliasArgument) {
    float a[3] = {1.0f, 0.0f, 0.0f};
    const float b[3] = {0.0f, 1.0f, 0.0f};
    // The output may alias the first argument: x × y = z is written back into a.
    cross3f(a, b, a);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_EQ(a[2], 1.0f);
}

}  // namespace
