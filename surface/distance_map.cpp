// Distance map of the solid by waves from its boundary voxels (each reached voxel carries its
// nearest boundary voxel, so values are exact squared distances to that voxel), the
// solvent-excluded interior it yields, atom depths, a twin whose waves visit their members in
// grid order, and a map weighted by atom radii that grows from the atom centres.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "surface/molecular_surface.h"

namespace {

namespace T = MolecularTables;

// Offsets of the three sweeps: faces 0-5, edges 6-17, corners 18-25.
const int sweepStart[4] = {0, T::faceNeighborCount, T::faceEdgeNeighborCount, T::neighborCount};

int32_t* newIndexGrid(int64_t n) {
    return new (std::nothrow) int32_t[(size_t)(n > 0 ? n : 1)];
}

// One wave over members visited in the given order (grid indices). dist(wx, wy, wz, source)
// is the distance of voxel w from the source of its neighbour, as stored in value.
template <class Dist>
void propagateOrdered(MolecularSurface& s, const int32_t* members, int64_t memberCount,
                      std::vector<int32_t>& next, int32_t* nearest, Dist dist,
                      int64_t& nextCount, int64_t& newlyReached) {
    if (memberCount == 0) return;
    int64_t plane = (int64_t)s.dimY * s.dimZ;
    int64_t appended = 0, reached = 0;
    for (int sweep = 0; sweep < 3; sweep++) {
        for (int64_t e = 0; e < memberCount; e++) {
            int32_t vi = members[e];
            int vx = (int)(vi / plane), vy = (int)((vi / s.dimZ) % s.dimY), vz = (int)(vi % s.dimZ);
            int32_t source = nearest[vi];
            for (int k = sweepStart[sweep]; k < sweepStart[sweep + 1]; k++) {
                int wx = vx + T::neighborOffsets[k][0];
                int wy = vy + T::neighborOffsets[k][1];
                int wz = vz + T::neighborOffsets[k][2];
                if (!s.inGrid(wx, wy, wz)) continue;
                int32_t wi = (int32_t)s.voxelIndex(wx, wy, wz);
                Voxel& w = s.grid[wi];
                if (!w.inside) continue;
                double d = dist(wx, wy, wz, source);
                if (!w.solid) {
                    nearest[wi] = source;
                    w.value = (float)d;
                    w.solid = 1;
                    w.mark = 1;
                    next.push_back(wi);
                    appended++;
                    reached++;
                } else if ((double)w.value > d) {
                    nearest[wi] = source;
                    w.value = (float)d;
                    if (!w.mark) {
                        w.mark = 1;
                        next.push_back(wi);
                        appended++;
                    }
                }
            }
        }
    }
    nextCount = appended;
    newlyReached = reached;
}

// Waves of the grid-ordered maps until they stop (mode 0: members beyond limit leave the
// wave; mode 1: until a wave adds nothing). wave(current, count, next, nextCount) runs one.
template <class Wave>
void runOrderedWaves(MolecularSurface& s, std::vector<int32_t>& current, int mode,
                     double limit, Wave wave) {
    std::vector<int32_t> next;
    next.reserve(current.size());
    if (mode == 0) {
        while (!current.empty()) {
            std::sort(current.begin(), current.end());
            next.clear();
            int64_t nextCount = 0;
            wave(current.data(), (int64_t)current.size(), next, nextCount);
            current.clear();
            for (int32_t wi : next) {
                s.grid[wi].mark = 0;
                if ((double)s.grid[wi].value <= limit) current.push_back(wi);
            }
        }
    } else if (mode == 1) {
        for (;;) {
            std::sort(current.begin(), current.end());
            next.clear();
            int64_t nextCount = 0;
            wave(current.data(), (int64_t)current.size(), next, nextCount);
            if (nextCount == 0) break;
            current.swap(next);
            for (int32_t wi : current) s.grid[wi].mark = 0;
        }
    }
}

}  // namespace

void MolecularSurface::propagateShell(const VoxelPosition* current, int64_t currentCount,
                                      std::vector<VoxelPosition>& next, int32_t* nearest,
                                      int64_t& nextCount, int64_t& newlyReached) {
    if (currentCount == 0) return;
    int64_t plane = (int64_t)dimY * dimZ;
    int64_t appended = 0, reached = 0;
    for (int sweep = 0; sweep < 3; sweep++) {
        for (int64_t e = 0; e < currentCount; e++) {
            const VoxelPosition v = current[e];
            int32_t n = nearest[voxelIndex(v.x, v.y, v.z)];
            int nx = (int)(n / plane), ny = (int)((n / dimZ) % dimY), nz = (int)(n % dimZ);
            for (int k = sweepStart[sweep]; k < sweepStart[sweep + 1]; k++) {
                int wx = v.x + T::neighborOffsets[k][0];
                int wy = v.y + T::neighborOffsets[k][1];
                int wz = v.z + T::neighborOffsets[k][2];
                if (!inGrid(wx, wy, wz)) continue;
                int64_t wi = voxelIndex(wx, wy, wz);
                Voxel& w = grid[wi];
                if (!w.inside) continue;
                int64_t dx = wx - nx, dy = wy - ny, dz = wz - nz;
                double d = (double)(dx * dx + dy * dy + dz * dz);
                if (!w.solid) {
                    nearest[wi] = n;
                    w.value = (float)d;
                    w.solid = 1;
                    w.mark = 1;
                    next.push_back(VoxelPosition{wx, wy, wz});
                    appended++;
                    reached++;
                } else if ((double)w.value > d) {
                    nearest[wi] = n;
                    w.value = (float)d;
                    if (!w.mark) {
                        w.mark = 1;
                        next.push_back(VoxelPosition{wx, wy, wz});
                        appended++;
                    }
                }
            }
        }
    }
    nextCount = appended;
    newlyReached = reached;
}

bool MolecularSurface::computeDistanceMap(int mode) {
    if (!grid) {
        printf("distance map: no grid\n");
        return false;
    }
    int64_t count = voxelCount();
    int32_t* nearest = newIndexGrid(count);
    if (!nearest) {
        printf("distance map: no memory for %lld voxels\n", (long long)count);
        return false;
    }
    int64_t boundaryCount = 0;
    for (int64_t i = 0; i < count; i++) {
        Voxel& v = grid[i];
        v.solid = 0;
        if (v.inside && v.mark) {
            nearest[i] = (int32_t)i;
            v.value = 0;
            v.solid = 1;
            boundaryCount++;
        }
    }
    bool ok = true;
    try {
        // The lists grow past their first size when a wave needs it; a voxel enters one
        // wave's next list at most once.
        std::vector<VoxelPosition> current, next;
        current.reserve((size_t)boundaryCount);
        next.reserve((size_t)boundaryCount);
        for (int x = 0; x < dimX; x++)
            for (int y = 0; y < dimY; y++)
                for (int z = 0; z < dimZ; z++) {
                    Voxel& v = voxel(x, y, z);
                    if (v.inside && v.mark) {
                        current.push_back(VoxelPosition{x, y, z});
                        v.mark = 0;
                    }
                }
        double limit = (1.02 * cutRadius) * (1.02 * cutRadius);
        if (mode == 0) {
            while (!current.empty()) {
                next.clear();
                int64_t nextCount = 0, reached = 0;
                propagateShell(current.data(), (int64_t)current.size(), next, nearest,
                               nextCount, reached);
                current.clear();
                for (const VoxelPosition& p : next) {
                    Voxel& v = voxel(p.x, p.y, p.z);
                    v.mark = 0;
                    if ((double)v.value <= limit) current.push_back(p);
                }
            }
        } else if (mode == 1) {
            for (;;) {
                next.clear();
                int64_t nextCount = 0, reached = 0;
                propagateShell(current.data(), (int64_t)current.size(), next, nearest,
                               nextCount, reached);
                if (nextCount == 0) break;
                current.swap(next);
                for (const VoxelPosition& p : current) voxel(p.x, p.y, p.z).mark = 0;
            }
        }
    } catch (const std::bad_alloc&) {
        printf("distance map: no memory for the wave lists\n");
        ok = false;
    }
    double threshold = (cutRadius - 0.33) * (cutRadius - 0.33);
    for (int64_t i = 0; i < count; i++) {
        Voxel& v = grid[i];
        v.mark = 0;
        if (v.inside && (!v.solid || (double)v.value >= threshold)) {
            v.mark = 1;
            if (v.solid) v.atom = grid[nearest[i]].atom;
        }
    }
    delete[] nearest;
    return ok;
}

bool MolecularSurface::computeAtomDepth(int first, int last, const AtomRecord* atoms) {
    if (!grid) {
        printf("atom depth: no grid\n");
        return false;
    }
    if (!atoms || first < 0 || last < first) {
        printf("atom depth: no atoms in range %d..%d\n", first, last);
        return false;
    }
    double* depth = new (std::nothrow) double[(size_t)(last - first + 1)];
    if (!depth) {
        printf("atom depth: no memory for %d atoms\n", last - first + 1);
        return false;
    }
    delete[] atomDepth;
    atomDepth = depth;
    atomDepthCount = last - first + 1;
    for (int i = first; i <= last; i++) {
        const AtomRecord& a = atoms[i];
        double px = ((double)a.x + translation.x) * scale + 0.5;
        double py = ((double)a.y + translation.y) * scale + 0.5;
        double pz = ((double)a.z + translation.z) * scale + 0.5;
        double d = 0;
        // Truncation maps (-1, dim) onto the voxels of an axis; anything else has no voxel.
        if (px > -1.0 && px < dimX && py > -1.0 && py < dimY && pz > -1.0 && pz < dimZ) {
            d = std::sqrt((double)voxel((int)px, (int)py, (int)pz).value) / scale - probeRadius;
            if (!(d >= 0)) d = 0;
        }
        atomDepth[i - first] = d;
    }
    return true;
}

void MolecularSurface::propagateShellGrid(const int32_t* members, int64_t memberCount,
                                          std::vector<int32_t>& next, int32_t* nearest,
                                          const VoxelPosition* boundary, int64_t& nextCount,
                                          int64_t& newlyReached) {
    auto dist = [boundary](int wx, int wy, int wz, int32_t source) {
        const VoxelPosition& b = boundary[source];
        int64_t dx = wx - b.x, dy = wy - b.y, dz = wz - b.z;
        return (double)(dx * dx + dy * dy + dz * dz);
    };
    propagateOrdered(*this, members, memberCount, next, nearest, dist, nextCount,
                     newlyReached);
}

bool MolecularSurface::computeDistanceMapGrid(int mode) {
    if (!grid) {
        printf("distance map: no grid\n");
        return false;
    }
    int64_t count = voxelCount();
    int32_t* nearest = newIndexGrid(count);
    if (!nearest) {
        printf("distance map: no memory for %lld voxels\n", (long long)count);
        return false;
    }
    bool ok = true;
    try {
        std::vector<VoxelPosition> boundary;
        boundary.reserve((size_t)std::max<int64_t>(1, count / 1000));
        std::vector<int32_t> current;
        for (int x = 0; x < dimX; x++)
            for (int y = 0; y < dimY; y++)
                for (int z = 0; z < dimZ; z++) {
                    int32_t i = (int32_t)voxelIndex(x, y, z);
                    Voxel& v = grid[i];
                    v.solid = 0;
                    if (v.inside && v.mark) {
                        nearest[i] = (int32_t)boundary.size();
                        boundary.push_back(VoxelPosition{x, y, z});
                        v.value = 0;
                        v.solid = 1;
                        current.push_back(i);
                    }
                }
        boundary.shrink_to_fit();
        for (int64_t i = 0; i < count; i++) grid[i].mark = 0;
        double limit = (1.0 * cutRadius) * (1.0 * cutRadius);
        const VoxelPosition* b = boundary.data();
        runOrderedWaves(*this, current, mode, limit,
                        [&](const int32_t* members, int64_t n, std::vector<int32_t>& next,
                            int64_t& nextCount) {
                            int64_t reached = 0;
                            propagateShellGrid(members, n, next, nearest, b, nextCount, reached);
                        });
        double threshold = (cutRadius + 0.0) * (cutRadius + 0.0);
        for (int64_t i = 0; i < count; i++) {
            Voxel& v = grid[i];
            v.mark = 0;
            if (v.inside && (!v.solid || (double)v.value >= threshold)) {
                v.mark = 1;
                if (v.solid) {
                    const VoxelPosition& p = b[nearest[i]];
                    v.atom = voxel(p.x, p.y, p.z).atom;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        printf("distance map: no memory for the waves\n");
        ok = false;
    }
    delete[] nearest;
    return ok;
}

bool MolecularSurface::setupWeightedSeeds(int first, int last, bool skipHydrogens,
                                          bool withProbe, const AtomRecord* atoms) {
    if (!layoutGridBox(first, last, atoms, skipHydrogens, withProbe, true)) return false;
    printGridLine();
    if (!grid && !allocateGrid()) return false;
    int64_t count = voxelCount();
    for (int64_t i = 0; i < count; i++) grid[i] = Voxel{-10000.0f, -1, 0, 0, 0};
    for (int i = first; i <= last; i++) {
        const AtomRecord& a = atoms[i];
        if (!isSurfaceAtom(a, skipHydrogens)) continue;
        int x = (int)(((double)a.x + translation.x) * scale + 0.5);
        int y = (int)(((double)a.y + translation.y) * scale + 0.5);
        int z = (int)(((double)a.z + translation.z) * scale + 0.5);
        if (!inGrid(x, y, z)) continue;
        Voxel& v = voxel(x, y, z);
        v.inside = v.solid = v.mark = 1;
        v.atom = i;
    }
    return true;
}

void MolecularSurface::propagateWeightedShell(const int32_t* members, int64_t memberCount,
                                              std::vector<int32_t>& next, int32_t* nearest,
                                              const WeightedSeed* seeds,
                                              const double* reducedRadii, int64_t& nextCount,
                                              int64_t& newlyReached) {
    auto dist = [seeds, reducedRadii](int wx, int wy, int wz, int32_t source) {
        const WeightedSeed& sd = seeds[source];
        double dx = wx - sd.x, dy = wy - sd.y, dz = wz - sd.z;
        return (double)(float)(std::sqrt(dx * dx + dy * dy + dz * dz) - reducedRadii[sd.kind]);
    };
    propagateOrdered(*this, members, memberCount, next, nearest, dist, nextCount,
                     newlyReached);
}

bool MolecularSurface::computeWeightedDistanceMap(int first, int last, bool skipHydrogens,
                                                  bool withProbe, const AtomRecord* atoms,
                                                  int mode) {
    if (!setupWeightedSeeds(first, last, skipHydrogens, withProbe, atoms)) return false;
    int64_t count = voxelCount();
    int32_t* nearest = newIndexGrid(count);
    if (!nearest) {
        printf("distance map: no memory for %lld voxels\n", (long long)count);
        return false;
    }
    bool ok = true;
    try {
        std::vector<WeightedSeed> seeds;
        std::vector<int> seedAtoms;
        seeds.reserve((size_t)(last - first + 1));
        std::vector<int32_t> current;
        for (int x = 0; x < dimX; x++)
            for (int y = 0; y < dimY; y++)
                for (int z = 0; z < dimZ; z++) {
                    int32_t i = (int32_t)voxelIndex(x, y, z);
                    Voxel& v = grid[i];
                    v.solid = 0;
                    if (v.inside && v.mark) {
                        nearest[i] = (int32_t)seeds.size();
                        seeds.push_back(WeightedSeed{x, y, z, atoms[v.atom].atomKind});
                        seedAtoms.push_back(v.atom);
                        current.push_back(i);
                        v.value = 0;
                        v.solid = 1;
                    }
                    if (!v.inside) v.inside = 1;
                    v.mark = 0;
                }
        double radii[kindCount];
        for (int k = 0; k < kindCount; k++)
            radii[k] = (T::surfaceRadii[k] - minRadius) * scale;
        const WeightedSeed* sd = seeds.data();
        runOrderedWaves(*this, current, mode, 1.0 * cutRadius,
                        [&](const int32_t* members, int64_t n, std::vector<int32_t>& next,
                            int64_t& nextCount) {
                            int64_t reached = 0;
                            propagateWeightedShell(members, n, next, nearest, sd, radii,
                                                   nextCount, reached);
                        });
        double threshold = cutRadius + 0.0;
        for (int64_t i = 0; i < count; i++) {
            Voxel& v = grid[i];
            v.mark = 0;
            if (v.inside && (!v.solid || (double)v.value >= threshold)) {
                v.mark = 1;
                if (v.solid) v.atom = seedAtoms[nearest[i]];
            }
        }
    } catch (const std::bad_alloc&) {
        printf("distance map: no memory for the waves\n");
        ok = false;
    }
    delete[] nearest;
    return ok;
}
