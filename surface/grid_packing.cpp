// Packing a grid away between commands: runs of voxels compressed with zstd, one run per task.
// The grid's cleared voxels are zero bits and its atoms come in runs, so a grid packs to a few
// percent of its resident size.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_createCCtx_advanced
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "surface/grid_packing.h"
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

// The stretch of the grid's z rows r0 .. r1 - 1 from their first to their last word other than
// the cleared one, read on the grid's written pages only, into row[0 .. r1 - r0) (lo and hi).
static void rowStretches(const Voxel* grid, const voxelplanes::WrittenPages& pages, int64_t nz,
                         int64_t r0, int64_t r1, WordRow* row) {
    surfacethreads::parallelFor(r0, r1, 1024, [&](int64_t b, int64_t e) {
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
            WordRow& w = row[r - r0];
            w = WordRow();
            if (lo < hi) {
                w.lo = (int32_t)lo;
                w.hi = (int32_t)hi;
            }
        }
    });
}

// The rows' stretches one after another from word at on; at moves past them.
static void layOutRows(WordRow* row, int64_t rows, size_t& at) {
    for (int64_t r = 0; r < rows; r++) {
        row[r].offset = (int64_t)at - row[r].lo;
        at += (size_t)(row[r].hi - row[r].lo);
    }
}

// The stretches of every row of the grid, laid out one after another; false without memory
// for the rows.
static bool layOutWords(const MolecularSurface& s, const voxelplanes::WrittenPages& pages,
                        PackedWords& out) {
    const int64_t rows = (int64_t)s.dimX * s.dimY;
    try {
        out.rows.assign((size_t)rows, WordRow());
    } catch (const std::bad_alloc&) {
        return false;
    }
    rowStretches(s.grid, pages, s.dimZ, 0, rows, out.rows.data());
    size_t at = 0;
    layOutRows(out.rows.data(), rows, at);
    out.count = at;
    return true;
}

// A word with its solid flag cleared never has all bits set: the free slot of a tile's set.
constexpr uint32_t kNoWord = 0xffffffffu;
constexpr uint32_t kWordBits = 0x7fffffffu;  // a word but for its solid flag

// The words of the stretches of a tile's n rows a byte each: row[k] is the stretch of the row
// whose voxels begin at grid + k nz, and its bytes go to bytes + row[k].offset. The distinct
// words (solid flag cleared) go to table[0 .. count) in the order they first come. False when
// there are more than a table holds.
static bool tileBytes(const Voxel* grid, int64_t nz, const WordRow* row, int64_t n,
                      uint8_t* bytes, uint32_t* table, int& count) {
    constexpr int kSlots = 2 * PackedWords::wordTableSize;
    static_assert(kSlots == 256, "the slot is the hash's top 8 bits");
    uint32_t slot[kSlots];
    uint8_t place[kSlots];
    std::fill(slot, slot + kSlots, kNoWord);
    count = 0;
    uint32_t last = kNoWord;  // runs of voxels share their word
    uint8_t lastPlace = 0;
    for (int64_t k = 0; k < n; k++) {
        const Voxel* v = grid + k * nz;
        uint8_t* to = bytes + row[k].offset;
        for (int64_t z = row[k].lo; z < row[k].hi; z++) {
            const uint32_t word = v[z].word, m = word & kWordBits;
            if (m != last) {
                last = m;
                uint32_t h = (m * 0x9e3779b1u) >> 24;
                while (slot[h] != kNoWord && slot[h] != m) h = (h + 1) & (kSlots - 1);
                if (slot[h] != m) {
                    if (count == PackedWords::wordTableSize) return false;
                    slot[h] = m;
                    place[h] = (uint8_t)count;
                    table[count++] = m;
                }
                lastPlace = place[h];
            }
            to[z] = (uint8_t)(lastPlace | ((word >> 24) & 0x80u));
        }
    }
    return true;
}

// The words of planes x0 .. x1 - 1 a byte each (their rows laid out in w.rows), and their
// tiles' tables appended to w's (w.tileStart holds the tiles before x0 and one entry past
// them); grid + k nz holds the voxels of row x0 ny + k. False when a tile has more distinct
// words than a table holds (the planes' tiles are then left out, their bytes undefined) or
// there is no memory.
static bool addTileBytes(const Voxel* grid, int64_t ny, int64_t nz, int64_t x0, int64_t x1,
                         PackedWords& w) {
    const int64_t tilesY = PackedWords::tilesAlong((int)ny), t0 = x0 * tilesY,
                  t1 = x1 * tilesY;
    if ((int64_t)w.tileStart.size() != t0 + 1 || !w.bytes) return false;
    const WordRow* rows = w.rows.data() + x0 * ny;
    // Blocks of tiles, each gathering its tables apart until the sizes are known.
    constexpr int64_t kBlockTiles = 64;
    const int64_t blocks = (t1 - t0 + kBlockTiles - 1) / kBlockTiles;
    std::atomic<bool> fits(true);
    try {
        std::vector<std::vector<uint32_t>> blockTables((size_t)blocks);
        w.tileStart.resize((size_t)t1 + 1, 0);
        surfacethreads::parallelFor(0, blocks, 1, [&](int64_t b, int64_t e) {
            uint32_t table[PackedWords::wordTableSize];
            for (int64_t k = b; k < e && fits; k++) {
                std::vector<uint32_t>& out = blockTables[(size_t)k];
                const int64_t end = std::min(t1, t0 + (k + 1) * kBlockTiles);
                for (int64_t t = t0 + k * kBlockTiles; t < end && fits; t++) {
                    const int64_t x = t / tilesY, y = t % tilesY * PackedWords::wordTileRows;
                    const int64_t first = (x - x0) * ny + y;
                    const int64_t n = std::min<int64_t>(ny - y, PackedWords::wordTileRows);
                    int count = 0;
                    if (!tileBytes(grid + first * nz, nz, rows + first, n, w.bytes, table,
                                   count)) {
                        fits = false;
                        break;
                    }
                    w.tileStart[(size_t)t + 1] = (uint32_t)count;
                    out.insert(out.end(), table, table + count);
                }
            }
        });
        if (fits) {
            for (int64_t t = t0; t < t1; t++) w.tileStart[(size_t)t + 1] += w.tileStart[(size_t)t];
            for (const std::vector<uint32_t>& b : blockTables)
                w.tables.insert(w.tables.end(), b.begin(), b.end());
        }
    } catch (const std::bad_alloc&) {
        fits = false;
    }
    if (!fits) {
        w.tileStart.resize((size_t)t0 + 1);
        w.tables.resize(w.tileStart[(size_t)t0]);
    }
    return fits;
}

// The words of the whole grid a byte each with the tiles' tables, into a block of w.count
// bytes; false (w.bytes null, no tables) when a tile has more distinct words than a table
// holds or there is no memory.
static bool keepWordBytes(const MolecularSurface& s, PackedWords& w) {
    w.bytes = static_cast<uint8_t*>(largeblocks::allocateZeroed(std::max<size_t>(w.count, 1)));
    bool ok = w.bytes != nullptr;
    try {
        if (ok) w.tileStart.assign(1, 0);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok && w.count > 0)
        largeblocks::prepareWrite(w.bytes, w.count);  // the rows' bytes lie one after another
    ok = ok && addTileBytes(s.grid, s.dimY, s.dimZ, 0, s.dimX, w);
    if (!ok) {
        largeblocks::releaseZeroed(w.bytes);
        w.bytes = nullptr;
        std::vector<uint32_t>().swap(w.tables);
        std::vector<uint32_t>().swap(w.tileStart);
    }
    return ok;
}

// Copies the words of the grid's voxels first .. end - 1 that lie in the rows' stretches into
// the kept whole words; the grid's voxel 0 is that of row `shift` of the kept rows.
static void copyWords(const Voxel* grid, int64_t nz, int64_t shift, int64_t first, int64_t end,
                      PackedWords& w) {
    const int64_t r0 = first / nz, r1 = (end - 1) / nz;
    const WordRow* const rows = w.rows.data() + shift;
    // The rows' words lie one after another: their pages are made resident at once.
    const WordRow &a = rows[r0], &b = rows[r1];
    const int64_t begin = a.offset + std::clamp<int64_t>(first - r0 * nz, a.lo, a.hi),
                  stop = b.offset + std::clamp<int64_t>(end - r1 * nz, b.lo, b.hi);
    if (stop > begin)
        largeblocks::prepareWrite(w.data + begin, (size_t)(stop - begin) * sizeof(uint32_t));
    for (int64_t r = r0; r <= r1; r++) {
        const WordRow& row = rows[r];
        const int64_t lo = std::max<int64_t>(row.lo, first - r * nz),
                      hi = std::min<int64_t>(row.hi, end - r * nz);
        const Voxel* from = grid + r * nz;
        uint32_t* to = w.data + row.offset;
        for (int64_t z = lo; z < hi; z++) to[z] = from[z].word;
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
        // A byte a word where the tiles allow, else whole words (at least one, so that a grid
        // whose words are all cleared still has them).
        if (!keepWordBytes(s, words))
            words.data = static_cast<uint32_t*>(largeblocks::allocateZeroed(
                std::max<size_t>(words.count, 1) * sizeof(uint32_t)));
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
        if (words.data)
            copyWords(grid, s.dimZ, 0, first, first + (int64_t)(bytes / sizeof(Voxel)), words);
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

PlanePacker::PlanePacker(const MolecularSurface& whole)
    : ny_(whole.dimY), nz_(whole.dimZ), count_(whole.voxelCount()) {
    try {
        packed_.resize((size_t)runsOf(count_));
        words_.rows.assign((size_t)whole.dimX * whole.dimY, WordRow());
        words_.tileStart.assign(1, 0);
    } catch (const std::bad_alloc&) {
        ok_ = false;
        return;
    }
    // Room for a byte of every voxel: only the pages the rows' words take become resident.
    words_.bytes = static_cast<uint8_t*>(largeblocks::allocateZeroed(wordRoom(1)));
    staging_ = static_cast<Voxel*>(
        largeblocks::allocateZeroed((size_t)MolecularSurface::packedGridRun * sizeof(Voxel)));
    ok_ = words_.bytes && staging_;
}

PlanePacker::~PlanePacker() {
    largeblocks::releaseZeroed(words_.data);
    largeblocks::releaseZeroed(words_.bytes);
    largeblocks::releaseZeroed(staging_);
}

bool PlanePacker::add(const MolecularSurface& part, int partFirst, int x0, int x1) {
    if (!ok_ || !part.grid || x0 != next_ || x1 <= x0 || partFirst < 0 || partFirst > x0 ||
        x1 - partFirst > part.dimX || part.dimY != ny_ || part.dimZ != nz_ ||
        (int64_t)x1 * ny_ * nz_ > count_)
        return ok_ = false;
    const int64_t plane = ny_ * nz_, shift = (int64_t)partFirst * plane;  // whole less part index
    const int64_t a = (int64_t)x0 * plane, b = (int64_t)x1 * plane;
    const voxelplanes::WrittenPages pages(part);

    // The rows' stretches follow those of the planes before, as the whole grid lays them out.
    WordRow* rows = words_.rows.data() + (int64_t)x0 * ny_;
    const int64_t pr0 = (int64_t)(x0 - partFirst) * ny_, pr1 = (int64_t)(x1 - partFirst) * ny_;
    rowStretches(part.grid, pages, nz_, pr0, pr1, rows);
    layOutRows(rows, pr1 - pr0, wordsAt_);
    // A tile of more distinct words than a byte names: the words kept so far become whole.
    if (words_.bytes) {
        const int64_t begin = rows[0].offset + rows[0].lo;
        if ((int64_t)wordsAt_ > begin)
            largeblocks::prepareWrite(words_.bytes + begin, wordsAt_ - (size_t)begin);
        if (!addTileBytes(part.grid + pr0 * nz_, ny_, nz_, x0, x1, words_) &&
            !keepWholeWords((int64_t)x0 * ny_))
            return ok_ = false;
    }
    if (words_.data)
        surfacethreads::parallelFor(pr0, pr1, 256, [&](int64_t r, int64_t e) {
            copyWords(part.grid, nz_, (int64_t)partFirst * ny_, r * nz_, e * nz_, words_);
        });

    // The runs within the planes are packed from the part; a run across their first or last
    // plane gathers in the staging block until its last voxel has come.
    const int64_t R = MolecularSurface::packedGridRun;
    const int64_t r0 = a / R, r1 = (b - 1) / R;
    auto runEnd = [&](int64_t r) { return std::min(count_, (r + 1) * R); };
    auto within = [&](int64_t r) { return r * R >= a && runEnd(r) <= b; };
    // Copies the part's voxels of run r (within the planes) into the staging block.
    auto stage = [&](int64_t r) {
        staged_ = r;
        const int64_t lo = std::max(a, r * R), hi = std::min(b, runEnd(r));
        pages.forWritten(lo - shift, hi - shift, [&](int64_t i0, int64_t i1) {
            std::memcpy(static_cast<void*>(staging_ + (i0 + shift - r * R)), part.grid + i0,
                        (size_t)(i1 - i0) * sizeof(Voxel));
        });
    };
    // A run begun by the planes before ends here, or runs on past them.
    int64_t completed = -1;
    if (!within(r0)) {
        if (staged_ >= 0 && staged_ != r0) return ok_ = false;
        stage(r0);
        if (runEnd(r0) <= b) completed = r0;
    }
    std::vector<int64_t> runs;  // packed at once: those within the planes and the one completed
    const voxelplanes::WrittenPages staged(staging_, R);
    std::atomic<bool> ok(true);
    try {
        for (int64_t r = r0; r <= r1; r++)
            if (within(r) || r == completed) runs.push_back(r);
        surfacethreads::parallelFor(0, (int64_t)runs.size(), 1, [&](int64_t k0, int64_t k1) {
            const PackContext context = createContext();
            std::vector<unsigned char> out;
            for (int64_t k = k0; k < k1 && context && ok; k++) {
                const int64_t r = runs[(size_t)k];
                const bool fromStaging = r == completed;
                if (!packRun(context.get(), fromStaging ? staging_ : part.grid,
                             fromStaging ? 0 : r * R - shift, runBytes(r * R, count_),
                             fromStaging ? staged : pages, out))
                    ok = false;
                else
                    packed_[(size_t)r].assign(out.begin(), out.end());
            }
            if (!context) ok = false;
        });
        if (completed >= 0) {
            largeblocks::clearZeroed(staging_);
            staged_ = -1;
        }
        // The run across the planes' last voxel waits for the planes after them.
        if (r1 != completed && !within(r1)) stage(r1);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    next_ = x1;
    return ok_ = ok.load();
}

size_t PlanePacker::wordRoom(size_t wordBytes) const {
    return std::max<size_t>((size_t)count_, 1) * wordBytes;
}

bool PlanePacker::keepWholeWords(int64_t rows) {
    uint32_t* data = static_cast<uint32_t*>(largeblocks::allocateZeroed(wordRoom(sizeof(uint32_t))));
    if (!data) return false;
    const VoxelWords from = VoxelWords::of(words_, (int)ny_, (int)nz_);
    surfacethreads::parallelFor(0, rows, 256, [&](int64_t b, int64_t e) {
        for (int64_t r = b; r < e; r++) {
            const WordRow& w = words_.rows[(size_t)r];
            const VoxelWords::Row row = from.row((int)(r / ny_), (int)(r % ny_));
            for (int64_t z = w.lo; z < w.hi; z++) data[w.offset + z] = row.word((int)z);
        }
    });
    largeblocks::releaseZeroed(words_.bytes);
    words_.bytes = nullptr;
    words_.data = data;
    std::vector<uint32_t>().swap(words_.tables);
    std::vector<uint32_t>().swap(words_.tileStart);
    return true;
}

bool PlanePacker::finish(MolecularSurface& whole) {
    if (!ok_ || staged_ >= 0 || next_ != whole.dimX || whole.voxelCount() != count_) return false;
    whole.packedGrid.swap(packed_);
    whole.releaseVoxelWords();
    words_.count = wordsAt_;
    whole.packedWords = std::move(words_);
    words_ = PackedWords();
    return true;
}
