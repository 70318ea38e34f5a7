// Cavities of the solid: a 26-connected fill of the empty space from a free grid corner,
// 6-connected labelling of the enclosed empty voxels, the mesh faces that line them and the
// surface marks of the atoms.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "surface/mesh_shells.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "surface/voxel_planes.h"

namespace {

// The outside region in x slabs, one per thread. Each slab floods all of its empty voxels, one
// connected group (within the slab's columns) after another, as if they were outside, and keeps
// the group of every voxel on its two end planes. The groups that touch across a slab boundary
// are joined; the slabs then clear again the groups not joined to the start voxel's. Connection
// does not depend on the order of the floods, so the region is that of a single flood. The
// floods keep what they reach in a bit per voxel of their own slab; the grid is written once at
// the end, and only where a voxel changes.
class OutsideFill {
public:
    // Throws std::bad_alloc, with the grid untouched, when there is no memory.
    explicit OutsideFill(MolecularSurface& s)
        : g(s), plane((int64_t)s.dimY * s.dimZ), pages(s) {
        // The solid a bit per voxel: the floods read it instead of the grid, whose pages no
        // step wrote (cleared voxels, never solid) are not read at all.
        const int64_t n = s.voxelCount();
        solid.assign((size_t)((n + 63) / 64), 0);
        voxelplanes::orWrittenBits(pages, n, solid.data(),
                                   [&](int64_t k) { return s.grid[k].solid != 0; });
        // A slab keeps the groups of its two end planes.
        const int count =
            (int)voxelplanes::slabsWithin(s, plane * 2 * (int64_t)sizeof(int32_t));
        slabs.resize((size_t)count);
        for (int k = 0; k < count; k++) {
            slabs[(size_t)k].x0 = (int)((int64_t)s.dimX * k / count);
            slabs[(size_t)k].x1 = (int)((int64_t)s.dimX * (k + 1) / count);
        }
    }

    void run(int x, int y, int z) {
        inSlabs([&](Slab& slab) { groupSlab(slab); });
        // Groups joined over the slab boundaries.
        int64_t groups = 0;
        for (Slab& slab : slabs) {
            slab.firstGroup = groups;
            groups += (int64_t)slab.seeds.size();
        }
        parent.resize((size_t)groups);
        for (int64_t k = 0; k < groups; k++) parent[(size_t)k] = k;
        for (size_t k = 0; k + 1 < slabs.size(); k++) joinAcross(slabs[k], slabs[k + 1]);
        const Slab& home = slabs[(size_t)slabIndex(x)];
        int64_t yz = (int64_t)y * g.dimZ + z;
        int32_t startGroup = x == home.x0 ? home.low[(size_t)yz] : home.high[(size_t)yz];
        int64_t outside = root(home.firstGroup + startGroup);
        for (Slab& slab : slabs) {
            slab.keep.resize(slab.seeds.size());
            for (size_t c = 0; c < slab.seeds.size(); c++)
                slab.keep[c] = root(slab.firstGroup + (int64_t)c) == outside;
        }
        inSlabs([&](Slab& slab) {
            for (size_t c = 0; c < slab.seeds.size(); c++)
                if (!slab.keep[c]) flood(slab, slab.seeds[c], -1, true);
        });
        // Only once every flood has succeeded (they may run out of memory): the grid is
        // written, allocating nothing.
        // A cleared voxel is not inside and has no mark: on pages no step wrote, only the
        // voxels the outside does not reach change.
        inSlabs([&](Slab& slab) {
            pages.split(slab.x0 * plane, slab.x1 * plane, [&](int64_t b, int64_t e, bool written) {
                for (int64_t i = b; i < e; i++) {
                    const bool outside = reached(slab, i);
                    if (!written && outside) continue;
                    Voxel& v = g.grid[i];
                    const unsigned in = outside ? 0 : 1;
                    if (v.inside != (int)in || v.mark) {
                        v.inside = in;
                        v.mark = 0;
                    }
                }
            });
        });
    }

private:
    struct Slab {
        int x0 = 0, x1 = 0;
        std::vector<int32_t> seeds;        // first voxel of each group
        std::vector<int32_t> low, high;    // group of each voxel of planes x0 and x1 - 1
        std::vector<int32_t> layer;        // seeds of a flood
        std::vector<char> keep;            // group joined to the start voxel's
        std::vector<uint64_t> outside;     // a bit per voxel of the slab: reached by a flood
        int64_t firstGroup = 0;
    };

    bool solidAt(int64_t i) const { return (solid[(size_t)(i >> 6)] >> (i & 63)) & 1; }
    bool reached(const Slab& slab, int64_t i) const {
        const int64_t k = i - slab.x0 * plane;
        return (slab.outside[(size_t)(k >> 6)] >> (k & 63)) & 1;
    }
    void setReached(Slab& slab, int64_t i, bool on) const {
        const int64_t k = i - slab.x0 * plane;
        const uint64_t bit = (uint64_t)1 << (k & 63);
        uint64_t& w = slab.outside[(size_t)(k >> 6)];
        w = on ? w | bit : w & ~bit;
    }

    // Runs body on every slab, one thread per slab.
    template <class Body>
    void inSlabs(Body body) {
        std::atomic<bool> failed(false);
        surfacethreads::parallelFor(0, (int64_t)slabs.size(), 1, [&](int64_t b, int64_t e) {
            try {
                for (int64_t k = b; k < e; k++) body(slabs[(size_t)k]);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        });
        if (failed) throw std::bad_alloc();
    }

    int slabIndex(int x) const {
        for (size_t k = 0; k < slabs.size(); k++)
            if (x < slabs[k].x1) return (int)k;
        return (int)slabs.size() - 1;
    }

    // Floods every empty voxel of the slab, group by group in grid order.
    void groupSlab(Slab& slab) {
        slab.low.assign((size_t)plane, -1);
        slab.high.assign((size_t)plane, -1);
        slab.outside.assign((size_t)(((slab.x1 - slab.x0) * plane + 63) / 64), 0);
        for (int64_t i = slab.x0 * plane; i < slab.x1 * plane; i++) {
            if (solidAt(i) || reached(slab, i)) continue;
            int32_t group = (int32_t)slab.seeds.size();
            slab.seeds.push_back((int32_t)i);
            flood(slab, (int32_t)i, group, false);
        }
    }

    // 26-connected flood within the slab's columns from voxel i: marks the empty voxels as
    // reached and records their group on the end planes, or with clear takes the reached ones
    // back. The flood goes by runs along z: a seed grows to the longest run of such voxels in
    // its row, which is taken whole, and each stretch of them in the eight rows around, over the
    // run's z range widened by one, gives a seed.
    void flood(Slab& slab, int32_t i, int32_t group, bool clear) {
        const int dimY = g.dimY, dimZ = g.dimZ;
        auto open = [&](int64_t w) { return !solidAt(w) && reached(slab, w) == clear; };
        std::vector<int32_t>& seeds = slab.layer;
        seeds.clear();
        seeds.push_back(i);
        while (!seeds.empty()) {
            int32_t vi = seeds.back();
            seeds.pop_back();
            if (!open(vi)) continue;
            int vx = (int)(vi / plane), vy = (int)((vi / dimZ) % dimY), vz = (int)(vi % dimZ);
            const int64_t row = g.voxelIndex(vx, vy, 0);
            int z0 = vz, z1 = vz;
            while (z0 > 0 && open(row + z0 - 1)) z0--;
            while (z1 + 1 < dimZ && open(row + z1 + 1)) z1++;
            for (int z = z0; z <= z1; z++) setReached(slab, row + z, !clear);
            if (!clear && (vx == slab.x0 || vx == slab.x1 - 1)) {
                std::vector<int32_t>& end = vx == slab.x0 ? slab.low : slab.high;
                for (int z = z0; z <= z1; z++) end[(size_t)vy * dimZ + z] = group;
                if (vx == slab.x0 && vx == slab.x1 - 1)
                    for (int z = z0; z <= z1; z++) slab.high[(size_t)vy * dimZ + z] = group;
            }
            const int w0 = std::max(z0 - 1, 0), w1 = std::min(z1 + 1, dimZ - 1);
            for (int wx = std::max(vx - 1, slab.x0); wx <= std::min(vx + 1, slab.x1 - 1); wx++)
                for (int wy = std::max(vy - 1, 0); wy <= std::min(vy + 1, dimY - 1); wy++) {
                    if (wx == vx && wy == vy) continue;
                    int32_t base = (int32_t)g.voxelIndex(wx, wy, 0);
                    bool before = false;
                    for (int z = w0; z <= w1; z++) {
                        bool o = open(base + z);
                        if (o && !before) seeds.push_back(base + z);
                        before = o;
                    }
                }
        }
    }

    int64_t root(int64_t a) {
        while (parent[(size_t)a] != a) {
            parent[(size_t)a] = parent[(size_t)parent[(size_t)a]];
            a = parent[(size_t)a];
        }
        return a;
    }

    // Joins the groups of a's last plane with those of their 9 neighbours on b's first plane.
    void joinAcross(const Slab& a, const Slab& b) {
        const int dimY = g.dimY, dimZ = g.dimZ;
        for (int y = 0; y < dimY; y++)
            for (int z = 0; z < dimZ; z++) {
                int32_t ga = a.high[(size_t)y * dimZ + z];
                if (ga < 0) continue;
                for (int wy = std::max(y - 1, 0); wy <= std::min(y + 1, dimY - 1); wy++)
                    for (int wz = std::max(z - 1, 0); wz <= std::min(z + 1, dimZ - 1); wz++) {
                        int32_t gb = b.low[(size_t)wy * dimZ + wz];
                        if (gb < 0) continue;
                        int64_t ra = root(a.firstGroup + ga), rb = root(b.firstGroup + gb);
                        if (ra != rb) parent[(size_t)std::max(ra, rb)] = std::min(ra, rb);
                    }
            }
    }

    MolecularSurface& g;
    int64_t plane;
    const voxelplanes::WrittenPages pages;
    std::vector<uint64_t> solid;  // bit i % 64 of word i / 64: voxel i is solid
    std::vector<Slab> slabs;
    std::vector<int64_t> parent;
};

// Indices, in grid order, of the voxels for which keep(voxel) holds; keep may change the voxel,
// but must leave a cleared voxel as it is and not keep it: the pages no step wrote are not
// visited. The grid is split into one chunk per thread and the chunks' lists joined in order.
template <class Keep>
std::vector<int32_t> gatherVoxels(MolecularSurface& s, Keep keep) {
    const int64_t n = s.voxelCount();
    const voxelplanes::WrittenPages pages(s);
    const int chunks = (int)std::max<int64_t>(1, std::min<int64_t>(surfacethreads::threadCount(),
                                                                   n / (1 << 16)));
    std::vector<std::vector<int32_t>> found((size_t)chunks);
    std::atomic<bool> failed(false);
    surfacethreads::parallelFor(0, chunks, 1, [&](int64_t b, int64_t e) {
        try {
            for (int64_t c = b; c < e; c++)
                pages.forWritten(n * c / chunks, n * (c + 1) / chunks, [&](int64_t i, int64_t end) {
                    for (; i < end; i++)
                        if (keep(s.grid[i])) found[(size_t)c].push_back((int32_t)i);
                });
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    if (failed) throw std::bad_alloc();
    std::vector<int32_t> all;
    size_t total = 0;
    for (const auto& f : found) total += f.size();
    all.reserve(total);
    for (const auto& f : found) all.insert(all.end(), f.begin(), f.end());
    return all;
}

// Which empty voxels lie among the 27 voxels around a vertex: bit 1 a cavity voxel (enclosed
// and empty), bit 2 an outside voxel.
const int besideCavity = 1, besideOutside = 2;

int emptyBeside(const MolecularSurface& s, const MeshVertex& p) {
    double gx = p.x + 0.5, gy = p.y + 0.5, gz = p.z + 0.5;
    // A position far off the grid has no voxel near it.
    if (!(gx > -2.0 && gx < s.dimX + 2.0 && gy > -2.0 && gy < s.dimY + 2.0 && gz > -2.0 &&
          gz < s.dimZ + 2.0))
        return 0;
    int vx = (int)gx, vy = (int)gy, vz = (int)gz;
    int found = 0;
    for (int dx = -1; dx <= 1; dx++)
        for (int dy = -1; dy <= 1; dy++)
            for (int dz = -1; dz <= 1; dz++) {
                int wx = vx + dx, wy = vy + dy, wz = vz + dz;
                if (!s.inGrid(wx, wy, wz)) continue;
                const Voxel& w = s.voxel(wx, wy, wz);
                if (!w.solid) found |= w.inside ? besideCavity : besideOutside;
            }
    return found;
}

// Whether each face lies on a shell that bounds a cavity. A face next to a cavity voxel (a
// corner within one voxel of it) may still belong to the outer surface, where a thin wall
// parts the outside from a cavity, so the shell as a whole decides: it bounds a cavity when
// more of its faces lie next to a cavity only than next to the outside only, or when none lies
// next to one side only and some face lies next to a cavity.
std::vector<uint8_t> facesOnCavityShells(const MolecularSurface& s) {
    std::vector<uint8_t> beside((size_t)s.vertexCount);
    surfacethreads::parallelFor(0, s.vertexCount, 4096, [&](int64_t b, int64_t e) {
        for (int64_t v = b; v < e; v++) beside[(size_t)v] = (uint8_t)emptyBeside(s, s.vertices[v]);
    });
    std::vector<int> shell;
    const int shells = meshshells::faceShells(s.faces, s.faceCount, s.vertexCount, {}, shell);
    std::vector<int64_t> cavityOnly((size_t)shells), outsideOnly((size_t)shells),
        nearCavity((size_t)shells);
    for (int f = 0; f < s.faceCount; f++) {
        const int k = shell[(size_t)f];
        if (k < 0) continue;
        int near = 0;
        for (int c = 0; c < 3; c++) near |= beside[(size_t)s.faces[f].vertexIndex[c]];
        cavityOnly[(size_t)k] += near == besideCavity;
        outsideOnly[(size_t)k] += near == besideOutside;
        nearCavity[(size_t)k] += (near & besideCavity) != 0;
    }
    std::vector<uint8_t> bounds((size_t)shells);
    for (int k = 0; k < shells; k++)
        bounds[(size_t)k] = cavityOnly[(size_t)k] > outsideOnly[(size_t)k] ||
                            (cavityOnly[(size_t)k] == 0 && outsideOnly[(size_t)k] == 0 &&
                             nearCavity[(size_t)k] > 0);
    std::vector<uint8_t> lines((size_t)s.faceCount, 0);
    for (int f = 0; f < s.faceCount; f++)
        lines[(size_t)f] = shell[(size_t)f] >= 0 && bounds[(size_t)shell[(size_t)f]];
    return lines;
}

}  // namespace

bool MolecularSurface::fillOutside() {
    if (!grid) {
        printf("cavities: no grid\n");
        return false;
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
        surfacethreads::parallelFor(0, voxelCount(), 1 << 16, [&](int64_t b, int64_t e) {
            for (int64_t i = b; i < e; i++)
                if (!grid[i].inside || grid[i].mark) {
                    grid[i].inside = 1;
                    grid[i].mark = 0;
                }
        });
        return true;
    }
    try {
        OutsideFill fill(*this);
        fill.run(corners[start][0], corners[start][1], corners[start][2]);
    } catch (const std::bad_alloc&) {
        printf("cavities: no memory for the outside fill of %lld voxels\n",
               (long long)voxelCount());
        return false;
    }
    return true;
}

bool MolecularSurface::findCavities() {
    if (!grid) {
        printf("cavities: no grid\n");
        return false;
    }
    if (!allocateValues()) return false;  // the cavity numbers
    int capacity = maxCavities;
    double* volumes = new (std::nothrow) double[capacity]();
    if (!volumes) {
        printf("cavities: no memory for the volume table\n");
        return false;
    }
    // The enclosed empty voxels in grid order, gathered per chunk of the grid.
    std::vector<int32_t> enclosed;
    try {
        enclosed = gatherVoxels(*this, [](Voxel& v) {
            if (v.mark) v.mark = 0;
            return v.inside && !v.solid;
        });
    } catch (const std::bad_alloc&) {
        printf("cavities: no memory for %lld voxels\n", (long long)voxelCount());
        delete[] volumes;
        return false;
    }
    int32_t* queue = new (std::nothrow) int32_t[enclosed.size() + 1];
    if (!queue) {
        printf("cavities: no memory for %lld voxels\n", (long long)enclosed.size());
        delete[] volumes;
        return false;
    }
    delete[] cavityVolumes;
    cavityVolumes = volumes;
    cavityCount = 0;
    int64_t plane = (int64_t)dimY * dimZ;
    for (int32_t si : enclosed) {
        Voxel& s = grid[si];
        if (s.mark) continue;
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
        values[si] = (float)c;
        s.mark = 1;
        cavityVolumes[c] += 1;
        int64_t head = 0, tail = 0;
        queue[tail++] = si;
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
                    values[wi] = (float)c;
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
    std::atomic<int64_t> cavityVoxels(0);
    const voxelplanes::WrittenPages pages(*this);  // cleared voxels are not inside
    surfacethreads::parallelFor(0, voxelCount(), 1 << 16, [&](int64_t begin, int64_t end) {
        int64_t m = 0;
        pages.forWritten(begin, end, [&](int64_t b, int64_t e) {
            for (int64_t i = b; i < e; i++)
                if (grid[i].inside && !grid[i].solid) m++;
        });
        cavityVoxels += m;
    });
    // The cavity chain's last pass over every voxel.
    releaseClearedPages();
    // The faces of the shells that bound a cavity.
    std::vector<uint8_t> lining;
    if (vertices && faces && cavityVoxels > 0) {
        try {
            lining = facesOnCavityShells(*this);
        } catch (const std::bad_alloc&) {
            printf("cavities: no memory for the shells of %d faces\n", faceCount);
            return false;
        }
    }
    double area = 0;
    for (int f = 0; f < faceCount && faces; f++) {
        MeshFace& face = faces[f];
        bool valid = true;
        for (int c = 0; c < 3; c++)
            if (face.vertexIndex[c] < 0 || face.vertexIndex[c] >= vertexCount) valid = false;
        if (!valid || !vertices) continue;  // a face with a vertex the mesh lacks is skipped
        const bool lines = !lining.empty() && lining[(size_t)f];
        face.outer = lines ? 0 : 1;
        for (int c = 0; c < 3; c++) vertices[face.vertexIndex[c]].outer = face.outer;
        if (lines) area += faceArea(f);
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
        for (int f = 0; f < faceCount; f++) area += faceArea(f);
    estimatedArea = 0.945 * area / (scale * scale);
    estimatedVolume = ((double)solidCount + 1.74 * vertexCount) / (scale * scale * scale);
}
