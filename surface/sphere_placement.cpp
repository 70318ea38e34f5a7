// Sub-voxel placement of the vertices of a molecular surface: where the surface runs over an
// atom's sphere, the vertex goes onto that sphere instead of staying on the voxel boundary.
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"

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
    if (!grid || !vertices || !atoms || first < 0 || last < first) return;
    if (kind != Vms && kind != Ses) return;
    const bool excluded = kind == Ses;
    const double probe = probeRadius * scale;

    // Mean squared length of the edges at each vertex (every edge once per face).
    std::vector<double> edgeSq((size_t)vertexCount, 0.0);
    std::vector<int> edgeCount((size_t)vertexCount, 0);
    for (int f = 0; f < faceCount; f++)
        for (int k = 0; k < 3; k++) {
            int a = faces[f].vertexIndex[k], c = faces[f].vertexIndex[(k + 1) % 3];
            const MeshVertex &p = vertices[a], &q = vertices[c];
            double d = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                       (p.z - q.z) * (p.z - q.z);
            edgeSq[(size_t)a] += d;
            edgeSq[(size_t)c] += d;
            edgeCount[(size_t)a]++;
            edgeCount[(size_t)c]++;
        }
    surfacethreads::parallelFor(0, vertexCount, 1024, [&](int64_t b, int64_t e) {
        int seen[2 * blockVoxels];
        Candidate near[2 * blockVoxels];
        int count = 0;
        // Appends the distinct atoms of the voxels around the point.
        auto gather = [&](const Vec3& q) {
            int x = (int)std::lround(q.x), y = (int)std::lround(q.y), z = (int)std::lround(q.z);
            int previous = -1;  // neighbouring voxels mostly share their atom
            for (int dx = -1; dx <= 1; dx++)
                for (int dy = -1; dy <= 1; dy++)
                    for (int dz = -1; dz <= 1; dz++) {
                        if (!inGrid(x + dx, y + dy, z + dz)) continue;
                        int a = voxel(x + dx, y + dy, z + dz).atom;
                        if (a == previous || a < first || a > last) continue;
                        previous = a;
                        int k = atoms[a].atomKind;
                        if (k < 0 || k >= MolecularTables::atomKindCount) continue;
                        bool known = false;
                        for (int c = 0; c < count && !known; c++) known = seen[c] == a;
                        if (known) continue;
                        const AtomRecord& r = atoms[a];
                        seen[count] = a;
                        near[count].centre = angstromToGrid(Vec3{r.x, r.y, r.z});
                        near[count].radius = MolecularTables::surfaceRadii[k] * scale;
                        near[count].grown = near[count].radius + probe;
                        count++;
                    }
        };
        for (int64_t vi = b; vi < e; vi++) {
            MeshVertex& v = vertices[vi];
            const Vec3 p{v.x, v.y, v.z};
            count = 0;
            gather(p);
            // The sphere whose surface lies outermost at the vertex.
            int best = -1;
            double bestDepth = 0, secondDepth = -1e30;
            for (int c = 0; c < count; c++) {
                const Vec3& o = near[c].centre;
                double d = std::sqrt((p.x - o.x) * (p.x - o.x) + (p.y - o.y) * (p.y - o.y) +
                                     (p.z - o.z) * (p.z - o.z));
                double depth = near[c].radius - d;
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
            const Candidate& s = near[best];
            Vec3 u{p.x - s.centre.x, p.y - s.centre.y, p.z - s.centre.z};
            double len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
            if (len < 1e-9) continue;
            u = Vec3{u.x / len, u.y / len, u.z / len};
            double h2 = edgeCount[(size_t)vi] ? edgeSq[(size_t)vi] / edgeCount[(size_t)vi] : 0.0;
            // Flat triangles between points of a sphere run inside it, on average by h^2 / 8r
            // for edges of length h: the vertex goes out by that much.
            double move = s.radius + h2 / (8 * s.radius) - len;  // along u
            if (std::fabs(move) > maxMove) continue;
            if (excluded) {
                // On the excluded surface the sphere is followed only where a probe touching it
                // radially is free of the other atoms' grown spheres.
                Vec3 t{s.centre.x + s.grown * u.x, s.centre.y + s.grown * u.y,
                       s.centre.z + s.grown * u.z};
                // The atoms whose grown spheres can hold it are those of the voxels around it.
                gather(t);
                bool free = true;
                for (int c = 0; c < count && free; c++) {
                    if (c == best) continue;
                    const Vec3& o = near[c].centre;
                    double d = std::sqrt((t.x - o.x) * (t.x - o.x) + (t.y - o.y) * (t.y - o.y) +
                                         (t.z - o.z) * (t.z - o.z));
                    free = d >= near[c].grown - freeTolerance;
                }
                if (!free) continue;
            }
            v.x += move * u.x;
            v.y += move * u.y;
            v.z += move * u.z;
        }
    });
}
