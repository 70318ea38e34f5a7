// Sub-voxel placement of the vertices of a molecular surface: where the surface runs over an
// atom's sphere, the vertex goes onto that sphere instead of staying on the voxel boundary.
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "surface/voxel_planes.h"

namespace {

// A vertex where a second sphere's surface lies within this many voxels of the outermost one's
// is on the seam of the two.
const double seamBand = 2.0;
// Largest move off the voxel boundary, voxels: the voxel solid is within a voxel of the spheres
// it was stamped from, so a longer move means the sphere is not the one the surface follows.
const double maxMove = 1.0;
// A probe centre counts as free when it lies at most this far (voxels) inside another atom's
// grown sphere: along the seam of two spheres either placement is right.
const double freeTolerance = 0.25;
// The candidates of a vertex are the atoms of the 3 x 3 x 3 voxels around it (and, on the
// excluded surface, around the probe centre that touches it).
const int blockVoxels = 27;

struct Candidate {
    Vec3 centre;    // grid units
    double radius;  // grid units
    double grown;   // grid units, radius plus the probe
};

}  // namespace

void MolecularSurface::placeVerticesOnAtomSpheres(int first, int last, const AtomRecord* atoms,
                                                  int kind) {
    const VoxelWords words = voxelWords();
    if (!words || !vertices || !atoms || first < 0 || last < first) return;
    if (kind != Vms && kind != Ses) return;
    const bool excluded = kind == Ses;
    const double probe = probeRadius * scale;

    // Mean squared length of the edges at each vertex (every edge once per face), summed in
    // face order: every thread takes the edges' ends in its own range of vertices.
    std::vector<double> edgeSq((size_t)vertexCount, 0.0);
    std::vector<int> edgeCount((size_t)vertexCount, 0);
    surfacethreads::parallelFor(0, vertexCount, 16384, [&](int64_t b, int64_t e) {
        for (int f = 0; f < faceCount; f++)
            for (int k = 0; k < 3; k++) {
                int a = faces[f].vertexIndex[k], c = faces[f].vertexIndex[(k + 1) % 3];
                const bool atA = a >= b && a < e, atC = c >= b && c < e;
                if (!atA && !atC) continue;
                const MeshVertex &p = vertices[a], &q = vertices[c];
                double d = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                           (p.z - q.z) * (p.z - q.z);
                if (atA) {
                    edgeSq[(size_t)a] += d;
                    edgeCount[(size_t)a]++;
                }
                if (atC) {
                    edgeSq[(size_t)c] += d;
                    edgeCount[(size_t)c]++;
                }
            }
    });
    // The sphere of each atom of the range in grid units (radius < 0 for an atom of no kind).
    std::vector<Candidate> spheres((size_t)(last - first + 1));
    surfacethreads::parallelFor(first, (int64_t)last + 1, 4096, [&](int64_t b, int64_t e) {
        for (int64_t a = b; a < e; a++) {
            const AtomRecord& r = atoms[a];
            Candidate& c = spheres[(size_t)(a - first)];
            const int k = r.atomKind;
            if (k < 0 || k >= MolecularTables::atomKindCount) {
                c.radius = -1;
                continue;
            }
            c.centre = angstromToGrid(Vec3{r.x, r.y, r.z});
            c.radius = MolecularTables::surfaceRadii[k] * scale;
            c.grown = c.radius + probe;
        }
    });
    // A vertex that waits for the check of its probe: the atoms gathered around it, the sphere
    // it goes onto, its move and the probe centre. The voxels around the probe centre are
    // fetched while the vertices after it are worked on.
    struct Pending {
        int64_t vertex;
        int count, best;
        double move;
        Vec3 u, t;
        int seen[2 * blockVoxels];
    };
    const int depth = 8;
    surfacethreads::parallelFor(0, vertexCount, 1024, [&](int64_t b, int64_t e) {
        // Appends the distinct atoms of the voxels around the point to seen[0 .. count).
        const int nx = dimX, ny = dimY, nz = dimZ;
        const Candidate* const table = spheres.data();
        auto gather = [&, nx, ny, nz, words, table](const Vec3& q, int* seen, int& count) {
            int x = voxelplanes::roundToVoxel(q.x), y = voxelplanes::roundToVoxel(q.y),
                z = voxelplanes::roundToVoxel(q.z);
            int previous = -1;  // neighbouring voxels mostly share their atom
            int n = count;
            auto offer = [&](int a) {
                if (a == previous || a < first || a > last) return;
                previous = a;
                if (table[a - first].radius < 0) return;
                for (int k = 0; k < n; k++)
                    if (seen[k] == a) return;
                seen[n++] = a;
            };
            if (x >= 1 && y >= 1 && z >= 1 && x + 1 < nx && y + 1 < ny && z + 1 < nz) {
                for (int dx = -1; dx <= 1; dx++)
                    for (int dy = -1; dy <= 1; dy++) {
                        uint32_t w[3];
                        words.row(x + dx, y + dy).three(z, w);
                        for (uint32_t word : w) offer(Voxel::atomOf(word));
                    }
            } else {
                for (int dx = -1; dx <= 1; dx++)
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dz = -1; dz <= 1; dz++)
                            if (inGrid(x + dx, y + dy, z + dz))
                                offer(words.atom(x + dx, y + dy, z + dz));
            }
            count = n;
        };
        auto sphere = [table, first](int a) -> const Candidate& { return table[a - first]; };
        auto prefetch = [&](const Vec3& q) {
            int x = voxelplanes::roundToVoxel(q.x), y = voxelplanes::roundToVoxel(q.y),
                z = voxelplanes::roundToVoxel(q.z);
            if (x < 1 || y < 1 || z < 1 || x + 1 >= dimX || y + 1 >= dimY || z + 1 >= dimZ) return;
            for (int dx = -1; dx <= 1; dx++)
                for (int dy = -1; dy <= 1; dy++) {
                    __builtin_prefetch(words.address(x + dx, y + dy, z));
                }
        };
        auto moveVertex = [&](int64_t vi, double move, const Vec3& u) {
            MeshVertex& v = vertices[vi];
            v.x += move * u.x;
            v.y += move * u.y;
            v.z += move * u.z;
        };
        // On the excluded surface the sphere is followed only where a probe touching it
        // radially is free of the other atoms' grown spheres; the atoms whose grown spheres can
        // hold it are those of the voxels around it.
        auto checkProbe = [&](Pending& w) {
            gather(w.t, w.seen, w.count);
            bool free = true;
            for (int c = 0; c < w.count && free; c++) {
                if (c == w.best) continue;
                const Candidate& o = sphere(w.seen[c]);
                const Vec3& t = w.t;
                double d = std::sqrt((t.x - o.centre.x) * (t.x - o.centre.x) +
                                     (t.y - o.centre.y) * (t.y - o.centre.y) +
                                     (t.z - o.centre.z) * (t.z - o.centre.z));
                free = d >= o.grown - freeTolerance;
            }
            if (free) moveVertex(w.vertex, w.move, w.u);
        };
        Pending ring[depth];
        int64_t pushed = 0, done = 0;
        const int64_t ahead = 8;
        for (int64_t vi = b; vi < e; vi++) {
            // The voxels around a vertex a few ahead are fetched while this one is worked on.
            if (vi + ahead < e) {
                const MeshVertex& w = vertices[vi + ahead];
                prefetch(Vec3{w.x, w.y, w.z});
            }
            const MeshVertex& v = vertices[vi];
            const Vec3 p{v.x, v.y, v.z};
            Pending& w = ring[pushed % depth];
            w.count = 0;
            gather(p, w.seen, w.count);
            // The sphere whose surface lies outermost at the vertex.
            int best = -1;
            double bestDepth = 0, secondDepth = -1e30;
            for (int c = 0; c < w.count; c++) {
                const Vec3& o = sphere(w.seen[c]).centre;
                double d = std::sqrt((p.x - o.x) * (p.x - o.x) + (p.y - o.y) * (p.y - o.y) +
                                     (p.z - o.z) * (p.z - o.z));
                double depth = sphere(w.seen[c]).radius - d;
                if (best < 0 || depth > bestDepth) {
                    secondDepth = best < 0 ? secondDepth : bestDepth;
                    best = c;
                    bestDepth = depth;
                } else if (depth > secondDepth) {
                    secondDepth = depth;
                }
            }
            if (best < 0) continue;
            // Near the seam of two spheres flat triangles across it would cut into the solid:
            // there the vertex keeps its place on the voxel boundary.
            if (secondDepth > bestDepth - seamBand) continue;
            const Candidate& s = sphere(w.seen[best]);
            Vec3 u{p.x - s.centre.x, p.y - s.centre.y, p.z - s.centre.z};
            double len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
            if (len < 1e-9) continue;
            u = Vec3{u.x / len, u.y / len, u.z / len};
            double h2 = edgeCount[(size_t)vi] ? edgeSq[(size_t)vi] / edgeCount[(size_t)vi] : 0.0;
            // Flat triangles between points of a sphere run inside it, on average by h^2 / 8r
            // for edges of length h: the vertex goes out by that much.
            double move = s.radius + h2 / (8 * s.radius) - len;  // along u
            if (std::fabs(move) > maxMove) continue;
            if (!excluded) {
                moveVertex(vi, move, u);
                continue;
            }
            w.vertex = vi;
            w.best = best;
            w.move = move;
            w.u = u;
            w.t = Vec3{s.centre.x + s.grown * u.x, s.centre.y + s.grown * u.y,
                       s.centre.z + s.grown * u.z};
            prefetch(w.t);
            if (++pushed - done == depth) checkProbe(ring[done++ % depth]);
        }
        while (done < pushed) checkProbe(ring[done++ % depth]);
    });
}
