/*
 * Tests the region moves of Molecule: the CA clash count between a residue range and the rest of
 * the table, the one-step translation of that range with rejoining at its junctions, and the
 * rotation of a range about a bond of its first residue. Each test sets regionFirst, regionLast
 * and the move fields, snapshots every atom, calls translateRegion or rotateRegion and compares
 * with the snapshot. A refused move must leave every atom and splineValid as they were. An
 * accepted move clears splineValid. The fixture loads an ideal 20-residue chain, stores side-chain
 * geometry and allocates atomBackup before any move is tried.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "model/molecule.h"
#include "tests/model/ideal_backbone.h"
#include "tests/support/test_support.h"

using idealbackbone::Xyz;

namespace {

// Selects x, y or z by index 0, 1 or 2; any index other than 0 or 1 reads z.
float coord(const Xyz& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

bool sameAtom(const std::vector<Xyz>& before, const Molecule& m, int a) {
    // before must be indexed like m.atoms, as idealbackbone::coordinates gives it; the current
    // coordinates are packed into an Xyz for the comparison.
    return idealbackbone::sameBits(before[a], {m.atoms[a].x, m.atoms[a].y, m.atoms[a].z});
}

bool residueUnchanged(const Molecule& m, int k, const std::vector<Xyz>& before) {
    // The atom range is inclusive at both ends, so lastAtom itself is checked.
    for (int a = m.residues[k].firstAtom; a <= m.residues[k].lastAtom; ++a)
        if (!sameAtom(before, m, a)) return false;
    return true;
}

bool allUnchanged(const Molecule& m, const std::vector<Xyz>& before) {
    // Walks every atom up to atomCount, not just backbone atoms, so a stray side-chain or
    // crowd-atom change also fails.
    for (int a = 0; a < m.atomCount; ++a)
        if (!sameAtom(before, m, a)) return false;
    return true;
}

// An extended 20-residue chain with stored side-chain geometry and an atom backup.
class RegionMoveTest : public ::testing::Test {
protected:
    // The extra atoms are appended after the 20-residue chain, so the chain keeps residue indices
    // 0 to 19 and any added atoms come after it.
    void load(std::vector<handbuilt::AtomSpec> extra = {}) {
        std::vector<handbuilt::AtomSpec> specs = idealbackbone::chainSpecs(20);
        specs.insert(specs.end(), extra.begin(), extra.end());
        idealbackbone::load(m, specs);
        m.storeSideChainGeometry();
        // The backup is sized to the atoms just loaded, so a reload with extra atoms gets a buffer
        // of the new size; the empty-Molecule case below shows moves are refused when no backup
        // exists.
        m.atomBackup = static_cast<AtomRecord*>(std::calloc(m.atomCount, sizeof(AtomRecord)));
        // Reseeds std::rand on every load, so each case starts from the same random sequence.
        std::srand(4242);
    }
    void SetUp() override { load(); }
    // The axis along which the chain runs least: steps along it keep away from neighbours.
    int crossAxis() {
        const AtomRecord& a = m.atoms[m.residues[0].atomCa];
        const AtomRecord& b = m.atoms[m.residues[19].atomCa];
        // Spans of the chain on x, y and z, measured between the CA atoms of the first and last
        // residues.
        double d[3] = {std::fabs(b.x - a.x), std::fabs(b.y - a.y), std::fabs(b.z - a.z)};
        int k = 0;
        for (int i = 1; i < 3; ++i)
            if (d[i] < d[k]) k = i;
        return k;
    }
    Molecule m;
};

// Compares countClashes with a brute-force count: each residue inside the region scores one clash
// for every residue outside it whose CA lies closer than 2.0.
TEST_F(RegionMoveTest, ClashCountMatchesAllPairsOnADenseCloud) {
    std::vector<handbuilt::Point> points;
    std::srand(7);
    // 3000 points in a 30 by 30 by 6 slab: x and y in 0 to 29.99, z in -3 to 2.99, dense enough
    // that many pairs fall under 2.0.
    for (int k = 0; k < 3000; ++k)
        points.push_back({static_cast<float>(std::rand() % 3000) / 100.0f,
                          static_cast<float>(std::rand() % 3000) / 100.0f,
                          static_cast<float>(std::rand() % 600) / 100.0f - 3.0f});
    // Indices 3000 and 3001, far from the cloud in x, so they can only pair with each other.
    points.push_back({100.0f, 1.0f, 1.0f});
    points.push_back({102.0f, 1.0f, 1.0f});  // exactly 2.0 from the previous one: not a clash
    handbuilt::fillTrace(m, points);
    // Type 1 keeps one CA-only residue per point, giving 3000 + 2 = 3002 residues.
    m.buildResidueTable(0, -1, 1);
    ASSERT_EQ(m.residueCount, 3002);
    struct Region {
        int first, last;
    } regions[] = {{0, 0}, {100, 1499}, {2999, 3001}, {0, 3001}, {3001, 3001}, {2000, 2999}};
    for (const Region& r : regions) {
        m.regionFirst = r.first;
        m.regionLast = r.last;
        int expected = 0;
        for (int i = r.first; i <= r.last; ++i)
            for (int k = 0; k < m.residueCount; ++k) {
                // Pairs with both residues inside the region never count, and a pair is counted
                // once from its inside residue.
                if (k >= r.first && k <= r.last) continue;
                if (idealbackbone::distance(m, m.residues[i].atomCa, m.residues[k].atomCa) < 2.0)
                    ++expected;
            }
        EXPECT_EQ(m.countClashes(), expected) << r.first << " .. " << r.last;
    }
    // Residue 3000 alone: its partner 3001 is outside the region, but the 2.0 limit is strict.
    m.regionFirst = 3000;
    m.regionLast = 3000;
    EXPECT_EQ(m.countClashes(), 0);  // its only close partner lies at exactly 2.0
}

// With the region covering every residue there is no junction, so the move is a plain shift of all
// atoms by one 0.5 step.
TEST_F(RegionMoveTest, WholeTableTranslatesWithoutRejoin) {
    m.regionFirst = 0;
    m.regionLast = m.residueCount - 1;
    // axis 1 reads the y coordinate from the snapshot through coord.
    const int axis = 1;
    m.moveDirection = 3;  // -y
    std::vector<Xyz> before = idealbackbone::coordinates(m);
    // Set beforehand so that the cleared value after the move shows translateRegion reset it.
    m.splineValid = true;
    EXPECT_TRUE(m.translateRegion());
    EXPECT_FALSE(m.splineValid);
    for (int k = 0; k < m.residueCount; ++k) {
        const ResidueRecord& r = m.residues[k];
        for (int a : {r.atomN, r.atomCa, r.atomC}) {
            // N, CA and C move by exactly 0.5 and x and z stay bit for bit.
            EXPECT_EQ(m.atoms[a].y, coord(before[a], axis) - 0.5f);
            EXPECT_EQ(m.atoms[a].x, before[a].x);
            EXPECT_EQ(m.atoms[a].z, before[a].z);
        }
        // CB is only held to 1e-4 of the shifted position, not to an exact value.
        EXPECT_NEAR(m.atoms[r.atomCb].y, before[r.atomCb].y - 0.5f, 1e-4);
    }
}

TEST_F(RegionMoveTest, TranslationRejoinsBothJunctionsAndKeepsTheFixedChain) {
    // Region 10 .. 13, all flexible: windows (10, 12) and (11, 14) relax residues 10 .. 13
    // with 9 and 14 fixed.
    for (int k = 0; k < m.residueCount; ++k) m.residues[k].movableFlag = 2;
    m.regionFirst = 10;
    m.regionLast = 13;
    // All six directions in turn, each from the coordinates the previous direction left.
    for (int dir = 0; dir < 6; ++dir) {
        m.moveDirection = dir;
        std::vector<Xyz> before = idealbackbone::coordinates(m);
        ASSERT_TRUE(m.translateRegion()) << dir;
        for (int k = 0; k < m.residueCount; ++k)
            if (k < 10 || k > 13) {
                // Everything outside 10 to 13, including the fixed junction residues 9 and 14,
                // must stay bit for bit.
                EXPECT_TRUE(residueUnchanged(m, k, before)) << k;
            }
        EXPECT_TRUE(idealbackbone::windowInBand(m, 10, 14));
        // Residue 11 must differ from the snapshot, so a move that did nothing fails the test.
        EXPECT_FALSE(residueUnchanged(m, 11, before));
    }
}

TEST_F(RegionMoveTest, RigidCoreMovesByExactlyOneStep) {
    // Flexible ends 5, 6 and 13, 14 around a rigid core 7 .. 12: windows (5, 8) and (12, 15).
    for (int k = 0; k < m.residueCount; ++k) m.residues[k].movableFlag = (k >= 7 && k <= 12) ? 1 : 2;
    // Region 5 to 14 spans both flexible ends and the rigid core.
    m.regionFirst = 5;
    m.regionLast = 14;
    m.moveDirection = 4;  // +z
    std::vector<Xyz> before = idealbackbone::coordinates(m);
    ASSERT_TRUE(m.translateRegion());
    // The backbone atoms of core residues 8 to 11 must be raised by exactly one 0.5 step in z.
    for (int k = 8; k <= 11; ++k) {
        const ResidueRecord& r = m.residues[k];
        for (int a : {r.atomN, r.atomCa, r.atomC}) EXPECT_EQ(m.atoms[a].z, before[a].z + 0.5f);
    }
    EXPECT_TRUE(idealbackbone::windowInBand(m, 5, 15));
    // Residues 4 and 15, just outside the flexible ends, must stay bit for bit.
    for (int k : {4, 15}) EXPECT_TRUE(residueUnchanged(m, k, before));
}

TEST_F(RegionMoveTest, CrowdingRuleDecidesWhetherTheMoveStands) {
    // Crowd CA atoms (chain B) around the CA of rigid residue 9; the step goes +axis.
    struct Case {
        const char* name;
        int entering, staying, leaving;
        bool stands;
    } cases[] = {
        {"four new close pairs", 4, 0, 0, false},
        {"three close pairs", 3, 0, 0, true},
        {"four stay close, one leaves", 0, 4, 1, true},
        {"four stay close", 0, 4, 0, false},
    };
    // Every case starts from a fresh chain; an earlier case's crowd or move must not carry over.
    for (const Case& c : cases) {
        // First load only fixes the step axis and the CA of residue 9; the crowd is built around
        // them and loaded with the chain below.
        load();
        const int axis = crossAxis();
        const AtomRecord& p = m.atoms[m.residues[9].atomCa];
        const float centre[3] = {p.x, p.y, p.z};
        // u and w are the two axes other than the step axis.
        const int u = (axis + 1) % 3, w = (axis + 2) % 3;
        // Offsets (along axis, u, w): entering 2.41 -> 1.93, staying 1.04 -> 1.02,
        // leaving 1.68 -> 2.16.
        std::vector<handbuilt::AtomSpec> crowd;
        // Four corner offsets of 0.5 in u and w give the entering atoms four distinct places.
        const float sideU[4] = {0.5f, -0.5f, 0.5f, -0.5f}, sideW[4] = {0.5f, 0.5f, -0.5f, -0.5f};
        auto add = [&](float da, float du, float dw) {
            float q[3];
            q[axis] = centre[axis] + da;
            q[u] = centre[u] + du;
            q[w] = centre[w] + dw;
            // Crowd residues are numbered 100, 101 and on in chain B, one CA each.
            crowd.push_back(idealbackbone::caOnly(100 + static_cast<int>(crowd.size()), 'B', q[0],
                                                  q[1], q[2]));
        };
        for (int i = 0; i < c.entering; ++i) add(2.3f, sideU[i], sideW[i]);
        // Doubling sideU gives u offsets of 1, -1, 1, -1 with w 0, so four staying atoms sit two
        // by two at the same place.
        for (int i = 0; i < c.staying; ++i) add(0.3f, sideU[i] * 2, 0);
        for (int i = 0; i < c.leaving; ++i) add(-1.6f, 0, 0.5f);
        load(crowd);
        for (int k = 0; k < m.residueCount; ++k) m.residues[k].movableFlag = (k >= 8 && k <= 10) ? 1 : 2;
        m.regionFirst = 6;
        m.regionLast = 12;
        // Even direction numbers step along +axis: 2 * axis.
        m.moveDirection = 2 * axis;
        // Before the step the entering atoms lie 2.41 away, outside clash range, so only staying
        // and leaving atoms count.
        ASSERT_EQ(m.countClashes(), c.staying + c.leaving) << c.name;
        std::vector<Xyz> before = idealbackbone::coordinates(m);
        m.splineValid = true;
        // The cases show the move refused with four new close pairs or four pairs that stay and
        // none that leave, and kept with three new pairs or when one of four leaves.
        EXPECT_EQ(m.translateRegion(), c.stands) << c.name;
        if (!c.stands) {
            // A refused move must restore every atom, crowd atoms included, and keep splineValid
            // true.
            EXPECT_TRUE(allUnchanged(m, before)) << c.name;
            EXPECT_TRUE(m.splineValid) << c.name;
        } else {
            EXPECT_FALSE(m.splineValid);
        }
    }
}

TEST_F(RegionMoveTest, FailedRejoinRestoresEveryAtom) {
    // A chain break 30 A wide inside the trailing window (11, 13): it cannot close.
    for (int k = 13; k < m.residueCount; ++k)
        for (int a = m.residues[k].firstAtom; a <= m.residues[k].lastAtom; ++a) m.atoms[a].x += 30;
    m.regionFirst = 10;
    m.regionLast = 12;
    m.moveDirection = 0;
    std::vector<Xyz> before = idealbackbone::coordinates(m);
    m.splineValid = true;
    // The rejoin cannot bridge 30, so translateRegion reports failure and must restore every atom
    // and splineValid.
    EXPECT_FALSE(m.translateRegion());
    EXPECT_TRUE(allUnchanged(m, before));
    EXPECT_TRUE(m.splineValid);
}

TEST_F(RegionMoveTest, InvalidMovesAreRefusedWithoutChange) {
    // One snapshot serves all cases, since each must leave the molecule untouched.
    std::vector<Xyz> before = idealbackbone::coordinates(m);
    struct Case {
        const char* name;
        int first, last, moveType, direction, kind;
        bool rotate;
    } cases[] = {
        {"region past the table", 15, 25, 1, 0, 0, false},
        {"reversed region", 12, 10, 1, 0, 0, false},
        {"negative region", -2, 3, 1, 0, 0, false},
        {"bad direction", 5, 8, 1, 6, 0, false},
        {"rotation without a rotation type", 5, 8, 1, 0, 0, true},
        {"bad rotation kind", 5, 8, 2, 0, 4, true},
    };
    for (const Case& c : cases) {
        m.regionFirst = c.first;
        m.regionLast = c.last;
        m.moveType = c.moveType;
        m.moveDirection = c.direction;
        m.rotationKind = c.kind;
        EXPECT_FALSE(c.rotate ? m.rotateRegion() : m.translateRegion()) << c.name;
        EXPECT_TRUE(allUnchanged(m, before)) << c.name;
    }
    // A junction or pivot residue without its C atom.
    m.residues[9].atomC = -1;
    m.regionFirst = 10;
    m.regionLast = 12;
    m.moveDirection = 0;
    EXPECT_FALSE(m.translateRegion());
    m.moveType = 3;
    m.regionFirst = 5;
    m.regionLast = 9;
    EXPECT_FALSE(m.rotateRegion());
    EXPECT_TRUE(allUnchanged(m, before));
    // No atom backup could be made for an empty Molecule.
    Molecule empty;
    EXPECT_FALSE(empty.translateRegion());
    EXPECT_FALSE(empty.rotateRegion());
}

// With the region running to the last residue there is no trailing junction, and the turned
// residues only keep their distances to the pivot bond.
TEST_F(RegionMoveTest, RotationAtTheChainEndNeedsNoRejoin) {
    // Same moveType and region for all four kinds; only rotationKind changes.
    m.moveType = 2;
    m.regionFirst = 15;
    m.regionLast = m.residueCount - 1;
    for (int kind = 0; kind < 4; ++kind) {
        m.rotationKind = kind;
        std::vector<Xyz> before = idealbackbone::coordinates(m);
        const ResidueRecord& pivot = m.residues[15];
        // Axis points of the pivot stay where they are; the turned atoms keep their
        // distances to them.
        const int o = kind / 2 == 0 ? pivot.atomN : pivot.atomCa;
        const int e = kind / 2 == 0 ? pivot.atomCa : pivot.atomC;
        std::vector<double> toO, toE;
        // Distances of the CA of residues 16 onward to both axis atoms, before the turn.
        for (int k = 16; k < m.residueCount; ++k) {
            toO.push_back(idealbackbone::distance(m, m.residues[k].atomCa, o));
            toE.push_back(idealbackbone::distance(m, m.residues[k].atomCa, e));
        }
        m.splineValid = true;
        ASSERT_TRUE(m.rotateRegion()) << kind;
        EXPECT_FALSE(m.splineValid);
        EXPECT_TRUE(sameAtom(before, m, o));
        EXPECT_TRUE(sameAtom(before, m, e));
        // Residues 0 to 14, before the pivot, must not move at all.
        for (int k = 0; k < 15; ++k) EXPECT_TRUE(residueUnchanged(m, k, before)) << k;
        for (int k = 16; k < m.residueCount; ++k) {
            EXPECT_NEAR(idealbackbone::distance(m, m.residues[k].atomCa, o), toO[k - 16], 1e-4);
            EXPECT_NEAR(idealbackbone::distance(m, m.residues[k].atomCa, e), toE[k - 16], 1e-4);
        }
        // The last residue must have moved, so a turn by zero fails.
        EXPECT_FALSE(residueUnchanged(m, m.residueCount - 1, before));
        // Side chains were rebuilt on the turned backbone.
        const ResidueRecord& last = m.residues[m.residueCount - 1];
        // The rebuilt CB must sit 1.53 from its CA and away from its old place.
        EXPECT_NEAR(idealbackbone::distance(m, last.atomCb, last.atomCa), 1.53, 1e-4);
        EXPECT_FALSE(sameAtom(before, m, last.atomCb));
    }
}

// moveType 3 with region 6 to 11 turns a stretch that ends before the chain does, so the window 6
// to 9 at the leading junction must relax it back into band.
TEST_F(RegionMoveTest, RotationBeforeTheLastResidueRejoinsTheLeadingJunction) {
    for (int k = 0; k < m.residueCount; ++k) m.residues[k].movableFlag = 2;
    m.moveType = 3;
    m.regionFirst = 6;
    m.regionLast = 11;
    for (int kind = 0; kind < 4; ++kind) {
        m.rotationKind = kind;
        std::vector<Xyz> before = idealbackbone::coordinates(m);
        ASSERT_TRUE(m.rotateRegion()) << kind;
        // Outside 6 to 11 every residue must stay bit for bit.
        for (int k = 0; k < m.residueCount; ++k)
            if (k < 6 || k > 11) {
                EXPECT_TRUE(residueUnchanged(m, k, before)) << k;
            }
        EXPECT_TRUE(idealbackbone::windowInBand(m, 6, 9));
    }
}

// Region bounds 10 to 18 are left from the 20-residue chain while the new table has 8 residues;
// both moves must be refused and countClashes must return 0.
TEST_F(RegionMoveTest, StaleRegionAfterASmallerStructureIsRefused) {
    // Bounds left from the 20-residue chain; the reload replaces it with 8 residues.
    idealbackbone::load(m, idealbackbone::chainSpecs(8));
    m.storeSideChainGeometry();
    m.regionFirst = 10;
    m.regionLast = 18;
    std::vector<Xyz> before = idealbackbone::coordinates(m);
    m.moveType = 2;
    EXPECT_FALSE(m.translateRegion());
    EXPECT_FALSE(m.rotateRegion());
    EXPECT_EQ(m.countClashes(), 0);
    EXPECT_TRUE(allUnchanged(m, before));
}

}  // namespace
