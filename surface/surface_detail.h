// A molecular surface's mesh with fewer triangles, for drawing it where its faces are far
// below a pixel. Clusters grow over the mesh's edges from its vertices in order, each on one
// atom (so colour borders stay where they are) and one side (outer flag, normals within 70
// degrees: the two sides of a thin wall never merge), as far as kClusterCells level cells
// across while every member stays within the tolerance of its tangent plane. A cluster becomes
// one vertex where the squared distances to its members' tangent planes are least, with their
// mean normal and potential and the atom of the member nearest their mean. A face whose corners
// fall in fewer than three clusters drops out; faces that come out alike (same corners, same
// winding) are kept once, in the order of the first. Clusters grow within fixed blocks of
// vertex indices, side by side on the threads, so the level is coarsest where vertices close in
// index lie close in space, as the triangulation leaves them. No GL here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class MolecularSurface;
class ProjectedSize;

struct SurfaceDetail {
    int level = 0;                     // of surfaceDetailLevels(); 0: nothing built
    int cell = 1;                      // cluster edge in grid units
    std::vector<float> positions;      // x, y, z per vertex, grid units
    std::vector<float> normals;        // unit normal per vertex
    std::vector<uint32_t> clusterOf;   // per vertex of the full mesh: the vertex for it
    std::vector<int> atoms;            // per vertex
    std::vector<uint8_t> outer;        // per vertex
    std::vector<uint32_t> triangles;   // three vertex indices a face, in the stored winding
    // The farthest any vertex of the full mesh lies, along its own normal, from the vertex
    // standing for it (grid units): how far the surface, and so its outline, moved.
    float deviation = 0;

    size_t vertexCount() const { return atoms.size(); }
    // The mean potential of the full mesh's vertices that each vertex stands for, from the
    // potentials `s` holds now (written after the clustering, e.g. by a potential map); zero
    // where `s` is no longer the mesh clustered.
    std::vector<float> meanPotentials(const MolecularSurface& s) const;
    size_t triangleCount() const { return triangles.size() / 3; }
    size_t bytes() const;
};

// Axis-aligned box of the mesh's vertices (grid units); empty without vertices.
struct MeshBounds {
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool empty = true;
};
MeshBounds surfaceBounds(const MolecularSurface& s);
// Boxes of the mesh's vertices in each block of `block` grid units that holds any (for the
// largest projected scale over the mesh, tighter than its whole box); one box with non-finite
// corners when a vertex is not finite, none without vertices.
std::vector<MeshBounds> blockBounds(const MolecularSurface& s, double block);
// The same of n points (x, y, z floats each).
std::vector<MeshBounds> blockBounds(const float* xyz, size_t n, double block);
constexpr double kDetailBlock = 32;
// The largest projected scale (pixels per grid unit) at the corners of the boxes: an upper
// bound over the points of the boxes; 0 without boxes.
float largestScale(const std::vector<MeshBounds>& boxes, const ProjectedSize& projected);

// Clusters reach this many level cells across: as far as the picture of their faces stays
// within the shading tolerance of the full mesh.
constexpr double kClusterCells = 1.5;
// A level of detail: clusters of kClusterCells x `cell` grid units across at most, every
// vertex of the full mesh within `tolerance` grid units of the tangent plane it had, moved to
// the vertex standing for it (the outline moves by at most that much).
struct SurfaceLevel {
    int cell;
    double tolerance;
};
// The levels from the finest (index 1) to the coarsest; index 0 is the full mesh. Each
// tolerance is sqrt(2) times the one before, from 1 / 8 grid units; the cell is 8 times the
// tolerance (rounded down to a power of two, at least 2 grid units), and clusters reach
// kClusterCells cells across: larger faces would show their Gouraud shading.
const std::vector<SurfaceLevel>& surfaceDetailLevels();
// The coarsest level whose tolerance, at `pixelsPerUnit` pixels per grid unit, is at most
// `outlinePixels`; 0 (the full mesh) when none is, or for a scale that is not a finite
// positive number.
int surfaceLevelFor(float pixelsPerUnit, float outlinePixels);

// The clustered mesh of `s` at `cell` (> 1) into `out`, as level `level` (of
// surfaceDetailLevels, or 0 for another): clusters within kClusterCells x `cell` / 2 grid
// units of their first vertex, none of whose vertices lies farther than `tolerance` from the
// plane (point and normal) it had once moved to the cluster's vertex. Faces with a corner
// outside the vertex array are left out. False (out emptied, cell 1) when there is nothing to
// cluster, a vertex position is not finite or there is no memory for it.
bool buildSurfaceDetail(const MolecularSurface& s, int cell, double tolerance,
                        SurfaceDetail& out, int level = 0);

// An order of a level's faces for GL's vertex cache: the faces in patches of a few hundred
// grown over shared vertices, each from the first face of the stored order not yet taken, and
// the vertices numbered in the order the faces first use them (those no face uses last); the
// last face stays last. The cache then shades most vertices once a draw rather than about 1.3
// times a face, and the patches are compact pieces of the surface, which a translucent surface
// is blended by, back to front (face_culling.h). The last face is a patch of its own.
struct CacheOrder {
    std::vector<uint32_t> triangles;  // the level's faces in this order, corners renumbered
    std::vector<uint32_t> vertexOf;   // per vertex number: the level's vertex
    std::vector<uint32_t> patchStarts;  // first face of each patch, then the face count
    size_t bytes() const {
        return (triangles.capacity() + vertexOf.capacity() + patchStarts.capacity()) *
               sizeof(uint32_t);
    }
};
// Throws std::bad_alloc without the memory.
CacheOrder cacheOrderOf(const SurfaceDetail& level);

// Meshes of fewer faces are drawn whole: they cost little, and the tolerance speaks for closed
// surfaces (as the voxel surfaces are), not for the free edges a small piece of mesh may have.
constexpr int kDetailMinFaces = 65536;

// The drawing mesh of one surface mesh, paint by paint: the coarsest level whose tolerance
// projects within the outline tolerance, built when the level changes.
class SurfaceLevels {
public:
    // Forgets everything: the next call is for a new mesh.
    void forget() { *this = SurfaceLevels(); }
    // blockBounds of the mesh at kDetailBlock, found once per mesh.
    const std::vector<MeshBounds>& blocks(const MolecularSurface& s);
    // The level for a paint at `pixelsPerUnit` (the largest scale over the mesh), its outline
    // within `outlinePixels`: null for the full mesh.
    const SurfaceDetail* levelFor(const MolecularSurface& s, float pixelsPerUnit,
                                  float outlinePixels);
    // The vertex cache's order of the level levelFor gave last (`level`), made once per level
    // built; null for another level or where it finds no memory.
    const CacheOrder* cacheOrder(const SurfaceDetail* level);
    int builds() const { return builds_; }
    size_t bytes() const { return detail_.bytes() + order_.bytes(); }

private:
    bool blocksFound_ = false;
    std::vector<MeshBounds> blocks_;
    SurfaceDetail detail_;
    CacheOrder order_;     // of detail_, when asked for
    int orderBuild_ = -1;  // builds_ when order_ was made
    std::vector<int> failed_;  // levels that could not be built for this mesh
    int builds_ = 0;
};
