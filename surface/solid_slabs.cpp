// The grid steps of a voxel surface a slab of planes at a time. Each step decides a voxel from
// the voxels within a few planes of it, so a slab's planes come out as on the whole grid when
// its grid holds enough planes on either side; the planes beyond what a step reaches are the
// only ones the slab's own sides change. The contact closing is checked across the slabs' sides
// afterwards, and built again with wider halos where it left a contact there. Only the slab's
// grid, the packed planes before it and the solid's bits are resident at a time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "surface/grid_packing.h"
#include "surface/molecular_surface.h"

namespace {

// Voxels of a slab's own planes at most: the grid is shared out evenly in as few slabs as that
// allows (the planes around a slab's own that its grid holds come on top).
constexpr int64_t kSlabVoxels = (int64_t)3 << 22;

// How many planes next to a side of a slab's grid may come out otherwise than on the whole grid
// before the contacts are closed. The fill is exact on every plane and the boundary on all
// but the side's own. The distance map's reached voxels lie within the stop radius of a
// boundary voxel, their marked neighbours and the atoms they take from their sites within the
// radius and a voxel diagonal, the interior within the probe radius and the margin.
int reachOf(const MolecularSurface& s, int kind) {
    if (kind != Ses) return 1;
    const double r = std::max(1.02 * s.cutRadius + 1.75, s.cutRadius + s.interiorMargin());
    return (int)std::ceil(r) + 1;
}

// Planes a round of the contact closing mostly reaches further: a voxel is filled from the
// solid around it and its empty neighbours' neighbours. Which of an edge's candidates is filled
// can depend on voxels up to four planes away, and the whole grid may close for more rounds
// than a slab's grid: so the closed solid is checked across the slabs' sides at the end.
constexpr int kContactReach = 2;

// Builds whose seam check is to report a contact (failSeamChecks).
int seamChecksToFail = 0;

}  // namespace

void MolecularSurface::failSeamChecks(int builds) { seamChecksToFail = builds; }

bool MolecularSurface::buildSolidInSlabs(int first, int last, const AtomRecord* atoms, int kind,
                                         std::vector<uint64_t>& solidBits, int slabPlanes) {
    solidBits.clear();
    if (kind != Vms && kind != Sas && kind != Ses) return false;
    if (grid || gridPacked() || dimX <= 0 || dimY <= 0 || dimZ <= 0 || !atoms) {
        printf("surface grid: no set-up to build on\n");
        return false;
    }
    const bool excluded = kind == Ses, withProbe = kind != Vms;
    const int64_t plane = (int64_t)dimY * dimZ;
    const int reach = reachOf(*this, kind);
    // The slab's grid: this grid's settings over fewer planes.
    MolecularSurface part;
    part.probeRadius = probeRadius;
    part.baseScale = baseScale;
    part.scale = scale;
    part.translation = translation;
    part.boxMin = boxMin;
    part.boxMax = boxMax;
    part.boxSize = boxSize;
    part.gridSource = MeshSource::Atoms;
    part.buildSphereTemplates(withProbe);
    part.cutRadius = cutRadius;
    part.dimY = dimY;
    part.dimZ = dimZ;

    // The steps in slabs of own planes with halo planes on either side at least, into
    // solidBits and the packed grid. 1: done, and the solid has no contact across a slab's
    // side; 0: done, with such a contact; -1: no memory or zstd failed.
    auto build = [&](int own, int& halo) {
        std::vector<int> sides;  // the planes around each slab's first
        PlanePacker packer(*this);
        bool ok = true;
        try {
            solidBits.assign((size_t)((voxelCount() + 63) / 64 + 1), 0);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        for (int x0 = 0; ok && x0 < dimX;) {
            const int x1 = (int)std::min<int64_t>(dimX, (int64_t)x0 + own);
            int lo = 0, hi = 0;
            for (;;) {
                lo = std::max(0, x0 - halo);
                hi = (int)std::min<int64_t>(dimX, (int64_t)x1 + halo);
                if (part.dimX != hi - lo) {
                    part.releaseGrid();
                    part.dimX = hi - lo;
                }
                int rounds = 0;
                ok = part.fillAtoms(first, last, excluded, atoms, lo);
                if (ok) part.markBoundary();
                if (ok && excluded) ok = part.computeDistanceMap(0);
                if (ok) part.closeSolidContacts(kind, &rounds);
                if (!ok) break;
                // A side within the grid's own planes changes the planes next to it; they
                // must not reach the slab's own.
                const int need = reach + kContactReach * rounds + 1;
                if ((lo == 0 || x0 - lo >= need) && (hi == dimX || hi - x1 >= need)) break;
                halo = need;
            }
            if (!ok) break;
            part.prepareSolidPlanes(kind, x0 - lo, x1 - lo, solidBits.data(), (int64_t)x0 * plane);
            ok = packer.add(part, lo, x0, x1);
            // Whether a contact is mended reads the solid up to three voxels from it.
            try {
                if (x0 > 0)
                    for (int x = std::max(1, x0 - 3); x < std::min(dimX - 1, x0 + 3); x++)
                        sides.push_back(x);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            x0 = x1;
        }
        part.releaseGrid();
        if (ok) ok = packer.finish(*this);
        if (!ok) {
            std::vector<uint64_t>().swap(solidBits);
            return -1;
        }
        if (!sides.empty() && seamChecksToFail > 0) {
            seamChecksToFail--;
            return 0;
        }
        return solidHasContacts(solidBits, sides) ? 0 : 1;
    };
    // Each slab's contacts are closed within its own grid. A contact left across the side of
    // two slabs (a halo too narrow for how far the closing spread) is built again with halos
    // twice as wide, and then as one slab: the steps on the whole grid.
    int halo = reach + 3 * kContactReach + 1;  // enough for three rounds of contacts
    // As few slabs as keep each slab's own planes within kSlabVoxels, shared out evenly.
    const int64_t slabs = std::max<int64_t>(1, (voxelCount() + kSlabVoxels - 1) / kSlabVoxels);
    int own = slabPlanes > 0 ? slabPlanes
                             : (int)std::max<int64_t>(4 * halo, (dimX + slabs - 1) / slabs);
    int built = build(own, halo);  // halo: the widest the slabs took
    if (built == 0) {
        releaseGrid();
        halo *= 2;
        built = build(std::max(own, 4 * halo), halo);
    }
    if (built == 0) {
        releaseGrid();
        int none = 0;
        built = build(dimX, none);
    }
    if (built < 0) {
        printf("no memory for the surface grid of %lld voxels\n", (long long)voxelCount());
        return false;
    }
    return true;
}
