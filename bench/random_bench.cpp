// Draw rates of the Mersenne Twister and the multi-stream Lehmer generator.
#include "numerics/random_generators.h"

#include <benchmark/benchmark.h>

static void BM_MtNext(benchmark::State& state) {
    // A fixed seed gives every run the same sequence.
    mtSeed(4357);
    for (auto _ : state) benchmark::DoNotOptimize(mtNext());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MtNext);

static void BM_StreamUniform(benchmark::State& state) {
    chooseStream(0);
    setStreamSeed(123456789);
    for (auto _ : state) benchmark::DoNotOptimize(streamUniform());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamUniform);

// Round-robin over all 256 streams, one draw each.
static void BM_StreamUniformAllStreams(benchmark::State& state) {
    seedAllStreams(123456789);
    for (auto _ : state) {
        // Each iteration makes streamCount draws, so items processed are multiplied by
        // streamCount.
        for (int s = 0; s < streamCount; s++) {
            chooseStream(s);
            benchmark::DoNotOptimize(streamUniform());
        }
    }
    // Leaves stream 0 selected, the same state BM_StreamUniform sets up.
    chooseStream(0);
    state.SetItemsProcessed(state.iterations() * streamCount);
}
BENCHMARK(BM_StreamUniformAllStreams);
