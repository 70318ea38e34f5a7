// Movable-region markers, fit-set models and residue labels: the marker and label decisions
// as tables, the markers and axes captured in feedback mode under a known orthographic
// projection, and whole paints with fit-set models and residue labels whose glyphs are
// checked against the projected C-alpha atoms.
#include "view/region_labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/fit_transform.h"
#include "model/spline_layout.h"
#include "tests/view/scene_gl_fixture.h"
#include "view/region_layout.h"

namespace {

// ---------------------------------------------------------------------------------------------
// A small backbone: residue k has N, CA and C (atoms 3k, 3k + 1, 3k + 2), a residue code and a
// number, all atoms of residue k in one colour. Atoms are placed off the axes so that every
// rotation axis is distinct.

struct ResidueSpec {
    // Written to every atom of the residue, where residueLabelText looks for the name; the label
    // table expects it as a three-, two- or one-letter name right-aligned to width 3.
    int8_t code;
    int number;
    // False leaves the residue's C-alpha index at -1, so label and marker code must treat that
    // residue as having no C-alpha.
    bool hasCa;
};

// Gives each residue index its own colour so a test can find that residue's glyphs and spheres by
// colour; k = 0 gives (60, 200, 30) and k = 2 gives (140, 140, 130). The byte casts reduce modulo
// 256, so k = 6 gives red 300 stored as 44.
void residueColour(int k, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = (uint8_t)(60 + 40 * k);
    g = (uint8_t)(200 - 30 * k);
    b = (uint8_t)(30 + 50 * k);
}

// Residue k's N, CA and C lie about x = 3.8k with different y and z offsets, so the N-CA and CA-C
// bonds point in different directions. scenetest::fill builds atoms and residues from the lists.
// The second loop then sets each residue's N and C indices and copies code and number to all three
// atoms, so these tests can read them from any atom.
void makeBackbone(Molecule& m, const std::vector<ResidueSpec>& specs) {
    std::vector<scenetest::AtomSpec> atoms;
    std::vector<int> ca;
    for (size_t k = 0; k < specs.size(); ++k) {
        uint8_t r, g, b;
        residueColour((int)k, r, g, b);
        float x = 3.8f * k;
        atoms.push_back({x - 1.2f, 0.6f, 0.3f, AtomKind::N, r, g, b});
        atoms.push_back({x, 0.0f, 0.0f, AtomKind::Ca, r, g, b});
        atoms.push_back({x + 1.0f, 0.9f, -0.4f, AtomKind::C, r, g, b});
        // Index of residue k's CA atom (3k + 1), or -1 to mark a residue without C-alpha.
        ca.push_back(specs[k].hasCa ? (int)(3 * k + 1) : -1);
    }
    scenetest::fill(m, atoms, ca);
    for (size_t k = 0; k < specs.size(); ++k) {
        ResidueRecord& res = m.residues[k];
        res.atomN = (int)(3 * k);
        res.atomC = (int)(3 * k + 2);
        res.residueNumber = specs[k].number;
        for (int a = 0; a < 3; ++a) {
            m.atoms[3 * k + a].residueCode = specs[k].code;
            m.atoms[3 * k + a].residueNumber = specs[k].number;
        }
    }
}

// Residues 1 to 4, all with a C-alpha, so residue index 1 is labelled GLY2 and index 2 PRO3 in the
// paint tests below.
std::vector<ResidueSpec> fourAlanines() {
    return {{ResidueCode::Ala, 1, true},
            {ResidueCode::Gly, 2, true},
            {ResidueCode::Pro, 3, true},
            {ResidueCode::Ala, 4, true}};
}

// Region ends are indices into m.residues, not residue numbers; the marker test reads
// m.residues[first] and m.residues[last] directly.
void setRegion(Molecule& m, int type, int kind, int first, int last) {
    m.moveType = type;
    m.rotationKind = kind;
    m.regionFirst = first;
    m.regionLast = last;
}

Vec3 atomVec(const AtomRecord& a) { return {a.x, a.y, a.z}; }

// Used both to compare positions within a tolerance and to normalise bond directions into unit
// vectors.
double dist(Vec3 a, Vec3 b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// ---------------------------------------------------------------------------------------------
// Decisions

TEST(RegionLayout, ResidueLabelTextNamesTheCalphaResidue) {
    Molecule m;
    // Covers a three-letter, a two-letter and a one-letter code, a negative and a four-digit
    // number, a residue without C-alpha, and a code of 90, which matches none of the names.
    makeBackbone(m, {{ResidueCode::Ala, 5, true},
                     {ResidueCode::Da, 12, true},
                     {ResidueCode::A, -3, true},
                     {ResidueCode::Sec, 1234, true},
                     {ResidueCode::Gly, 7, false},
                     {(int8_t)90, 8, true}});
    // Index 6 is one past the last residue and -1 lies before the first; both must fail like the
    // residue without C-alpha.
    struct Case {
        int residue;
        bool ok;
        const char* text;
    } cases[] = {
        {0, true, "ALA5"},   {1, true, " DA12"}, {2, true, "  A-3"}, {3, true, "SEC1234"},
        {4, false, ""},      // no C-alpha
        {5, true, "UNK8"},   // a code outside the tables reads as unknown
        {6, false, ""},      {-1, false, ""},
    };
    for (const Case& c : cases) {
        // Seeded with "x" so the check proves that a failed call still leaves an empty string
        // rather than the old contents.
        char buf[kLabelTextSize] = "x";
        EXPECT_EQ(residueLabelText(m, c.residue, buf, sizeof buf), c.ok) << c.residue;
        EXPECT_STREQ(buf, c.text) << c.residue;
    }
    // With the arrays dropped but the counts kept, index 0 is in range by count yet has no data
    // behind it, so the call must fail.
    scenetest::dropArraysKeepCounts(m);
    char buf[kLabelTextSize];
    EXPECT_FALSE(residueLabelText(m, 0, buf, sizeof buf));
}

TEST(RegionLayout, LabelRasterPointAndEmptyViewports) {
    double rx, ry;
    // Expected values follow (w/h)·0.6·(x/w − 0.5) + dx and 0.6·(y/h − 0.5) + dy: for (240, 60) in
    // 320 × 240 that is 4/3·0.6·0.25 + 0.01 = 0.21 and 0.6·(−0.25) = −0.15.
    ASSERT_TRUE(labelRasterPoint(240, 60, 320, 240, 0.01, 0.0, rx, ry));
    EXPECT_NEAR(rx, 320.0 / 240 * 0.6 * 0.25 + 0.01, 1e-12);
    EXPECT_NEAR(ry, 0.6 * -0.25, 1e-12);
    // The viewport centre maps to the offset alone, (0.02, 0.01).
    ASSERT_TRUE(labelRasterPoint(160, 120, 320, 240, 0.02, 0.01, rx, ry));
    EXPECT_NEAR(rx, 0.02, 1e-12);
    EXPECT_NEAR(ry, 0.01, 1e-12);
    // A zero width or a zero height is refused, since either one is a divisor in the mapping.
    EXPECT_FALSE(labelRasterPoint(10, 10, 0, 240, 0, 0, rx, ry));
    EXPECT_FALSE(labelRasterPoint(10, 10, 320, 0, 0, 0, rx, ry));
}

TEST(RegionLayout, ModelLabelKeepsTheSlotNumberAndNeedsResidueZerosCalpha) {
    char buf[kLabelTextSize];
    // Slots are counted from zero and the text from one: slot 0 reads "Model 1" and slot 2 "Model
    // 3".
    modelLabelText(0, buf, sizeof buf);
    EXPECT_STREQ(buf, "Model 1");
    modelLabelText(2, buf, sizeof buf);
    EXPECT_STREQ(buf, "Model 3");

    Molecule m;
    makeBackbone(m, fourAlanines());
    // Atom 0 is residue 0's N, not its C-alpha (atom 1); colouring only atom 0 shows the label
    // colour comes from atom 0 while the anchor index is residue 0's C-alpha.
    m.atoms[0].r = 11;
    m.atoms[0].g = 22;
    m.atoms[0].b = 33;
    int ca;
    uint8_t rgb[3];
    ASSERT_TRUE(modelLabelAnchor(m, ca, rgb));
    EXPECT_EQ(ca, 1);
    EXPECT_EQ(rgb[0], 11);
    EXPECT_EQ(rgb[1], 22);
    EXPECT_EQ(rgb[2], 33);
    // A missing C-alpha, an out-of-range index and dropped arrays must each make modelLabelAnchor
    // fail.
    m.residues[0].atomCa = -1;
    EXPECT_FALSE(modelLabelAnchor(m, ca, rgb));
    m.residues[0].atomCa = 999;  // beyond the atom array
    EXPECT_FALSE(modelLabelAnchor(m, ca, rgb));
    scenetest::dropArraysKeepCounts(m);
    EXPECT_FALSE(modelLabelAnchor(m, ca, rgb));
}

TEST(RegionLayout, MarkersAxesAndLabelsPerMoveType) {
    Molecule m;
    makeBackbone(m, fourAlanines());
    MathToolkit toolkit;
    // Rows read: types 0 and -1 draw nothing; type 1 gives both spheres, the translation axis
    // lines and end labels; type 2 takes its axis from the first residue, kinds 0 and 1 through
    // N-CA and kinds 2 and 3 through CA-C; type 3 takes it from the last, kind 1 N-CA and kind 2
    // CA-C; type 4 gives labels alone.
    struct Case {
        int type, kind, first, last;
        bool firstSphere, lastSphere, axisLines, rotationAxis, axisOfLast;
        // Atoms follow 3k, 3k + 1, 3k + 2: residue 1's N, CA and C are 3, 4, 5, residue 2's are 6,
        // 7, 8 and residue 3's are 9, 10, 11.
        int axisA, axisB;  // atoms the axis runs through (a, b)
        std::vector<int> labels;
    } cases[] = {
        {0, 0, 1, 2, false, false, false, false, false, -1, -1, {}},
        {-1, 0, 1, 2, false, false, false, false, false, -1, -1, {}},
        {1, 0, 2, 2, true, true, true, false, false, -1, -1, {2}},
        {1, 0, 1, 3, true, true, true, false, false, -1, -1, {1, 3}},
        {1, 0, 3, 1, true, true, true, false, false, -1, -1, {1, 3}},  // labels in table order
        {2, 0, 1, 3, true, true, false, true, false, 3, 4, {1, 3}},    // N-CA of the first
        {2, 1, 1, 3, true, true, false, true, false, 3, 4, {1, 3}},
        {2, 2, 1, 3, true, true, false, true, false, 4, 5, {1, 3}},    // CA-C of the first
        {2, 3, 1, 3, true, true, false, true, false, 4, 5, {1, 3}},
        {3, 1, 1, 3, true, true, false, true, true, 9, 10, {1, 3}},    // N-CA of the last
        {3, 2, 1, 3, true, true, false, true, true, 10, 11, {1, 3}},   // CA-C of the last
        {4, 0, 1, 3, false, false, false, false, false, -1, -1, {1, 3}},
        // ends outside the residue table: only the end inside it
        {1, 0, -1, 2, false, true, true, false, false, -1, -1, {2}},
        {2, 2, 2, 4, true, false, false, true, false, 7, 8, {2}},
        {3, 2, 2, 4, true, false, false, false, true, -1, -1, {2}},
        {1, 0, 7, 9, false, false, true, false, false, -1, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " kind " << c.kind << " region "
                                          << c.first << ".." << c.last);
        setRegion(m, c.type, c.kind, c.first, c.last);
        RegionMarkers r = regionMarkers(m, toolkit);
        EXPECT_EQ(r.firstSphere, c.firstSphere);
        EXPECT_EQ(r.lastSphere, c.lastSphere);
        EXPECT_EQ(r.axisLines, c.axisLines);
        EXPECT_EQ(r.rotationAxis, c.rotationAxis);
        // axisOfLast is compared only when an axis is expected, so rows without an axis leave it
        // unchecked.
        if (c.rotationAxis) {
            EXPECT_EQ(r.axisOfLast, c.axisOfLast);
        }
        ASSERT_EQ(r.labelCount, (int)c.labels.size());
        for (int k = 0; k < r.labelCount; ++k) EXPECT_EQ(r.labelResidues[k], c.labels[k]);
        // The first sphere sits 0.2 before the first C-alpha along model x and the last sphere 0.2
        // after the last one, which keeps both spheres of a one-residue region apart.
        if (r.firstSphere) {
            const AtomRecord& a = m.atoms[m.residues[c.first].atomCa];
            EXPECT_NEAR(dist(r.firstCentre, {a.x - 0.2, a.y, a.z}), 0.0, 1e-6);
        }
        if (r.lastSphere) {
            const AtomRecord& b = m.atoms[m.residues[c.last].atomCa];
            EXPECT_NEAR(dist(r.lastCentre, {b.x + 0.2, b.y, b.z}), 0.0, 1e-6);
        }
        // The axis is a segment 100 long centred on its first atom a, along the unit bond
        // direction w from a to b: from a − 50w to a + 50w.
        if (c.rotationAxis) {
            Vec3 a = atomVec(m.atoms[c.axisA]), b = atomVec(m.atoms[c.axisB]);
            double l = dist(a, b);
            Vec3 w = {(b.x - a.x) / l, (b.y - a.y) / l, (b.z - a.z) / l};
            EXPECT_NEAR(dist(r.axisFrom, {a.x - 50 * w.x, a.y - 50 * w.y, a.z - 50 * w.z}), 0, 1e-9);
            EXPECT_NEAR(dist(r.axisTo, {a.x + 50 * w.x, a.y + 50 * w.y, a.z + 50 * w.z}), 0, 1e-9);
        }
    }
}

TEST(RegionLayout, MissingAtomsLeaveOutOnlyWhatNeedsThem) {
    Molecule m;
    makeBackbone(m, fourAlanines());
    MathToolkit toolkit;
    // Residue 1 loses its N and residue 3 its C-alpha. The N-CA axis of residue 1, the last sphere
    // and the last label should go, while the first sphere and its label stay.
    m.residues[1].atomN = -1;
    m.residues[3].atomCa = -1;
    setRegion(m, 2, 1, 1, 3);  // N-CA axis of residue 1, which has no N
    RegionMarkers r = regionMarkers(m, toolkit);
    EXPECT_TRUE(r.firstSphere);
    EXPECT_FALSE(r.lastSphere);
    EXPECT_FALSE(r.rotationAxis);
    ASSERT_EQ(r.labelCount, 1);
    EXPECT_EQ(r.labelResidues[0], 1);

    // A degenerate bond gives the zero axis direction: both ends at a.
    m.residues[1].atomN = 4;  // N = CA
    r = regionMarkers(m, toolkit);
    ASSERT_TRUE(r.rotationAxis);
    EXPECT_NEAR(dist(r.axisFrom, atomVec(m.atoms[4])), 0.0, 1e-12);
    EXPECT_NEAR(dist(r.axisTo, atomVec(m.atoms[4])), 0.0, 1e-12);

    // An out-of-range C index is enough to drop the CA-C axis of kind 2, which the next call
    // selects.
    m.residues[1].atomC = 5000;  // beyond the atom array
    setRegion(m, 2, 2, 1, 3);
    EXPECT_FALSE(regionMarkers(m, toolkit).rotationAxis);

    // With no arrays, every marker that needs an atom is dropped, and labels go as well, since
    // each label needs its C-alpha.
    scenetest::dropArraysKeepCounts(m);
    setRegion(m, 1, 0, 1, 3);
    r = regionMarkers(m, toolkit);
    EXPECT_FALSE(r.firstSphere || r.lastSphere || r.rotationAxis);
    EXPECT_EQ(r.labelCount, 0);
}

// ---------------------------------------------------------------------------------------------
// GL fixture

// A straight chain along x with a spline as the builder leaves it (binormal +y, normal -z).
void makeSplineChain(Molecule& m, int n, uint8_t r, uint8_t g, uint8_t b, float y0) {
    // Atom k is both the only atom and the C-alpha of residue k, 3.8 apart along x at height y0;
    // residue 1 is marked helix and the rest coil.
    std::vector<scenetest::AtomSpec> atoms;
    std::vector<int> ca;
    for (int k = 0; k < n; ++k) {
        atoms.push_back({3.8f * k, y0, 0.0f, AtomKind::Ca, r, g, b});
        ca.push_back(k);
    }
    scenetest::fill(m, atoms, ca);
    for (int k = 0; k < n; ++k) {
        m.atoms[k].residueCode = ResidueCode::Ala;
        m.atoms[k].residueNumber = k + 1;
        m.residues[k].ssCode = k == 1 ? SecondaryStructureCode::Helix : SecondaryStructureCode::Coil;
    }
    // splineSampleCount(n) sets how many samples are written; sample s lies at 3.8·s/6 along x,
    // six samples per residue step, and all share the same frame.
    const int count = splineSampleCount(n);
    m.splinePoints = (SplinePoint*)std::malloc(sizeof(SplinePoint) * count);
    for (int s = 0; s < count; ++s) {
        SplinePoint& p = m.splinePoints[s];
        p.position = {3.8 * s / 6.0, y0, 0.0};
        p.tangent = {1, 0, 0};
        p.binormal = {0, 1, 0};
        p.normal = {0, 0, -1};
    }
    m.splineValid = true;
    m.splineResidueCount = n;
}

class RegionLabelTest : public scenetest::SceneGlTest {
protected:
    // Half extents of the orthographic box that captureRegion passes to captureOrtho; orthoPoint
    // must use the same values to map window coordinates back.
    static constexpr float kHalfWidth = 40.0f, kHalfHeight = 30.0f;

    // Each test starts in structure mode with the axis, chessboard, fps counter and labels off, so
    // the captured feedback holds only what the test turns on.
    void SetUp() override {
        scenetest::SceneGlTest::SetUp();
        canvas->dataMode = DataMode::Structure;
        canvas->renderStyle = RenderStyle::Cartoon;  // no spline on the main model: draws nothing
        canvas->showAxis = canvas->showChessboard = canvas->showFps = canvas->showLabels = false;
    }

    // Window coordinates of captureOrtho back in the scene's camera frame (x, y).
    Vec3 orthoPoint(const FeedbackVertex& v) const {
        // Window x over 0..width becomes x/width·2 − 1 in −1..1, then is scaled by the half-width;
        // x = 0.75·width gives 0.5·40 = 20. Depth is not recovered and is set to 0.
        const wxSize size = canvas->GetClientSize();
        return {(v.x / size.x * 2.0 - 1.0) * kHalfWidth, (v.y / size.y * 2.0 - 1.0) * kHalfHeight,
                0.0};
    }

    // Draws only the movable-region step, without the paint's own conditions;
    // NothingWithMoveTypeZeroOrWithoutAMap relies on this to show that the step draws even without
    // a map.
    std::vector<FeedbackItem> captureRegion() {
        return captureOrtho([&] { drawMovableRegion(*canvas); }, kHalfWidth, kHalfHeight);
    }

    // Centre of the polygons of one colour, in the scene frame (x, y).
    bool sphereCentre(const std::vector<FeedbackItem>& items, int r, int g, int b, Vec3& c) const {
        // The centre is the middle of the window box around every polygon vertex of that colour,
        // so it holds only while the sphere is the sole polygon of that colour.
        scenetest::WindowBox box;
        for (const FeedbackItem& item : items)
            if (item.token == GL_POLYGON_TOKEN && scenetest::colourIs(item, r, g, b))
                for (const FeedbackVertex& v : item.vertices) box.add(v);
        if (box.vertices == 0) return false;
        FeedbackVertex mid = {box.midX(), box.midY(), 0, 0, 0, 0, 0};
        c = orthoPoint(mid);
        return true;
    }

    // Each character drawn shows up in feedback as one bitmap token, so these counts are glyph
    // counts.
    static std::vector<FeedbackItem> bitmaps(const std::vector<FeedbackItem>& items) {
        std::vector<FeedbackItem> out;
        for (const FeedbackItem& item : items)
            if (item.token == GL_BITMAP_TOKEN) out.push_back(item);
        return out;
    }

    // Window position where a label anchored at the scene point p starts under the camera of
    // a paint: gluProject of p, the raster point, and that point at depth 1 in eye space
    // through the view's projection. Also gives the projected anchor.
    void expectedLabelStart(Vec3 p, double dx, double dy, double& x, double& y, double& ax,
                            double& ay) {
        // ax and ay are the anchor's window position; the raster point derived from it is in eye
        // space, one unit in front of the eye.
        projectScenePoint(p, ax, ay);
        GLint vp[4];
        GLdouble pr[16];
        glGetIntegerv(GL_VIEWPORT, vp);
        glGetDoublev(GL_PROJECTION_MATRIX, pr);
        double rx, ry;
        ASSERT_TRUE(labelRasterPoint(ax, ay, vp[2], vp[3], dx, dy, rx, ry));
        // The model-view is the identity because the raster point is already in eye coordinates;
        // only projection and viewport still apply.
        const GLdouble identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        double z;
        gluProject((float)rx, (float)ry, -1.0, identity, pr, vp, &x, &y, &z);
    }
};

TEST_F(RegionLabelTest, NothingWithMoveTypeZeroOrWithoutAMap) {
    makeBackbone(canvas->model, fourAlanines());
    setRegion(canvas->model, 1, 0, 1, 2);
    // No map: the step is not reached.
    EXPECT_TRUE(capturePaintAllFaces().empty());
    // Calling the step directly still draws, so the empty paint above comes from the missing map,
    // not from the region.
    EXPECT_TRUE(captureRegion().empty() == false);  // the step itself would draw

    // With the tiny map the paint draws; move type 0 then empties both the paint and the step on
    // its own.
    loadTinyMap();
    EXPECT_FALSE(capturePaintAllFaces().empty());
    setRegion(canvas->model, 0, 0, 1, 2);
    EXPECT_TRUE(capturePaintAllFaces().empty());
    EXPECT_TRUE(captureRegion().empty());
    // Another data mode: nothing either.
    setRegion(canvas->model, 1, 0, 1, 2);
    // Data mode Map with a valid region and a map must also draw nothing.
    canvas->dataMode = DataMode::Map;
    EXPECT_TRUE(capturePaintAllFaces().empty());
    EXPECT_TRUE(paintKeepsInvariants());
}

TEST_F(RegionLabelTest, TranslationOfOneResidueGivesTwoSpheresAndOneLabel) {
    Molecule& m = canvas->model;
    makeBackbone(m, fourAlanines());
    loadTinyMap();
    // Slot 0's fit shift and rotation apply to the main model once a map is loaded, which
    // mainTransformOf reports through applyFit.
    const float shift[3] = {2.0f, -1.0f, 0.5f}, turn[3] = {20.0f, -35.0f, 50.0f};
    std::memcpy(canvas->fitShift[0], shift, sizeof shift);
    std::memcpy(canvas->fitRotation[0], turn, sizeof turn);
    // Region of residue 2 alone: both spheres sit around the one C-alpha, 0.2 to either side.
    setRegion(m, 1, 0, 2, 2);

    auto items = captureRegion();
    const SceneTransform t = mainTransformOf(*canvas);
    ASSERT_TRUE(t.applyFit);
    const AtomRecord& ca = m.atoms[m.residues[2].atomCa];

    Vec3 first, last;
    // Colour (255, 255, 100) marks the first sphere and (100, 255, 255) the last.
    ASSERT_TRUE(sphereCentre(items, 255, 255, 100, first));
    ASSERT_TRUE(sphereCentre(items, 100, 255, 255, last));
    Vec3 wantFirst = scenePoint(t, {ca.x - 0.2, ca.y, ca.z});
    Vec3 wantLast = scenePoint(t, {ca.x + 0.2, ca.y, ca.z});
    EXPECT_NEAR(first.x, wantFirst.x, 0.01);
    EXPECT_NEAR(first.y, wantFirst.y, 0.01);
    EXPECT_NEAR(last.x, wantLast.x, 0.01);
    EXPECT_NEAR(last.y, wantLast.y, 0.01);
    // 0.4 apart in the model frame, along its x axis (projected onto the window plane).
    Vec3 apart = scenePoint(t, {ca.x + 0.2, ca.y, ca.z});
    Vec3 back = scenePoint(t, {ca.x - 0.2, ca.y, ca.z});
    EXPECT_NEAR(dist(apart, back), 0.4 * kSceneScale, 1e-5);

    // Two sets of axis lines, 20 long from each marker along the model's axes.
    int lines = 0;
    // Red, green and blue lines are the model's x, y and z axes; each colour must appear once per
    // sphere, so twice in all.
    const int colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int a = 0; a < 3; ++a) {
        std::vector<Vec3> ends;
        for (const FeedbackItem& item : items)
            if (scenetest::isLine(item) &&
                scenetest::colourIs(item, colours[a][0], colours[a][1], colours[a][2])) {
                ++lines;
                // Vertex 1 is the far end of the line; ends[0] is compared with the first sphere's
                // tip, so the first sphere's axes must come first in the feedback.
                ends.push_back(orthoPoint(item.vertices[1]));
            }
        ASSERT_EQ(ends.size(), 2u) << "axis " << a;
        Vec3 tipFirst = {ca.x - 0.2 + (a == 0 ? 20 : 0), ca.y + (a == 1 ? 20.0 : 0.0),
                         ca.z + (a == 2 ? 20.0 : 0.0)};
        Vec3 want = scenePoint(t, tipFirst);
        EXPECT_NEAR(ends[0].x, want.x, 0.02) << "axis " << a;
        EXPECT_NEAR(ends[0].y, want.y, 0.02) << "axis " << a;
    }
    // Every line drawn must be one of these six; type 1 draws no rotation axis.
    EXPECT_EQ(lines, scenetest::countLines(items));

    // One label: one glyph per character, in the C-alpha's colour.
    char text[kLabelTextSize];
    // Residue index 2 is the Pro numbered 3, so the label text is "PRO3", four glyphs.
    ASSERT_TRUE(residueLabelText(m, 2, text, sizeof text));
    EXPECT_STREQ(text, "PRO3");
    auto glyphs = bitmaps(items);
    EXPECT_EQ(glyphs.size(), std::strlen(text));
    for (const FeedbackItem& g : glyphs) EXPECT_TRUE(scenetest::colourIs(g, ca.r, ca.g, ca.b));

    float width;
    // After the step, line width must be back to 1 and lighting enabled for whatever is drawn
    // next.
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

TEST_F(RegionLabelTest, RotationAxisFollowsTheMoveTypeAndRotationKind) {
    Molecule& m = canvas->model;
    makeBackbone(m, fourAlanines());
    loadTinyMap();
    // A z rotation of 30 on slot 0 makes the axis positions pass through a fit transform that is
    // not the identity.
    canvas->fitRotation[0][2] = 30.0f;
    struct Case {
        int type, kind;
        int a, b;  // the atoms of the axis
        // Axes taken from the first residue are coloured (100, 100, 255), those from the last
        // (255, 100, 100); with region 1..2 the last residue's N, CA and C are atoms 6, 7, 8.
        int r, g, bl;
    } cases[] = {
        {2, 0, 3, 4, 100, 100, 255},  {2, 1, 3, 4, 100, 100, 255},
        {2, 2, 4, 5, 100, 100, 255},  {3, 1, 6, 7, 255, 100, 100},
        {3, 2, 7, 8, 255, 100, 100},
    };
    const SceneTransform t = mainTransformOf(*canvas);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " kind " << c.kind);
        setRegion(m, c.type, c.kind, 1, 2);
        auto items = captureRegion();
        // Types 2 and 3 draw only the rotation axis line, so exactly one line is expected.
        EXPECT_EQ(scenetest::countLines(items), 1);  // the axis alone, no translation axes
        const FeedbackItem* axis = nullptr;
        for (const FeedbackItem& item : items)
            if (scenetest::isLine(item)) axis = &item;
        ASSERT_NE(axis, nullptr);
        EXPECT_TRUE(scenetest::colourIs(*axis, c.r, c.g, c.bl));
        Vec3 a = atomVec(m.atoms[c.a]), b = atomVec(m.atoms[c.b]);
        double l = dist(a, b);
        Vec3 w = {(b.x - a.x) / l, (b.y - a.y) / l, (b.z - a.z) / l};
        Vec3 from = scenePoint(t, {a.x - 50 * w.x, a.y - 50 * w.y, a.z - 50 * w.z});
        Vec3 to = scenePoint(t, {a.x + 50 * w.x, a.y + 50 * w.y, a.z + 50 * w.z});
        Vec3 p0 = orthoPoint(axis->vertices[0]), p1 = orthoPoint(axis->vertices[1]);
        EXPECT_NEAR(p0.x, from.x, 0.02);
        EXPECT_NEAR(p0.y, from.y, 0.02);
        EXPECT_NEAR(p1.x, to.x, 0.02);
        EXPECT_NEAR(p1.y, to.y, 0.02);
        // Both spheres and both end labels.
        EXPECT_GT(scenetest::countColoured(items, GL_POLYGON_TOKEN, 255, 255, 100), 0);
        EXPECT_GT(scenetest::countColoured(items, GL_POLYGON_TOKEN, 100, 255, 255), 0);
        // Region 1..2 labels GLY2 and PRO3, one bitmap per character: 8 in all.
        EXPECT_EQ(bitmaps(items).size(), std::strlen("GLY2") + std::strlen("PRO3"));
        float width;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_EQ(width, 1.0f);
    }
}

TEST_F(RegionLabelTest, RegionOutsideTheTableOrWithoutArraysDrawsNothing) {
    Molecule& m = canvas->model;
    makeBackbone(m, fourAlanines());
    loadTinyMap();
    // Both ends, 4 and 40, lie past the four-residue table (indices 0..3), so no sphere, axis or
    // label is drawn.
    setRegion(m, 2, 2, 4, 40);
    EXPECT_TRUE(captureRegion().empty());
    setRegion(m, 1, 0, 1, 2);
    // The counts stay, so residue indices 1 and 2 still look in range while the arrays behind them
    // are gone; moveType is set again so only the arrays are missing.
    scenetest::dropArraysKeepCounts(m);
    m.moveType = 1;
    EXPECT_TRUE(capturePaintAllFaces().empty());
    EXPECT_TRUE(paintKeepsInvariants());
}

class FitSetModelTest : public RegionLabelTest {
protected:
    // Fills the listed slots with four-residue spline chains, each with its own colour, a shift of
    // (4s − 3, 2s − 2) and a z rotation of 25s (slot 2: shift (5, 2), rotation 50), then switches
    // to fit-set mode. count becomes fitModelCount and may exceed the number of slots filled.
    void loadModels(const std::vector<int>& slots, int count) {
        static const uint8_t colours[3][3] = {{250, 40, 40}, {40, 250, 40}, {40, 80, 250}};
        for (int s : slots) {
            makeSplineChain(canvas->fitModels[s], 4, colours[s % 3][0], colours[s % 3][1],
                            colours[s % 3][2], 0.0f);
            canvas->fitShift[s][0] = -3.0f + 4.0f * s;
            canvas->fitShift[s][1] = 2.0f * s - 2.0f;
            canvas->fitRotation[s][2] = 25.0f * s;
        }
        canvas->fitModelCount = count;
        canvas->dataMode = DataMode::FitSet;
        canvas->renderStyle = RenderStyle::Spacefill;
        canvas->cameraZ = -80.0f;  // every model wholly in view
    }

    // Rebuilds the transform expected for slot s from its own bounding-box centre, shift and
    // rotation and the frame centre shared by the fit set.
    SceneTransform slotTransform(int s) {
        SceneTransform t;
        t.centre = boxCentre(canvas->fitModels[s]);
        t.applyFit = true;
        for (int a = 0; a < 3; ++a) {
            t.shift[a] = canvas->fitShift[s][a];
            t.rotation[a] = canvas->fitRotation[s][a];
        }
        t.frameCentre = fitFrameCentre(*canvas);
        return t;
    }

    static int polygonCount(const std::vector<FeedbackItem>& items) {
        return countTokens(items, GL_POLYGON_TOKEN);
    }

    // Polygons of slot s's cartoon painted alone (the cartoon culls back faces, so the count
    // depends on the slot's transform).
    int slotPolygons(int s) {
        // Clears every slot so only slot s contributes; a count of s + 1 makes fitModelCount reach
        // slot s.
        for (int k = 0; k < kFitSlotCount; ++k) canvas->fitModels[k].clear();
        loadModels({s}, s + 1);
        return polygonCount(capturePaintAllFaces(false));
    }

    // The glyphs of slot s's label start beside its projected C-alpha of residue 0.
    void expectModelLabel(const std::vector<FeedbackItem>& items, int s) {
        SCOPED_TRACE(::testing::Message() << "slot " << s);
        // In a spline chain, atom 0 is residue 0's C-alpha: its colour picks out this slot's
        // glyphs and its position is the label anchor.
        const AtomRecord& a0 = canvas->fitModels[s].atoms[0];
        std::vector<FeedbackItem> glyphs;
        for (const FeedbackItem& g : bitmaps(items))
            if (scenetest::colourIs(g, a0.r, a0.g, a0.b)) glyphs.push_back(g);
        char text[kLabelTextSize];
        modelLabelText(s, text, sizeof text);
        ASSERT_EQ(glyphs.size(), std::strlen(text));
        double x, y, ax, ay;
        Vec3 ca = scenePoint(slotTransform(s), atomVec(canvas->fitModels[s].atoms[0]));
        // The model label uses kModelLabelOffsetX and kModelLabelOffsetY from the anchor; 0.5
        // pixel allows for rounding of the raster position.
        expectedLabelStart(ca, kModelLabelOffsetX, kModelLabelOffsetY, x, y, ax, ay);
        EXPECT_NEAR(glyphs[0].vertices[0].x, x, 0.5);
        EXPECT_NEAR(glyphs[0].vertices[0].y, y, 0.5);
        // Beside the anchor: a little to the right and above, within a tenth of the view.
        const wxSize size = canvas->GetClientSize();
        // The start may lie up to 2% of the width left of the anchor, and must stay within a tenth
        // of the view in x and y.
        EXPECT_GT(glyphs[0].vertices[0].x, ax - 0.02 * size.x);
        EXPECT_LT(std::fabs(glyphs[0].vertices[0].x - ax), 0.1 * size.x);
        EXPECT_LT(std::fabs(glyphs[0].vertices[0].y - ay), 0.1 * size.y);
        // Later glyphs advance rightwards on the first glyph's baseline.
        for (size_t k = 1; k < glyphs.size(); ++k) {
            EXPECT_GE(glyphs[k].vertices[0].x, glyphs[k - 1].vertices[0].x);
            EXPECT_FLOAT_EQ(glyphs[k].vertices[0].y, glyphs[0].vertices[0].y);
        }
    }
};

TEST_F(FitSetModelTest, ThreeModelsDrawnAsCartoonsLabelledOneToThree) {
    // Each slot's polygon count is measured alone and summed, so the combined paint must draw each
    // slot's cartoon exactly once.
    int alone = 0;
    for (int s = 0; s < 3; ++s) {
        const int n = slotPolygons(s);
        EXPECT_GT(n, 0) << s;
        alone += n;
    }
    loadModels({0, 1, 2}, 3);
    auto items = capturePaintAllFaces(false);
    EXPECT_EQ(polygonCount(items), alone);  // the render style (Spacefill) draws nothing
    // Each "Model N" label has seven characters; three labels give 21 glyphs.
    EXPECT_EQ(bitmaps(items).size(), 3 * std::strlen("Model 1"));
    for (int s = 0; s < 3; ++s) expectModelLabel(items, s);
    EXPECT_TRUE(paintKeepsInvariants());
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

TEST_F(FitSetModelTest, SkippedSlotKeepsItsNumber) {
    // Slot 1 stays empty while the count is 3, so slot 2 must still read "Model 3" and not "Model
    // 2".
    const int alone = slotPolygons(0) + slotPolygons(2);
    for (int k = 0; k < kFitSlotCount; ++k) canvas->fitModels[k].clear();
    loadModels({0, 2}, 3);  // slot 1 has no residue table
    auto items = capturePaintAllFaces(false);
    EXPECT_EQ(polygonCount(items), alone);
    EXPECT_EQ(bitmaps(items).size(), 2 * std::strlen("Model 1"));
    expectModelLabel(items, 0);
    expectModelLabel(items, 2);

    // A model whose arrays are gone with its counts kept, and one whose residue 0 has no
    // C-alpha: no cartoon, no label, no crash.
    scenetest::dropArraysKeepCounts(canvas->fitModels[2]);
    canvas->fitModels[0].residues[0].atomCa = -1;
    items = capturePaintAllFaces(false);
    // Neither slot can give a label now, so no glyph at all may remain.
    EXPECT_TRUE(bitmaps(items).empty());
    EXPECT_TRUE(paintKeepsInvariants());

    // Only in fit-set mode.
    loadModels({0, 1, 2}, 3);
    // Same three models, but structure mode must draw none of them.
    canvas->dataMode = DataMode::Structure;
    EXPECT_TRUE(capturePaintAllFaces(false).empty());
}

class ResidueLabelTest : public RegionLabelTest {
protected:
    // Walks residues in table order, skipping those whose text fails, and expects their glyphs
    // consecutively in the same order. next counts glyphs consumed and must end at the total, so
    // no extra glyph is drawn.
    void expectResidueLabels(const std::vector<FeedbackItem>& items, const SceneTransform& t) {
        const Molecule& m = canvas->model;
        auto glyphs = bitmaps(items);
        size_t next = 0;
        for (int i = 0; i < m.residueCount; ++i) {
            SCOPED_TRACE(::testing::Message() << "residue " << i);
            char text[kLabelTextSize];
            if (!residueLabelText(m, i, text, sizeof text)) continue;
            const AtomRecord& ca = m.atoms[m.residues[i].atomCa];
            ASSERT_LE(next + std::strlen(text), glyphs.size());
            const FeedbackItem& first = glyphs[next];
            EXPECT_TRUE(scenetest::colourIs(first, ca.r, ca.g, ca.b));
            double x, y, ax, ay;
            // Residue labels use kLabelOffsetX and no vertical offset.
            expectedLabelStart(scenePoint(t, atomVec(ca)), kLabelOffsetX, 0.0, x, y, ax, ay);
            EXPECT_NEAR(first.vertices[0].x, x, 0.5);
            EXPECT_NEAR(first.vertices[0].y, y, 0.5);
            next += std::strlen(text);
        }
        EXPECT_EQ(next, glyphs.size());
    }
};

TEST_F(ResidueLabelTest, EveryResidueWithACalphaIsLabelledBesideIt) {
    Molecule& m = canvas->model;
    // Residue 11 has no C-alpha and gets no label; "ALA10", " DG12" and "  U13" give 5 + 5 + 5
    // glyphs.
    makeBackbone(m, {{ResidueCode::Ala, 10, true},
                     {ResidueCode::Gly, 11, false},
                     {ResidueCode::Dg, 12, true},
                     {ResidueCode::U, 13, true}});
    canvas->showLabels = true;
    auto items = capturePaint();
    // "ALA10", " DG12", "  U13"
    EXPECT_EQ(bitmaps(items).size(), 15u);
    expectResidueLabels(items, mainTransformOf(*canvas));
    EXPECT_TRUE(paintKeepsInvariants());

    // With a map and a slot-0 fit transform the labels move with the atoms.
    loadTinyMap();
    canvas->fitShift[0][0] = 3.0f;
    canvas->fitRotation[0][1] = 40.0f;
    const SceneTransform t = mainTransformOf(*canvas);
    ASSERT_TRUE(t.applyFit);
    items = capturePaint();
    expectResidueLabels(items, t);

    canvas->showLabels = false;
    EXPECT_TRUE(bitmaps(capturePaint()).empty());
}

TEST_F(ResidueLabelTest, NoLabelsInAnEmptyViewportOrWithoutArrays) {
    Molecule& m = canvas->model;
    makeBackbone(m, fourAlanines());
    canvas->showLabels = true;
    // Made current so the viewport can be read here; it is restored inside each capture so later
    // paints keep the full viewport.
    canvas->makeCurrent();
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    for (int empty = 0; empty < 2; ++empty) {
        auto items = captureFeedback([&] {
            float dir[3];
            canvas->loadCamera(dir);
            // Pass 0 zeroes the width, pass 1 the height.
            glViewport(0, 0, empty == 0 ? 0 : vp[2], empty == 0 ? vp[3] : 0);
            drawResidueLabels(*canvas);
            glViewport(vp[0], vp[1], vp[2], vp[3]);
        });
        EXPECT_TRUE(items.empty()) << empty;
    }
    EXPECT_TRUE(noGlError());

    // Dropped arrays with kept counts: no label may be drawn and the paint must keep its
    // invariants.
    scenetest::dropArraysKeepCounts(m);
    EXPECT_TRUE(capturePaint().empty());
    EXPECT_TRUE(paintKeepsInvariants());
}

TEST_F(ResidueLabelTest, RegionAndLabelsTogetherKeepTheInvariants) {
    Molecule& m = canvas->model;
    makeBackbone(m, fourAlanines());
    loadTinyMap();
    canvas->showLabels = true;
    canvas->fitRotation[0][0] = 15.0f;
    for (int type = 1; type <= 3; ++type) {
        // Region 0..3 with kind 2: every type labels both ends, and types 2 and 3 take the CA-C
        // axis of residue 0 and of residue 3.
        setRegion(m, type, 2, 0, 3);
        // Region end labels ALA1 and ALA4 give 2·4 glyphs; showLabels adds ALA1, GLY2, PRO3 and
        // ALA4 at 4 each: 8 + 16 = 24.
        EXPECT_TRUE(paintKeepsInvariants()) << type;
        // Region labels (2) and residue labels (4).
        EXPECT_EQ(bitmaps(capturePaintAllFaces()).size(), 4u * 2 + 4u * 4) << type;
    }
}

}  // namespace
