// The surface step of the scene: the mesh of the view's surface object, coloured by the
// electrostatic potential of its vertices, as translucent triangles in the colours of the atom
// kinds of its vertices, or as the wire frame of the faces that line cavities.
#pragma once

#include "view/view_canvas.h"

// Potential-coloured triangles in the frame of the unmoved structure.
void drawPotentialMesh(const ViewCanvas& view);
// Translucent atom-kind triangles (van der Waals, solvent-accessible, solvent-excluded), with
// the slot-0 fit transform while a density map is loaded.
void drawAtomKindMesh(const ViewCanvas& view);
// Opaque atom-kind lines along every edge of each face with a corner off the outer surface.
void drawCavityWire(const ViewCanvas& view);
