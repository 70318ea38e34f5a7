// The sphere and capsule records of the atom styles, without GL.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/view/scene_test_molecule.h"
#include "view/impostors.h"
#include "view/scene_layout.h"

namespace {

// Atom kinds 0 and 3 (different Spacefill radii); one atom not finite; two atoms in one place.
void fourAtoms(Molecule& m) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    scenetest::fill(m,
                    {{0, 0, 0, 0, 10, 20, 30},
                     {3.8f, 0, 0, 3, 40, 50, 60},
                     {nan, 0, 0, 0, 1, 2, 3},
                     {3.8f, 0, 0, 0, 70, 80, 90},
                     {20.0f, 0, 0, 0, 5, 5, 5}},
                    {0, 1, 4}, {{0, 1}, {1, 3}, {0, 2}, {3, 4}});
}

TEST(ImpostorRecords, SpheresTakeTheStyleRadiusAndSkipAtomsOutOfSpace) {
    Molecule m;
    fourAtoms(m);
    for (float radius : {0.0f, kBallRadius}) {
        SCOPED_TRACE(radius);
        ImpostorSet s;
        buildSphereImpostors(m, radius, s);
        ASSERT_EQ(s.size(), 4u);  // the atom at NaN is left out
        EXPECT_FALSE(s.capsules);
        const int atoms[4] = {0, 1, 3, 4};
        for (size_t i = 0; i < s.size(); ++i) {
            const AtomRecord& a = m.atoms[atoms[i]];
            const float* e = &s.ends[8 * i];
            EXPECT_EQ(e[0], a.x);
            EXPECT_EQ(e[4], a.x);  // both ends at the centre
            EXPECT_FLOAT_EQ(e[3], radius > 0 ? radius : spacefillRadius(a.atomKind));
            EXPECT_EQ(s.colours[8 * i], a.r);
            EXPECT_EQ(s.colours[8 * i + 3], 255);
        }
    }
}

TEST(ImpostorRecords, CapsulesFollowBondsAndTheBackboneWithTheirColourSplit) {
    Molecule m;
    fourAtoms(m);
    ImpostorSet sticks;
    buildCapsuleImpostors(m, false, sticks);
    // Bond 1-3 joins two atoms in one place and bond 0-2 an atom at NaN: neither is drawn.
    ASSERT_EQ(sticks.size(), 2u);
    EXPECT_TRUE(sticks.capsules);
    EXPECT_EQ(sticks.ends[3], kStickRadius);
    EXPECT_EQ(sticks.ends[7], kStickColourSplit);
    EXPECT_EQ(sticks.ends[4], 3.8f);                      // bond 0-1 ends at atom 1
    EXPECT_EQ(sticks.colours[4], 40);                     // with atom 1's colour
    EXPECT_EQ(sticks.ends[8 + 0], 3.8f);                  // bond 3-4
    EXPECT_EQ(sticks.ends[8 + 4], 20.0f);

    ImpostorSet tubes;
    buildCapsuleImpostors(m, true, tubes);
    // Residues 0-1 are 3.8 apart and joined; residues 1-2 (atoms 1 and 4) are 16.2 apart.
    ASSERT_EQ(tubes.size(), 1u);
    EXPECT_EQ(tubes.ends[3], kTubeRadius);
    EXPECT_EQ(tubes.ends[7], kTubeColourSplit);

    Molecule empty;
    buildCapsuleImpostors(empty, false, tubes);
    EXPECT_EQ(tubes.size(), 0u);
    buildSphereImpostors(empty, 0.0f, tubes);
    EXPECT_EQ(tubes.size(), 0u);
}

}  // namespace
