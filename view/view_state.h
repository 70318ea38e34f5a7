// The view state as plain data: what the view shows and how (style, colour scheme, modes,
// options), the camera, the fit transforms of the slots and the revisions of the data, and
// the data objects it shows. No window and no GL here: the geometry builders and the camera
// fit read these, so they run without a view; the canvas (view/view_canvas.h) holds both.
#pragma once

#include <cstdint>

#include "model/density_map.h"
#include "model/molecule.h"
#include "surface/molecular_surface.h"

// Revision counters of the data the drawing reads; a command that changes the data in place
// raises the counter (ViewState::sceneChanged).
struct SceneRevisions {
    uint64_t structure = 1;    // atoms added or removed; bonds, residues, spline
    uint64_t coordinates = 1;  // atoms of the main structure moved in place
    uint64_t colours = 1;      // atom colours
    uint64_t surface = 1;      // the mesh of the surface object
    uint64_t map = 1;          // the density map's grid
};

struct SceneChange {
    enum Value : unsigned {
        Structure = 1,
        Colours = 2,
        Surface = 4,
        Map = 8,
        Coordinates = 16,
        Everything = 31,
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

// ---- Decisions of the paint road ----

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

struct ViewState {
    int trajectoryFrame = 0;
    int dataMode = DataMode::NoData;
    int surfaceMode = SurfaceMode::Unset;
    int mapDisplay = MapDisplay::Unset;
    float fitShift[kFitSlotCount][3] = {};
    float fitRotation[kFitSlotCount][3] = {};  // degrees about x, y, z
    int fitModelCount = 0;
    int selectedFitModel = 0;
    bool showAxis = false;
    bool showFps = false;
    bool showLabels = false;
    bool whiteBackground = false;
    bool showChessboard = false;
    bool movie = false;
    bool playTrajectory = false;
    bool smoothShading = false;
    bool specularLight = false;
    int renderStyle = RenderStyle::Cartoon;
    int colorScheme = ColorScheme::Group;
    int trajectoryTick = 0;
    float panX = 0.0f, panY = 0.0f;
    float cameraZ = kDefaultCameraZ;
    // Scene point that the camera looks at and turns about: the origin, unless the opening fit
    // left stray far-off points out of view and centred the bulk of the data.
    Vec3 cameraCentre = {0.0, 0.0, 0.0};
    int spinAngle = 0;
    float lastMouseX = 0.0f, lastMouseY = 0.0f;
    float trackballQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
    // Drawing path: false (default) draws the cached geometry through the GL layer's path;
    // true sends every vertex with its own GL calls on every paint, the reference the other
    // paths are checked against.
    bool immediateDrawing = false;

    // fitShift and fitRotation as last read from or written to a "para.txt" file (all 0 at
    // the start). Esc asks before ending the run while the slots Save Para writes differ from
    // them, so that no fitting work is lost by one key.
    float savedFitShift[kFitSlotCount][3] = {};
    float savedFitRotation[kFitSlotCount][3] = {};
    // Records the current fit parameters as saved.
    void markFitParametersSaved();

    // Revision counters of the data, read by the keys of the cached items.
    SceneRevisions revisions;
    // What a command changed in the data the drawing reads (SceneChange bits): the items built
    // from it are rebuilt at the next paint, the others are kept.
    void sceneChanged(unsigned what);
    // Everything changed (a structure opened or closed).
    void invalidateScene() { sceneChanged(SceneChange::Everything); }
};

// The data objects the view shows, owned by the view for its whole life.
struct ViewData {
    Molecule model;
    Molecule fitModels[kFitSlotCount];
    MolecularSurface surface;
    DensityMap densityMap;
};

// Slots Save Para writes: 1 for a main structure with its residue table, else the number of
// fit-set models when the first has its residue table (at most 40), else 0.
int fitParameterSlots(const ViewState& state, const ViewData& data);
// A slot Save Para writes holds other values than were last read or saved.
bool fitParametersUnsaved(const ViewState& state, const ViewData& data);
