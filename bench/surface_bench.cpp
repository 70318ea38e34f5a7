// Surface grid steps on ubiquitin (1ubq, 602 atoms) and a four-chain receptor (3o21, 12,079
// atoms): grid set-up and atom filling with boundary, the distance map of the solvent-excluded
// chain (mode 0) and of the depth chain (mode 1) with atom depths, and the cavity search.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "model/molecule.h"
#include "surface/molecular_surface.h"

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

Loaded& structure(int which) {
    static Loaded* ubq = nullptr;
    static Loaded* receptor = nullptr;
    if (which == 0) {
        if (!ubq) ubq = load("1ubq.pdb");
        return *ubq;
    }
    if (!receptor) receptor = load("3o21.pdb");
    return *receptor;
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

}  // namespace

BENCHMARK(BM_SetupFillBoundary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistanceMap)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cavities)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SesGridChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
