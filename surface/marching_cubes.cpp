// Density maps on the voxel grid and their marching-cubes iso-surfaces.
#include <cstdint>
#include <cstdio>
#include <new>

#include "surface/marching_cubes_tables.h"
#include "surface/mesh_builder.h"
#include "surface/molecular_surface.h"

namespace {

// Corner d of the cell at (x, y, z) sits at (x, y, z) plus cornerOffset[d]. Bit d of a cell's
// table index stands for that corner, in the corner numbering of the table header.
const int cornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Edge e joins the two corners listed here. The triangle table names edges by this index.
const int edgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Per edge: the axis along which it runs and the corner at its lower end on that axis.
struct EdgeSlot {
    int axis;
    int lower;
};

// For each edge, finds the one axis on which its corners differ and the corner nearer the origin
// on it. An edge vertex is then stored once, at the voxel where its edge starts. Example: edge 3
// joins corner 3 (0,1,0) and corner 0 (0,0,0). They agree on x and differ on y, so the axis is 1
// and the lower corner is 0.
struct EdgeSlots {
    EdgeSlot slot[12];
    EdgeSlots() {
        for (int e = 0; e < 12; e++) {
            int a = edgeCorners[e][0], b = edgeCorners[e][1];
            int axis = 0;
            while (cornerOffset[a][axis] == cornerOffset[b][axis]) axis++;
            slot[e].axis = axis;
            slot[e].lower = cornerOffset[a][axis] < cornerOffset[b][axis] ? a : b;
        }
    }
};

const EdgeSlots& edgeSlots() {
    // Built once on first use. C++ makes the initialisation of a function-local static
    // thread-safe.
    static const EdgeSlots slots;
    return slots;
}

}  // namespace

void MolecularSurface::map2grid(const float* density, int nx, int ny, int nz, float threshold) {
    emThreshold = threshold;
    // A density grid is in map voxel units of its own: no translation, no scale.
    gridSource = MeshSource::DensityMap;
    translation = Vec3{0, 0, 0};
    scale = 1.0;
    ++gridSerial;
    int m = nx;
    if (ny > m) m = ny;
    if (nz > m) m = nz;
    int step = 1;
    // step is m / maxMapVoxels rounded up, so the longest down-sampled side m / step never exceeds
    // maxMapVoxels. Example: were the limit 200 and m 450, step would be 450 / 200 = 2 with a
    // remainder, so 3, and the side 150.
    if (m > maxMapVoxels) step = m / maxMapVoxels + (m % maxMapVoxels != 0 ? 1 : 0);
    // Integer division drops a trailing part of a step. With nx 10 and step 3, newX is 3 and
    // samples 0, 3 and 6 are taken; the last samples go unread.
    int newX = nx / step, newY = ny / step, newZ = nz / step;
    if (!density || newX <= 0 || newY <= 0 || newZ <= 0) {
        // No map, or one too thin to hold a voxel after down-sampling: no grid.
        releaseGrid();
        dimX = dimY = dimZ = 0;
        emStep = step;
        return;
    }
    emStep = step;
    // A grid of other dimensions is freed so that allocateGrid makes one of the new size. A grid
    // of the same size is kept and overwritten voxel by voxel.
    if (grid && (dimX != newX || dimY != newY || dimZ != newZ)) releaseGrid();
    dimX = newX;
    dimY = newY;
    dimZ = newZ;
    // A new grid comes cleared.
    if (!grid && !allocateGrid()) {
        // With no memory the dimensions are zeroed, so later steps see no grid. emStep has already
        // been set above.
        dimX = dimY = dimZ = 0;
        return;
    }
    for (int z = 0; z < dimZ; z++)
        for (int y = 0; y < dimY; y++) {
            // The map is laid out with x fastest, then y, then z. The sample (x*step, y*step,
            // z*step) is at (z*step*ny + y*step)*nx + x*step.
            const float* row = density + ((int64_t)z * step * ny + (int64_t)y * step) * nx;
            for (int x = 0; x < dimX; x++) {
                Voxel& v = voxel(x, y, z);
                const unsigned solid = row[(int64_t)x * step] > threshold ? 1 : 0;
                // A voxel is written only when its solid flag or atom differs. A voxel that
                // already matches, as one of a reused grid may, stays unwritten. Its mark is never
                // touched here.
                if (v.solid != (int)solid || v.atom != -1) {  // a density grid has no atoms
                    v.solid = solid;
                    v.atom = -1;
                }
            }
        }
}

void MolecularSurface::marchingCubes(int kind) {
    if (!grid || dimX <= 0 || dimY <= 0 || dimZ <= 0) {
        releaseMesh(*this);
        return;
    }
    // Edge vertices of the voxel planes x and x + 1 (three slots per voxel: the x, y and z
    // edges that start there); a cell reads only those two planes.
    int64_t plane = (int64_t)dimY * dimZ;
    int32_t* slab[2];
    // One allocation holds both slabs; slab[1] is its second half. Example: dimY = dimZ = 100
    // gives plane 10000 and 60000 indices. Each voxel of a slab has three slots, at ((y * dimZ) +
    // z) * 3 + axis.
    slab[0] = new (std::nothrow) int32_t[(size_t)(6 * plane)];
    slab[1] = slab[0] ? slab[0] + 3 * plane : nullptr;
    if (!slab[0]) {
        printf("no memory for the edge grid of %d x %d voxels\n", dimY, dimZ);
        releaseMesh(*this);
        return;
    }
    // -1 marks an edge that has no vertex yet.
    for (int64_t i = 0; i < 6 * plane; i++) slab[0][i] = -1;

    prepareSolid(kind);
    releaseMesh(*this);
    MeshBuilder mesh;
    // A failed start leaves ok false, so the loops do no work and finish is never reached.
    bool ok = mesh.start(dimX, dimY, dimZ);
    const EdgeSlots& slots = edgeSlots();
    for (int x = 0; ok && x + 1 < dimX; x++) {
        if (x > 0) {
            // (x + 1) & 1 equals (x - 1) & 1. The slab that held plane x - 1 is cleared to take
            // plane x + 1, while slab[x & 1] keeps the vertices of plane x that the previous layer
            // of cells made. Example: at x = 2, slab[1] drops plane 1 and slab[0] still holds
            // plane 2.
            int32_t* reuse = slab[(x + 1) & 1];  // held the plane x - 1
            for (int64_t i = 0; i < 3 * plane; i++) reuse[i] = -1;
        }
        for (int y = 0; ok && y + 1 < dimY; y++)
            for (int z = 0; z + 1 < dimZ; z++) {
                // Room is made before each cell, since a table row yields at most five triangles.
                // The break leaves only the z loop; ok false then ends the y and x loops.
                if (!mesh.ensureRoom(8, 5)) {
                    ok = false;
                    break;
                }
                const Voxel* corner[8];
                int index = 0;
                for (int d = 0; d < 8; d++) {
                    corner[d] = &voxel(x + cornerOffset[d][0], y + cornerOffset[d][1],
                                       z + cornerOffset[d][2]);
                    // A set bit marks a free (not solid) corner. The table row lists edge triples
                    // and ends at the first negative entry.
                    if (!corner[d]->solid) index |= 1 << d;
                }
                const int8_t* row = marchingCubesTriangles[index];
                for (int t = 0; t < 15 && row[t] >= 0; t += 3) {
                    int v[3];
                    for (int k = 0; k < 3; k++) {
                        int e = row[t + k];
                        const int* lo = cornerOffset[slots.slot[e].lower];
                        // The slot is chosen by the plane, row and column of the edge's lower
                        // corner plus its axis, so the neighbouring cells that share an edge find
                        // the same slot. Example: edge 9 joins corners 1 and 5 along z from corner
                        // 1 (1,0,0), so it uses slab (x + 1) & 1, voxel (y, z), slot 2.
                        int32_t& s = slab[(x + lo[0]) & 1]
                                         [((int64_t)(y + lo[1]) * dimZ + z + lo[2]) * 3 +
                                          slots.slot[e].axis];
                        if (s < 0) {
                            int a = edgeCorners[e][0], b = edgeCorners[e][1];
                            // The vertex takes the atom and mark of corner a if a is solid,
                            // otherwise those of corner b.
                            const Voxel* owner = corner[a]->solid ? corner[a] : corner[b];
                            // The vertex sits at the midpoint of its edge, since voxels are only
                            // solid or free and give no value to interpolate.
                            s = mesh.addVertex(
                                x + 0.5 * (cornerOffset[a][0] + cornerOffset[b][0]),
                                y + 0.5 * (cornerOffset[a][1] + cornerOffset[b][1]),
                                z + 0.5 * (cornerOffset[a][2] + cornerOffset[b][2]),
                                owner->atom, owner->mark ? 1 : 0);
                        }
                        v[k] = s;
                    }
                    mesh.addFace(v[0], v[1], v[2]);
                }
            }
    }
    // The slabs are freed on every path after allocation. The old mesh was released before the
    // loop, so a failed extraction leaves no mesh.
    delete[] slab[0];
    if (ok && mesh.finish(*this)) adoptGridFrame();
}

// Works on cells two voxels wide. Each vertex is the voxel at the middle of a two-voxel edge, so
// vertexIndex needs one entry per voxel of the grid. Unlike marchingCubes, prepareSolid and
// releaseMesh run here even when there is no grid.
void MolecularSurface::marchingCubesCoarse(int kind) {
    prepareSolid(kind);
    releaseMesh(*this);
    if (!grid || dimX <= 0 || dimY <= 0 || dimZ <= 0) return;
    int64_t n = voxelCount();
    int32_t* vertexIndex = new (std::nothrow) int32_t[(size_t)n];
    if (!vertexIndex) {
        printf("no memory for the vertex grid of %lld voxels\n", (long long)n);
        return;
    }
    for (int64_t i = 0; i < n; i++) vertexIndex[i] = -1;

    MeshBuilder mesh;
    bool ok = mesh.start(dimX, dimY, dimZ);
    // Corners at x and x + 2 stay inside the grid. With dimX 7, x runs 0, 2, 4 and reaches plane
    // 6; with dimX 6, x runs 0, 2, and plane 5 is never a corner.
    for (int x = 0; ok && x < dimX - 2; x += 2)
        for (int y = 0; ok && y < dimY - 2; y += 2)
            for (int z = 0; z < dimZ - 2; z += 2) {
                if (!mesh.ensureRoom(8, 5)) {
                    ok = false;
                    break;
                }
                int index = 0;
                for (int d = 0; d < 8; d++)
                    if (!voxel(x + 2 * cornerOffset[d][0], y + 2 * cornerOffset[d][1],
                               z + 2 * cornerOffset[d][2])
                             .solid)
                        index |= 1 << d;
                const int8_t* row = marchingCubesTriangles[index];
                for (int t = 0; t < 15 && row[t] >= 0; t += 3) {
                    int v[3];
                    for (int k = 0; k < 3; k++) {
                        const int* a = cornerOffset[edgeCorners[row[t + k]][0]];
                        const int* b = cornerOffset[edgeCorners[row[t + k]][1]];
                        // The voxel halfway along the edge stands for its vertex; a free one
                        // takes the record of the edge's solid corner.
                        int mx = x + a[0] + b[0], my = y + a[1] + b[1], mz = z + a[2] + b[2];
                        int64_t mi = voxelIndex(mx, my, mz);
                        // The grid itself is changed: a free middle voxel takes a copy of corner
                        // a's record if a is solid, else corner b's. Corners always have even
                        // coordinates and middle voxels exactly one odd one, so this never alters
                        // a corner that a later cell reads. Once a copied record is solid, the
                        // first cell to reach that edge decides it.
                        if (!grid[mi].solid) {
                            const Voxel& first = voxel(x + 2 * a[0], y + 2 * a[1], z + 2 * a[2]);
                            grid[mi] = first.solid
                                           ? first
                                           : voxel(x + 2 * b[0], y + 2 * b[1], z + 2 * b[2]);
                        }
                        // vertexIndex shares the vertex between the up to four cells around the
                        // same edge.
                        if (vertexIndex[mi] < 0)
                            vertexIndex[mi] = mesh.addVertex(mx, my, mz, grid[mi].atom,
                                                             grid[mi].mark ? 1 : 0);
                        v[k] = vertexIndex[mi];
                    }
                    mesh.addFace(v[0], v[1], v[2]);
                }
            }
    delete[] vertexIndex;
    if (ok && mesh.finish(*this)) adoptGridFrame();
}
