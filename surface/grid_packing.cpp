// Packing a grid away between commands: runs of voxels compressed with zstd, one run per task.
// The grid's cleared voxels are zero bits and its atoms come in runs, so a grid packs to a few
// percent of its resident size.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_createCCtx_advanced
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "surface/large_blocks.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "surface/voxel_planes.h"

namespace {

// Fast settings: packing runs when a command ends, unpacking when the next one starts.
constexpr int kPackLevel = 1;

// A compression context whose room is blocks of its own: freed on a worker thread, heap room
// would stay resident beside the mesh that the packing makes room for. Null without memory.
void* contextAlloc(void*, size_t bytes) { return largeblocks::allocateZeroed(bytes); }
void contextFree(void*, void* p) { largeblocks::releaseZeroed(p); }
struct ContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
using PackContext = std::unique_ptr<ZSTD_CCtx, ContextFree>;  // freed also when a run throws
PackContext createContext() {
    return PackContext(
        ZSTD_createCCtx_advanced(ZSTD_customMem{contextAlloc, contextFree, nullptr}));
}

}  // namespace

// Runs of a grid of count voxels.
static int64_t runsOf(int64_t count) {
    return (count + MolecularSurface::packedGridRun - 1) / MolecularSurface::packedGridRun;
}

// Voxels first .. first + packedGridRun - 1 of a grid of count voxels, in bytes.
static size_t runBytes(int64_t first, int64_t count) {
    return (size_t)(std::min(count, first + MolecularSurface::packedGridRun) - first) *
           sizeof(Voxel);
}

// Unpacks the packed run `in` of `bytes` bytes into `to` (its cleared pages left alone); false
// when it does not unpack. scratch holds a run.
static bool unpackRun(const std::vector<unsigned char>& in, Voxel* to, size_t bytes,
                      Voxel* scratch) {
    const size_t n = ZSTD_decompress(scratch, bytes, in.data(), in.size());
    if (ZSTD_isError(n) || n != bytes) return false;
    largeblocks::copyIntoZeroed(to, scratch, bytes);
    return true;
}

// Compresses `bytes` bytes of the grid from voxel `first` into out as one zstd frame, reading
// only the pages that may hold other than cleared voxels: a zero page stands in for the
// others, which a read would make resident. False when zstd fails.
static bool packRun(ZSTD_CCtx* context, const Voxel* grid, int64_t first, size_t bytes,
                    const voxelplanes::WrittenPages& pages, std::vector<unsigned char>& out) {
    static const std::vector<Voxel> zeros(largeblocks::pageBytes() / sizeof(Voxel) + 1,
                                          voxelplanes::clearedVoxel());
    if (ZSTD_isError(ZSTD_CCtx_reset(context, ZSTD_reset_session_only)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, kPackLevel)) ||
        ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context, bytes)))
        return false;
    // The frame goes out through a small buffer: a grid packs to a few percent of its size.
    std::vector<unsigned char> chunk((size_t)1 << 16);
    ZSTD_outBuffer to = {chunk.data(), chunk.size(), 0};
    out.clear();
    auto drain = [&] {
        out.insert(out.end(), chunk.begin(), chunk.begin() + (ptrdiff_t)to.pos);
        to.pos = 0;
    };
    bool ok = true;
    const int64_t end = first + (int64_t)(bytes / sizeof(Voxel));
    pages.split(first, end, [&](int64_t b, int64_t e, bool written) {
        const Voxel* from = written ? grid + b : zeros.data();
        ZSTD_inBuffer in = {from, (size_t)(e - b) * sizeof(Voxel), 0};
        while (ok && in.pos < in.size) {
            ok = !ZSTD_isError(ZSTD_compressStream2(context, &to, &in, ZSTD_e_continue));
            if (to.pos == to.size) drain();
        }
    });
    ZSTD_inBuffer none = {nullptr, 0, 0};
    for (size_t left = 1; ok && left != 0;) {
        left = ZSTD_compressStream2(context, &to, &none, ZSTD_e_end);
        ok = !ZSTD_isError(left);
        drain();
    }
    return ok;
}

// The stretch of each z row of the grid from its first to its last word other than the
// cleared one, read on the grid's written pages only, laid out one after another; false
// without memory for the rows.
static bool layOutWords(const MolecularSurface& s, const voxelplanes::WrittenPages& pages,
                        PackedWords& out) {
    const int64_t rows = (int64_t)s.dimX * s.dimY, nz = s.dimZ;
    try {
        out.rows.assign((size_t)rows, WordRow());
    } catch (const std::bad_alloc&) {
        return false;
    }
    const Voxel* const grid = s.grid;
    WordRow* const row = out.rows.data();
    surfacethreads::parallelFor(0, rows, 1024, [&](int64_t b, int64_t e) {
        for (int64_t r = b; r < e; r++) {
            // The written parts of the row, then its first word other than the cleared one
            // from each end.
            int64_t lo = nz, hi = 0;
            pages.forWritten(r * nz, (r + 1) * nz, [&](int64_t from, int64_t to) {
                from -= r * nz;
                to -= r * nz;
                const Voxel* v = grid + r * nz;
                if (from < lo) {
                    int64_t i = from;
                    while (i < to && !v[i].word) i++;
                    if (i < to) lo = i;
                }
                if (to > hi) {
                    int64_t i = to;
                    while (i > from && !v[i - 1].word) i--;
                    if (i > from) hi = i;
                }
            });
            if (lo < hi) {
                row[r].lo = (int32_t)lo;
                row[r].hi = (int32_t)hi;
            }
        }
    });
    size_t at = 0;
    for (int64_t r = 0; r < rows; r++) {
        row[r].offset = (int64_t)at - row[r].lo;
        at += (size_t)(row[r].hi - row[r].lo);
    }
    out.count = at;
    return true;
}

// A word with its solid flag cleared never has all bits set: the free slot of a tile's set.
constexpr uint32_t kNoWord = 0xffffffffu;
constexpr uint32_t kWordBits = 0x7fffffffu;  // a word but for its solid flag

// The distinct words (solid flag cleared) of the stretches of tile `tile`'s rows, sorted, into
// table[0 .. count); false when there are more than a table holds.
static bool tileWords(const MolecularSurface& s, const PackedWords& w, int64_t tile,
                      uint32_t* table, int& count) {
    constexpr int kSlots = 2 * PackedWords::wordTableSize;  // a power of two
    const int tilesY = PackedWords::tilesAlong(s.dimY);
    const int64_t x = tile / tilesY, y0 = tile % tilesY * PackedWords::wordTileRows;
    const int64_t y1 = std::min<int64_t>(s.dimY, y0 + PackedWords::wordTileRows);
    uint32_t slot[kSlots];
    std::fill(slot, slot + kSlots, kNoWord);
    count = 0;
    uint32_t last = kNoWord;  // runs of voxels share their word
    for (int64_t y = y0; y < y1; y++) {
        const int64_t r = x * s.dimY + y;
        const WordRow& row = w.rows[(size_t)r];
        const Voxel* v = s.grid + r * s.dimZ;
        for (int64_t z = row.lo; z < row.hi; z++) {
            const uint32_t m = v[z].word & kWordBits;
            if (m == last) continue;
            last = m;
            uint32_t h = (m * 0x9e3779b1u) >> 24;
            while (slot[h] != kNoWord && slot[h] != m) h = (h + 1) & (kSlots - 1);
            if (slot[h] == m) continue;
            if (count == PackedWords::wordTableSize) return false;
            slot[h] = m;
            table[count++] = m;
        }
    }
    std::sort(table, table + count);
    return true;
}

// The tables of the tiles' words for words kept a byte each; false (the tables empty) when a
// tile has more distinct words than a table holds or there is no memory.
static bool layOutTables(const MolecularSurface& s, PackedWords& w) {
    const int64_t tiles = (int64_t)s.dimX * PackedWords::tilesAlong(s.dimY);
    auto fail = [&w] {
        std::vector<uint32_t>().swap(w.tables);
        std::vector<uint32_t>().swap(w.tileStart);
        return false;
    };
    std::atomic<bool> fits(true);
    try {
        w.tileStart.assign((size_t)tiles + 1, 0);
        // Their sizes first, then the tables in place.
        surfacethreads::parallelFor(0, tiles, 64, [&](int64_t b, int64_t e) {
            uint32_t table[PackedWords::wordTableSize];
            for (int64_t t = b; t < e && fits; t++) {
                int count = 0;
                if (!tileWords(s, w, t, table, count)) fits = false;
                w.tileStart[(size_t)t + 1] = (uint32_t)count;
            }
        });
        if (!fits) return fail();
        for (int64_t t = 0; t < tiles; t++) w.tileStart[(size_t)t + 1] += w.tileStart[(size_t)t];
        w.tables.assign(w.tileStart[(size_t)tiles], 0);
        surfacethreads::parallelFor(0, tiles, 64, [&](int64_t b, int64_t e) {
            for (int64_t t = b; t < e; t++) {
                int count = 0;
                tileWords(s, w, t, w.tables.data() + w.tileStart[(size_t)t], count);
            }
        });
    } catch (const std::bad_alloc&) {
        return fail();
    }
    return true;
}

// Copies the words of the grid's voxels first .. end - 1 that lie in the rows' stretches into
// the rows' data (whole words or bytes).
static void copyWords(const MolecularSurface& s, int64_t first, int64_t end, PackedWords& w) {
    const int64_t nz = s.dimZ, r0 = first / nz, r1 = (end - 1) / nz;
    const int tilesY = PackedWords::tilesAlong(s.dimY);
    const size_t wordBytes = w.data ? sizeof(uint32_t) : 1;
    unsigned char* const data = w.data ? (unsigned char*)w.data : w.bytes;
    // The rows' words lie one after another: their pages are made resident at once.
    const WordRow &a = w.rows[(size_t)r0], &b = w.rows[(size_t)r1];
    const int64_t begin = a.offset + std::clamp<int64_t>(first - r0 * nz, a.lo, a.hi),
                  stop = b.offset + std::clamp<int64_t>(end - r1 * nz, b.lo, b.hi);
    if (stop > begin)
        largeblocks::prepareWrite(data + begin * wordBytes, (size_t)(stop - begin) * wordBytes);
    for (int64_t r = r0; r <= r1; r++) {
        const WordRow& row = w.rows[(size_t)r];
        const int64_t lo = std::max<int64_t>(row.lo, first - r * nz),
                      hi = std::min<int64_t>(row.hi, end - r * nz);
        const Voxel* from = s.grid + r * nz;
        if (w.data) {
            uint32_t* to = w.data + row.offset;
            for (int64_t z = lo; z < hi; z++) to[z] = from[z].word;
            continue;
        }
        const int64_t tile = r / s.dimY * tilesY + r % s.dimY / PackedWords::wordTileRows;
        const uint32_t* table = w.tables.data() + w.tileStart[(size_t)tile];
        const uint32_t* tableEnd = w.tables.data() + w.tileStart[(size_t)tile + 1];
        uint8_t* to = w.bytes + row.offset;
        uint32_t last = kNoWord;
        uint8_t place = 0;
        for (int64_t z = lo; z < hi; z++) {
            const uint32_t word = from[z].word, m = word & kWordBits;
            if (m != last) {
                last = m;
                place = (uint8_t)(std::lower_bound(table, tableEnd, m) - table);
            }
            to[z] = (uint8_t)(place | ((word >> 24) & 0x80u));
        }
    }
}

// The values pack as the voxels do: four bytes each, all zero bits when cleared.
static_assert(sizeof(Voxel::Value) == sizeof(Voxel), "a value packs as a voxel");
static const Voxel* valuesAsVoxels(const Voxel::Value* v) {
    return reinterpret_cast<const Voxel*>(v);
}

// The runs of a zeroed block of count voxels into packed, a zstd frame a run, over the
// threads; after(r, first, bytes) follows the packing of run r. False when zstd fails or there
// is no memory.
template <class After>
static bool packRuns(const Voxel* data, int64_t count, const voxelplanes::WrittenPages& pages,
                     std::vector<std::vector<unsigned char>>& packed, After after) {
    std::atomic<bool> ok(true);
    try {
        packed.assign((size_t)runsOf(count), {});
        surfacethreads::parallelFor(0, (int64_t)packed.size(), 1, [&](int64_t b, int64_t e) {
            const PackContext context = createContext();
            if (!context) {
                ok = false;
                return;
            }
            std::vector<unsigned char> out;
            for (int64_t r = b; r < e && ok; r++) {
                const int64_t first = r * MolecularSurface::packedGridRun;
                const size_t bytes = runBytes(first, count);
                if (!packRun(context.get(), data, first, bytes, pages, out)) {
                    ok = false;
                    break;
                }
                packed[(size_t)r].assign(out.begin(), out.end());
                after(r, first, bytes);
            }
        });
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    return ok;
}

// The runs of the grid's values into packed; false when zstd fails or there is no memory.
static bool packValues(const MolecularSurface& s, std::vector<std::vector<unsigned char>>& packed) {
    const Voxel* const values = valuesAsVoxels(s.values);
    const voxelplanes::WrittenPages pages(values, s.voxelCount());
    return packRuns(values, s.voxelCount(), pages, packed, [](int64_t, int64_t, size_t) {});
}

// packGrid, and with keepWords packGridKeepingWords: the words are copied run by run before
// the run's pages are given back, so that they come as the grid goes. The values (when the
// grid has them) are packed first, and given back once the whole grid is packed.
static bool pack(MolecularSurface& s, bool keepWords) {
    if (!s.grid || s.gridPacked()) return false;
    const int64_t count = s.voxelCount();
    const int64_t runs = runsOf(count);
    const int64_t runVoxels = MolecularSurface::packedGridRun;
    Voxel* const grid = s.grid;
    std::vector<std::vector<unsigned char>> packedValues;
    if (s.values && !packValues(s, packedValues)) return false;
    const voxelplanes::WrittenPages pages(s);
    PackedWords words;
    if (keepWords) {
        if (!layOutWords(s, pages, words)) return false;
        // At least one word, so that a grid whose words are all cleared still has them.
        const size_t n = std::max<size_t>(words.count, 1);
        if (layOutTables(s, words))
            words.bytes = static_cast<uint8_t*>(largeblocks::allocateZeroed(n));
        else
            words.data = static_cast<uint32_t*>(largeblocks::allocateZeroed(n * sizeof(uint32_t)));
        if (!words.kept()) return false;
    }
    std::vector<std::vector<unsigned char>> packed;
    std::vector<uint8_t> released;  // per run: its pages given back once packed
    bool ok = true;
    try {
        released.assign((size_t)runs, 0);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    ok = ok && packRuns(grid, count, pages, packed, [&](int64_t r, int64_t first, size_t bytes) {
        if (words.kept()) copyWords(s, first, first + (int64_t)(bytes / sizeof(Voxel)), words);
        // Run by run, so that the grid's memory goes as the packed one (and the words) comes.
        largeblocks::releasePages(grid + first, bytes);
        released[(size_t)r] = 1;
    });
    if (!ok) {
        largeblocks::releaseZeroed(words.data);
        largeblocks::releaseZeroed(words.bytes);
        // The runs already given back come back from their packed copies; should that fail
        // too, the grid is dropped as a whole (a later command lays out a new one).
        bool restored = true;
        try {
            largeblocks::PageArray<Voxel> scratch((size_t)runVoxels);
            for (int64_t r = 0; r < runs && restored; r++) {
                if (released.empty() || !released[(size_t)r]) continue;
                const int64_t first = r * runVoxels;
                restored = unpackRun(packed[(size_t)r], grid + first, runBytes(first, count),
                                     scratch.data());
            }
        } catch (const std::bad_alloc&) {
            restored = false;
        }
        if (!restored) s.releaseGrid();
        return false;
    }
    largeblocks::releaseZeroed(grid);
    s.grid = nullptr;
    largeblocks::releaseZeroed(s.values);
    s.values = nullptr;
    s.packedGrid.swap(packed);
    s.packedValues.swap(packedValues);
    s.releaseVoxelWords();
    s.packedWords = std::move(words);
    return true;
}

bool MolecularSurface::packGrid() { return pack(*this, false); }

bool MolecularSurface::packGridKeepingWords() { return pack(*this, true); }

// Unpacks the runs into a zeroed block of count voxels (only the pages with other than cleared
// ones become resident); null when they do not unpack or there is no memory.
static Voxel* unpackRuns(const std::vector<std::vector<unsigned char>>& packed, int64_t count) {
    const int64_t runs = runsOf(count);
    if (count <= 0 || (int64_t)packed.size() != runs) return nullptr;
    Voxel* out = static_cast<Voxel*>(largeblocks::allocateZeroed((size_t)count * sizeof(Voxel)));
    if (!out) return nullptr;
    std::atomic<bool> ok(true);
    try {
        surfacethreads::parallelFor(0, runs, 1, [&](int64_t b, int64_t e) {
            // Each run unpacks into a block of its own and only its pages with a voxel other
            // than the cleared one are copied, so the cleared parts stay off the memory.
            largeblocks::PageArray<Voxel> scratch((size_t)MolecularSurface::packedGridRun);
            for (int64_t r = b; r < e && ok; r++) {
                const int64_t first = r * MolecularSurface::packedGridRun;
                if (!unpackRun(packed[(size_t)r], out + first, runBytes(first, count),
                               scratch.data()))
                    ok = false;
            }
        });
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        largeblocks::releaseZeroed(out);
        return nullptr;
    }
    return out;
}

bool MolecularSurface::unpackGrid() {
    if (!gridPacked()) return true;
    if (grid) return false;  // a packed grid never lives beside a grid
    const int64_t count = voxelCount();
    Voxel* out = unpackRuns(packedGrid, count);
    if (!out) return false;
    Voxel* outValues = nullptr;
    if (!packedValues.empty() && !(outValues = unpackRuns(packedValues, count))) {
        largeblocks::releaseZeroed(out);
        return false;
    }
    grid = out;
    values = reinterpret_cast<Voxel::Value*>(outValues);
    std::vector<std::vector<unsigned char>>().swap(packedGrid);
    std::vector<std::vector<unsigned char>>().swap(packedValues);
    releaseVoxelWords();  // the grid may be written from now on
    return true;
}
