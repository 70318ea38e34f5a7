// Plain decisions of the scene renderer: items of a paint, transforms, chessboard squares,
// contact pairs, chain breaks, bond ends and capsule placement.
#include "view/scene_layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/fit_transform.h"
#include "tests/view/scene_test_molecule.h"

namespace {

using scenetest::AtomSpec;

// Every other plan test starts from emptySceneInputs() and flips only what it checks, so this pins
// that the starting inputs switch on no item at all, fit slots included, and leave every enum
// choice at None.
TEST(ScenePlan, NothingLoadedDrawsNoItem) {
    ScenePlan p = planScene(emptySceneInputs());
    EXPECT_FALSE(p.axis || p.chessboard || p.specular || p.contactSet[0] || p.contactSet[1]);
    EXPECT_EQ(p.style, StyleItem::None);
    EXPECT_EQ(p.surface, SurfaceItem::None);
    EXPECT_FALSE(p.movableRegion);
    for (int k = 0; k < kMaxFitSlots; ++k) EXPECT_FALSE(p.fitModel[k]);
    EXPECT_EQ(p.map, MapItem::None);
    EXPECT_FALSE(p.labels || p.fps);
}

// The cases read as: in data mode 0 the styles 0 to 8 pick one drawing each and 9 picks none, with
// surface mode 2 not overriding the cartoon; mode 2 draws a trajectory only for style 0; mode 1
// draws the mesh file whenever surface mode is 2 whatever the style, and nothing for surface mode
// 11; modes 3, 4 and -1 never pick a style.
TEST(ScenePlan, StyleChainPicksOneBranch) {
    struct Case {
        int dataMode, style, surfaceMode;
        StyleItem item;
    } cases[] = {
        {0, 0, 0, StyleItem::Backbone},    {0, 1, 0, StyleItem::Spacefill},
        {0, 2, 0, StyleItem::Wireframe},   {0, 3, 0, StyleItem::Sticks},
        {0, 4, 0, StyleItem::Ballstick},   {0, 5, 0, StyleItem::Bspline},
        {0, 6, 0, StyleItem::Ribbons},     {0, 7, 0, StyleItem::Strands},
        {0, 8, 0, StyleItem::Cartoon},     {0, 9, 0, StyleItem::None},
        {0, 8, 2, StyleItem::Cartoon},     {2, 0, 0, StyleItem::Trajectory},
        {2, 1, 0, StyleItem::None},        {2, 8, 0, StyleItem::None},
        {1, 8, 2, StyleItem::MeshFile},    {1, 0, 2, StyleItem::MeshFile},
        {1, 8, 11, StyleItem::None},       {3, 0, 0, StyleItem::None},
        {4, 0, 0, StyleItem::None},        {-1, 0, 2, StyleItem::None},
    };
    // Each case starts again from the empty inputs so no field set by an earlier case leaks in;
    // the streamed numbers identify a failing case.
    for (const Case& c : cases) {
        SceneInputs in = emptySceneInputs();
        in.dataMode = c.dataMode;
        in.renderStyle = c.style;
        in.surfaceMode = c.surfaceMode;
        EXPECT_EQ(planScene(in).style, c.item) << c.dataMode << " " << c.style << " " << c.surfaceMode;
    }
}

// Colour scheme 12 wins in data mode 0 even over surface mode 14, which with scheme 6 gives the
// cavity surface; with scheme 6 the modes 11 to 13 give the translucent surface, modes 0 and 2
// give none, and the data modes 1 and 4 give none at all.
TEST(ScenePlan, SurfaceAndMapChains) {
    struct Case {
        int dataMode, scheme, surfaceMode;
        SurfaceItem item;
    } surfaces[] = {
        {0, 12, 0, SurfaceItem::Potential},   {0, 12, 14, SurfaceItem::Potential},
        {0, 6, 11, SurfaceItem::Translucent}, {0, 6, 12, SurfaceItem::Translucent},
        {0, 6, 13, SurfaceItem::Translucent}, {0, 6, 14, SurfaceItem::Cavity},
        {0, 6, 0, SurfaceItem::None},         {0, 6, 2, SurfaceItem::None},
        {1, 12, 11, SurfaceItem::None},       {4, 6, 13, SurfaceItem::None},
    };
    for (const Case& c : surfaces) {
        SceneInputs in = emptySceneInputs();
        in.dataMode = c.dataMode;
        in.colorScheme = c.scheme;
        in.surfaceMode = c.surfaceMode;
        EXPECT_EQ(planScene(in).surface, c.item) << c.dataMode << " " << c.scheme << " " << c.surfaceMode;
    }
    // The display index 0, 1, 2 maps to points, mesh and surface; 3 and -1 draw nothing, and with
    // no map loaded even a valid display draws nothing.
    struct MapCase {
        bool loaded;
        int display;
        MapItem item;
    } maps[] = {{true, 0, MapItem::Points}, {true, 1, MapItem::Mesh}, {true, 2, MapItem::Surface},
                {true, 3, MapItem::None},   {true, -1, MapItem::None}, {false, 1, MapItem::None}};
    for (const MapCase& c : maps) {
        SceneInputs in = emptySceneInputs();
        in.mapLoaded = c.loaded;
        in.mapDisplay = c.display;
        EXPECT_EQ(planScene(in).map, c.item) << c.loaded << " " << c.display;
    }
}

// All independent flags are on at once, so a guard that depended on another flag would show up;
// labels and the movable region are the two items that need more than their own flag.
TEST(ScenePlan, IndependentItemsFollowTheirOwnGuards) {
    SceneInputs in = emptySceneInputs();
    in.showAxis = in.showChessboard = in.specularLight = in.showFps = true;
    in.showLabels = true;
    // Only the second contact set is asked for, so the plan must keep the two sets apart.
    in.contactSet[1] = true;
    ScenePlan p = planScene(in);
    EXPECT_TRUE(p.axis && p.chessboard && p.specular && p.fps && p.contactSet[1]);
    EXPECT_FALSE(p.contactSet[0]);
    EXPECT_FALSE(p.labels);  // labels only for a structure
    EXPECT_FALSE(p.movableRegion);

    // Labels come on only once the data mode is 0, which also shows the empty inputs start in
    // another mode.
    in.dataMode = 0;
    EXPECT_TRUE(planScene(in).labels);
    EXPECT_FALSE(planScene(in).movableRegion);  // needs a map
    in.mapLoaded = true;
    EXPECT_TRUE(planScene(in).movableRegion);
}

// A fit slot is drawn only when the data mode is 4, the slot index is below fitModelCount and that
// slot has residues; with 3 models and residues in slots 0 and 2, slot 1 fails the residue rule
// and slot 3 the count rule.
TEST(ScenePlan, FitModelsOnlyInFitSetModeAndWithResidues) {
    SceneInputs in = emptySceneInputs();
    in.fitModelCount = 3;
    in.fitModelHasResidues[0] = in.fitModelHasResidues[2] = true;
    in.fitModelHasResidues[3] = true;  // beyond the count
    EXPECT_FALSE(planScene(in).fitModel[0]);
    in.dataMode = 4;
    ScenePlan p = planScene(in);
    EXPECT_TRUE(p.fitModel[0]);
    EXPECT_FALSE(p.fitModel[1]);
    EXPECT_TRUE(p.fitModel[2]);
    EXPECT_FALSE(p.fitModel[3]);
    // A count far above kMaxFitSlots is expected to stop at the slot limit yet still enable the
    // last slot.
    in.fitModelCount = 1000;  // clamped to the slots
    for (int k = 0; k < kMaxFitSlots; ++k) in.fitModelHasResidues[k] = true;
    p = planScene(in);
    EXPECT_TRUE(p.fitModel[kMaxFitSlots - 1]);
}

// ---- Fit and scene transforms ----

Vec3 v3(double x, double y, double z) { return Vec3{x, y, z}; }

// Checks each component apart so a failure names the axis, with what labelling the case.
void expectNear(Vec3 a, Vec3 b, double tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Worked case "half turn and shift": p - c = (2, 0, 0), the 180 degree z turn gives (-2, 0, 0),
// adding c gives (8, 20, 30) and the shift (5, 0, 0) gives (13, 20, 30). Angles are in degrees,
// and a point equal to the centre ignores every angle.
TEST(FitTransform, TurnsAboutTheCentreZFirstThenShifts) {
    const Vec3 c = v3(10, 20, 30);
    struct Case {
        float shift[3];
        float rot[3];
        Vec3 p;
        Vec3 expected;
        const char* what;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, v3(1, 2, 3), v3(1, 2, 3), "identity"},
        {{1, -2, 3}, {0, 0, 0}, v3(1, 2, 3), v3(2, 0, 6), "shift only"},
        {{1, -2, 3}, {37, 80, 123}, v3(10, 20, 30), v3(11, 18, 33), "the centre only shifts"},
        {{0, 0, 0}, {90, 0, 0}, v3(10, 21, 30), v3(10, 20, 31), "x: y onto z"},
        {{0, 0, 0}, {0, 90, 0}, v3(10, 20, 31), v3(11, 20, 30), "y: z onto x"},
        {{0, 0, 0}, {0, 0, 90}, v3(11, 20, 30), v3(10, 21, 30), "z: x onto y"},
        // Rz first (x onto y), then Ry (y stays), then Rx (y onto z).
        {{0, 0, 0}, {90, 90, 90}, v3(11, 20, 30), v3(10, 20, 31), "z, then y, then x"},
        {{5, 0, 0}, {0, 0, 180}, v3(12, 20, 30), v3(13, 20, 30), "half turn and shift"},
    };
    for (const Case& k : cases)
        expectNear(fitTransformPoint(k.p, c, k.shift, k.rot), k.expected, 1e-9, k.what);
}

// A determinant of 1 rules out a reflection or a scale; the second half checks the axis order by
// composing single-axis calls.
TEST(FitTransform, RotationIsProperAndMatchesTheProductOfAxisTurns) {
    float rot[3] = {20, -35, 250};
    Mat3 m;
    fitRotationMatrix(rot, m);
    // A first-row cofactor expansion gives the same value whether Mat3 is stored by rows or by
    // columns, since a matrix and its transpose share their determinant.
    double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                 m[2] * (m[3] * m[7] - m[4] * m[6]);
    EXPECT_NEAR(det, 1.0, 1e-12);
    // Composed one axis at a time through the transform itself.
    float zero[3] = {0, 0, 0};
    float rx[3] = {20, 0, 0}, ry[3] = {0, -35, 0}, rz[3] = {0, 0, 250};
    Vec3 o = v3(0, 0, 0), p = v3(0.3, -1.7, 2.2);
    // The innermost call turns about z, then y, then x, so the full turn must equal Rx Ry Rz
    // applied to p, all about the origin with no shift.
    Vec3 step = fitTransformPoint(fitTransformPoint(fitTransformPoint(p, o, zero, rz), o, zero, ry),
                                  o, zero, rx);
    expectNear(fitTransformPoint(p, o, zero, rot), step, 1e-12, "Rx Ry Rz");
}

TEST(SceneTransform, CentresWithoutMapAndAppliesTheFitWithOne) {
    Molecule m;
    scenetest::fill(m, {{100, 200, 300, 0, 255, 0, 0}, {110, 220, 340, 0, 255, 0, 0}});
    float shift[3] = {3, 0, 0};
    float rot[3] = {0, 0, 90};
    // The centre is the middle of the atoms' bounding box: ((100 + 110) / 2, (200 + 220) / 2, (300
    // + 340) / 2).
    Vec3 c = boxCentre(m);
    expectNear(c, v3(105, 210, 320), 1e-9, "box centre");

    SceneTransform plain = mainSceneTransform(m, false, shift, rot);
    EXPECT_FALSE(plain.applyFit);
    expectNear(scenePoint(plain, c), v3(0, 0, 0), 1e-9, "centre at the origin");
    // Without the fit the given shift and turn are ignored: (110, 220, 340) - (105, 210, 320) =
    // (5, 10, 20), times the scene scale 0.3, gives (1.5, 3.0, 6.0).
    expectNear(scenePoint(plain, v3(110, 220, 340)), v3(1.5, 3.0, 6.0), 1e-6, "scaled by 0.3");

    SceneTransform fitted = mainSceneTransform(m, true, shift, rot);
    EXPECT_TRUE(fitted.applyFit);
    // With the fit the structure stays in the map's frame, not centred:
    // (110, 220, 340) - c = (5, 10, 20) -> z turn (-10, 5, 20) -> + c + shift (98, 215, 340)
    expectNear(scenePoint(fitted, v3(110, 220, 340)), v3(29.4, 64.5, 102.0), 1e-5, "fitted");
    // The turn leaves the centre where it is, so only the shift moves it, to (108, 210, 320),
    // which is then scaled by 0.3 and not centred.
    expectNear(scenePoint(fitted, c), v3(0.3 * 108, 0.3 * 210, 0.3 * 320), 1e-5, "centre");

    // The centring transform used for contacts does not apply the fit, so it matches the plain
    // transform above.
    SceneTransform contacts = centringTransform(m);
    EXPECT_FALSE(contacts.applyFit);
    expectNear(scenePoint(contacts, v3(110, 220, 340)), v3(1.5, 3.0, 6.0), 1e-6, "contacts");
}

// ---- Chessboard ----

TEST(Chessboard, SquaresAlternateFromAGreyLowerLeftCorner) {
    // Squares are 20 units; column k starts at x = -140 + 20k and row k at y = -120 + 20k, and a
    // square is grey when row plus column is even, e.g. row 6, column 8 gives (20, 0) and 14 is
    // even.
    struct Case {
        int row, column, x, y;
        bool grey;
    } cases[] = {{0, 0, -140, -120, true},  {0, 1, -120, -120, false}, {1, 0, -140, -100, false},
                 {1, 1, -120, -100, true},  {13, 13, 120, 140, true},  {13, 0, -140, 140, false},
                 {0, 13, 120, -120, false}, {6, 8, 20, 0, true}};
    for (const Case& c : cases) {
        int x, y;
        bool grey;
        chessboardSquare(c.row, c.column, x, y, grey);
        EXPECT_EQ(x, c.x) << c.row << "," << c.column;
        EXPECT_EQ(y, c.y) << c.row << "," << c.column;
        EXPECT_EQ(grey, c.grey) << c.row << "," << c.column;
    }
    // The far corner of the last square closes the board at x 140, y 160.
    int x, y;
    bool grey;
    // With the last index at 13 and a square size of 20, x is 120 and y is 140, so the board spans
    // -140..140 across and -120..160 up.
    chessboardSquare(kChessboardSquares - 1, kChessboardSquares - 1, x, y, grey);
    EXPECT_EQ(x + kChessboardSquareSize, 140);
    EXPECT_EQ(y + kChessboardSquareSize, 160);
}

// ---- Contact pairs, chain breaks and bonds ----

// Residues 1..4 (numbers from 10): C-alpha atoms 0, 1, none, 2.
class SmallChain : public ::testing::Test {
protected:
    void SetUp() override {
        // Residue numbers 10..13 land at residueByNumber[1010..1013]; the number map is offset by
        // 1000, so it holds numbers from -1000 up to the largest, 13. Atoms 0 and 1 are 3.8 apart,
        // within the chain-break distance.
        scenetest::fill(m, {{0, 0, 0, 0, 1, 2, 3}, {3.8f, 0, 0, 0, 4, 5, 6}, {7.3f, 0, 0, 0, 7, 8, 9}},
                        {0, 1, -1, 2}, {{0, 1}, {1, 2}}, 10);
    }
    Molecule m;
};

// A pair resolves only when both numbers are in the map's range, map to a residue, and that
// residue has a C-alpha; the outputs then hold the atom indices in the order the numbers were
// given.
TEST_F(SmallChain, ContactPairsResolveOrAreSkipped) {
    struct Case {
        int a, b;
        bool ok;
        int caA, caB;
        const char* what;
    } cases[] = {
        {10, 11, true, 0, 1, "both residues with C-alpha"},
        {13, 10, true, 2, 0, "order kept"},
        {10, 12, false, 0, -1, "residue without C-alpha"},
        {10, 99, false, 0, -1, "above the largest number"},
        {10, 5, false, 0, -1, "number no residue has"},
        {-1001, 10, false, -1, 0, "below -1000"},
        {10, -1000, false, 0, -1, "-1000 maps to an empty entry"},
    };
    // Number -1000 is entry 0 of the map, which fill leaves at -1 since no residue has it, while
    // -1001 falls below the map.
    for (const Case& c : cases) {
        // -7 marks outputs the call has not set; they are compared only when the pair resolves.
        int caA = -7, caB = -7;
        EXPECT_EQ(resolveContactPair(m, c.a, c.b, caA, caB), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(caA, c.caA) << c.what;
            EXPECT_EQ(caB, c.caB) << c.what;
        }
    }
}

// Each step breaks one table the lookup follows, and the pair must then be refused rather than
// followed.
TEST_F(SmallChain, ContactPairsSurviveStaleTables) {
    int caA, caB;
    // Entry 1011 is residue number 11; 57 is far beyond the four residues.
    m.residueByNumber[11 + 1000] = 57;  // a residue index beyond the table
    EXPECT_FALSE(resolveContactPair(m, 10, 11, caA, caB));
    m.residueByNumber[11 + 1000] = 1;
    // atomCa 3 equals atomCount, one past the last atom.
    m.residues[1].atomCa = 3;  // an atom index beyond the atoms
    EXPECT_FALSE(resolveContactPair(m, 10, 11, caA, caB));
    // The counts still say four residues and three atoms, so only the freed arrays can make the
    // call refuse.
    scenetest::dropArraysKeepCounts(m);
    EXPECT_FALSE(resolveContactPair(m, 10, 11, caA, caB));
}

// backbonePair joins residue i with residue i + 1, giving their C-alpha atoms; residue 0's pair is
// atoms 0 and 1, which are 3.8 apart.
TEST_F(SmallChain, BackbonePairsNeedBothCAlphaAtoms) {
    int a, b;
    EXPECT_TRUE(backbonePair(m, 0, a, b));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_FALSE(backbonePair(m, 1, a, b));  // residue 2 has none
    EXPECT_FALSE(backbonePair(m, 2, a, b));
    EXPECT_FALSE(backbonePair(m, 3, a, b));  // the last residue has no successor
    EXPECT_FALSE(backbonePair(m, -1, a, b));
    scenetest::dropArraysKeepCounts(m);
    EXPECT_FALSE(backbonePair(m, 0, a, b));
}

// Joined means the C-alpha atoms are at most 7.5 apart, boundary included: (4.5, 6, 0) has length
// sqrt(20.25 + 36) = 7.5 exactly and is joined, while adding z 0.2 gives about 7.503 and is not.
// Coincident atoms count as joined.
TEST(ChainBreak, PairsAtMostSevenAndAHalfApartAreJoined) {
    struct Case {
        float x, y, z;
        bool joined;
    } cases[] = {{7.5f, 0, 0, true},  {7.51f, 0, 0, false}, {0, 0, -7.5f, true},
                 {4.5f, 6.0f, 0, true}, {4.5f, 6.0f, 0.2f, false}, {3.8f, 0, 0, true},
                 {0, 0, 0, true},     {100, 0, 0, false}};
    for (const Case& c : cases) {
        Molecule m;
        // Two residues numbered 1 and 2, each with its own atom as C-alpha.
        scenetest::fill(m, {{0, 0, 0, 0, 0, 0, 0}, {c.x, c.y, c.z, 0, 0, 0, 0}}, {0, 1});
        int a, b;
        EXPECT_EQ(backbonePair(m, 0, a, b), c.joined) << c.x << " " << c.y << " " << c.z;
    }
}

// bondAtoms gives the two atoms of bond k from the flat pair array; bond 1 is (1, 2), bond 2 is
// past bondCount 2, and a bond with atom index 3 (equal to atomCount) or -1 is refused.
TEST_F(SmallChain, BondsNameAtomsOfTheArray) {
    int a, b;
    EXPECT_TRUE(bondAtoms(m, 1, a, b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_FALSE(bondAtoms(m, 2, a, b));
    EXPECT_FALSE(bondAtoms(m, -1, a, b));
    m.bonds[1] = 3;
    EXPECT_FALSE(bondAtoms(m, 0, a, b));
    m.bonds[1] = -1;
    EXPECT_FALSE(bondAtoms(m, 0, a, b));
    // atomAt returns null for index 3, one past the three atoms, and after the arrays are dropped
    // even for index 0.
    EXPECT_EQ(atomAt(m, 3), nullptr);
    scenetest::dropArraysKeepCounts(m);
    EXPECT_FALSE(bondAtoms(m, 1, a, b));
    EXPECT_EQ(atomAt(m, 0), nullptr);
}

// Kinds outside the known range, here -3 and 13, take the radius of AtomKind::Other.
TEST(AtomRadii, SpacefillByKindUnknownKindsAsOther) {
    EXPECT_FLOAT_EQ(spacefillRadius(AtomKind::Ca), 1.9f);
    EXPECT_FLOAT_EQ(spacefillRadius(AtomKind::O), 1.4f);
    EXPECT_FLOAT_EQ(spacefillRadius(AtomKind::H), 1.1f);
    EXPECT_FLOAT_EQ(spacefillRadius(-3), spacefillRadius(AtomKind::Other));
    EXPECT_FLOAT_EQ(spacefillRadius(13), spacefillRadius(AtomKind::Other));
    EXPECT_FLOAT_EQ(kBallRadius, 0.4f);
}

// ---- Capsules ----

// Applies the GL column-order matrix to p.
Vec3 apply(const float* m, Vec3 p) {
    // Column order puts element (row i, column j) at m[4 j + i], so the translation is m[12..14].
    return v3(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
              m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
}

// The bond directions include +z and -z, where the needed turn is none or a half turn, general
// directions and a bond 1e-3 long; for each, the origin is the first end and the length the
// distance between the ends.
TEST(Capsule, PlacementTurnsZOntoTheBondAndKeepsLengths) {
    const Vec3 a = v3(1, 2, 3);
    const Vec3 dirs[] = {v3(0, 0, 2),  v3(0, 0, -2), v3(1.5, 0, 0), v3(0, -3, 0),
                         v3(1, 1, 1),  v3(-0.2, 0.7, -1.9), v3(1e-3, 0, 0)};
    for (Vec3 d : dirs) {
        CapsulePlacement p;
        Vec3 b = v3(a.x + d.x, a.y + d.y, a.z + d.z);
        ASSERT_TRUE(placeCapsule(a, b, p));
        double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        EXPECT_NEAR(p.length, len, 1e-6);
        EXPECT_FLOAT_EQ(p.origin[0], 1.0f);
        EXPECT_FLOAT_EQ(p.origin[1], 2.0f);
        EXPECT_FLOAT_EQ(p.origin[2], 3.0f);
        // origin + M (0, 0, L) is the second end.
        Vec3 tip = apply(p.matrix, v3(0, 0, p.length));
        expectNear(v3(tip.x + a.x, tip.y + a.y, tip.z + a.z), b, 1e-5, "tip");
        // M is a rotation: unit, orthogonal axes; no translation; last row (0, 0, 0, 1).
        Vec3 ex = apply(p.matrix, v3(1, 0, 0)), ey = apply(p.matrix, v3(0, 1, 0));
        EXPECT_NEAR(ex.x * ex.x + ex.y * ex.y + ex.z * ex.z, 1.0, 1e-6);
        EXPECT_NEAR(ex.x * ey.x + ex.y * ey.y + ex.z * ey.z, 0.0, 1e-6);
        EXPECT_EQ(p.matrix[3], 0.0f);
        EXPECT_EQ(p.matrix[7], 0.0f);
        EXPECT_EQ(p.matrix[11], 0.0f);
        EXPECT_EQ(p.matrix[12], 0.0f);
        EXPECT_EQ(p.matrix[15], 1.0f);
    }
}

// A zero-length bond has no direction to turn z onto, and a NaN or infinite end gives no finite
// length, so each is refused.
TEST(Capsule, CoincidentOrNonFiniteEndsAreNotPlaced) {
    CapsulePlacement p;
    EXPECT_FALSE(placeCapsule(v3(1, 2, 3), v3(1, 2, 3), p));
    EXPECT_FALSE(placeCapsule(v3(0, 0, 0), v3(NAN, 0, 0), p));
    EXPECT_FALSE(placeCapsule(v3(0, 0, 0), v3(INFINITY, 0, 0), p));
}

// capsuleFaceEnd sorts each face to the first or second end; the top-z checks tie the first end to
// the lower half of the unit capsule. In the first case the counts differ by 16, in the second
// they are equal.
TEST(Capsule, EndColoursSplitTubeAtTheNearCapAndStickAtTheMiddle) {
    struct Case {
        int sections, capRings;
        int firstEndFaces, secondEndFaces;
    } cases[] = {{1, 2, 40, 56}, {2, 3, 72, 72}};
    for (const Case& c : cases) {
        PrimitiveMesh mesh;
        mesh.buildCapsule(1.0, c.sections, 8, 1.0, 1.0, c.capRings);
        ASSERT_TRUE(meshDrawable(mesh));
        int first = 0, second = 0;
        for (int f = 0; f < mesh.faceCount; ++f) {
            const MeshFace& face = mesh.faces[f];
            // 0 means the first end; any other value is counted as the second.
            int end = capsuleFaceEnd(mesh, face);
            (end == 0 ? first : second)++;
            // First-end faces lie at or below the middle of a unit capsule; second-end faces
            // reach above it.
            double top = -1e9;
            // The highest z of the face's three vertices decides which side of the middle it
            // reaches.
            for (int k = 0; k < 3; ++k) top = std::max(top, mesh.vertices[face.vertexIndex[k]].z);
            if (end == 0)
                EXPECT_LE(top, 0.5 + 1e-9) << "face " << f;
            else
                EXPECT_GT(top, 0.0) << "face " << f;
        }
        EXPECT_EQ(first, c.firstEndFaces) << c.sections;
        EXPECT_EQ(second, c.secondEndFaces) << c.sections;
    }
}

// capsuleVertexPosition scales the unit mesh to radius r and bond length len: body vertices reach
// z len, near-cap vertices stay within r of the origin and far-cap vertices are lifted by len, so
// with r 0.4 and len 3.8 the poles land at z -0.4 and 4.2.
TEST(Capsule, VertexPositionsStretchTheBodyAndMoveTheFarCap) {
    PrimitiveMesh tube;
    tube.buildCapsule(1.0, 1, 8, 1.0, 1.0, 2);
    const float r = 0.4f, len = 3.8f;
    float p[3];
    capsuleVertexPosition(tube, 8, r, len, p);  // first vertex of the top body ring
    EXPECT_NEAR(p[0], r, 1e-6);
    EXPECT_NEAR(p[2], len, 1e-6);
    capsuleVertexPosition(tube, tube.topCapStart - 1, r, len, p);  // near pole
    EXPECT_NEAR(p[2], -r, 1e-6);
    capsuleVertexPosition(tube, tube.vertexCount - 1, r, len, p);  // far pole
    EXPECT_NEAR(p[0], 0.0, 1e-6);
    EXPECT_NEAR(p[2], len + r, 1e-6);
    // Every cap vertex lies at r from its end point.
    for (int v = tube.bodyVertexCount; v < tube.vertexCount; ++v) {
        capsuleVertexPosition(tube, v, r, len, p);
        // Vertices from topCapStart on belong to the far cap, whose end point is (0, 0, len), so
        // len is taken off z before measuring the distance.
        double z = v < tube.topCapStart ? p[2] : p[2] - len;
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + z * z), r, 1e-5) << v;
    }
}

// A default mesh has nothing to draw; after a valid build, one face index equal to vertexCount,
// one past the last vertex, is enough to refuse the whole mesh.
TEST(Capsule, MeshWithABadIndexIsNotDrawable) {
    PrimitiveMesh mesh;
    EXPECT_FALSE(meshDrawable(mesh));
    mesh.buildCapsule(1.0, 2, 8, 1.0, 1.0, 3);
    ASSERT_TRUE(meshDrawable(mesh));
    mesh.faces[5].vertexIndex[1] = mesh.vertexCount;
    EXPECT_FALSE(meshDrawable(mesh));
}

}  // namespace
