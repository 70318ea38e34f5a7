// Grid set-up over the atoms of a range and voxelisation of the atoms as spheres of their
// surface radii (optionally grown by the probe radius), and the boundary of the solid.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "surface/large_blocks.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "surface/voxel_planes.h"

namespace {

const int64_t voxelCap = 40000000;     // voxels of a grid before the scale is lowered
const double coordinateLimit = 100000;  // |coordinate| accepted for a surface atom, A

// Nearest voxel of a coordinate: truncation after adding one half.
inline int roundedVoxel(float c, double shift, double scale) {
    return (int)(((double)c + shift) * scale + 0.5);
}

// int(ceil(extent * scale) + 1.0), kept within int range.
int gridDimension(double extent, double scale) {
    double d = std::ceil(extent * scale) + 1.0;
    if (!(d < 2.0e9)) return 2000000000;
    return (int)d;
}

int toIntClamped(double v) {
    if (!(v < 2.0e9)) return 2000000000;
    if (v < 0) return 0;
    return (int)v;
}

}  // namespace

bool MolecularSurface::isSurfaceAtom(const AtomRecord& atom, bool skipHydrogens) {
    if (atom.recordKind != AtomRecordKind::Atom) return false;
    if (atom.atomKind < 0 || atom.atomKind >= kindCount) return false;
    if (skipHydrogens && (atom.atomKind == AtomKind::H || atom.atomKind == AtomKind::OtherH))
        return false;
    return true;
}

void MolecularSurface::atomBounds(int first, int last, const AtomRecord* atoms,
                                  bool skipHydrogens) {
    boxMin = Vec3{100000, 100000, 100000};
    boxMax = Vec3{-100000, -100000, -100000};
    if (!atoms || first < 0) return;
    for (int i = first; i <= last; i++) {
        const AtomRecord& a = atoms[i];
        if (!isSurfaceAtom(a, skipHydrogens)) continue;
        double x = a.x, y = a.y, z = a.z;
        if (x < boxMin.x) boxMin.x = x;
        if (y < boxMin.y) boxMin.y = y;
        if (z < boxMin.z) boxMin.z = z;
        if (x > boxMax.x) boxMax.x = x;
        if (y > boxMax.y) boxMax.y = y;
        if (z > boxMax.z) boxMax.z = z;
    }
}

// Builds the n x n quarter-disc template of sphere radius r (voxels).
static int* buildTemplate(double r, int& n) {
    n = (int)r + 1;
    int* t = new int[(size_t)n * n];
    double r2 = r * r;
    for (int j = 0; j < n; j++)
        for (int l = 0; l < n; l++) {
            double rest = r2 - (double)j * j - (double)l * l;
            t[j * n + l] = (double)j * j + (double)l * l <= r2 ? (int)std::sqrt(rest) : -1;
        }
    return t;
}

void MolecularSurface::buildSphereTemplates(bool withProbe) {
    for (int k = 0; k < kindCount; k++) {
        delete[] templates[k];
        templates[k] = nullptr;
    }
    probeAdded = withProbe ? 1 : 0;
    for (int k = 0; k < kindCount; k++) {
        double r = MolecularTables::surfaceRadii[k];
        if (withProbe) r += probeRadius;
        templates[k] = buildTemplate(r * scale, templateSize[k]);
    }
}

// Smallest surface radius over the ATOM records of the range (no other filter).
static double smallestRadius(int first, int last, const AtomRecord* atoms) {
    double r = 1000000;
    for (int i = first; i <= last; i++) {
        const AtomRecord& a = atoms[i];
        if (a.recordKind != AtomRecordKind::Atom) continue;
        if (a.atomKind < 0 || a.atomKind >= MolecularTables::atomKindCount) continue;
        if (MolecularTables::surfaceRadii[a.atomKind] < r)
            r = MolecularTables::surfaceRadii[a.atomKind];
    }
    return r;
}

// Steps shared by the set-ups: free the grid, bound and widen the box, choose the scale
// (factor points per A, capped at voxelCap voxels) and the dimensions. False, with a message,
// no grid and zero dimensions, when the range gives no usable box.
bool MolecularSurface::layoutGridBox(int first, int last, const AtomRecord* atoms,
                                     bool skipHydrogens, bool withProbe, bool fixedScale) {
    double factor = fixedScale ? 6.0 : 3.0;
    releaseGrid();
    gridSource = MeshSource::Atoms;
    if (!atoms || first < 0 || last < first) {
        printf("surface grid: no atoms in range %d..%d\n", first, last);
        dimX = dimY = dimZ = 0;
        return false;
    }
    int selected = 0;
    for (int i = first; i <= last; i++) {
        const AtomRecord& a = atoms[i];
        if (!isSurfaceAtom(a, skipHydrogens)) continue;
        if (!(std::fabs(a.x) <= coordinateLimit && std::fabs(a.y) <= coordinateLimit &&
              std::fabs(a.z) <= coordinateLimit)) {
            printf("surface grid: atom %d has unusable coordinates %g %g %g\n", i, a.x, a.y,
                   a.z);
            dimX = dimY = dimZ = 0;
            return false;
        }
        selected++;
    }
    if (selected == 0) {
        printf("surface grid: no surface atoms in range %d..%d\n", first, last);
        dimX = dimY = dimZ = 0;
        return false;
    }
    atomBounds(first, last, atoms, skipHydrogens);
    double m = withProbe ? probeRadius + 2.0 : 2.0;
    boxMin = Vec3{boxMin.x - m, boxMin.y - m, boxMin.z - m};
    boxMax = Vec3{boxMax.x + m, boxMax.y + m, boxMax.z + m};
    translation = Vec3{-boxMin.x, -boxMin.y, -boxMin.z};

    double e = boxMax.x - boxMin.x;
    if (boxMax.y - boxMin.y > e) e = boxMax.y - boxMin.y;
    if (boxMax.z - boxMin.z > e) e = boxMax.z - boxMin.z;
    if (!(e > 0)) {
        printf("surface grid: box without extent\n");
        dimX = dimY = dimZ = 0;
        return false;
    }
    // The dimension cap follows from this box alone, as from the cap's starting value, so
    // that a set-up never depends on the ones before it.
    double s = (initialBoxSize - 1.0) / e;
    if (!fixedScale) baseScale = factor;
    boxSize = toIntClamped(initialBoxSize * factor / s);
    scale = factor;

    dimX = gridDimension(boxMax.x - boxMin.x, scale);
    dimY = gridDimension(boxMax.y - boxMin.y, scale);
    dimZ = gridDimension(boxMax.z - boxMin.z, scale);
    double product = (double)dimX * dimY * dimZ;  // exact well past voxelCap
    if (product > (double)voxelCap) {
        double f = std::pow((double)voxelCap / product, 1.0 / 3.0);
        boxSize = (int)(boxSize * f);
        scale = scale * f;
    }
    if (boxSize < 2) boxSize = 2;
    dimX = gridDimension(boxMax.x - boxMin.x, scale);
    dimY = gridDimension(boxMax.y - boxMin.y, scale);
    dimZ = gridDimension(boxMax.z - boxMin.z, scale);
    if (dimX > boxSize) dimX = boxSize;
    if (dimY > boxSize) dimY = boxSize;
    if (dimZ > boxSize) dimZ = boxSize;
    if (fixedScale) {
        minRadius = smallestRadius(first, last, atoms);
        cutRadius = withProbe ? (minRadius + probeRadius) * scale : minRadius * scale;
    }
    return true;
}

void MolecularSurface::printGridLine() const {
    printf("sf %8.3f box %4d length %4d width %4d height %4d volume %12d\n", scale,
           boxSize, dimX, dimY, dimZ, (int)voxelCount());
}

bool MolecularSurface::setupGrid(int first, int last, const AtomRecord* atoms,
                                 bool skipHydrogens, bool withProbe) {
    if (!layoutGridBox(first, last, atoms, skipHydrogens, withProbe, false)) return false;
    buildSphereTemplates(withProbe);
    cutRadius = probeRadius * scale;
    printGridLine();
    return true;
}

bool MolecularSurface::setupGridFixed(int first, int last, const AtomRecord* atoms,
                                      bool skipHydrogens, bool withProbe) {
    if (!layoutGridBox(first, last, atoms, skipHydrogens, withProbe, true)) return false;
    for (int k = 0; k < kindCount; k++) {
        delete[] templates[k];
        templates[k] = nullptr;
    }
    probeAdded = 0;
    for (int k = 0; k < kindCount; k++) {
        double r = MolecularTables::surfaceRadii[k] - minRadius;
        if (r < 0) r = 0;  // a radius below the smallest one only with an unusual kind mix
        templates[k] = buildTemplate(r * scale, templateSize[k]);
    }
    printGridLine();
    return true;
}

// Whether atom a lies within the coordinate range and has a template.
static bool stampable(const MolecularSurface& g, const AtomRecord& a) {
    int k = a.atomKind;
    if (k < 0 || k >= MolecularSurface::kindCount || !g.templates[k] || !g.grid) return false;
    return std::fabs(a.x) <= coordinateLimit && std::fabs(a.y) <= coordinateLimit &&
           std::fabs(a.z) <= coordinateLimit;
}

namespace {

// What a stamping pass writes into each voxel of the grid.
enum class StampTarget {
    Fresh,  // into a cleared grid: the covered voxels inside and solid with their atom
    Solid   // solid where covered, cleared elsewhere; covered voxels take their atom
};

// The atoms to stamp and, per x plane, those whose sphere reaches it. The template of side n
// gives the y extent t[j n + l] of the column at x offset j and z offset l, which does not grow
// with l; zExtent[k][j n + m] is the largest l whose column reaches y offset m (-1 for none),
// so the rows (j, m) cover the same voxels with z running along each row.
struct StampPlan {
    std::vector<int> atom, cx, cy, cz;  // the atoms in index order with their rounded centres
    std::vector<int64_t> planeStart;    // entries of plane x: planeAtoms[start[x] .. start[x+1])
    std::vector<int> planeAtoms;        // positions in atom[], increasing within a plane
    std::vector<int> zExtent[MolecularSurface::kindCount];
};

// The grid's plane 0 is plane firstPlane of the box.
template <class Take>
void planStamps(const MolecularSurface& g, int first, int last, const AtomRecord* atoms,
                int firstPlane, Take take, StampPlan& plan) {
    plan.planeStart.assign((size_t)g.dimX + 1, 0);
    if (!atoms || first < 0 || last < first) return;
    for (int i = first; i <= last; i++) {
        if (!take(atoms[i]) || !stampable(g, atoms[i])) continue;
        plan.atom.push_back(i);
        plan.cx.push_back(roundedVoxel(atoms[i].x, g.translation.x, g.scale) - firstPlane);
        plan.cy.push_back(roundedVoxel(atoms[i].y, g.translation.y, g.scale));
        plan.cz.push_back(roundedVoxel(atoms[i].z, g.translation.z, g.scale));
    }
    for (int k = 0; k < MolecularSurface::kindCount; k++) {
        const int* t = g.templates[k];
        int n = g.templateSize[k];
        if (!t || n <= 0) continue;
        std::vector<int>& zt = plan.zExtent[k];
        zt.assign((size_t)n * n, -1);
        for (int j = 0; j < n; j++)
            for (int l = 0; l < n; l++)
                for (int m = 0; m <= t[j * n + l] && m < n; m++) zt[(size_t)(j * n + m)] = l;
    }
    // The planes cx - n + 1 .. cx + n - 1 of each atom, within the grid.
    auto planes = [&](size_t a, int& x0, int& x1) {
        int n = g.templateSize[atoms[plan.atom[a]].atomKind];
        int64_t lo = (int64_t)plan.cx[a] - n + 1, hi = (int64_t)plan.cx[a] + n - 1;
        x0 = lo < 0 ? 0 : (int)lo;
        x1 = hi >= g.dimX ? g.dimX - 1 : (int)hi;
    };
    std::vector<int64_t>& start = plan.planeStart;
    for (size_t a = 0; a < plan.atom.size(); a++) {
        int x0, x1;
        planes(a, x0, x1);
        for (int x = x0; x <= x1; x++) start[(size_t)x + 1]++;
    }
    for (int x = 0; x < g.dimX; x++) start[(size_t)x + 1] += start[(size_t)x];
    plan.planeAtoms.resize((size_t)start[(size_t)g.dimX]);
    std::vector<int64_t> next(start.begin(), start.end() - 1);
    for (size_t a = 0; a < plan.atom.size(); a++) {
        int x0, x1;
        planes(a, x0, x1);
        for (int x = x0; x <= x1; x++) plan.planeAtoms[(size_t)next[(size_t)x]++] = (int)a;
    }
}

// Stamps the atoms of the plan into the rows yBegin .. yEnd - 1 of plane x: best[(y - yBegin)
// dimZ + z] becomes the squared distance from voxel (x, y, z) to the nearest rounded centre among
// the atoms whose template covers it (INT_MAX for none) and owner that atom, the earlier on a tie
// (the atoms come in index order).
void stampRows(const MolecularSurface& g, const AtomRecord* atoms, const StampPlan& plan, int x,
               int yBegin, int yEnd, int* best, int* owner) {
    const int64_t size = (int64_t)(yEnd - yBegin) * g.dimZ;
    for (int64_t i = 0; i < size; i++) best[i] = INT_MAX;
    for (int64_t e = plan.planeStart[(size_t)x]; e < plan.planeStart[(size_t)x + 1]; e++) {
        const size_t a = (size_t)plan.planeAtoms[(size_t)e];
        const int i = plan.atom[a];
        const int k = atoms[i].atomKind;
        const int n = g.templateSize[k];
        const int* t = g.templates[k];
        const int* zt = plan.zExtent[k].data();
        const int cy = plan.cy[a], cz = plan.cz[a];
        const int j = x > plan.cx[a] ? x - plan.cx[a] : plan.cx[a] - x;
        const int h = t[j * n];  // the y extent of the x offset j
        if (h < 0) continue;
        const int y0 = cy - h < yBegin ? yBegin : cy - h;
        const int y1 = cy + h >= yEnd ? yEnd - 1 : cy + h;
        for (int y = y0; y <= y1; y++) {
            const int m = y - cy < 0 ? cy - y : y - cy;
            const int l = zt[j * n + m];
            if (l < 0) continue;
            const int z0 = cz - l < 0 ? 0 : cz - l;
            const int z1 = cz + l >= g.dimZ ? g.dimZ - 1 : cz + l;
            const int base = j * j + m * m;
            int* b = best + (int64_t)(y - yBegin) * g.dimZ;
            int* o = owner + (int64_t)(y - yBegin) * g.dimZ;
            for (int z = z0; z <= z1; z++) {
                const int d = base + (z - cz) * (z - cz);
                const bool nearer = d < b[z];
                b[z] = nearer ? d : b[z];
                o[z] = nearer ? i : o[z];
            }
        }
    }
}

// Stamps the atoms of first..last that take(atom) accepts, plane by plane over the threads and
// a band of rows at a time (so that the band's distances stay in the cache), and writes the
// result into the grid as target says. A covered voxel keeps the atom whose
// rounded centre is nearest, the earliest on a tie, so the result does not depend on how the
// planes are split.
template <class Take>
void stampAll(MolecularSurface& g, int first, int last, const AtomRecord* atoms,
              StampTarget target, Take take, int firstPlane = 0) {
    StampPlan plan;
    planStamps(g, first, last, atoms, firstPlane, take, plan);
    const int64_t plane = (int64_t)g.dimY * g.dimZ;
    const int band = g.dimZ >= 65536 ? 1 : 65536 / g.dimZ;
    surfacethreads::parallelFor(0, g.dimX, 4, [&](int64_t x0, int64_t x1) {
        std::vector<int> best((size_t)band * g.dimZ), owner((size_t)band * g.dimZ);
        for (int64_t x = x0; x < x1; x++)
            for (int yBegin = 0; yBegin < g.dimY; yBegin += band) {
                const int yEnd = g.dimY - yBegin < band ? g.dimY : yBegin + band;
                stampRows(g, atoms, plan, (int)x, yBegin, yEnd, best.data(), owner.data());
                const int64_t size = (int64_t)(yEnd - yBegin) * g.dimZ;
                Voxel* v = g.grid + x * plane + (int64_t)yBegin * g.dimZ;
                if (target == StampTarget::Fresh) {
                    // A voxel left cleared is not written, so that its page may stay off the
                    // resident memory. The runs of pages that will be written are made
                    // resident first, at once.
                    const int64_t page = 4096 / (int64_t)sizeof(Voxel);
                    auto prepare = [&](int64_t from, int64_t to) {  // voxels from..to
                        largeblocks::prepareWrite(v + from,
                                                  (size_t)(to + 1 - from) * sizeof(Voxel));
                    };
                    int64_t runStart = -1, runEnd = -1;
                    for (int64_t i = 0; i < size; i++) {
                        if (best[(size_t)i] == INT_MAX) continue;
                        if (runStart >= 0 && i - runEnd > page) {  // a whole page between
                            prepare(runStart, runEnd);
                            runStart = -1;
                        }
                        if (runStart < 0) runStart = i;
                        runEnd = i;
                    }
                    if (runStart >= 0) prepare(runStart, runEnd);
                    for (int64_t i = 0; i < size; i++)
                        if (best[(size_t)i] != INT_MAX)
                            v[i] = Voxel(owner[(size_t)i], 1, 0, 1);
                } else {
                    for (int64_t i = 0; i < size; i++) {
                        const bool covered = best[(size_t)i] != INT_MAX;
                        v[i].solid = covered;
                        if (covered) v[i].atom = owner[(size_t)i];
                    }
                }
            }
    });
}

}  // namespace

bool MolecularSurface::voxelAtomsFit(int last) {
    if (last <= Voxel::maxAtom) return true;
    printf("surface: atom %d beyond the %d atoms a grid can hold\n", last, Voxel::maxAtom + 1);
    return false;
}

static bool fillAtomsWith(MolecularSurface& g, int first, int last, const AtomRecord* atoms,
                          bool skipHydrogens, bool allAtoms, int firstPlane) {
    if (!MolecularSurface::voxelAtomsFit(last)) return false;
    if (g.grid)
        g.clearGrid();
    else if (!g.allocateGrid())
        return false;
    // The covered voxels are stamped into the cleared grid; the solid is a copy of inside.
    stampAll(g, first, last, atoms, StampTarget::Fresh, [&](const AtomRecord& a) {
        return allAtoms ? a.recordKind == AtomRecordKind::Atom
                        : MolecularSurface::isSurfaceAtom(a, skipHydrogens);
    }, firstPlane);
    return true;
}

bool MolecularSurface::fillAtoms(int first, int last, bool skipHydrogens,
                                 const AtomRecord* atoms, int firstPlane) {
    return fillAtomsWith(*this, first, last, atoms, skipHydrogens, false, firstPlane);
}

bool MolecularSurface::fillAllAtoms(int first, int last, bool, const AtomRecord* atoms) {
    return fillAtomsWith(*this, first, last, atoms, false, true, 0);
}

bool MolecularSurface::fillSolidAtoms(int first, int last, bool skipHydrogens,
                                      const AtomRecord* atoms) {
    if (!voxelAtomsFit(last)) return false;
    if (!grid && !allocateGrid()) return false;
    stampAll(*this, first, last, atoms, StampTarget::Solid,
             [&](const AtomRecord& a) { return isSurfaceAtom(a, skipHydrogens); });
    return true;
}

void MolecularSurface::invertSolid() {
    if (!grid) return;
    int64_t n = voxelCount();
    for (int64_t i = 0; i < n; i++) {
        Voxel& v = grid[i];
        if (!v.inside) {
            v.inside = 1;
            v.solid = 1;
        } else if (!v.mark) {
            v.inside = 0;
            v.solid = 0;
            v.atom = -1;
        }
    }
}

void MolecularSurface::markBoundary() {
    if (!grid) return;
    const int64_t plane = (int64_t)dimY * dimZ;
    auto inside = [](const Voxel& v) { return v.inside != 0; };
    // Each thread marks a slab of planes. The planes next to a slab belong to its neighbours,
    // which write their marks into the same voxel words: they are copied before any thread
    // writes, and the slab reads no voxel beyond its own planes after that.
    const int64_t slabs = std::max<int64_t>(1, std::min<int64_t>(surfacethreads::threadCount(),
                                                                 dimX / 4));
    std::vector<std::vector<uint8_t>> before((size_t)slabs), after((size_t)slabs);
    auto slabStart = [&](int64_t k) { return (int64_t)dimX * k / slabs; };
    const voxelplanes::WrittenPages pages(*this);
    surfacethreads::parallelFor(0, slabs, 1, [&](int64_t b, int64_t e) {
        for (int64_t k = b; k < e; k++) {
            const int64_t x0 = slabStart(k), x1 = slabStart(k + 1);
            if (x0 > 0) {
                before[(size_t)k].resize((size_t)plane);
                voxelplanes::extract(*this, (int)x0 - 1, before[(size_t)k].data(), inside,
                                     &pages);
            }
            if (x1 < dimX) {
                after[(size_t)k].resize((size_t)plane);
                voxelplanes::extract(*this, (int)x1, after[(size_t)k].data(), inside, &pages);
            }
        }
    });
    surfacethreads::parallelFor(0, slabs, 1, [&](int64_t b, int64_t e) {
        for (int64_t k = b; k < e; k++) {
            const int64_t x0 = slabStart(k), x1 = slabStart(k + 1);
            std::vector<uint8_t> buffers[3];
            for (std::vector<uint8_t>& p : buffers) p.resize((size_t)plane);
            uint8_t *lo = buffers[0].data(), *mid = buffers[1].data(), *hi = buffers[2].data();
            // Plane x of the flag: from the grid within the slab, else the copy.
            auto load = [&](int64_t x, uint8_t* out) {
                if (x < x0)
                    std::copy(before[(size_t)k].begin(), before[(size_t)k].end(), out);
                else if (x >= x1)
                    std::copy(after[(size_t)k].begin(), after[(size_t)k].end(), out);
                else
                    voxelplanes::extract(*this, (int)x, out, inside, &pages);
            };
            if (x0 > 0) load(x0 - 1, lo);
            load(x0, mid);
            if (x0 + 1 < dimX) load(x0 + 1, hi);
            voxelplanes::Interior interior(dimY, dimZ);
            for (int64_t x = x0; x < x1; x++) {
                interior.run(x > 0 ? lo : nullptr, mid, x + 1 < dimX ? hi : nullptr,
                             [&](int y, const uint8_t* full) {
                                 const uint8_t* in = mid + (size_t)y * dimZ;
                                 Voxel* row = grid + x * plane + (int64_t)y * dimZ;
                                 for (int z = 0; z < dimZ; z++)
                                     if (in[z] & !full[z]) row[z].mark = 1;
                             });
                uint8_t* t = lo;
                lo = mid;
                mid = hi;
                hi = t;
                if (x + 2 < dimX && x + 1 < x1) load(x + 2, hi);
            }
        }
    });
}
