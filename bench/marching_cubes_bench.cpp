// Density-map iso-surfaces as the map display rebuilds them on a threshold change: the map to
// the down-sampled grid, then marching cubes, on a generated 256^3 map and on D7.ccp4; and the
// voxel triangulation of a solid of about 1,000,000 voxels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/density_map.h"
#include "surface/molecular_surface.h"

namespace {

// Blobs of Gaussian density on a 256^3 grid.
const std::vector<float>& generatedMap() {
    // Built on the first call, outside the timed loops, and shared by both generated-map
    // benchmarks.
    static std::vector<float> d;
    if (d.empty()) {
        const int n = 256;
        d.resize((size_t)n * n * n);
        for (int z = 0; z < n; z++)
            for (int y = 0; y < n; y++)
                for (int x = 0; x < n; x++)
                    d[((size_t)z * n + y) * n + x] =
                        (float)(std::sin(x * 0.11) * std::sin(y * 0.07 + 1) *
                                    std::sin(z * 0.05 + 2) +
                                0.3 * std::cos((x + y + z) * 0.13));
    }
    return d;
}

void BM_MarchingCubesGenerated256(benchmark::State& state) {
    const std::vector<float>& d = generatedMap();
    MolecularSurface s;
    float threshold = 0.2f;
    for (auto _ : state) {
        // Each iteration rebuilds the grid and then the triangles, the order a threshold change
        // needs.
        s.map2grid(d.data(), 256, 256, 256, threshold);
        s.marchingCubes(Vms);
        benchmark::DoNotOptimize(s.faces);
    }
    // Counters describe the mesh of the last iteration.
    state.counters["faces"] = s.faceCount;
    state.counters["vertices"] = s.vertexCount;
    state.counters["gridX"] = s.dimX;
}
BENCHMARK(BM_MarchingCubesGenerated256)->Unit(benchmark::kMillisecond);

void BM_MarchingCubesFullChainGenerated256(benchmark::State& state) {
    const std::vector<float>& d = generatedMap();
    MolecularSurface s;
    for (auto _ : state) {
        s.map2grid(d.data(), 256, 256, 256, 0.2f);
        s.marchingCubes(Vms);
        s.computeNormals();
        // Normals are computed again after smoothing because the vertices have moved.
        s.smoothMesh(2);
        s.computeNormals();
        benchmark::DoNotOptimize(s.vertices);
    }
    state.counters["faces"] = s.faceCount;
}
BENCHMARK(BM_MarchingCubesFullChainGenerated256)->Unit(benchmark::kMillisecond);

void BM_MarchingCubesD7(benchmark::State& state) {
    DensityMap map;
    std::string path = std::string(QUORIN_SHARED_DATA) + "/D7.ccp4";
    // An unreadable file marks the benchmark skipped instead of aborting the run.
    if (!map.readMrc(path.c_str())) {
        state.SkipWithError("D7.ccp4 not readable");
        return;
    }
    map.computeStatistics();
    MolecularSurface s;
    for (auto _ : state) {
        s.map2grid(map.data, map.header.nx, map.header.ny, map.header.nz,
                   (float)(map.mean + map.sigma));
        s.marchingCubes(Vms);
        benchmark::DoNotOptimize(s.faces);
    }
    state.counters["faces"] = s.faceCount;
    state.counters["vertices"] = s.vertexCount;
}
BENCHMARK(BM_MarchingCubesD7)->Unit(benchmark::kMicrosecond);

void BM_TriangulateVoxelsBall(benchmark::State& state) {
    MolecularSurface s;
    // The grid is sized and filled directly, without map2grid; allocateGrid must follow the
    // dimensions.
    s.dimX = s.dimY = s.dimZ = 128;
    s.allocateGrid();
    // Centre 63.5 is the middle of 0..127; 63.5 - 55 = 8.5 keeps the ball inside the grid.
    const double c = 63.5, r = 55;
    for (int x = 0; x < 128; x++)
        for (int y = 0; y < 128; y++)
            for (int z = 0; z < 128; z++) {
                double d2 = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
                // A ball with dimples so that many cell patterns occur.
                bool solid = d2 < r * r && ((x * 7 + y * 3 + z) % 11 != 0 || d2 < 40 * 40);
                s.voxel(x, y, z) = Voxel{-1, (uint8_t)solid, 0, (uint8_t)solid};
            }
    for (auto _ : state) {
        // The same grid is triangulated on every iteration.
        s.triangulateVoxels(Vms);
        benchmark::DoNotOptimize(s.faces);
    }
    state.counters["faces"] = s.faceCount;
    state.counters["vertices"] = s.vertexCount;
}
BENCHMARK(BM_TriangulateVoxelsBall)->Unit(benchmark::kMillisecond);

}  // namespace
