// The geometry builders of the cached scene items, one per drawn item, and the keys of what
// each is built from. They read the view state and data (view/view_state.h) and fill plain
// arrays; none calls GL or needs a window. The item files (atom_styles, spline_styles,
// surface_drawing, map_drawing, trajectory_drawing) define them beside their drawing, which
// draws what they built through the GL layer (view/scene_cache.h).
#pragma once

#include "view/impostors.h"
#include "view/mesh_arrays.h"
#include "view/scene_cache.h"
#include "view/scene_layout.h"
#include "view/view_state.h"

// ---- Atom and bond styles ----
// Spheres (Spacefill, Ballstick) and capsules (Backbone, Sticks): buildSphereImpostors and
// buildCapsuleImpostors of view/impostors.h. The key of all atom and bond items of `m`.
CacheKey atomStyleKey(const ViewState& state, const Molecule& m);
// Wireframe and Ballstick lines: two per bond, split at the midpoint, each half in its own
// atom's colour; no normals (the viewing direction is the current normal when drawn).
void buildBondLines(const Molecule& m, MeshArrays& out);

// ---- Spline styles ----
// Spline style `style` (RenderStyle Bspline, Ribbons, Strands or Cartoon) of `m`: the band
// and slab as triangles, the lines as pairs of ends, over shared vertices; then the colour and
// normal the per-vertex drawing leaves current as one more vertex that no index uses. Empty
// without a drawable spline or for another style. The Cartoon's pieces are those of each
// interval's level of detail in `cartoonLevels` when given (model/spline_layout.h).
void buildSplineArrays(int style, const Molecule& m, MeshArrays& out,
                       const std::vector<uint8_t>* cartoonLevels = nullptr);
// Of the spline items of `m` (the main structure or a fit-set model): its structure and colour
// revisions, counts and spline state. The main structure adds the revision of its coordinates.
CacheKey splineKey(const ViewState& state, const Molecule& m);

// ---- Surfaces ----
// The surface item of the surface chain: triangles coloured by potential or by the atom kinds
// of the vertices, corners in the reverse of the stored winding; or the edges of the faces
// off the outer surface as lines. The triangles' vertices are those of `detail` when given
// (a level of detail of the mesh; not for the lines), numbered as `order` has them when given.
void buildSurfaceArrays(SurfaceItem item, const ViewData& data, MeshArrays& out,
                        const SurfaceDetail* detail = nullptr, const CacheOrder* order = nullptr);
CacheKey surfaceKey(const ViewState& state, const ViewData& data, SurfaceItem item);

// ---- Density map ----
// The map item of `slot`: MapPoints (grid points above the threshold in runs of one size),
// MapMesh (the iso-surface's edges), MapMeshPoints (its vertices), MapSurface (its faces).
void buildMapArrays(SceneCache::Slot slot, const ViewData& data, MeshArrays& out);
CacheKey mapKey(const ViewState& state, const ViewData& data);

// ---- Mesh file ----
// The PLY mesh of the surface object in its own vertex colours (white without them).
void buildMeshFileArrays(const ViewData& data, MeshArrays& out);
CacheKey meshFileKey(const ViewState& state, const ViewData& data);
