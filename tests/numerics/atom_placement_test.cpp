/*
 * Checks MathToolkit's placement routines tor2pos22 and tor2pos2. Each puts a point D from points
 * A, B and C plus a torsion, a bond length C-D and a bond angle B-C-D. Also checks projectOnLine
 * and segmentClosestPoints. Both placement routines share one signature, so place() calls either
 * through a member-function pointer and returns its flag with the outputs, and tests run both and
 * require that they agree. Results are verified with MathToolkit's own distance, angle and
 * dihedral helpers, and angleGap compares torsions modulo a full turn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "numerics/math_toolkit.h"
#include "tests/support/test_support.h"

namespace {

const double kPi = 4 * std::atan(1.0);

struct Placement {
    bool ok;
    float x, y, z;
};

// Three points as nine floats, then torsion, length and bond angle in radians, then the three
// output coordinates by reference; the returned bool reports success.
typedef bool (MathToolkit::*PlaceFn)(float, float, float, float, float, float, float, float, float,
                                      float, float, float, float&, float&, float&);

Placement place(PlaceFn fn, const float a[3], const float b[3], const float c[3], float torsion,
                float length, float bondAngle) {
    MathToolkit tk;
    Placement p;
    // Outputs start at -1000 so a routine that writes nothing cannot pass by chance.
    p.x = p.y = p.z = -1000;
    p.ok = (tk.*fn)(a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], torsion, length, bondAngle,
                    p.x, p.y, p.z);
    return p;
}

// Signed difference of two angles in degrees, folded into (-180, 180].
double angleGap(double a, double b) {
    // fmod keeps the sign of a - b, so d lies in (-360, 360) before folding: a = 10 and b = 350
    // give -340, which folds to 20.
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
    return d;
}

}  // namespace

// A lies on x, B at the origin and C on y, with a right bond angle at C. Torsion 0 puts D on A's
// side at (1.5, 1, 0), and torsion pi puts it at (-1.5, 1, 0).
TEST(Tor2pos22Test, RightAngleExampleCisAndTrans) {
    const float a[3] = {1, 0, 0}, b[3] = {0, 0, 0}, c[3] = {0, 1, 0};
    for (PlaceFn fn : {&MathToolkit::tor2pos22, &MathToolkit::tor2pos2}) {
        Placement cis = place(fn, a, b, c, 0.0f, 1.5f, static_cast<float>(kPi / 2));
        ASSERT_TRUE(cis.ok);
        EXPECT_NEAR(cis.x, 1.5, 1e-6);
        EXPECT_NEAR(cis.y, 1.0, 1e-6);
        EXPECT_NEAR(cis.z, 0.0, 1e-6);
        Placement trans = place(fn, a, b, c, static_cast<float>(kPi), 1.5f, static_cast<float>(kPi / 2));
        ASSERT_TRUE(trans.ok);
        EXPECT_NEAR(trans.x, -1.5, 1e-6);
        EXPECT_NEAR(trans.y, 1.0, 1e-6);
        EXPECT_NEAR(trans.z, 0.0, 1e-6);
    }
}

// Over random frames the placed atom has the asked bond length, bond angle and torsion, and the
// two constructions agree.
TEST(Tor2pos22Test, RoundTripOverRandomFrames) {
    // A fixed seed keeps every trial the same on each run.
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<double> coord(-30, 30), unitd(0, 1);
    MathToolkit tk;
    int placed = 0;
    for (int trial = 0; trial < 500; ++trial) {
        float a[3], b[3], c[3];
        for (int i = 0; i < 3; ++i) b[i] = static_cast<float>(coord(gen));
        // Bond lengths and angles of real chemistry, in random orientation.
        Vec3 d1 = tk.unit(tk.makeVec(coord(gen), coord(gen), coord(gen)));
        Vec3 d2 = tk.unit(tk.makeVec(coord(gen), coord(gen), coord(gen)));
        // Frames where A-B-C is within 0.3 rad of straight are skipped; at least 301 of the 500
        // trials must still get through.
        if (tk.angle(d1, d2) < 0.3 || tk.angle(d1, d2) > kPi - 0.3) continue;
        double l1 = 1.0 + unitd(gen), l2 = 1.0 + unitd(gen);
        a[0] = static_cast<float>(b[0] + l1 * d1.x);
        a[1] = static_cast<float>(b[1] + l1 * d1.y);
        a[2] = static_cast<float>(b[2] + l1 * d1.z);
        c[0] = static_cast<float>(b[0] + l2 * d2.x);
        c[1] = static_cast<float>(b[1] + l2 * d2.y);
        c[2] = static_cast<float>(b[2] + l2 * d2.z);
        // Lengths run from 1 to 2.5, bond angles from 0.3 to pi - 0.3, and torsions over the full
        // turn.
        float length = static_cast<float>(1.0 + 1.5 * unitd(gen));
        float bondAngle = static_cast<float>(0.3 + (kPi - 0.6) * unitd(gen));
        float torsion = static_cast<float>(2 * kPi * unitd(gen));

        Placement p = place(&MathToolkit::tor2pos22, a, b, c, torsion, length, bondAngle);
        ASSERT_TRUE(p.ok);
        Vec3 A = tk.makeVec(a[0], a[1], a[2]), B = tk.makeVec(b[0], b[1], b[2]);
        Vec3 C = tk.makeVec(c[0], c[1], c[2]), D = tk.makeVec(p.x, p.y, p.z);
        SCOPED_TRACE("trial " + std::to_string(trial));
        EXPECT_NEAR(tk.distance(D, C), length, 2e-5);
        // The bond angle is measured at C, between C to B and C to D.
        EXPECT_NEAR(tk.angle(tk.diff(B, C), tk.diff(D, C)), bondAngle, 5e-5);
        // dihedral gives degrees here, so the torsion is converted before the gap is taken.
        EXPECT_NEAR(angleGap(tk.dihedral(A, B, C, D), torsion * 180 / kPi), 0.0, 5e-3);

        Placement q = place(&MathToolkit::tor2pos2, a, b, c, torsion, length, bondAngle);
        ASSERT_TRUE(q.ok);
        EXPECT_NEAR(q.x, p.x, 5e-5);
        EXPECT_NEAR(q.y, p.y, 5e-5);
        EXPECT_NEAR(q.z, p.z, 5e-5);
        ++placed;
    }
    EXPECT_GT(placed, 300);
}

TEST(Tor2pos22Test, CollinearFrameIsNudgedOnce) {
    // C - B along x: B moves by 0.01 in y.
    const float a[3] = {-1, 0, 0}, b[3] = {0, 0, 0}, c[3] = {1.5f, 0, 0};
    testsupport::StdoutCapture cap;
    Placement p = place(&MathToolkit::tor2pos22, a, b, c, 1.0f, 1.4f, 2.0f);
    EXPECT_EQ(cap.finish(), "make adjustment tor2pos22\n");
    ASSERT_TRUE(p.ok);
    MathToolkit tk;
    // B is rebuilt at its nudged place (0, 0.01, 0), since the result is built on the nudged
    // frame.
    Vec3 A = tk.makeVec(a[0], a[1], a[2]), B = tk.makeVec(0, 0.01f, 0), C = tk.makeVec(c[0], c[1], c[2]);
    Vec3 D = tk.makeVec(p.x, p.y, p.z);
    EXPECT_NEAR(tk.distance(D, C), 1.4, 1e-5);
    EXPECT_NEAR(tk.angle(tk.diff(B, C), tk.diff(D, C)), 2.0, 1e-4);
    // The tolerance on the torsion is looser here because the nudged frame is nearly straight.
    EXPECT_NEAR(angleGap(tk.dihedral(A, B, C, D), 180 / kPi), 0.0, 0.05);

    testsupport::StdoutCapture quiet;
    Placement q = place(&MathToolkit::tor2pos2, a, b, c, 1.0f, 1.4f, 2.0f);
    // tor2pos2 prints no notice on this frame, yet lands within 1e-4 of tor2pos22.
    EXPECT_EQ(quiet.finish(), "");
    ASSERT_TRUE(q.ok);
    EXPECT_NEAR(q.x, p.x, 1e-4);
    EXPECT_NEAR(q.y, p.y, 1e-4);
    EXPECT_NEAR(q.z, p.z, 1e-4);
}

TEST(Tor2pos22Test, CoincidentPointsFailWithMessageAndLeaveAtomOnC) {
    const float p3[3] = {2, 3, 4};
    {
        testsupport::StdoutCapture cap;
        Placement p = place(&MathToolkit::tor2pos22, p3, p3, p3, 0.5f, 1.5f, 2.0f);
        char expect[256];
        std::snprintf(expect, sizeof expect,
                      "make adjustment tor2pos22\nwrong in tor2pos22 [%f %f %f] [%f %f %f] [%f %f %f]\n",
                      2.0, 3.0, 4.0, 2.0, 3.0f + 0.01f, 4.0, 2.0, 3.0, 4.0);
        EXPECT_EQ(cap.finish(), expect);
        EXPECT_FALSE(p.ok);
        // On failure D is set to C, here (2, 3, 4).
        EXPECT_EQ(p.x, 2);
        EXPECT_EQ(p.y, 3);
        EXPECT_EQ(p.z, 4);
    }
    {
        testsupport::StdoutCapture cap;
        Placement p = place(&MathToolkit::tor2pos2, p3, p3, p3, 0.5f, 1.5f, 2.0f);
        char expect[256];
        std::snprintf(expect, sizeof expect, "wrong in tor2pos2 [%f %f %f] [%f %f %f] [%f %f %f]\n", 2.0,
                      3.0, 4.0, 2.0, 3.0f + 0.01f, 4.0, 2.0, 3.0, 4.0);
        EXPECT_EQ(cap.finish(), expect);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.x, 2);
        EXPECT_EQ(p.y, 3);
        EXPECT_EQ(p.z, 4);
    }
}

TEST(ProjectOnLineTest, FootAndSignedPosition) {
    MathToolkit tk;
    Vec3 foot;
    double along = 0;
    // The line runs through (0, 0, 0) and (2, 0, 0). For (-1, 3, 0) the distance is 3 and the foot
    // is (-1, 0, 0). along is -1, a signed distance from the first point, not a fraction of the
    // segment, which would be -0.5.
    double d = tk.projectOnLine(tk.makeVec(0, 0, 0), tk.makeVec(2, 0, 0), tk.makeVec(-1, 3, 0), foot, along);
    EXPECT_NEAR(d, 3, 1e-12);
    EXPECT_NEAR(foot.x, -1, 1e-12);
    EXPECT_NEAR(along, -1, 1e-12);
    // A point on the line gives distance exactly 0, and along equals its x of 5.
    d = tk.projectOnLine(tk.makeVec(0, 0, 0), tk.makeVec(2, 0, 0), tk.makeVec(5, 0, 0), foot, along);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(foot.x, 5);
    EXPECT_EQ(along, 5);
}

TEST(SegmentClosestPointsTest, RegionCodes) {
    MathToolkit tk;
    struct Case {
        const char* what;
        Vec3 p1, p2, q1, q2;
        int code;
        double dist;
        Vec3 x1, x2;
    };
    auto v = [&](double x, double y, double z) { return tk.makeVec(x, y, z); };
    const Case cases[] = {
        {"crossing in one plane", v(0, 0, 0), v(2, 0, 0), v(1, -1, 0), v(1, 1, 0), 14, 0, v(1, 0, 0), v(1, 0, 0)},
        {"coplanar, crossing before P1 and beyond Q2", v(0, 0, 0), v(2, 0, 0), v(-1, 2, 0), v(-1, 1, 0), 14 + 1 + 3 * 2, 0,
         v(-1, 0, 0), v(-1, 0, 0)},
        {"skew, both inside", v(0, 0, 0), v(1, 0, 0), v(0.5, -1, 1), v(0.5, 1, 1), 0, 1, v(0.5, 0, 0), v(0.5, 0, 1)},
        {"skew, beyond P2 and before Q1", v(0, 0, 0), v(1, 0, 0), v(3, 1, 2), v(3, 2, 2), 0 + 2 + 3 * 1, 2, v(3, 0, 0),
         v(3, 0, 2)},
        {"parallel side by side", v(0, 0, 0), v(4, 0, 0), v(1, 1, 0), v(3, 1, 0), 9, 1, v(1, 1, 0), v(1, 0, 0)},
        {"collinear, Q after P", v(0, 0, 0), v(1, 0, 0), v(3, 0, 0), v(5, 0, 0), 9 + 3, 2, v(1, 0, 0), v(3, 0, 0)},
        {"collinear, Q before P, reversed", v(0, 0, 0), v(1, 0, 0), v(-4, 0, 0), v(-2, 0, 0), 9 + 2, 2, v(0, 0, 0),
         v(-2, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Outputs start at -99 so an unset result fails.
        Vec3 x1 = v(-99, -99, -99), x2 = x1;
        double dist = -1;
        int code = tk.segmentClosestPoints(c.p1, c.p2, c.q1, c.q2, x1, x2, dist);
        EXPECT_EQ(code, c.code);
        EXPECT_NEAR(dist, c.dist, 1e-9);
        EXPECT_NEAR(tk.distance(x1, c.x1), 0, 1e-9);
        EXPECT_NEAR(tk.distance(x2, c.x2), 0, 1e-9);
    }
}
