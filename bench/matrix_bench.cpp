// 3 x 3 singular value decomposition and inverse, as used per superposition and per drawn
// cylinder.
#include "numerics/math_toolkit.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// count matrices of 9 contiguous doubles, uniform in [-10, 10); the fixed seed makes the inputs
// repeat across runs.
std::vector<double> randomMatrices(int count)
{
    std::mt19937 rng(12345u);
    std::uniform_real_distribution<double> dist(-10.0, 10.0);
    std::vector<double> m(9 * count);
    for (double& x : m)
        x = dist(rng);
    return m;
}

// The benchmarks cycle through these 256 matrices so successive calls see different inputs.
const int kMatrixCount = 256;

void BM_Svd3x3(benchmark::State& state)
{
    MathToolkit tk;
    std::vector<double> input = randomMatrices(kMatrixCount);
    double a[9], u[9], v[9];
    int k = 0;
    for (auto _ : state) {
        // a is refilled each iteration, so every call starts from the stored matrix whatever the
        // previous call left in a.
        for (int i = 0; i < 9; ++i)
            a[i] = input[9 * k + i];
        benchmark::DoNotOptimize(tk.svd(a, 3, 3, u, v, 1e-15, 4));
        benchmark::ClobberMemory();
        // k wraps from 255 back to 0.
        k = (k + 1) % kMatrixCount;
    }
    // One item per decomposition.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Svd3x3);

void BM_Inverse3x3(benchmark::State& state)
{
    MathToolkit tk;
    std::vector<double> input = randomMatrices(kMatrixCount);
    double a[9];
    int k = 0;
    for (auto _ : state) {
        for (int i = 0; i < 9; ++i)
            a[i] = input[9 * k + i];
        benchmark::DoNotOptimize(tk.inverse(a, 3));
        benchmark::ClobberMemory();
        k = (k + 1) % kMatrixCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Inverse3x3);

// The orientation matrix of a drawn cylinder, inverted as the renderer does.
void BM_Dir2matInverse(benchmark::State& state)
{
    MathToolkit tk;
    std::vector<double> input = randomMatrices(kMatrixCount);
    Mat3 m;
    int k = 0;
    for (auto _ : state) {
        // Three consecutive values serve as the direction; with k up to 255 only the first 768 of
        // the 2304 values are used.
        tk.dir2mat(Vec3{input[3 * k], input[3 * k + 1], input[3 * k + 2]}, m);
        benchmark::DoNotOptimize(tk.inverse(m, 3));
        benchmark::ClobberMemory();
        k = (k + 1) % kMatrixCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dir2matInverse);

}  // namespace
