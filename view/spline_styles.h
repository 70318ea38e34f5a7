// Spline styles: Bspline (a coloured line along the backbone spline), Ribbons (a flat band),
// Strands (five lines across the band) and Cartoon (a slab with wide helices and strands,
// arrow heads where they end, thin coil).
//
// The geometry functions draw one Molecule in the current GL transform, so that the fit-set
// models reuse them under their own transform; the style entry points of the main structure
// (drawBsplineStyle .. drawCartoonStyle, declared in view/scene_renderer.h) wrap them in the
// scene transform. Each reads the spline samples, the residue table and the C-alpha colours,
// allocates nothing and draws nothing without a spline or with fewer than two residues.
// Intervals whose C-alpha atoms are missing or 7.5 or more apart are left out.
#pragma once

#include "model/molecule.h"
#include "numerics/math_toolkit.h"

class CacheKey;
class MeshArrays;
class ViewCanvas;
struct ViewState;

// ---- Builders of the cached path (no GL) ----

// The arrays of spline style `style` (RenderStyle Bspline, Ribbons, Strands or Cartoon) of
// `m`: the band and slab as triangles, the lines as pairs of ends, over shared vertices; then
// the colour and normal the per-vertex drawing leaves current as one more vertex that no index
// uses. Empty without a drawable spline or for another style.
void buildSplineArrays(int style, const Molecule& m, MeshArrays& out);
// What the spline items of `m` are built from: its structure and colour revisions, counts and
// spline state. The main structure adds the revision of its coordinates.
CacheKey splineKey(const ViewState& state, const Molecule& m);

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
// last sample).
void drawCartoonPass1(const Molecule& molecule, MathToolkit& toolkit);
// Cartoon pass 2: bottom face and -B side.
void drawCartoonPass2(const Molecule& molecule, MathToolkit& toolkit);
// The Cartoon steps: shade model by `smooth`, back faces culled, pass 1, pass 2, smooth
// shade model again. Leaves face culling on.
void drawCartoonSlab(const Molecule& molecule, MathToolkit& toolkit, bool smooth);
