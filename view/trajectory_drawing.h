// Two branches of the scene's style chain that draw data other than a structure: the
// trajectory (C-alpha trace of the current frame, playback tick, energy plot with marker and
// legend) and a mesh read from a PLY file in its own vertex colours.
#pragma once

#include "view/view_canvas.h"

// Trajectory, in Backbone style: one playback tick, the trace of the frame shown and the
// energy plot. Nothing without loaded frames.
void drawTrajectory(ViewCanvas& view, float viewX, float viewY, float viewZ);

// The PLY mesh of the view's surface, centred on its extents.
void drawMeshFile(ViewCanvas& view);
