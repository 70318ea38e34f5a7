// The OpenGL view of the main window and the hub of all loaded data and view state.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>
#include <wx/glcanvas.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "view/font_text.h"
#include "view/primitive_mesh.h"
#include "view/view_state.h"

class SceneCache;

// The view holds its state and data as bases (ViewState, ViewData), so that the commands and
// handlers reach every field as a field of the view, and the builders and the camera fit,
// which read only the two plain parts, take them without the window.
class ViewCanvas : public wxGLCanvas, public ViewState, public ViewData {
public:
    // parent: the main frame; the canvas gets style | wxFULL_REPAINT_ON_RESIZE and its own
    // GL context made from attribList. Shows the parent frame.
    ViewCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
               long style, const wxString& name, const int* attribList);
    virtual ~ViewCanvas();

    ViewCanvas(const ViewCanvas&) = delete;
    ViewCanvas& operator=(const ViewCanvas&) = delete;

    // Fixed GL state and lighting (context current).
    void initGL();
    // Viewport and projection from the client size; always requests a repaint.
    void resetProjection();

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnMouse(wxMouseEvent& event);

    // The scene renderer: the viewing direction in model coordinates.
    void drawScene(float viewX, float viewY, float viewZ);

    // Bitmap text and frame rate.
    void buildFont();
    void printText(const char* text);
    void updateFps();
    void drawFpsOverlay();  // the last step of drawScene while showFps is set
    void printOverlay(int x, int y, const char* format, ...);
    void printTextured(int x, int y, int set, const char* format, ...);
    void killFont();
    bool loadTga(TextureImage& image, const char* path);

    // ---- GL readiness ----
    // True when the canvas has a GL context.
    bool hasGLContext() const { return glContext != nullptr; }
    // Makes the context current if the canvas is shown on screen, and on the first success
    // runs the GL set-up of construction (initGL, projection, font). False while hidden.
    bool makeCurrent();
    // True once the GL set-up has run.
    bool glReady() const { return glInitialised; }

    // One frame: clear, camera, drawScene, glFlush; swaps the buffers when swap is set.
    // Returns false (drawing nothing) while no context can be made current.
    bool renderFrame(bool swap);
    // Loads the camera for the current spinAngle into the model-view matrix and writes the
    // viewing direction.
    void loadCamera(float dir[3]);

    // Geometry kept between paints (vertex arrays, sphere and capsule records, display lists)
    // and the GL layer that draws it.
    SceneCache& sceneCache() const { return *cache; }
    // Set while a computation runs off the GUI thread: Esc calls it (to cancel the
    // computation) instead of quitting, and the keys that move atoms are refused.
    std::function<void()> cancelBackgroundWork;

    // The GL context of the canvas (owned).
    wxGLContext* glContext;

    // The plain parts, for the builders and the camera fit.
    const ViewState& state() const { return *this; }
    const ViewData& data() const { return *this; }

    // ---- Meshes and GL objects owned by the view ----
    PrimitiveMesh sphereMesh;
    PrimitiveMesh cylinderMesh;
    PrimitiveMesh tubeMesh;
    PrimitiveMesh stickMesh;
    GLUquadric* quadric;

    // ---- Frame rate and font ----
    int64_t fpsClock;  // milliseconds of fpsClockSource
    int fpsFrames;
    float fps;
    GLuint fontBase;
    unsigned char* fontBuffer;
    GLuint fontTexture;

    // Whether the run may end: true at once with no fit parameters unsaved
    // (fitParametersUnsaved), else the user's answer to kUnsavedFitQuestion. Every way out of
    // the program asks through it.
    bool confirmQuit();

    // Clock of the frame rate (monotonicMilliseconds; tests inject their own).
    MillisecondClock fpsClockSource;
    // The glyphs the font lists were compiled from (filled by buildFont).
    BitmapFont font;

private:
    // Viewport and projection from the client size (context current).
    void applyProjection();

    bool glInitialised;
    std::unique_ptr<SceneCache> cache;

    wxDECLARE_EVENT_TABLE();
};
