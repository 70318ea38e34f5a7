// Face and vertex normals, Jacobi smoothing, volume-keeping smoothing and two in-place mesh
// transforms.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "surface/large_blocks.h"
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
// list[start[u] .. start[u + 1] - 1]. Built in linear time: the offers are gathered per vertex
// in face order, each vertex's run is reduced to its first occurrences, and the runs are closed
// up and the list trimmed to them (about half the offers on a closed mesh).
struct NeighbourTable {
    int* start = nullptr;  // vertexCount + 1 entries
    int* list = nullptr;   // malloc'd, so that it can be trimmed

    ~NeighbourTable() {
        delete[] start;
        std::free(list);
    }

    int count(int64_t u) const { return start[u + 1] - start[u]; }
    const int* of(int64_t u) const { return list + start[u]; }

    bool build(const MeshFace* faces, int faceCount, int vertexCount) {
        start = largeblocks::allocate<int>((size_t)vertexCount + 1);
        int* count = largeblocks::allocate<int>((size_t)vertexCount);
        const bool ok = start && count && gather(faces, faceCount, vertexCount, count);
        delete[] count;
        return ok;
    }

private:
    bool gather(const MeshFace* faces, int faceCount, int vertexCount, int* count) {
        // Each face offers two vertices to each of its corners. The counting and the gathering
        // below go over the threads by ranges of vertices, each taking the corners in its range.
        surfacethreads::parallelFor(0, vertexCount, 16384, [&](int64_t b, int64_t e) {
            for (int64_t v = b; v < e; v++) count[v] = 0;
            for (int f = 0; f < faceCount; f++) {
                if (!validFace(faces[f], vertexCount)) continue;
                for (int k = 0; k < 3; k++) {
                    const int v = faces[f].vertexIndex[k];
                    if (v >= b && v < e) count[v] += 2;
                }
            }
        });
        int64_t total = 0;
        for (int v = 0; v < vertexCount; v++) {
            start[v] = (int)total;
            total += count[v];
            if (total > 0x7fffffff) return false;
        }
        start[vertexCount] = (int)total;
        list = static_cast<int*>(std::malloc(sizeof(int) * (size_t)(total > 0 ? total : 1)));
        if (!list) return false;
        largeblocks::adviseLargePages(list, sizeof(int) * (size_t)total);
        surfacethreads::parallelFor(0, vertexCount, 16384, [&](int64_t lo, int64_t hi) {
            for (int64_t v = lo; v < hi; v++) count[v] = 0;
            auto offer = [&](int u, int w0, int w1) {
                if (u < lo || u >= hi) return;
                int* l = list + start[u];
                l[count[u]++] = w0;
                l[count[u]++] = w1;
            };
            for (int f = 0; f < faceCount; f++) {
                if (!validFace(faces[f], vertexCount)) continue;
                int a = faces[f].vertexIndex[0], b = faces[f].vertexIndex[1],
                    c = faces[f].vertexIndex[2];
                offer(a, b, c);
                offer(b, a, c);
                offer(c, a, b);
            }
        });
        // Keep the first occurrence of each neighbour, per vertex over the threads: a short run
        // is reduced by comparing with the entries kept so far, a long one through a table of
        // the chunk (seen[w] == u + 1 marks w as taken).
        std::atomic<bool> failed(false);
        surfacethreads::parallelFor(0, vertexCount, 4096, [&](int64_t b, int64_t e) {
            std::vector<int> seen;
            for (int64_t u = b; u < e; u++) {
                int* l = list + start[u];
                int n = 0;
                if (count[u] <= 64) {
                    for (int i = 0; i < count[u]; i++) {
                        int w = l[i], j = 0;
                        while (j < n && l[j] != w) j++;
                        if (j == n) l[n++] = w;
                    }
                } else {
                    if (seen.empty()) {
                        try {
                            seen.assign((size_t)vertexCount, 0);
                        } catch (const std::bad_alloc&) {
                            failed = true;
                            return;
                        }
                    }
                    for (int i = 0; i < count[u]; i++) {
                        int w = l[i];
                        if (seen[(size_t)w] == u + 1) continue;
                        seen[(size_t)w] = (int)u + 1;
                        l[n++] = w;
                    }
                }
                count[u] = n;
            }
        });
        if (failed) return false;
        // Close up the runs: each moves down to the end of the one before, in vertex order.
        int64_t kept = 0;
        for (int u = 0; u < vertexCount; u++) {
            const int* from = list + start[u];
            int* to = list + kept;
            start[u] = (int)kept;
            if (from != to)
                for (int i = 0; i < count[u]; i++) to[i] = from[i];  // to <= from
            kept += count[u];
        }
        start[vertexCount] = (int)kept;
        if (kept > 0 && kept < total)
            if (int* trimmed = static_cast<int*>(std::realloc(list, sizeof(int) * (size_t)kept)))
                list = trimmed;
        return true;
    }
};

}  // namespace

// Twice the area of a face with its vertex positions as the vector n = (p1 - p0) x (p2 - p0);
// false for a face with a vertex the mesh lacks.
static inline bool faceCross(const MeshFace& face, const MeshVertex* vertices,
                             int vertexCount, double n[3]) {
    if (!validFace(face, vertexCount)) return false;
    const MeshVertex& p0 = vertices[face.vertexIndex[0]];
    const MeshVertex& p1 = vertices[face.vertexIndex[1]];
    const MeshVertex& p2 = vertices[face.vertexIndex[2]];
    double ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
    double wx = p2.x - p0.x, wy = p2.y - p0.y, wz = p2.z - p0.z;
    n[0] = uy * wz - uz * wy;
    n[1] = uz * wx - ux * wz;
    n[2] = ux * wy - uy * wx;
    return true;
}

// Unit normal of a face; false when it adds nothing to its vertices (invalid or of zero area,
// with the zero normal).
static inline bool unitFaceNormal(const MeshFace& face, const MeshVertex* vertices,
                                  int vertexCount, double u[3]) {
    double n[3];
    u[0] = u[1] = u[2] = 0;
    if (!faceCross(face, vertices, vertexCount, n)) return false;
    double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len < 1e-40) return false;
    const double area = len * 0.5;
    for (int k = 0; k < 3; k++) u[k] = n[k] * 0.5 / area;
    return true;
}

double MolecularSurface::faceArea(int f) const {
    double n[3];
    if (!meshFaceDrawable(*this, f) || !faceCross(faces[f], vertices, vertexCount, n)) return 0;
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * 0.5;
}

Vec3 MolecularSurface::faceNormal(int f) const {
    double u[3] = {0, 0, 0};
    if (meshFaceDrawable(*this, f)) unitFaceNormal(faces[f], vertices, vertexCount, u);
    return Vec3{u[0], u[1], u[2]};
}

void MolecularSurface::computeNormals() {
    if (!vertices || vertexCount <= 0) return;
    // The faces in order, each adding its unit normal to its corners in [b, e); then the sums
    // of [b, e) normalised.
    auto addFaces = [&](int64_t b, int64_t e) {
        for (int64_t v = b; v < e; v++) vertices[v].normal = Float3{0, 0, 0};
        for (int f = 0; faces && f < faceCount; f++) {
            const MeshFace& face = faces[f];
            bool touches = false;
            for (int k = 0; k < 3 && !touches; k++)
                touches = face.vertexIndex[k] >= b && face.vertexIndex[k] < e;
            double u[3];
            if (!touches || !unitFaceNormal(face, vertices, vertexCount, u)) continue;
            for (int k = 0; k < 3; k++) {
                const int v = face.vertexIndex[k];
                if (v < b || v >= e) continue;
                Float3& n = vertices[v].normal;
                n.x += (float)u[0];
                n.y += (float)u[1];
                n.z += (float)u[2];
            }
        }
        for (int64_t v = b; v < e; v++) {
            Float3& n = vertices[v].normal;
            const double x = n.x, y = n.y, z = n.z;
            double len = std::sqrt(x * x + y * y + z * z);
            if (len < 1e-30) {
                n = Float3{0, 0, 0};
                continue;
            }
            double s = 1.0 / len;
            n = Float3{(float)(x * s), (float)(y * s), (float)(z * s)};
        }
    };
    // Over the threads each takes the corners in its own range of at least 16,384 vertices.
    surfacethreads::parallelFor(0, vertexCount, 16384,
                                [&](int64_t b, int64_t e) { addFaces(b, e); });
}

// Vertex positions as the Jacobi steps read them: from the mesh or from a dense array of three
// doubles a vertex.
struct MeshPositions {
    const MeshVertex* v;
    double x(int i) const { return v[i].x; }
    double y(int i) const { return v[i].y; }
    double z(int i) const { return v[i].z; }
};
struct DensePositions {
    const double* d;
    double x(int i) const { return d[(size_t)i * 3]; }
    double y(int i) const { return d[(size_t)i * 3 + 1]; }
    double z(int i) const { return d[(size_t)i * 3 + 2]; }
};

// Runs the given number of Jacobi steps over the neighbour table: in each, every vertex u with
// n neighbours (list l) writes its new position to q with move(step, p, n, l, positions, q),
// from its position p and the positions of the step before; then all move at once. The steps
// go back and forth between the mesh and one dense array, the vertices split over threads.
template <class Move>
static void jacobiSteps(MolecularSurface& s, int steps, Move move) {
    if (steps <= 0 || !s.vertices || s.vertexCount <= 0 || !s.faces || s.faceCount <= 0) return;
    // The table first: its offers take more room than the positions, and are trimmed before
    // the positions are allocated.
    NeighbourTable table;
    double* dense = nullptr;
    if (!table.build(s.faces, s.faceCount, s.vertexCount) ||
        !(dense = largeblocks::allocate<double>((size_t)s.vertexCount * 3))) {
        printf("no memory to smooth a mesh of %d vertices\n", s.vertexCount);
        return;
    }
    // One step from the positions in from; put(u, q) stores the new position of u.
    auto run = [&](int step, const auto& from, auto put) {
        surfacethreads::parallelFor(0, s.vertexCount, 4096, [&](int64_t b, int64_t e) {
            for (int64_t u = b; u < e; u++) {
                const double p[3] = {from.x((int)u), from.y((int)u), from.z((int)u)};
                double q[3] = {p[0], p[1], p[2]};
                int n = table.count(u);
                if (n >= 3) move(step, p, n, table.of(u), from, q);
                put(u, q);
            }
        });
    };
    auto toDense = [&](int64_t u, const double* q) {
        dense[(size_t)u * 3] = q[0];
        dense[(size_t)u * 3 + 1] = q[1];
        dense[(size_t)u * 3 + 2] = q[2];
    };
    auto toMesh = [&](int64_t u, const double* q) {
        s.vertices[u].x = q[0];
        s.vertices[u].y = q[1];
        s.vertices[u].z = q[2];
    };
    for (int step = 0; step < steps; step++) {
        if (step % 2 == 0)
            run(step, MeshPositions{s.vertices}, toDense);
        else
            run(step, DensePositions{dense}, toMesh);
    }
    if (steps % 2 == 1)
        surfacethreads::parallelFor(0, s.vertexCount, 4096, [&](int64_t b, int64_t e) {
            for (int64_t u = b; u < e; u++) toMesh(u, dense + (size_t)u * 3);
        });
    delete[] dense;
}

// Sum of the positions of n neighbours.
template <class Positions>
static void neighbourSum(const Positions& positions, int n, const int* l, double& sx, double& sy,
                         double& sz) {
    sx = sy = sz = 0;
    for (int i = 0; i < n; i++) {
        sx += positions.x(l[i]);
        sy += positions.y(l[i]);
        sz += positions.z(l[i]);
    }
}

// A vertex with fewer than three neighbours stays (border and degenerate vertices).
void MolecularSurface::smoothMesh(int passes) {
    jacobiSteps(*this, passes,
                [](int, const double* p, int n, const int* l, const auto& positions, double* q) {
                    double sx, sy, sz;
                    neighbourSum(positions, n, l, sx, sy, sz);
                    if (n <= 4) {
                        q[0] = sx / n;
                        q[1] = sy / n;
                        q[2] = sz / n;
                    } else {
                        q[0] = (sx + 1.0 * p[0]) / (n + 1);
                        q[1] = (sy + 1.0 * p[1]) / (n + 1);
                        q[2] = (sz + 1.0 * p[2]) / (n + 1);
                    }
                });
}

// Each pass is a pair of steps towards (factor lambda) and away from (factor mu) the mean of the
// neighbours: the pair smooths out the voxel steps without shrinking the mesh. The same steps
// smooth a coarser grid further in A, flattening grooves the grid still resolves: a molecular
// surface on a grid of fewer than referenceScale points per A takes proportionally fewer passes,
// at least one.
void MolecularSurface::smoothMeshKeepingVolume(int passes) {
    if (passes > 1 && meshSource == MeshSource::Atoms && meshScale > 0 &&
        meshScale < referenceScale) {
        passes = (int)std::lround(passes * meshScale / referenceScale);
        if (passes < 1) passes = 1;
    }
    jacobiSteps(*this, passes > 0 ? 2 * passes : 0,
                [](int step, const double* p, int n, const int* l, const auto& positions,
                   double* q) {
                    double f = step % 2 == 0 ? smoothingLambda : smoothingMu;
                    double sx, sy, sz;
                    neighbourSum(positions, n, l, sx, sy, sz);
                    q[0] += f * (sx / n - p[0]);
                    q[1] += f * (sy / n - p[1]);
                    q[2] += f * (sz / n - p[2]);
                });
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
