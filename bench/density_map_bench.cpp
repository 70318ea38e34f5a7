// Reading and smoothing a 256^3 float map (64 MB of densities), written to a temporary file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "model/density_map.h"

namespace {

// Edge of the cubic grid: 256^3 = 16,777,216 floats, 64 MiB of densities behind the 1024-byte
// header.
const int side = 256;

// A temporary MRC file of side^3 densities, little- or big-endian, removed at exit.
class MapFile {
public:
    // Writes the 1024-byte header, then side * side rows of side floats. ok_ stays false when
    // mkstemp or fopen fails.
    explicit MapFile(bool bigEndian) {
        char tmpl[] = "/tmp/quorin_bench_map_XXXXXX";
        int fd = mkstemp(tmpl);
        // On mkstemp failure path_ stays empty, so the destructor unlinks nothing.
        if (fd < 0) return;
        // The descriptor is closed and the file reopened by name for stdio writing; path_ is set
        // first so the file is removed even if the write fails.
        close(fd);
        path_ = tmpl;
        FILE* f = fopen(tmpl, "wb");
        if (!f) return;
        unsigned char header[1024] = {0};
        // Stores a 32-bit value at a byte offset in the chosen order: 256 (0x00000100) gives bytes
        // 00 01 00 00 little-endian, 00 00 01 00 big-endian.
        auto put = [&](int off, uint32_t v) {
            for (int i = 0; i < 4; i++)
                header[off + i] = (unsigned char)(v >> (8 * (bigEndian ? 3 - i : i)));
        };
        // Header words by the MRC layout: nx, ny, nz at offsets 0 to 8, mode 2 (32-bit float) at
        // 12, mx, my, mz at 28 to 36.
        put(0, side);
        put(4, side);
        put(8, side);
        put(12, 2);
        put(28, side);
        put(32, side);
        put(36, side);
        // Cell lengths a, b, c at offsets 40, 44, 48; the float's bit pattern is copied so put
        // writes it in the file's byte order.
        float cell = 256.0f;
        uint32_t bits;
        memcpy(&bits, &cell, 4);
        for (int off = 40; off < 52; off += 4) put(off, bits);
        fwrite(header, 1, sizeof header, f);
        std::vector<unsigned char> row(4 * side);
        // Fixed seed: every run writes the same densities.
        uint32_t seed = 12345;
        for (int r = 0; r < side * side; r++) {
            for (int c = 0; c < side; c++) {
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits over 2^24 give a value in [0, 1) that a float holds exactly.
                float v = (float)(seed >> 8) / 16777216.0f;
                memcpy(&bits, &v, 4);
                for (int i = 0; i < 4; i++)
                    row[4 * c + i] = (unsigned char)(bits >> (8 * (bigEndian ? 3 - i : i)));
            }
            fwrite(row.data(), 1, row.size(), f);
        }
        ok_ = fclose(f) == 0;
    }
    ~MapFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    bool ok() const { return ok_; }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
    bool ok_ = false;
};

// Bytes read per iteration: 1024 + 4 * 16,777,216 = 67,109,888.
const double mapBytes = 1024.0 + 4.0 * side * side * side;

void readMap(benchmark::State& state, bool bigEndian) {
    // The file is written once, before the timed loop.
    MapFile file(bigEndian);
    if (!file.ok()) {
        state.SkipWithError("could not write the map file");
        return;
    }
    for (auto _ : state) {
        // A fresh map per iteration, so each read starts from an empty object.
        DensityMap map;
        if (!map.readMrc(file.path())) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(map.data);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * mapBytes));
}

void BM_ReadMrc256Little(benchmark::State& state) { readMap(state, false); }
void BM_ReadMrc256Big(benchmark::State& state) { readMap(state, true); }

void BM_SmoothMap256(benchmark::State& state) {
    // Read once, untimed; each iteration then smooths the result of the previous one.
    MapFile file(false);
    DensityMap map;
    if (!file.ok() || !map.readMrc(file.path())) {
        state.SkipWithError("could not prepare the map");
        return;
    }
    for (auto _ : state) {
        map.smoothMap();
        benchmark::ClobberMemory();
    }
    // Counts only the density bytes, not the header.
    state.SetBytesProcessed((int64_t)(state.iterations() * 4.0 * side * side * side));
}

void BM_ReadStatisticsSmooth256(benchmark::State& state) {
    MapFile file(false);
    if (!file.ok()) {
        state.SkipWithError("could not write the map file");
        return;
    }
    for (auto _ : state) {
        DensityMap map;
        if (!map.readMrc(file.path())) {
            state.SkipWithError("read failed");
            return;
        }
        map.computeStatistics();
        map.smoothMap();
        benchmark::DoNotOptimize(map.threshold);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * mapBytes));
}

}  // namespace

BENCHMARK(BM_ReadMrc256Little)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMrc256Big)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothMap256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStatisticsSmooth256)->Unit(benchmark::kMillisecond);
