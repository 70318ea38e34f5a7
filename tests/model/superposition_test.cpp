/*
 * Checks the fitting and orientation routines of Molecule against closed-form answers. These
 * routines cover least-squares superposition of point sets, returning a rotation R, a translation
 * t and the RMSD, as well as CA fits through residue tables, RMSD of periodic angles, orientation
 * to principal axes, ellipsoid depth and rotation about a coordinate axis. Helpers build a known
 * rotation with axisRotation and apply it with transformed. They lay points out either
 * component-major for the double routines or as xyz triples for the float routines.
 * traceWithResidues gives each point its own one-atom residue, so a test can hide a CA by setting
 * atomCa to -1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "tests/model/hand_built_molecule.h"
#include "tests/support/test_support.h"

using handbuilt::Point;

namespace {

// atan(1) is pi/4.
const double kPi = 4.0 * std::atan(1.0);

// A small irregular (non-planar, chiral) cloud.
const std::vector<Point> kCloud = {{0, 0, 0},  {1.5, 0.2, -0.3}, {2.1, 1.7, 0.4}, {0.4, 2.6, 1.9},
                                   {-1.2, 1.1, 2.8}, {-2.0, -0.7, 1.3}, {0.9, -1.8, -2.2},
                                   {3.3, -0.4, 1.1}};

// Lays out all x, then all y, then all z; for the 8 cloud points, x sits at 0..7, y at 8..15 and z
// at 16..23.
std::vector<double> componentMajor(const std::vector<Point>& p) {
    size_t n = p.size();
    std::vector<double> out(3 * n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = p[i].x;
        out[n + i] = p[i].y;
        out[2 * n + i] = p[i].z;
    }
    return out;
}

// Interleaves x, y, z per point, the layout the float routines take.
std::vector<float> triples(const std::vector<Point>& p) {
    std::vector<float> out;
    for (const Point& q : p) out.insert(out.end(), {q.x, q.y, q.z});
    return out;
}

// Rotation matrix (row order) of angle about a unit axis.
void axisRotation(double ux, double uy, double uz, double angle, double* m) {
    // Rodrigues' formula with C = 1 - cos; element (i, j) is at index 3i + j, and the axis must be
    // unit length.
    double c = std::cos(angle), s = std::sin(angle), C = 1 - c;
    double r[9] = {c + ux * ux * C,      ux * uy * C - uz * s, ux * uz * C + uy * s,
                   uy * ux * C + uz * s, c + uy * uy * C,      uy * uz * C - ux * s,
                   uz * ux * C - uy * s, uz * uy * C + ux * s, c + uz * uz * C};
    std::memcpy(m, r, sizeof r);
}

// Each point p becomes m p + t, rounded to float.
std::vector<Point> transformed(const std::vector<Point>& p, const double* m, const double* t) {
    std::vector<Point> out;
    for (const Point& q : p)
        out.push_back({float(m[0] * q.x + m[1] * q.y + m[2] * q.z + t[0]),
                       float(m[3] * q.x + m[4] * q.y + m[5] * q.z + t[1]),
                       float(m[6] * q.x + m[7] * q.y + m[8] * q.z + t[2])});
    return out;
}

double det3(const double* m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Rows must be orthonormal and the determinant must be +1, so a reflection fails the check.
void expectProperRotation(const double* R) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double d = R[3 * i] * R[3 * j] + R[3 * i + 1] * R[3 * j + 1] + R[3 * i + 2] * R[3 * j + 2];
            EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-9);
        }
    EXPECT_NEAR(det3(R), 1.0, 1e-9);
}

// CA-only trace with a residue table: residue k owns atom k; listed residues lack the CA.
void traceWithResidues(Molecule& m, const std::vector<Point>& points,
                       const std::vector<int>& noCa = {}) {
    handbuilt::fillTrace(m, points);
    int n = (int)points.size();
    m.residueCount = n;
    // At least one record is allocated, so an empty trace still gets a non-null table.
    m.residues = static_cast<ResidueRecord*>(std::calloc(n > 0 ? n : 1, sizeof(ResidueRecord)));
    for (int k = 0; k < n; ++k) {
        ResidueRecord& r = m.residues[k];
        // Every slot except CA is -1, meaning absent.
        r.atomN = r.atomC = r.atomO = r.atomCb = r.atomEnd = r.atomH = r.atomHa = -1;
        r.atomCa = k;
        r.residueNumber = k + 1;
        r.firstAtom = r.lastAtom = k;
    }
    for (int k : noCa) m.residues[k].atomCa = -1;
}

// Triple product of the edges from atom 0 to atoms 1, 2 and 3; a proper rotation keeps it, while a
// reflection flips its sign.
double signedVolume(const AtomRecord* a) {
    double u[3] = {a[1].x - a[0].x, a[1].y - a[0].y, a[1].z - a[0].z};
    double v[3] = {a[2].x - a[0].x, a[2].y - a[0].y, a[2].z - a[0].z};
    double w[3] = {a[3].x - a[0].x, a[3].y - a[0].y, a[3].z - a[0].z};
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
           u[2] * (v[0] * w[1] - v[1] * w[0]);
}

TEST(Superposition, RotatedAndShiftedCopyIsRecoveredExactly) {
    Molecule m;
    double rz[9], shift[3] = {1, 2, 3};
    axisRotation(0, 0, 1, kPi / 2, rz);
    std::vector<Point> copy = transformed(kCloud, rz, shift);
    std::vector<double> a = componentMajor(kCloud), b = a;
    const size_t n = kCloud.size();
    for (size_t i = 0; i < n; ++i) {  // the copy in doubles: b = Rz a + shift
        // The 90-degree turn about z maps (x, y, z) to (-y, x, z), and then the shift (1, 2, 3) is
        // added.
        b[i] = -a[n + i] + 1;
        b[n + i] = a[i] + 2;
        b[2 * n + i] = a[2 * n + i] + 3;
    }
    const std::vector<double> a0 = a, b0 = b;
    double R[9], t[3];
    testsupport::StdoutCapture out;
    // The inputs are compared bit for bit afterwards, so superposePoints must leave a and b
    // unchanged.
    m.superposePoints(a.data(), b.data(), (int)kCloud.size(), R, t);
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(a, a0);  // bit for bit
    EXPECT_EQ(b, b0);
    // R is the inverse (transpose) of the 90-degree turn.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(R[3 * i + j], rz[3 * j + i], 1e-9);
    // t maps the copy back: t = -R * shift.
    EXPECT_NEAR(t[0], -2.0, 1e-9);
    EXPECT_NEAR(t[1], 1.0, 1e-9);
    EXPECT_NEAR(t[2], -3.0, 1e-9);
    EXPECT_NEAR(m.superposeDoubleSets(a.data(), b.data(), (int)kCloud.size(), R, t), 0.0, 1e-9);

    std::vector<float> fa = triples(kCloud), fb = triples(copy);
    double rmsd = m.superposeFloatSets(fa.data(), fb.data(), (int)kCloud.size(), R, t);
    EXPECT_NEAR(rmsd, 0.0, 1e-6);
    // superposeFloatSets moves fb onto fa in place, as this element-wise check shows.
    for (size_t k = 0; k < fa.size(); ++k) EXPECT_NEAR(fb[k], fa[k], 1e-5) << k;
}

TEST(Superposition, GeneralRotationGivesProperRotationAndTheFitRmsd) {
    Molecule m;
    double rot[9], shift[3] = {-4.5, 0.25, 7.0};
    // The axis (2/3, -1/3, 2/3) has squared length 4/9 + 1/9 + 4/9 = 1.
    axisRotation(2 / 3.0, -1 / 3.0, 2 / 3.0, 2.2, rot);
    std::vector<Point> copy = transformed(kCloud, rot, shift);
    // Moving one point by 0.5 is expected to give an RMSD between 0.01 and 0.5.
    copy[3].x += 0.5;  // one displaced point: the fit is no longer exact
    std::vector<float> fa = triples(kCloud), fb = triples(copy);
    const std::vector<float> fb0 = fb;
    double R[9], t[3];
    double kept = m.rmsdFloatSets(fa.data(), fb.data(), (int)kCloud.size(), R, t);
    EXPECT_EQ(fb, fb0);  // the rmsd variant leaves b alone
    expectProperRotation(R);
    EXPECT_GT(kept, 0.01);
    EXPECT_LT(kept, 0.5);
    double moved = m.superposeFloatSets(fa.data(), fb.data(), (int)kCloud.size(), R, t);
    EXPECT_NEAR(moved, kept, 1e-6);
    // The returned RMSD is the one of the moved set.
    double sum = 0;
    // Squares are summed over all 3n components but divided by the n points.
    for (size_t k = 0; k < fa.size(); ++k) sum += (fb[k] - fa[k]) * (fb[k] - fa[k]);
    EXPECT_NEAR(std::sqrt(sum / kCloud.size()), moved, 1e-5);
}

TEST(Superposition, MirrorImageIsCorrectedToAProperRotation) {
    Molecule m;
    std::vector<Point> mirror = kCloud;
    // Negating x mirrors the chiral cloud; the routine is expected to print a notice and still
    // return a proper rotation.
    for (Point& p : mirror) p.x = -p.x;
    std::vector<double> a = componentMajor(kCloud), b = componentMajor(mirror);
    double R[9], t[3];
    testsupport::StdoutCapture out;
    double rmsd = m.superposeDoubleSets(a.data(), b.data(), (int)kCloud.size(), R, t);
    EXPECT_EQ(out.finish(), "mirror happens\n");
    expectProperRotation(R);
    EXPECT_GT(rmsd, 0.1);  // a reflection cannot be undone by a rotation
}

TEST(Superposition, EmptySetGivesIdentity) {
    Molecule m;
    double R[9], t[3] = {5, 5, 5};
    std::vector<float> none(3);
    // With zero points, the routine is expected to return RMSD 0, the identity and a zero
    // translation, overwriting the preset 5s.
    EXPECT_EQ(m.superposeFloatSets(none.data(), none.data(), 0, R, t), 0.0);
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(R[k], id[k]);
    EXPECT_EQ(t[0], 0.0);
}

TEST(Superposition, RmsdToFramePointsNeedsThePoints) {
    Molecule m;
    double R[9], t[3];
    std::vector<float> b = triples(kCloud);
    testsupport::StdoutCapture out;
    // Without frame points, the routine returns -1 and prints a message.
    EXPECT_EQ(m.rmsdToFramePoints(b.data(), (int)kCloud.size(), R, t), -1.0);
    EXPECT_NE(out.finish(), "");
    // One frame holding the 8 cloud points; a rotated and shifted copy must fit back with zero
    // RMSD.
    m.framePoints = static_cast<float*>(std::malloc(b.size() * sizeof(float)));
    std::memcpy(m.framePoints, b.data(), b.size() * sizeof(float));
    m.frameCount = 1;
    m.pointsPerFrame = (int)kCloud.size();
    double rot[9], shift[3] = {3, 0, 0};
    axisRotation(1, 0, 0, 1.0, rot);
    std::vector<float> moved = triples(transformed(kCloud, rot, shift));
    EXPECT_NEAR(m.rmsdToFramePoints(moved.data(), (int)kCloud.size(), R, t), 0.0, 1e-5);
}

TEST(Superposition, ResidueTablesSkipMissingCalphaAtoms) {
    std::vector<Point> moved;
    double rot[9], shift[3] = {0.5, -1, 2};
    axisRotation(0, 1, 0, 0.7, rot);
    moved = transformed(kCloud, rot, shift);
    // Point 5 is moved 40 along z; an exact fit then shows that pairs whose CA is missing are
    // dropped.
    moved[5].z += 40.0;  // a wild CA, hidden below by removing it from the table
    Molecule a, b;
    traceWithResidues(a, kCloud);
    traceWithResidues(b, moved, {5});
    double R[9], t[3];
    const int n = (int)kCloud.size();
    EXPECT_NEAR(a.rmsdResidueTables(b.atoms, b.residues, n, R, t), 0.0, 1e-5);
    // Pair 0 missing: the first complete pair stands in, nothing indexes atom -1.
    b.residues[0].atomCa = -1;
    EXPECT_NEAR(a.rmsdResidueTables(b.atoms, b.residues, n, R, t), 0.0, 1e-5);
    for (int k = 0; k < n; ++k) b.residues[k].atomCa = -1;
    testsupport::StdoutCapture out;
    // Both calls are expected to return -1 and print, one with no complete pair and one with a
    // count past the table.
    EXPECT_EQ(a.rmsdResidueTables(b.atoms, b.residues, n, R, t), -1.0);
    EXPECT_EQ(a.rmsdResidueTables(b.atoms, b.residues, n + 1, R, t), -1.0);
    EXPECT_NE(out.finish(), "");
}

TEST(Superposition, PeriodicAngleDifferences) {
    Molecule m;
    struct Case {
        // Differences wrap to the nearest equivalent within the period: 350 against 10 gives 20,
        // 90 against -270 gives 0, and 5 against 175 with period 180 gives 10.
        double a, b, period, rmsd;
    } cases[] = {
        {350, 10, 360, 20},   {10, 350, 360, 20},         {0, 180, 360, 180},
        {90, -270, 360, 0},   {0.1, 2 * kPi - 0.1, 2 * kPi, 0.2}, {5, 175, 180, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_NEAR(m.angleRmsd(&c.a, &c.b, 1, c.period), c.rmsd, 1e-6);
    }
    const double a[] = {350, 0, 30, 100}, b[] = {10, 30, 60, 100};
    // Wrapped differences are 20, 30, 30 and 0, giving squares 400, 900, 900 and 0 over 4 angles.
    EXPECT_NEAR(m.angleRmsd(a, b, 4, 360), std::sqrt((400 + 900 + 900 + 0) / 4.0), 1e-6);
    // Two angles per item: items (350,30) and (0,100) against (10,60) and (30,100).
    EXPECT_NEAR(m.angleSetRmsd(a, b, 2, 360), std::sqrt((400 + 900 + 900 + 0) / 2.0) / 180.0,
                1e-9);
}

TEST(PrincipalAxes, SpreadAlongTheDiagonalEndsOnXAndStaysRightHanded) {
    // CA clouds with their longest spread along different directions; whatever the signs of
    // the eigenvectors, the turn is proper and the spreads come out along x > y > z.
    struct Case {
        const char* name;
        double u[3], v[3];  // long and middle direction (orthonormal)
    } cases[] = {
        {"x=y", {0.70710678, 0.70710678, 0}, {-0.70710678, 0.70710678, 0}},
        {"x=-y", {0.70710678, -0.70710678, 0}, {0, 0, 1}},
        {"z", {0, 0, 1}, {1, 0, 0}},
        {"y", {0, 1, 0}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // w = u × v completes a right-handed frame.
        double w[3] = {c.u[1] * c.v[2] - c.u[2] * c.v[1], c.u[2] * c.v[0] - c.u[0] * c.v[2],
                       c.u[0] * c.v[1] - c.u[1] * c.v[0]};
        std::vector<Point> pts;
        // Chiral, uneven cloud: 10 along u, 3 along v, 1 along w, offset from the origin.
        const double s[][3] = {{-5, 0.2, 0.1}, {-3, -1.5, -0.4}, {-1, 1.4, 0.5}, {1, -1.2, 0.3},
                               {3, 1.6, -0.6}, {5, -0.3, 0.2},  {0.5, 0.1, -0.2}, {2, 0.4, 0.7}};
        // Each point is (10, -4, 2) + s0 u + s1 v + s2 w.
        for (const auto& q : s)
            pts.push_back({float(10 + q[0] * c.u[0] + q[1] * c.v[0] + q[2] * w[0]),
                           float(-4 + q[0] * c.u[1] + q[1] * c.v[1] + q[2] * w[1]),
                           float(2 + q[0] * c.u[2] + q[1] * c.v[2] + q[2] * w[2])});
        Molecule m;
        // Atom 7 has no CA in the table, so it is left out of the fit but must still move rigidly,
        // keeping its distance to atom 0.
        traceWithResidues(m, pts, {7});  // the last atom is no CA of the table but is moved
        // Atoms 0 to 3 keep their signed volume only under a proper rotation.
        double before = signedVolume(m.atoms);
        double d07 = std::hypot(m.atoms[0].x - m.atoms[7].x,
                                std::hypot(m.atoms[0].y - m.atoms[7].y, m.atoms[0].z - m.atoms[7].z));
        ASSERT_TRUE(m.orientToPrincipalAxes());
        EXPECT_NEAR(det3(m.principalAxes), 1.0, 1e-9);
        EXPECT_NEAR(signedVolume(m.atoms), before, 1e-3);
        EXPECT_NEAR(std::hypot(m.atoms[0].x - m.atoms[7].x,
                               std::hypot(m.atoms[0].y - m.atoms[7].y, m.atoms[0].z - m.atoms[7].z)),
                    d07, 1e-4);
        double mean[3] = {0, 0, 0}, var[3] = {0, 0, 0};
        // Only the 7 atoms with a CA are expected to be centred.
        for (int k = 0; k < 7; ++k) {
            mean[0] += m.atoms[k].x / 7;
            mean[1] += m.atoms[k].y / 7;
            mean[2] += m.atoms[k].z / 7;
        }
        // Second moments are taken about the origin, which equals the spread because the mean is
        // about 0.
        for (int k = 0; k < 7; ++k) {
            var[0] += m.atoms[k].x * m.atoms[k].x;
            var[1] += m.atoms[k].y * m.atoms[k].y;
            var[2] += m.atoms[k].z * m.atoms[k].z;
        }
        for (double v : mean) EXPECT_NEAR(v, 0.0, 1e-5);
        EXPECT_GT(var[0], var[1]);
        EXPECT_GT(var[1], var[2]);
        // The long direction of the input is (within the cloud's own tilt) the new x axis.
        double along = 0;
        // Column 0 of principalAxes must match u up to sign.
        for (int k = 0; k < 3; ++k) along += m.principalAxes[3 * k] * c.u[k];
        EXPECT_GT(std::fabs(along), 0.99);
    }
}

TEST(PrincipalAxes, WithoutCalphaNothingMoves) {
    Molecule m;
    traceWithResidues(m, kCloud, {0, 1, 2, 3, 4, 5, 6, 7});
    testsupport::StdoutCapture out;
    // With no CA at all, the routine returns false, prints a message and moves no atom.
    EXPECT_FALSE(m.orientToPrincipalAxes());
    EXPECT_NE(out.finish(), "");
    for (size_t k = 0; k < kCloud.size(); ++k) EXPECT_EQ(m.atoms[k].x, kCloud[k].x);
}

TEST(EllipsoidDepth, DepthsAxesAndMissingCalpha) {
    // Centre, the six axis tips of a 3 x 2 x 1 box, two inner points on x and one residue
    // without a CA; the centroid is the origin.
    std::vector<Point> pts = {{0, 0, 0},  {3, 0, 0},   {-3, 0, 0},  {0, 2, 0}, {0, -2, 0},
                              {0, 0, 1}, {0, 0, -1}, {1.5, 0, 0}, {-1.5, 0, 0}, {9, 9, 9}};
    Molecule m;
    traceWithResidues(m, pts, {9});
    double ax, ay, az;
    m.computeEllipsoidDepth(ax, ay, az);
    ASSERT_NE(m.residueDepth, nullptr);
    // The test expects depth 0 at the centre, 0.45 at every axis tip, 0.10 at the inner x points
    // and -1 for the residue without a CA.
    const double expected[] = {0.0, 0.45, 0.45, 0.45, 0.45, 0.45, 0.45, 0.10, 0.10, -1.0};
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(m.residueDepth[k], expected[k], 1e-12) << k;
    // Square roots of the eigenvalues of the scatter over the 9 CAs, largest first.
    EXPECT_NEAR(ax, std::sqrt(22.5 / 9), 1e-9);
    EXPECT_NEAR(ay, std::sqrt(8.0 / 9), 1e-9);
    EXPECT_NEAR(az, std::sqrt(2.0 / 9), 1e-9);
}

TEST(EllipsoidDepth, FlatCloudAndFarPointsStayFinite) {
    // All CAs in the plane z = 5: the third semi-axis is 0 and must not divide.
    std::vector<Point> pts = {{0, 0, 5}, {4, 0, 5}, {-4, 0, 5}, {0, 1, 5}, {0, -1, 5}, {30, 0, 5}};
    Molecule m;
    traceWithResidues(m, pts);
    double ax, ay, az;
    m.computeEllipsoidDepth(ax, ay, az);
    for (int k = 0; k < m.residueCount; ++k) {
        EXPECT_TRUE(std::isfinite(m.residueDepth[k])) << k;
        EXPECT_GE(m.residueDepth[k], 0.0);
        EXPECT_LE(m.residueDepth[k], 0.85 + 1e-12);
    }
    EXPECT_NEAR(m.residueDepth[5], 0.85, 1e-12);  // capped at k = 17
    EXPECT_NEAR(az, 0.0, 1e-6);
}

TEST(RotateAboutAxis, QuarterTurnsAndOtherAxes) {
    Molecule m;
    struct Case {
        int axis;
        double degrees;
        Vec3 p, expected;
    } cases[] = {
        {3, 90, {1, 0, 0}, {0, 1, 0}},  {1, 90, {0, 1, 0}, {0, 0, 1}},
        {2, 90, {0, 0, 1}, {1, 0, 0}},  {3, -90, {1, 0, 0}, {0, -1, 0}},
        {1, 180, {1, 2, 3}, {1, -2, -3}}, {2, 360, {1, 2, 3}, {1, 2, 3}},
        {0, 90, {1, 2, 3}, {1, 2, 3}},  {4, 45, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis * 1000 + c.degrees);
        // Axes 1, 2 and 3 are x, y and z, and positive degrees turn counterclockwise, so z takes x
        // to y and y takes z to x; axes 0 and 4 leave the point unchanged.
        Vec3 r = m.rotateAboutAxis(c.axis, c.degrees, c.p);
        EXPECT_NEAR(r.x, c.expected.x, 1e-12);
        EXPECT_NEAR(r.y, c.expected.y, 1e-12);
        EXPECT_NEAR(r.z, c.expected.z, 1e-12);
    }
}

}  // namespace
