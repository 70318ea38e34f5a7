// Normals and smoothing of a closed mesh of 1,000,000 triangles (a torus grid of 1000 x 500
// quads, 500,000 vertices of six neighbours each), alone and as the surface commands chain
// them: normals, two smoothing passes, normals again. Also writing and reading it as PLY, and
// reading alone the PLY file the program writes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "surface/molecular_surface.h"

namespace {

// 1000 rings of 500 vertices: 500,000 vertices and, with two triangles per quad, 1,000,000 faces.
const int ringSegments = 1000;
const int tubeSegments = 500;

void buildTorus(MolecularSurface& s) {
    // Any earlier mesh is freed so the torus replaces it; the new arrays are value-initialised by
    // ().
    delete[] s.vertices;
    delete[] s.faces;
    s.vertexCount = ringSegments * tubeSegments;
    // The grid wraps both ways, so there is one quad, hence two faces, per vertex.
    s.faceCount = 2 * s.vertexCount;
    s.vertices = new MeshVertex[s.vertexCount]();
    s.faces = new MeshFace[s.faceCount]();
    double pi = 4 * std::atan(1.0);
    for (int i = 0; i < ringSegments; i++) {
        double u = 2 * pi * i / ringSegments;
        for (int j = 0; j < tubeSegments; j++) {
            double v = 2 * pi * j / tubeSegments;
            // Vertex index i * 500 + j.
            MeshVertex& p = s.vertices[i * tubeSegments + j];
            // Grid-like jitter so smoothing has work to do.
            double r = 40 + 10 * std::cos(v) + 0.3 * ((i * 7 + j * 13) % 5 - 2);
            p.x = r * std::cos(u);
            p.y = r * std::sin(u);
            p.z = 10 * std::sin(v);
            p.atom = -1;
            p.outer = 1;
        }
    }
    int f = 0;
    for (int i = 0; i < ringSegments; i++) {
        // Wrapping to ring 0 and segment 0 closes the mesh, leaving no boundary edges.
        int i1 = (i + 1) % ringSegments;
        for (int j = 0; j < tubeSegments; j++) {
            int j1 = (j + 1) % tubeSegments;
            int a = i * tubeSegments + j, b = i1 * tubeSegments + j;
            int c = i1 * tubeSegments + j1, d = i * tubeSegments + j1;
            // Each quad a, b, c, d is split along the diagonal a-c, both triangles with the same
            // winding.
            s.faces[f++] = MeshFace{{a, b, c}, 1};
            s.faces[f++] = MeshFace{{a, c, d}, 1};
        }
    }
}

// Built once and never freed; every mesh benchmark shares it, so meshes smoothed by one benchmark
// are what later ones see.
MolecularSurface& torus() {
    static MolecularSurface* s = nullptr;
    if (!s) {
        s = new MolecularSurface;
        buildTorus(*s);
    }
    return *s;
}

void BM_MeshNormals(benchmark::State& state) {
    MolecularSurface& s = torus();
    for (auto _ : state) {
        s.computeNormals();
        benchmark::DoNotOptimize(s.vertices[0].normal.x);
    }
    // Items are faces processed per iteration.
    state.SetItemsProcessed(state.iterations() * s.faceCount);
}
BENCHMARK(BM_MeshNormals)->Unit(benchmark::kMillisecond);

void BM_MeshSmoothTwoPasses(benchmark::State& state) {
    MolecularSurface& s = torus();
    for (auto _ : state) {
        // Each iteration smooths the already smoothed mesh further.
        s.smoothMesh(2);
        benchmark::DoNotOptimize(s.vertices[0].x);
    }
    state.SetItemsProcessed(state.iterations() * s.faceCount);
}
BENCHMARK(BM_MeshSmoothTwoPasses)->Unit(benchmark::kMillisecond);

void BM_MeshNormalsSmoothNormals(benchmark::State& state) {
    MolecularSurface& s = torus();
    for (auto _ : state) {
        s.computeNormals();
        s.smoothMesh(2);
        s.computeNormals();
        benchmark::DoNotOptimize(s.vertices[0].normal.x);
    }
    state.SetItemsProcessed(state.iterations() * s.faceCount);
}
BENCHMARK(BM_MeshNormalsSmoothNormals)->Unit(benchmark::kMillisecond);

void BM_MeshPlyWriteRead(benchmark::State& state) {
    MolecularSurface& s = torus();
    // The process id keeps simultaneous runs from sharing a file.
    std::string path = "/tmp/quorin_mesh_bench_" + std::to_string(getpid()) + ".ply";
    MolecularSurface loaded;
    for (auto _ : state) {
        // The read is skipped when the write fails; on either failure the loop ends and the file
        // is still removed.
        if (!s.writePly(path.c_str(), nullptr, 0, 0) || !loaded.readPly(path.c_str())) {
            state.SkipWithError("PLY write or read failed");
            break;
        }
    }
    remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * s.faceCount);
}
// One iteration: a single write and read of the million-face file.
BENCHMARK(BM_MeshPlyWriteRead)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MeshPlyRead(benchmark::State& state) {
    MolecularSurface& s = torus();
    std::string path = "/tmp/quorin_mesh_bench_read_" + std::to_string(getpid()) + ".ply";
    // Written once before the loop, so only reading is timed.
    if (!s.writePly(path.c_str(), nullptr, 0, 0)) {
        state.SkipWithError("PLY write failed");
        return;
    }
    MolecularSurface loaded;
    for (auto _ : state) {
        if (!loaded.readPly(path.c_str())) {
            state.SkipWithError("PLY read failed");
            break;
        }
    }
    remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * s.faceCount);
}
BENCHMARK(BM_MeshPlyRead)->Unit(benchmark::kMillisecond);

}  // namespace
