// Bond detection and the backbone spline on copies of 3o21 (12,793 atoms) placed side by side
// with overlapping boxes, up to about 150,000 atoms; the all-pairs distance scan once on
// 20,000 atoms for comparison.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"

namespace {

// Runs f with standard output sent to /dev/null (the residue table reports every water).
template <class F>
void quietly(F f) {
    // The flush before sends already-buffered text to the real output. The flush after sends f's
    // text to /dev/null before descriptor 1 is restored.
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    // If /dev/null cannot be opened, f prints normally.
    if (null >= 0) dup2(null, 1);
    f();
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, 1);
    if (saved >= 0) close(saved);
    if (null >= 0) close(null);
}

// `copies` copies of 3o21 shifted by 60 A steps on a lattice (neighbouring copies overlap in
// space), truncated to `maxAtoms` when positive; one model, one chain span. Residue table
// built. Null when the file is missing.
Molecule* shiftedCopies(int copies, int maxAtoms = 0) {
    // Static, so the file is read once per process and shared by every benchmark and argument. A
    // failed read leaves loaded false and is tried again on the next call.
    static Molecule src;
    static bool loaded = false;
    if (!loaded) {
        std::string path = std::string(QUORIN_SHARED_DATA) + "/3o21.pdb";
        quietly([&] { loaded = src.readPdbFile(path.c_str()) && src.atomCount > 0; });
        if (!loaded) return nullptr;
    }
    int n = src.atomCount * copies;
    // Example: two copies of 12,793 atoms make 25,586 atoms; a maxAtoms of 20,000 cuts the second
    // copy short.
    if (maxAtoms > 0 && n > maxAtoms) n = maxAtoms;
    Molecule* m = new Molecule;
    m->atoms = static_cast<AtomRecord*>(std::malloc(sizeof(AtomRecord) * n));
    m->atomCount = m->atomCapacity = n;
    for (int i = 0; i < n; ++i) {
        // Copy c fills a 4 by 4 lattice in x and y, then moves up in z: c = 5 is shifted by (60,
        // 60, 0) and c = 17 by (60, 0, 60).
        int c = i / src.atomCount;
        AtomRecord a = src.atoms[i % src.atomCount];
        a.x += 60.0f * (c % 4);
        a.y += 60.0f * ((c / 4) % 4);
        a.z += 60.0f * (c / 16);
        m->atoms[i] = a;
    }
    // calloc zeroes the single model. Every span is then marked unused with -1, and span 0 covers
    // all atoms as chain A.
    m->models = static_cast<ModelRecord*>(std::calloc(1, sizeof(ModelRecord)));
    m->modelCapacity = 1;
    m->lastModel = 0;
    for (ChainSpan& s : m->models[0].spans) s.firstAtom = s.lastAtom = -1;
    m->models[0].spans[0] = {0, n - 1, 'A', ' '};
    quietly([&] { m->buildResidueTable(-1, -1, 3); });
    return m;
}

// The plain scan over every pair; number of bonds.
int allPairsBonds(const Molecule& m) {
    // Each of the n(n-1)/2 pairs is visited: about 200 million pairs for 20,000 atoms.
    int count = 0;
    for (int i = 0; i < m.atomCount - 1; ++i)
        for (int j = i + 1; j < m.atomCount; ++j) {
            const AtomRecord& a = m.atoms[i];
            const AtomRecord& b = m.atoms[j];
            // The cutoff is half the sum of the two bond radii, plus 0.2 when either atom is a
            // hydrogen.
            double cutoff = (MolecularTables::bondRadii[a.atomKind] +
                             MolecularTables::bondRadii[b.atomKind]) * 1.0 / 2.0;
            if (a.atomKind == AtomKind::H || b.atomKind == AtomKind::H) cutoff += 0.2;
            double dx = (double)a.x - b.x;
            // Cheap per-axis rejections come before the squared distance is computed.
            if (std::fabs(dx) > cutoff) continue;
            double dy = (double)a.y - b.y;
            if (std::fabs(dy) > cutoff) continue;
            double dz = (double)a.z - b.z;
            if (std::fabs(dz) > cutoff) continue;
            if (dx * dx + dy * dy + dz * dz <= cutoff * cutoff) ++count;
        }
    return count;
}

void BM_DetectBonds(benchmark::State& state) {
    Molecule* m = shiftedCopies(static_cast<int>(state.range(0)));
    if (!m) {
        state.SkipWithError("3o21.pdb missing");
        return;
    }
    for (auto _ : state) {
        // The same molecule is rebuilt on every iteration; DoNotOptimize keeps the result from
        // being discarded.
        m->detectBonds(-1, -1);
        benchmark::DoNotOptimize(m->bonds);
    }
    state.counters["atoms"] = m->atomCount;
    state.counters["bonds"] = m->bondCount;
    // kIsIterationInvariantRate with kInvert reports the time per atom of one iteration.
    state.counters["ns_per_atom"] =
        benchmark::Counter(m->atomCount, benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
    delete m;
}
// 1, 3, 6 and 12 copies give 12,793 to 153,516 atoms.
BENCHMARK(BM_DetectBonds)->Arg(1)->Arg(3)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_DetectBonds20k(benchmark::State& state) {
    // The same 20,000 atoms as the all-pairs scan, so the two bond counts can be compared.
    Molecule* m = shiftedCopies(2, 20000);
    if (!m) {
        state.SkipWithError("3o21.pdb missing");
        return;
    }
    for (auto _ : state) {
        m->detectBonds(-1, -1);
        benchmark::DoNotOptimize(m->bonds);
    }
    state.counters["bonds"] = m->bondCount;
    delete m;
}
BENCHMARK(BM_DetectBonds20k)->Unit(benchmark::kMillisecond);

void BM_AllPairsBonds20k(benchmark::State& state) {
    Molecule* m = shiftedCopies(2, 20000);
    if (!m) {
        state.SkipWithError("3o21.pdb missing");
        return;
    }
    int bonds = 0;
    for (auto _ : state) {
        bonds = allPairsBonds(*m);
        benchmark::DoNotOptimize(bonds);
    }
    state.counters["bonds"] = bonds;
    delete m;
}
// One iteration only, because the scan's cost grows with the square of the atom count.
BENCHMARK(BM_AllPairsBonds20k)->Iterations(1)->Unit(benchmark::kMillisecond);

// buildBackboneSpline plus computeSplineFrames.
void BM_BackboneSpline(benchmark::State& state) {
    Molecule* m = shiftedCopies(static_cast<int>(state.range(0)));
    if (!m) {
        state.SkipWithError("3o21.pdb missing");
        return;
    }
    for (auto _ : state) {
        // The frames are computed from the spline just built, so the two calls run in this order.
        m->buildBackboneSpline();
        m->computeSplineFrames();
        benchmark::DoNotOptimize(m->splinePoints);
    }
    state.counters["atoms"] = m->atomCount;
    state.counters["residues"] = m->residueCount;
    delete m;
}
BENCHMARK(BM_BackboneSpline)->Arg(1)->Arg(3)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
