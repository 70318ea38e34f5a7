/*
 * Checks CurveFitter's curve routines against independent references: the interpolating cubic
 * B-spline, the natural cubic spline, least-squares polynomial fitting, Bezier and Bernstein
 * coefficients, and the Combinatorics helpers. The helpers at the top build points and lay out
 * coefficient storage in the pointer-to-pointer-to-pointer shape that bspline and
 * bsplineCoefficients write into. SplineCoeff then evaluates each cubic piece and its derivatives,
 * so the tests can check interpolation and C2 joins. One bspline call fills both the control
 * points D and the segment coefficients, and the tests read both. Singular inputs are run under a
 * stdout capture, which checks the printed message and that the outputs were not touched.
 */
#include "numerics/curve_fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

Vec3 v3(double x, double y, double z) {
    Vec3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

// Index 0 gives x, 1 gives y, and any other value gives z, so per-coordinate loops can run a from
// 0 to 2.
double axis(const Vec3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

// Coefficient storage in the layout bspline fills: per segment three pointers to four doubles.
struct SplineCoeff {
    // segs[i][a][k] reaches coefficient k of axis a in segment i: values holds 12 doubles per
    // segment (3 axes by 4 powers), rows points at each axis's four, and segs points at each
    // segment's three row pointers. A count of zero or less gives empty storage. The -777.0 fill
    // marks every slot the fitter has not written. The pointers aim into the vectors' own buffers,
    // so none of the three vectors may be resized after construction.
    explicit SplineCoeff(int segments)
        : values(static_cast<size_t>(segments > 0 ? segments : 0) * 12, -777.0),
          rows(static_cast<size_t>(segments > 0 ? segments : 0) * 3),
          segs(static_cast<size_t>(segments > 0 ? segments : 0)) {
        for (size_t i = 0; i < segs.size(); ++i) {
            for (int a = 0; a < 3; ++a) rows[i * 3 + a] = &values[i * 12 + a * 4];
            segs[i] = &rows[i * 3];
        }
    }
    // Hands over the layout the fitter's coefficient parameter expects.
    double*** get() { return segs.data(); }
    // The coefficients are in the segment's local parameter, so t = 0 gives the segment's start
    // and t = 1 its end.
    Vec3 eval(int seg, double t) const {
        double c[3];
        for (int a = 0; a < 3; ++a) {
            const double* s = segs[seg][a];
            c[a] = s[0] + s[1] * t + s[2] * t * t + s[3] * t * t * t;
        }
        return v3(c[0], c[1], c[2]);
    }
    // First and second derivative in t.
    double d1(int seg, int a, double t) const {
        // The derivative is taken in the local t, so the C2 checks compare slopes per unit of
        // segment parameter.
        const double* s = segs[seg][a];
        return s[1] + 2 * s[2] * t + 3 * s[3] * t * t;
    }
    double d2(int seg, int a, double t) const {
        const double* s = segs[seg][a];
        return 2 * s[2] + 6 * s[3] * t;
    }
    std::vector<double> values;
    std::vector<double*> rows;
    std::vector<double**> segs;
};

// A bent, uneven chain of m points, like a C-alpha trace.
std::vector<Vec3> chain(int m) {
    // x grows by about 3.8 per point with a small wobble, while y and z oscillate. Consecutive
    // points therefore differ and are not collinear, which keeps the fit from being trivially
    // linear.
    std::vector<Vec3> p;
    for (int i = 0; i < m; ++i)
        p.push_back(v3(3.8 * i + 0.3 * std::sin(1.7 * i), 2.3 * std::cos(0.9 * i), 1.5 * std::sin(0.4 * i * i)));
    return p;
}

// With tol 0 this demands exact equality; `what` labels the failure.
void expectNear(const Vec3& a, const Vec3& b, double tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

}  // namespace

// For every m the spline runs through each point, is C2 at the joins, its control polygon meets
// the interpolation and phantom conditions, and the backbone sampling yields 6m - 5 samples whose
// every sixth one is a point.
TEST(BsplineTest, InterpolatesControlPointsForEveryChainLength) {
    // m = 2 gives a single segment, with no interior join and no interior tridiagonal row.
    for (int m : {2, 3, 4, 10}) {
        SCOPED_TRACE("m = " + std::to_string(m));
        std::vector<Vec3> P = chain(m);
        // A chain of m points has m + 2 control points: D[1] and D[m] sit on the end points, and
        // D[0] and D[m + 1] are phantom points beyond them. The -999 fill exposes any slot bspline
        // leaves unwritten.
        std::vector<Vec3> D(m + 2, v3(-999, -999, -999));
        SplineCoeff coeff(m - 1);
        CurveFitter cf;
        cf.bspline(m, P.data(), coeff.get(), D.data());

        for (int i = 0; i < m - 1; ++i) {
            expectNear(coeff.eval(i, 0.0), P[i], 1e-9, "start of segment " + std::to_string(i));
            expectNear(coeff.eval(i, 1.0), P[i + 1], 1e-9, "end of segment " + std::to_string(i));
        }
        // This runs over interior joins only, so for m = 2 it does nothing.
        for (int i = 0; i + 1 < m - 1; ++i)
            for (int a = 0; a < 3; ++a) {
                EXPECT_NEAR(coeff.d1(i, a, 1.0), coeff.d1(i + 1, a, 0.0), 1e-9);
                EXPECT_NEAR(coeff.d2(i, a, 1.0), coeff.d2(i + 1, a, 0.0), 1e-9);
            }
        // The end control points must equal the end data points exactly, which is why tol is 0.
        expectNear(D[1], P[0], 0, "D(1)");
        expectNear(D[m], P[m - 1], 0, "D(m)");
        // At a knot, a uniform cubic B-spline takes the value (D[i] + 4 D[i+1] + D[i+2]) / 6, and
        // that value must reproduce P[i].
        for (int i = 0; i < m; ++i)
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR((axis(D[i], a) + 4 * axis(D[i + 1], a) + axis(D[i + 2], a)) / 6, axis(P[i], a), 1e-9);
        // Phantom condition: D[0] is the reflection of D[2] through P[0], and likewise at the far
        // end, so that (D[0] + D[2]) / 2 = P[0].
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(axis(D[0], a), 2 * axis(P[0], a) - axis(D[2], a), 1e-9);
            EXPECT_NEAR(axis(D[m + 1], a), 2 * axis(P[m - 1], a) - axis(D[m - 1], a), 1e-9);
        }

        // The backbone takes six samples per segment, at t = 0, 1/6, …, 5/6, and then appends the
        // last point. For m = 4 that is 3 × 6 + 1 = 19 = 6 × 4 − 5 samples.
        std::vector<Vec3> samples;
        for (int i = 0; i < m - 1; ++i)
            for (int s = 0; s < 6; ++s) samples.push_back(coeff.eval(i, s / 6.0));
        samples.push_back(P[m - 1]);
        ASSERT_EQ(static_cast<int>(samples.size()), 6 * m - 5);
        // Sample 6k is t = 0 of segment k, which is P[k]. For k = m − 1 it is the appended last
        // point.
        for (int k = 0; k < m; ++k) expectNear(samples[6 * k], P[k], 1e-9, "sample " + std::to_string(6 * k));
    }
}

TEST(BsplineTest, EvenlySpacedCollinearPointsGiveUniformParameter) {
    std::vector<Vec3> P = {v3(0, 0, 0), v3(1, 0, 0), v3(2, 0, 0), v3(3, 0, 0)};
    std::vector<Vec3> D(6);
    SplineCoeff coeff(3);
    CurveFitter().bspline(4, P.data(), coeff.get(), D.data());
    // With D[k] = k − 1, every knot condition holds; for example (−1 + 4·0 + 1) / 6 = 0 = P[0].
    // The phantom D[0] = −1 is the reflection of D[2] = 1 through 0.
    for (int k = 0; k < 6; ++k) expectNear(D[k], v3(k - 1, 0, 0), 1e-12, "D(" + std::to_string(k) + ")");
    // Uniform spacing makes the parameter match distance, so the curve is exactly x = i + t, with
    // no cubic term.
    for (int i = 0; i < 3; ++i)
        for (double t : {0.0, 0.25, 0.5, 1.0}) expectNear(coeff.eval(i, t), v3(i + t, 0, 0), 1e-12, "x = i + t");
}

TEST(BsplineTest, TwoPointsGiveTheStraightSegment) {
    std::vector<Vec3> P = {v3(1, 2, 3), v3(4, -2, 5)};
    std::vector<Vec3> D(4);
    SplineCoeff coeff(1);
    CurveFitter().bspline(2, P.data(), coeff.get(), D.data());
    // One segment between the two points is the line P0 + t (P1 − P0) = (1, 2, 3) + t (3, −4, 2).
    for (double t : {0.0, 0.3, 0.7, 1.0})
        expectNear(coeff.eval(0, t), v3(1 + 3 * t, 2 - 4 * t, 3 + 2 * t), 1e-12, "t = " + std::to_string(t));
}

// The three-diagonal solve must reproduce the full-matrix Thomas elimination bit for bit.
TEST(BsplineTest, BandSolveMatchesFullMatrixElimination) {
    // Sixty points give a system large enough that a banded and a full elimination could drift
    // apart if they differed in any step.
    const int m = 60;
    std::vector<Vec3> P = chain(m);
    // M is m × m and row-major. r interleaves the three right-hand sides, so row j axis a sits at
    // 3j + a. Unknown c[0] is D[0], c[k − 1] is D[k] for k = 2..m − 1, and c[m − 1] is D[m + 1].
    // D[1] and D[m] are known end points and are left out.
    std::vector<double> M(static_cast<size_t>(m) * m, 0.0), r(static_cast<size_t>(m) * 3);
    // Row 0 is the phantom condition (D[0] + D[2]) / 2 = P[0].
    M[0] = 0.5;
    M[1] = 0.5;
    // Row 1 is the knot condition at P[1], with the known D[1] = P[0] moved to the right side: 4
    // D[2] + D[3] = 6 P[1] − P[0].
    M[1 * m + 1] = 4;
    M[1 * m + 2] = 1;
    // Interior rows keep the 1/6, 2/3, 1/6 weights with P[j] on the right.
    for (int j = 2; j <= m - 3; ++j) {
        M[j * m + j - 1] = 1.0 / 6.0;
        M[j * m + j] = 2.0 / 3.0;
        M[j * m + j + 1] = 1.0 / 6.0;
    }
    // Row m − 2 mirrors row 1 at the far end: D[m − 2] + 4 D[m − 1] = 6 P[m − 2] − P[m − 1].
    M[(m - 2) * m + m - 3] = 1;
    M[(m - 2) * m + m - 2] = 4;
    // The last row is the far phantom condition (D[m − 1] + D[m + 1]) / 2 = P[m − 1].
    M[(m - 1) * m + m - 2] = 0.5;
    M[(m - 1) * m + m - 1] = 0.5;
    for (int a = 0; a < 3; ++a) {
        r[a] = axis(P[0], a);
        r[3 + a] = 6 * axis(P[1], a) - axis(P[0], a);
        for (int j = 2; j <= m - 3; ++j) r[3 * j + a] = axis(P[j], a);
        r[3 * (m - 2) + a] = 6 * axis(P[m - 2], a) - axis(P[m - 1], a);
        r[3 * (m - 1) + a] = axis(P[m - 1], a);
    }
    std::vector<double> gamma(m), y(static_cast<size_t>(m) * 3), c(static_cast<size_t>(m) * 3);
    // Thomas elimination forward sweep: beta is the reduced pivot, gamma the scaled superdiagonal,
    // and y the forward-substituted right sides. gamma[m − 1] is never set because the last row
    // has no superdiagonal.
    double beta = M[0];
    gamma[0] = M[1] / beta;
    for (int a = 0; a < 3; ++a) y[a] = r[a] / beta;
    for (int i = 1; i < m; ++i) {
        beta = M[i * m + i] - M[i * m + i - 1] * gamma[i - 1];
        if (i < m - 1) gamma[i] = M[i * m + i + 1] / beta;
        for (int a = 0; a < 3; ++a) y[3 * i + a] = (r[3 * i + a] - M[i * m + i - 1] * y[3 * (i - 1) + a]) / beta;
    }
    for (int a = 0; a < 3; ++a) c[3 * (m - 1) + a] = y[3 * (m - 1) + a];
    // Back substitution from the last unknown upward.
    for (int i = m - 2; i >= 0; --i)
        for (int a = 0; a < 3; ++a) c[3 * i + a] = y[3 * i + a] - gamma[i] * c[3 * (i + 1) + a];

    std::vector<Vec3> D(m + 2);
    SplineCoeff coeff(m - 1);
    CurveFitter().bspline(m, P.data(), coeff.get(), D.data());
    // The comparisons use exact equality, so bspline must perform the same arithmetic in the same
    // order as this reference.
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(axis(D[0], a), c[a]);
        // c[k − 1] holds D[k], as in the unknown ordering above.
        for (int k = 2; k <= m - 1; ++k) EXPECT_EQ(axis(D[k], a), c[3 * (k - 1) + a]) << "D(" << k << ")";
        EXPECT_EQ(axis(D[m + 1], a), c[3 * (m - 1) + a]);
    }
}

TEST(BsplineTest, CoefficientsFillOneSegmentPerFourControlPoints) {
    std::vector<Vec3> D = {v3(0, 0, 0), v3(1, 1, 0), v3(2, 0, 1), v3(3, 1, 1)};
    SplineCoeff one(2);
    // Four control points span one uniform B-spline segment, since k control points give k − 3
    // segments.
    CurveFitter().bsplineCoefficients(4, D.data(), one.get());
    EXPECT_NE(one.segs[0][0][0], -777.0);
    EXPECT_EQ(one.segs[1][0][0], -777.0);  // only k - 3 = 1 segment written
    // Segment 0 at t = 0 has the value (D0 + 4 D1 + D2) / 6. On the x axis that is (0 + 4·1 + 2) /
    // 6 = 1.
    EXPECT_NEAR(one.segs[0][0][0], 1.0, 1e-12);  // (0 + 4 + 2) / 6

    SplineCoeff none(1);
    // Three control points give no segment, so every slot keeps its fill.
    CurveFitter().bsplineCoefficients(3, D.data(), none.get());
    for (double v : none.values) EXPECT_EQ(v, -777.0);
}

TEST(CubicSplineTest, StraightLineGivesLinearCubics) {
    double x[3] = {0, 1, 3}, y[3] = {1, 3, 7};
    double store[8];
    double* coeff[2] = {store, store + 4};
    // The points lie on y = 1 + 2x. Each piece therefore reads 1 + 2x in powers of x itself, not
    // of the offset from its left knot, and has zero quadratic and cubic terms.
    CurveFitter().cubicSpline(3, x, y, coeff);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(coeff[i][0], 1.0, 1e-12);
        EXPECT_NEAR(coeff[i][1], 2.0, 1e-12);
        EXPECT_NEAR(coeff[i][2], 0.0, 1e-12);
        EXPECT_NEAR(coeff[i][3], 0.0, 1e-12);
    }
}

// Coefficients are in powers of x itself: the pieces interpolate, join with C2 continuity and have
// zero curvature at both ends.
TEST(CubicSplineTest, NaturalSplineInterpolatesWithZeroEndCurvature) {
    const int n = 5;
    double x[n] = {1, 2, 4, 5, 7}, y[n] = {2, -1, 3, 0, 5};
    std::vector<double> store(4 * (n - 1));
    std::vector<double*> coeff(n - 1);
    for (int i = 0; i < n - 1; ++i) coeff[i] = &store[4 * i];
    // n points give n − 1 pieces, each with 4 coefficients, lowest power first.
    CurveFitter().cubicSpline(n, x, y, coeff.data());
    // The pieces are evaluated at x itself, with no shift to the piece's left knot.
    auto f = [&](int i, double t) { return coeff[i][0] + coeff[i][1] * t + coeff[i][2] * t * t + coeff[i][3] * t * t * t; };
    auto f1 = [&](int i, double t) { return coeff[i][1] + 2 * coeff[i][2] * t + 3 * coeff[i][3] * t * t; };
    auto f2 = [&](int i, double t) { return 2 * coeff[i][2] + 6 * coeff[i][3] * t; };
    for (int i = 0; i < n - 1; ++i) {
        EXPECT_NEAR(f(i, x[i]), y[i], 1e-9);
        EXPECT_NEAR(f(i, x[i + 1]), y[i + 1], 1e-9);
    }
    // Interior knots only: slope and curvature must agree from both sides.
    for (int i = 0; i + 1 < n - 1; ++i) {
        EXPECT_NEAR(f1(i, x[i + 1]), f1(i + 1, x[i + 1]), 1e-9);
        EXPECT_NEAR(f2(i, x[i + 1]), f2(i + 1, x[i + 1]), 1e-9);
    }
    // Natural end conditions: zero second derivative at the first and last knots.
    EXPECT_NEAR(f2(0, x[0]), 0.0, 1e-9);
    EXPECT_NEAR(f2(n - 2, x[n - 1]), 0.0, 1e-9);
}

TEST(PolyFitTest, RecoversAnExactQuadratic) {
    double x[6] = {-2, -1, 0, 1, 2, 3}, y[6];
    for (int i = 0; i < 6; ++i) y[i] = 1.5 - 0.5 * x[i] + 2 * x[i] * x[i];
    double c[3] = {0, 0, 0};
    // The argument 3 is the number of coefficients, constant term first. Six exact samples of a
    // quadratic give a residual-free fit, so the coefficients come back to rounding.
    CurveFitter().polyFit(6, x, y, 3, c);
    EXPECT_NEAR(c[0], 1.5, 1e-9);
    EXPECT_NEAR(c[1], -0.5, 1e-9);
    EXPECT_NEAR(c[2], 2.0, 1e-9);
}

TEST(PolyFitTest, SingularSystemReportsAndLeavesResultUntouched) {
    // Identical x values make the fitting system singular for any fit with more than one
    // coefficient.
    double x[3] = {2, 2, 2}, y[3] = {1, 2, 3};
    double c[3] = {7, 8, 9};
    // The capture collects what polyFit prints, so the test can check the message.
    testsupport::StdoutCapture cap;
    CurveFitter().polyFit(3, x, y, 3, c);
    // On the singular case polyFit prints this message and writes nothing, so c keeps 7, 8, 9.
    EXPECT_EQ(cap.finish(), "err**not inv\n");
    EXPECT_EQ(c[0], 7);
    EXPECT_EQ(c[1], 8);
    EXPECT_EQ(c[2], 9);
}

TEST(BezierTest, BernsteinCoefficients) {
    CurveFitter cf;
    double c[3];
    // The result is the power-basis form of C(n, i) t^i (1 − t)^(n − i), lowest power first. For i
    // = 1 and n = 2 that is 2t(1 − t) = 2t − 2t², giving 0, 2, −2.
    cf.bernsteinCoefficients(1, 2, c);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 2);
    EXPECT_EQ(c[2], -2);
    double d[5];
    cf.bernsteinCoefficients(0, 4, d);  // (1 - t)^4
    const double expect[5] = {1, -4, 6, -4, 1};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(d[k], expect[k]);
    cf.bernsteinCoefficients(5, 4, d);  // i outside 0..n: all zero
    for (int k = 0; k < 5; ++k) EXPECT_EQ(d[k], 0);
    // 2·0.5 − 2·0.25 = 0.5.
    EXPECT_DOUBLE_EQ(cf.polyEval(0, 2, c, 0.5), 0.5);  // 2t - 2t^2 at 1/2
}

// The power-basis coefficients agree with de Casteljau evaluation, also for a long control
// polygon that the plain two-way recursion could not reach in reasonable time.
TEST(BezierTest, CoefficientsMatchDeCasteljau) {
    for (int n : {2, 3, 5, 40}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        std::vector<Vec3> D;
        for (int i = 0; i < n; ++i) D.push_back(v3(i, std::sin(0.7 * i), 0.1 * i * (n - i) / n));
        // Each axis gets n coefficients, so the curve has degree n − 1.
        std::vector<double> store(3 * n);
        double* c[3] = {&store[0], &store[n], &store[2 * n]};
        CurveFitter cf;
        cf.bezierCoefficients(n, D.data(), c);
        for (double t : {0.0, 0.2, 0.5, 0.9, 1.0}) {
            // The de Casteljau reference repeatedly replaces neighbours by their (1 − t, t) blend.
            // After n − 1 levels, w[0] is the curve point at t.
            std::vector<Vec3> w = D;
            for (int level = n - 1; level > 0; --level)
                for (int i = 0; i < level; ++i)
                    w[i] = v3((1 - t) * w[i].x + t * w[i + 1].x, (1 - t) * w[i].y + t * w[i + 1].y,
                              (1 - t) * w[i].z + t * w[i + 1].z);
            // n = 40 has binomial weights up to about 10^11, whose alternating power-basis terms
            // cancel and lose precision.
            double tol = n > 10 ? 1e-3 : 1e-12;  // power basis loses digits for long polygons
            EXPECT_NEAR(cf.polyEval(0, n - 1, c[0], t), w[0].x, tol);
            EXPECT_NEAR(cf.polyEval(0, n - 1, c[1], t), w[0].y, tol);
            EXPECT_NEAR(cf.polyEval(0, n - 1, c[2], t), w[0].z, tol);
        }
    }
}

TEST(BezierTest, FitPassesThroughPointsAtChordParameters) {
    std::vector<Vec3> P = {v3(0, 0, 0), v3(1, 1, 0), v3(3, 1, 1), v3(4, 0, 2), v3(6, -1, 2)};
    const int n = static_cast<int>(P.size());
    std::vector<Vec3> D(n);
    std::vector<double> store(3 * n);
    double* c[3] = {&store[0], &store[n], &store[2 * n]};
    CurveFitter cf;
    cf.bezierFit(n, P.data(), c, D.data());
    // Chord-length parameters: t_j is the distance run along the polygon up to P[j], divided by
    // the total length. So t = 0 at the first point and t = 1 at the last.
    double total = 0, run = 0;
    for (int j = 0; j + 1 < n; ++j) total += std::sqrt(std::pow(P[j + 1].x - P[j].x, 2) + std::pow(P[j + 1].y - P[j].y, 2) + std::pow(P[j + 1].z - P[j].z, 2));
    for (int j = 0; j < n; ++j) {
        if (j > 0) run += std::sqrt(std::pow(P[j].x - P[j - 1].x, 2) + std::pow(P[j].y - P[j - 1].y, 2) + std::pow(P[j].z - P[j - 1].z, 2));
        // The fitted Bezier curve must hit each data point at that point's own chord parameter.
        double t = run / total;
        EXPECT_NEAR(cf.polyEval(0, n - 1, c[0], t), P[j].x, 1e-9);
        EXPECT_NEAR(cf.polyEval(0, n - 1, c[1], t), P[j].y, 1e-9);
        EXPECT_NEAR(cf.polyEval(0, n - 1, c[2], t), P[j].z, 1e-9);
    }
}

TEST(BezierTest, FitOfCoincidentPointsReportsAndWritesNothing) {
    // Three coincident points give a total chord length of zero, so no parameters can be assigned
    // and the system is singular.
    std::vector<Vec3> P(3, v3(1, 1, 1));
    std::vector<Vec3> D(3, v3(-5, -5, -5));
    double store[9] = {-5, -5, -5, -5, -5, -5, -5, -5, -5};
    double* c[3] = {store, store + 3, store + 6};
    testsupport::StdoutCapture cap;
    // On failure bezierFit prints the message and writes neither c nor D, which is why the −5 fill
    // survives.
    CurveFitter().bezierFit(3, P.data(), c, D.data());
    EXPECT_EQ(cap.finish(), "err**not inv\n");
    for (double v : store) EXPECT_EQ(v, -5);
    EXPECT_EQ(D[0].x, -5);
}

TEST(CombinatoricsTest, KnownValues) {
    Combinatorics c;
    EXPECT_EQ(c.binomial(5, 2), 10);
    EXPECT_EQ(c.binomial(5, 5), 1);
    EXPECT_EQ(c.binomial(5, 0), 1);
    EXPECT_EQ(c.binomial(17, 8), 24310);
    EXPECT_EQ(c.binomial(30, 15), 155117520);  // exact beyond the 32-bit product range
    EXPECT_EQ(c.binomial(5, 6), 0);
    // tetrahedral(k) equals C(k + 3, 3) in these cases: C(3, 3) = 1, C(6, 3) = 20 and C(7, 3) =
    // 35.
    EXPECT_EQ(c.tetrahedral(0), 1);
    EXPECT_EQ(c.tetrahedral(3), 20);
    EXPECT_EQ(c.tetrahedral(4), 35);
    // Products step down by 3 and stop above zero: 7·4·1 = 28 and 9·6·3 = 162. The empty product
    // at 0 is 1.
    EXPECT_EQ(c.tripleFactorial(7), 28);
    EXPECT_EQ(c.tripleFactorial(0), 1);
    EXPECT_EQ(c.tripleFactorial(9), 162);
    // Steps of 4: 10·6·2 = 120.
    EXPECT_EQ(c.quadrupleFactorial(10), 120);
    EXPECT_EQ(c.quadrupleFactorial(0), 1);
    // √(4!) = √24.
    EXPECT_NEAR(c.sqrtFactorial(4), std::sqrt(24.0), 1e-12);
    EXPECT_EQ(c.sqrtFactorial(0), 1.0);
}
