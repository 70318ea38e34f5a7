// Packing a grid away between commands: runs of voxels compressed with zstd, one run per task.
// The grid's cleared voxels are zero bits and its atoms come in runs, so a grid packs to a few
// percent of its resident size.
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "surface/large_blocks.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "surface/voxel_planes.h"

namespace {

// Fast settings: packing runs when a command ends, unpacking when the next one starts.
constexpr int kPackLevel = 1;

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

// Copies the words of the voxels first .. end - 1 on the grid's written pages into the zeroed
// block words, the words' pages of each stretch of written pages made resident at once (a
// fault a page costs more than the copy); those under pages never written stay off the memory.
static void copyWords(const Voxel* grid, int64_t first, int64_t end,
                      const voxelplanes::WrittenPages& pages, uint32_t* words) {
    int64_t from = first, to = first;  // the stretch gathered so far
    auto copy = [&] {
        if (from == to) return;
        largeblocks::prepareWrite(words + from, (size_t)(to - from) * sizeof(uint32_t));
        for (int64_t i = from; i < to; i++) words[i] = grid[i].word;
    };
    pages.forWritten(first, end, [&](int64_t b, int64_t e) {
        if (b != to) {
            copy();
            from = b;
        }
        to = e;
    });
    copy();
}

// packGrid, and with keepWords packGridKeepingWords: the words are copied run by run before
// the run's pages are given back, so that they come as the grid goes.
static bool pack(MolecularSurface& s, bool keepWords) {
    if (!s.grid || s.gridPacked()) return false;
    const int64_t count = s.voxelCount();
    const int64_t runs = runsOf(count);
    const int64_t runVoxels = MolecularSurface::packedGridRun;
    Voxel* const grid = s.grid;
    uint32_t* words = nullptr;
    if (keepWords) {
        words = static_cast<uint32_t*>(
            largeblocks::allocateZeroed((size_t)count * sizeof(uint32_t)));
        if (!words) return false;
    }
    std::vector<std::vector<unsigned char>> packed;
    std::vector<uint8_t> released;  // per run: its pages given back once packed
    std::atomic<bool> ok(true);
    const voxelplanes::WrittenPages pages(s);
    try {
        packed.resize((size_t)runs);
        released.assign((size_t)runs, 0);
        surfacethreads::parallelFor(0, runs, 1, [&](int64_t b, int64_t e) {
            ZSTD_CCtx* context = ZSTD_createCCtx();
            if (!context) {
                ok = false;
                return;
            }
            std::vector<unsigned char> out;
            for (int64_t r = b; r < e && ok; r++) {
                const int64_t first = r * runVoxels;
                const size_t bytes = runBytes(first, count);
                if (!packRun(context, grid, first, bytes, pages, out)) {
                    ok = false;
                    break;
                }
                packed[(size_t)r].assign(out.begin(), out.end());
                if (words)
                    copyWords(grid, first, first + (int64_t)(bytes / sizeof(Voxel)), pages, words);
                // Run by run, so that the grid's memory goes as the packed one (and the words)
                // comes.
                largeblocks::releasePages(grid + first, bytes);
                released[(size_t)r] = 1;
            }
            ZSTD_freeCCtx(context);
        });
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        largeblocks::releaseZeroed(words);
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
    s.packedGrid.swap(packed);
    s.releaseVoxelWords();
    s.gridWords = words;
    return true;
}

bool MolecularSurface::packGrid() { return pack(*this, false); }

bool MolecularSurface::packGridKeepingWords() { return pack(*this, true); }

bool MolecularSurface::unpackGrid() {
    if (!gridPacked()) return true;
    if (grid) return false;  // a packed grid never lives beside a grid
    const int64_t count = voxelCount();
    const int64_t runs = runsOf(count);
    if (count <= 0 || (int64_t)packedGrid.size() != runs) return false;
    Voxel* out = static_cast<Voxel*>(largeblocks::allocateZeroed((size_t)count * sizeof(Voxel)));
    if (!out) return false;
    std::atomic<bool> ok(true);
    try {
        surfacethreads::parallelFor(0, runs, 1, [&](int64_t b, int64_t e) {
            // Each run unpacks into a block of its own and only its pages with a voxel other
            // than the cleared one are copied, so the cleared parts stay off the memory.
            largeblocks::PageArray<Voxel> scratch((size_t)packedGridRun);
            for (int64_t r = b; r < e && ok; r++) {
                const int64_t first = r * packedGridRun;
                if (!unpackRun(packedGrid[(size_t)r], out + first, runBytes(first, count),
                               scratch.data()))
                    ok = false;
            }
        });
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        largeblocks::releaseZeroed(out);
        return false;
    }
    grid = out;
    std::vector<std::vector<unsigned char>>().swap(packedGrid);
    releaseVoxelWords();  // the grid may be written from now on
    return true;
}
