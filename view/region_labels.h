// The movable-region markers, the fit-set models and the residue labels of the scene
// renderer, and the label placement they share. Called from their places in the draw order
// (drawMovableRegion, drawFitModel, drawResidueLabels of view/scene_renderer.h).
#pragma once

#include <GL/gl.h>

#include "numerics/math_toolkit.h"
#include "view/view_canvas.h"

// The matrices and viewport of one step's labels, read once before them.
struct LabelFrame {
    GLdouble modelview[16];
    GLdouble projection[16];
    GLint viewport[4];
};

// glPushMatrix, read the matrices and the viewport, lighting off.
void beginLabels(LabelFrame& frame);
// Lighting on, glPopMatrix.
void endLabels();
// One label at p of the current model frame: projected with the frame, then written at the
// raster point (rx, ry, -1) in eye coordinates in the given colour. Nothing is drawn when
// the viewport has no area or the point cannot be projected.
void placeLabel(ViewCanvas& view, const LabelFrame& frame, Vec3 p, const char* text,
                uint8_t r, uint8_t g, uint8_t b, double dx, double dy);

// End markers, translation axes or rotation axis, and end-residue labels of the main model's
// movable region, inside the main model's scene transform.
void drawRegionMarkers(ViewCanvas& view);
// Fit slot k drawn as a cartoon under its own fit transform, with its "Model %d" label.
void drawFitSetModel(ViewCanvas& view, int slot);
// The name and number of every residue beside its CA atom, inside the scene transform.
void drawResidueLabelStep(ViewCanvas& view);
