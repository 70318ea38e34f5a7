// Faces of a triangle mesh that face culling is certain to drop, left out before they reach GL.
// A face is left out only when its winding in window coordinates is a culled one by a margin
// larger than what GL's vertex snapping and float rounding can change; every other face is
// kept, in its order, so that the picture is the one GL draws from the whole mesh. No GL here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class MolecularSurface;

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

// Scratch of the pass, kept between paints so that nothing is allocated per paint.
struct CullScratch {
    std::vector<float> window;  // x, y per vertex; NaN where the vertex is not in front of the eye
    std::vector<int64_t> kept;  // per block of faces: indices it kept
    size_t bytes() const {
        return window.capacity() * sizeof(float) + kept.capacity() * sizeof(int64_t);
    }
};

// The faces of `mesh` that GL may draw under `view`, written to `out` as index triples in
// face order; returns the number of indices written (`out` is sized to hold every face).
size_t facesGlMayDraw(const CullMesh& mesh, const CullView& view, std::vector<uint32_t>& out,
                      CullScratch& scratch);
