/*
 * Tests the backbone spline that Molecule builds through its residues' CA atoms, and the frames
 * computed along it. traceWithResidues turns a list of points into a CA-only molecule with one
 * single-atom residue per point, so each test controls CA positions and gaps exactly. The expected
 * layout is six samples per residue interval, sample 6k on CA k, and 6n-5 samples for n residues;
 * an interval rejected by splineIntervalCarriesCurve keeps zero positions and tangents.
 * buildBackboneSpline makes positions, computeSplineFrames adds tangent, binormal and normal, and
 * ensureSpline runs both when the spline is stale or sized for another residue count, doing
 * nothing when current.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "model/molecule.h"
#include "tests/model/hand_built_molecule.h"
#include "tests/support/test_support.h"

using handbuilt::Point;

namespace {

// Residue table over a CA-only trace: residue k owns atom k, whose CA slot is set unless
// listed in noCa.
void traceWithResidues(Molecule& m, const std::vector<Point>& points,
                       const std::vector<int>& noCa = {}) {
    // fillTrace supplies the atoms; the residue table is laid on top of them here.
    handbuilt::fillTrace(m, points);
    int n = (int)points.size();
    m.residueCount = n;
    // Allocating at least one record keeps residues non-null even for an empty trace.
    m.residues = static_cast<ResidueRecord*>(std::calloc(n > 0 ? n : 1, sizeof(ResidueRecord)));
    for (int k = 0; k < n; ++k) {
        ResidueRecord& r = m.residues[k];
        // -1 marks an absent atom slot, so each residue has only its CA.
        r.atomN = r.atomC = r.atomO = r.atomCb = r.atomEnd = r.atomH = r.atomHa = -1;
        r.atomCa = k;
        r.residueNumber = k + 1;
        r.firstAtom = r.lastAtom = k;
    }
    for (int k : noCa) m.residues[k].atomCa = -1;
}

// Ideal alpha helix: radius 2.3, rise 1.5, 100 degrees per residue.
std::vector<Point> helix(int n) {
    std::vector<Point> p;
    // 4*atan(1) is pi, so step is 100 degrees in radians; neighbouring CAs then lie about 3.83
    // apart (in-plane chord 2*2.3*sin 50 degrees, about 3.52, with a rise of 1.5).
    const double step = 100.0 * 4.0 * std::atan(1.0) / 180.0;
    for (int k = 0; k < n; ++k)
        p.push_back({float(2.3 * std::cos(k * step)), float(2.3 * std::sin(k * step)),
                     float(1.5 * k)});
    return p;
}

// Only valid for residues whose atomCa is set; the index is not checked.
Vec3 ca(const Molecule& m, int k) {
    const AtomRecord& a = m.atoms[m.residues[k].atomCa];
    return {a.x, a.y, a.z};
}

double dist(Vec3 a, Vec3 b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(Vec3 a) { return std::sqrt(dot(a, a)); }
// An exact zero test: samples of broken intervals and missing frames must be left at zero, not
// merely small.
bool isZero(Vec3 a) { return a.x == 0.0 && a.y == 0.0 && a.z == 0.0; }

TEST(BackboneSpline, SixNMinusFiveSamplesInterpolateTheCas) {
    // n = 3, 4 and 12 give 13, 19 and 67 samples.
    for (int n : {3, 4, 12}) {
        SCOPED_TRACE(n);
        Molecule m;
        traceWithResidues(m, helix(n));
        m.buildBackboneSpline();
        ASSERT_NE(m.splinePoints, nullptr);
        EXPECT_TRUE(m.splineValid);
        EXPECT_EQ(m.splineResidueCount, n);
        for (int k = 0; k < n; ++k) EXPECT_LT(dist(m.splinePoints[6 * k].position, ca(m, k)), 1e-4);
        // Index 6n-6 is the last of the 6n-5 samples, and it must equal the last CA exactly, not
        // within a tolerance.
        const Vec3 last = m.splinePoints[6 * n - 6].position;
        EXPECT_EQ(last.x, ca(m, n - 1).x);
        EXPECT_EQ(last.y, ca(m, n - 1).y);
        EXPECT_EQ(last.z, ca(m, n - 1).z);
        // Samples in between stay close to the chord (no overshoot far off the trace).
        for (int k = 0; k + 1 < n; ++k)
            for (int s = 1; s < 6; ++s) {
                Vec3 p = m.splinePoints[6 * k + s].position;
                // With neighbouring CAs about 3.83 apart, a distance sum under 6 keeps each sample
                // inside an ellipse around the chord.
                EXPECT_LT(dist(p, ca(m, k)) + dist(p, ca(m, k + 1)), 6.0);
            }
    }
}

TEST(BackboneSpline, GapOfSevenAndAHalfIsABreak) {
    struct GapCase {
        float gap;
        bool breaks;
    };
    // 7.5 is the break threshold and itself counts as a break, while 7.49 does not; residue 3 sits
    // at (7.6 + gap, 0, 0), so the gap is exactly the CA(2)-CA(3) distance.
    for (GapCase c : {GapCase{7.5f, true}, GapCase{7.49f, false}, GapCase{9.0f, true},
                      GapCase{3.8f, false}}) {
        SCOPED_TRACE(c.gap);
        // Residues 0-2 at 3.8 spacing, then the gap, then 3-5.
        std::vector<Point> p = {{0, 0, 0}, {3.8f, 0, 0}, {7.6f, 0, 0}};
        float x = 7.6f + c.gap;
        // Alternating y between 0 and 1 makes the trace after the gap bend instead of running
        // straight.
        for (int k = 0; k < 3; ++k) p.push_back({x + 3.8f * k, 1.0f * (k % 2), 0});
        Molecule m;
        traceWithResidues(m, p);
        EXPECT_EQ(m.splineIntervalCarriesCurve(2), !c.breaks);
        m.buildBackboneSpline();
        m.computeSplineFrames();
        // Samples 13..17 are the interior of interval 2, between key samples 12 and 18.
        for (int s = 1; s < 6; ++s) {
            const SplinePoint& q = m.splinePoints[12 + s];
            EXPECT_EQ(isZero(q.position), c.breaks) << s;
            EXPECT_EQ(isZero(q.tangent), c.breaks) << s;
        }
        // Both sides are curves of their own and end on their CAs.
        EXPECT_LT(dist(m.splinePoints[12].position, ca(m, 2)), 1e-4);
        EXPECT_LT(dist(m.splinePoints[18].position, ca(m, 3)), 1e-4);
        // The key sample closing the first part still gets a unit tangent from its own side.
        EXPECT_NEAR(len(m.splinePoints[12].tangent), 1.0, 1e-9);
    }
}

TEST(BackboneSpline, MissingCaAndIsolatedResiduesGetNoSamples) {
    // Residue 2 has no CA; residue 5 is isolated between two long gaps.
    std::vector<Point> p = {{0, 0, 0},  {3.8f, 0, 0},  {7.6f, 0, 0}, {11.4f, 0, 1},
                            {15.2f, 0, 0}, {40, 0, 0}, {80, 0, 0},   {83.8f, 1, 0}};
    Molecule m;
    traceWithResidues(m, p, {2});
    // Residue 2 lacks a CA, so both intervals touching it carry no curve; interval 3 joins
    // residues 3 and 4, about 3.93 apart.
    EXPECT_FALSE(m.splineIntervalCarriesCurve(1));
    EXPECT_FALSE(m.splineIntervalCarriesCurve(2));
    EXPECT_TRUE(m.splineIntervalCarriesCurve(3));
    m.buildBackboneSpline();
    m.computeSplineFrames();
    const SplinePoint* s = m.splinePoints;
    for (int i = 1; i <= 17; ++i) {
        // Residues 0 and 1 form a two-point segment (samples 0 .. 6); 7 .. 17 lie off it.
        bool onCurve = i <= 6;
        EXPECT_EQ(isZero(s[i].position), !onCurve) << i;
    }
    // Residue 5 lies 24.8 and 40 from its neighbours, so neither of its intervals carries a curve
    // and its key sample stays zero.
    EXPECT_TRUE(isZero(s[30].position));  // residue 5, isolated
    EXPECT_TRUE(isZero(s[30].tangent));
    // Residues 6 and 7, about 3.93 apart, still form a segment of their own.
    EXPECT_FALSE(isZero(s[36].position));
    EXPECT_FALSE(isZero(s[42].position));
}

TEST(BackboneSpline, KeyBinormalsNeverFlip) {
    // A planar zigzag with a hairpin: the raw binormals alternate sign at every residue.
    std::vector<Point> p;
    // Strand CAs sit sqrt(3.3*3.3 + 1.9*1.9), about 3.81, apart; the second strand runs back at y
    // 5 or 6.9 and z 0.5, and the hairpin link from residue 7 to 8 is about 3.14, so every
    // interval carries a curve.
    for (int k = 0; k < 8; ++k) p.push_back({3.3f * k, (k % 2) ? 1.9f : 0.0f, 0});
    for (int k = 0; k < 8; ++k) p.push_back({3.3f * (7 - k), (k % 2) ? 6.9f : 5.0f, 0.5f});
    Molecule m;
    traceWithResidues(m, p);
    m.buildBackboneSpline();
    m.computeSplineFrames();
    const SplinePoint* s = m.splinePoints;
    for (int r = 1; r < (int)p.size(); ++r) {
        // Binormals are compared only across intervals that carry a curve.
        if (!m.splineIntervalCarriesCurve(r - 1)) continue;
        EXPECT_GE(dot(s[6 * r].binormal, s[6 * (r - 1)].binormal), 0.0) << r;
    }
    // The 16 residues give 6*16-5 = 91 samples, all expected to have frames.
    for (int i = 0; i < 6 * (int)p.size() - 5; ++i) {
        EXPECT_NEAR(len(s[i].tangent), 1.0, 1e-9) << i;
        // normal = binormal x tangent, not normalised
        Vec3 b = s[i].binormal, t = s[i].tangent, nrm = s[i].normal;
        EXPECT_NEAR(nrm.x, b.y * t.z - b.z * t.y, 1e-12);
        EXPECT_NEAR(nrm.y, b.z * t.x - b.x * t.z, 1e-12);
        EXPECT_NEAR(nrm.z, b.x * t.y - b.y * t.x, 1e-12);
    }
}

TEST(BackboneSpline, TwoResiduesGiveSevenSamples) {
    Molecule m;
    traceWithResidues(m, {{1, 2, 3}, {4, 2, 3}});
    m.buildBackboneSpline();
    m.computeSplineFrames();
    const SplinePoint* s = m.splinePoints;
    for (int i = 0; i <= 6; ++i) {
        // The two CAs are 3 apart along x, so the samples step by 0.5 along a straight line.
        EXPECT_NEAR(s[i].position.x, 1.0 + 3.0 * i / 6.0, 1e-12) << i;
        EXPECT_NEAR(s[i].tangent.x, 1.0, 1e-12) << i;
        // A straight segment has no binormal.
        EXPECT_TRUE(isZero(s[i].binormal)) << i;
    }
    // End tangents must equal their neighbours' exactly, not just within a tolerance.
    EXPECT_EQ(s[0].tangent.x, s[1].tangent.x);
    EXPECT_EQ(s[6].tangent.x, s[5].tangent.x);
}

TEST(BackboneSpline, BinormalsBlendBetweenTheKeys) {
    // Three residues with a bend: interval 0 blends from key 0 toward key 6.
    Molecule m;
    // CA(0)-CA(1) is 3.8 and CA(1)-CA(2) about 3.79, with the bend at residue 1.
    traceWithResidues(m, {{0, 0, 0}, {3.8f, 0, 0}, {5, 3.6f, 0}});
    m.buildBackboneSpline();
    m.computeSplineFrames();
    const SplinePoint* s = m.splinePoints;
    for (int i = 1; i <= 5; ++i) {
        EXPECT_NEAR(len(s[i].binormal), 1.0, 1e-9) << i;
        EXPECT_GE(dot(s[i].binormal, s[0].binormal), 0.0) << i;
        EXPECT_GE(dot(s[i].binormal, s[6].binormal), 0.0) << i;
    }
}

TEST(BackboneSpline, EmptyAndSingleResidueTables) {
    Molecule m;
    // An empty table gives no samples and leaves splineValid false, so ensureSpline reports that
    // there is nothing to build.
    traceWithResidues(m, {});
    m.buildBackboneSpline();
    EXPECT_EQ(m.splinePoints, nullptr);
    EXPECT_FALSE(m.splineValid);
    EXPECT_FALSE(m.ensureSpline());

    // Reusing m, the new one-residue table gives a single sample and no interval.
    traceWithResidues(m, {{1, 1, 1}});
    m.buildBackboneSpline();
    ASSERT_NE(m.splinePoints, nullptr);
    EXPECT_EQ(m.splineResidueCount, 1);
    m.computeSplineFrames();  // one sample, no frames
    EXPECT_TRUE(isZero(m.splinePoints[0].tangent));
    EXPECT_TRUE(m.ensureSpline());
}

TEST(BackboneSpline, NoBreaksVariantRunsAcrossGapsAndLeavesValidAlone) {
    Molecule m;
    traceWithResidues(m, {{1, 1, 1}, {3.8f, 0, 0}, {20, 1, 0}, {23.8f, 0, 0}});
    // The no-breaks build links residues 1 and 2 although they are about 16.2 apart, and it does
    // not set splineValid.
    m.buildBackboneSplineNoBreaks();
    ASSERT_NE(m.splinePoints, nullptr);
    EXPECT_FALSE(m.splineValid);
    for (int i = 0; i <= 18; ++i) EXPECT_FALSE(isZero(m.splinePoints[i].position)) << i;
    // Index 18 = 6*4-6 is the last sample, and it equals the last CA exactly.
    EXPECT_EQ(m.splinePoints[18].position.x, 23.8f);

    // A residue without CA: no build, the old spline stays.
    SplinePoint* before = m.splinePoints;
    m.residues[1].atomCa = -1;
    // The refusal is reported on stdout; the capture checks for its "no CA" text.
    testsupport::StdoutCapture out;
    m.buildBackboneSplineNoBreaks();
    EXPECT_NE(out.finish().find("no CA"), std::string::npos);
    EXPECT_EQ(m.splinePoints, before);
}

TEST(EnsureSpline, BuildsOnlyWhenNeededAndAssignsStructure) {
    Molecule m;
    traceWithResidues(m, helix(14));
    // The first call builds the spline, computes frames and assigns secondary structure codes, and
    // a 14-residue helix must get some Helix residues.
    EXPECT_TRUE(m.ensureSpline());
    ASSERT_NE(m.splinePoints, nullptr);
    EXPECT_TRUE(m.splineValid);
    EXPECT_NEAR(len(m.splinePoints[7].tangent), 1.0, 1e-9);  // frames were computed
    int helixResidues = 0;
    for (int k = 0; k < m.residueCount; ++k)
        helixResidues += m.residues[k].ssCode == SecondaryStructureCode::Helix;
    EXPECT_GT(helixResidues, 0);

    SplinePoint* built = m.splinePoints;
    m.residues[3].ssCode = SecondaryStructureCode::Coil;
    // A current spline makes ensureSpline return at once, so both the pointer and the hand-set
    // Coil code survive.
    EXPECT_TRUE(m.ensureSpline());          // current: nothing runs
    EXPECT_EQ(m.splinePoints, built);
    EXPECT_EQ(m.residues[3].ssCode, SecondaryStructureCode::Coil);

    m.splineValid = false;                  // atoms moved
    // After invalidation the rebuild reassigns the codes, so residue 3 is Helix again.
    EXPECT_TRUE(m.ensureSpline());
    EXPECT_TRUE(m.splineValid);
    EXPECT_EQ(m.residues[3].ssCode, SecondaryStructureCode::Helix);

    // A residue table rebuilt with another count: the old samples are never indexed.
    m.residueCount = 10;
    m.computeSplineFrames();                // mismatched: returns untouched
    // splineValid is still true here, yet ensureSpline rebuilds because splineResidueCount (14)
    // differs from 10.
    EXPECT_TRUE(m.ensureSpline());
    EXPECT_EQ(m.splineResidueCount, 10);

    // Not loaded or no residue table: nothing to build.
    Molecule empty;
    EXPECT_FALSE(empty.ensureSpline());
}

TEST(EnsureSpline, DnaWithoutFivePrimePhosphates) {
    REQUIRE_SHARED_DATA("1zff.ent");
    Molecule m;
    testsupport::StdoutCapture out;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1zff.ent").c_str()));
    m.buildResidueTable(-1, -1, 3);
    // Output from loading and from building the table is captured and discarded.
    out.finish();
    ASSERT_GT(m.residueCount, 2);
    int missing = 0;
    for (int k = 0; k < m.residueCount; ++k) {
        // Residues without a CA are the ones under test; each must cut the intervals on both of
        // its sides.
        if (m.residues[k].atomCa >= 0) continue;
        ++missing;
        if (k > 0) {
            EXPECT_FALSE(m.splineIntervalCarriesCurve(k - 1)) << k;
        }
        if (k + 1 < m.residueCount) {
            EXPECT_FALSE(m.splineIntervalCarriesCurve(k)) << k;
        }
    }
    EXPECT_GE(missing, 1);
    EXPECT_TRUE(m.ensureSpline(true));
    // Every sample of an interval that carries a curve has a unit tangent.
    for (int k = 0; k + 1 < m.residueCount; ++k) {
        if (!m.splineIntervalCarriesCurve(k)) continue;
        // s runs 0..6, so both key samples of each curve interval are checked, including a key
        // shared with a broken neighbour.
        for (int s = 0; s <= 6; ++s)
            EXPECT_NEAR(len(m.splinePoints[6 * k + s].tangent), 1.0, 1e-9) << k << " " << s;
    }
    // Bond detection still runs on the same molecule after the spline build.
    m.detectBonds(-1, -1);
    EXPECT_GT(m.bondCount, m.atomCount / 2);
}

}  // namespace
