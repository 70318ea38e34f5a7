// Plain decisions of the keyboard and mouse input and of the trajectory playback.
#include "view/input_rules.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "view/trackball.h"

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize((size_t)n + 1);
        std::vsnprintf(&text[0], text.size(), fmt, args);
        text.resize((size_t)n);
    }
    va_end(args);
    return text;
}

bool hasResidueTable(const Molecule& m) { return m.residues != nullptr && m.residueCount > 0; }

bool isRigid(const Molecule& m, int k) { return m.residues[k].movableFlag == 1; }

int clampIndex(int k, int n) { return k < 0 ? 0 : (k >= n ? n - 1 : k); }

int toUpper(int code) { return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code; }

int currentSlot(const KeyContext& ctx) {
    return clampIndex(*ctx.selectedFitModel, kInputFitSlots);
}

std::string reportJ(const KeyContext& ctx) {
    const Molecule& m = *ctx.model;
    const DensityMap& map = *ctx.densityMap;
    const int s = currentSlot(ctx);
    const float* t = ctx.fitShift[s];
    const float* r = ctx.fitRotation[s];
    const double th = map.threshold;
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
    if (!hasResidueTable(m) || !m.atomBackup) return false;
    bool moved = false;
    if (m.moveType == 1)
        moved = m.translateRegion();
    else if (m.moveType == 2 || m.moveType == 3)
        moved = m.rotateRegion();
    if (moved && ctx.renderStyle >= 5 && ctx.renderStyle <= 8) m.ensureSpline(true);
    return moved;
}

}  // namespace

float stepFitAngle(float degrees, float step) {
    float a = degrees + step;
    if (step < 0 && a < 0.0f) a += 360.0f;
    if (step > 0 && a >= 360.0f) a -= 360.0f;
    return a;
}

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
            int k = m.regionFirst + 1;
            while (k < n && isRigid(m, k)) ++k;
            if (k >= m.flexibleLast || k >= n) k = n - 1;
            m.regionFirst = k;
            if (m.regionLast < m.regionFirst) m.regionLast = m.regionFirst;
            break;
        }
        case RegionKey::StartBack: {
            int k = m.regionFirst - 1;
            while (k >= 0 && isRigid(m, k)) --k;
            if (k < m.flexibleFirst || k < 0) k = 0;
            m.regionFirst = k;
            break;
        }
        case RegionKey::EndForward: {
            int k = m.regionLast + 1;
            while (k < n && isRigid(m, k)) ++k;
            if (k > m.flexibleLast || k >= n) k = n - 1;
            m.regionLast = k;
            break;
        }
        case RegionKey::EndBack: {
            int k = m.regionLast - 1;
            while (k >= 0 && isRigid(m, k)) --k;
            if (k < m.flexibleFirst || k < 0) k = 0;
            m.regionLast = k;
            if (m.regionFirst > m.regionLast) m.regionFirst = m.regionLast;
            break;
        }
    }
}

KeyResult applyViewKey(int keyCode, KeyContext& ctx) {
    KeyResult result;
    Molecule& m = *ctx.model;
    DensityMap& map = *ctx.densityMap;
    const bool mapLoaded = map.loaded();
    const bool fitKeys = (ctx.dataMode == 0 || ctx.dataMode == 4) && mapLoaded;
    const bool noFitSet = !ctx.fitSetPresent;
    const bool regionKeys = noFitSet && m.moveType != 0 && hasResidueTable(m);
    const int slot = currentSlot(ctx);
    float* shift = ctx.fitShift[slot];
    float* rotation = ctx.fitRotation[slot];

    result.action = KeyAction::Repaint;
    switch (keyCode) {
        case kKeyEscape: result.action = KeyAction::Quit; return result;
        case kKeyLeft: *ctx.panX -= 1.0f; return result;
        case kKeyRight: *ctx.panX += 1.0f; return result;
        case kKeyUp: *ctx.panY += 1.0f; return result;
        case kKeyDown: *ctx.panY -= 1.0f; return result;
        case ',': if (regionKeys) moveRegionEnd(m, RegionKey::StartForward); return result;
        case ';':
            if (noFitSet && ctx.dataMode == 0 && mapLoaded) result.atomsMoved = moveRegion(ctx);
            return result;
        case '\'': return result;
        case '[':
            *ctx.trajectoryFrame = stepTrajectoryFrame(*ctx.trajectoryFrame, m.frameCount, false);
            return result;
        case ']':
            *ctx.trajectoryFrame = stepTrajectoryFrame(*ctx.trajectoryFrame, m.frameCount, true);
            return result;
        default: break;
    }

    switch (toUpper(keyCode)) {
        case 'A': if (fitKeys) shift[0] -= 1.0f; break;
        case 'S': if (fitKeys) shift[0] += 1.0f; break;
        case 'D': if (fitKeys) shift[1] -= 1.0f; break;
        case 'F': if (fitKeys) shift[1] += 1.0f; break;
        case 'G': if (fitKeys) shift[2] -= 1.0f; break;
        case 'H': if (fitKeys) shift[2] += 1.0f; break;
        case 'Q': if (fitKeys) rotation[0] = stepFitAngle(rotation[0], -1.0f); break;
        case 'W': if (fitKeys) rotation[0] = stepFitAngle(rotation[0], 1.0f); break;
        case 'E': if (fitKeys) rotation[1] = stepFitAngle(rotation[1], -1.0f); break;
        case 'R': if (fitKeys) rotation[1] = stepFitAngle(rotation[1], 1.0f); break;
        case 'T': if (fitKeys) rotation[2] = stepFitAngle(rotation[2], -1.0f); break;
        case 'Y': if (fitKeys) rotation[2] = stepFitAngle(rotation[2], 1.0f); break;
        case 'K':
        case 'L':
            if (ctx.dataMode == 4 && mapLoaded && ctx.fitModelCount > 0) {
                const int count = ctx.fitModelCount;
                int s = *ctx.selectedFitModel;
                if (s < 0) s = 0;
                s = toUpper(keyCode) == 'K' ? (s + 1) % count : (s + count - 1) % count;
                *ctx.selectedFitModel = s;
                result.message = format("now select %d", s + 1);
            }
            break;
        case 'Z': if (mapLoaded) map.threshold = stepThreshold(map, false); break;
        case 'X': if (mapLoaded) map.threshold = stepThreshold(map, true); break;
        case 'J': result.message = reportJ(ctx); break;
        case 'C':
            if (noFitSet) {
                m.moveType = ((m.moveType + 1) % 4 + 4) % 4;
                result.message = format("movetype %d", m.moveType);
            }
            break;
        case 'V':
            if (noFitSet && (m.moveType == 2 || m.moveType == 3)) {
                m.rotationKind = ((m.rotationKind + 1) % 4 + 4) % 4;
                result.message = format("rot res %d %d type %d", m.regionFirst, m.regionLast,
                                        m.rotationKind);
            } else if (noFitSet && m.moveType == 1) {
                m.moveDirection += 1;
                if (m.moveDirection > 5 || m.moveDirection < 0) m.moveDirection = 0;
                result.message = format("tran res %d %d dir %d", m.regionFirst, m.regionLast,
                                        m.moveDirection);
            }
            break;
        case 'M': if (regionKeys) moveRegionEnd(m, RegionKey::StartBack); break;
        case 'N': if (regionKeys) moveRegionEnd(m, RegionKey::EndForward); break;
        case 'B': if (regionKeys) moveRegionEnd(m, RegionKey::EndBack); break;
        default: result.action = KeyAction::Skip; break;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Mouse

bool windowToTrackball(float x, float y, int width, int height, float& tx, float& ty) {
    if (width <= 0 || height <= 0) return false;
    const float w = (float)width, h = (float)height;
    tx = (2.0f * x - w) / w;
    ty = (h - 2.0f * y) / h;
    return true;
}

bool applyTrackballDrag(float quat[4], float lastX, float lastY, float x, float y, int width,
                        int height) {
    float p1x, p1y, p2x, p2y;
    if (!windowToTrackball(lastX, lastY, width, height, p1x, p1y) ||
        !windowToTrackball(x, y, width, height, p2x, p2y))
        return false;
    float q[4];
    dragRotation(q, p1x, p1y, p2x, p2y);
    composeQuats(q, quat, quat);
    return true;
}

float cameraZAfterDrag(float cameraZ, float lastX, float x) { return cameraZ + (lastX - x) / 2.0f; }

// ---------------------------------------------------------------------------------------------
// Trajectory playback and plot

bool trajectoryDrawable(const Molecule& m) {
    if (m.frameCount <= 0 || m.pointsPerFrame <= 0 || !m.framePoints || !m.frameEnergies)
        return false;
    return (long long)m.frameCount * m.pointsPerFrame <= (long long)m.framePointCapacity;
}

int shownTrajectoryFrame(int frame, int frameCount) {
    return (frame >= 0 && frame < frameCount) ? frame : 0;
}

bool stepTrajectoryPlayback(bool play, int frameCount, int& frame, int& tick) {
    if (!play) return false;
    tick += 1;
    if (tick >= kPaintsPerTrajectoryFrame) {
        frame += 1;
        if (frame >= frameCount || frame < 0) frame = 0;
        tick = 0;
    }
    return true;
}

double energyPlotX(int frame, int frameCount) {
    if (frameCount <= 0) return kPlotLeft;
    return kPlotLeft + kPlotWidth * (double)frame / (double)frameCount;
}

double energyPlotY(double energy, double minEnergy, double maxEnergy) {
    const double range = maxEnergy - minEnergy;
    if (!(range > 0.0) || !std::isfinite(range)) return kPlotBottom;
    const double y = kPlotBottom + kPlotHeight * (energy - minEnergy) / range;
    return std::isfinite(y) ? y : kPlotBottom;
}

void trajectoryLegend(int frame, double energy, char frameText[kLegendBufferSize],
                      char energyText[kLegendBufferSize]) {
    std::snprintf(frameText, kLegendBufferSize, "%d", frame);
    std::snprintf(energyText, kLegendBufferSize, "%.3f", energy);
}

bool meshFaceDrawable(const MolecularSurface& s, int face) {
    if (!s.faces || !s.vertices || face < 0 || face >= s.faceCount) return false;
    for (int k = 0; k < 3; ++k) {
        int v = s.faces[face].vertexIndex[k];
        if (v < 0 || v >= s.vertexCount) return false;
    }
    return true;
}
