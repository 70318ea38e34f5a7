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

// The mesh as GL receives it: float positions and index triples in drawing order.
struct CullMesh {
    std::vector<float> positions;     // x, y, z per vertex
    std::vector<uint32_t> triangles;  // three indices a face, each below positions.size() / 3
    size_t bytes() const {
        return positions.capacity() * sizeof(float) + triangles.capacity() * sizeof(uint32_t);
    }
};

// The drawable faces of `s` with corners in `order`, over its vertices.
void fillCullMesh(CullMesh& mesh, const MolecularSurface& s, const int order[3]);
// The faces of a level of detail with corners in `order`, over its vertices; with `faces`, in
// that order of the level and its vertex numbers.
void fillCullMesh(CullMesh& mesh, const SurfaceDetail& detail, const int order[3],
                  const CacheOrder* faces = nullptr);

// What the pass found, kept between paints so that nothing is allocated per paint.
struct CullScratch {
    std::vector<float> window;   // x, y per vertex; NaN where the vertex is not in front of the eye
    std::vector<uint8_t> keep;   // per face: GL may draw it
    std::vector<int64_t> first;  // per block of faces: its first kept face among all kept
    size_t bytes() const {
        return window.capacity() * sizeof(float) + keep.capacity() +
               first.capacity() * sizeof(int64_t);
    }
};

// Marks the faces of `mesh` that GL may draw under `view`; returns how many there are.
size_t markFacesGlMayDraw(const CullMesh& mesh, const CullView& view, CullScratch& scratch);
// The faces marked last, as index triples in face order, to `out` (room for three indices
// per marked face).
void writeMarkedFaces(const CullMesh& mesh, const CullScratch& scratch, uint32_t* out);
