// Plain decisions of the keyboard and mouse input and of the trajectory playback.
#include "view/input_rules.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "view/trackball.h"

namespace {

// The printf format attribute lets the compiler check each call's arguments against its format
// string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // The first pass uses a null buffer and size 0 only to measure the length. It works on a copy
    // because a va_list can be walked only once.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    // A length of zero or an encoding error (negative) returns an empty string.
    if (n > 0) {
        // One extra byte holds the terminator vsnprintf always writes. It is trimmed off again
        // below.
        text.resize((size_t)n + 1);
        std::vsnprintf(&text[0], text.size(), fmt, args);
        text.resize((size_t)n);
    }
    va_end(args);
    return text;
}

bool hasResidueTable(const Molecule& m) { return m.residues != nullptr && m.residueCount > 0; }

// A residue with movableFlag 1 counts as rigid, and the region walks step over it.
bool isRigid(const Molecule& m, int k) { return m.residues[k].movableFlag == 1; }

// Clamps k into [0, n - 1]. For example, clampIndex(7, 5) is 4 and clampIndex(-2, 5) is 0. Callers
// need n > 0, or a non-negative k gives -1.
int clampIndex(int k, int n) { return k < 0 ? 0 : (k >= n ? n - 1 : k); }

// Only the ASCII letters a to z are changed. Key codes and other characters pass through
// unchanged.
int toUpper(int code) { return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code; }

int currentSlot(const KeyContext& ctx) {
    // An out-of-range selection reads slot 0 or the last slot rather than outside the per-slot
    // arrays.
    return clampIndex(*ctx.selectedFitModel, kInputFitSlots);
}

std::string reportJ(const KeyContext& ctx) {
    const Molecule& m = *ctx.model;
    const DensityMap& map = *ctx.densityMap;
    const int s = currentSlot(ctx);
    const float* t = ctx.fitShift[s];
    const float* r = ctx.fitRotation[s];
    const double th = map.threshold;
    // The order of checks matters. A move type of 1 to 3 is reported even without a loaded map.
    // Only after that does a missing map give an empty message.
    if (m.moveType == 2 || m.moveType == 3)
        return format("trans %.1f %.1f %.1f rot %.1f %.1f %.1f thresh %.8f region [%d,%d] "
                      "movetype %d rotation %d",
                      t[0], t[1], t[2], r[0], r[1], r[2], th, m.regionFirst, m.regionLast,
                      m.moveType, m.rotationKind);
    if (m.moveType == 1)
        return format("trans %.1f %.1f %.1f rot %.1f %.1f %.1f thresh %.8f region [%d,%d] "
                      "movetype %d direction %d",
                      t[0], t[1], t[2], r[0], r[1], r[2], th, m.regionFirst, m.regionLast,
                      m.moveType, m.moveDirection);
    if (!map.loaded()) return std::string();
    // A structure with a residue table reports without a slot number. Only a fit set names the
    // selected model, counted from 1.
    if (hasResidueTable(m))
        return format("trans %.1f %.1f %.1f rot %.1f %.1f %.1f thresh %.8f", t[0], t[1], t[2],
                      r[0], r[1], r[2], th);
    if (ctx.fitSetPresent)
        return format("selected %d trans %.1f %.1f %.1f rot %.1f %.1f %.1f thresh %.8f", s + 1,
                      t[0], t[1], t[2], r[0], r[1], r[2], th);
    return format("thresh %.8f", th);
}

// The ";" key: one step of the region move.
bool moveRegion(KeyContext& ctx) {
    Molecule& m = *ctx.model;
    // Both a residue table and atomBackup are required. Without them nothing moves, and the caller
    // is told false.
    if (!hasResidueTable(m) || !m.atomBackup) return false;
    bool moved = false;
    if (m.moveType == 1)
        moved = m.translateRegion();
    else if (m.moveType == 2 || m.moveType == 3)
        moved = m.rotateRegion();
    // ensureSpline(true) is called only after a move that happened, and only in render styles 5 to
    // 8.
    if (moved && ctx.renderStyle >= 5 && ctx.renderStyle <= 8) m.ensureSpline(true);
    return moved;
}

}  // namespace

// This keeps an angle in [0, 360), given one already in that range and a step smaller than 360.
// For example, 0 with step -1 gives 359, and 359 with step +1 gives 0.
float stepFitAngle(float degrees, float step) {
    float a = degrees + step;
    if (step < 0 && a < 0.0f) a += 360.0f;
    if (step > 0 && a >= 360.0f) a -= 360.0f;
    return a;
}

// The result is clamped to the map's range. For example, threshold 0.9 with step 0.2 and maxValue
// 1.0 gives 1.0, not 1.1. The map itself is not changed here.
double stepThreshold(const DensityMap& map, bool up) {
    double t = map.threshold;
    if (up) {
        t += map.thresholdStep;
        if (t > map.maxValue) t = map.maxValue;
    } else {
        t -= map.thresholdStep;
        if (t < map.minValue) t = map.minValue;
    }
    return t;
}

// Frames wrap at both ends, and an out-of-range frame is brought back in. With 5 frames, going
// forward from -5 gives 0 and going back from 10 gives 4. No frames gives 0.
int stepTrajectoryFrame(int frame, int frameCount, bool forward) {
    if (frameCount <= 0) return 0;
    if (forward) {
        int f = frame + 1;
        return (f >= frameCount || f < 0) ? 0 : f;
    }
    int f = frame - 1;
    return (f < 0 || f >= frameCount) ? frameCount - 1 : f;
}

void moveRegionEnd(Molecule& m, RegionKey key) {
    if (!hasResidueTable(m)) return;
    const int n = m.residueCount;
    // A region left over from another structure may lie outside this residue table.
    m.regionFirst = clampIndex(m.regionFirst, n);
    m.regionLast = clampIndex(m.regionLast, n);
    switch (key) {
        case RegionKey::StartForward: {
            // The start walks forward past rigid residues. With n = 10, start 3 and residues 4 and
            // 5 rigid, k becomes 6.
            int k = m.regionFirst + 1;
            while (k < n && isRigid(m, k)) ++k;
            // Reaching flexibleLast, or running off the table, puts the start on the table's last
            // residue, n - 1.
            if (k >= m.flexibleLast || k >= n) k = n - 1;
            m.regionFirst = k;
            // Moving the start forward may pass the end, so the end is pushed along to keep first
            // <= last.
            if (m.regionLast < m.regionFirst) m.regionLast = m.regionFirst;
            break;
        }
        case RegionKey::StartBack: {
            int k = m.regionFirst - 1;
            while (k >= 0 && isRigid(m, k)) --k;
            // Moving the start back cannot pass the end, so only the start changes.
            if (k < m.flexibleFirst || k < 0) k = 0;
            m.regionFirst = k;
            break;
        }
        case RegionKey::EndForward: {
            int k = m.regionLast + 1;
            while (k < n && isRigid(m, k)) ++k;
            // Unlike the start, the end may land on flexibleLast itself. Only going past it, or
            // past the table, sends it to n - 1.
            if (k > m.flexibleLast || k >= n) k = n - 1;
            m.regionLast = k;
            break;
        }
        case RegionKey::EndBack: {
            int k = m.regionLast - 1;
            while (k >= 0 && isRigid(m, k)) --k;
            if (k < m.flexibleFirst || k < 0) k = 0;
            m.regionLast = k;
            // Moving the end back may pass the start, so the start is pulled back with it.
            if (m.regionFirst > m.regionLast) m.regionFirst = m.regionLast;
            break;
        }
    }
}

namespace {

// Conditions of the key table.
bool fitKeysActive(const KeyContext& c) {
    // Fit keys act in data modes 0 and 4, and only with a loaded map.
    return (c.dataMode == 0 || c.dataMode == 4) && c.densityMap->loaded();
}
bool regionKeysActive(const KeyContext& c) {
    // Region keys need no fit set, a move type other than 0, and a residue table.
    return !c.fitSetPresent && c.model->moveType != 0 && hasResidueTable(*c.model);
}
float* slotShift(KeyContext& c) { return c.fitShift[currentSlot(c)]; }
float* slotRotation(KeyContext& c) { return c.fitRotation[currentSlot(c)]; }

void shiftBy(KeyContext& c, int axis, float step) {
    if (fitKeysActive(c)) slotShift(c)[axis] += step;
}
void turnBy(KeyContext& c, int axis, float step) {
    // The turn wraps through stepFitAngle, so each rotation component stays in [0, 360).
    if (fitKeysActive(c)) slotRotation(c)[axis] = stepFitAngle(slotRotation(c)[axis], step);
}
void selectFitModel(KeyContext& c, KeyResult& r, bool next) {
    // Selection needs data mode 4, a loaded map and at least one model. The count check also keeps
    // the modulo below from dividing by zero.
    if (!(c.dataMode == 4 && c.densityMap->loaded() && c.fitModelCount > 0)) return;
    const int count = c.fitModelCount;
    int s = *c.selectedFitModel;
    if (s < 0) s = 0;
    // With 3 models, next from 2 gives 0, and previous from 0 gives (0 + 2) % 3 = 2. The message
    // counts from 1.
    s = next ? (s + 1) % count : (s + count - 1) % count;
    *c.selectedFitModel = s;
    r.message = format("now select %d", s + 1);
}
void stepMapThreshold(KeyContext& c, bool up) {
    if (c.densityMap->loaded()) c.densityMap->threshold = stepThreshold(*c.densityMap, up);
}
void regionKey(KeyContext& c, RegionKey key) {
    if (regionKeysActive(c)) moveRegionEnd(*c.model, key);
}

void keyMoveType(KeyContext& c, KeyResult& r) {
    if (c.fitSetPresent) return;
    Molecule& m = *c.model;
    // Cycles 0, 1, 2, 3, 0. The outer + 4 and % 4 keep the result in range even for a negative
    // value: -2 gives 3.
    m.moveType = ((m.moveType + 1) % 4 + 4) % 4;
    r.message = format("movetype %d", m.moveType);
}

void keyMoveKind(KeyContext& c, KeyResult& r) {
    if (c.fitSetPresent) return;
    Molecule& m = *c.model;
    if (m.moveType == 2 || m.moveType == 3) {
        // The same cycle as the move type, in the range 0 to 3.
        m.rotationKind = ((m.rotationKind + 1) % 4 + 4) % 4;
        r.message = format("rot res %d %d type %d", m.regionFirst, m.regionLast, m.rotationKind);
    } else if (m.moveType == 1) {
        m.moveDirection += 1;
        // The direction cycles 0 to 5. Any value outside that range starts again at 0.
        if (m.moveDirection > 5 || m.moveDirection < 0) m.moveDirection = 0;
        r.message = format("tran res %d %d dir %d", m.regionFirst, m.regionLast, m.moveDirection);
    }
}

void keyRegionMove(KeyContext& c, KeyResult& r) {
    // atomsMoved carries moveRegion's answer, so it is false when the keys are inactive or nothing
    // moved.
    if (!c.fitSetPresent && c.dataMode == 0 && c.densityMap->loaded()) r.atomsMoved = moveRegion(c);
}

using R = KeyResult;
using C = KeyContext;

// clang-format off
const ViewKeyBinding kViewKeys[] = {
    {kKeyEscape, "Esc", "leave full screen; otherwise quit (asking first while the fit parameters are unsaved); during a surface build: cancel the build",
     [](C&, R& r) { r.action = KeyAction::Quit; }, KeyGroup::View},
    {kKeyLeft, "Left", "pan the view left", [](C& c, R&) { *c.panX -= 1.0f; }, KeyGroup::View},
    {kKeyRight, "Right", "pan the view right", [](C& c, R&) { *c.panX += 1.0f; }, KeyGroup::View},
    {kKeyUp, "Up", "pan the view up", [](C& c, R&) { *c.panY += 1.0f; }, KeyGroup::View},
    {kKeyDown, "Down", "pan the view down", [](C& c, R&) { *c.panY -= 1.0f; }, KeyGroup::View},
    {'\'', "'", "repaint the view", [](C&, R&) {}, KeyGroup::View},
    {'[', "[", "previous trajectory frame (the last after the first)",
     [](C& c, R&) { *c.trajectoryFrame = stepTrajectoryFrame(*c.trajectoryFrame, c.model->frameCount, false); },
     KeyGroup::View},
    {']', "]", "next trajectory frame (the first after the last)",
     [](C& c, R&) { *c.trajectoryFrame = stepTrajectoryFrame(*c.trajectoryFrame, c.model->frameCount, true); },
     KeyGroup::View},
    {'A', "A", "move the selected structure 1 A along -x", [](C& c, R&) { shiftBy(c, 0, -1.0f); }, KeyGroup::Fit},
    {'S', "S", "move the selected structure 1 A along +x", [](C& c, R&) { shiftBy(c, 0, 1.0f); }, KeyGroup::Fit},
    {'D', "D", "move the selected structure 1 A along -y", [](C& c, R&) { shiftBy(c, 1, -1.0f); }, KeyGroup::Fit},
    {'F', "F", "move the selected structure 1 A along +y", [](C& c, R&) { shiftBy(c, 1, 1.0f); }, KeyGroup::Fit},
    {'G', "G", "move the selected structure 1 A along -z", [](C& c, R&) { shiftBy(c, 2, -1.0f); }, KeyGroup::Fit},
    {'H', "H", "move the selected structure 1 A along +z", [](C& c, R&) { shiftBy(c, 2, 1.0f); }, KeyGroup::Fit},
    {'Q', "Q", "turn the selected structure 1 degree about x, backwards", [](C& c, R&) { turnBy(c, 0, -1.0f); }, KeyGroup::Fit},
    {'W', "W", "turn the selected structure 1 degree about x, forwards", [](C& c, R&) { turnBy(c, 0, 1.0f); }, KeyGroup::Fit},
    {'E', "E", "turn the selected structure 1 degree about y, backwards", [](C& c, R&) { turnBy(c, 1, -1.0f); }, KeyGroup::Fit},
    {'R', "R", "turn the selected structure 1 degree about y, forwards", [](C& c, R&) { turnBy(c, 1, 1.0f); }, KeyGroup::Fit},
    {'T', "T", "turn the selected structure 1 degree about z, backwards", [](C& c, R&) { turnBy(c, 2, -1.0f); }, KeyGroup::Fit},
    {'Y', "Y", "turn the selected structure 1 degree about z, forwards", [](C& c, R&) { turnBy(c, 2, 1.0f); }, KeyGroup::Fit},
    {'K', "K", "select the next model of the fit set", [](C& c, R& r) { selectFitModel(c, r, true); }, KeyGroup::Fit},
    {'L', "L", "select the previous model of the fit set", [](C& c, R& r) { selectFitModel(c, r, false); }, KeyGroup::Fit},
    {'J', "J", "report the fit state: translation, rotation, threshold and region", [](C& c, R& r) { r.message = reportJ(c); }, KeyGroup::Fit},
    {'Z', "Z", "lower the map's contour threshold by one step (not below the map's minimum)",
     [](C& c, R&) { stepMapThreshold(c, false); }, KeyGroup::Threshold},
    {'X', "X", "raise the map's contour threshold by one step (not above the map's maximum)",
     [](C& c, R&) { stepMapThreshold(c, true); }, KeyGroup::Threshold},
    {'C', "C", "next move type of the movable region (0 none, 1 translation, 2 and 3 rotation)", keyMoveType, KeyGroup::Region},
    {'V', "V", "next rotation kind (move types 2, 3) or translation direction (move type 1)", keyMoveKind, KeyGroup::Region},
    {',', ",", "region start one flexible residue forward", [](C& c, R&) { regionKey(c, RegionKey::StartForward); }, KeyGroup::Region},
    {'M', "M", "region start one flexible residue back", [](C& c, R&) { regionKey(c, RegionKey::StartBack); }, KeyGroup::Region},
    {'N', "N", "region end one flexible residue forward", [](C& c, R&) { regionKey(c, RegionKey::EndForward); }, KeyGroup::Region},
    {'B', "B", "region end one flexible residue back", [](C& c, R&) { regionKey(c, RegionKey::EndBack); }, KeyGroup::Region},
    {';', ";", "one step of the region move (with a map, no fit set)", keyRegionMove, KeyGroup::Region},
};

const ViewMouseBinding kViewMouse[] = {
    {"Left drag", "turn the scene (virtual trackball)"},
    {"Right drag", "move the camera: to the right farther away, to the left closer"},
    {"Click", "give the view the keyboard focus"},
};
// clang-format on

}  // namespace

const ViewKeyBinding* viewKeyBindings(size_t& count) {
    // The count comes from the array itself, so a new table row needs no other change.
    count = sizeof kViewKeys / sizeof kViewKeys[0];
    return kViewKeys;
}

const ViewMouseBinding* viewMouseBindings(size_t& count) {
    count = sizeof kViewMouse / sizeof kViewMouse[0];
    return kViewMouse;
}

const ViewKeyBinding* findViewKey(int keyCode) {
    // Letters match their upper-case entry, so table codes for letters must be upper case. The
    // first matching row wins.
    const int code = toUpper(keyCode);
    for (const ViewKeyBinding& b : kViewKeys)
        if (b.code == code) return &b;
    return nullptr;
}

KeyResult applyViewKey(int keyCode, KeyContext& ctx) {
    KeyResult result;
    const ViewKeyBinding* binding = findViewKey(keyCode);
    if (!binding) return result;  // Skip
    // Repaint is set before the binding runs, so a binding can replace it (Esc sets Quit). A key
    // whose condition fails still asks for a repaint.
    result.action = KeyAction::Repaint;
    binding->apply(ctx, result);
    return result;
}

std::string viewKeyReference() {
    // The order of this list sets the order of the sections. Within a section, keys appear in
    // table order.
    static const struct {
        KeyGroup group;
        const char* title;
    } groups[] = {
        {KeyGroup::View, "View keys"},
        {KeyGroup::Fit, "Fitting keys (with a density map: the structure in fit mode, or the selected model of a fit set)"},
        {KeyGroup::Threshold, "Threshold keys (with a density map)"},
        {KeyGroup::Region, "Movable-region keys (a structure in fit mode, no fit set)"},
    };
    std::string text =
        "Keys act while the view has the keyboard focus (click it); letters of either case act "
        "alike.\n";
    for (const auto& g : groups) {
        text += "\n";
        text += g.title;
        text += ":\n";
        for (const ViewKeyBinding& b : kViewKeys)
            if (b.group == g.group) text += format("  %-6s %s\n", b.key, b.action);
    }
    text += "\nMouse:\n";
    for (const ViewMouseBinding& b : kViewMouse) text += format("  %-11s %s\n", b.gesture, b.action);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Mouse

bool windowToTrackball(float x, float y, int width, int height, float& tx, float& ty) {
    // A window with no area gives no point, and the outputs are left untouched.
    if (width <= 0 || height <= 0) return false;
    const float w = (float)width, h = (float)height;
    // This maps the window to [-1, 1] on each axis, with y flipped because window y grows
    // downward. For width 200, x = 0, 100 and 200 give -1, 0 and 1.
    tx = (2.0f * x - w) / w;
    ty = (h - 2.0f * y) / h;
    return true;
}

bool applyTrackballDrag(float quat[4], float lastX, float lastY, float x, float y, int width,
                        int height) {
    float p1x, p1y, p2x, p2y;
    // If either point cannot be mapped, quat is left as it was.
    if (!windowToTrackball(lastX, lastY, width, height, p1x, p1y) ||
        !windowToTrackball(x, y, width, height, p2x, p2y))
        return false;
    float q[4];
    dragRotation(q, p1x, p1y, p2x, p2y);
    // Combines the drag's rotation q with the stored rotation and writes the result back into
    // quat.
    composeQuats(q, quat, quat);
    return true;
}

// Half a unit for each pixel of horizontal drag. Moving from lastX 100 to x 110 lowers cameraZ by
// 5.
float cameraZAfterDrag(float cameraZ, float lastX, float x) { return cameraZ + (lastX - x) / 2.0f; }

// ---------------------------------------------------------------------------------------------
// Trajectory playback and plot

bool trajectoryDrawable(const Molecule& m) {
    if (m.frameCount <= 0 || m.pointsPerFrame <= 0 || !m.framePoints || !m.frameEnergies)
        return false;
    // The product is taken in long long so a large frame count times points per frame cannot
    // overflow int. The point buffer must hold every frame.
    return (long long)m.frameCount * m.pointsPerFrame <= (long long)m.framePointCapacity;
}

int shownTrajectoryFrame(int frame, int frameCount) {
    // An out-of-range frame shows frame 0.
    return (frame >= 0 && frame < frameCount) ? frame : 0;
}

bool stepTrajectoryPlayback(bool play, int frameCount, int& frame, int& tick) {
    if (!play) return false;
    tick += 1;
    // tick counts paints. Every kPaintsPerTrajectoryFrame paints the frame advances and wraps to 0
    // after the last. The return value only says whether playback is on.
    if (tick >= kPaintsPerTrajectoryFrame) {
        frame += 1;
        if (frame >= frameCount || frame < 0) frame = 0;
        tick = 0;
    }
    return true;
}

double energyPlotX(int frame, int frameCount) {
    if (frameCount <= 0) return kPlotLeft;
    // Frame 0 sits at kPlotLeft, and the last frame at kPlotLeft + kPlotWidth * (n - 1) / n, short
    // of the right edge.
    return kPlotLeft + kPlotWidth * (double)frame / (double)frameCount;
}

double energyPlotY(double energy, double minEnergy, double maxEnergy) {
    const double range = maxEnergy - minEnergy;
    // A zero, negative, NaN or infinite range puts the point on the bottom line. The negated
    // comparison also catches NaN.
    if (!(range > 0.0) || !std::isfinite(range)) return kPlotBottom;
    const double y = kPlotBottom + kPlotHeight * (energy - minEnergy) / range;
    // A non-finite energy also falls back to the bottom line.
    return std::isfinite(y) ? y : kPlotBottom;
}

void trajectoryLegend(int frame, double energy, char frameText[kLegendBufferSize],
                      char energyText[kLegendBufferSize]) {
    // snprintf truncates each text to kLegendBufferSize - 1 characters and always terminates it.
    std::snprintf(frameText, kLegendBufferSize, "%d", frame);
    std::snprintf(energyText, kLegendBufferSize, "%.3f", energy);
}
