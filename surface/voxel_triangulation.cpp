// Voxel-surface triangulation: a mesh through the centres of the outermost solid voxels, built
// from the solid-corner pattern of every 2 x 2 x 2 cell by a fixed table, after the solid is
// closed at the six sides of the box.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "numerics/molecular_tables.h"
#include "surface/large_blocks.h"
#include "surface/mesh_builder.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "surface/voxel_planes.h"

namespace {

// Fraction of a voxel's extent by which a vertex moves from the voxel centre outwards.
const double boundaryShift = 0.5;

// Corner d of the cell with lowest voxel (x, y, z) lies at (x, y, z) + cornerOffset[d].
const int cornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// One table entry: the corners whose vertices are looked up (created when missing), in order,
// and the triangles as corner triples in stored winding; both as digit strings.
struct CellEntry {
    int pattern;
    const char* lookup;
    const char* triangles;
};

// Cell patterns that give triangles (bit d set when corner d is solid); the others give none.
const CellEntry cellEntries[] = {
    {7, "012", "012"},
    {11, "301", "301"},
    {13, "230", "230"},
    {14, "123", "123"},
    {15, "0123", "012023"},
    {19, "104", "104"},
    {23, "1204", "120104"},
    {25, "403", "403"},
    {27, "413", "413"},
    {29, "0234", "023034"},
    {30, "123", "123"},
    {31, "1234", "123134"},
    {35, "510", "510"},
    {38, "215", "215"},
    {39, "520", "520"},
    {43, "1305", "130105"},
    {45, "230", "230"},
    {46, "2315", "231215"},
    {47, "2305", "230205"},
    {49, "045", "045"},
    {50, "451", "451"},
    {51, "0451", "045051"},
    {53, "045", "045"},
    {54, "1452", "145152"},
    {55, "0452", "045052"},
    {57, "0345", "034045"},
    {58, "451", "451"},
    {59, "4513", "451413"},
    {61, "34520", "345352502"},
    {62, "34521", "345352314"},
    {63, "4523", "452423"},
    {70, "621", "621"},
    {71, "2016", "201216"},
    {75, "301", "301"},
    {76, "326", "326"},
    {77, "3026", "302326"},
    {78, "631", "631"},
    {79, "3016", "301316"},
    {83, "104", "104"},
    {86, "621", "621"},
    {87, "20461", "204246416"},
    {89, "403", "403"},
    {91, "413", "413"},
    {92, "326", "326"},
    {93, "02643", "026064634"},
    {94, "631", "631"},
    {95, "4163", "416463"},
    {98, "156", "156"},
    {99, "1056", "105156"},
    {100, "562", "562"},
    {101, "562", "562"},
    {102, "1562", "156162"},
    {103, "5620", "562520"},
    {106, "156", "156"},
    {107, "05631", "056063613"},
    {108, "2563", "256263"},
    {109, "05632", "056063025"},
    {110, "1563", "156163"},
    {111, "6305", "630605"},
    {112, "654", "654"},
    {113, "5046", "504546"},
    {114, "146", "146"},
    {115, "1046", "104146"},
    {116, "6254", "625654"},
    {117, "20465", "204246250"},
    {118, "6214", "621614"},
    {119, "6204", "620604"},
    {120, "654", "654"},
    {121, "50364", "503536346"},
    {122, "146", "146"},
    {123, "6134", "613634"},
    {124, "43256", "432425463"},
    {125, "463502", "463502"},
    {126, "4631", "463431"},
    {127, "463", "463"},
    {135, "012", "012"},
    {137, "037", "037"},
    {139, "0137", "013037"},
    {140, "732", "732"},
    {141, "702", "702"},
    {142, "3127", "312327"},
    {143, "0127", "012027"},
    {145, "740", "740"},
    {147, "0741", "074041"},
    {149, "740", "740"},
    {151, "41270", "412427207"},
    {152, "374", "374"},
    {153, "0374", "037074"},
    {154, "374", "374"},
    {155, "3741", "374341"},
    {156, "3274", "327374"},
    {157, "7402", "740702"},
    {158, "41273", "412427431"},
    {159, "4127", "412427"},
    {163, "510", "510"},
    {166, "215", "215"},
    {167, "520", "520"},
    {169, "037", "037"},
    {171, "75130", "751713705"},
    {172, "732", "732"},
    {173, "702", "702"},
    {174, "31572", "315357527"},
    {175, "7052", "705752"},
    {176, "547", "547"},
    {177, "075", "075"},
    {178, "5147", "514547"},
    {179, "5107", "510507"},
    {180, "547", "547"},
    {181, "075", "075"},
    {182, "14725", "147172752"},
    {183, "7520", "752720"},
    {184, "4375", "437475"},
    {185, "0375", "037075"},
    {186, "75134", "751713143"},
    {187, "5137", "513537"},
    {188, "43257", "432425275"},
    {189, "5027", "502527"},
    {190, "752431", "752431"},
    {191, "752", "752"},
    {196, "267", "267"},
    {197, "267", "267"},
    {198, "2167", "216267"},
    {199, "70162", "701716720"},
    {200, "673", "673"},
    {201, "3670", "367370"},
    {202, "673", "673"},
    {203, "70163", "701716136"},
    {204, "3267", "326367"},
    {205, "2670", "267270"},
    {206, "6731", "673631"},
    {207, "0167", "016067"},
    {208, "476", "476"},
    {209, "4076", "407476"},
    {210, "476", "476"},
    {211, "61074", "610607641"},
    {212, "7264", "726764"},
    {213, "02647", "026064072"},
    {214, "14726", "147172164"},
    {215, "641720", "641720"},
    {216, "364", "364"},
    {217, "4036", "403436"},
    {218, "364", "364"},
    {219, "6413", "641613"},
    {220, "3264", "326364"},
    {221, "6402", "640602"},
    {222, "4316", "431416"},
    {223, "641", "641"},
    {224, "765", "765"},
    {225, "765", "765"},
    {226, "6157", "615657"},
    {227, "61075", "610607057"},
    {228, "257", "257"},
    {229, "257", "257"},
    {230, "2157", "215257"},
    {231, "7205", "720705"},
    {232, "7365", "736765"},
    {233, "50367", "503536570"},
    {234, "31576", "315357361"},
    {235, "570613", "570613"},
    {236, "7325", "732725"},
    {237, "5702", "570502"},
    {238, "5731", "573531"},
    {239, "570", "570"},
    {240, "4765", "476465"},
    {241, "7650", "765750"},
    {242, "4761", "476461"},
    {243, "0761", "076061"},
    {244, "5472", "547572"},
    {245, "0725", "072025"},
    {246, "4721", "472421"},
    {247, "207", "207"},
    {248, "6543", "654643"},
    {249, "6503", "650603"},
    {250, "3614", "361314"},
    {251, "136", "136"},
    {252, "4325", "432425"},
    {253, "025", "025"},
    {254, "314", "314"},
};

// A side of the box: the cell whose corners hold the side's squares (lowest coordinate 0 on
// the lower sides, dimension - 2 on the upper ones), its four square corners (bits 0-3 of the
// square's pattern) and the entries of the square patterns 7, 11, 13, 14 and 15. Every cap
// is wound outwards, facing away from the box: on the sides x = 0 and x = dimX - 1 in the
// corner order of the lookup, on the y and z sides with the second and third corner of
// each triangle swapped against it.
struct SideTable {
    int axis;   // 0 x, 1 y, 2 z
    bool upper; // the side at dimension - 1
    int corners[4];
    CellEntry entries[5];
};

const SideTable sideTables[6] = {
    {0, false, {0, 3, 4, 7},
     {{7, "403", "430"}, {11, "037", "073"}, {13, "740", "704"}, {14, "374", "347"},
      {15, "0374", "073047"}}},
    {1, false, {0, 1, 4, 5},
     {{7, "401", "401"}, {11, "015", "015"}, {13, "540", "540"}, {14, "154", "154"},
      {15, "0154", "015054"}}},
    {2, false, {0, 1, 2, 3},
     {{7, "012", "021"}, {11, "301", "310"}, {13, "230", "203"}, {14, "123", "132"},
      {15, "0123", "021032"}}},
    {0, true, {1, 2, 5, 6},
     {{7, "512", "512"}, {11, "126", "126"}, {13, "651", "651"}, {14, "265", "265"},
      {15, "1265", "126165"}}},
    {1, true, {2, 3, 6, 7},
     {{7, "326", "362"}, {11, "732", "723"}, {13, "267", "276"}, {14, "673", "637"},
      {15, "3267", "362376"}}},
    {2, true, {4, 5, 6, 7},
     {{7, "465", "456"}, {11, "754", "745"}, {13, "647", "674"}, {14, "576", "567"},
      {15, "4567", "456467"}}},
};

// The cell table indexed by pattern (null where a pattern gives nothing).
struct CellIndex {
    const CellEntry* byPattern[256];
    CellIndex() {
        for (int p = 0; p < 256; p++) byPattern[p] = nullptr;
        for (const CellEntry& e : cellEntries) byPattern[e.pattern] = &e;
    }
};

const CellIndex& cellIndex() {
    static const CellIndex index;
    return index;
}

// Vertex indices of the voxels on the six sides of the box, for the caps: one plane per side,
// a voxel on several sides held by the first of x = 0, x = dimX - 1, y = 0, y = dimY - 1,
// z = 0, z = dimZ - 1.
class SideSlots {
public:
    explicit SideSlots(const MolecularSurface& s) : dx(s.dimX), dy(s.dimY), dz(s.dimZ) {
        const int64_t sizes[3] = {(int64_t)dy * dz, (int64_t)dx * dz, (int64_t)dx * dy};
        for (int k = 0; k < 6; k++) slots[k].assign((size_t)sizes[k / 2], -1);
    }
    // The slot of voxel (x, y, z), null when the voxel is off the box sides.
    int32_t* find(int x, int y, int z) {
        if (x == 0) return &slots[0][(size_t)y * dz + z];
        if (x == dx - 1) return &slots[1][(size_t)y * dz + z];
        if (y == 0) return &slots[2][(size_t)x * dz + z];
        if (y == dy - 1) return &slots[3][(size_t)x * dz + z];
        if (z == 0) return &slots[4][(size_t)x * dy + y];
        if (z == dz - 1) return &slots[5][(size_t)x * dy + y];
        return nullptr;
    }

private:
    int dx, dy, dz;
    std::vector<int32_t> slots[6];
};

// A voxel of a vertex: its x and its place y * dimZ + z in the x plane.
struct VertexVoxel {
    int32_t x, yz;
};

// Three vertex numbers of a part, in stored winding.
struct PartTriangle {
    int32_t a, b, c;
};

// A list that grows by blocks of pages of its own (no copies as it grows, little room unused)
// and gives each block back to the system once drain has visited it, so that the mesh records
// built from a list can take the room the list gave up.
template <class T>
class BlockList {
public:
    BlockList() = default;
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    BlockList(BlockList&& o) noexcept { *this = std::move(o); }
    BlockList& operator=(BlockList&& o) noexcept {
        std::swap(blocks, o.blocks);
        std::swap(next, o.next);
        std::swap(end, o.end);
        std::swap(count, o.count);
        return *this;
    }
    ~BlockList() { release(); }

    size_t size() const { return count; }
    void push_back(const T& item) {
        if (next == end) grow();
        *next++ = item;
        count++;
    }
    // f(index, item) for every item in order.
    template <class F>
    void forEach(F f) const {
        size_t i = 0;
        for (size_t b = 0; b < blocks.size() && i < count; b++)
            for (size_t k = 0; k < perBlock && i < count; k++, i++) f(i, blocks[b][k]);
    }
    // As forEach, giving back each block once it has been visited; the list is empty after.
    template <class F>
    void drain(F f) {
        size_t i = 0;
        for (size_t b = 0; b < blocks.size(); b++) {
            for (size_t k = 0; k < perBlock && i < count; k++, i++) f(i, blocks[b][k]);
            largeblocks::releaseZeroed(blocks[b]);
            blocks[b] = nullptr;
        }
        release();
    }

private:
    static constexpr size_t blockBytes = (size_t)1 << 20;
    static constexpr size_t perBlock = blockBytes / sizeof(T);

    void grow() {
        T* block = static_cast<T*>(largeblocks::allocateZeroed(blockBytes));
        if (!block) throw std::bad_alloc();
        try {
            blocks.push_back(block);
        } catch (...) {
            largeblocks::releaseZeroed(block);
            throw;
        }
        next = block;
        end = block + perBlock;
    }
    void release() {
        for (T* b : blocks) largeblocks::releaseZeroed(b);
        blocks.clear();
        next = end = nullptr;
        count = 0;
    }

    std::vector<T*> blocks;
    T* next = nullptr;
    T* end = nullptr;
    size_t count = 0;
};

// Vertices (voxels, in the order they are first named) and triangles of one part of the
// triangulation.
struct MeshPart {
    BlockList<VertexVoxel> voxels;
    BlockList<PartTriangle> triangles;
};

// Applies one entry to the cell with lowest voxel (x, y, z): the vertices of its lookup corners
// in order, numbered by slot(corner d, vx, vy, vz) (a slot of -1 takes the next vertex number
// of the part), then its triangles.
template <class Slot>
void applyEntry(const CellEntry& e, int x, int y, int z, int dimZ, MeshPart& part, Slot slot) {
    int32_t corner[8];
    for (const char* c = e.lookup; *c; c++) {
        int d = *c - '0';
        int vx = x + cornerOffset[d][0], vy = y + cornerOffset[d][1], vz = z + cornerOffset[d][2];
        int32_t& index = slot(d, vx, vy, vz);
        if (index < 0) {
            index = (int32_t)part.voxels.size();
            part.voxels.push_back(VertexVoxel{vx, vy * dimZ + vz});
        }
        corner[d] = index;
    }
    for (const char* t = e.triangles; t[0] && t[1] && t[2]; t += 3)
        part.triangles.push_back(
            PartTriangle{corner[t[0] - '0'], corner[t[1] - '0'], corner[t[2] - '0']});
}

// The caps that close the solid on one side of the box.
// solid: the solid, a bit per voxel in grid order (reading the grid itself would touch a page
// of every row for the z sides).
void closeSide(const MolecularSurface& s, const uint64_t* solid, const SideTable& side,
               SideSlots& slots, MeshPart& part) {
    const int dims[3] = {s.dimX, s.dimY, s.dimZ};
    int lo[3] = {0, 0, 0}, hi[3];
    for (int a = 0; a < 3; a++) hi[a] = dims[a] - 2;
    // The side's own axis holds a single cell position.
    lo[side.axis] = hi[side.axis] = side.upper ? dims[side.axis] - 2 : 0;
    auto slot = [&](int, int vx, int vy, int vz) -> int32_t& { return *slots.find(vx, vy, vz); };
    for (int x = lo[0]; x <= hi[0]; x++)
        for (int y = lo[1]; y <= hi[1]; y++)
            for (int z = lo[2]; z <= hi[2]; z++) {
                int pattern = 0;
                for (int b = 0; b < 4; b++) {
                    const int* o = cornerOffset[side.corners[b]];
                    const int64_t i = s.voxelIndex(x + o[0], y + o[1], z + o[2]);
                    if ((solid[i >> 6] >> (i & 63)) & 1) pattern |= 1 << b;
                }
                const CellEntry* e = nullptr;
                for (const CellEntry& c : side.entries)
                    if (c.pattern == pattern) e = &c;
                if (e) applyEntry(*e, x, y, z, s.dimZ, part, slot);
            }
}

// The cells of the x columns [x0, x1) in order. A vertex is numbered within the part through
// two plane-sized slot arrays (the cell's lower and upper x plane); the slots of plane x1 stay
// in lastPlane for the merge of the parts.
struct CellSlab {
    int x0 = 0, x1 = 0;
    MeshPart part;
    largeblocks::PageArray<int32_t> lastPlane;
    std::vector<int32_t> number;  // the mesh's vertex number of each part vertex
    int64_t firstNew = 0;         // mesh number of the part's first own vertex
    int64_t newCount = 0;         // vertices the part adds to the mesh
    int64_t firstFace = 0;        // mesh number of the part's first triangle

    // solid: the solid, a bit per voxel in grid order.
    void run(const MolecularSurface& s, const uint64_t* solid) {
        const int64_t plane = (int64_t)s.dimY * s.dimZ;
        // Working planes on pages of their own: this runs on a worker thread, whose allocator
        // would keep them once freed.
        largeblocks::PageArray<int32_t> lower((size_t)plane), upper((size_t)plane);
        lower.fill(-1);
        upper.fill(-1);
        const CellIndex& table = cellIndex();
        const int dimZ = s.dimZ;
        int32_t* planes[2] = {nullptr, nullptr};
        auto slot = [&](int d, int, int vy, int vz) -> int32_t& {
            return planes[cornerOffset[d][0]][(size_t)vy * dimZ + vz];
        };
        // The solid of the cell's lower and upper x plane as bytes, and per row the four corner
        // bits of each z: bit 0 (x, y), 1 (x + 1, y), 2 (x + 1, y + 1), 3 (x, y + 1). Eight
        // zero bytes more let a row be scanned eight cells at a time.
        largeblocks::PageArray<uint8_t> near((size_t)plane), far((size_t)plane);
        std::vector<uint8_t> column((size_t)dimZ + 8, 0);
        voxelplanes::unpackBits(solid, x0 * plane, plane, near.data());
        for (int x = x0; x < x1; x++) {
            planes[0] = lower.data();
            planes[1] = upper.data();
            voxelplanes::unpackBits(solid, (x + 1) * plane, plane, far.data());
            for (int y = 0; y + 1 < s.dimY; y++) {
                const uint8_t* c0 = near.data() + (size_t)y * dimZ;
                const uint8_t* c1 = far.data() + (size_t)y * dimZ;
                const uint8_t* c2 = c1 + dimZ;
                const uint8_t* c3 = c0 + dimZ;
                uint8_t* q = column.data();
                for (int z = 0; z < dimZ; z++)
                    q[z] = (uint8_t)(c0[z] | c1[z] << 1 | c2[z] << 2 | c3[z] << 3);
                for (int z = 0; z + 1 < dimZ;) {
                    // Eight cells with all corners empty or all solid give nothing.
                    uint64_t word, next;
                    std::memcpy(&word, q + z, 8);
                    next = q[z + 8];
                    if ((word == 0 && next == 0) ||
                        (word == 0x0f0f0f0f0f0f0f0full && next == 15)) {
                        z += 8;
                        continue;
                    }
                    const int stop = std::min(z + 8, dimZ - 1);
                    for (; z < stop; z++) {
                        const CellEntry* e = table.byPattern[q[z] | q[z + 1] << 4];
                        if (e) applyEntry(*e, x, y, z, dimZ, part, slot);
                    }
                }
            }
            near.swap(far);
            lower.swap(upper);
            if (x + 1 < x1) upper.fill(-1);
        }
        lastPlane.swap(lower);
    }
};

// The parts of the triangulation: the caps of the six sides, then the cells of each x slab.
// Vertices are numbered in the order a single pass over the caps and then all cells in grid
// order first names them; a vertex on the lower plane of a slab may already belong to the
// slab before (or to the caps), which the merge resolves. False when the mesh would be too large.
bool mergeParts(const MolecularSurface& s, const MeshPart& caps, SideSlots& slots,
                std::vector<CellSlab>& slabs, int64_t& vertexTotal, int64_t& faceTotal) {
    int64_t next = (int64_t)caps.voxels.size();
    int64_t faces = (int64_t)caps.triangles.size();
    for (size_t k = 0; k < slabs.size(); k++) {
        CellSlab& slab = slabs[k];
        const MeshPart& part = slab.part;
        slab.number.resize(part.voxels.size());
        slab.firstNew = next;
        slab.firstFace = faces;
        part.voxels.forEach([&](size_t i, const VertexVoxel& v) {
            int32_t known = -1;
            int y = v.yz / s.dimZ, z = v.yz % s.dimZ;
            if (int32_t* side = slots.find(v.x, y, z)) known = *side;
            if (known < 0 && k > 0 && v.x == slab.x0) {
                int32_t before = slabs[k - 1].lastPlane[(size_t)v.yz];
                if (before >= 0) known = slabs[k - 1].number[(size_t)before];
            }
            if (known < 0 && next <= 0x7fffffff) known = (int32_t)next++;
            slab.number[i] = known;
        });
        if (next > 0x7fffffff) return false;
        slab.newCount = next - slab.firstNew;
        faces += (int64_t)part.triangles.size();
        if (faces > 0x7fffffff) return false;
    }
    vertexTotal = next;
    faceTotal = faces;
    return true;
}

// words: the voxel words of the grid the vertices come from.
void setVertex(const MolecularSurface& s, const VoxelWords& words, MeshVertex& p,
               VertexVoxel v) {
    int y = v.yz / s.dimZ, z = v.yz % s.dimZ;
    const uint32_t w = words(v.x, y, z);
    setMeshVertex(p, v.x, y, z, Voxel::atomOf(w), Voxel::markOf(w) ? 1 : 0);
}

// Moves every vertex from its voxel centre out to the surface the voxels stand for: along the
// outward normal of the solid around the voxel (the sum of the offsets to its empty neighbours,
// the 26 of them) by half the voxel's extent in that direction, 0.5 max(|nx|, |ny|, |nz|). A
// flat side thus lies on the voxel faces, half a voxel beyond the centres, and the enclosed
// volume is that of the solid voxels. A voxel with no preferred direction stays.
void placeOnVoxelBoundary(MolecularSurface& s) {
    namespace T = MolecularTables;
    const int nx = s.dimX, ny = s.dimY, nz = s.dimZ;
    const VoxelWords words = s.voxelWords();
    surfacethreads::parallelFor(0, s.vertexCount, 4096, [&](int64_t b, int64_t e) {
        for (int64_t v = b; v < e; v++) {
            MeshVertex& p = s.vertices[v];
            int x = voxelplanes::roundToVoxel(p.x), y = voxelplanes::roundToVoxel(p.y),
                z = voxelplanes::roundToVoxel(p.z);
            const bool inside =
                x >= 1 && y >= 1 && z >= 1 && x + 1 < nx && y + 1 < ny && z + 1 < nz;
            // Sums of small integers: exact in any order.
            int gxi = 0, gyi = 0, gzi = 0;
            if (inside) {
                // The 26 neighbours row by row (the voxel itself counts nothing).
                for (int dx = -1; dx <= 1; dx++)
                    for (int dy = -1; dy <= 1; dy++) {
                        uint32_t w[3];
                        words.row(x + dx, y + dy).three(z, w);
                        for (int dz = -1; dz <= 1; dz++) {
                            if (Voxel::solidOf(w[dz + 1])) continue;
                            gxi += dx;
                            gyi += dy;
                            gzi += dz;
                        }
                    }
            } else {
                for (int k = 0; k < T::neighborCount; k++) {
                    const int8_t* d = T::neighborOffsets[k];
                    int wx = x + d[0], wy = y + d[1], wz = z + d[2];
                    if (s.inGrid(wx, wy, wz) && words.solid(wx, wy, wz)) continue;
                    gxi += d[0];
                    gyi += d[1];
                    gzi += d[2];
                }
            }
            const double gx = gxi, gy = gyi, gz = gzi;
            double len = std::sqrt(gx * gx + gy * gy + gz * gz);
            if (len < 1e-9) continue;
            double nx = gx / len, ny = gy / len, nz = gz / len;
            double m = std::max(std::fabs(nx), std::max(std::fabs(ny), std::fabs(nz)));
            p.x += boundaryShift * m * nx;
            p.y += boundaryShift * m * ny;
            p.z += boundaryShift * m * nz;
        }
    });
}

}  // namespace

// prepareSolid on one voxel of a valid kind; a voxel that stays as it is is not written.
static inline void prepareVoxel(Voxel& v, int kind) {
    if (kind == Ses) {
        if (!v.mark && !v.solid) return;
        v.solid = v.mark != 0;  // mark may hold tags above 1; solid is one bit
        v.mark = 0;
    } else if (kind == BoundaryMerge) {
        if (!v.mark) return;
        if (v.solid)
            v.mark = 0;
        else
            v.solid = 1;
    } else if (v.mark) {
        v.mark = 0;
    }
}

// Prepares (for a valid kind, else leaves) the voxels and packs their solid into bits (zero
// words to begin with). A cleared voxel stays as it is and is not solid, so the pages never
// written are left alone.
template <int Kind>
static void prepareAndPack(Voxel* grid, int64_t n, uint64_t* bits,
                           const voxelplanes::WrittenPages& pages) {
    const bool prepare = Kind == Vms || Kind == Sas || Kind == Ses || Kind == BoundaryMerge;
    voxelplanes::orWrittenBits(pages, n, bits, [&](int64_t k) {
        if (prepare) prepareVoxel(grid[k], Kind);
        return grid[k].solid != 0;
    });
}

static inline bool preparableKind(int kind) {
    return kind == Vms || kind == Sas || kind == Ses || kind == BoundaryMerge;
}

void MolecularSurface::prepareSolid(int kind) {
    if (!grid || !preparableKind(kind)) return;
    surfacethreads::parallelFor(0, voxelCount(), 1 << 16, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; i++) prepareVoxel(grid[i], kind);
    });
}

void MolecularSurface::prepareSolidPlanes(int kind, int x0, int x1, uint64_t* bits, int64_t at) {
    if (!grid || x0 < 0 || x1 > dimX || x0 >= x1) return;
    const int64_t plane = (int64_t)dimY * dimZ, begin = x0 * plane, n = (x1 - x0) * plane;
    const bool prepare = preparableKind(kind);
    const voxelplanes::WrittenPages pages(*this);
    // A word of bits at a time, so that no two threads write one.
    const int64_t w0 = at >> 6, w1 = (at + n - 1) >> 6;
    surfacethreads::parallelFor(w0, w1 + 1, 256, [&](int64_t b, int64_t e) {
        for (int64_t w = b; w < e; w++) {
            const int64_t g0 = std::max(w * 64, at), g1 = std::min(w * 64 + 64, at + n);
            uint64_t word = 0;
            pages.forWritten(g0 - at + begin, g1 - at + begin, [&](int64_t i0, int64_t i1) {
                for (int64_t i = i0; i < i1; i++) {
                    Voxel& v = grid[i];
                    if (prepare) prepareVoxel(v, kind);
                    if (v.solid) word |= (uint64_t)1 << ((i - begin + at) & 63);
                }
            });
            bits[w] |= word;
        }
    });
}

void MolecularSurface::triangulateVoxels(int kind, GridAfterTriangulation after) {
    // The solid prepared and, in the same pass, copied as a bit per voxel (a word more for
    // reads across words) for the cell patterns.
    std::vector<uint64_t> solidBits;
    const int64_t words = grid ? (voxelCount() + 63) / 64 : 0;
    try {
        solidBits.assign((size_t)words + 1, 0);
    } catch (const std::bad_alloc&) {
        solidBits.clear();
    }
    if (!grid || solidBits.empty()) {
        prepareSolid(kind);
    } else {
        const int64_t n = voxelCount();
        uint64_t* bits = solidBits.data();
        const voxelplanes::WrittenPages pages(*this);
        switch (kind) {
            case Vms: prepareAndPack<Vms>(grid, n, bits, pages); break;
            case Sas: prepareAndPack<Sas>(grid, n, bits, pages); break;
            case Ses: prepareAndPack<Ses>(grid, n, bits, pages); break;
            case BoundaryMerge: prepareAndPack<BoundaryMerge>(grid, n, bits, pages); break;
            default: prepareAndPack<0>(grid, n, bits, pages); break;
        }
        // The last pass over every voxel of the chain: what it read of the empty parts need
        // not stay resident under the mesh.
        releaseClearedPages();
    }
    releaseMesh(*this);
    if (!grid || dimX <= 0 || dimY <= 0 || dimZ <= 0) return;
    auto noMemory = [this] {
        printf("no memory for the triangulation of %lld voxels\n", (long long)voxelCount());
    };
    if (solidBits.empty()) {
        noMemory();
        return;
    }
    // The cells are read from the bits, the vertices' voxels from the words: packed, the grid
    // leaves its room to the parts and the mesh (or, without the memory to pack it, stays).
    if (after == GridAfterTriangulation::Pack && !packGridKeepingWords() && !grid) {
        // Not even the runs packed so far could come back: the grid is gone.
        noMemory();
        return;
    }
    meshFromSolid(solidBits);
}

void MolecularSurface::triangulatePackedSolid(std::vector<uint64_t>& solidBits) {
    releaseMesh(*this);
    if (!gridPacked() || !packedWords.kept() || dimX <= 0 || dimY <= 0 || dimZ <= 0 ||
        solidBits.size() != (size_t)((voxelCount() + 63) / 64 + 1))
        return;
    meshFromSolid(solidBits);
}

void MolecularSurface::meshFromSolid(std::vector<uint64_t>& solidBits) {
    auto noMemory = [this] {
        printf("no memory for the triangulation of %lld voxels\n", (long long)voxelCount());
    };
    MeshPart caps;
    std::vector<CellSlab> slabs;
    int64_t vertexTotal = 0, faceTotal = 0;
    bool ok = true;
    try {
        SideSlots slots(*this);
        for (int k = 0; k < 6; k++) closeSide(*this, solidBits.data(), sideTables[k], slots, caps);
        // The cell columns 0 .. dimX - 2 in slabs, one per thread at most; a slab keeps two
        // planes of slots and two of solid bytes while it runs, and a plane of slots after.
        const int columns = dimX - 1;
        const int64_t slabBytes = (int64_t)dimY * dimZ * (3 * sizeof(int32_t) + 2);
        int count = (int)std::min<int64_t>(voxelplanes::slabsWithin(*this, slabBytes),
                                           std::max(columns, 1));
        slabs.resize((size_t)count);
        for (int k = 0; k < count; k++) {
            slabs[(size_t)k].x0 = (int)((int64_t)columns * k / count);
            slabs[(size_t)k].x1 = (int)((int64_t)columns * (k + 1) / count);
        }
        std::vector<char> failed((size_t)count, 0);
        surfacethreads::parallelFor(0, count, 1, [&](int64_t b, int64_t e) {
            for (int64_t k = b; k < e; k++) {
                try {
                    slabs[(size_t)k].run(*this, solidBits.data());
                } catch (const std::bad_alloc&) {
                    failed[(size_t)k] = 1;
                }
            }
        });
        std::vector<uint64_t>().swap(solidBits);  // not needed for the merge and the mesh
        for (char f : failed) ok = ok && !f;
        if (!ok) {
            noMemory();
            return;
        }
        if (!mergeParts(*this, caps, slots, slabs, vertexTotal, faceTotal)) {
            printf("mesh of more than %lld vertices or faces\n", (long long)0x7fffffff);
            return;
        }
    } catch (const std::bad_alloc&) {
        noMemory();
        return;
    }
    if (vertexTotal == 0 || faceTotal == 0) {
        adoptGridFrame();
        return;
    }
    MeshVertex* v = largeblocks::allocate<MeshVertex>((size_t)vertexTotal);
    MeshFace* f = largeblocks::allocate<MeshFace>((size_t)faceTotal);
    if (!v || !f) {
        delete[] v;
        delete[] f;
        printf("no memory for a mesh of %lld vertices and %lld faces\n", (long long)vertexTotal,
               (long long)faceTotal);
        return;
    }
    // The parts give their blocks back as the records are written: the mesh takes their room.
    const VoxelWords cells = voxelWords();
    caps.voxels.drain([&](size_t i, const VertexVoxel& w) { setVertex(*this, cells, v[i], w); });
    caps.triangles.drain(
        [&](size_t t, const PartTriangle& c) { setMeshFace(f[t], c.a, c.b, c.c); });
    surfacethreads::parallelFor(0, (int64_t)slabs.size(), 1, [&](int64_t b, int64_t e) {
        for (int64_t k = b; k < e; k++) {
            CellSlab& slab = slabs[(size_t)k];
            MeshPart& part = slab.part;
            const int32_t* number = slab.number.data();
            part.voxels.drain([&](size_t i, const VertexVoxel& w) {
                int64_t n = number[i];
                if (n >= slab.firstNew) setVertex(*this, cells, v[n], w);
            });
            MeshFace* out = f + slab.firstFace;
            part.triangles.drain([&](size_t, const PartTriangle& c) {
                setMeshFace(*out++, number[c.a], number[c.b], number[c.c]);
            });
        }
    });
    vertices = v;
    faces = f;
    vertexCount = (int)vertexTotal;
    faceCount = (int)faceTotal;
    adoptGridFrame();
}

void MolecularSurface::placeVerticesOnVoxelBoundary() {
    if (!voxelWords() || !vertices) return;
    placeOnVoxelBoundary(*this);
}

int MolecularSurface::cellFacesOnEdge(int pattern, int a, int b) {
    const CellEntry* e = cellIndex().byPattern[pattern & 255];
    if (!e) return 0;
    int faces = 0;
    for (const char* t = e->triangles; t[0] && t[1] && t[2]; t += 3) {
        int hits = 0;
        for (int k = 0; k < 3; k++) hits += (t[k] - '0' == a) + (t[k] - '0' == b);
        faces += hits == 2;
    }
    return faces;
}

const char* MolecularSurface::cellTriangles(int pattern) {
    const CellEntry* e = cellIndex().byPattern[pattern & 255];
    return e ? e->triangles : "";
}
