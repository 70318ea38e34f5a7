// Spline styles: Bspline (a coloured line along the backbone spline), Ribbons (a flat band),
// Strands (five lines across the band) and Cartoon (a slab with wide helices and strands,
// arrow heads where they end, thin coil).
//
// The builders of their cached arrays are in view/scene_builders.h. The geometry functions
// draw one Molecule in the current GL transform, so that the fit-set
// models reuse them under their own transform; the style entry points of the main structure
// (drawBsplineStyle .. drawCartoonStyle, declared in view/scene_renderer.h) wrap them in the
// scene transform. Each reads the spline samples, the residue table and the C-alpha colours,
// allocates nothing and draws nothing without a spline or with fewer than two residues.
// Intervals whose C-alpha atoms are missing or 7.5 or more apart are left out.
#pragma once

#include "model/molecule.h"
#include "numerics/math_toolkit.h"

class ViewCanvas;

// Fit-set model `slot` as the Cartoon steps (drawCartoonSlab) in the current transform, from
// its cached arrays unless the view draws per vertex.
void drawFitCartoon(ViewCanvas& view, int slot);

// ---- Per-vertex drawing ----

// Line strip of width 5 through every sample, restarted at each left-out interval; the
// normal of every vertex is the viewing direction. Leaves line width 1.
void drawBsplineLine(const Molecule& molecule, MathToolkit& toolkit, float viewX, float viewY,
                     float viewZ);

// Front and back polygons of the band (shade model by `smooth`, back faces culled). Leaves
// face culling on and the shade model smooth.
void drawRibbonBand(const Molecule& molecule, MathToolkit& toolkit, bool smooth);

// Five lines per sub-sample at -2 .. 2 half of the half-width across the band; changes no
// state but colour and normal.
void drawStrandLines(const Molecule& molecule, MathToolkit& toolkit, float viewX, float viewY,
                     float viewZ);

// Cartoon pass 1: top face, +B side and the caps (first sample, mid-interval width jumps,
// last sample); the pieces of each interval's level of detail in `levels` when given (one per
// interval; model/spline_layout.h).
void drawCartoonPass1(const Molecule& molecule, MathToolkit& toolkit,
                      const uint8_t* levels = nullptr);
// Cartoon pass 2: bottom face and -B side.
void drawCartoonPass2(const Molecule& molecule, MathToolkit& toolkit,
                      const uint8_t* levels = nullptr);
// The Cartoon steps: shade model by `smooth`, back faces culled, pass 1, pass 2, smooth
// shade model again. Leaves face culling on.
void drawCartoonSlab(const Molecule& molecule, MathToolkit& toolkit, bool smooth);
