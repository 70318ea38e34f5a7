// GL test harness of the view tests: a real wx application, frame and ViewCanvas on the X
// display of the test run (Xvfb with Mesa llvmpipe under xvfb-run), with helpers to render a
// frame synchronously, read pixels back, capture geometry in feedback mode and check that a
// paint leaves the GL state as it found it.
//
// Typical use:
//   class MyDrawingTest : public ViewCanvasTest {};
//   TEST_F(MyDrawingTest, Something) {
//       canvas->showAxis = true;
//       ASSERT_TRUE(paintNow());
//       PixelImage image = readView();
//       EXPECT_GT(image.countLit(0, 0, image.width, image.height), 0);
//       EXPECT_TRUE(paintKeepsInvariants());
//   }
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <functional>
#include <string>
#include <vector>

#include "view/view_canvas.h"

// The OpenGL attribute list the application gives its view.
extern const int kViewGLAttributes[];

// ---- The wx application of the test binary (called by main) ----

// Starts wx with a GUI application object; false, with a message, when no display can be
// opened. The pure tests run either way; the GL tests fail without a display.
bool startTestGui(int& argc, char** argv);
void stopTestGui();
bool testGuiAvailable();

// Handles pending window-system events (paints, sizes, maps) for about ms milliseconds.
void pumpEvents(int ms);
// Handles events until done() holds or timeoutMs passed; returns done().
bool pumpUntil(const std::function<bool()>& done, int timeoutMs);

// ---- GL state ----

struct GlStateSnapshot {
    GLint modelviewDepth;
    GLint projectionDepth;
    GLint textureDepth;
    GLint matrixMode;
    GLint attribDepth;
    GLint clientAttribDepth;
    GLfloat modelview[16];
    GLfloat projection[16];
    // The fixed state of initGL that every paint expects on entry.
    bool lighting, light4, depthTest, colorMaterial, cullFace, blend;
};

GlStateSnapshot snapshotGlState();

// Reads and clears all pending GL errors; success when there were none.
::testing::AssertionResult noGlError();

// The fixed capabilities of initGL (lighting, GL_LIGHT4, depth test, colour material, face
// culling, blending) are all enabled.
::testing::AssertionResult fixedStateEnabled(const GlStateSnapshot& s);

// Matrices equal within tol per element.
bool matricesNear(const GLfloat* a, const GLfloat* b, float tol);

// ---- Pixels ----

struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // rows bottom-up as glReadPixels gives them

    const unsigned char* pixel(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
    // Pixels in [x0, x1) x [y0, y1) (clipped) with any of r, g, b above threshold.
    int countLit(int x0, int y0, int x1, int y1, int threshold = 32) const;
    // Pixels of the whole image whose r, g, b equal the given values within tol.
    int countColor(int r, int g, int b, int tol = 2) const;
    // Bounding box of the lit pixels; false when none is lit.
    bool litBounds(int* x0, int* y0, int* x1, int* y1, int threshold = 32) const;
    // Writes a binary PPM (top row first) to look at.
    bool savePpm(const std::string& path) const;
};

// glReadPixels of a rectangle of the given colour buffer (GL_BACK by default).
PixelImage readPixels(int x, int y, int w, int h, GLenum buffer = GL_BACK);

// ---- Feedback ----

struct FeedbackVertex {
    float x, y, z;     // window coordinates
    float r, g, b, a;  // colour
};

struct FeedbackItem {
    GLenum token;  // GL_POINT_TOKEN, GL_LINE_TOKEN, GL_LINE_RESET_TOKEN, GL_POLYGON_TOKEN,
                   // GL_BITMAP_TOKEN, GL_DRAW_PIXEL_TOKEN, GL_COPY_PIXEL_TOKEN or
                   // GL_PASS_THROUGH_TOKEN (value in vertices[0].x)
    std::vector<FeedbackVertex> vertices;
};

// Runs draw in GL_FEEDBACK mode with GL_3D_COLOR vertices and returns the primitives.
// Fails the current test when the buffer of `capacity` floats overflows.
std::vector<FeedbackItem> captureFeedback(const std::function<void()>& draw,
                                          size_t capacity = 1 << 20);
// Parses count floats of a GL_3D_COLOR feedback buffer (RGBA mode).
std::vector<FeedbackItem> parseFeedback(const GLfloat* buffer, int count);
// Number of items with the token.
int countTokens(const std::vector<FeedbackItem>& items, GLenum token);

// ---- A shown ViewCanvas in a frame ----

class ViewCanvasTest : public ::testing::Test {
protected:
    // Client size of the view; override to change it for a fixture.
    virtual wxSize viewSize() const { return wxSize(320, 240); }
    // The GL attributes of the view; override for another kind of buffer.
    virtual const int* glAttributes() const { return kViewGLAttributes; }

    void SetUp() override;
    void TearDown() override;

    // Makes the frame's client area w x h and waits until the canvas has that size.
    void resizeView(int w, int h);

    // Renders one frame into the back buffer (clear, camera, drawScene) without swapping,
    // then glFinish. False when the canvas could not be made current.
    bool paintNow();

    // The whole back buffer of the view.
    PixelImage readView();

    // Primitives of one frame, captured in feedback mode.
    std::vector<FeedbackItem> capturePaint(size_t capacity = 1 << 20);

    // One paint, then: no GL error, matrix stack depths and matrix mode as before, attribute
    // stacks empty, projection unchanged, model-view holding the camera, fixed state kept.
    ::testing::AssertionResult paintKeepsInvariants();

    wxFrame* frame = nullptr;
    ViewCanvas* canvas = nullptr;
};
