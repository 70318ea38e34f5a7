// Backbone, Spacefill, Wireframe, Sticks and Ballstick under a real GL context: primitive
// counts, chain breaks, end colours, radii and the GL state a paint leaves.
#include <gtest/gtest.h>

#include "tests/view/scene_gl_fixture.h"
#include "view/scene_cache.h"

namespace {

using scenetest::AtomSpec;
using scenetest::SceneGlTest;

// Sets the canvas to Structure data on the Legacy drawing path before each test, so the feedback
// counts are those of that path.
class AtomStylesTest : public SceneGlTest {
protected:
    void SetUp() override {
        SceneGlTest::SetUp();
        // If the base fixture failed to set up, the canvas is not touched.
        if (HasFatalFailure()) return;
        canvas->dataMode = DataMode::Structure;
        canvas->sceneCache().gl().setPath(DrawPath::Legacy);
    }
    // The counts and rings of the view's meshes are those of the per-vertex drawing (the GL 1.1
    // path draws halves facing the eye, compared with it picture by picture elsewhere).
    void drawViewMeshes() { canvas->immediateDrawing = true; }
    // Sets the style and returns every primitive captured from one paint. Tests pass lighting =
    // false when they compare colours exactly.
    std::vector<FeedbackItem> paintStyle(int style, bool lighting = true) {
        canvas->renderStyle = style;
        return capturePaintAllFaces(lighting);
    }
};

// The C-alpha gaps are second - 0 and third - second. The cases bracket 7.5: gaps of 7.5 are
// joined, while 7.51 drops that tube. For example, {4.0, 11.51} has gaps 4.0 and 7.51, so one tube
// is drawn.
TEST_F(AtomStylesTest, BackboneJoinsCAlphaPairsUpToSevenAndAHalf) {
    drawViewMeshes();
    struct Case {
        float second, third;  // x of the second and third C-alpha
        int tubes;
    } cases[] = {{3.8f, 7.6f, 2}, {4.0f, 11.5f, 2}, {4.0f, 11.51f, 1}, {7.51f, 11.31f, 1},
                 {7.51f, 15.02f, 0}, {7.5f, 15.0f, 2}};
    for (const Case& c : cases) {
        // Each atom lists x, y, z, kind and then r, g, b. The second list gives each residue's
        // C-alpha atom.
        scenetest::fill(canvas->model, {{0, 0, 0, 0, 200, 0, 0}, {c.second, 0, 0, 0, 0, 200, 0},
                                        {c.third, 0, 0, 0, 0, 0, 200}},
                        {0, 1, 2});
        std::vector<FeedbackItem> items = paintStyle(RenderStyle::Backbone);
        // Each tube is 96 polygons.
        EXPECT_EQ(countTokens(items, GL_POLYGON_TOKEN), 96 * c.tubes) << c.second << " " << c.third;
        // The size check proves that the paint produced nothing but polygons.
        EXPECT_EQ((int)items.size(), 96 * c.tubes);
    }
}

TEST_F(AtomStylesTest, BackboneSkipsResiduesWithoutCAlphaAndCoincidentPairs) {
    // A -1 marks a residue without a C-alpha, which cuts the chain at that residue.
    scenetest::fill(canvas->model, {{0, 0, 0, 0, 200, 0, 0}, {3.8f, 0, 0, 0, 0, 200, 0},
                                    {3.8f, 0, 0, 0, 0, 0, 200}},
                    {0, -1, 1, 2});
    // 0-1 misses a C-alpha, 1-2 too, 2-3 coincide (not drawn, nothing undefined reaches GL).
    EXPECT_EQ(countTokens(paintStyle(RenderStyle::Backbone), GL_POLYGON_TOKEN), 0);
    // Checks the GL state left after the paint as well as the empty result.
    EXPECT_TRUE(paintKeepsInvariants());
}

TEST_F(AtomStylesTest, CapsuleEndsTakeTheirAtomsColours) {
    drawViewMeshes();
    // Backbone: the near cap in the first C-alpha's colour, body and far cap in the second's.
    scenetest::fill(canvas->model, {{0, 0, 0, 0, 250, 0, 0}, {3.8f, 0, 0, 0, 0, 0, 250}}, {0, 1},
                    {{0, 1}});
    // Drawn unlit so the polygon colours are the atom colours and can be matched exactly.
    std::vector<FeedbackItem> tube = paintStyle(RenderStyle::Backbone, false);
    // 40 of the tube's 96 polygons are the near cap; the other 56 are the body and far cap.
    EXPECT_EQ(scenetest::countColoured(tube, GL_POLYGON_TOKEN, 250, 0, 0), 40);
    EXPECT_EQ(scenetest::countColoured(tube, GL_POLYGON_TOKEN, 0, 0, 250), 56);
    // Sticks: split at the middle ring.
    std::vector<FeedbackItem> stick = paintStyle(RenderStyle::Sticks, false);
    // The stick's 144 polygons split evenly, 72 per atom colour.
    EXPECT_EQ(scenetest::countColoured(stick, GL_POLYGON_TOKEN, 250, 0, 0), 72);
    EXPECT_EQ(scenetest::countColoured(stick, GL_POLYGON_TOKEN, 0, 0, 250), 72);
    // Each stick half lies on its own atom's side of the midpoint.
    double mx, my;
    // 1.9 is the midpoint of the atoms at 0 and 3.8, projected to window x. Half a pixel is
    // allowed either way.
    projectScenePoint(scenePoint(centringTransform(canvas->model), Vec3{1.9, 0, 0}), mx, my);
    for (const FeedbackItem& item : stick) {
        scenetest::WindowBox box;
        for (const FeedbackVertex& v : item.vertices) box.add(v);
        if (scenetest::colourIs(item, 250, 0, 0))
            EXPECT_LE(box.x1, mx + 0.5);
        else
            EXPECT_GE(box.x0, mx - 0.5);
    }
}

TEST_F(AtomStylesTest, SticksHaveNoDistanceLimit) {
    drawViewMeshes();
    scenetest::fill(canvas->model, {{0, 0, 0, 0, 250, 0, 0}, {20, 0, 0, 0, 0, 0, 250}}, {0, 1},
                    {{0, 1}});
    // 20 units apart, the bonded pair still gets its full 144-polygon stick. Backbone draws
    // nothing because the gap exceeds 7.5.
    EXPECT_EQ(countTokens(paintStyle(RenderStyle::Sticks), GL_POLYGON_TOKEN), 144);
    EXPECT_EQ(countTokens(paintStyle(RenderStyle::Backbone), GL_POLYGON_TOKEN), 0);
}

TEST_F(AtomStylesTest, WireframeSplitsEachBondAtItsMidpoint) {
    // Two bonds, 0-1 and 1-2. Each is drawn as two lines, each half in its nearer atom's colour,
    // which gives the 4 lines.
    scenetest::fill(canvas->model,
                    {{0, 0, 0, 0, 250, 0, 0}, {4, 0, 0, 0, 0, 250, 0}, {4, 3, 0, 0, 0, 0, 250}}, {},
                    {{0, 1}, {1, 2}});
    for (int style : {RenderStyle::Wireframe, RenderStyle::Ballstick}) {
        std::vector<FeedbackItem> items = paintStyle(style, false);
        std::vector<FeedbackItem> lines;
        for (const FeedbackItem& item : items)
            if (scenetest::isLine(item)) lines.push_back(item);
        ASSERT_EQ(lines.size(), 4u) << style;
        EXPECT_TRUE(scenetest::colourIs(lines[0], 250, 0, 0));
        EXPECT_TRUE(scenetest::colourIs(lines[1], 0, 250, 0));
        EXPECT_TRUE(scenetest::colourIs(lines[2], 0, 250, 0));
        EXPECT_TRUE(scenetest::colourIs(lines[3], 0, 0, 250));
        double mx, my;
        // (2, 0, 0) is the midpoint of the first bond. The first line must end there and the
        // second must start there, within 0.05 px.
        projectScenePoint(scenePoint(centringTransform(canvas->model), Vec3{2, 0, 0}), mx, my);
        EXPECT_NEAR(lines[0].vertices[1].x, mx, 0.05);
        EXPECT_NEAR(lines[0].vertices[1].y, my, 0.05);
        EXPECT_NEAR(lines[1].vertices[0].x, mx, 0.05);
        EXPECT_NEAR(lines[1].vertices[0].y, my, 0.05);
        // The context is made current again before reading GL state, to check that the paint left
        // the line width at 1.
        canvas->makeCurrent();
        GLfloat width;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_FLOAT_EQ(width, 1.0f);
    }
}

// Half-width in pixels of each sphere, by colour, under a 10 pixels per unit projection.
std::vector<double> sphereHalfWidths(const std::vector<FeedbackItem>& items,
                                     const std::vector<AtomSpec>& atoms) {
    // Gathers, for each atom, every polygon in its colour into one window box. Half the box's
    // height is the sphere's projected radius.
    std::vector<double> widths;
    for (const AtomSpec& a : atoms) {
        scenetest::WindowBox box;
        for (const FeedbackItem& item : items)
            if (item.token == GL_POLYGON_TOKEN && scenetest::colourIs(item, a.r, a.g, a.b))
                for (const FeedbackVertex& v : item.vertices) box.add(v);
        // The width counts only when exactly one full sphere of 192 triangles matched that colour;
        // otherwise -1 is stored, and the later comparison then fails.
        widths.push_back(box.vertices == 192 * 3 ? (box.y1 - box.y0) / 2 : -1.0);
    }
    return widths;
}

TEST_F(AtomStylesTest, SpacefillRadiiByKindBallstickAllPointFour) {
    drawViewMeshes();
    const std::vector<AtomSpec> atoms = {{-6, 0, 0, AtomKind::Ca, 250, 0, 0},
                                         {0, 0, 0, AtomKind::O, 0, 250, 0},
                                         {6, 0, 0, AtomKind::H, 0, 0, 250}};
    scenetest::fill(canvas->model, atoms);
    // The widest ring of the 8-ring sphere lies at sin(80 degrees) of the radius; scene 0.3.
    const double ring = std::sin(80.0 * 4.0 * std::atan(1.0) / 180.0) * 0.3 * 10.0;
    std::vector<double> spacefill = sphereHalfWidths(
        captureOrtho([&] { drawSpacefillStyle(*canvas); }, 16, 12), atoms);
    const double expected[] = {1.9, 1.4, 1.1};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(spacefill[k], expected[k] * ring, 0.01) << k;
    std::vector<double> ballstick = sphereHalfWidths(
        captureOrtho([&] { drawBallstickStyle(*canvas, 0, 0, 1); }, 16, 12), atoms);
    // Ballstick draws every kind at 0.4 of that, about 1.18 px.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ballstick[k], 0.4 * ring, 0.01) << k;
}

TEST_F(AtomStylesTest, BallstickWithoutBondsStillDrawsEverySphere) {
    drawViewMeshes();
    // No bond list is given.
    scenetest::fill(canvas->model, {{0, 0, 0, 0, 250, 0, 0}, {3, 0, 0, 3, 0, 250, 0}});
    std::vector<FeedbackItem> items = paintStyle(RenderStyle::Ballstick);
    EXPECT_EQ(scenetest::countLines(items), 0);
    // Both spheres are drawn at 192 polygons each even though no lines are drawn.
    EXPECT_EQ(countTokens(items, GL_POLYGON_TOKEN), 2 * 192);
    // The spheres end with the normal (0, 0, 1).
    canvas->makeCurrent();
    GLfloat normal[4];
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    EXPECT_FLOAT_EQ(normal[2], 1.0f);
    // Spacefill needs no bonds either. Wireframe and Sticks draw nothing without them.
    EXPECT_EQ(countTokens(paintStyle(RenderStyle::Spacefill), GL_POLYGON_TOKEN), 2 * 192);
    EXPECT_EQ(scenetest::countLines(paintStyle(RenderStyle::Wireframe)), 0);
    EXPECT_EQ(countTokens(paintStyle(RenderStyle::Sticks), GL_POLYGON_TOKEN), 0);
}

TEST_F(AtomStylesTest, ArraysGoneWithCountsLeftDrawNothing) {
    scenetest::fill(canvas->model,
                    {{0, 0, 0, 0, 250, 0, 0}, {3.8f, 0, 0, 0, 0, 250, 0}, {7, 1, 0, 0, 0, 0, 250}},
                    {0, 1, 2}, {{0, 1}, {1, 2}});
    // Contact list 0 gets the pair (1, 2); the arrays are then dropped while their counts stay.
    scenetest::setContacts(canvas->model, 0, {{1, 2}});
    scenetest::dropArraysKeepCounts(canvas->model);
    // Every style from Backbone to Cartoon must paint nothing and keep the GL state.
    for (int style = RenderStyle::Backbone; style <= RenderStyle::Cartoon; ++style) {
        EXPECT_TRUE(paintStyle(style).empty()) << "style " << style;
        EXPECT_TRUE(paintKeepsInvariants()) << "style " << style;
    }
}

TEST_F(AtomStylesTest, FortyPaintsOfEveryStyleKeepTheGlState) {
    scenetest::fill(canvas->model,
                    {{0, 0, 0, 0, 250, 0, 0}, {3.8f, 0, 0, 1, 0, 250, 0}, {7, 1, 0, 3, 0, 0, 250},
                     {9, 4, 1, 5, 90, 90, 90}},
                    {0, 1, 2, 3}, {{0, 1}, {1, 2}, {2, 3}});
    scenetest::setContacts(canvas->model, 0, {{1, 3}});
    scenetest::setContacts(canvas->model, 1, {{2, 4}});
    // The axis, chessboard and specular light are switched on so that each paint also draws those
    // extras.
    canvas->showAxis = canvas->showChessboard = canvas->specularLight = true;
    for (int withMap = 0; withMap < 2; ++withMap) {
        if (withMap) {
            // The second round adds a density map with a shifted and rotated fit, so paths that
            // draw the map are covered too.
            loadTinyMap();
            canvas->fitShift[0][1] = 2;
            canvas->fitRotation[0][0] = 15;
        }
        for (int style = RenderStyle::Backbone; style <= RenderStyle::Cartoon; ++style) {
            canvas->renderStyle = style;
            for (int paint = 0; paint < 40; ++paint) {
                ::testing::AssertionResult kept = paintKeepsInvariants();
                // The first paint that breaks the state is reported, and the rest of that style's
                // 40 paints are skipped.
                if (!kept) {
                    ADD_FAILURE() << "style " << style << " map " << withMap << " paint " << paint
                                  << ": " << kept.message();
                    break;
                }
            }
        }
    }
}

}  // namespace
