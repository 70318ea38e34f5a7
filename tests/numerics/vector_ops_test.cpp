/*
 * Checks MathToolkit's vector, matrix, dihedral, rotation and quaternion helpers against
 * hand-worked values and against independent formulas applied to random inputs. VectorOpsTest
 * gives each test a toolkit and a fixed-seed std::mt19937, so its random cases repeat from run to
 * run. RandomOpsTest also resets the library's own generators before and after each test. That
 * lets randomPoint and randomPermutation be checked by replaying streamUniform and mtNext draws
 * and predicting the exact result. Matrices are 3x3 in row order, which MatVecUsesRowOrder pins
 * down.
 */
#include "numerics/math_toolkit.h"
#include "numerics/random_generators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// atan(1) is pi/4.
const double kPi = 4.0 * atan(1.0);

// Component-wise check; a tol of 0 demands exact equality.
void expectVecNear(Vec3 got, Vec3 want, double tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

Vec3 v3(double x, double y, double z) { return Vec3{x, y, z}; }

class VectorOpsTest : public ::testing::Test {
protected:
    MathToolkit tk;
    std::mt19937 rng{20240611u};

    double uniform(double lo, double hi)
    {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    }
    // Each component is uniform in [-r, r).
    Vec3 randomVec(double r = 10.0) { return v3(uniform(-r, r), uniform(-r, r), uniform(-r, r)); }

    // Dihedral through the single-precision entry point.
    float dihedralOfFloats(Vec3 a, Vec3 b, Vec3 c, Vec3 d)
    {
        // Narrows each coordinate to float, so the single-precision path sees the same geometry as
        // the double one.
        return tk.dihedralF((float)a.x, (float)a.y, (float)a.z, (float)b.x, (float)b.y,
                            (float)b.z, (float)c.x, (float)c.y, (float)c.z, (float)d.x,
                            (float)d.y, (float)d.z);
    }
};

TEST_F(VectorOpsTest, BasicArithmetic)
{
    Vec3 a = v3(1, 2, 3), b = v3(-4, 5, 0.5);
    expectVecNear(tk.makeVec(1, 2, 3), a, 0);
    expectVecNear(tk.copyVec(b), b, 0);
    expectVecNear(tk.sum(a, b), v3(-3, 7, 3.5), 0);
    expectVecNear(tk.diff(a, b), v3(5, -3, 2.5), 0);
    expectVecNear(tk.scale(a, -2), v3(-2, -4, -6), 0);
    expectVecNear(tk.addScalar(a, 1.5), v3(2.5, 3.5, 4.5), 0);
    // -4 + 10 + 1.5 = 7.5.
    EXPECT_DOUBLE_EQ(tk.dot(a, b), -4 + 10 + 1.5);
    expectVecNear(tk.cross(v3(1, 0, 0), v3(0, 1, 0)), v3(0, 0, 1), 0);
    // (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x) = (-14, -12.5, 13).
    expectVecNear(tk.cross(a, b), v3(2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4), 1e-15);
    // The 3-4-12 vector has length 13 and squared length 169.
    EXPECT_DOUBLE_EQ(tk.norm(v3(3, 4, 12)), 13);
    EXPECT_DOUBLE_EQ(tk.normSquared(v3(3, 4, 12)), 169);
    // The difference (3, 4, 0) has length 5.
    EXPECT_DOUBLE_EQ(tk.distance(v3(1, 1, 1), v3(4, 5, 1)), 5);
}

TEST_F(VectorOpsTest, UnitVectorAndItsZeroThreshold)
{
    // A vector as short as 1e-41 comes back as zero, while 1e-30 is still normalised; (0, -3, 4)
    // has length 5, giving (0, -0.6, 0.8).
    struct Case {
        Vec3 in;
        Vec3 want;
    } cases[] = {
        {v3(0, 0, 0), v3(0, 0, 0)},
        {v3(1e-41, 0, 0), v3(0, 0, 0)},
        {v3(1e-30, 0, 0), v3(1, 0, 0)},
        {v3(0, -3, 4), v3(0, -0.6, 0.8)},
    };
    for (const Case& c : cases)
        expectVecNear(tk.unit(c.in), c.want, 1e-15);
}

TEST_F(VectorOpsTest, MaxAxisPrefersTheLowerIndexOnTies)
{
    struct Case {
        Vec3 v;
        int want;
    } cases[] = {
        {v3(1, -1, 0), 0}, {v3(0, -2, 2), 1}, {v3(0, 0, 0), 0},
        {v3(0.1, -0.2, 0.3), 2}, {v3(-5, 4, 4.9), 0}, {v3(1, 7, -7), 1},
    };
    // maxAxis picks the largest absolute component, so (-5, 4, 4.9) gives 0; on ties the lower
    // index wins, so (1, -1, 0) gives 0, (1, 7, -7) gives 1 and zero gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(tk.maxAxis(c.v), c.want) << c.v.x << " " << c.v.y << " " << c.v.z;
}

TEST_F(VectorOpsTest, AngleHandlesShortAndParallelVectors)
{
    // A vector of length 1e-8, or a zero one, gives an angle of exactly 0.
    EXPECT_EQ(tk.angle(v3(1e-8, 0, 0), v3(0, 1, 0)), 0.0);
    EXPECT_EQ(tk.angle(v3(0, 1, 0), v3(0, 0, 0)), 0.0);
    EXPECT_NEAR(tk.angle(v3(1, 0, 0), v3(0, 2, 0)), kPi / 2, 1e-15);
    EXPECT_NEAR(tk.angle(v3(1, 1, 0), v3(1, 0, 0)), kPi / 4, 1e-15);
    // Cosines that round beyond +-1 are clamped: never NaN.
    for (int i = 0; i < 200; ++i) {
        Vec3 v = randomVec();
        // Parallel and opposite pairs put the cosine at plus or minus 1, where rounding can
        // overshoot; the result must still be a number near 0 or pi.
        double same = tk.angle(v, tk.scale(v, 3.7));
        double opposite = tk.angle(v, tk.scale(v, -0.3));
        ASSERT_FALSE(std::isnan(same));
        ASSERT_FALSE(std::isnan(opposite));
        EXPECT_NEAR(same, 0.0, 1e-7);
        EXPECT_NEAR(opposite, kPi, 1e-7);
    }
}

TEST_F(VectorOpsTest, SameDirection)
{
    EXPECT_TRUE(tk.sameDirection(v3(1, 2, 3), v3(2, 4, 6)));
    EXPECT_FALSE(tk.sameDirection(v3(1, 2, 3), v3(-1, -2, -3)));
    // A tilt of 1e-3 already counts as a different direction.
    EXPECT_FALSE(tk.sameDirection(v3(1, 0, 0), v3(1, 1e-3, 0)));
}

TEST_F(VectorOpsTest, DihedralWorkedExamples)
{
    // With A on x, B at the origin and C on y, the axis B to C is y, and D's place around it sets
    // the angle.
    Vec3 a = v3(1, 0, 0), b = v3(0, 0, 0), c = v3(0, 1, 0);
    struct Case {
        Vec3 a;
        Vec3 d;
        double want;
    } cases[] = {
        {a, v3(1, 1, 0), 0.0},      // cis
        {a, v3(-1, 1, 0), 180.0},   // trans
        {a, v3(0, 1, 1), 270.0},    // -90 mapped into [0, 360)
        {a, v3(0, 1, -1), 90.0},
        {v3(0, 3, 0), v3(1, 1, 0), 180.0},  // A on the line B-C
        {a, v3(0, 1, 0), 180.0},            // D on C
    };
    // Each case runs in double to 1e-12 and in float to 1e-4.
    for (const Case& k : cases) {
        EXPECT_NEAR(tk.dihedral(k.a, b, c, k.d), k.want, 1e-12);
        EXPECT_NEAR(dihedralOfFloats(k.a, b, c, k.d), k.want, 1e-4);
    }
    // A on the line B-C gives exactly 180 in both precisions.
    EXPECT_EQ(tk.dihedral(v3(0, 3, 0), b, c, v3(1, 1, 0)), 180.0);
    EXPECT_EQ(dihedralOfFloats(v3(0, 3, 0), b, c, v3(1, 1, 0)), 180.0f);
}

TEST_F(VectorOpsTest, DihedralFollowsTheTorsionAllRoundTheCircle)
{
    // D = (cos t, 1, -sin t) over B-C along y with A on x has torsion t.
    for (int deg = 0; deg < 360; deg += 5) {
        // At t = 90 degrees D is (0, 1, -1), which the worked examples also give as 90.
        double t = deg * kPi / 180.0;
        Vec3 d = v3(cos(t), 1, -sin(t));
        double got = tk.dihedral(v3(1, 0, 0), v3(0, 0, 0), v3(0, 1, 0), d);
        // Wraps the difference into [-180, 180), so 359.9999 against 0 counts as -0.0001, not as
        // nearly 360.
        double diffDeg = fmod(got - deg + 540.0, 360.0) - 180.0;
        EXPECT_NEAR(diffDeg, 0.0, 1e-9) << deg;
        float gotF = dihedralOfFloats(v3(1, 0, 0), v3(0, 0, 0), v3(0, 1, 0), d);
        double diffF = fmod(gotF - deg + 540.0, 360.0) - 180.0;
        EXPECT_NEAR(diffF, 0.0, 1e-3) << deg;
    }
}

TEST_F(VectorOpsTest, DihedralNeverReturns360)
{
    // In single precision the cis angle comes out a few millionths of a degree below 0, which
    // rounds to 360 once mapped into range; it must be reported as 0.
    EXPECT_EQ(tk.dihedralF(1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0), 0.0f);
    // Small out-of-plane offsets of either sign near the cis position.
    const float tinyF[] = {1e-7f, 1e-9f, 1e-20f, -1e-20f};
    for (float e : tinyF) {
        float d = tk.dihedralF(1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, e);
        EXPECT_GE(d, 0.0f);
        EXPECT_LT(d, 360.0f);
        // Near cis the answer may sit just above 0 or just below 360, but never at 360.
        EXPECT_TRUE(d < 1e-4f || d > 359.9999f) << e << " gave " << d;
    }
    Vec3 a = v3(1, 0, 0), b = v3(0, 0, 0), c = v3(0, 1, 0);
    const double tiny[] = {1e-13, 1e-17, 1e-30, -1e-17};
    for (double e : tiny) {
        double d = tk.dihedral(a, b, c, v3(1, 1, e));
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, 360.0);
    }
    // Random points in both precisions must always give angles in [0, 360).
    for (int i = 0; i < 2000; ++i) {
        Vec3 p[4] = {randomVec(), randomVec(), randomVec(), randomVec()};
        double d = tk.dihedral(p[0], p[1], p[2], p[3]);
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 360.0);
        float f = dihedralOfFloats(p[0], p[1], p[2], p[3]);
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 360.0f);
    }
}

TEST_F(VectorOpsTest, RotationZ)
{
    Mat3 m;
    // A pi/2 turn about z takes x to y.
    tk.rotationZ(kPi / 2, m);
    expectVecNear(tk.matVec3(m, v3(1, 0, 0)), v3(0, 1, 0), 1e-15);
    // applyMat3 takes the vector first but computes the same m times v: (0, 1, 5) becomes (-1, 0,
    // 5).
    expectVecNear(tk.applyMat3(v3(0, 1, 5), m), v3(-1, 0, 5), 1e-15);
}

TEST_F(VectorOpsTest, MatVecUsesRowOrder)
{
    const Mat3 m = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Both products return a column: x picks the first column (1, 4, 7) and z the last (3, 6, 9),
    // so m is stored row by row.
    expectVecNear(tk.matVec3(m, v3(1, 0, 0)), v3(1, 4, 7), 0);
    expectVecNear(tk.applyMat3(v3(0, 0, 1), m), v3(3, 6, 9), 0);
}

TEST_F(VectorOpsTest, Dir2matWorkedExamples)
{
    Mat3 m;
    tk.dir2mat(v3(0, 0, 5), m);
    // For +z the expected matrix is a quarter turn about z in row order, not the identity.
    const double want[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], want[i], 1e-15) << i;
    tk.dir2mat(v3(1, 0, 0), m);
    // The third column is the unit direction, so z maps onto x.
    expectVecNear(tk.matVec3(m, v3(0, 0, 1)), v3(1, 0, 0), 1e-15);
    // The zero vector has no direction; the result is still a finite rotation.
    tk.dir2mat(v3(0, 0, 0), m);
    for (double x : m)
        EXPECT_TRUE(std::isfinite(x));
}

TEST_F(VectorOpsTest, Dir2matIsARotationTurningZOntoTheDirection)
{
    for (int i = 0; i < 200; ++i) {
        Vec3 v = randomVec();
        // The first case points exactly against z.
        if (i == 0)
            v = v3(0, 0, -3);
        Mat3 m;
        tk.dir2mat(v, m);
        expectVecNear(tk.matVec3(m, v3(0, 0, 1)), tk.unit(v), 1e-12);
        double copy[9];
        tk.copyMatrix(m, 3, 3, copy);
        // Determinant 1 together with m times its transpose equal to the identity makes m a proper
        // rotation.
        EXPECT_NEAR(tk.det(copy, 3), 1.0, 1e-12);
        double mt[9], prod[9];
        tk.transpose(m, 3, 3, mt);
        tk.matMul(m, mt, 3, 3, 3, prod);
        // k % 4 == 0 picks the diagonal 0, 4 and 8 of a 3x3 row-order matrix.
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(prod[k], k % 4 == 0 ? 1.0 : 0.0, 1e-12);
    }
}

TEST_F(VectorOpsTest, Quat2mat)
{
    Mat3 m;
    // Scalar-first quaternion: (1, 0, 0, 0) is no rotation, so the matrix must be exactly the
    // identity.
    const double id[4] = {1, 0, 0, 0};
    tk.quat2mat(id, m);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(m[k], k % 4 == 0 ? 1.0 : 0.0);
    // Half-angle pi/4 about z is a 90 degree turn, taking x to y.
    const double q90z[4] = {cos(kPi / 4), 0, 0, sin(kPi / 4)};
    tk.quat2mat(q90z, m);
    expectVecNear(tk.matVec3(m, v3(1, 0, 0)), v3(0, 1, 0), 1e-15);
    // Right-handed rotation by alpha about a unit axis (Rodrigues' formula as the reference).
    for (int i = 0; i < 100; ++i) {
        Vec3 k = tk.unit(randomVec());
        double alpha = uniform(-kPi, kPi);
        // q = (cos(alpha/2), sin(alpha/2) k), a unit quaternion since k has unit length.
        double q[4] = {cos(alpha / 2), sin(alpha / 2) * k.x, sin(alpha / 2) * k.y,
                       sin(alpha / 2) * k.z};
        tk.quat2mat(q, m);
        Vec3 p = randomVec();
        // Rodrigues: p cos(alpha) + (k x p) sin(alpha) + k (k . p)(1 - cos(alpha)).
        Vec3 want = tk.sum(tk.sum(tk.scale(p, cos(alpha)), tk.scale(tk.cross(k, p), sin(alpha))),
                           tk.scale(k, tk.dot(k, p) * (1 - cos(alpha))));
        expectVecNear(tk.matVec3(m, p), want, 1e-12);
    }
}

TEST_F(VectorOpsTest, DirToDirTurnsOneDirectionOntoTheOther)
{
    for (int i = 0; i < 200; ++i) {
        Vec3 a = randomVec(), b = randomVec();
        Mat3 m;
        tk.dirToDir(a, b, m);
        // Only the turned direction is checked, so a and b need not have unit length.
        expectVecNear(tk.matVec3(m, tk.unit(a)), tk.unit(b), 1e-10);
    }
}

TEST_F(VectorOpsTest, CirclePointsWorkedExample)
{
    Vec3 out[4];
    // Centre at the origin, axis z, start x, four points of radius 2: each step turns 90 degrees
    // counterclockwise about z from (2, 0, 0).
    tk.circlePoints(v3(0, 0, 0), v3(0, 0, 1), v3(1, 0, 0), 4, 2.0, out);
    const Vec3 want[4] = {v3(2, 0, 0), v3(0, 2, 0), v3(-2, 0, 0), v3(0, -2, 0)};
    for (int i = 0; i < 4; ++i)
        expectVecNear(out[i], want[i], 1e-14);

    // Offset centre, tilted axis: every point at the radius from the centre, evenly spaced.
    Vec3 centre = v3(1, -2, 3), axis = tk.unit(v3(1, 1, 0)), start = v3(0, 0, 1);
    std::vector<Vec3> pts(7);
    tk.circlePoints(centre, axis, start, 7, 1.5, pts.data());
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(tk.distance(pts[i], centre), 1.5, 1e-12);
        EXPECT_NEAR(tk.dot(tk.diff(pts[i], centre), axis), 0.0, 1e-12);
        Vec3 r0 = tk.diff(pts[0], centre), ri = tk.diff(pts[i], centre);
        // angle returns 0..pi, so the expected step angle folds past pi: step 5 of 7 is about 257
        // degrees and reads as about 103.
        double want = 2 * kPi * i / 7;
        if (want > kPi)
            want = 2 * kPi - want;
        EXPECT_NEAR(tk.angle(r0, ri), want, 1e-7);
    }

    Vec3 untouched = v3(9, 9, 9);
    // A count of zero must write nothing.
    tk.circlePoints(centre, axis, start, 0, 1.0, &untouched);
    expectVecNear(untouched, v3(9, 9, 9), 0);
}

TEST_F(VectorOpsTest, QuaternionProductMatrices)
{
    // Hamilton product of scalar-first quaternions.
    auto hamilton = [](const double* p, const double* q, double* r) {
        r[0] = p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3];
        r[1] = p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2];
        r[2] = p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1];
        r[3] = p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0];
    };
    for (int i = 0; i < 50; ++i) {
        const double v[3] = {uniform(-2, 2), uniform(-2, 2), uniform(-2, 2)};
        const double pure[4] = {0, v[0], v[1], v[2]};
        const double p[4] = {uniform(-2, 2), uniform(-2, 2), uniform(-2, 2), uniform(-2, 2)};
        double right[16], left[16], mr[4], ml[4], wantR[4], wantL[4];
        // Times p, quatRightMatrix(v) must give p times (0, v) and quatLeftMatrix(v) must give (0,
        // v) times p, each as a 4x4 matrix on a 4x1 column.
        tk.quatRightMatrix(v, right);
        tk.quatLeftMatrix(v, left);
        tk.matMul(right, p, 4, 4, 1, mr);
        tk.matMul(left, p, 4, 4, 1, ml);
        hamilton(p, pure, wantR);
        hamilton(pure, p, wantL);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(mr[k], wantR[k], 1e-12);
            EXPECT_NEAR(ml[k], wantL[k], 1e-12);
        }
    }
}

class RandomOpsTest : public VectorOpsTest {
protected:
    // randomPoint and randomPermutation draw from the library generators, so each test starts from
    // a known state.
    void SetUp() override { resetRandomGenerators(); }
    void TearDown() override { resetRandomGenerators(); }
};

TEST_F(RandomOpsTest, ConeDirectionIsAUnitVectorAtTheConeAngle)
{
    for (int i = 0; i < 200; ++i) {
        double theta = uniform(0, kPi);
        Vec3 d = tk.randomConeDirection(theta);
        EXPECT_NEAR(tk.norm(d), 1.0, 1e-12);
        // The cone's axis is z: a direction at angle theta has z component cos(theta).
        EXPECT_NEAR(d.z, cos(theta), 1e-12);
    }
}

TEST_F(RandomOpsTest, RandomPointDrawsThreeStreamValuesInOrder)
{
    // Takes three draws, resets, and replays them as randomPoint must use them: radius 4 u1 +
    // 1e-5, polar angle pi u2, azimuth pi (2 u3 - 1).
    double u1 = streamUniform(), u2 = streamUniform(), u3 = streamUniform();
    resetRandomGenerators();
    Vec3 p = tk.randomPoint(4.0);
    double r = 4.0 * u1 + 1e-5, th = kPi * u2, ph = kPi * (2 * u3 - 1);
    expectVecNear(p, v3(r * sin(th) * cos(ph), r * sin(th) * sin(ph), r * cos(th)), 1e-12);
    for (int i = 0; i < 500; ++i) {
        double n = tk.norm(tk.randomPoint(2.5));
        EXPECT_GT(n, 0.0);
        // The draw stays below 1, so the radius never passes R + 1e-5, and the 1e-5 offset keeps
        // it above 0.
        EXPECT_LE(n, 2.5 + 1e-5 + 1e-12);
    }
}

TEST_F(RandomOpsTest, RandomPermutation)
{
    // With n 1 only element 0 is written and must be 0; the 7 beyond it stays.
    int one[2] = {7, 7};
    tk.randomPermutation(one, 1);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one[1], 7);
    // With n 0 nothing is written.
    int none[1] = {5};
    tk.randomPermutation(none, 0);
    EXPECT_EQ(none[0], 5);

    // The exchanges follow the Mersenne Twister draws.
    resetRandomGenerators();
    const int n = 50;
    std::vector<uint32_t> draws(n);
    for (int i = 0; i < n; ++i)
        draws[i] = mtNext();
    std::vector<int> want(n);
    for (int i = 0; i < n; ++i)
        want[i] = i;
    // Expected shuffle: step i swaps position i with i + draw mod (n - i), using one mtNext draw
    // per step.
    for (int i = 0; i < n; ++i)
        std::swap(want[i], want[i + draws[i] % (uint32_t)(n - i)]);
    resetRandomGenerators();
    std::vector<int> got(n);
    tk.randomPermutation(got.data(), n);
    EXPECT_EQ(got, want);
    // Each of 0..n-1 must appear exactly once.
    std::vector<int> seen(n, 0);
    for (int x : got)
        ++seen[x];
    for (int c : seen)
        EXPECT_EQ(c, 1);
}

}  // namespace
