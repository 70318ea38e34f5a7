/*
 * Runs wxWidgets for GL view tests without entering its main loop. startTestGui creates the app
 * and an active event loop, and the pump functions then dispatch events by hand until a deadline
 * or a condition is met. On top of that sit GL helpers: state snapshots, draining the error queue,
 * reading pixels into a PixelImage, and capturing and parsing feedback-mode output. The
 * ViewCanvasTest fixture opens a frame with a ViewCanvas and waits for its viewport to reach the
 * requested size before each test. stopTestGui undoes startTestGui and does nothing if the start
 * did not succeed.
 */
#include "tests/view/gl_harness.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

// The list ends with the 0 after WX_GL_DOUBLEBUFFER, which takes no value. It asks for RGBA with
// at least one bit per colour, a depth buffer and double buffering, which is why readView reads
// GL_BACK.
const int kViewGLAttributes[] = {WX_GL_RGBA,      WX_GL_MIN_RED,     1, WX_GL_MIN_GREEN,
                                 1,               WX_GL_MIN_BLUE,    1, WX_GL_DEPTH_SIZE,
                                 1,               WX_GL_DOUBLEBUFFER, 0};

namespace {

class ViewTestApp : public wxApp {
public:
    // Creates no window at start-up; each fixture makes its own frame.
    bool OnInit() override { return true; }
};

// guiStarted guards pumping and stopping. The event loop comes from the app traits and is made
// active so Pending and Dispatch work without MainLoop.
bool guiStarted = false;
std::unique_ptr<wxEventLoopBase> eventLoop;
std::unique_ptr<wxEventLoopActivator> loopActivator;

}  // namespace

bool startTestGui(int& argc, char** argv) {
    // Without a non-empty DISPLAY, start-up is refused with a message instead of failing inside
    // the toolkit.
    if (!getenv("DISPLAY") || !getenv("DISPLAY")[0]) {
        printf("no X display: the GL view tests need one (run under xvfb-run -a)\n");
        return false;
    }
    // The app instance must be set before wxEntryStart so that wx uses this app.
    wxApp::SetInstance(new ViewTestApp);
    if (!wxEntryStart(argc, argv)) {
        printf("wxWidgets could not be started on display %s\n", getenv("DISPLAY"));
        return false;
    }
    // wx is cleaned up if OnInit fails, so no half-started toolkit is left behind.
    if (!wxTheApp || !wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return false;
    }
    eventLoop.reset(wxTheApp->GetTraits()->CreateEventLoop());
    loopActivator.reset(new wxEventLoopActivator(eventLoop.get()));
    guiStarted = true;
    return true;
}

void stopTestGui() {
    if (!guiStarted) return;
    // Pumps for 20 ms so pending events, such as deferred window destruction, run before OnExit.
    // The activator is released before the loop it activates.
    pumpEvents(20);
    if (wxTheApp) wxTheApp->OnExit();
    loopActivator.reset();
    eventLoop.reset();
    wxEntryCleanup();
    guiStarted = false;
}

bool testGuiAvailable() { return guiStarted; }

// Dispatches every pending native event, then wx's queued events and idle handlers.
static void pumpOnce() {
    if (!guiStarted) return;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop) {
        while (loop->Pending()) loop->Dispatch();
    }
    if (wxTheApp) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

// The do-while pumps at least once even for ms 0, sleeping 2 ms between passes.
void pumpEvents(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        pumpOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        // At the deadline done() is checked once more, so a condition met by the final pump still
        // counts as success.
        if (std::chrono::steady_clock::now() >= end) return done();
        pumpOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// GL state

GlStateSnapshot snapshotGlState() {
    GlStateSnapshot s;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelviewDepth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projectionDepth);
    glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &s.textureDepth);
    glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &s.attribDepth);
    glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &s.clientAttribDepth);
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
    s.lighting = glIsEnabled(GL_LIGHTING);
    s.light4 = glIsEnabled(GL_LIGHT4);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.colorMaterial = glIsEnabled(GL_COLOR_MATERIAL);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.blend = glIsEnabled(GL_BLEND);
    return s;
}

::testing::AssertionResult noGlError() {
    std::string errors;
    // Drains at most 32 errors and joins their hex codes, which bounds the loop. Calling it also
    // clears the queue for the next check.
    for (int i = 0; i < 32; ++i) {
        GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        char buf[32];
        snprintf(buf, sizeof(buf), "%s0x%04x", errors.empty() ? "" : ", ", e);
        errors += buf;
    }
    if (errors.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "GL errors: " << errors;
}

::testing::AssertionResult fixedStateEnabled(const GlStateSnapshot& s) {
    std::string off;
    if (!s.lighting) off += " GL_LIGHTING";
    if (!s.light4) off += " GL_LIGHT4";
    if (!s.depthTest) off += " GL_DEPTH_TEST";
    if (!s.colorMaterial) off += " GL_COLOR_MATERIAL";
    if (!s.cullFace) off += " GL_CULL_FACE";
    if (!s.blend) off += " GL_BLEND";
    if (off.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "disabled:" << off;
}

// Compares element by element using absolute difference; a tol of 0 demands exact equality.
bool matricesNear(const GLfloat* a, const GLfloat* b, float tol) {
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a[i] - b[i]) > tol) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pixels

int PixelImage::countLit(int x0, int y0, int x1, int y1, int threshold) const {
    // The rectangle is clamped to the image, and x1, y1 are exclusive. A pixel counts when any RGB
    // channel is above threshold; alpha is ignored.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > width) x1 = width;
    if (y1 > height) y1 = height;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = pixel(x, y);
            if (p[0] > threshold || p[1] > threshold || p[2] > threshold) ++n;
        }
    return n;
}

// Scans the whole image and counts pixels whose three channels are each within tol of the target.
int PixelImage::countColor(int r, int g, int b, int tol) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixel(x, y);
            if (std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol)
                ++n;
        }
    return n;
}

// The bounds are inclusive. If nothing is lit it returns false and leaves the outputs unwritten,
// so callers must check the result before using them.
bool PixelImage::litBounds(int* x0, int* y0, int* x1, int* y1, int threshold) const {
    bool any = false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixel(x, y);
            if (p[0] <= threshold && p[1] <= threshold && p[2] <= threshold) continue;
            if (!any) {
                *x0 = *x1 = x;
                *y0 = *y1 = y;
                any = true;
            }
            if (x < *x0) *x0 = x;
            if (x > *x1) *x1 = x;
            if (y < *y0) *y0 = y;
            if (y > *y1) *y1 = y;
        }
    return any;
}

bool PixelImage::savePpm(const std::string& path) const {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    // GL rows run bottom-up, so they are written from the last to put the top row first in the
    // file. Only the three RGB bytes of each pixel are written.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) fwrite(pixel(x, y), 1, 3, f);
    fclose(f);
    return true;
}

PixelImage readPixels(int x, int y, int w, int h, GLenum buffer) {
    PixelImage image;
    // A non-positive size returns an empty image without touching GL.
    if (w <= 0 || h <= 0) return image;
    image.width = w;
    image.height = h;
    image.rgba.assign(size_t(w) * h * 4, 0);
    // The read buffer and the pack state are saved and restored, so the caller's settings survive.
    // Alignment 1 with no row length or skips makes rows exactly w*4 bytes.
    GLint oldBuffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &oldBuffer);
    glReadBuffer(buffer);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    glPopClientAttrib();
    glReadBuffer((GLenum)oldBuffer);
    return image;
}

// ---------------------------------------------------------------------------------------------
// Feedback

std::vector<FeedbackItem> parseFeedback(const GLfloat* buffer, int count) {
    std::vector<FeedbackItem> items;
    // In GL_3D_COLOR feedback with RGBA colour, each vertex is 7 floats.
    const int vertexFloats = 7;  // x, y, z, r, g, b, a
    auto readVertex = [&](int& i, FeedbackItem& item) {
        // A vertex cut off at the end of the data moves i to the end, which stops parsing.
        if (i + vertexFloats > count) {
            i = count;
            return;
        }
        FeedbackVertex v;
        v.x = buffer[i];
        v.y = buffer[i + 1];
        v.z = buffer[i + 2];
        v.r = buffer[i + 3];
        v.g = buffer[i + 4];
        v.b = buffer[i + 5];
        v.a = buffer[i + 6];
        item.vertices.push_back(v);
        i += vertexFloats;
    };
    int i = 0;
    while (i < count) {
        FeedbackItem item;
        // Tokens arrive as floats and are cast back to compare against the enum values.
        item.token = (GLenum)(int)buffer[i++];
        switch (item.token) {
            case GL_POINT_TOKEN:
            case GL_BITMAP_TOKEN:
            case GL_DRAW_PIXEL_TOKEN:
            case GL_COPY_PIXEL_TOKEN:
                readVertex(i, item);
                break;
            case GL_LINE_TOKEN:
            case GL_LINE_RESET_TOKEN:
                readVertex(i, item);
                readVertex(i, item);
                break;
            case GL_POLYGON_TOKEN: {
                // A polygon token is followed by its vertex count and then that many vertices.
                int n = i < count ? (int)buffer[i++] : 0;
                for (int k = 0; k < n && i < count; ++k) readVertex(i, item);
                break;
            }
            case GL_PASS_THROUGH_TOKEN: {
                FeedbackVertex v = {};
                // A pass-through marker carries one value, which is stored in x.
                if (i < count) v.x = buffer[i++];
                item.vertices.push_back(v);
                break;
            }
            default:
                // An unknown token makes the rest unreadable, so parsing stops with the items read
                // so far.
                ADD_FAILURE() << "unknown feedback token " << buffer[i - 1];
                return items;
        }
        items.push_back(item);
    }
    return items;
}

std::vector<FeedbackItem> captureFeedback(const std::function<void()>& draw, size_t capacity) {
    std::vector<GLfloat> buffer(capacity);
    // The buffer must be set before switching to feedback mode.
    glFeedbackBuffer((GLsizei)capacity, GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of floats written, or a negative value if the
    // buffer overflowed.
    GLint count = glRenderMode(GL_RENDER);
    if (count < 0) {
        ADD_FAILURE() << "feedback buffer of " << capacity << " floats overflowed";
        return {};
    }
    return parseFeedback(buffer.data(), count);
}

int countTokens(const std::vector<FeedbackItem>& items, GLenum token) {
    int n = 0;
    for (const FeedbackItem& item : items)
        if (item.token == token) ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// ViewCanvasTest

void ViewCanvasTest::SetUp() {
    // Waits up to 5 s until the canvas is shown at the requested size, can be made current and has
    // a viewport of that size. It then pumps briefly and checks the view's GL set-up left no
    // error.
    ASSERT_TRUE(testGuiAvailable()) << "no X display: run the view tests under xvfb-run -a";
    wxSize size = viewSize();
    frame = new wxFrame(nullptr, wxID_ANY, "Quorin test", wxDefaultPosition, wxDefaultSize);
    frame->SetClientSize(size);
    canvas = new ViewCanvas(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "TestGLCanvas",
                            glAttributes());
    frame->SetClientSize(size);
    frame->Show(true);
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (!canvas->IsShownOnScreen() || canvas->GetClientSize() != size ||
                !canvas->makeCurrent())
                return false;
            GLint vp[4];
            glGetIntegerv(GL_VIEWPORT, vp);
            return vp[2] == size.x && vp[3] == size.y;
        },
        5000))
        << "the view did not come on screen at " << size.x << " x " << size.y << " (it is "
        << canvas->GetClientSize().x << " x " << canvas->GetClientSize().y << ")";
    pumpEvents(10);
    ASSERT_TRUE(canvas->glReady());
    ASSERT_TRUE(canvas->makeCurrent());
    ASSERT_TRUE(noGlError()) << "after the GL set-up of the view";
}

void ViewCanvasTest::TearDown() {
    if (frame) {
        // Destroy is deferred, so events are pumped to let the frame and canvas actually go away
        // before the next test.
        frame->Destroy();
        pumpEvents(10);
    }
    frame = nullptr;
    canvas = nullptr;
}

void ViewCanvasTest::resizeView(int w, int h) {
    frame->SetClientSize(w, h);
    // The size event reaches the canvas when the toolkit allocates the new size, which can be
    // after GetClientSize already reports it: wait for the viewport of its OnSize.
    bool resized = pumpUntil(
        [&] {
            if (canvas->GetClientSize() != wxSize(w, h) || !canvas->makeCurrent()) return false;
            GLint vp[4];
            glGetIntegerv(GL_VIEWPORT, vp);
            return vp[2] == w && vp[3] == h;
        },
        3000);
    EXPECT_TRUE(resized) << "the view did not reach " << w << " x " << h;
    pumpEvents(10);
}

bool ViewCanvasTest::paintNow() {
    // The tests rewrite the view's data in place between paints.
    canvas->invalidateScene();
    if (!canvas->renderFrame(false)) return false;
    glFinish();
    return true;
}

PixelImage ViewCanvasTest::readView() {
    canvas->makeCurrent();
    wxSize size = canvas->GetClientSize();
    // Reads the back buffer, where double-buffered drawing goes.
    return readPixels(0, 0, size.x, size.y, GL_BACK);
}

std::vector<FeedbackItem> ViewCanvasTest::capturePaint(size_t capacity) {
    if (!canvas->makeCurrent()) {
        ADD_FAILURE() << "view not current";
        return {};
    }
    canvas->invalidateScene();
    // The scene is invalidated so feedback records a full rebuild.
    return captureFeedback([&] { canvas->renderFrame(false); }, capacity);
}

::testing::AssertionResult ViewCanvasTest::paintKeepsInvariants() {
    // Both the GL error queue and the state are checked before and after one paint. Every broken
    // rule is added to a single failure message rather than stopping at the first.
    if (!canvas->makeCurrent()) return ::testing::AssertionFailure() << "view not current";
    ::testing::AssertionResult clean = noGlError();
    if (!clean) return ::testing::AssertionFailure() << "before the paint: " << clean.message();
    GlStateSnapshot before = snapshotGlState();
    canvas->invalidateScene();
    if (!canvas->renderFrame(false)) return ::testing::AssertionFailure() << "paint failed";
    glFinish();
    ::testing::AssertionResult errors = noGlError();
    if (!errors) return ::testing::AssertionFailure() << "after the paint: " << errors.message();
    GlStateSnapshot after = snapshotGlState();

    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    bool ok = true;
    auto compare = [&](const char* what, GLint a, GLint b) {
        if (a != b) {
            failure << what << " " << a << " -> " << b << "; ";
            ok = false;
        }
    };
    compare("model-view stack depth", before.modelviewDepth, after.modelviewDepth);
    compare("projection stack depth", before.projectionDepth, after.projectionDepth);
    compare("texture stack depth", before.textureDepth, after.textureDepth);
    compare("matrix mode", before.matrixMode, after.matrixMode);
    // The attribute stacks must be empty after a paint, not just back to their earlier depth.
    compare("attribute stack depth", 0, after.attribDepth);
    compare("client attribute stack depth", 0, after.clientAttribDepth);
    if (!matricesNear(before.projection, after.projection, 1e-6f)) {
        failure << "projection matrix changed; ";
        ok = false;
    }
    // The model-view matrix left by the paint is the camera that it loaded.
    float dir[3];
    // Loading the camera gives the reference matrix. This overwrites the model-view after the
    // paint's snapshot has already been taken.
    canvas->loadCamera(dir);
    GlStateSnapshot camera = snapshotGlState();
    if (!matricesNear(camera.modelview, after.modelview, 1e-5f)) {
        failure << "model-view matrix is not the camera; ";
        ok = false;
    }
    ::testing::AssertionResult fixed = fixedStateEnabled(after);
    if (!fixed) {
        failure << fixed.message();
        ok = false;
    }
    if (ok) return ::testing::AssertionSuccess();
    return failure;
}
