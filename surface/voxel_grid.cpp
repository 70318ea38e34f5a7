// Grid set-up over the atoms of a range and voxelisation of the atoms as spheres of their
// surface radii (optionally grown by the probe radius), and the boundary of the solid.
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"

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
    if (atom.recordKind != AtomRecordKind::Atom || atom.insertionCode != ' ') return false;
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

// The atoms' rounded centre voxels and, per template, the z extents of its rows: the template
// of side n gives the y extent t[j n + l] of the column at x offset j and z offset l, which does
// not grow with l; zExtent[k][j n + m] is the largest l whose column reaches y offset m (-1 for
// none), so the rows (j, m) cover the same voxels with z running along each row.
struct StampTables {
    int first = 0;
    std::vector<int> centres;  // x, y, z per atom of the range; x = INT_MIN when not stamped
    std::vector<int> zExtent[MolecularSurface::kindCount];

    // The rounded centre of atom o into (x, y, z).
    void centre(const MolecularSurface& g, const AtomRecord* atoms, int o, int& x, int& y,
                int& z) const {
        size_t k = (size_t)(o - first) * 3;
        if (o >= first && k < centres.size() && centres[k] != INT_MIN) {
            x = centres[k];
            y = centres[k + 1];
            z = centres[k + 2];
            return;
        }
        x = roundedVoxel(atoms[o].x, g.translation.x, g.scale);
        y = roundedVoxel(atoms[o].y, g.translation.y, g.scale);
        z = roundedVoxel(atoms[o].z, g.translation.z, g.scale);
    }
};

// Whether atom a lies within the coordinate range and has a template.
static bool stampable(const MolecularSurface& g, const AtomRecord& a) {
    int k = a.atomKind;
    if (k < 0 || k >= MolecularSurface::kindCount || !g.templates[k] || !g.grid) return false;
    return std::fabs(a.x) <= coordinateLimit && std::fabs(a.y) <= coordinateLimit &&
           std::fabs(a.z) <= coordinateLimit;
}

// Stamps atom i's template into the flag of each voxel (inside or solid) whose x lies in
// [xBegin, xEnd), and with alsoSolid into solid as well; a covered voxel keeps the atom whose
// rounded centre is nearest, the earlier on a tie. That rule makes a voxel's result independent
// of how the x range is split and of the order in which one atom visits its voxels.
static void stampInto(MolecularSurface& g, int i, const AtomRecord* atoms, VoxelFlag flag,
                      bool alsoSolid, const StampTables& tables, int xBegin, int xEnd) {
    const AtomRecord& a = atoms[i];
    if (!stampable(g, a)) return;
    int k = a.atomKind;
    int cx, cy, cz;
    tables.centre(g, atoms, i, cx, cy, cz);
    int n = g.templateSize[k];
    const int* t = g.templates[k];
    const int* zt = tables.zExtent[k].data();
    if (xBegin < 0) xBegin = 0;
    if (xEnd > g.dimX) xEnd = g.dimX;
    if (cx + n <= xBegin || cx - n >= xEnd) return;
    for (int j = 0; j < n; j++) {
        int h = t[j * n];  // the y extent of the x offset j
        if (h < 0) continue;
        int y0 = cy - h < 0 ? 0 : cy - h;
        int y1 = cy + h >= g.dimY ? g.dimY - 1 : cy + h;
        for (int sx = 0; sx < (j ? 2 : 1); sx++) {
            int x = sx ? cx + j : cx - j;
            if (x < xBegin || x >= xEnd) continue;
            for (int y = y0; y <= y1; y++) {
                int m = y - cy < 0 ? cy - y : y - cy;
                int l = zt[j * n + m];
                if (l < 0) continue;
                int z0 = cz - l < 0 ? 0 : cz - l;
                int z1 = cz + l >= g.dimZ ? g.dimZ - 1 : cz + l;
                Voxel* row = &g.voxel(x, y, 0);
                for (int z = z0; z <= z1; z++) {
                    Voxel& v = row[z];
                    if (!v.flag(flag)) {
                        v.setFlag(flag, 1);
                        if (alsoSolid) v.solid = 1;
                        v.atom = i;
                        continue;
                    }
                    int o = v.atom;
                    if (o == i) continue;
                    if (o < 0) {
                        v.atom = i;
                        continue;
                    }
                    int d = j * j + m * m + (z - cz) * (z - cz);
                    int ox, oy, oz;
                    tables.centre(g, atoms, o, ox, oy, oz);
                    int64_t dox = x - ox, doy = y - oy, doz = z - oz;
                    if (d < dox * dox + doy * doy + doz * doz) v.atom = i;
                }
            }
        }
    }
}

// Stamps the atoms of first..last that take(atom) accepts, in index order, each thread into
// its own slab of x.
template <class Take>
static void stampAll(MolecularSurface& g, int first, int last, const AtomRecord* atoms,
                     VoxelFlag flag, bool alsoSolid, Take take) {
    if (!atoms || first < 0 || last < first) return;
    StampTables tables;
    tables.first = first;
    tables.centres.assign((size_t)(last - first + 1) * 3, INT_MIN);
    for (int i = first; i <= last; i++)
        if (stampable(g, atoms[i])) {
            size_t c = (size_t)(i - first) * 3;
            tables.centres[c] = roundedVoxel(atoms[i].x, g.translation.x, g.scale);
            tables.centres[c + 1] = roundedVoxel(atoms[i].y, g.translation.y, g.scale);
            tables.centres[c + 2] = roundedVoxel(atoms[i].z, g.translation.z, g.scale);
        }
    for (int k = 0; k < MolecularSurface::kindCount; k++) {
        const int* t = g.templates[k];
        int n = g.templateSize[k];
        if (!t || n <= 0) continue;
        std::vector<int>& zt = tables.zExtent[k];
        zt.assign((size_t)n * n, -1);
        for (int j = 0; j < n; j++)
            for (int l = 0; l < n; l++)
                for (int m = 0; m <= t[j * n + l] && m < n; m++) zt[(size_t)(j * n + m)] = l;
    }
    surfacethreads::parallelFor(0, g.dimX, 4, [&](int64_t x0, int64_t x1) {
        for (int i = first; i <= last; i++)
            if (take(atoms[i])) stampInto(g, i, atoms, flag, alsoSolid, tables, (int)x0, (int)x1);
    });
}

bool MolecularSurface::voxelAtomsFit(int last) {
    if (last <= Voxel::maxAtom) return true;
    printf("surface: atom %d beyond the %d atoms a grid can hold\n", last, Voxel::maxAtom + 1);
    return false;
}

static bool fillAtomsWith(MolecularSurface& g, int first, int last, const AtomRecord* atoms,
                          bool skipHydrogens, bool allAtoms) {
    if (!MolecularSurface::voxelAtomsFit(last)) return false;
    if (!g.grid && !g.allocateGrid()) return false;
    int64_t n = g.voxelCount();
    surfacethreads::parallelFor(0, n, 1 << 16, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; i++) g.grid[i] = Voxel{-1.0f, -1, 0, 0, 0};
    });
    // The solid is a copy of inside, stamped along.
    stampAll(g, first, last, atoms, VoxelFlag::Inside, true, [&](const AtomRecord& a) {
        return allAtoms ? a.recordKind == AtomRecordKind::Atom
                        : MolecularSurface::isSurfaceAtom(a, skipHydrogens);
    });
    return true;
}

bool MolecularSurface::fillAtoms(int first, int last, bool skipHydrogens,
                                 const AtomRecord* atoms) {
    return fillAtomsWith(*this, first, last, atoms, skipHydrogens, false);
}

bool MolecularSurface::fillAllAtoms(int first, int last, bool, const AtomRecord* atoms) {
    return fillAtomsWith(*this, first, last, atoms, false, true);
}

bool MolecularSurface::fillSolidAtoms(int first, int last, bool skipHydrogens,
                                      const AtomRecord* atoms) {
    if (!voxelAtomsFit(last)) return false;
    if (!grid && !allocateGrid()) return false;
    int64_t n = voxelCount();
    for (int64_t i = 0; i < n; i++) grid[i].solid = 0;
    stampAll(*this, first, last, atoms, VoxelFlag::Solid, false,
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
    namespace T = MolecularTables;
    int64_t step[T::neighborCount];
    for (int k = 0; k < T::neighborCount; k++)
        step[k] = ((int64_t)T::neighborOffsets[k][0] * dimY + T::neighborOffsets[k][1]) * dimZ +
                  T::neighborOffsets[k][2];
    surfacethreads::parallelFor(0, dimX, 4, [&](int64_t x0, int64_t x1) {
        for (int x = (int)x0; x < (int)x1; x++) {
            bool xIn = x > 0 && x < dimX - 1;
            for (int y = 0; y < dimY; y++) {
                bool xyIn = xIn && y > 0 && y < dimY - 1;
                for (int z = 0; z < dimZ; z++) {
                    int64_t idx = voxelIndex(x, y, z);
                    Voxel& v = grid[idx];
                    if (!v.inside) continue;
                    if (xyIn && z > 0 && z < dimZ - 1) {
                        for (int k = 0; k < T::neighborCount; k++)
                            if (!grid[idx + step[k]].inside) {
                                v.mark = 1;
                                break;
                            }
                    } else {
                        for (int k = 0; k < T::neighborCount; k++) {
                            int wx = x + T::neighborOffsets[k][0];
                            int wy = y + T::neighborOffsets[k][1];
                            int wz = z + T::neighborOffsets[k][2];
                            if (inGrid(wx, wy, wz) && !voxel(wx, wy, wz).inside) {
                                v.mark = 1;
                                break;
                            }
                        }
                    }
                }
            }
        }
    });
}
