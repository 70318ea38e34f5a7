// Growable vertex and face arrays for the mesh extractions of the grid. The arrays double when
// an extraction step asks for more room than is left, and are trimmed to their counts when the
// mesh is handed to the surface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "surface/molecular_surface.h"

// A new vertex of an extracted mesh at a grid position: no normal, outer, no potential.
inline void setMeshVertex(MeshVertex& p, double x, double y, double z, int atom,
                          uint8_t boundary) {
    p.x = x;
    p.y = y;
    p.z = z;
    p.normal = Float3{0, 0, 0};
    p.atom = atom;
    p.outer = 1;
    p.boundary = boundary;
    p.potential = 0.0f;
}

// A new triangle of an extracted mesh, outer.
inline void setMeshFace(MeshFace& f, int a, int b, int c) {
    f.vertexIndex[0] = a;
    f.vertexIndex[1] = b;
    f.vertexIndex[2] = c;
    f.outer = 1;
}

class MeshBuilder {
public:
    MeshBuilder() = default;
    ~MeshBuilder() {
        delete[] vertices;
        delete[] faces;
    }
    MeshBuilder(const MeshBuilder&) = delete;
    MeshBuilder& operator=(const MeshBuilder&) = delete;

    // First capacities of a grid of the given dimensions: twice the voxels on the box sides
    // for the vertices, twice that for the faces.
    bool start(int dimX, int dimY, int dimZ) {
        int64_t v = 4 * ((int64_t)dimX * ((int64_t)dimZ + dimY) + (int64_t)dimZ * dimY);
        return reserve(v, 2 * v);
    }

    // Makes room for moreVertices and moreFaces; a capacity that lacks the room doubles.
    bool ensureRoom(int moreVertices, int moreFaces) {
        int64_t v = grown(vertexCapacity, (int64_t)vertexCount + moreVertices);
        int64_t f = grown(faceCapacity, (int64_t)faceCount + moreFaces);
        if (v == vertexCapacity && f == faceCapacity) return true;
        return reserve(v, f);
    }

    // Appends a vertex at a grid position; room must have been made.
    int addVertex(double x, double y, double z, int atom, uint8_t boundary) {
        setMeshVertex(vertices[vertexCount], x, y, z, atom, boundary);
        return vertexCount++;
    }

    void addFace(int a, int b, int c) { setMeshFace(faces[faceCount++], a, b, c); }

    // Hands the arrays, trimmed to their counts, to the surface (whose mesh was freed before).
    // An empty mesh is two null arrays with counts 0.
    bool finish(MolecularSurface& s) {
        MeshVertex* v = nullptr;
        MeshFace* f = nullptr;
        if (vertexCount > 0 && faceCount > 0) {
            v = new (std::nothrow) MeshVertex[(size_t)vertexCount];
            f = new (std::nothrow) MeshFace[(size_t)faceCount];
            if (!v || !f) {
                delete[] v;
                delete[] f;
                printf("no memory for a mesh of %d vertices and %d faces\n", vertexCount,
                       faceCount);
                return false;
            }
            memcpy(v, vertices, sizeof(MeshVertex) * (size_t)vertexCount);
            memcpy(f, faces, sizeof(MeshFace) * (size_t)faceCount);
        }
        s.vertices = v;
        s.faces = f;
        s.vertexCount = v ? vertexCount : 0;
        s.faceCount = f ? faceCount : 0;
        return true;
    }

    MeshVertex* vertices = nullptr;
    MeshFace* faces = nullptr;
    int vertexCount = 0;
    int faceCount = 0;

private:
    static int64_t grown(int64_t capacity, int64_t need) {
        if (capacity >= need) return capacity;
        return 2 * capacity >= need ? 2 * capacity : need;
    }

    bool reserve(int64_t v, int64_t f) {
        const int64_t limit = 0x7fffffff;
        if (v > limit) v = limit;
        if (f > limit) f = limit;
        if (v < (int64_t)vertexCount || f < (int64_t)faceCount) {
            printf("mesh of more than %lld vertices or faces\n", (long long)limit);
            return false;
        }
        if (v != vertexCapacity) {
            MeshVertex* nv = new (std::nothrow) MeshVertex[(size_t)v];
            if (!nv) {
                printf("no memory for %lld mesh vertices\n", (long long)v);
                return false;
            }
            if (vertexCount > 0) memcpy(nv, vertices, sizeof(MeshVertex) * (size_t)vertexCount);
            delete[] vertices;
            vertices = nv;
            vertexCapacity = v;
        }
        if (f != faceCapacity) {
            MeshFace* nf = new (std::nothrow) MeshFace[(size_t)f];
            if (!nf) {
                printf("no memory for %lld mesh faces\n", (long long)f);
                return false;
            }
            if (faceCount > 0) memcpy(nf, faces, sizeof(MeshFace) * (size_t)faceCount);
            delete[] faces;
            faces = nf;
            faceCapacity = f;
        }
        return true;
    }

    int64_t vertexCapacity = 0;
    int64_t faceCapacity = 0;
};

// Frees the surface's current mesh; colours of an earlier PLY mesh stay.
inline void releaseMesh(MolecularSurface& s) {
    delete[] s.faces;
    delete[] s.vertices;
    s.faces = nullptr;
    s.vertices = nullptr;
    s.faceCount = 0;
    s.vertexCount = 0;
    s.meshSource = MeshSource::None;
}
