/*
 * Tests the 3D view canvas at two levels. Plain helpers are checked without a window: the spin
 * step, the viewing direction and the projection aspect. A shown canvas from the ViewCanvasTest
 * fixture is then checked for its start fields, the fixed GL state and lighting, the viewport and
 * perspective, the clear colour, the camera matrix and the movie spin through direct paints and
 * the event loop. A canvas under a hidden parent must not become current until it is shown. The
 * harness tests check the fixture's own tools: feedback capture, resizing, pixel read-back and the
 * paint invariant check.
 */
#include "view/view_canvas.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>

#include "tests/view/gl_harness.h"
#include "view/trackball.h"

namespace {

// Column-major 4x4 identity, passed as the trackball matrix so the viewing direction depends on
// the spin angle alone.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Each case gives movie, current angle and expected next angle. With movie on, the angle steps by
// one and wraps 359 to 0; with movie off, any angle goes back to 0.
TEST(PaintRoad, SpinAdvancesWrapsAndResets) {
    struct Case {
        bool movie;
        int spin;
        int next;
    } cases[] = {{true, 0, 1}, {true, 358, 359}, {true, 359, 0}, {false, 0, 0}, {false, 123, 0},
                 {false, 359, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(nextSpinAngle(c.movie, c.spin), c.next) << c.movie << " " << c.spin;
}

TEST(PaintRoad, ViewingDirectionAtStartLooksDownTheTilt) {
    float dir[3];
    viewingDirection(0, kIdentity, dir);
    // 4 * atan(1) is pi, so t is -70 degrees in radians, the start tilt about x. At spin 0 the
    // unit direction is therefore (0, sin t, cos t).
    double t = -70.0 * 4.0 * std::atan(1.0) / 180.0;
    EXPECT_NEAR(dir[0], 0.0, 1e-6);
    EXPECT_NEAR(dir[1], std::sin(t), 1e-6);
    EXPECT_NEAR(dir[2], std::cos(t), 1e-6);
}

TEST(PaintRoad, ViewingDirectionFollowsSpinAndTrackball) {
    double t = -70.0 * 4.0 * std::atan(1.0) / 180.0;
    // A 90 degree spin turns the tilted component about z, moving it from y into x while z keeps
    // cos t.
    float dir[3];
    viewingDirection(90, kIdentity, dir);  // a = sin t, b = 0
    EXPECT_NEAR(dir[0], std::sin(t), 1e-6);
    EXPECT_NEAR(dir[1], 0.0, 1e-6);
    EXPECT_NEAR(dir[2], std::cos(t), 1e-6);

    // A quarter turn of the trackball about z: the direction is read through m's rows 0..2
    // of each column, i.e. the inverse rotation applied to the eye-space direction.
    float q[4];
    float axis[3] = {0, 0, 1};
    // atan(1) * 2 is pi / 2, a quarter turn about z, which quat2glmatrix turns into a column-major
    // GL matrix.
    axis2quat(axis, (float)(std::atan(1.0) * 2.0), q);
    float m[16];
    quat2glmatrix(m, q);
    viewingDirection(0, m, dir);
    float a = 0.0f, b = sinf((float)t), c = cosf((float)t);
    EXPECT_NEAR(dir[0], a * m[0] + b * m[1] + c * m[2], 1e-6);
    EXPECT_NEAR(dir[1], a * m[4] + b * m[5] + c * m[6], 1e-6);
    EXPECT_NEAR(dir[2], a * m[8] + b * m[9] + c * m[10], 1e-6);
    // A rotation keeps length, so the direction stays a unit vector after the trackball is
    // applied.
    double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    EXPECT_NEAR(len, 1.0, 1e-5);
    EXPECT_GT(std::fabs(dir[0]), 0.5);  // the y component moved into x
}

TEST(PaintRoad, AspectTakesZeroHeightAsOne) {
    // The aspect is width over height, with a height of 0 taken as 1. So 200 by 0 gives 200 and 0
    // by 0 gives 0, never a division by zero.
    EXPECT_DOUBLE_EQ(projectionAspect(320, 240), 320.0 / 240.0);
    EXPECT_DOUBLE_EQ(projectionAspect(200, 0), 200.0);
    EXPECT_DOUBLE_EQ(projectionAspect(0, 0), 0.0);
}

// Fixture alias. The canvas it provides is 320 by 240 and already current, as the viewport test
// below reads.
class ViewCanvasGlTest : public ViewCanvasTest {};

TEST_F(ViewCanvasGlTest, StartsWithTheDefaultsOfTheView) {
    EXPECT_TRUE(canvas->hasGLContext());
    EXPECT_EQ(canvas->trajectoryFrame, 0);
    EXPECT_EQ(canvas->dataMode, DataMode::NoData);
    EXPECT_EQ(canvas->surfaceMode, SurfaceMode::Unset);
    EXPECT_EQ(canvas->mapDisplay, MapDisplay::Unset);
    EXPECT_EQ(canvas->fitModelCount, 0);
    EXPECT_EQ(canvas->selectedFitModel, 0);
    for (int s = 0; s < kFitSlotCount; ++s)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(canvas->fitShift[s][k], 0.0f);
            EXPECT_EQ(canvas->fitRotation[s][k], 0.0f);
        }
    EXPECT_FALSE(canvas->showAxis || canvas->showFps || canvas->showLabels ||
                 canvas->whiteBackground || canvas->showChessboard || canvas->movie ||
                 canvas->playTrajectory || canvas->smoothShading || canvas->specularLight);
    EXPECT_EQ(canvas->renderStyle, RenderStyle::Cartoon);
    EXPECT_EQ(canvas->colorScheme, ColorScheme::Group);
    EXPECT_EQ(canvas->trajectoryTick, 0);
    EXPECT_EQ(canvas->panX, 0.0f);
    EXPECT_EQ(canvas->panY, 0.0f);
    EXPECT_EQ(canvas->cameraZ, -20.0f);
    EXPECT_EQ(canvas->spinAngle, 0);
    EXPECT_EQ(canvas->fpsFrames, 0);
    EXPECT_EQ(canvas->fps, 0.0f);
    EXPECT_EQ(canvas->fontBuffer, nullptr);
    EXPECT_NE(canvas->fontBase, 0u);
    EXPECT_NE(canvas->quadric, nullptr);
    EXPECT_EQ(canvas->lastMouseX, 0.0f);
    EXPECT_EQ(canvas->lastMouseY, 0.0f);
    const float identity[4] = {0, 0, 0, 1};
    // The trackball quaternion is stored as (x, y, z, w), so (0, 0, 0, 1) is no rotation.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(canvas->trackballQuat[i], identity[i]);
    EXPECT_EQ(canvas->sphereMesh.vertexCount, 98);
    EXPECT_EQ(canvas->tubeMesh.vertexCount, 50);
    EXPECT_EQ(canvas->stickMesh.vertexCount, 74);
    EXPECT_GT(canvas->cylinderMesh.vertexCount, 0);
    EXPECT_TRUE(canvas->HasFlag(wxFULL_REPAINT_ON_RESIZE));
    EXPECT_EQ(canvas->GetName(), "TestGLCanvas");
}

TEST_F(ViewCanvasGlTest, FixedStateAndLightingOfInitGL) {
    GlStateSnapshot s = snapshotGlState();
    EXPECT_TRUE(fixedStateEnabled(s));
    EXPECT_TRUE(glIsEnabled(GL_DITHER));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint v = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &v);
    EXPECT_EQ(v, GL_LEQUAL);
    glGetIntegerv(GL_SHADE_MODEL, &v);
    EXPECT_EQ(v, GL_SMOOTH);
    glGetIntegerv(GL_BLEND_SRC, &v);
    EXPECT_EQ(v, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST, &v);
    EXPECT_EQ(v, GL_ONE_MINUS_SRC_ALPHA);
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &v);
    EXPECT_EQ(v, GL_AMBIENT_AND_DIFFUSE);
    GLfloat f[4];
    // Light 4 and the material values are set by the canvas's GL start-up. Only the first
    // component of each is compared.
    glGetLightfv(GL_LIGHT4, GL_DIFFUSE, f);
    EXPECT_FLOAT_EQ(f[0], 0.3f);
    glGetLightfv(GL_LIGHT4, GL_SPECULAR, f);
    EXPECT_FLOAT_EQ(f[0], 0.4f);
    // Stored in eye coordinates with an identity model-view: fixed to the viewer.
    glGetLightfv(GL_LIGHT4, GL_POSITION, f);
    EXPECT_FLOAT_EQ(f[0], 10.0f);
    EXPECT_FLOAT_EQ(f[1], 10.0f);
    EXPECT_FLOAT_EQ(f[2], 100.0f);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, f);
    EXPECT_FLOAT_EQ(f[0], 0.1f);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, f);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    glGetMaterialfv(GL_BACK, GL_SPECULAR, f);
    EXPECT_FLOAT_EQ(f[0], 0.2f);
    EXPECT_TRUE(noGlError());
}

TEST_F(ViewCanvasGlTest, ProjectionFollowsTheClientSize) {
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 320);
    EXPECT_EQ(vp[3], 240);
    GLfloat p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    // f is cot(17.5 degrees), from a 35 degree vertical field of view. With near 1 and far 2000,
    // the perspective matrix has p[0] = f / aspect, p[5] = f, p[10] = -(far + near) / (far - near)
    // and p[14] = -2 far near / (far - near).
    double f = 1.0 / std::tan(35.0 / 2.0 * 4.0 * std::atan(1.0) / 180.0);
    EXPECT_NEAR(p[0], f / (320.0 / 240.0), 1e-5);
    EXPECT_NEAR(p[5], f, 1e-5);
    EXPECT_NEAR(p[10], -(2000.0 + 1.0) / (2000.0 - 1.0), 1e-5);
    EXPECT_NEAR(p[14], -2.0 * 2000.0 * 1.0 / (2000.0 - 1.0), 1e-4);

    // Resizing to 400 by 100 gives aspect 4, so only p[0] changes, to f / 4, while p[5] keeps f.
    resizeView(400, 100);
    canvas->makeCurrent();
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 400);
    EXPECT_EQ(vp[3], 100);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    EXPECT_NEAR(p[0], f / 4.0, 1e-5);
}

TEST_F(ViewCanvasGlTest, ZeroHeightKeepsAValidProjection) {
    // The frame's layout keeps its child at least one pixel high on some toolkits: size
    // the canvas itself, as a frame shrunk to nothing would.
    canvas->SetSize(200, 0);
    pumpEvents(20);
    wxSize size = canvas->GetClientSize();
    EXPECT_EQ(size.y, 0);
    // With height 0, projectionAspect gives the width, 200, so the matrix stays finite. The paint
    // after it must still keep the invariants.
    canvas->resetProjection();
    canvas->makeCurrent();
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], size.x);
    EXPECT_EQ(vp[3], size.y);
    GLfloat p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    for (float v : p) EXPECT_TRUE(std::isfinite(v));
    double f = 1.0 / std::tan(35.0 / 2.0 * 4.0 * std::atan(1.0) / 180.0);
    EXPECT_NEAR(p[0], f / projectionAspect(size.x, size.y), 1e-5);
    EXPECT_NEAR(p[5], f, 1e-5);
    EXPECT_TRUE(paintKeepsInvariants());
}

TEST_F(ViewCanvasGlTest, StartViewIsBlackAndBackgroundOptionWhite) {
    ASSERT_TRUE(paintNow());
    PixelImage image = readView();
    // Before any option is set, every pixel of the read-back equals the black clear colour;
    // whiteBackground turns the whole view white.
    EXPECT_EQ(image.countColor(0, 0, 0, 0), image.width * image.height);
    canvas->whiteBackground = true;
    ASSERT_TRUE(paintNow());
    image = readView();
    EXPECT_EQ(image.countColor(255, 255, 255, 0), image.width * image.height);
}

TEST_F(ViewCanvasGlTest, CameraAtStartIsTheTiltedViewTwentyUnitsAway) {
    ASSERT_TRUE(paintNow());
    GLfloat mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    double t = -70.0 * 4.0 * std::atan(1.0) / 180.0;
    // Translate(0, 0, -20) Rx(-70), column-major.
    const double expected[16] = {1, 0, 0, 0, 0, std::cos(t), std::sin(t), 0,
                                 0, -std::sin(t), std::cos(t), 0, 0, 0, -20, 1};
    // The model-view is read after the paint, so it is the matrix the scene was drawn with.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(mv[i], expected[i], 1e-5) << i;
    EXPECT_EQ(canvas->spinAngle, 0);
}

TEST_F(ViewCanvasGlTest, MovieTurnsOneDegreePerPaintAndResetsWhenOff) {
    canvas->movie = true;
    // Starting at 357, four paints cross the wrap: 358, 359, 0, 1. The next paint with movie off
    // returns the angle to 0.
    canvas->spinAngle = 357;
    int expected[] = {358, 359, 0, 1};
    for (int e : expected) {
        ASSERT_TRUE(paintNow());
        EXPECT_EQ(canvas->spinAngle, e);
    }
    canvas->movie = false;
    ASSERT_TRUE(paintNow());
    EXPECT_EQ(canvas->spinAngle, 0);
}

TEST_F(ViewCanvasGlTest, MovieKeepsRepaintingThroughTheEventLoop) {
    canvas->movie = true;
    // Only one repaint is queued here. The angle can rise by three only if each movie paint
    // requests the next through the event loop.
    canvas->Refresh(false);
    int start = canvas->spinAngle;
    EXPECT_TRUE(pumpUntil([&] { return canvas->spinAngle >= start + 3; }, 30000));
    canvas->movie = false;
    // After movie is cleared, the next paint from the loop resets the spin to 0.
    EXPECT_TRUE(pumpUntil([&] { return canvas->spinAngle == 0; }, 30000));
}

TEST_F(ViewCanvasGlTest, PaintsKeepTheGlInvariants) {
    for (int i = 0; i < 40; ++i) {
        // Forty paints mix movie every third paint, a white background every fifth, a growing pan,
        // a receding camera and a trackball rotation that accumulates. Each paint must leave the
        // GL invariants held.
        canvas->movie = (i % 3) == 0;
        canvas->whiteBackground = (i % 5) == 0;
        canvas->panX = 0.1f * i;
        canvas->cameraZ = -20.0f - i;
        float q[4];
        dragRotation(q, 0.0f, 0.0f, 0.01f * i, -0.005f * i);
        // The new drag rotation is composed into the current quaternion in place, so the turns add
        // up over the loop.
        composeQuats(q, canvas->trackballQuat, canvas->trackballQuat);
        ASSERT_TRUE(paintKeepsInvariants()) << "paint " << i;
    }
}

TEST_F(ViewCanvasGlTest, TakesKeyboardFocusWhenShown) {
    // The focus widget of its frame; whether the frame itself is the active window on a
    // server shared by parallel test runs is up to the server, not the view.
    // GTK is loaded with wx; its headers are not on the test's include path.
    typedef int (*IsFocusFn)(void*);
    // RTLD_DEFAULT searches the libraries already loaded into the process; a null result means the
    // GTK symbol is not there.
    IsFocusFn isFocus = (IsFocusFn)dlsym(RTLD_DEFAULT, "gtk_widget_is_focus");
    ASSERT_NE(isFocus, nullptr);
    // GetConnectWidget gives the GTK widget that actually takes focus for the canvas.
    EXPECT_TRUE(pumpUntil([&] { return isFocus(canvas->GetConnectWidget()) != 0; }, 30000));
}

TEST(ViewCanvasHidden, NeverMakesAHiddenCanvasCurrent) {
    ASSERT_TRUE(testGuiAvailable()) << "no X display";
    // The frame is never shown and the holder is hidden, so the canvas exists but is not shown on
    // screen.
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "hidden");
    wxWindow* holder = new wxWindow(frame, wxID_ANY);
    holder->Hide();
    ViewCanvas* canvas = new ViewCanvas(holder, wxID_ANY, wxDefaultPosition, wxSize(100, 100), 0,
                                        "TestGLCanvas", kViewGLAttributes);
    pumpEvents(50);
    EXPECT_FALSE(canvas->IsShownOnScreen());
    // While hidden, makeCurrent and renderFrame both return false and glReady stays false.
    EXPECT_FALSE(canvas->makeCurrent());
    EXPECT_FALSE(canvas->renderFrame(true));
    EXPECT_FALSE(canvas->glReady());
    canvas->resetProjection();  // only requests a repaint
    EXPECT_FALSE(canvas->glReady());
    // Showing the holder and sizing it to the frame lets the canvas reach the screen. The loop
    // pumps until it can also be made current.
    holder->Show();
    frame->Layout();
    holder->SetSize(frame->GetClientSize());
    EXPECT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen() && canvas->makeCurrent(); },
                          3000));
    EXPECT_TRUE(canvas->glReady());
    // Destroy is deferred in wx; pumping events lets the windows actually be deleted before the
    // test ends.
    frame->Destroy();
    pumpEvents(10);
}

}  // namespace

namespace {

class HarnessTest : public ViewCanvasTest {};

TEST_F(HarnessTest, FeedbackReportsPrimitivesWithWindowCoordinatesAndColours) {
    ASSERT_TRUE(canvas->makeCurrent());
    // A pixel-sized orthographic projection makes the feedback coordinates equal the vertex
    // values. Lighting is off so glColor values pass through unchanged, and culling is off so
    // winding does not matter.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 320, 0, 240, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    // The lambda runs in feedback mode. Each primitive or pass-through marker comes back as one
    // item with its token and vertices.
    std::vector<FeedbackItem> items = captureFeedback([] {
        glColor3f(1, 0, 0);
        glBegin(GL_TRIANGLES);
        glVertex2f(10, 10);
        glVertex2f(50, 10);
        glVertex2f(10, 50);
        glEnd();
        glColor3f(0, 1, 0);
        glBegin(GL_LINES);
        glVertex2f(100, 100);
        glVertex2f(200, 120);
        glEnd();
        glPassThrough(7.0f);
        glBegin(GL_POINTS);
        glVertex2f(300, 200);
        glEnd();
    });
    // The state is restored in reverse order, so later paints see the fixture's matrices and
    // enables.
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].token, (GLenum)GL_POLYGON_TOKEN);
    ASSERT_EQ(items[0].vertices.size(), 3u);
    EXPECT_NEAR(items[0].vertices[1].x, 50.0f, 1e-3);
    EXPECT_NEAR(items[0].vertices[1].y, 10.0f, 1e-3);
    EXPECT_FLOAT_EQ(items[0].vertices[0].r, 1.0f);
    // The first segment of a line may be reported with the reset token, so either token is
    // accepted.
    EXPECT_TRUE(items[1].token == GL_LINE_RESET_TOKEN || items[1].token == GL_LINE_TOKEN);
    EXPECT_FLOAT_EQ(items[1].vertices[1].g, 1.0f);
    EXPECT_EQ(items[2].token, (GLenum)GL_PASS_THROUGH_TOKEN);
    // A pass-through item carries its value in the x of its single vertex.
    EXPECT_FLOAT_EQ(items[2].vertices[0].x, 7.0f);
    EXPECT_EQ(items[3].token, (GLenum)GL_POINT_TOKEN);
    EXPECT_EQ(countTokens(items, GL_POINT_TOKEN), 1);
    EXPECT_TRUE(noGlError());
}

TEST_F(HarnessTest, FixtureSizeCanBeChosen) {
    resizeView(200, 150);
    PixelImage image = readView();
    EXPECT_EQ(image.width, 200);
    EXPECT_EQ(image.height, 150);
    // After capturePaint the render mode must be GL_RENDER again, or later drawing would not reach
    // the pixels.
    capturePaint();
    GLint mode = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    EXPECT_EQ(mode, GL_RENDER);
    EXPECT_TRUE(noGlError());
    EXPECT_TRUE(paintKeepsInvariants());
}

}  // namespace
