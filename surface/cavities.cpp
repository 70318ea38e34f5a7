// Cavities of the solid: a 26-connected fill of the empty space from a free grid corner,
// 6-connected labelling of the enclosed empty voxels, the mesh faces that line them and the
// surface marks of the atoms.
#include <cmath>
#include <cstdio>
#include <new>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "surface/molecular_surface.h"

namespace {

int64_t countEmpty(const MolecularSurface& s) {
    int64_t n = s.voxelCount(), m = 0;
    for (int64_t i = 0; i < n; i++)
        if (!s.grid[i].solid) m++;
    return m;
}

}  // namespace

bool MolecularSurface::fillOutside() {
    if (!grid) {
        printf("cavities: no grid\n");
        return false;
    }
    int64_t n = voxelCount();
    for (int64_t i = 0; i < n; i++) {
        grid[i].inside = 1;
        grid[i].mark = 0;
    }
    const int corners[8][3] = {{0, 0, 0},
                               {dimX - 1, 0, 0},
                               {0, dimY - 1, 0},
                               {0, 0, dimZ - 1},
                               {dimX - 1, dimY - 1, 0},
                               {0, dimY - 1, dimZ - 1},
                               {dimX - 1, 0, dimZ - 1},
                               {dimX - 1, dimY - 1, dimZ - 1}};
    int start = -1;
    for (int c = 0; c < 8 && start < 0; c++)
        if (!voxel(corners[c][0], corners[c][1], corners[c][2]).solid) start = c;
    if (start < 0) {
        printf("No init point\n");
        return true;
    }
    // One queue in place of the two layer lists: the layers follow each other in it in the
    // same order, and a voxel joins it at most once (marked when it joins).
    int64_t m = countEmpty(*this);
    int32_t* queue = new (std::nothrow) int32_t[(size_t)m];
    if (!queue) {
        printf("cavities: no memory for %lld voxels\n", (long long)m);
        return false;
    }
    int64_t head = 0, tail = 0;
    int64_t plane = (int64_t)dimY * dimZ;
    int32_t si = (int32_t)voxelIndex(corners[start][0], corners[start][1], corners[start][2]);
    grid[si].mark = 1;
    queue[tail++] = si;
    while (head < tail) {
        int32_t vi = queue[head++];
        grid[vi].inside = 0;
        int vx = (int)(vi / plane), vy = (int)((vi / dimZ) % dimY), vz = (int)(vi % dimZ);
        for (int dx = -1; dx <= 1; dx++) {
            int wx = vx + dx;
            if (wx < 0 || wx >= dimX) continue;
            for (int dy = -1; dy <= 1; dy++) {
                int wy = vy + dy;
                if (wy < 0 || wy >= dimY) continue;
                for (int dz = -1; dz <= 1; dz++) {
                    int wz = vz + dz;
                    if (wz < 0 || wz >= dimZ) continue;
                    int32_t wi = (int32_t)voxelIndex(wx, wy, wz);
                    Voxel& w = grid[wi];
                    if (w.inside && !w.solid && !w.mark) {
                        w.mark = 1;
                        queue[tail++] = wi;
                    }
                }
            }
        }
    }
    delete[] queue;
    return true;
}

bool MolecularSurface::findCavities() {
    if (!grid) {
        printf("cavities: no grid\n");
        return false;
    }
    int capacity = maxCavities;
    double* volumes = new (std::nothrow) double[capacity]();
    if (!volumes) {
        printf("cavities: no memory for the volume table\n");
        return false;
    }
    int64_t n = voxelCount();
    for (int64_t i = 0; i < n; i++) grid[i].mark = 0;
    int64_t m = countEmpty(*this);
    int32_t* queue = new (std::nothrow) int32_t[(size_t)(m > 0 ? m : 1)];
    if (!queue) {
        printf("cavities: no memory for %lld voxels\n", (long long)m);
        delete[] volumes;
        return false;
    }
    delete[] cavityVolumes;
    cavityVolumes = volumes;
    cavityCount = 0;
    int64_t plane = (int64_t)dimY * dimZ;
    for (int64_t si = 0; si < n; si++) {
        Voxel& s = grid[si];
        if (s.mark || s.solid || !s.inside) continue;
        int c = cavityCount;
        if (c == capacity) {
            // More cavities than the table holds: it grows, entries past the count stay 0.
            double* grown = new (std::nothrow) double[(size_t)capacity * 2]();
            if (!grown) {
                printf("cavities: no memory for %d cavity volumes\n", capacity * 2);
                delete[] queue;
                return false;
            }
            for (int k = 0; k < capacity; k++) grown[k] = cavityVolumes[k];
            delete[] cavityVolumes;
            cavityVolumes = grown;
            capacity *= 2;
        }
        s.value = (float)c;
        s.mark = 1;
        cavityVolumes[c] += 1;
        int64_t head = 0, tail = 0;
        queue[tail++] = (int32_t)si;
        while (head < tail) {
            int32_t vi = queue[head++];
            int vx = (int)(vi / plane), vy = (int)((vi / dimZ) % dimY), vz = (int)(vi % dimZ);
            for (int k = 0; k < MolecularTables::faceNeighborCount; k++) {
                int wx = vx + MolecularTables::neighborOffsets[k][0];
                int wy = vy + MolecularTables::neighborOffsets[k][1];
                int wz = vz + MolecularTables::neighborOffsets[k][2];
                if (!inGrid(wx, wy, wz)) continue;
                int32_t wi = (int32_t)voxelIndex(wx, wy, wz);
                Voxel& w = grid[wi];
                if (w.inside && !w.solid && !w.mark) {
                    w.mark = 1;
                    w.value = (float)c;
                    cavityVolumes[c] += 1;
                    queue[tail++] = wi;
                }
            }
        }
        cavityCount++;
    }
    delete[] queue;
    double voxelVolume = scale * scale * scale;
    for (int c = 0; c < cavityCount; c++) cavityVolumes[c] /= voxelVolume;
    return true;
}

bool MolecularSurface::markCavityFaces() {
    if (!grid) {
        printf("cavities: no grid\n");
        return false;
    }
    int64_t n = voxelCount(), cavityVoxels = 0;
    for (int64_t i = 0; i < n; i++)
        if (grid[i].inside && !grid[i].solid) cavityVoxels++;
    double area = 0;
    for (int f = 0; f < faceCount && faces; f++) {
        MeshFace& face = faces[f];
        bool valid = true;
        for (int c = 0; c < 3; c++)
            if (face.vertexIndex[c] < 0 || face.vertexIndex[c] >= vertexCount) valid = false;
        if (!valid || !vertices) continue;  // a face with a vertex the mesh lacks is skipped
        face.outer = 1;
        for (int c = 0; c < 3; c++) vertices[face.vertexIndex[c]].outer = 1;
        bool lines = false;
        for (int c = 0; c < 3 && !lines; c++) {
            const MeshVertex& p = vertices[face.vertexIndex[c]];
            double gx = p.x + 0.5, gy = p.y + 0.5, gz = p.z + 0.5;
            // A position far off the grid has no voxel near it.
            if (!(gx > -2.0 && gx < dimX + 2.0 && gy > -2.0 && gy < dimY + 2.0 && gz > -2.0 &&
                  gz < dimZ + 2.0))
                continue;
            int vx = (int)gx, vy = (int)gy, vz = (int)gz;
            for (int dx = -1; dx <= 1 && !lines; dx++)
                for (int dy = -1; dy <= 1 && !lines; dy++)
                    for (int dz = -1; dz <= 1 && !lines; dz++) {
                        int wx = vx + dx, wy = vy + dy, wz = vz + dz;
                        if (!inGrid(wx, wy, wz)) continue;
                        const Voxel& w = voxel(wx, wy, wz);
                        if (w.inside && !w.solid) lines = true;
                    }
        }
        if (lines) {
            face.outer = 0;
            for (int c = 0; c < 3; c++) vertices[face.vertexIndex[c]].outer = 0;
            area += face.area;
        }
    }
    cavityArea = area / (scale * scale);
    cavityVolume = (double)cavityVoxels / (scale * scale * scale);
    return true;
}

void MolecularSurface::markSurfaceAtoms(int first, int last, AtomRecord* atoms) {
    if (!atoms || first < 0 || last < first) return;
    for (int i = first; i <= last; i++) atoms[i].surfaceMark = 2;
    if (!vertices) return;
    for (int v = 0; v < vertexCount; v++) {
        int a = vertices[v].atom;
        if (!vertices[v].boundary && a >= first && a <= last) atoms[a].surfaceMark = 1;
    }
    if (!faces) return;
    for (int f = 0; f < faceCount; f++) {
        if (!faces[f].outer) continue;
        for (int c = 0; c < 3; c++) {
            int vi = faces[f].vertexIndex[c];
            if (vi < 0 || vi >= vertexCount) continue;
            int a = vertices[vi].atom;
            if (a >= first && a <= last) atoms[a].surfaceMark = 3;
        }
    }
}

void MolecularSurface::estimateAreaVolume() {
    int64_t solidCount = 0;
    if (grid) {
        int64_t n = voxelCount();
        for (int64_t i = 0; i < n; i++)
            if (grid[i].solid) solidCount++;
    }
    double area = 0;
    if (faces)
        for (int f = 0; f < faceCount; f++) area += faces[f].area;
    estimatedArea = 0.945 * area / (scale * scale);
    estimatedVolume = ((double)solidCount + 1.74 * vertexCount) / (scale * scale * scale);
}
