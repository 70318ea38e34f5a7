// Surface grid steps on ubiquitin (1ubq, 602 atoms) and a four-chain receptor (3o21, 12,079
// atoms): grid set-up and atom filling with boundary, the distance map of the solvent-excluded
// chain (mode 0) and of the depth chain (mode 1) with atom depths, the closing of the solid's
// edge contacts and the cavity search; the whole solvent-excluded surface chain as the SES
// command runs it (the grid steps a slab of planes at a time), also on a 169k-atom structure made of 14 copies of 3o21, on one thread and
// on all cores, with the peak memory of one run; and what the window's thread spends on a
// surface built in the background.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "model/molecule.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "surface/surface_copy.h"

namespace {

struct Loaded {
    Molecule molecule;
    int first = -1, last = -1;
    bool ok = false;
};

Loaded* load(const char* name) {
    Loaded* l = new Loaded;
    std::string path = std::string(QUORIN_SHARED_DATA) + "/" + name;
    int saved = dup(1);
    freopen("/dev/null", "w", stdout);
    l->ok = l->molecule.readPdbFile(path.c_str()) && l->molecule.models;
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    if (l->ok) {
        const ModelRecord& m = l->molecule.models[0];
        l->first = m.spans[0].firstAtom;
        l->last = m.spans[m.lastSpan].lastAtom;
    }
    return l;
}

// 14 copies of 3o21's first model side by side in a 2 x 7 layout, each shifted by the
// model's extent plus 5 A; only the atom array is filled.
Loaded* tiled(const Loaded& base) {
    Loaded* l = new Loaded;
    if (!base.ok) return l;
    const AtomRecord* a = base.molecule.atoms;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int i = base.first; i <= base.last; i++) {
        const float c[3] = {a[i].x, a[i].y, a[i].z};
        for (int k = 0; k < 3; k++) {
            if (c[k] < lo[k]) lo[k] = c[k];
            if (c[k] > hi[k]) hi[k] = c[k];
        }
    }
    int n = base.last - base.first + 1;
    const int copies = 14;
    l->molecule.atoms = (AtomRecord*)std::malloc(sizeof(AtomRecord) * (size_t)n * copies);
    l->molecule.atomCount = n * copies;
    for (int c = 0; c < copies; c++) {
        float dx = (c % 2) * (hi[0] - lo[0] + 5), dy = (c / 2) * (hi[1] - lo[1] + 5);
        for (int i = 0; i < n; i++) {
            AtomRecord r = a[base.first + i];
            r.x += dx;
            r.y += dy;
            l->molecule.atoms[c * n + i] = r;
        }
    }
    l->first = 0;
    l->last = n * copies - 1;
    l->ok = true;
    return l;
}

Loaded& structure(int which) {
    static Loaded* ubq = nullptr;
    static Loaded* receptor = nullptr;
    static Loaded* large = nullptr;
    if (which == 0) {
        if (!ubq) ubq = load("1ubq.pdb");
        return *ubq;
    }
    if (!receptor) receptor = load("3o21.pdb");
    if (which == 1) return *receptor;
    if (!large) large = tiled(*receptor);
    return *large;
}

// Silences the set-up's report line while the benchmark runs.
struct Quiet {
    int saved;
    Quiet() {
        fflush(stdout);
        saved = dup(1);
        freopen("/dev/null", "w", stdout);
    }
    ~Quiet() {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

bool prepare(benchmark::State& state, Loaded& l, MolecularSurface& s, bool skipH, bool probe) {
    if (!l.ok) {
        state.SkipWithError("structure file missing");
        return false;
    }
    s.setupGrid(l.first, l.last, l.molecule.atoms, skipH, probe);
    s.fillAtoms(l.first, l.last, skipH, l.molecule.atoms);
    s.markBoundary();
    return true;
}

void report(benchmark::State& state, const MolecularSurface& s) {
    state.counters["voxels"] = (double)s.voxelCount();
    state.counters["scale"] = s.scale;
}

void BM_SetupFillBoundary(benchmark::State& state) {
    Loaded& l = structure((int)state.range(0));
    MolecularSurface s;
    Quiet q;
    for (auto _ : state)
        if (!prepare(state, l, s, true, true)) return;
    report(state, s);
}

void BM_DistanceMap(benchmark::State& state) {
    Loaded& l = structure((int)state.range(0));
    int mode = (int)state.range(1);
    MolecularSurface s;
    Quiet q;
    for (auto _ : state) {
        state.PauseTiming();
        if (!prepare(state, l, s, true, true)) return;
        state.ResumeTiming();
        s.computeDistanceMap(mode);
        if (mode == 1) s.computeAtomDepth(l.first, l.last, l.molecule.atoms);
    }
    report(state, s);
}

void BM_Cavities(benchmark::State& state) {
    Loaded& l = structure((int)state.range(0));
    MolecularSurface s;
    Quiet q;
    if (!prepare(state, l, s, false, false)) return;
    for (auto _ : state) {
        s.fillOutside();
        s.findCavities();
    }
    state.counters["cavities"] = s.cavityCount;
    report(state, s);
}

// Limits the grid steps to the given number of threads (0 = all cores) while it lives.
struct Threads {
    explicit Threads(int64_t n) { surfacethreads::setThreadLimit((int)n); }
    ~Threads() { surfacethreads::setThreadLimit(0); }
};

// The whole grid work of the solvent-excluded surface and its cavities.
void BM_SesGridChain(benchmark::State& state) {
    Loaded& l = structure((int)state.range(0));
    MolecularSurface s;
    Quiet q;
    for (auto _ : state) {
        if (!prepare(state, l, s, true, true)) return;
        s.computeDistanceMap(0);
        s.prepareSolid(Ses);
        s.fillOutside();
        s.findCavities();
    }
    state.counters["cavities"] = s.cavityCount;
    report(state, s);
}

// Closing the edge and corner contacts of the solid before the triangulation, for the van der
// Waals (1), accessible (3) and excluded (4) solids; the counter is the voxels filled.
void BM_SolidContacts(benchmark::State& state) {
    Loaded& l = structure((int)state.range(0));
    int kind = (int)state.range(1);
    MolecularSurface s;
    Quiet q;
    int64_t filled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!prepare(state, l, s, kind == Ses, kind != Vms)) return;
        if (kind == Ses) s.computeDistanceMap(0);
        state.ResumeTiming();
        filled = s.closeSolidContacts(kind);
    }
    state.counters["filled"] = (double)filled;
    report(state, s);
}

// The SES command's chain: set-up, the grid steps (fill, boundary, distance map, contacts
// closed) a slab of planes at a time into a packed grid and the solid's bits, triangulation,
// vertices onto the voxel boundary and the atom spheres, normals, smoothing, and the spheres
// again with the final normals; reports the mesh and the peak memory one run adds.
// stepMs, when given, gathers the wall time of each step in milliseconds.
const char* const sesStepNames[] = {"setupMs",   "gridStepsMs", "triangulateMs", "placeMs",
                                    "spheresMs", "normalsMs",   "smoothMs",      "respheresMs"};
const int sesStepCount = sizeof sesStepNames / sizeof sesStepNames[0];

void sesChain(Loaded& l, MolecularSurface& s, double* stepMs = nullptr) {
    auto t = std::chrono::steady_clock::now();
    int step = 0;
    auto lap = [&] {
        auto now = std::chrono::steady_clock::now();
        if (stepMs) stepMs[step] += std::chrono::duration<double, std::milli>(now - t).count();
        t = now;
        step++;
    };
    s.setupGrid(l.first, l.last, l.molecule.atoms, true, true);
    lap();
    std::vector<uint64_t> solid;
    s.buildSolidInSlabs(l.first, l.last, l.molecule.atoms, Ses, solid);
    lap();
    s.triangulatePackedSolid(solid);
    lap();
    s.placeVerticesOnVoxelBoundary();
    lap();
    s.placeVerticesOnAtomSpheres(l.first, l.last, l.molecule.atoms, Ses);
    lap();
    s.computeNormals();
    lap();
    s.smoothMeshKeepingVolume(2);
    lap();
    s.placeVerticesOnAtomSpheres(l.first, l.last, l.molecule.atoms, Ses);
    s.computeNormals();
    s.releaseVoxelWords();
    lap();
}

// Arguments: the structure, and the threads (0 = all cores; 64 as a many-core machine would
// run it, which shows that the peak does not grow with the cores).
void BM_SesSurface(benchmark::State& state) {
    Loaded& l = structure((int)state.range(0));
    if (!l.ok) {
        state.SkipWithError("structure file missing");
        return;
    }
    Threads threads(state.range(1));
    MolecularSurface s;
    Quiet q;
    double stepMs[sesStepCount] = {};
    int runs = 0;
    for (auto _ : state) {
        sesChain(l, s, stepMs);
        runs++;
    }
    for (int k = 0; k < sesStepCount && runs > 0; k++)
        state.counters[sesStepNames[k]] = stepMs[k] / runs;
    // In this process: the chain's loops run on the worker threads, which a forked child lacks.
    long kib = peakmemory::peakKiB(
        [&] {
            s.releaseGrid();
            s.triangulateVoxels(Ses);  // without a grid: frees the mesh
        },
        [&] { sesChain(l, s); });
    state.counters["atoms"] = l.last - l.first + 1;
    state.counters["faces"] = s.faceCount;
    state.counters["peakMiB"] = kib < 0 ? -1.0 : kib / 1024.0;
    report(state, s);
}

// Cavities of the solvent-excluded surface: outside fill, labelling and face marks.
void BM_SesCavities(benchmark::State& state) {
    Loaded& l = structure((int)state.range(0));
    if (!l.ok) {
        state.SkipWithError("structure file missing");
        return;
    }
    MolecularSurface s;
    Quiet q;
    sesChain(l, s);
    s.unpackGrid();  // as the Cavity command does
    double outsideMs = 0, labelMs = 0, facesMs = 0;
    int runs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        s.fillOutside();
        auto t1 = std::chrono::steady_clock::now();
        s.findCavities();
        auto t2 = std::chrono::steady_clock::now();
        s.markCavityFaces();
        auto t3 = std::chrono::steady_clock::now();
        outsideMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        labelMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        facesMs += std::chrono::duration<double, std::milli>(t3 - t2).count();
        runs++;
    }
    if (runs > 0) {
        state.counters["outsideMs"] = outsideMs / runs;
        state.counters["labelMs"] = labelMs / runs;
        state.counters["facesMs"] = facesMs / runs;
    }
    state.counters["cavities"] = s.cavityCount;
    report(state, s);
}

// What the window's thread does for a surface built in the background: the copy of the
// surface object the chain works on (settings only for a new surface; the mesh for the
// cavities and the depths) and the exchange that puts the result in place. The chain itself
// is BM_SesSurface.
void BM_BackgroundBuildGuiThread(benchmark::State& state) {
    Loaded& l = structure((int)state.range(0));
    const unsigned parts = state.range(1) != 0 ? SurfaceMesh : SurfaceSettingsOnly;
    if (!l.ok) {
        state.SkipWithError("structure file missing");
        return;
    }
    MolecularSurface s;
    {
        Quiet q;
        sesChain(l, s);
    }
    for (auto _ : state) {
        MolecularSurface work;
        copySurface(s, work, parts);
        swapSurfaces(s, work);
        swapSurfaces(s, work);  // the original back, for the next round
        benchmark::DoNotOptimize(work.faceCount);
    }
    state.counters["faces"] = s.faceCount;
    state.counters["voxels"] = (double)s.voxelCount();
}

}  // namespace

// One loop over the threads with next to no work in its chunks: what a grid step or a paint's
// face cull pays to start its chunks and wait for them.
void BM_ParallelForCall(benchmark::State& state) {
    std::atomic<int64_t> sum(0);
    const int64_t chunks = surfacethreads::threadCount();
    for (auto _ : state)
        surfacethreads::parallelFor(0, chunks, 1, [&](int64_t b, int64_t e) { sum += e - b; });
    benchmark::DoNotOptimize(sum.load());
    state.counters["chunks"] = (double)chunks;
}

BENCHMARK(BM_ParallelForCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SesSurface)
    ->ArgsProduct({{0, 1, 2}, {1, 0, 64}})
    ->ArgNames({"structure", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SesCavities)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SolidContacts)->ArgsProduct({{0, 1}, {Vms, Sas, Ses}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetupFillBoundary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistanceMap)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cavities)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SesGridChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundBuildGuiThread)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
