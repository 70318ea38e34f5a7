// Plain decisions of the view's keyboard and mouse input and of the trajectory playback: the
// key table, the region keys, the trackball drag and camera move, the playback tick and the
// energy-plot coordinates. No wx, no GL here; the handlers in view/view_input.cpp and the
// drawing in view/trajectory_drawing.cpp apply them.
#pragma once

#include <cstddef>
#include <string>

#include "model/density_map.h"
#include "model/molecule.h"

// Key codes that are not characters (the GUI library's values for the arrow keys).
constexpr int kKeyEscape = 27;
constexpr int kKeyLeft = 314;
constexpr int kKeyUp = 315;
constexpr int kKeyRight = 316;
constexpr int kKeyDown = 317;

constexpr int kInputFitSlots = 40;

// The view state that the keys read and write.
struct KeyContext {
    float (*fitShift)[3];     // kInputFitSlots triples, Angstrom
    float (*fitRotation)[3];  // kInputFitSlots triples, degrees in [0, 360)
    int* selectedFitModel;
    int fitModelCount;
    int dataMode;             // DataMode
    int renderStyle;          // RenderStyle
    int* trajectoryFrame;
    float* panX;
    float* panY;
    Molecule* model;          // the main structure (region, trajectory frames)
    DensityMap* densityMap;
    bool fitSetPresent;       // fitModels[0] has its residue table
};

enum class KeyAction {
    Skip,     // not a key of the view: pass it on, no repaint
    Repaint,  // handled: request a repaint
    Quit,     // Esc: end the event loop, no repaint
};

struct KeyResult {
    KeyAction action = KeyAction::Skip;
    std::string message;  // shown in the message log when not empty
    bool atomsMoved = false;
};

// The key table of the view: the key handler and the manual both read it.
enum class KeyGroup { View, Fit, Threshold, Region };
struct ViewKeyBinding {
    int code;            // key code; letters in upper case (both cases act alike)
    const char* key;     // the key as the manual names it
    const char* action;  // what it does
    void (*apply)(KeyContext& ctx, KeyResult& result);
    KeyGroup group;
};
const ViewKeyBinding* viewKeyBindings(size_t& count);
// The binding of a key code, null for a key the view does not handle.
const ViewKeyBinding* findViewKey(int keyCode);

// The mouse actions of the view, for the manual.
struct ViewMouseBinding {
    const char* gesture;
    const char* action;
};
const ViewMouseBinding* viewMouseBindings(size_t& count);

// The key and mouse reference the manual shows, made from the two tables.
std::string viewKeyReference();

// Applies one key of the view's key table to the state. Letters of either case act alike.
KeyResult applyViewKey(int keyCode, KeyContext& ctx);

// Angle wrap of the rotation keys: [0, 360) after one step of +-1 degree.
float stepFitAngle(float degrees, float step);

// The threshold after one step down (Z) or up (X), held within the grid's extremes.
double stepThreshold(const DensityMap& map, bool up);

// The frame index after "[" (back) or "]" (forward) with frameCount frames; always a loaded
// frame, 0 when there are none.
int stepTrajectoryFrame(int frame, int frameCount, bool forward);

// The region keys ("," M N B): region start or end forward or back over the rigid residues,
// kept inside the residue table. Nothing happens without a residue table.
enum class RegionKey { StartForward, StartBack, EndForward, EndBack };
void moveRegionEnd(Molecule& model, RegionKey key);

// ---- Mouse ----

// Window position (pixels, y downwards) to the trackball square [-1, 1] x [-1, 1], +y up.
// False when the window has no area.
bool windowToTrackball(float x, float y, int width, int height, float& tx, float& ty);

// Left drag from (lastX, lastY) to (x, y): the drag rotation composed in front of quat. False,
// with quat unchanged, when the window has no area.
bool applyTrackballDrag(float quat[4], float lastX, float lastY, float x, float y, int width,
                        int height);

// Right drag: the camera moves by half the horizontal motion, away for a drag to the right.
float cameraZAfterDrag(float cameraZ, float lastX, float x);

// ---- Trajectory playback and plot ----

constexpr int kPaintsPerTrajectoryFrame = 25;
constexpr float kTrajectoryLineWidth = 6.0f;
constexpr double kPlotLeft = -0.95;
constexpr double kPlotWidth = 1.9;
constexpr double kPlotBottom = -0.95;
constexpr double kPlotHeight = 0.3;
constexpr double kFrameLegendY = -0.98;
constexpr double kEnergyLegendY = -0.64;

// The molecule holds frames that can be drawn: frameCount > 0 frames of pointsPerFrame > 0
// points within the point array, and one energy per frame.
bool trajectoryDrawable(const Molecule& model);

// The frame to draw: frame when it is loaded, else 0.
int shownTrajectoryFrame(int frame, int frameCount);

// One paint of playback: the tick advances, and on the 25th paint the frame steps (wrapping to
// 0 at frameCount) and the tick restarts. Returns whether the next paint is to be requested
// (always while playing). With play off nothing changes.
bool stepTrajectoryPlayback(bool play, int frameCount, int& frame, int& tick);

// Plot x of frame i: -0.95 + 1.9 i / frameCount.
double energyPlotX(int frame, int frameCount);
// Plot y of an energy: -0.95 + 0.3 (e - min) / (max - min); -0.95 when the range is empty or
// not finite.
double energyPlotY(double energy, double minEnergy, double maxEnergy);

// The two legend texts of frame f ("%d" and "%.3f" of its energy), cut to the buffer.
constexpr int kLegendBufferSize = 100;
void trajectoryLegend(int frame, double energy, char frameText[kLegendBufferSize],
                      char energyText[kLegendBufferSize]);
