/*
 * Manages the storage and frames of a MolecularSurface. The constructor gives every member a
 * defined value and the destructor frees each block the object owns. The grid and its values are
 * zeroed blocks from largeblocks: a cleared voxel is all zero bits, so fresh memory already holds
 * cleared voxels and needs no writes. Each release bumps gridSerial, and adoptGridFrame records
 * it, so gridIsMeshGrid can tell whether the mesh was built on the current grid.
 */
#include "surface/molecular_surface.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

#include "surface/large_blocks.h"
#include "surface/parallel.h"

namespace {

// Largest grid a single block may hold; far above what any grid set-up asks for.
const int64_t maxGridVoxels = (int64_t)1 << 28;

}  // namespace

MolecularSurface::MolecularSurface()
    : boxSize(initialBoxSize),
      probeAdded(0),
      probeRadius(1.4),
      baseScale(6.0),
      scale(1.0),
      dimZ(0),
      dimY(0),
      dimX(0),
      grid(nullptr),
      values(nullptr),
      faces(nullptr),
      vertices(nullptr),
      faceCount(0),
      vertexCount(0),
      vertexColors(nullptr),
      faceColors(nullptr),
      cavityArea(0),
      cavityVolume(0),
      estimatedArea(0),
      estimatedVolume(0),
      cavityCount(0),
      cavityVolumes(nullptr),
      atomDepth(nullptr),
      emThreshold(0),
      emStep(1) {
    // Members without a value of their own get a defined one all the same.
    translation = Vec3{0, 0, 0};
    // The two box corners are set here only so that no member is read uninitialised; the box
    // set-up gives them their values.
    boxMin = Vec3{0, 0, 0};
    boxMax = Vec3{0, 0, 0};
    for (int k = 0; k < kindCount; k++) {
        templateSize[k] = 0;
        templates[k] = nullptr;
    }
    cutRadius = 0;
    minRadius = 0;
    plyExtent = 0;
    plyMax = Float3{0, 0, 0};
    plyMin = Float3{0, 0, 0};
    atomDepthCount = 0;
    potentialGrid.nx = potentialGrid.ny = potentialGrid.nz = 0;
    potentialGrid.values = nullptr;
    potentialGrid.origin = Vec3{0, 0, 0};
    potentialGrid.spacing = Vec3{0, 0, 0};
    gridSource = MeshSource::None;
    gridSerial = 0;
    meshSource = MeshSource::None;
    meshTranslation = Vec3{0, 0, 0};
    meshScale = 1.0;
    meshGridSerial = 0;
}

MolecularSurface::~MolecularSurface() {
    for (int k = 0; k < kindCount; k++) {
        delete[] templates[k];
        templates[k] = nullptr;
    }
    releaseGrid();
    delete[] faces;
    faces = nullptr;
    delete[] vertices;
    vertices = nullptr;
    delete[] cavityVolumes;
    cavityVolumes = nullptr;
    delete[] atomDepth;
    atomDepth = nullptr;
    delete[] vertexColors;
    vertexColors = nullptr;
    delete[] faceColors;
    faceColors = nullptr;
    delete[] potentialGrid.values;
    potentialGrid.values = nullptr;
}

// Any previous grid goes first, so a failure leaves no grid at all.
bool MolecularSurface::allocateGrid() {
    releaseGrid();
    if (dimX <= 0 || dimY <= 0 || dimZ <= 0) {
        printf("grid dimensions %d %d %d are not usable\n", dimX, dimY, dimZ);
        return false;
    }
    int64_t plane = (int64_t)dimX * dimY;
    // Testing dimZ against maxGridVoxels / plane keeps the product from overflowing. For example,
    // a 1024 x 1024 plane (2^20 voxels) allows a dimZ of at most 256, so n never exceeds 2^28.
    if (plane > maxGridVoxels || dimZ > maxGridVoxels / plane) {
        printf("grid of %d x %d x %d voxels is too large\n", dimX, dimY, dimZ);
        return false;
    }
    int64_t n = plane * dimZ;
    grid = static_cast<Voxel*>(largeblocks::allocateZeroed((size_t)n * sizeof(Voxel)));
    if (!grid) {
        printf("no memory for a grid of %lld voxels\n", (long long)n);
        return false;
    }
    return true;
}

void MolecularSurface::clearGrid() {
    // With values freed, valueAt returns -1, which is the value of a cleared voxel.
    largeblocks::releaseZeroed(values);  // no values: every voxel's is the cleared one
    values = nullptr;
    // A grid that is packed but not unpacked is not restored. Its packed data and words are
    // dropped, and a fresh zeroed block stands for an all-cleared grid.
    if (gridPacked() && !grid) {  // a fresh block is all cleared voxels
        std::vector<std::vector<unsigned char>>().swap(packedGrid);
        std::vector<std::vector<unsigned char>>().swap(packedValues);
        releaseVoxelWords();
        const size_t bytes = (size_t)voxelCount() * sizeof(Voxel);
        grid = static_cast<Voxel*>(largeblocks::allocateZeroed(bytes));
        return;
    }
    largeblocks::clearZeroed(grid);
}

// Existing values are kept as they are, not cleared.
bool MolecularSurface::allocateValues() {
    if (values) return true;
    if (!grid) {
        printf("no grid for values\n");
        return false;
    }
    values = static_cast<Voxel::Value*>(
        largeblocks::allocateZeroed((size_t)voxelCount() * sizeof(Voxel::Value)));
    if (!values) printf("no memory for the values of %lld voxels\n", (long long)voxelCount());
    return values != nullptr;
}

void MolecularSurface::releaseClearedPages() {
    if (!grid) return;
    const int64_t count = voxelCount();
    // pageVoxels is at least 1 so that the rounding up below never divides by zero. With 4096-byte
    // pages it is 1024 voxels: a grid of 2500 voxels spans 3 pages, and the last covers only 452
    // voxels.
    const int64_t pageVoxels =
        std::max<int64_t>(1, (int64_t)(largeblocks::pageBytes() / sizeof(Voxel)));
    surfacethreads::parallelFor(0, (count + pageVoxels - 1) / pageVoxels, 256,
                                [&](int64_t b, int64_t e) {
                                    // The last chunk is clipped to the grid's end.
                                    const int64_t end = std::min(count, e * pageVoxels);
                                    largeblocks::releaseZeroPages(
                                        grid + b * pageVoxels,
                                        (size_t)(end - b * pageVoxels) * sizeof(Voxel));
                                    // A value takes 4 bytes, the same as a voxel, so the page
                                    // split of the grid fits the values too.
                                    if (values)
                                        largeblocks::releaseZeroPages(
                                            values + b * pageVoxels,
                                            (size_t)(end - b * pageVoxels) * sizeof(Voxel::Value));
                                });
}

// The dimensions and frames stay; only the storage and its packed forms go.
void MolecularSurface::releaseGrid() {
    largeblocks::releaseZeroed(grid);
    grid = nullptr;
    largeblocks::releaseZeroed(values);
    values = nullptr;
    std::vector<std::vector<unsigned char>>().swap(packedGrid);
    std::vector<std::vector<unsigned char>>().swap(packedValues);
    releaseVoxelWords();
    ++gridSerial;  // whatever grid comes next is a new one
}

void MolecularSurface::releaseVoxelWords() {
    largeblocks::releaseZeroed(packedWords.data);
    largeblocks::releaseZeroed(packedWords.bytes);
    packedWords = PackedWords();
}

// A voxel is exactly its 32-bit word, so the grid block reads as an array of words.
VoxelWords MolecularSurface::voxelWords() const {
    static_assert(sizeof(Voxel) == sizeof(uint32_t), "a voxel is its word");
    // The kept words are used only while there is no grid and the words were kept for a packed
    // grid with one row per (x, y). Otherwise the grid's own words are returned, or an empty
    // VoxelWords that tests false.
    if (!grid && packedWords.kept() && gridPacked() &&
        (int64_t)packedWords.rows.size() == (int64_t)dimX * dimY)
        return VoxelWords::of(packedWords, dimY, dimZ);
    VoxelWords w;
    w.ny = dimY;
    w.nz = dimZ;
    if (grid) w.grid = &grid->word;
    return w;
}

Vec3 MolecularSurface::angstromToGrid(Vec3 a) const {
    return Vec3{(a.x + translation.x) * scale, (a.y + translation.y) * scale,
                (a.z + translation.z) * scale};
}

// This is the inverse of angstromToGrid: with scale 2 and translation 5, the grid value 12 maps
// back to 12 / 2 - 5 = 1 A.
Vec3 MolecularSurface::gridToAngstrom(Vec3 g) const {
    return Vec3{g.x / scale - translation.x, g.y / scale - translation.y,
                g.z / scale - translation.z};
}

// This uses the frame the mesh was built on, not the current grid's frame, so it stays right after
// a new grid set-up.
Vec3 MolecularSurface::meshToAngstrom(const MeshVertex& v) const {
    return Vec3{v.x / meshScale - meshTranslation.x, v.y / meshScale - meshTranslation.y,
                v.z / meshScale - meshTranslation.z};
}

void MolecularSurface::adoptGridFrame() {
    // A frame with no vertices records no source, so gridIsMeshGrid is false for an empty mesh.
    meshSource = vertices && vertexCount > 0 ? gridSource : MeshSource::None;
    meshTranslation = translation;
    meshScale = scale;
    meshGridSerial = gridSerial;
}

// Missing face or vertex arrays also make every face undrawable.
bool meshFaceDrawable(const MolecularSurface& s, int face) {
    if (!s.faces || !s.vertices || face < 0 || face >= s.faceCount) return false;
    for (int k = 0; k < 3; ++k) {
        int v = s.faces[face].vertexIndex[k];
        if (v < 0 || v >= s.vertexCount) return false;
    }
    return true;
}
