// Grid fixtures and mesh checks shared by the surface extraction tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <map>
#include <utility>

#include "surface/molecular_surface.h"

namespace meshchecks {

// Vertices and faces in which two meshes differ, field by field; every one when the counts
// differ.
inline int meshDifferences(const MolecularSurface& one, const MolecularSurface& two) {
    if (one.vertexCount != two.vertexCount || one.faceCount != two.faceCount)
        return std::max(one.faceCount, two.faceCount) + 1;
    int differ = 0;
    for (int v = 0; v < one.vertexCount; v++) {
        const MeshVertex &a = one.vertices[v], &b = two.vertices[v];
        differ += a.x != b.x || a.y != b.y || a.z != b.z || a.normal.x != b.normal.x ||
                  a.normal.y != b.normal.y || a.normal.z != b.normal.z || a.atom != b.atom ||
                  a.outer != b.outer || a.boundary != b.boundary || a.potential != b.potential;
    }
    for (int f = 0; f < one.faceCount; f++) {
        const MeshFace &a = one.faces[f], &b = two.faces[f];
        differ += a.vertexIndex[0] != b.vertexIndex[0] || a.vertexIndex[1] != b.vertexIndex[1] ||
                  a.vertexIndex[2] != b.vertexIndex[2] || a.outer != b.outer;
    }
    return differ;
}

// A cleared grid of the given dimensions (no solid voxel, atom -1).
inline void makeGrid(MolecularSurface& s, int dx, int dy, int dz) {
    s.dimX = dx;
    s.dimY = dy;
    s.dimZ = dz;
    s.allocateGrid();
    for (int64_t i = 0; i < s.voxelCount(); i++) s.grid[i] = Voxel{-1, 0, 0, 0};
}

// Replaces the surface's mesh by these vertices and faces (each face's other fields zero).
inline void setMesh(MolecularSurface& s, const std::vector<MeshVertex>& vertices,
                    const std::vector<std::array<int, 3>>& faces) {
    delete[] s.vertices;
    delete[] s.faces;
    s.vertexCount = (int)vertices.size();
    s.faceCount = (int)faces.size();
    s.vertices = new MeshVertex[vertices.size()]();
    s.faces = new MeshFace[faces.size()]();
    std::copy(vertices.begin(), vertices.end(), s.vertices);
    for (size_t f = 0; f < faces.size(); ++f)
        for (int k = 0; k < 3; ++k) s.faces[f].vertexIndex[k] = faces[f][k];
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

// Vertices whose faces form more than one fan (groups joined through the edges at the
// vertex): points where two sheets of the surface touch. A closed manifold mesh has none.
inline int pinchVertices(const MolecularSurface& s) {
    // The faces around each vertex.
    std::vector<int> start((size_t)s.vertexCount + 1, 0);
    for (int f = 0; f < s.faceCount; f++)
        for (int k = 0; k < 3; k++) start[(size_t)s.faces[f].vertexIndex[k] + 1]++;
    for (int v = 0; v < s.vertexCount; v++) start[(size_t)v + 1] += start[(size_t)v];
    std::vector<int> around((size_t)start[(size_t)s.vertexCount]);
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int f = 0; f < s.faceCount; f++)
        for (int k = 0; k < 3; k++) around[(size_t)next[(size_t)s.faces[f].vertexIndex[k]]++] = f;
    int bad = 0;
    std::vector<int> parent;
    auto root = [&](int a) {
        while (parent[(size_t)a] != a) a = parent[(size_t)a] = parent[(size_t)parent[(size_t)a]];
        return a;
    };
    for (int v = 0; v < s.vertexCount; v++) {
        const int* fs = &around[(size_t)start[(size_t)v]];
        const int n = start[(size_t)v + 1] - start[(size_t)v];
        parent.resize((size_t)n);
        for (int i = 0; i < n; i++) parent[(size_t)i] = i;
        // Two faces at the vertex are joined when they share another corner: an edge at it.
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) {
                const int* a = s.faces[fs[i]].vertexIndex;
                const int* b = s.faces[fs[j]].vertexIndex;
                bool edge = false;
                for (int p = 0; p < 3; p++)
                    for (int q = 0; q < 3; q++) edge |= a[p] != v && a[p] == b[q];
                if (!edge) continue;
                int x = root(i), y = root(j);
                if (x != y) parent[(size_t)x] = y;
            }
        int fans = 0;
        for (int i = 0; i < n; i++) fans += root(i) == i;
        bad += fans > 1;
    }
    return bad;
}

// The shells of a mesh: groups of faces joined through shared edges, each with its enclosed
// volume (positive when its faces wind outwards) and the number of its faces that line a
// cavity (outer 0).
struct Shell {
    int faces = 0;
    int lining = 0;
    double volume = 0;
};

inline std::vector<Shell> shells(const MolecularSurface& s) {
    std::vector<int> parent((size_t)s.faceCount);
    for (int f = 0; f < s.faceCount; f++) parent[(size_t)f] = f;
    auto root = [&](int a) {
        while (parent[(size_t)a] != a) a = parent[(size_t)a] = parent[(size_t)parent[(size_t)a]];
        return a;
    };
    std::vector<std::pair<uint64_t, int>> edges;
    edges.reserve((size_t)s.faceCount * 3);
    for (int f = 0; f < s.faceCount; f++)
        for (int k = 0; k < 3; k++) {
            uint32_t a = (uint32_t)s.faces[f].vertexIndex[k];
            uint32_t b = (uint32_t)s.faces[f].vertexIndex[(k + 1) % 3];
            edges.push_back({a < b ? (uint64_t)a << 32 | b : (uint64_t)b << 32 | a, f});
        }
    std::sort(edges.begin(), edges.end());
    for (size_t i = 1; i < edges.size(); i++)
        if (edges[i].first == edges[i - 1].first) {
            int a = root(edges[i].second), b = root(edges[i - 1].second);
            if (a != b) parent[(size_t)a] = b;
        }
    std::map<int, size_t> index;
    std::vector<Shell> out;
    std::vector<std::vector<int>> members;
    for (int f = 0; f < s.faceCount; f++) {
        int r = root(f);
        auto it = index.find(r);
        if (it == index.end()) {
            it = index.emplace(r, out.size()).first;
            out.emplace_back();
            members.emplace_back();
        }
        members[it->second].push_back(f);
    }
    for (size_t k = 0; k < out.size(); k++) {
        // About the first corner, which keeps the sums small for a shell far from the origin.
        const MeshVertex& o = s.vertices[s.faces[members[k][0]].vertexIndex[0]];
        for (int f : members[k]) {
            const MeshVertex& a = s.vertices[s.faces[f].vertexIndex[0]];
            const MeshVertex& b = s.vertices[s.faces[f].vertexIndex[1]];
            const MeshVertex& c = s.vertices[s.faces[f].vertexIndex[2]];
            double ax = a.x - o.x, ay = a.y - o.y, az = a.z - o.z;
            double bx = b.x - o.x, by = b.y - o.y, bz = b.z - o.z;
            double cx = c.x - o.x, cy = c.y - o.y, cz = c.z - o.z;
            out[k].volume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) +
                              az * (bx * cy - by * cx)) / 6;
            out[k].faces++;
            out[k].lining += s.faces[f].outer == 0;
        }
    }
    return out;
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
