// The plain decisions of the view state and the paint road.
#include "view/view_state.h"

#include <cmath>
#include <cstring>

// Raises each counter whose bit is set in what, so one call can raise several; Everything (31)
// raises all five, and bits outside the five are ignored.
void ViewState::sceneChanged(unsigned what) {
    if (what & SceneChange::Structure) ++revisions.structure;
    if (what & SceneChange::Coordinates) ++revisions.coordinates;
    if (what & SceneChange::Colours) ++revisions.colours;
    if (what & SceneChange::Surface) ++revisions.surface;
    if (what & SceneChange::Map) ++revisions.map;
}

int nextSpinAngle(bool movie, int spinAngle) {
    if (!movie) return 0;
    int next = (spinAngle + 1) % 360;
    // In C++ a negative remainder stays negative, so it is wrapped into 0..359: a spin of -5 gives
    // -4, then 356; 359 gives 0.
    return next < 0 ? next + 360 : next;
}

// 4 atan(1) is pi.
float degreesToRadians(float degrees) { return degrees * 4.0f * atanf(1.0f) / 180.0f; }

void viewingDirection(int spinAngle, const float m[16], float dir[3]) {
    float t = degreesToRadians(kCameraTiltDegrees);
    float s = degreesToRadians((float)spinAngle);
    float a = sinf(s) * sinf(t);
    float b = cosf(s) * sinf(t);
    float c = cosf(t);
    // The three sums multiply (a, b, c) by the transpose of m's upper 3x3 block, taking the tilted
    // and spun view axis into model coordinates.
    dir[0] = a * m[0] + b * m[1] + c * m[2];
    dir[1] = a * m[4] + b * m[5] + c * m[6];
    dir[2] = a * m[8] + b * m[9] + c * m[10];
}

double projectionAspect(int width, int height) {
    // A zero height gives a finite ratio: 800 by 0 yields 800.0.
    if (height == 0) height = 1;
    return (double)width / (double)height;
}


void ViewState::markFitParametersSaved() {
    memcpy(savedFitShift, fitShift, sizeof(fitShift));
    memcpy(savedFitRotation, fitRotation, sizeof(fitRotation));
}

int fitParameterSlots(const ViewState& state, const ViewData& data) {
    auto hasResidueTable = [](const Molecule& m) {
        return m.atoms && m.atomCount > 0 && m.residues && m.residueCount > 0;
    };
    // A main structure with residues wins over any fit set and gives one slot.
    if (hasResidueTable(data.model)) return 1;
    // A fitModelCount outside 1..40 gives 0 slots, so nothing counts as unsaved.
    if (hasResidueTable(data.fitModels[0]) && state.fitModelCount > 0 &&
        state.fitModelCount <= kFitSlotCount)
        return state.fitModelCount;
    return 0;
}

bool fitParametersUnsaved(const ViewState& state, const ViewData& data) {
    const int slots = fitParameterSlots(state, data);
    // Compares exact float values slot by slot; the first difference returns true.
    for (int s = 0; s < slots; ++s)
        for (int k = 0; k < 3; ++k)
            if (state.fitShift[s][k] != state.savedFitShift[s][k] ||
                state.fitRotation[s][k] != state.savedFitRotation[s][k])
                return true;
    return false;
}
