// Faces of a triangle mesh that face culling is certain to drop, left out before they reach GL.
// A face is left out only when its winding in window coordinates is a culled one by a margin
// larger than what GL's vertex snapping and float rounding can change; every other face is
// kept, in its order, so that the picture is the one GL draws from the whole mesh. No GL here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class MolecularSurface;
struct SurfaceDetail;
struct CacheOrder;

struct CullView {
    double clip[16] = {};     // object to clip coordinates, GL column order
    double viewport[4] = {};  // x, y, width, height
    bool cullCcw = false, cullCw = false;  // windings (in window coordinates) GL drops
    double snap = 1.0 / 256;  // step of the window grid GL snaps vertices to, in pixels
};

// The mesh as GL receives it: float positions and index triples in drawing order, in runs of
// faces that a translucent mesh is blended by, back to front.
struct CullMesh {
    std::vector<float> positions;     // x, y, z per vertex
    std::vector<uint32_t> triangles;  // three indices a face, each below positions.size() / 3
    std::vector<uint32_t> runStarts;  // first face of each run, then the face count
    std::vector<float> runCentres;    // x, y, z per run: the mean of its corners
    size_t bytes() const {
        return (positions.capacity() + runCentres.capacity()) * sizeof(float) +
               (triangles.capacity() + runStarts.capacity()) * sizeof(uint32_t);
    }
};

// Runs are the patches of a level's vertex cache order (surface_detail.h), else this many
// faces of the mesh's order.
constexpr uint32_t kRunFaces = 256;
// The runs are put into this many slabs of depth between the nearest and the farthest and
// drawn slab by slab, each slab's runs in mesh order: GL then reads the vertices in passes
// through memory rather than at random.
constexpr int kDepthSlabs = 16;

// The drawable faces of `s` with corners in `order`, over its vertices.
void fillCullMesh(CullMesh& mesh, const MolecularSurface& s, const int order[3]);
// The drawable faces of `s` back to front under `clip` (object to clip coordinates, GL column
// order): by the depth of their centres, the farthest first, those whose centre is not in
// front of the eye last.
std::vector<int> drawableFacesBackToFront(const MolecularSurface& s, const double clip[16]);
// The faces of a level of detail with corners in `order`, over its vertices; with `faces`, in
// that order of the level and its vertex numbers, in runs of its patches.
void fillCullMesh(CullMesh& mesh, const SurfaceDetail& detail, const int order[3],
                  const CacheOrder* faces = nullptr);

// What the pass found, kept between paints so that nothing is allocated per paint.
struct CullScratch {
    std::vector<float> window;   // x, y per vertex; NaN where the vertex is not in front of the eye
    std::vector<uint8_t> keep;   // per face: GL may draw it
    std::vector<int64_t> first;  // per block of faces: its first kept face among all kept
    std::vector<uint32_t> runs;  // back to front: the runs in drawing order
    std::vector<uint32_t> runFirst;  // per place in `runs`: its first kept face among all kept
    std::vector<float> runDepth;     // per run: its centre's depth from the eye
    size_t bytes() const {
        return (window.capacity() + runDepth.capacity()) * sizeof(float) + keep.capacity() +
               first.capacity() * sizeof(int64_t) +
               (runs.capacity() + runFirst.capacity()) * sizeof(uint32_t);
    }
};

// Marks the faces of `mesh` that GL may draw under `view`; returns how many there are.
size_t markFacesGlMayDraw(const CullMesh& mesh, const CullView& view, CullScratch& scratch);
// The faces marked last, as index triples in face order, to `out` (room for three indices
// per marked face).
void writeMarkedFaces(const CullMesh& mesh, const CullScratch& scratch, uint32_t* out);
// The same faces back to front under `view`: run by run, the runs of the farthest of
// kDepthSlabs slabs of their centres' depth first, each run's faces in face order. Runs whose
// centre is not in front of the eye go last.
void writeMarkedFacesBackToFront(const CullMesh& mesh, const CullView& view, CullScratch& scratch,
                                 uint32_t* out);
