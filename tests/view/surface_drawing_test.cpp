// Surface drawing: potential colours, atom-kind triangles with their fit transform, the cavity
// wire, vertices whose atoms are not atoms of the structure, and the GL state a paint leaves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "numerics/molecular_tables.h"
#include "tests/surface/mesh_checks.h"
#include "tests/view/scene_gl_fixture.h"
#include "view/scene_renderer.h"
#include "view/surface_drawing.h"
#include "view/surface_rules.h"

namespace {

namespace mt = MolecularTables;
using scenetest::AtomSpec;

// Describes one mesh vertex for setMesh, in aggregate order position, atom index, outer flag and
// potential; for example {0, 1, 0, -1, 1, 0} is a vertex at (0, 1, 0) whose atom index -1 names no
// atom, flagged outer, with potential 0.
struct VertexSpec {
    double x, y, z;
    int atom;
    uint8_t outer;
    float potential;
};

// Replaces the surface's mesh; normals +z, faces as given.
void setMesh(MolecularSurface& s, const std::vector<VertexSpec>& vs,
             const std::vector<std::array<int, 3>>& fs) {
    // Vertices start value-initialised, so any MeshVertex field not copied below is zero.
    std::vector<MeshVertex> vertices(vs.size(), MeshVertex{});
    for (size_t k = 0; k < vs.size(); ++k) {
        MeshVertex& v = vertices[k];
        v.x = vs[k].x;
        v.y = vs[k].y;
        v.z = vs[k].z;
        v.normal = {0, 0, 1};
        v.atom = vs[k].atom;
        v.outer = vs[k].outer;
        v.potential = vs[k].potential;
    }
    meshchecks::setMesh(s, vertices, fs);
    // Every face is flagged outer, so any difference the cavity wire makes between faces comes
    // from the vertex outer flags alone.
    for (int k = 0; k < s.faceCount; ++k) s.faces[k].outer = 1;
    // Unit scales and a zero translation make mesh coordinates equal Ångström coordinates; the
    // fit-transform test overrides meshScale and meshTranslation after this call.
    s.scale = s.meshScale = 1.0;
    s.translation = s.meshTranslation = {0, 0, 0};
    s.meshSource = MeshSource::Atoms;
}

// Compares only red, green and blue, each within tol; alpha is checked separately where it
// matters.
bool colourNear(const FeedbackVertex& v, float r, float g, float b, float tol = 0.01f) {
    return std::fabs(v.r - r) < tol && std::fabs(v.g - g) < tol && std::fabs(v.b - b) < tol;
}

// Atom 0 has kind 3 and takes colour 3. Atom 1 exists but has kind 99 and still falls back to
// colour 10, like -1, 2 and 1 << 30, which name no atom. An empty molecule falls back for index 0
// too.
TEST(SurfaceRules, AVertexAtomOutsideTheStructureTakesTheOtherColour) {
    Molecule m;
    scenetest::fill(m, {{0, 0, 0, 3, 0, 0, 0}, {1, 0, 0, 99, 0, 0, 0}});
    EXPECT_EQ(vertexAtomColor(m, 0), mt::atomKindColors[3]);
    for (int atom : {-1, 2, 1 << 30, 1}) EXPECT_EQ(vertexAtomColor(m, atom), mt::atomKindColors[10]) << atom;
    Molecule empty;
    EXPECT_EQ(vertexAtomColor(empty, 0), mt::atomKindColors[10]);
}

// A positive finite scale gives its reciprocal (4 gives 0.25); zero, negative, NaN and infinite
// scales all give 1 instead of an infinite, negative or NaN factor.
TEST(SurfaceRules, InverseScaleOfUnusableScalesIsOne) {
    EXPECT_FLOAT_EQ(meshInverseScale(4.0), 0.25f);
    for (double s : {0.0, -2.0, (double)NAN, (double)INFINITY}) EXPECT_EQ(meshInverseScale(s), 1.0f) << s;
}

class SurfaceDrawingTest : public scenetest::SceneGlTest {
protected:
    void SetUp() override {
        SceneGlTest::SetUp();
        // Two atoms: box centre (1, 0, 0).
        scenetest::fill(canvas->model, {{0, 0, 0, 2, 9, 9, 9}, {2, 0, 0, 3, 9, 9, 9}}, {0});
        // Structure mode is required: the last broken-mesh test shows that the Mesh, Trajectory,
        // Map and FitSet modes draw no surface.
        canvas->dataMode = DataMode::Structure;
    }
    MolecularSurface& surface() { return canvas->surface; }
};

TEST_F(SurfaceDrawingTest, PotentialsRunFromRedThroughWhiteToBlue) {
    // One face per potential, stored counter-clockwise seen from +z.
    const float potentials[5] = {-2.0f, -0.25f, 0.0f, 0.5f, 3.0f};
    // The expected colours fade from white by |p| with full saturation at |p| = 1: -0.25 lowers
    // green and blue to 0.75, and 0.5 lowers red and green to 0.5. -2 clamps to pure red and 3 to
    // pure blue.
    const float expected[5][3] = {{1, 0, 0}, {1, 0.75f, 0.75f}, {1, 1, 1}, {0.5f, 0.5f, 1}, {0, 0, 1}};
    std::vector<VertexSpec> vs;
    std::vector<std::array<int, 3>> fs;
    for (int k = 0; k < 5; ++k) {
        // Faces are spaced 3 units apart along x, so the five unit triangles never overlap in the
        // capture.
        double x = 3.0 * k;
        vs.push_back({x, 0, 0, 0, 1, potentials[k]});
        vs.push_back({x + 1, 0, 0, 0, 1, potentials[k]});
        vs.push_back({x, 1, 0, 0, 1, potentials[k]});
        fs.push_back({3 * k, 3 * k + 1, 3 * k + 2});
    }
    setMesh(surface(), vs, fs);
    canvas->colorScheme = ColorScheme::Potential;
    canvas->surfaceMode = SurfaceMode::Cavity;  // the scheme alone decides

    std::vector<FeedbackItem> items = captureOrtho([&] { drawPotentialMesh(*canvas); }, 10, 10);
    ASSERT_EQ(countTokens(items, GL_POLYGON_TOKEN), 5) << "sent reversed, culled at the front";
    // items[k] is matched with potentials[k], which relies on the faces coming out one polygon
    // each, in mesh order.
    for (int k = 0; k < 5; ++k)
        for (const FeedbackVertex& v : items[k].vertices)
            EXPECT_TRUE(colourNear(v, expected[k][0], expected[k][1], expected[k][2]))
                << k << ": " << v.r << " " << v.g << " " << v.b;

    // The whole paint draws the potential surface and no wire.
    std::vector<FeedbackItem> paint = capturePaintAllFaces(false);
    // In the Potential scheme the full paint gives the same five polygons and no lines, even
    // though the surface mode is Cavity.
    EXPECT_EQ(countTokens(paint, GL_POLYGON_TOKEN), 5);
    EXPECT_EQ(scenetest::countLines(paint), 0);
    EXPECT_TRUE(paintKeepsInvariants());
}

TEST_F(SurfaceDrawingTest, AtomKindTrianglesAreTranslucentAndRangeChecked) {
    // Vertex atoms 0 (N), 1 (O) and -1, 7 (no such atom).
    setMesh(surface(), {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0}, {0, 1, 0, -1, 1, 0}, {1, 1, 0, 7, 1, 0}},
            {{0, 1, 2}, {1, 3, 2}});
    // The next call is drawAtomKindMesh itself, so the surface mode does not choose the drawer
    // here; the paints at the end do.
    canvas->surfaceMode = SurfaceMode::Sas;
    std::vector<FeedbackItem> items = captureOrtho([&] { drawAtomKindMesh(*canvas); }, 10, 10);
    ASSERT_EQ(countTokens(items, GL_POLYGON_TOKEN), 2);
    // Sent first, third, second.
    const uint8_t* order[3] = {mt::atomKindColors[2], mt::atomKindColors[10], mt::atomKindColors[3]};
    // Each vertex of face 0 must carry its atom-kind colour with alpha 88/255, which makes the
    // surface translucent.
    for (int c = 0; c < 3; ++c) {
        const FeedbackVertex& v = items[0].vertices[c];
        EXPECT_TRUE(colourNear(v, order[c][0] / 255.0f, order[c][1] / 255.0f, order[c][2] / 255.0f)) << c;
        EXPECT_NEAR(v.a, 88 / 255.0f, 0.01) << c;
    }
    // Face 1 sent as atoms 1, -1, 7: O, then "other" twice.
    EXPECT_TRUE(colourNear(items[1].vertices[0], 1, 0, 0));
    for (int c : {1, 2}) EXPECT_TRUE(colourNear(items[1].vertices[c], 0, 1, 1)) << c;
    // Each of the three surface modes must paint without disturbing the fixture's invariants.
    for (int mode : {SurfaceMode::Vms, SurfaceMode::Sas, SurfaceMode::Ses}) {
        canvas->surfaceMode = mode;
        EXPECT_TRUE(paintKeepsInvariants()) << mode;
    }
}

TEST_F(SurfaceDrawingTest, AtomKindSurfaceFollowsTheFitTransformButThePotentialSurfaceDoesNot) {
    setMesh(surface(), {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 1, 0}}, {{0, 1, 2}});
    surface().meshScale = 2.0;            // grid units: the face spans 0.5 A
    surface().meshTranslation = {1, 0, 0};  // grid (0, 0, 0) is at -1 A
    // Captures one draw and returns the lower-left window corner (x0, y0) of every vertex it
    // produced. The EXPECT_GT check fails the test if nothing was drawn, since the corner would
    // then mean nothing.
    auto centreOf = [&](const std::function<void()>& draw) {
        std::vector<FeedbackItem> items = captureOrtho(draw, 10, 10);
        scenetest::WindowBox box;
        for (const FeedbackItem& item : items)
            for (const FeedbackVertex& v : item.vertices) box.add(v);
        EXPECT_GT(box.vertices, 0);
        return std::make_pair(box.x0, box.y0);
    };
    const float pixelsPerUnit = canvas->GetClientSize().x / 20.0f;
    // Lower-left corner at 0.3 (-1 - 1) = -0.6 scene units without a map.
    auto plain = centreOf([&] { drawAtomKindMesh(*canvas); });
    // Worked example: with a 320-pixel-wide client, pixelsPerUnit is 16, so x0 is 160 - 0.6 × 16 =
    // 150.4.
    EXPECT_NEAR(plain.first, canvas->GetClientSize().x / 2.0f - 0.6f * pixelsPerUnit, 0.05);

    loadTinyMap();
    // The structure is shifted by 10 Å along x inside the map's frame.
    canvas->fitShift[0][0] = 10.0f;
    auto moved = centreOf([&] { drawAtomKindMesh(*canvas); });
    // With a map the structure sits in the map's frame, whose centre o is at the scene
    // origin: 0.3 (c + shift + (p - c) - o).
    const float o = (float)fitFrameCentre(*canvas).x;
    // The plain draw gives 0.3 (p - c) and the mapped draw gives 0.3 (c + shift + (p - c) - o).
    // Their difference is 0.3 (c + shift - o), which is 0.3 (1 + 10 - o) with c = 1 from the two
    // atoms.
    EXPECT_NEAR(moved.first - plain.first, 0.3f * (10.0f + 1.0f - o) * pixelsPerUnit, 0.05);
    auto potential = centreOf([&] { drawPotentialMesh(*canvas); });
    // The potential mesh lands where the unmapped atom-kind mesh did, so the map and fitShift
    // leave it unmoved.
    EXPECT_NEAR(potential.first, plain.first, 0.05);
}

// Face 1 {1, 3, 2} has outer flags 1, 0, 1 and face 2 {3, 4, 5} has 0, 0, 0. Each edge of both
// faces is drawn, giving 2 × 3 = 6 lines. The two faces share only vertex 3, so no edge is counted
// twice.
TEST_F(SurfaceDrawingTest, CavityWireDrawsEveryEdgeOfFacesWithACornerOffTheOuterSurface) {
    // Face 0: all corners outer (skipped); face 1: one corner 0; face 2: all corners 0.
    setMesh(surface(),
            {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 0}, {1, 1, 0, 1, 0, 0},
             {2, 0, 0, 5, 0, 0}, {2, 1, 0, -3, 0, 0}},
            {{0, 1, 2}, {1, 3, 2}, {3, 4, 5}});
    canvas->surfaceMode = SurfaceMode::Cavity;
    std::vector<FeedbackItem> items = captureOrtho([&] { drawCavityWire(*canvas); }, 10, 10);
    EXPECT_EQ(scenetest::countLines(items), 6);
    EXPECT_EQ(countTokens(items, GL_POLYGON_TOKEN), 0);
    // Opaque atom colours; unknown atoms in the colour of "other".
    for (const FeedbackItem& item : items)
        for (const FeedbackVertex& v : item.vertices) EXPECT_NEAR(v.a, 1.0f, 0.01);
    EXPECT_TRUE(paintKeepsInvariants());
    // The wire must leave the line width at 1 after the paint.
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
}

TEST_F(SurfaceDrawingTest, BrokenOrEmptyMeshesDrawNothingAndOtherDataModesNone) {
    // A face naming a vertex beyond the array is skipped; the good one is drawn.
    setMesh(surface(), {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}},
            {{0, 1, 2}, {0, 1, 3}, {-1, 1, 2}});
    // Only face 0 is valid; {0, 1, 3} names vertex 3 of three and {-1, 1, 2} a negative index. Vms
    // draws it as one polygon and Cavity as three lines, because every vertex here is off the
    // outer surface, so the sum is 1 in both modes.
    for (int mode : {SurfaceMode::Vms, SurfaceMode::Cavity}) {
        canvas->surfaceMode = mode;
        std::vector<FeedbackItem> items = capturePaintAllFaces(false);
        EXPECT_EQ(countTokens(items, GL_POLYGON_TOKEN) + scenetest::countLines(items) / 3, 1) << mode;
    }
    // An empty mesh produces no feedback at all in Ses mode and leaves the invariants intact.
    setMesh(surface(), {}, {});
    canvas->surfaceMode = SurfaceMode::Ses;
    EXPECT_TRUE(capturePaintAllFaces(false).empty());
    EXPECT_TRUE(paintKeepsInvariants());

    setMesh(surface(), {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}}, {{0, 1, 2}});
    // A valid mesh and the Potential scheme still draw nothing outside Structure mode.
    for (int mode : {DataMode::Mesh, DataMode::Trajectory, DataMode::Map, DataMode::FitSet}) {
        canvas->dataMode = mode;
        canvas->colorScheme = ColorScheme::Potential;
        EXPECT_TRUE(capturePaintAllFaces(false).empty()) << mode;
    }
}

TEST_F(SurfaceDrawingTest, CullingIsOnWithTheBackSideAfterEachSurface) {
    // Vertex 1 is off the outer surface so that the Cavity case has a wire to draw.
    setMesh(surface(), {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 1, 0}}, {{0, 1, 2}});
    const int modes[3][2] = {{ColorScheme::Potential, SurfaceMode::Vms},
                             {ColorScheme::Group, SurfaceMode::Ses},
                             {ColorScheme::Group, SurfaceMode::Cavity}};
    for (const auto& c : modes) {
        canvas->colorScheme = c[0];
        canvas->surfaceMode = c[1];
        // After each surface kind, back-face culling must be on again, whatever culling the drawer
        // used.
        ASSERT_TRUE(paintNow());
        GLint side = 0;
        glGetIntegerv(GL_CULL_FACE_MODE, &side);
        EXPECT_EQ(side, GL_BACK) << c[1];
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << c[1];
        EXPECT_TRUE(paintKeepsInvariants()) << c[1];
    }
}

}  // namespace
