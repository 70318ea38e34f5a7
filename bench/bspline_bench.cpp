// Interpolating B-spline through long C-alpha chains: time per point and the peak memory of one
// solve, which must both grow linearly with the chain length.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// A "VmRSS:" or "VmHWM:" figure of /proc/self/status in KiB, -1 when unreadable.
long statusKiB(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    size_t len = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, len) == 0) {
            value = std::atol(line + len);
            break;
        }
    std::fclose(f);
    return value;
}

// Sets the peak resident size of this process back to its current size.
bool resetPeak() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Peak resident growth (KiB) of one bspline call, measured in a child process with its peak reset
// to its current size. -1 when the child could not be run.
long scratchPeakKiB(Chain& chain, int m) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        // Free heap memory goes back to the system, so the solve's scratch has to fault in
        // fresh pages wherever malloc places it.
        malloc_trim(0);
        long grown = -1;
        long before = statusKiB("VmRSS:");
        if (resetPeak() && before >= 0) {
            CurveFitter().bspline(m, chain.P.data(), chain.segs.data(), chain.D.data());
            long peak = statusKiB("VmHWM:");
            if (peak >= 0) grown = peak - before;
        }
        ssize_t w = write(fds[1], &grown, sizeof grown);
        (void)w;
        _exit(0);
    }
    close(fds[1]);
    long grown = -1;
    if (read(fds[0], &grown, sizeof grown) != static_cast<ssize_t>(sizeof grown)) grown = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return grown;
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
