/*
 * Checks that storeSideChainGeometry records each side-chain atom's bond length, bond angle and
 * torsion, and that rebuildSideChains puts those atoms back from the residue's N, CA and C. Each
 * test loads a molecule and stores the geometry first. It then disturbs either the side chains or
 * the backbone, rebuilds a residue range and compares the result with expected coordinates within
 * a tolerance. Residues that lack any of N, CA or C are skipped by the helpers, and the tests
 * expect the rebuild to leave them untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/molecule.h"
#include "tests/model/ideal_backbone.h"
#include "tests/support/test_support.h"

using idealbackbone::Xyz;

namespace {

// Only N, CA and C count as backbone here, so O, CB and every other atom of the residue is treated
// as a side-chain atom to be rebuilt.
bool isBackbone(const ResidueRecord& r, int a) {
    return a == r.atomN || a == r.atomCa || a == r.atomC;
}

// Every non-backbone atom of residues with N, CA and C lies within tol of `expected`.
void expectSideChainsAt(const Molecule& m, const std::vector<Xyz>& expected, double tol) {
    for (int k = 0; k < m.residueCount; ++k) {
        const ResidueRecord& r = m.residues[k];
        // A negative atom index marks an absent atom, and residues missing any backbone anchor are
        // not compared.
        if (r.atomN < 0 || r.atomCa < 0 || r.atomC < 0) continue;
        for (int a = r.firstAtom; a <= r.lastAtom; ++a) {
            if (isBackbone(r, a)) continue;
            EXPECT_NEAR(m.atoms[a].x, expected[a].x, tol) << "atom " << a;
            EXPECT_NEAR(m.atoms[a].y, expected[a].y, tol) << "atom " << a;
            EXPECT_NEAR(m.atoms[a].z, expected[a].z, tol) << "atom " << a;
        }
    }
}

// Moves every side-chain atom of complete residues to (99, 99, 99), so a later match can only come
// from the rebuild and not from leftover coordinates.
void scrambleSideChains(Molecule& m) {
    for (int k = 0; k < m.residueCount; ++k) {
        const ResidueRecord& r = m.residues[k];
        if (r.atomN < 0 || r.atomCa < 0 || r.atomC < 0) continue;
        for (int a = r.firstAtom; a <= r.lastAtom; ++a)
            if (!isBackbone(r, a)) m.atoms[a].x = m.atoms[a].y = m.atoms[a].z = 99;
    }
}

TEST(SideChainGeometry, StoredCoordinatesDescribeTheAtom) {
    Molecule m;
    idealbackbone::load(m, idealbackbone::chainSpecs(3));
    m.storeSideChainGeometry();
    const ResidueRecord& r = m.residues[1];
    const AtomRecord& cb = m.atoms[r.atomCb];
    EXPECT_NEAR(cb.bondLength, 1.53, 1e-5);
    // Angle CB-CA-C.
    const AtomRecord& ca = m.atoms[r.atomCa];
    const AtomRecord& c = m.atoms[r.atomC];
    // u and w are CB and C relative to CA, so their normalised dot product is the cosine of the
    // angle CB-CA-C.
    double u[3] = {cb.x - ca.x, cb.y - ca.y, cb.z - ca.z};
    double w[3] = {c.x - ca.x, c.y - ca.y, c.z - ca.z};
    double cosine = (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) /
                    std::sqrt((u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) *
                              (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]));
    // bondAngle is compared with acos, so it is held in radians, while torsion is checked as
    // degrees in [0, 360).
    EXPECT_NEAR(cb.bondAngle, std::acos(cosine), 1e-6);
    EXPECT_GE(cb.torsion, 0.0);
    EXPECT_LT(cb.torsion, 360.0);
    // Backbone atoms carry no internal coordinates.
    EXPECT_EQ(m.atoms[r.atomCa].bondLength, 0.0);
}

TEST(SideChainGeometry, StoreThenRebuildReproducesTheIdealChain) {
    Molecule m;
    idealbackbone::load(m, idealbackbone::chainSpecs(6));
    std::vector<Xyz> before = idealbackbone::coordinates(m);
    m.storeSideChainGeometry();
    scrambleSideChains(m);
    // The flag is set true first, so the final check shows that the rebuild clears it.
    m.splineValid = true;
    m.rebuildSideChains(0, m.residueCount - 1);
    expectSideChainsAt(m, before, 1e-4);
    EXPECT_FALSE(m.splineValid);
}

TEST(SideChainGeometry, StoreThenRebuildReproducesUbiquitin) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    Molecule m;
    // Swallows whatever reading and table building print until finish is called.
    testsupport::StdoutCapture quiet;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
    m.buildResidueTable(0, -1, 3);
    quiet.finish();
    ASSERT_GT(m.residueCount, 70);
    std::vector<Xyz> before = idealbackbone::coordinates(m);
    m.storeSideChainGeometry();
    scrambleSideChains(m);
    m.rebuildSideChains(0, m.residueCount - 1);
    expectSideChainsAt(m, before, 2e-3);
    // Waters (no N, CA, C) are left where they were.
    for (int k = 0; k < m.residueCount; ++k) {
        const ResidueRecord& r = m.residues[k];
        if (r.atomN >= 0 && r.atomCa >= 0 && r.atomC >= 0) continue;
        for (int a = r.firstAtom; a <= r.lastAtom; ++a)
            EXPECT_TRUE(idealbackbone::sameBits(before[a], {m.atoms[a].x, m.atoms[a].y, m.atoms[a].z}));
    }
}

TEST(SideChainGeometry, SideChainsFollowARigidMotionOfTheBackbone) {
    Molecule m;
    idealbackbone::load(m, idealbackbone::chainSpecs(4));
    m.storeSideChainGeometry();
    // Turn residue 2 by 90 degrees about z and shift it; its side chain must follow.
    std::vector<Xyz> expected = idealbackbone::coordinates(m);
    const ResidueRecord& r = m.residues[2];
    for (int a = r.firstAtom; a <= r.lastAtom; ++a) {
        Xyz p = expected[a];
        // (x, y) goes to (-y, x), a 90-degree turn about z, then shifts by (3, -1, 0.5); for
        // example, (1, 0, 0) becomes (3, 0, 0.5).
        expected[a] = {-p.y + 3.0f, p.x - 1.0f, p.z + 0.5f};
    }
    // Only the three anchors are moved, so the side chain must be carried along by the rebuild of
    // residue 2 alone.
    for (int a : {r.atomN, r.atomCa, r.atomC}) {
        m.atoms[a].x = expected[a].x;
        m.atoms[a].y = expected[a].y;
        m.atoms[a].z = expected[a].z;
    }
    // Both bounds are inclusive: (2, 2) rebuilds exactly one residue.
    m.rebuildSideChains(2, 2);
    expectSideChainsAt(m, expected, 1e-4);
}

TEST(SideChainGeometry, ResiduesWithoutBackboneAndOutOfRangeBoundsAreSkipped) {
    Molecule m;
    std::vector<handbuilt::AtomSpec> specs = idealbackbone::chainSpecs(3);
    // A nucleotide (CA slot is its P) and a calcium ion named CA.
    handbuilt::AtomSpec p{"P", " DA", ResidueCode::Da, AtomKind::P, 10, 'B', ' ', 5, 5, 5};
    handbuilt::AtomSpec op{"OP1", " DA", ResidueCode::Da, AtomKind::OtherO, 10, 'B', ' ', 6, 5, 5};
    handbuilt::AtomSpec ca{"CA", " CA", ResidueCode::Unknown, AtomKind::Ca, 11, 'C', ' ', 9, 9, 9};
    specs.push_back(p);
    specs.push_back(op);
    specs.push_back(ca);
    testsupport::StdoutCapture quiet;
    idealbackbone::load(m, specs);
    quiet.finish();
    std::vector<Xyz> before = idealbackbone::coordinates(m);
    m.storeSideChainGeometry();
    // The last three atoms are P, OP1 and the calcium ion, and none of them gets internal
    // coordinates.
    for (int a = m.atomCount - 3; a < m.atomCount; ++a) EXPECT_EQ(m.atoms[a].bondLength, 0.0);
    // Bounds beyond both ends must neither fail nor touch the atoms of residues without N, CA and
    // C.
    m.rebuildSideChains(-5, m.residueCount + 5);
    for (int a = m.atomCount - 3; a < m.atomCount; ++a)
        EXPECT_TRUE(idealbackbone::sameBits(before[a], {m.atoms[a].x, m.atoms[a].y, m.atoms[a].z}));
    expectSideChainsAt(m, before, 1e-4);
    // An empty range and a Molecule without atoms are harmless.
    m.rebuildSideChains(3, 1);
    Molecule empty;
    empty.storeSideChainGeometry();
    empty.rebuildSideChains(0, 10);
}

}  // namespace
