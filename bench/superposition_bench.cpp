// Superposition of a trajectory: 1,000 frames of 1,000 CA atoms, each frame onto the one
// before it. Reports frames per second.
#include "model/molecule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

const int kFrames = 1000;
const int kPoints = 1000;

// A helical CA trace, turned and shifted a little more in every frame, with noise.
std::vector<float> makeTrajectory() {
    // A fixed seed gives every run the same trajectory.
    std::mt19937 rng(2024u);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<float> xyz(3 * static_cast<size_t>(kFrames) * kPoints);
    for (int f = 0; f < kFrames; ++f) {
        // Frame f is turned by 0.01·f rad in the x–z plane and shifted by 0.1·f in x and −0.05·f
        // in y. For example, frame 100 is turned 1 rad and shifted by 10 and −5.
        double a = 0.01 * f, c = std::cos(a), s = std::sin(a);
        for (int p = 0; p < kPoints; ++p) {
            // Radius 2.3, 1.745 rad between points and a rise of 0.15 per point, with noise of σ
            // 0.3 on each coordinate.
            double x = 2.3 * std::cos(1.745 * p) + noise(rng);
            double y = 2.3 * std::sin(1.745 * p) + noise(rng);
            double z = 0.15 * p + noise(rng);
            float* q = &xyz[3 * (static_cast<size_t>(f) * kPoints + p)];
            q[0] = static_cast<float>(c * x - s * z + 0.1 * f);
            q[1] = static_cast<float>(y - 0.05 * f);
            q[2] = static_cast<float>(s * x + c * z);
        }
    }
    return xyz;
}

void BM_SuperposeTrajectoryFrames(benchmark::State& state) {
    const std::vector<float> source = makeTrajectory();
    Molecule m;
    m.framePoints = static_cast<float*>(std::malloc(source.size() * sizeof(float)));
    m.frameCount = kFrames;
    m.pointsPerFrame = kPoints;
    for (auto _ : state) {
        state.PauseTiming();
        // Restores the generated frames outside the timed part, so every timed call starts from
        // the same input.
        std::memcpy(m.framePoints, source.data(), source.size() * sizeof(float));
        state.ResumeTiming();
        m.superposeTrajectoryFrames();
        benchmark::DoNotOptimize(m.framePoints[3 * (kFrames - 1) * kPoints]);
    }
    // Counts kFrames − 1 frames per iteration, since the first frame has no predecessor; kIsRate
    // divides the count by elapsed time.
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(kFrames - 1) * state.iterations(),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SuperposeTrajectoryFrames)->Unit(benchmark::kMillisecond);

}  // namespace
