// The frame of the scene renderer under a real GL context: empty scenes, axis, chessboard,
// specular light, contact lines, centring and the fit transform.
#include "view/scene_renderer.h"

#include <gtest/gtest.h>

#include "model/fit_transform.h"
#include "tests/view/scene_gl_fixture.h"

namespace {

using scenetest::SceneGlTest;

// An empty subclass so these tests run as their own suite over the shared GL fixture.
class SceneRendererTest : public SceneGlTest {};

TEST_F(SceneRendererTest, NothingLoadedDrawsNothingAndTurnsLight3Off) {
    canvas->makeCurrent();
    // Switched on first so the test shows that the paint itself turns GL_LIGHT3 off while the
    // specular option is off.
    glEnable(GL_LIGHT3);
    std::vector<FeedbackItem> items = capturePaintAllFaces();
    EXPECT_TRUE(items.empty()) << items.size() << " primitives";
    EXPECT_FALSE(glIsEnabled(GL_LIGHT3));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT4));
    EXPECT_TRUE(paintKeepsInvariants());
}

TEST_F(SceneRendererTest, AxisIsNineLinesOfTwentyInTheCameraFrame) {
    // Half sizes 32 by 24 over the 320 by 240 pixel view give 5 pixels per unit on both axes, with
    // the origin at window (160, 120).
    std::vector<FeedbackItem> items = captureOrtho([] { drawAxis(); }, 32, 24);
    ASSERT_EQ(countTokens(items, GL_LINE_TOKEN), 9);
    // Three lines of each pure colour, one colour per axis.
    EXPECT_EQ(scenetest::countColoured(items, GL_LINE_TOKEN, 255, 0, 0), 3);
    EXPECT_EQ(scenetest::countColoured(items, GL_LINE_TOKEN, 0, 255, 0), 3);
    EXPECT_EQ(scenetest::countColoured(items, GL_LINE_TOKEN, 0, 0, 255), 3);
    // The x axis runs from -20 to 20: window x 160 -/+ 20 x 5 pixels.
    const FeedbackItem& x = items[0];
    EXPECT_NEAR(x.vertices[0].x, 60, 0.01);
    EXPECT_NEAR(x.vertices[1].x, 260, 0.01);
    EXPECT_NEAR(x.vertices[0].y, 120, 0.01);

    canvas->showAxis = true;
    std::vector<FeedbackItem> paint = capturePaintAllFaces();
    EXPECT_GT(countTokens(paint, GL_LINE_TOKEN), 0);  // the rest lies outside the frustum
    EXPECT_LE(countTokens(paint, GL_LINE_TOKEN), 9);
}

TEST_F(SceneRendererTest, ChessboardSquaresColoursAndExtent) {
    // 640 x 480 units over 320 x 240 pixels: window = (world + (320, 240)) / 2. Feedback
    // returns each rectangle as two triangles.
    std::vector<FeedbackItem> items = captureOrtho([] { drawChessboard(); }, 320, 240);
    // 196 squares is the 14 by 14 board, each square fed back as two triangles.
    ASSERT_EQ(countTokens(items, GL_POLYGON_TOKEN), 2 * 196);
    EXPECT_EQ(scenetest::countColoured(items, GL_POLYGON_TOKEN, 128, 128, 128), 2 * 98);
    EXPECT_EQ(scenetest::countColoured(items, GL_POLYGON_TOKEN, 255, 255, 255), 2 * 98);
    scenetest::WindowBox board;
    for (const FeedbackItem& item : items)
        for (const FeedbackVertex& v : item.vertices) board.add(v);
    // Each window value goes back to world units by doubling it and taking off the half view size,
    // giving the -140..140 by -120..160 board of the layout test.
    EXPECT_NEAR(board.x0 * 2 - 320, -140, 0.01);
    EXPECT_NEAR(board.x1 * 2 - 320, 140, 0.01);
    EXPECT_NEAR(board.y0 * 2 - 240, -120, 0.01);
    EXPECT_NEAR(board.y1 * 2 - 240, 160, 0.01);
    // The first square is the lower-left one and grey; the second is white.
    scenetest::WindowBox first;
    // The first two triangles together make the first square.
    for (int k = 0; k < 2; ++k)
        for (const FeedbackVertex& v : items[k].vertices) first.add(v);
    EXPECT_NEAR(first.x0 * 2 - 320, -140, 0.01);
    EXPECT_NEAR(first.y0 * 2 - 240, -120, 0.01);
    EXPECT_NEAR(first.x1 * 2 - 320, -120, 0.01);
    EXPECT_NEAR(first.y1 * 2 - 240, -100, 0.01);
    EXPECT_TRUE(scenetest::colourIs(items[0], 128, 128, 128));
    EXPECT_TRUE(scenetest::colourIs(items[1], 128, 128, 128));
    EXPECT_TRUE(scenetest::colourIs(items[2], 255, 255, 255));
    // Lighting and GL_LIGHT4 come back on.
    canvas->makeCurrent();
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT4));

    // In a real paint the board goes through the scene camera, so only part of it may be seen; any
    // polygon shows it was drawn.
    canvas->showChessboard = true;
    EXPECT_GT(countTokens(capturePaintAllFaces(), GL_POLYGON_TOKEN), 0);
    EXPECT_TRUE(paintKeepsInvariants());
}

TEST_F(SceneRendererTest, SpecularLightFollowsTheOptionOnEveryPaint) {
    canvas->specularLight = true;
    // Two paints in a row show the light is set from the option on each paint, not left as the
    // previous paint had it.
    ASSERT_TRUE(paintNow());
    EXPECT_TRUE(glIsEnabled(GL_LIGHT3));
    GLfloat position[4], specular[4];
    glGetLightfv(GL_LIGHT3, GL_POSITION, position);  // eye coordinates
    glGetLightfv(GL_LIGHT3, GL_SPECULAR, specular);
    // The expected position is in eye coordinates, as GL stores a light position after the
    // model-view matrix in force when it was set.
    EXPECT_FLOAT_EQ(position[0], -200);
    EXPECT_FLOAT_EQ(position[1], -200);
    EXPECT_FLOAT_EQ(position[2], 20);
    EXPECT_FLOAT_EQ(specular[0], 0.2f);
    canvas->specularLight = false;
    ASSERT_TRUE(paintNow());
    // With the option off the light goes off while GL_LIGHT4 and lighting stay on.
    EXPECT_FALSE(glIsEnabled(GL_LIGHT3));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT4));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

// Three residues numbered 1..3 near the origin, the second without a C-alpha atom.
class ContactLinesTest : public SceneGlTest {
protected:
    void SetUp() override {
        SceneGlTest::SetUp();
        // Stops when the base setup failed fatally, as canvas then cannot be used.
        if (HasFatalFailure()) return;
        scenetest::fill(canvas->model,
                        {{1, 0, 0, 0, 255, 255, 0}, {5, 0, 0, 1, 255, 255, 0},
                         {7, 2, 1, 0, 0, 255, 255}},
                        {0, -1, 2}, {}, 1);
        // Set 0 resolves only (1, 3): residue 2 has no C-alpha, 77 is above the largest number 3,
        // and -5000 falls below -1000. Set 1 resolves only (3, 1).
        scenetest::setContacts(canvas->model, 0, {{1, 3}, {1, 2}, {1, 77}, {-5000, 3}});
        scenetest::setContacts(canvas->model, 1, {{3, 1}, {2, 3}});
    }

    // Vertices of the contact line and bounds of everything else of one paint.
    std::vector<FeedbackVertex> lineAndRest(scenetest::WindowBox& rest) {
        // Only the vertices of the last line fed back are kept, so callers leave a single contact
        // line in play.
        std::vector<FeedbackVertex> line;
        for (const FeedbackItem& item : capturePaintAllFaces()) {
            if (scenetest::isLine(item))
                line = item.vertices;
            else
                for (const FeedbackVertex& v : item.vertices) rest.add(v);
        }
        return line;
    }
};

TEST_F(ContactLinesTest, UnresolvablePairsAreSkippedQuietly) {
    testsupport::StdoutCapture out;
    std::vector<FeedbackItem> items = capturePaintAllFaces();
    // Skipped pairs must print nothing.
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(scenetest::countLines(items), 2);  // one of each set
    EXPECT_TRUE(paintKeepsInvariants());
    canvas->makeCurrent();
    // After the paint the stipple is off and the width back at 1, the GL defaults, so contact
    // drawing leaves no line state behind.
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
    GLfloat width;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_FLOAT_EQ(width, 1.0f);
}

TEST_F(ContactLinesTest, NoResidueTableDrawsNoLine) {
    scenetest::dropArraysKeepCounts(canvas->model);
    // A fresh pair is put in set 0 so only the dropped residue table can stop its line.
    scenetest::setContacts(canvas->model, 0, {{1, 3}});
    EXPECT_EQ(scenetest::countLines(capturePaintAllFaces()), 0);
}

TEST_F(ContactLinesTest, LinesJoinTheCAlphaAtomsAndIgnoreTheFitTransform) {
    canvas->model.contactSetCounts[1] = 0;
    // The counts cut the sets to their first pairs: set 1 draws nothing and set 0 only (1, 3).
    canvas->model.contactSetCounts[0] = 1;  // the pair (1, 3)
    canvas->dataMode = DataMode::Structure;
    // Spacefill gives spheres, the rest of the paint whose bounds show where the fit moves the
    // structure.
    canvas->renderStyle = RenderStyle::Spacefill;
    // The C-alpha atoms of residues 1 and 3, atoms 0 and 2.
    const Vec3 ca1 = {1, 0, 0}, ca3 = {7, 2, 1};

    scenetest::WindowBox plainSpheres;
    std::vector<FeedbackVertex> plain = lineAndRest(plainSpheres);
    ASSERT_EQ(plain.size(), 2u);
    SceneTransform centring = centringTransform(canvas->model);
    double wx, wy;
    // The line ends are the C-alpha positions under the centring transform, projected through the
    // paint's camera.
    projectScenePoint(scenePoint(centring, ca1), wx, wy);
    EXPECT_NEAR(plain[0].x, wx, 0.05);
    EXPECT_NEAR(plain[0].y, wy, 0.05);
    projectScenePoint(scenePoint(centring, ca3), wx, wy);
    EXPECT_NEAR(plain[1].x, wx, 0.05);
    EXPECT_NEAR(plain[1].y, wy, 0.05);
    ASSERT_GT(plainSpheres.vertices, 0);
    EXPECT_NEAR(plainSpheres.midX(), 160, 1.5);  // the spheres are centred too

    // With a map and a slot-0 shift the spheres move into the map's frame; the line stays.
    loadTinyMap();
    // With a map loaded, a slot-0 x shift of 6 moves the spheres by the fit; the line is compared
    // with the plain one below.
    canvas->fitShift[0][0] = 6;
    scenetest::WindowBox shiftedSpheres;
    std::vector<FeedbackVertex> shifted = lineAndRest(shiftedSpheres);
    ASSERT_EQ(shifted.size(), 2u);
    ASSERT_GT(shiftedSpheres.vertices, 0);
    SceneTransform fitted = mainTransformOf(*canvas);
    ASSERT_TRUE(fitted.applyFit);
    projectScenePoint(scenePoint(fitted, boxCentre(canvas->model)), wx, wy);
    // Above 175 pixels shows the fitted centre is well off the 160 middle, so line ends equal to
    // the plain ones mean the line ignores the fit.
    EXPECT_GT(wx, 175);
    EXPECT_NEAR(shiftedSpheres.midX(), wx, 1.5);
    EXPECT_NEAR(shiftedSpheres.midY(), wy, 1.5);

    // Turns about z and x change how the spheres project, and the turned line must still match the
    // plain one.
    canvas->fitRotation[0][2] = 30;
    canvas->fitRotation[0][0] = 50;
    scenetest::WindowBox turnedSpheres;
    std::vector<FeedbackVertex> turned = lineAndRest(turnedSpheres);
    ASSERT_EQ(turned.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(shifted[k].x, plain[k].x, 1e-3);
        EXPECT_NEAR(shifted[k].y, plain[k].y, 1e-3);
        EXPECT_NEAR(turned[k].x, plain[k].x, 1e-3);
        EXPECT_NEAR(turned[k].y, plain[k].y, 1e-3);
    }
    // The summed change of the spheres' box width and height must pass a pixel, showing the turn
    // reached the spheres.
    EXPECT_GT(std::fabs(turnedSpheres.y1 - turnedSpheres.y0 - (shiftedSpheres.y1 - shiftedSpheres.y0)) +
                  std::fabs(turnedSpheres.x1 - turnedSpheres.x0 - (shiftedSpheres.x1 - shiftedSpheres.x0)),
              1.0f);
    EXPECT_TRUE(paintKeepsInvariants());
}

// A structure far from the origin, symmetric about its box centre.
class CentringTest : public SceneGlTest {
protected:
    void SetUp() override {
        SceneGlTest::SetUp();
        if (HasFatalFailure()) return;
        // The middle atom is at the box centre, so a centred paint puts the structure's middle on
        // the window middle (160, 120).
        const float cx = 500, cy = -300, cz = 1000;
        scenetest::fill(canvas->model,
                        {{cx - 3.5f, cy, cz, 0, 200, 50, 50},
                         {cx, cy, cz, 0, 50, 200, 50},
                         {cx + 3.5f, cy, cz, 0, 50, 50, 200}},
                        {0, 1, 2}, {{0, 1}, {1, 2}});
        canvas->dataMode = DataMode::Structure;
    }
};

TEST_F(CentringTest, EveryAtomStyleDrawsTheStructureOnTheViewportCentre) {
    // Steps through the styles from Backbone to Ballstick as consecutive integers; the bonds and
    // C-alpha residues give each style something to draw.
    for (int style = RenderStyle::Backbone; style <= RenderStyle::Ballstick; ++style) {
        canvas->renderStyle = style;
        std::vector<FeedbackItem> items = capturePaintAllFaces();
        scenetest::WindowBox box;
        for (const FeedbackItem& item : items)
            for (const FeedbackVertex& v : item.vertices) box.add(v);
        ASSERT_GT(box.vertices, 0) << "style " << style;
        EXPECT_NEAR(box.midX(), 160, 1.0) << "style " << style;
        EXPECT_NEAR(box.midY(), 120, 1.5) << "style " << style;
    }
}

}  // namespace
