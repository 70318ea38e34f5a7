/*
 * Checks two Molecule repairs of backbone geometry on an ideal eight-residue chain:
 * checkBackboneMoves, which accepts or corrects a residue window, and regularizeBackbone, which
 * pulls one inter-atom distance back to its ideal value. Each test starts from the fixture's
 * freshly loaded chain and distorts it by whole-residue shifts or direct coordinate edits. It
 * snapshots every atom with idealbackbone::coordinates and compares afterwards through sameBits,
 * so any unexpected move is caught exactly. Bands are judged by idealbackbone::windowInBand, and
 * splineValid shows whether a repair marked the spline stale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "model/molecule.h"
#include "tests/model/ideal_backbone.h"

using idealbackbone::Xyz;

namespace {

class BackboneRegularizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        idealbackbone::load(m, idealbackbone::chainSpecs(8));
        ASSERT_EQ(m.residueCount, 8);
        // Fixing the seed makes any std::rand draws made during a test repeat identically from run
        // to run.
        std::srand(12345);
    }
    // Moves every atom of residues from .. to by d.
    void shiftResidues(int from, int to, Xyz d) {
        // Both ends are inclusive, and each residue's whole firstAtom..lastAtom run moves, so O
        // and CB travel with N, CA and C and no bond inside a shifted residue changes length.
        for (int k = from; k <= to; ++k)
            for (int a = m.residues[k].firstAtom; a <= m.residues[k].lastAtom; ++a) {
                m.atoms[a].x += d.x;
                m.atoms[a].y += d.y;
                m.atoms[a].z += d.z;
            }
    }
    // The comparison uses sameBits rather than a tolerance, so a move of even one float step
    // counts as a change.
    bool residueUnchanged(int k, const std::vector<Xyz>& before) {
        for (int a = m.residues[k].firstAtom; a <= m.residues[k].lastAtom; ++a)
            if (!idealbackbone::sameBits(before[a], {m.atoms[a].x, m.atoms[a].y, m.atoms[a].z}))
                return false;
        return true;
    }
    bool allUnchanged(const std::vector<Xyz>& before) {
        for (int k = 0; k < m.residueCount; ++k)
            if (!residueUnchanged(k, before)) return false;
        return true;
    }
    // gtest builds a fresh fixture for each test, so SetUp reloads the chain and no test sees
    // another's distortions.
    Molecule m;
};

TEST_F(BackboneRegularizeTest, IdealChainLiesInEveryBand) {
    EXPECT_TRUE(idealbackbone::windowInBand(m, 0, m.residueCount - 1));
}

TEST_F(BackboneRegularizeTest, InBandWindowReturnsTrueAndMovesNothing) {
    std::vector<Xyz> before = idealbackbone::coordinates(m);
    m.splineValid = true;
    // A window adjusts residues first..last-1 between fixed anchors first-1 and last; last may
    // equal residueCount, as in the whole-table call below.
    EXPECT_TRUE(m.checkBackboneMoves(2, 6));
    EXPECT_TRUE(m.checkBackboneMoves(0, 8));   // whole table: no predecessor, no successor
    EXPECT_TRUE(m.checkBackboneMoves(3, 3));   // span 0 checks only the link to residue 2
    EXPECT_TRUE(allUnchanged(before));
    // An untouched window leaves the spline marked valid; only an actual move clears it, as the
    // stretched-bond test shows.
    EXPECT_TRUE(m.splineValid);
}

TEST_F(BackboneRegularizeTest, StretchedPeptideBondIsRepairedBetweenFixedAnchors) {
    const ResidueRecord& r3 = m.residues[3];
    const ResidueRecord& r4 = m.residues[4];
    double len = idealbackbone::distance(m, r4.atomN, r3.atomC);
    // Shifting residues 4..7 by 0.3 along the unit C(3)->N(4) vector lengthens only that peptide
    // bond, from its ideal length to above the 1.6 asserted next.
    Xyz dir{static_cast<float>((m.atoms[r4.atomN].x - m.atoms[r3.atomC].x) / len * 0.3),
            static_cast<float>((m.atoms[r4.atomN].y - m.atoms[r3.atomC].y) / len * 0.3),
            static_cast<float>((m.atoms[r4.atomN].z - m.atoms[r3.atomC].z) / len * 0.3)};
    shiftResidues(4, 7, dir);
    ASSERT_GT(idealbackbone::distance(m, r4.atomN, r3.atomC), 1.6);
    ASSERT_FALSE(idealbackbone::windowInBand(m, 2, 6));
    std::vector<Xyz> before = idealbackbone::coordinates(m);

    // The repair must refit N, CA and C of residues 2..5 between anchors 1 and 6 until every band
    // in the window holds again.
    EXPECT_TRUE(m.checkBackboneMoves(2, 6));
    EXPECT_TRUE(idealbackbone::windowInBand(m, 2, 6));
    // Anchors first-1 and last, and everything beyond them, never move.
    for (int k : {0, 1, 6, 7}) EXPECT_TRUE(residueUnchanged(k, before)) << "residue " << k;
    // Only N, CA and C are touched inside the window.
    for (int k = 2; k <= 5; ++k) {
        const ResidueRecord& r = m.residues[k];
        for (int a : {r.atomO, r.atomCb})
            EXPECT_TRUE(idealbackbone::sameBits(before[a], {m.atoms[a].x, m.atoms[a].y, m.atoms[a].z}));
    }
    // Atoms moved, so the cached backbone spline is marked stale.
    EXPECT_FALSE(m.splineValid);
}

TEST_F(BackboneRegularizeTest, UnreachableAnchorFailsAfterTheIterationLimit) {
    // A 20 A jump between residues 4 and 5 cannot be bridged by moving residues 3 and 4 between
    // anchors 2 and 5, so the iterations run out and the call reports failure.
    shiftResidues(5, 7, {20, 0, 0});
    EXPECT_FALSE(m.checkBackboneMoves(3, 5));
}

TEST_F(BackboneRegularizeTest, InvalidWindowsAreRefusedWithoutAnyChange) {
    shiftResidues(4, 7, {0.5f, 0, 0});  // torn: a valid window would move atoms
    std::vector<Xyz> before = idealbackbone::coordinates(m);
    // The cases put first below zero, first after last, last beyond residueCount (8 itself is
    // allowed), both past the table, and both negative.
    struct Case {
        int first, last;
    } cases[] = {{-1, 3}, {5, 3}, {2, 9}, {9, 9}, {-3, -1}};
    for (const Case& c : cases) {
        EXPECT_FALSE(m.checkBackboneMoves(c.first, c.last)) << c.first << " " << c.last;
        EXPECT_TRUE(allUnchanged(before));
    }
    // A window whose anchor lacks its C atom.
    m.residues[2].atomC = -1;
    // Residue 2 is the predecessor anchor of window 3..5, so its missing C refuses the window
    // before anything moves.
    EXPECT_FALSE(m.checkBackboneMoves(3, 5));
    EXPECT_TRUE(allUnchanged(before));
}

TEST_F(BackboneRegularizeTest, GuardedCorrectionsDoNothing) {
    // Every distance far outside its band, so any correction that ran would move an atom.
    for (int a = 0; a < m.atomCount; ++a) {
        m.atoms[a].x *= 1.5f;
        m.atoms[a].y *= 1.5f;
        m.atoms[a].z *= 1.5f;
    }
    std::vector<Xyz> before = idealbackbone::coordinates(m);
    const int n = m.residueCount;
    struct Case {
        // kind picks the distance and direction picks which atom moves: for kind 0, direction 0
        // moves N(residue) and direction 1 moves C(residue-1); for kinds 2, 5 and 6, direction 1
        // acts on residue-1, so {0, 2, 1} would reach residue -1.
        int residue, kind, direction;
    } guarded[] = {
        {0, 0, 0}, {0, 1, 0}, {0, 3, 0}, {0, 4, 0},      // no predecessor
        {n, 0, 1}, {n, 1, 1}, {n, 3, 1}, {n, 4, 1},      // past the table
        {0, 2, 1}, {0, 5, 1}, {0, 6, 1},                 // residue -1
        {n, 2, 0}, {n, 5, 0}, {n, 6, 0},                 // residue n
        {-1, 2, 0}, {n + 1, 2, 1}, {3, 7, 0}, {3, -1, 0}, {3, 0, 2}, {3, 0, -1},
    };
    for (const Case& c : guarded) {
        m.regularizeBackbone(c.residue, c.kind, c.direction);
        EXPECT_TRUE(allUnchanged(before)) << c.residue << " " << c.kind << " " << c.direction;
    }
    // The in-range ends of the same kinds do correct.
    m.regularizeBackbone(n, 2, 1);
    EXPECT_NEAR(idealbackbone::distance(m, m.residues[n - 1].atomCa, m.residues[n - 1].atomC), 1.525,
                1e-5);
    // Kind 6 with direction 0 stays on residue 0 and sets its C..N distance to 2.46.
    m.regularizeBackbone(0, 6, 0);
    EXPECT_NEAR(idealbackbone::distance(m, m.residues[0].atomC, m.residues[0].atomN), 2.46, 1e-5);
}

TEST_F(BackboneRegularizeTest, CorrectionPutsTheMovingAtomAtTheIdealDistance) {
    // Kind 0 with direction 0 keeps C(3) fixed and moves N(4); adding 0.2 on x first pushes the
    // bond out of its band.
    const int n4 = m.residues[4].atomN, c3 = m.residues[3].atomC;
    m.atoms[n4].x += 0.2f;
    Xyz fixedBefore{m.atoms[c3].x, m.atoms[c3].y, m.atoms[c3].z};
    double dx = m.atoms[n4].x - m.atoms[c3].x, dy = m.atoms[n4].y - m.atoms[c3].y,
           dz = m.atoms[n4].z - m.atoms[c3].z;
    // dx, dy and d are the pre-correction components and length, so dx/d and dy/d give the old
    // unit direction that the moved atom must keep.
    double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    m.regularizeBackbone(4, 0, 0);
    EXPECT_TRUE(idealbackbone::sameBits(fixedBefore, {m.atoms[c3].x, m.atoms[c3].y, m.atoms[c3].z}));
    EXPECT_NEAR(idealbackbone::distance(m, n4, c3), 1.338, 1e-5);
    // Along the old direction.
    EXPECT_NEAR((m.atoms[n4].x - m.atoms[c3].x) / 1.338, dx / d, 1e-5);
    EXPECT_NEAR((m.atoms[n4].y - m.atoms[c3].y) / 1.338, dy / d, 1e-5);
}

TEST_F(BackboneRegularizeTest, CoincidentAtomsAreNudgedAlongTheDiagonal) {
    const int n4 = m.residues[4].atomN, c3 = m.residues[3].atomC;
    struct Case {
        int direction;
        int moving, fixed;
        double sign;
    } cases[] = {{0, n4, c3, 1.0}, {1, c3, n4, -1.0}};
    for (const Case& c : cases) {
        m.atoms[c.moving].x = m.atoms[c.fixed].x;
        m.atoms[c.moving].y = m.atoms[c.fixed].y;
        m.atoms[c.moving].z = m.atoms[c.fixed].z;
        m.regularizeBackbone(4, 0, c.direction);
        EXPECT_NEAR(idealbackbone::distance(m, c.moving, c.fixed), 1.338, 1e-4);
        const double e = c.sign * 1.338 / std::sqrt(3.0);
        EXPECT_NEAR(m.atoms[c.moving].x - m.atoms[c.fixed].x, e, 2e-3);
        EXPECT_NEAR(m.atoms[c.moving].y - m.atoms[c.fixed].y, e, 2e-3);
        EXPECT_NEAR(m.atoms[c.moving].z - m.atoms[c.fixed].z, e, 2e-3);
    }
}

TEST_F(BackboneRegularizeTest, BandEndsCountAsInside) {
    // C(3) at the origin and N(4) on the x axis: the distance is exactly the float put there.
    const int n4 = m.residues[4].atomN, c3 = m.residues[3].atomC;
    // The kind 0 band is 1.333..1.343 with both ends inside: the ends stay put, while one float
    // step beyond either end triggers a move to exactly 1.338f.
    struct Case {
        float d;
        bool moves;
    } cases[] = {{1.333f, false},
                 {1.343f, false},
                 {std::nextafter(1.333f, 0.0f), true},
                 {std::nextafter(1.343f, 2.0f), true}};
    for (const Case& c : cases) {
        // Resetting both atoms each round keeps the cases independent of the previous correction.
        m.atoms[c3].x = m.atoms[c3].y = m.atoms[c3].z = 0;
        m.atoms[n4].x = c.d;
        m.atoms[n4].y = m.atoms[n4].z = 0;
        m.regularizeBackbone(4, 0, 0);
        if (c.moves)
            EXPECT_EQ(m.atoms[n4].x, 1.338f) << c.d;
        else
            EXPECT_EQ(m.atoms[n4].x, c.d);
    }
}

}  // namespace
