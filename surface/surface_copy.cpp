/*
 * Deep-copies a surface object into a local scratch object, then exchanges it with the target, so
 * the target changes only when every allocation succeeded. copySettings carries the scalars,
 * copyArray the plain arrays through nothrow new and memcpy, and the large voxel blocks go through
 * the largeblocks calls. The packed grid's containers are copied by assignment inside bad_alloc
 * catches. swapSurfaces exchanges each field, handing the grid storage to swapGrids, and it is
 * also how copySurface installs its result.
 */
#include "surface/surface_copy.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "surface/large_blocks.h"

namespace {

template <class T>
bool copyArray(const T* from, size_t count, T*& to) {
    // The output is cleared first, so a null source, a zero count and a failed allocation all
    // leave it null; only the failed allocation returns false.
    to = nullptr;
    if (!from || count == 0) return true;
    to = new (std::nothrow) T[count];
    if (!to) return false;
    // The elements are copied as raw bytes, so T has to be trivially copyable.
    std::memcpy(static_cast<void*>(to), from, count * sizeof(T));
    return true;
}

// The scalars and settings; the arrays are left to the caller.
void copySettings(const MolecularSurface& f, MolecularSurface& t) {
    t.translation = f.translation;
    t.boxSize = f.boxSize;
    t.probeAdded = f.probeAdded;
    t.probeRadius = f.probeRadius;
    t.baseScale = f.baseScale;
    t.scale = f.scale;
    t.boxMin = f.boxMin;
    t.boxMax = f.boxMax;
    t.dimZ = f.dimZ;
    t.dimY = f.dimY;
    t.dimX = f.dimX;
    for (int k = 0; k < MolecularSurface::kindCount; ++k) t.templateSize[k] = f.templateSize[k];
    t.cutRadius = f.cutRadius;
    t.minRadius = f.minRadius;
    t.faceCount = f.faceCount;
    t.vertexCount = f.vertexCount;
    t.plyExtent = f.plyExtent;
    t.plyMax = f.plyMax;
    t.plyMin = f.plyMin;
    t.cavityArea = f.cavityArea;
    t.cavityVolume = f.cavityVolume;
    t.estimatedArea = f.estimatedArea;
    t.estimatedVolume = f.estimatedVolume;
    t.cavityCount = f.cavityCount;
    t.atomDepthCount = f.atomDepthCount;
    t.emThreshold = f.emThreshold;
    t.emStep = f.emStep;
    t.potentialGrid.nx = f.potentialGrid.nx;
    t.potentialGrid.ny = f.potentialGrid.ny;
    t.potentialGrid.nz = f.potentialGrid.nz;
    t.potentialGrid.origin = f.potentialGrid.origin;
    t.potentialGrid.spacing = f.potentialGrid.spacing;
    t.gridSource = f.gridSource;
    t.gridSerial = f.gridSerial;
    t.meshSource = f.meshSource;
    t.meshTranslation = f.meshTranslation;
    t.meshScale = f.meshScale;
    t.meshGridSerial = f.meshGridSerial;
}

}  // namespace

bool copySurface(const MolecularSurface& from, MolecularSurface& to, unsigned parts) {
    const bool withGrid = (parts & SurfaceGrid) != 0;
    const bool withMesh = (parts & SurfaceMesh) != 0;
    // All work goes into this local object, so to is touched only by the final swap.
    MolecularSurface copy;
    copySettings(from, copy);
    // Without the mesh the copy holds no faces or vertices, so its counts must say zero as well.
    if (!withMesh) copy.faceCount = copy.vertexCount = 0;
    bool ok = true;
    for (int k = 0; k < MolecularSurface::kindCount; ++k) {
        // Each template is a square with templateSize entries per side: a size of 5 gives 25
        // values. A null template stays null in the copy.
        const size_t n = from.templates[k] ? (size_t)from.templateSize[k] * from.templateSize[k] : 0;
        // Once ok is false, the && skips every later copyArray, so no more memory is asked for
        // after a failure.
        ok = ok && copyArray(from.templates[k], n, copy.templates[k]);
    }
    if (withMesh) {
        ok = ok && copyArray(from.faces, from.faces ? (size_t)from.faceCount : 0, copy.faces);
        ok = ok && copyArray(from.vertices, from.vertices ? (size_t)from.vertexCount : 0, copy.vertices);
    }
    // There are three colour entries per vertex or face, so 100 vertices give 300 entries. These
    // sizes use from's counts even when the mesh is left out.
    ok = ok && copyArray(from.vertexColors, from.vertexColors ? (size_t)from.vertexCount * 3 : 0,
                         copy.vertexColors);
    ok = ok && copyArray(from.faceColors, from.faceColors ? (size_t)from.faceCount * 3 : 0,
                         copy.faceColors);
    // The cavity table holds the larger of cavityCount and maxCavities entries. With maxCavities
    // at 10, 3 cavities copy 10 entries and 12 cavities copy 12.
    const size_t cavities = (size_t)(from.cavityCount > MolecularSurface::maxCavities
                                         ? from.cavityCount
                                         : MolecularSurface::maxCavities);
    ok = ok && copyArray(from.cavityVolumes, from.cavityVolumes ? cavities : 0, copy.cavityVolumes);
    ok = ok && copyArray(from.atomDepth, from.atomDepth ? (size_t)from.atomDepthCount : 0,
                         copy.atomDepth);
    const PotentialGrid& p = from.potentialGrid;
    // There is one value per grid point, so a 4 by 5 by 6 grid copies 120 values.
    ok = ok && copyArray(p.values, p.values ? (size_t)p.nx * p.ny * p.nz : 0, copy.potentialGrid.values);
    // The packed containers are copied by assignment, which can throw. The catch turns that into a
    // false result like the other failures.
    if (ok && withGrid && from.gridPacked()) {
        try {
            copy.packedGrid = from.packedGrid;
            copy.packedValues = from.packedValues;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        if (ok && from.packedWords.kept()) {
            const PackedWords& w = from.packedWords;
            PackedWords& kept = copy.packedWords;
            // Word storage counts 32-bit entries and byte storage counts single bytes, so a count
            // of 1000 is 4000 bytes with data and 1000 bytes without.
            const size_t bytes = w.count * (w.data ? sizeof(uint32_t) : 1);
            try {
                kept.rows = w.rows;
                kept.tables = w.tables;
                kept.tileStart = w.tileStart;
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            // No block is requested once an earlier step has failed, and a null block ends the
            // copy as a failure.
            void* block = ok ? largeblocks::allocateZeroed(bytes) : nullptr;
            ok = block != nullptr;
            if (ok) {
                // The copy keeps the same kind of storage as the source, words or bytes.
                if (w.data)
                    kept.data = static_cast<uint32_t*>(block);
                else
                    kept.bytes = static_cast<uint8_t*>(block);
                kept.count = w.count;
                largeblocks::copyIntoZeroed(block, w.data ? (const void*)w.data : w.bytes, bytes);
            }
        }
    }
    if (ok && withGrid && from.grid) {
        ok = copy.allocateGrid();
        if (ok)  // the cleared parts of the grid stay off the copy's memory
            largeblocks::copyIntoZeroed(copy.grid, from.grid,
                                        (size_t)from.voxelCount() * sizeof(Voxel));
        // The value array is copied only beside a grid, and only when the source has one.
        if (ok && from.values) {
            ok = copy.allocateValues();
            if (ok)
                largeblocks::copyIntoZeroed(copy.values, from.values,
                                            (size_t)from.voxelCount() * sizeof(Voxel::Value));
        }
    }
    // On failure, to is left untouched and the partial contents stay in copy.
    if (!ok) return false;
    // After the swap, to holds the new contents and copy holds to's old ones, which leave with
    // copy at return.
    swapSurfaces(copy, to);
    return true;
}

void swapSurfaces(MolecularSurface& a, MolecularSurface& b) {
    using std::swap;
    swap(a.translation, b.translation);
    swap(a.boxSize, b.boxSize);
    swap(a.probeAdded, b.probeAdded);
    swap(a.probeRadius, b.probeRadius);
    swap(a.baseScale, b.baseScale);
    swap(a.scale, b.scale);
    swap(a.boxMin, b.boxMin);
    swap(a.boxMax, b.boxMax);
    swap(a.dimZ, b.dimZ);
    swap(a.dimY, b.dimY);
    swap(a.dimX, b.dimX);
    swap(a.templateSize, b.templateSize);
    swap(a.templates, b.templates);
    swap(a.cutRadius, b.cutRadius);
    // The grid pointers and the packed parts move together, so each object's grid stays with its
    // packed form.
    swapGrids(a, b);
    swap(a.minRadius, b.minRadius);
    swap(a.faces, b.faces);
    swap(a.vertices, b.vertices);
    swap(a.faceCount, b.faceCount);
    swap(a.vertexCount, b.vertexCount);
    swap(a.vertexColors, b.vertexColors);
    swap(a.faceColors, b.faceColors);
    swap(a.plyExtent, b.plyExtent);
    swap(a.plyMax, b.plyMax);
    swap(a.plyMin, b.plyMin);
    swap(a.cavityArea, b.cavityArea);
    swap(a.cavityVolume, b.cavityVolume);
    swap(a.estimatedArea, b.estimatedArea);
    swap(a.estimatedVolume, b.estimatedVolume);
    swap(a.cavityCount, b.cavityCount);
    swap(a.cavityVolumes, b.cavityVolumes);
    swap(a.atomDepth, b.atomDepth);
    swap(a.atomDepthCount, b.atomDepthCount);
    swap(a.emThreshold, b.emThreshold);
    swap(a.emStep, b.emStep);
    swap(a.potentialGrid, b.potentialGrid);
    swap(a.gridSource, b.gridSource);
    swap(a.gridSerial, b.gridSerial);
    swap(a.meshSource, b.meshSource);
    swap(a.meshTranslation, b.meshTranslation);
    swap(a.meshScale, b.meshScale);
    swap(a.meshGridSerial, b.meshGridSerial);
}

// Only the storage moves here; dimensions and settings stay with each object, and swapSurfaces
// exchanges those separately.
void swapGrids(MolecularSurface& a, MolecularSurface& b) {
    using std::swap;
    swap(a.grid, b.grid);
    swap(a.values, b.values);
    swap(a.packedGrid, b.packedGrid);
    swap(a.packedValues, b.packedValues);
    swap(a.packedWords, b.packedWords);
}
