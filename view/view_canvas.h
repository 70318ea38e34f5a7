// The OpenGL view of the main window and the hub of all loaded data and view state.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>
#include <wx/glcanvas.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "model/density_map.h"
#include "model/molecule.h"
#include "surface/molecular_surface.h"
#include "view/font_text.h"
#include "view/primitive_mesh.h"

class SceneCache;

// Revision counters of the data the drawing reads; a command that changes the data in place
// raises the counter (ViewCanvas::sceneChanged).
struct SceneRevisions {
    uint64_t structure = 1;  // atoms moved, added or removed; bonds, residues, spline
    uint64_t colours = 1;    // atom colours
    uint64_t surface = 1;    // the mesh of the surface object
    uint64_t map = 1;        // the density map's grid
};

struct SceneChange {
    enum Value : unsigned {
        Structure = 1,
        Colours = 2,
        Surface = 4,
        Map = 8,
        Everything = 15,
    };
};

// Drawing style (View menu id - 6).
struct RenderStyle {
    enum Value : int {
        Backbone = 0,
        Spacefill = 1,
        Wireframe = 2,
        Sticks = 3,
        Ballstick = 4,
        Bspline = 5,
        Ribbons = 6,
        Strands = 7,
        Cartoon = 8,
    };
};

// Colour scheme (Color menu id - 20).
struct ColorScheme {
    enum Value : int {
        Pure = 0,
        Chain = 1,
        Cpk = 2,
        Structure = 3,
        Amino = 4,
        Shapely = 5,
        Group = 6,
        Hydropathy = 7,
        Polarity = 8,
        Acidity = 9,
        Charge = 10,
        Depth = 11,
        Potential = 12,
        Movable = 13,  // a command only; never stored
        Flexible = 20,
    };
};

// What was loaded last. (X11 defines None as a macro, hence NoData.)
struct DataMode {
    enum Value : int {
        NoData = -1,
        Structure = 0,
        Mesh = 1,
        Trajectory = 2,
        Map = 3,
        FitSet = 4,
    };
};

// Which surface is shown (Edit menu id - 29 for 11 to 14).
struct SurfaceMode {
    enum Value : int {
        Unset = -1,
        NoSurface = 0,
        MeshFile = 2,
        Vms = 11,
        Sas = 12,
        Ses = 13,
        Cavity = 14,
    };
};

// How the density map is shown (Edit menu id - 44).
struct MapDisplay {
    enum Value : int {
        Unset = -1,
        Points = 0,
        Mesh = 1,
        Surface = 2,
        Hidden = 3,
    };
};

// Number of fit-set slots.
constexpr int kFitSlotCount = 40;

// Camera constants.
constexpr float kCameraTiltDegrees = -70.0f;
constexpr float kDefaultCameraZ = -20.0f;
constexpr double kFieldOfViewDegrees = 35.0;
constexpr double kNearPlane = 1.0;
constexpr double kFarPlane = 2000.0;

// ---- Decisions of the paint road, as plain functions (no window, no GL) ----

// Spin of the next paint: one degree further (wrapping 359 to 0) with Movie on, else 0.
int nextSpinAngle(bool movie, int spinAngle);

// Degrees to radians in single precision (angle x 4 atan(1) / 180).
float degreesToRadians(float degrees);

// Viewing direction in model coordinates for the spin angle (whole degrees) and the trackball
// matrix m (column-major, from quat2glmatrix): with a = sin(s) sin(t), b = cos(s) sin(t),
// c = cos(t) and t the -70 degree tilt, dir = (a m0 + b m1 + c m2, a m4 + b m5 + c m6,
// a m8 + b m9 + c m10).
void viewingDirection(int spinAngle, const float m[16], float dir[3]);

// Aspect ratio of the projection: w / h in double precision, with a height of 0 taken as 1.
double projectionAspect(int width, int height);

class ViewCanvas : public wxGLCanvas {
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
    // What a command changed in the data the drawing reads (SceneChange bits): the items built
    // from it are rebuilt at the next paint, the others are kept.
    void sceneChanged(unsigned what);
    // Everything changed (a structure opened or closed).
    void invalidateScene() { sceneChanged(SceneChange::Everything); }
    // Revision counters of the data, read by the keys of the cached items.
    SceneRevisions revisions;
    // Set while a computation runs off the GUI thread: Esc calls it (to cancel the
    // computation) instead of quitting, and the keys that move atoms are refused.
    std::function<void()> cancelBackgroundWork;

    // The GL context of the canvas (owned).
    wxGLContext* glContext;

    // ---- Data owned by the view ----
    Molecule model;
    Molecule fitModels[kFitSlotCount];
    MolecularSurface surface;
    DensityMap densityMap;
    PrimitiveMesh sphereMesh;
    PrimitiveMesh cylinderMesh;
    PrimitiveMesh tubeMesh;
    PrimitiveMesh stickMesh;
    GLUquadric* quadric;

    // ---- View state ----
    int trajectoryFrame;
    int dataMode;     // DataMode
    int surfaceMode;  // SurfaceMode
    int mapDisplay;   // MapDisplay
    float fitShift[kFitSlotCount][3];
    float fitRotation[kFitSlotCount][3];
    int fitModelCount;
    int selectedFitModel;
    bool showAxis;
    bool showFps;
    bool showLabels;
    bool whiteBackground;
    bool showChessboard;
    bool movie;
    bool playTrajectory;
    bool smoothShading;
    bool specularLight;
    int renderStyle;  // RenderStyle
    int colorScheme;  // ColorScheme
    int trajectoryTick;
    float panX, panY;
    float cameraZ;
    // Scene point that the camera looks at and turns about: the origin, unless the opening fit
    // left stray far-off points out of view and centred the bulk of the data.
    Vec3 cameraCentre;
    int spinAngle;
    int64_t fpsClock;  // milliseconds of fpsClockSource
    int fpsFrames;
    float fps;
    GLuint fontBase;
    unsigned char* fontBuffer;
    GLuint fontTexture;
    float lastMouseX, lastMouseY;
    float trackballQuat[4];
    // Drawing path: false (default) draws the cached geometry through the GL layer's path;
    // true sends every vertex with its own GL calls on every paint, the reference the other
    // paths are checked against.
    bool immediateDrawing;

    // ---- Fit parameters on disk (view/view_input.cpp) ----
    // fitShift and fitRotation as last read from or written to a "para.txt" file (all 0 at
    // construction). Esc asks before ending the run while the slots Save Para writes differ
    // from them, so that no fitting work is lost by one key.
    float savedFitShift[kFitSlotCount][3];
    float savedFitRotation[kFitSlotCount][3];
    // Records the current fit parameters as saved.
    void markFitParametersSaved();
    // Slots Save Para writes: 1 for a main structure with its residue table, else the number
    // of fit-set models when the first has its residue table (at most 40), else 0.
    int fitParameterSlots() const;
    // A slot Save Para writes holds other values than were last read or saved.
    bool fitParametersUnsaved() const;
    // Whether the run may end: true at once with nothing unsaved, else the user's answer to
    // kUnsavedFitQuestion. Every way out of the program asks through it.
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
