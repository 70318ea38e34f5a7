// Interpolating B-spline through long C-alpha chains: time per point and the peak memory of one
// solve, which must both grow linearly with the chain length.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/peak_memory.h"
#include "numerics/curve_fitter.h"

namespace {

struct Chain {
    explicit Chain(int m) : P(m), D(m + 2), values(static_cast<size_t>(m) * 12), rows(static_cast<size_t>(m) * 3), segs(m) {
        for (int i = 0; i < m; ++i) {
            // A helix-like trace with 3.8 A steps.
            P[i].x = 2.3 * std::cos(1.745 * i);
            P[i].y = 2.3 * std::sin(1.745 * i);
            P[i].z = 1.5 * i;
        }
        for (int i = 0; i < m; ++i) {
            for (int a = 0; a < 3; ++a) rows[i * 3 + a] = &values[static_cast<size_t>(i) * 12 + a * 4];
            segs[i] = &rows[static_cast<size_t>(i) * 3];
        }
    }
    std::vector<Vec3> P, D;
    std::vector<double> values;
    std::vector<double*> rows;
    std::vector<double**> segs;
};

// Peak resident growth (KiB) of one bspline call; -1 when it could not be measured.
long scratchPeakKiB(Chain& chain, int m) {
    return peakmemory::childPeakKiB([] {}, [&] {
        CurveFitter().bspline(m, chain.P.data(), chain.segs.data(), chain.D.data());
    });
}

void BM_Bspline(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    Chain chain(m);
    CurveFitter cf;
    for (auto _ : state) {
        cf.bspline(m, chain.P.data(), chain.segs.data(), chain.D.data());
        benchmark::DoNotOptimize(chain.values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * m);
    long kib = scratchPeakKiB(chain, m);
    state.counters["peakKiB"] = static_cast<double>(kib);
    state.counters["peakBytesPerPoint"] = kib < 0 ? -1.0 : kib * 1024.0 / m;
}

}  // namespace

BENCHMARK(BM_Bspline)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMicrosecond);
