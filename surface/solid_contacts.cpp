// Mending of the voxel solid where the triangulation through the voxel centres would put more
// than two faces on an edge (contacts of two parts along a voxel edge or at a corner, and parts
// one voxel thin) or two sheets through one vertex (faces around a voxel in more than one fan).
// Each such edge or voxel gets one more solid voxel; the filling repeats, always deciding from
// the solid as it stood before the round, until none is left.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "numerics/molecular_tables.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "surface/voxel_planes.h"

namespace {

// Corner d of a triangulation cell with lowest voxel p lies at p + cornerOffset[d].
const int cornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

int cornerOf(int ox, int oy, int oz) {
    for (int d = 0; d < 8; d++)
        if (cornerOffset[d][0] == ox && cornerOffset[d][1] == oy && cornerOffset[d][2] == oz)
            return d;
    return -1;
}

// The solid flag of a kind before the triangulation: the excluded solid is still in mark.
inline bool solidFlag(const Voxel& v, bool inMark) { return (inMark ? v.mark : v.solid) != 0; }

struct EdgeMender;

// What EdgeMender::blockInfo tells of a voxel's 3 x 3 x 3 block, remembered for the blocks met
// before: the same few blocks make up most of a surface.
struct BlockCache {
    static const int size = 1 << 14;
    std::vector<uint32_t> keys;  // block + 1, 0 for an empty entry
    std::vector<uint32_t> values;
    inline uint32_t info(const EdgeMender& m, uint32_t block);
};

struct EdgeMender {
    const MolecularSurface& s;
    bool inMark;  // the solid is in mark (else in solid)
    // The solid as one bit per voxel in grid order, the copy every test reads.
    std::vector<uint64_t> bits;
    int64_t step[8];  // grid index offset of each cell corner
    // The 13 neighbours of a voxel that follow it in grid order, and for each the cells that
    // hold both: the voxel is corner around[k][c][0] of the cell with lowest voxel at minus
    // cornerOffset of that corner, the neighbour is corner around[k][c][1].
    int forward[13][3];
    int around[13][4][2];
    int aroundCount[13];
    // Faces of each cell pattern on the edge between two of its corners.
    uint8_t edgeFaces[256][8][8];
    // Triangles of each cell pattern at each corner o: the other two corners of each, as
    // neighbour keys of the voxel at o (neighbourKey of their offsets from it).
    uint8_t cornerTriangles[256][8][3][2];
    uint8_t cornerTriangleCount[256][8];
    // The pattern of the cell in which a voxel is corner o from its 3 x 3 x 3 block: the block
    // as three layers of 9 bits (x offset -1, 0, 1; bit (dy + 1) 3 + dz + 1), and the corners
    // of the cell's lower (s 0) and upper (s 1) x side from the layer that holds them.
    uint8_t layerCorners[8][2][512];

    // The solid from the grid's voxels, or (given) from bits of a voxel each and a word more,
    // swapped in (the caller swaps them back).
    EdgeMender(const MolecularSurface& surface, bool mark, std::vector<uint64_t>* given = nullptr)
        : s(surface), inMark(mark) {
        if (given) {
            bits.swap(*given);
        } else {
            const int64_t n = s.voxelCount();
            bits.assign((size_t)((n + 63) / 64) + 1, 0);  // a word more for reads across words
            // A cleared voxel is never solid: the words of pages never written stay 0.
            const voxelplanes::WrittenPages pages(s);
            voxelplanes::orWrittenBits(pages, n, bits.data(),
                                       [&](int64_t k) { return solidFlag(s.grid[k], inMark); });
        }
        for (int d = 0; d < 8; d++)
            step[d] = s.voxelIndex(cornerOffset[d][0], cornerOffset[d][1], cornerOffset[d][2]) -
                      s.voxelIndex(0, 0, 0);
        int k = 0;
        for (int dx = 0; dx <= 1; dx++)
            for (int dy = dx ? -1 : 0; dy <= 1; dy++)
                for (int dz = (dx || dy) ? -1 : 1; dz <= 1; dz++) {
                    forward[k][0] = dx;
                    forward[k][1] = dy;
                    forward[k][2] = dz;
                    aroundCount[k] = 0;
                    for (int o = 0; o < 8; o++) {
                        const int* off = cornerOffset[o];
                        int cb = cornerOf(off[0] + dx, off[1] + dy, off[2] + dz);
                        if (cb < 0) continue;
                        around[k][aroundCount[k]][0] = o;
                        around[k][aroundCount[k]][1] = cb;
                        aroundCount[k]++;
                    }
                    k++;
                }
        buildLayerCorners();
        for (int p = 0; p < 256; p++)
            for (int a = 0; a < 8; a++)
                for (int b = 0; b < 8; b++)
                    edgeFaces[p][a][b] = (uint8_t)MolecularSurface::cellFacesOnEdge(p, a, b);
        for (int p = 0; p < 256; p++)
            for (int o = 0; o < 8; o++) {
                uint8_t& n = cornerTriangleCount[p][o];
                n = 0;
                for (const char* tri = MolecularSurface::cellTriangles(p); tri[0]; tri += 3) {
                    int at = -1;
                    for (int k = 0; k < 3; k++)
                        if (tri[k] - '0' == o) at = k;
                    if (at < 0 || n == 3) continue;
                    for (int j = 0; j < 2; j++) {
                        const int* c = cornerOffset[tri[(at + 1 + j) % 3] - '0'];
                        const int* d = cornerOffset[o];
                        cornerTriangles[p][o][n][j] =
                            (uint8_t)neighbourKey(c[0] - d[0], c[1] - d[1], c[2] - d[2]);
                    }
                    n++;
                }
            }
    }

    // Fills layerCorners.
    void buildLayerCorners() {
        for (int o = 0; o < 8; o++)
            for (int side = 0; side < 2; side++)
                for (int v = 0; v < 512; v++) {
                    int bitsOut = 0;
                    for (int d = 0; d < 8; d++) {
                        if (cornerOffset[d][0] != side) continue;
                        int dy = cornerOffset[d][1] - cornerOffset[o][1];
                        int dz = cornerOffset[d][2] - cornerOffset[o][2];
                        if ((v >> ((dy + 1) * 3 + dz + 1)) & 1) bitsOut |= 1 << d;
                    }
                    layerCorners[o][side][v] = (uint8_t)bitsOut;
                }
    }

    // The solid of the 3 x 3 x 3 block around the inner voxel (x, y, z) as 27 bits, bit
    // neighbourKey(dx, dy, dz) for the voxel at that offset.
    uint32_t block(int x, int y, int z) const {
        uint32_t b = 0;
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++) {
                const int64_t i = s.voxelIndex(x + dx, y + dy, z - 1);
                const size_t w = (size_t)(i >> 6);
                const int shift = (int)(i & 63);
                uint64_t three = bits[w] >> shift;
                if (shift > 61) three |= bits[w + 1] << (64 - shift);
                b |= (uint32_t)(three & 7) << ((dx + 1) * 9 + (dy + 1) * 3);
            }
        return b;
    }

    // The patterns of the cells in which the voxel of the block is corner o.
    void patternsOf(uint32_t b, int* pattern) const {
        for (int o = 0; o < 8; o++) {
            const int lower = 1 - cornerOffset[o][0];  // layer of the cell's lower x side
            pattern[o] = layerCorners[o][0][(b >> (9 * lower)) & 511] |
                         layerCorners[o][1][(b >> (9 * (lower + 1))) & 511];
        }
    }

    static int neighbourKey(int dx, int dy, int dz) { return (dx + 1) * 9 + (dy + 1) * 3 + dz + 1; }

    // Fans of the faces around the voxel a (groups joined through the edges at it), the voxel
    // filled taken as solid. More than one where sheets of the surface touch at the voxel.
    int fans(int64_t a, int64_t filled) const {
        int pattern[8];
        for (int o = 0; o < 8; o++) pattern[o] = patternAt(a - step[o], filled);
        return fans(pattern);
    }

    // fans from the patterns of the cells in which the voxel is corner o.
    int fans(const int* pattern) const {
        int parent[24];
        int count = 0;
        int8_t spoke[27];
        for (int k = 0; k < 27; k++) spoke[k] = -1;
        auto root = [&](int i) {
            while (parent[i] != i) i = parent[i] = parent[parent[i]];
            return i;
        };
        for (int o = 0; o < 8; o++) {
            for (int n = 0; n < cornerTriangleCount[pattern[o]][o]; n++) {
                const int t = count++;
                parent[t] = t;
                for (int j = 0; j < 2; j++) {
                    const int key = cornerTriangles[pattern[o]][o][n][j];
                    if (spoke[key] < 0) {
                        spoke[key] = (int8_t)t;
                        continue;
                    }
                    int r = root(spoke[key]), q = root(t);
                    if (r != q) parent[q] = r;
                }
            }
        }
        int groups = 0;
        for (int t = 0; t < count; t++) groups += parent[t] == t;
        return groups;
    }

    // Whether the empty voxel i has no empty neighbour: a pocket of one voxel.
    bool lone(int64_t i) const {
        const int64_t plane = (int64_t)s.dimY * s.dimZ;
        const int x = (int)(i / plane), y = (int)(i / s.dimZ % s.dimY), z = (int)(i % s.dimZ);
        for (int k = 0; k < MolecularTables::neighborCount; k++) {
            const int8_t* d = MolecularTables::neighborOffsets[k];
            int ex = x + d[0], ey = y + d[1], ez = z + d[2];
            if (!s.inGrid(ex, ey, ez) || !solidAt(s.voxelIndex(ex, ey, ez))) return false;
        }
        return true;
    }

    // The voxel to fill where sheets touch at the solid voxel (x, y, z): of its empty
    // neighbours in grid order, the first that leaves one fan, shuts no empty neighbour in and
    // is no pocket of one voxel (which filling would take away), else the first that leaves
    // one fan and shuts none in, else the first that leaves one fan, else the first that
    // shuts none in; -1 for none.
    int64_t cornerMend(int x, int y, int z) const {
        const int64_t a = s.voxelIndex(x, y, z);
        int64_t best[4] = {-1, -1, -1, -1};
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                for (int dz = -1; dz <= 1; dz++) {
                    const int64_t e = s.voxelIndex(x + dx, y + dy, z + dz);
                    if (e == a || solidAt(e)) continue;
                    const bool shuts = shutsIn(e), mends = fans(a, e) <= 1;
                    const int rank = mends ? (shuts ? 2 : lone(e) ? 1 : 0) : shuts ? -1 : 3;
                    if (rank == 0) return e;
                    if (rank > 0 && best[rank] < 0) best[rank] = e;
                }
        for (int rank = 1; rank < 4; rank++)
            if (best[rank] >= 0) return best[rank];
        return -1;
    }

    // out[y dimZ + z] = the solid of voxel (x, y, z).
    void extractPlane(int x, uint8_t* out) const {
        const int64_t plane = (int64_t)s.dimY * s.dimZ;
        voxelplanes::unpackBits(bits.data(), x * plane, plane, out);
    }

    bool solidAt(int64_t i) const { return (bits[(size_t)(i >> 6)] >> (i & 63)) & 1; }
    void setSolid(int64_t i) { bits[(size_t)(i >> 6)] |= (uint64_t)1 << (i & 63); }

    int patternAt(int64_t cell, int64_t filled) const {
        int pattern = 0;
        for (int d = 0; d < 8; d++) {
            int64_t i = cell + step[d];
            if (i == filled || solidAt(i)) pattern |= 1 << d;
        }
        return pattern;
    }

    // Whether filling voxel i leaves an empty neighbour of it without any other empty
    // neighbour (a voxel off the grid counts as empty).
    bool shutsIn(int64_t i) const {
        namespace T = MolecularTables;
        const int64_t plane = (int64_t)s.dimY * s.dimZ;
        const int x = (int)(i / plane), y = (int)(i / s.dimZ % s.dimY), z = (int)(i % s.dimZ);
        for (int k = 0; k < T::neighborCount; k++) {
            const int8_t* d = T::neighborOffsets[k];
            int ex = x + d[0], ey = y + d[1], ez = z + d[2];
            if (!s.inGrid(ex, ey, ez) || solidAt(s.voxelIndex(ex, ey, ez))) continue;
            bool open = false;
            for (int n = 0; n < T::neighborCount && !open; n++) {
                const int8_t* e = T::neighborOffsets[n];
                int wx = ex + e[0], wy = ey + e[1], wz = ez + e[2];
                if (wx == x && wy == y && wz == z) continue;
                open = !s.inGrid(wx, wy, wz) || !solidAt(s.voxelIndex(wx, wy, wz));
            }
            if (!open) return true;
        }
        return false;
    }

    // Faces the triangulation puts on the edge of the cells[] (with the corners of the edge's
    // two voxels), the voxel filled taken as solid.
    int faces(const int64_t* cells, const int (*corners)[2], int cellCount, int64_t filled) const {
        int n = 0;
        for (int c = 0; c < cellCount; c++)
            n += edgeFaces[patternAt(cells[c], filled)][corners[c][0]][corners[c][1]];
        return n;
    }

    // Appends the voxel to fill for each edge from the solid voxel (x, y, z) to a following
    // neighbour that more than two faces (or one, or three) would use. Voxels on the sides of
    // the grid are left to the caps of the triangulation.
    void examine(int x, int y, int z, std::vector<int64_t>& fill, BlockCache& cache) const {
        if (x < 1 || y < 1 || z < 1 || x > s.dimX - 2 || y > s.dimY - 2 || z > s.dimZ - 2) return;
        const int64_t a = s.voxelIndex(x, y, z);
        if (!solidAt(a)) return;
        // Within the solid every cell around the voxel is full and gives no face.
        bool open = false;
        for (int k = 0; k < MolecularTables::neighborCount && !open; k++) {
            const int8_t* d = MolecularTables::neighborOffsets[k];
            open = !solidAt(s.voxelIndex(x + d[0], y + d[1], z + d[2]));
        }
        if (open) examineEdges(x, y, z, fill, cache);
    }

    // examine for an inner solid voxel with an empty neighbour.
    // Of the solid voxel at the centre of block b: bit k for each following neighbour k that
    // is solid and whose edge other than none or two faces would use, and the fans (bits 16 on).
    uint32_t blockInfo(uint32_t b) const {
        int pattern[8];  // of the cell in which the voxel is corner o
        patternsOf(b, pattern);
        uint32_t edges = 0;
        for (int k = 0; k < 13; k++) {
            const int* d = forward[k];
            if (!((b >> neighbourKey(d[0], d[1], d[2])) & 1)) continue;
            int n = 0;
            for (int c = 0; c < aroundCount[k]; c++)
                n += edgeFaces[pattern[around[k][c][0]]][around[k][c][0]][around[k][c][1]];
            if (n != 0 && n != 2) edges |= 1u << k;
        }
        const int f = fans(pattern);
        return edges | (uint32_t)(f > 255 ? 255 : f) << 16;
    }

    void examineEdges(int x, int y, int z, std::vector<int64_t>& fill, BlockCache& cache) const {
        const uint32_t info = cache.info(*this, block(x, y, z));
        if ((info & 0xffff) == 0 && (info >> 16) <= 1) return;
        const int64_t a = s.voxelIndex(x, y, z);
        for (int k = 0; k < 13; k++) {
            if (!((info >> k) & 1)) continue;
            const int* d = forward[k];
            int bx = x + d[0], by = y + d[1], bz = z + d[2];
            if (bx > s.dimX - 2 || by < 1 || by > s.dimY - 2 || bz < 1 || bz > s.dimZ - 2) continue;
            // The cells holding both voxels.
            int64_t cells[4];
            int corners[4][2];
            const int cellCount = aroundCount[k];
            for (int c = 0; c < cellCount; c++) {
                cells[c] = a - step[around[k][c][0]];
                corners[c][0] = around[k][c][0];
                corners[c][1] = around[k][c][1];
            }
            // The empty corners of those cells in grid order; the first that mends the edge.
            int64_t empty[16];
            int emptyCount = 0;
            for (int c = 0; c < cellCount; c++)
                for (int k = 0; k < 8; k++) {
                    int64_t i = cells[c] + step[k];
                    bool known = solidAt(i);
                    for (int j = 0; j < emptyCount && !known; j++) known = empty[j] == i;
                    if (!known) empty[emptyCount++] = i;
                }
            // Rather one that shuts no empty neighbour in on its own (a new cavity voxel).
            std::sort(empty, empty + emptyCount);
            int64_t choice = emptyCount ? empty[0] : -1, mends = -1;
            for (int j = 0; j < emptyCount; j++) {
                int m = faces(cells, corners, cellCount, empty[j]);
                if (m != 0 && m != 2) continue;
                if (mends < 0) mends = empty[j];
                if (!shutsIn(empty[j])) {
                    choice = empty[j];
                    mends = -1;
                    break;
                }
            }
            if (mends >= 0) choice = mends;
            if (choice >= 0) fill.push_back(choice);
        }
        if ((info >> 16) <= 1) return;
        const int64_t corner = cornerMend(x, y, z);
        if (corner >= 0) fill.push_back(corner);
    }
};

uint32_t BlockCache::info(const EdgeMender& m, uint32_t block) {
    if (keys.empty()) {
        keys.assign(size, 0);
        values.assign(size, 0);
    }
    const size_t slot = (size_t)((block * 2654435761u) >> 18) & (size - 1);
    if (keys[slot] == block + 1) return values[slot];
    keys[slot] = block + 1;
    return values[slot] = m.blockInfo(block);
}

}  // namespace

bool MolecularSurface::solidHasContacts(std::vector<uint64_t>& bits,
                                        const std::vector<int>& planes) const {
    if (planes.empty() || dimX < 3 || dimY < 3 || dimZ < 3 ||
        bits.size() != (size_t)((voxelCount() + 63) / 64 + 1))
        return false;
    EdgeMender finder(*this, false, &bits);
    // The bits go back however the check ends.
    struct GiveBack {
        std::vector<uint64_t>& to;
        std::vector<uint64_t>& from;
        ~GiveBack() { to.swap(from); }
    } giveBack{bits, finder.bits};
    std::atomic<bool> found(false);
    try {
        surfacethreads::parallelFor(0, (int64_t)planes.size(), 1, [&](int64_t b, int64_t e) {
            BlockCache cache;
            std::vector<int64_t> fill;
            for (int64_t k = b; k < e && !found; k++)
                for (int y = 1; y + 1 < dimY && fill.empty(); y++)
                    for (int z = 1; z + 1 < dimZ && fill.empty(); z++)
                        finder.examine(planes[(size_t)k], y, z, fill, cache);
            if (!fill.empty()) found = true;
        });
    } catch (const std::bad_alloc&) {
        return true;
    }
    return found;
}

int64_t MolecularSurface::closeSolidContacts(int kind, int* rounds) {
    if (rounds) *rounds = 0;
    // The voxels on the grid's sides are left to the triangulation's caps.
    if (!grid || dimX < 3 || dimY < 3 || dimZ < 3) return 0;
    const bool inMark = kind == Ses;
    EdgeMender finder(*this, inMark);

    // First round over every voxel, one list per x plane so the order is that of the grid:
    // the solid voxels with an empty neighbour, found from the planes of the solid.
    const int64_t plane = (int64_t)dimY * dimZ;
    std::vector<std::vector<int64_t>> planes((size_t)dimX);
    surfacethreads::parallelFor(1, dimX - 1, 1, [&](int64_t b, int64_t e) {
        std::vector<uint8_t> buffers[3];
        for (std::vector<uint8_t>& buffer : buffers) buffer.resize((size_t)plane);
        uint8_t *lo = buffers[0].data(), *mid = buffers[1].data(), *hi = buffers[2].data();
        finder.extractPlane((int)b - 1, lo);
        finder.extractPlane((int)b, mid);
        finder.extractPlane((int)b + 1, hi);
        voxelplanes::Interior interior(dimY, dimZ);
        BlockCache cache;
        for (int64_t x = b; x < e; x++) {
            interior.run(lo, mid, hi, [&](int y, const uint8_t* full) {
                if (y < 1 || y + 1 >= dimY) return;
                const uint8_t* in = mid + (size_t)y * dimZ;
                for (int z = 1; z + 1 < dimZ; z++)
                    if (in[z] & !full[z])
                        finder.examineEdges((int)x, y, z, planes[(size_t)x], cache);
            });
            uint8_t* t = lo;
            lo = mid;
            mid = hi;
            hi = t;
            if (x + 1 < e) finder.extractPlane((int)x + 2, hi);
        }
    });
    std::vector<int64_t> fill;
    for (const std::vector<int64_t>& p : planes) fill.insert(fill.end(), p.begin(), p.end());
    planes.clear();

    int64_t filled = 0;
    BlockCache cache;
    while (!fill.empty()) {
        std::sort(fill.begin(), fill.end());
        fill.erase(std::unique(fill.begin(), fill.end()), fill.end());
        // A filled voxel without an atom takes that of its first solid neighbour.
        std::vector<int> atoms(fill.size());
        for (size_t k = 0; k < fill.size(); k++) {
            int64_t i = fill[k];
            atoms[k] = grid[i].atom;
            int x = (int)(i / plane), y = (int)(i / dimZ % dimY), z = (int)(i % dimZ);
            for (int n = 0; atoms[k] < 0 && n < MolecularTables::neighborCount; n++) {
                const int8_t* d = MolecularTables::neighborOffsets[n];
                if (inGrid(x + d[0], y + d[1], z + d[2]) &&
                    finder.solidAt(voxelIndex(x + d[0], y + d[1], z + d[2])))
                    atoms[k] = voxel(x + d[0], y + d[1], z + d[2]).atom;
            }
        }
        for (size_t k = 0; k < fill.size(); k++) {
            Voxel& v = grid[fill[k]];
            if (inMark)
                v.mark = 1;
            else
                v.solid = 1;
            v.atom = atoms[k];
            finder.setSolid(fill[k]);
        }
        filled += (int64_t)fill.size();
        if (rounds) ++*rounds;

        // Only the edges of voxels next to a filled one can have changed.
        std::vector<int64_t> blocks;
        blocks.reserve(fill.size() * 27);
        for (int64_t i : fill) {
            int x = (int)(i / plane), y = (int)(i / dimZ % dimY), z = (int)(i % dimZ);
            for (int dx = -1; dx <= 1; dx++)
                for (int dy = -1; dy <= 1; dy++)
                    for (int dz = -1; dz <= 1; dz++)
                        if (inGrid(x + dx, y + dy, z + dz))
                            blocks.push_back(voxelIndex(x + dx, y + dy, z + dz));
        }
        std::sort(blocks.begin(), blocks.end());
        blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
        fill.clear();
        for (int64_t i : blocks)
            finder.examine((int)(i / plane), (int)(i / dimZ % dimY), (int)(i % dimZ), fill, cache);
    }
    return filled;
}
