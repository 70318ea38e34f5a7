// Grid fixtures and mesh checks shared by the surface extraction tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <map>
#include <utility>

#include "surface/molecular_surface.h"

namespace meshchecks {

// A cleared grid of the given dimensions (no solid voxel, atom -1).
inline void makeGrid(MolecularSurface& s, int dx, int dy, int dz) {
    s.dimX = dx;
    s.dimY = dy;
    s.dimZ = dz;
    s.allocateGrid();
    for (int64_t i = 0; i < s.voxelCount(); i++) s.grid[i] = Voxel{-1.0f, -1, 0, 0, 0};
}

// Number of directed edges that break closure: a closed, consistently wound mesh uses every
// edge as often in one direction as in the other (once each, except where a thin part of
// the solid is covered from both sides).
inline int unpairedEdges(const MolecularSurface& s) {
    // Directed edges as sorted keys: the run of (a, b) must be as long as the run of (b, a).
    std::vector<uint64_t> keys;
    keys.reserve((size_t)s.faceCount * 3);
    for (int f = 0; f < s.faceCount; f++)
        for (int k = 0; k < 3; k++)
            keys.push_back((uint64_t)(uint32_t)s.faces[f].vertexIndex[k] << 32 |
                           (uint32_t)s.faces[f].vertexIndex[(k + 1) % 3]);
    std::sort(keys.begin(), keys.end());
    auto runOf = [&](uint64_t key) {
        auto r = std::equal_range(keys.begin(), keys.end(), key);
        return r.second - r.first;
    };
    int bad = 0;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i;
        while (j < keys.size() && keys[j] == keys[i]) j++;
        uint64_t back = keys[i] << 32 | keys[i] >> 32;
        if (runOf(back) != (std::ptrdiff_t)(j - i)) bad++;
        i = j;
    }
    return bad;
}

// Undirected edges used by other than two faces: a closed manifold mesh has none.
inline int nonManifoldEdges(const MolecularSurface& s) {
    std::vector<uint64_t> keys;
    keys.reserve((size_t)s.faceCount * 3);
    for (int f = 0; f < s.faceCount; f++)
        for (int k = 0; k < 3; k++) {
            uint32_t a = (uint32_t)s.faces[f].vertexIndex[k];
            uint32_t b = (uint32_t)s.faces[f].vertexIndex[(k + 1) % 3];
            keys.push_back(a < b ? (uint64_t)a << 32 | b : (uint64_t)b << 32 | a);
        }
    std::sort(keys.begin(), keys.end());
    int bad = 0;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i;
        while (j < keys.size() && keys[j] == keys[i]) j++;
        if (j - i != 2) bad++;
        i = j;
    }
    return bad;
}

// Enclosed volume by the divergence theorem: positive when the faces wind outwards.
inline double signedVolume(const MolecularSurface& s) {
    double v = 0;
    for (int f = 0; f < s.faceCount; f++) {
        const MeshVertex& a = s.vertices[s.faces[f].vertexIndex[0]];
        const MeshVertex& b = s.vertices[s.faces[f].vertexIndex[1]];
        const MeshVertex& c = s.vertices[s.faces[f].vertexIndex[2]];
        v += a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
             a.z * (b.x * c.y - b.y * c.x);
    }
    return v / 6;
}

inline bool allOuter(const MolecularSurface& s) {
    for (int f = 0; f < s.faceCount; f++)
        if (s.faces[f].outer != 1) return false;
    for (int v = 0; v < s.vertexCount; v++)
        if (s.vertices[v].outer != 1) return false;
    return true;
}

// Every face index is a valid vertex and every vertex is used by a face.
inline bool wellFormed(const MolecularSurface& s) {
    std::map<int, int> seen;
    for (int f = 0; f < s.faceCount; f++)
        for (int k = 0; k < 3; k++) {
            int i = s.faces[f].vertexIndex[k];
            if (i < 0 || i >= s.vertexCount) return false;
            seen[i] = 1;
        }
    return (int)seen.size() == s.vertexCount;
}

}  // namespace meshchecks
