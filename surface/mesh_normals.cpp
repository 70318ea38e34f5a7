// Face and vertex normals, Jacobi smoothing, volume-keeping smoothing and two in-place mesh
// transforms.
#include <cmath>
#include <cstdio>
#include <new>

#include "surface/molecular_surface.h"
#include "surface/parallel.h"

namespace {

inline bool validFace(const MeshFace& f, int vertexCount) {
    for (int k = 0; k < 3; k++)
        if (f.vertexIndex[k] < 0 || f.vertexIndex[k] >= vertexCount) return false;
    return true;
}

// Distinct neighbours of every vertex in the order the faces offer them: for a face a, b, c
// the offers are b to a, c to a, a to b, c to b, a to c, b to c. Neighbours of vertex u are
// list[start[u] .. start[u] + count[u] - 1]. Built in linear time: the offers are gathered per
// vertex in face order, then each vertex's run is reduced to its first occurrences.
struct NeighbourTable {
    int* start = nullptr;  // vertexCount + 1 entries
    int* count = nullptr;
    int* list = nullptr;

    ~NeighbourTable() {
        delete[] start;
        delete[] count;
        delete[] list;
    }

    bool build(const MeshFace* faces, int faceCount, int vertexCount) {
        start = new (std::nothrow) int[(size_t)vertexCount + 1];
        count = new (std::nothrow) int[(size_t)vertexCount];
        if (!start || !count) return false;
        for (int v = 0; v < vertexCount; v++) count[v] = 0;
        // Each face offers two vertices to each of its corners.
        for (int f = 0; f < faceCount; f++) {
            if (!validFace(faces[f], vertexCount)) continue;
            for (int k = 0; k < 3; k++) count[faces[f].vertexIndex[k]] += 2;
        }
        int64_t total = 0;
        for (int v = 0; v < vertexCount; v++) {
            start[v] = (int)total;
            total += count[v];
            if (total > 0x7fffffff) return false;
        }
        start[vertexCount] = (int)total;
        list = new (std::nothrow) int[(size_t)(total > 0 ? total : 1)];
        if (!list) return false;
        for (int v = 0; v < vertexCount; v++) count[v] = 0;
        for (int f = 0; f < faceCount; f++) {
            if (!validFace(faces[f], vertexCount)) continue;
            int a = faces[f].vertexIndex[0], b = faces[f].vertexIndex[1],
                c = faces[f].vertexIndex[2];
            int* la = list + start[a];
            int* lb = list + start[b];
            int* lc = list + start[c];
            la[count[a]++] = b;
            la[count[a]++] = c;
            lb[count[b]++] = a;
            lb[count[b]++] = c;
            lc[count[c]++] = a;
            lc[count[c]++] = b;
        }
        // Keep the first occurrence of each neighbour; seen[w] == u + 1 marks w as taken.
        int* seen = new (std::nothrow) int[(size_t)(vertexCount > 0 ? vertexCount : 1)];
        if (!seen) return false;
        for (int v = 0; v < vertexCount; v++) seen[v] = 0;
        for (int u = 0; u < vertexCount; u++) {
            int* l = list + start[u];
            int n = 0;
            for (int i = 0; i < count[u]; i++) {
                int w = l[i];
                if (seen[w] == u + 1) continue;
                seen[w] = u + 1;
                l[n++] = w;
            }
            count[u] = n;
        }
        delete[] seen;
        return true;
    }
};

}  // namespace

void MolecularSurface::computeNormals() {
    if (!vertices || vertexCount <= 0) return;
    for (int v = 0; v < vertexCount; v++) vertices[v].normal = Vec3{0, 0, 0};
    for (int f = 0; f < faceCount; f++) {
        MeshFace& face = faces[f];
        if (!validFace(face, vertexCount)) {
            face.area = 0;
            face.normal = Vec3{0, 0, 0};
            continue;
        }
        const MeshVertex& p0 = vertices[face.vertexIndex[0]];
        const MeshVertex& p1 = vertices[face.vertexIndex[1]];
        const MeshVertex& p2 = vertices[face.vertexIndex[2]];
        double ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
        double wx = p2.x - p0.x, wy = p2.y - p0.y, wz = p2.z - p0.z;
        double nx = uy * wz - uz * wy;
        double ny = uz * wx - ux * wz;
        double nz = ux * wy - uy * wx;
        double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        face.area = len * 0.5;
        if (len < 1e-40) {
            face.normal = Vec3{0, 0, 0};
            continue;  // adds nothing to its vertices
        }
        face.normal = Vec3{nx * 0.5 / face.area, ny * 0.5 / face.area, nz * 0.5 / face.area};
        for (int k = 0; k < 3; k++) {
            Vec3& vn = vertices[face.vertexIndex[k]].normal;
            vn.x += face.normal.x;
            vn.y += face.normal.y;
            vn.z += face.normal.z;
        }
    }
    for (int v = 0; v < vertexCount; v++) {
        Vec3& n = vertices[v].normal;
        double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (len < 1e-40) {
            n = Vec3{0, 0, 0};
            continue;
        }
        double s = 1.0 / len;
        n = Vec3{n.x * s, n.y * s, n.z * s};
    }
}

void MolecularSurface::smoothMesh(int passes) {
    if (passes <= 0 || !vertices || vertexCount <= 0 || !faces || faceCount <= 0) return;
    NeighbourTable table;
    double* next = new (std::nothrow) double[(size_t)vertexCount * 3];
    if (!next || !table.build(faces, faceCount, vertexCount)) {
        printf("no memory to smooth a mesh of %d vertices\n", vertexCount);
        delete[] next;
        return;
    }
    for (int pass = 0; pass < passes; pass++) {
        for (int u = 0; u < vertexCount; u++) {
            const MeshVertex& p = vertices[u];
            int n = table.count[u];
            double* q = next + (size_t)u * 3;
            if (n < 3) {
                q[0] = p.x;
                q[1] = p.y;
                q[2] = p.z;
                continue;
            }
            const int* l = table.list + table.start[u];
            double sx = 0, sy = 0, sz = 0;
            for (int i = 0; i < n; i++) {
                const MeshVertex& w = vertices[l[i]];
                sx += w.x;
                sy += w.y;
                sz += w.z;
            }
            if (n <= 4) {
                q[0] = sx / n;
                q[1] = sy / n;
                q[2] = sz / n;
            } else {
                q[0] = (sx + 1.0 * p.x) / (n + 1);
                q[1] = (sy + 1.0 * p.y) / (n + 1);
                q[2] = (sz + 1.0 * p.z) / (n + 1);
            }
        }
        for (int u = 0; u < vertexCount; u++) {
            const double* q = next + (size_t)u * 3;
            vertices[u].x = q[0];
            vertices[u].y = q[1];
            vertices[u].z = q[2];
        }
    }
    delete[] next;
}

void MolecularSurface::smoothMeshKeepingVolume(int passes) {
    if (passes <= 0 || !vertices || vertexCount <= 0 || !faces || faceCount <= 0) return;
    NeighbourTable table;
    double* next = new (std::nothrow) double[(size_t)vertexCount * 3];
    if (!next || !table.build(faces, faceCount, vertexCount)) {
        printf("no memory to smooth a mesh of %d vertices\n", vertexCount);
        delete[] next;
        return;
    }
    // Each pass is a pair of Jacobi steps towards (factor lambda) and away from (factor mu) the
    // mean of the neighbours: the pair smooths out the voxel steps without shrinking the mesh.
    auto step = [&](double factor) {
        surfacethreads::parallelFor(0, vertexCount, 4096, [&](int64_t b, int64_t e) {
            for (int64_t u = b; u < e; u++) {
                const MeshVertex& p = vertices[u];
                int n = table.count[u];
                double* q = next + (size_t)u * 3;
                q[0] = p.x;
                q[1] = p.y;
                q[2] = p.z;
                if (n < 3) continue;  // border and degenerate vertices stay
                const int* l = table.list + table.start[u];
                double sx = 0, sy = 0, sz = 0;
                for (int i = 0; i < n; i++) {
                    const MeshVertex& w = vertices[l[i]];
                    sx += w.x;
                    sy += w.y;
                    sz += w.z;
                }
                q[0] += factor * (sx / n - p.x);
                q[1] += factor * (sy / n - p.y);
                q[2] += factor * (sz / n - p.z);
            }
        });
        for (int u = 0; u < vertexCount; u++) {
            const double* q = next + (size_t)u * 3;
            vertices[u].x = q[0];
            vertices[u].y = q[1];
            vertices[u].z = q[2];
        }
    };
    for (int pass = 0; pass < passes; pass++) {
        step(smoothingLambda);
        step(smoothingMu);
    }
    delete[] next;
}

void MolecularSurface::flipFaces() {
    if (!faces) return;
    for (int f = 0; f < faceCount; f++) {
        int t = faces[f].vertexIndex[1];
        faces[f].vertexIndex[1] = faces[f].vertexIndex[2];
        faces[f].vertexIndex[2] = t;
    }
}

void MolecularSurface::toAngstrom() {
    if (!vertices) return;
    for (int v = 0; v < vertexCount; v++) {
        MeshVertex& p = vertices[v];
        const Vec3 a = meshToAngstrom(p);
        p.x = a.x;
        p.y = a.y;
        p.z = a.z;
    }
    // The positions are A now.
    meshTranslation = Vec3{0, 0, 0};
    meshScale = 1.0;
}
