// Preparing a 24-megapixel picture's heights on an 8-inch board (cells of
// 0.034 mm): the Gaussian and the edge-keeping blur at 0.1, 1 and 5 mm, each
// set beside a plain pass over the same heights (levels stretched: one read
// and one write of every height). The blurs' cost must not grow with their
// width, so the ratios should stay level down each column. The blurs run on
// two threads (as the program runs them), the plain pass and the terraces on
// one; all are built with the same flags, in the same library.

#include "BenchMain.h"
#include "heights/HeightsPreparation.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int pictureWidth = 6000;
constexpr int pictureHeight = 4000;
constexpr double cellMillimetres = 8.0 * 25.4 / pictureWidth;
const double sigmasMillimetres[] = {0.1, 1.0, 5.0};

// A smooth scene with grain of three grey levels.
const std::vector<float> &photoHeights()
{
    static const std::vector<float> heights = [] {
        std::vector<float> h(size_t(pictureWidth) * size_t(pictureHeight));
        std::mt19937 random(5);
        std::normal_distribution<float> grain(0.0f, 3.0f / 255.0f);
        for (int y = 0; y < pictureHeight; ++y)
            for (int x = 0; x < pictureWidth; ++x)
                h[size_t(y) * pictureWidth + size_t(x)] =
                    0.5f + 0.3f * std::sin(float(x) / 700.0f) * std::cos(float(y) / 500.0f) + grain(random);
        return h;
    }();
    return heights;
}

double seconds(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::map<std::string, double> &measured()
{
    static std::map<std::string, double> figures;
    return figures;
}

// Each run blurs a fresh copy; only the blur is timed.
template <typename Step>
void timeStep(benchmark::State &state, const std::string &name, Step &&step)
{
    std::vector<float> heights;
    double total = 0.0;
    for (auto _ : state) {
        heights = photoHeights();
        const auto start = std::chrono::steady_clock::now();
        step(heights);
        const double s = seconds(start);
        state.SetIterationTime(s);
        total += s;
        benchmark::DoNotOptimize(heights.data());
    }
    measured()[name] = total / double(state.iterations());
}

void BM_PlainPass(benchmark::State &state)
{
    HeightsPreparation levels;
    levels.low = 0.1;
    levels.high = 0.9;
    timeStep(state, "plain", [&](std::vector<float> &h) { applyTone(h.data(), h.size(), levels, false); });
}

void BM_Gaussian(benchmark::State &state)
{
    const double sigma = sigmasMillimetres[state.range(0)];
    timeStep(state, "gaussian " + std::to_string(state.range(0)), [&](std::vector<float> &h) {
        smoothHeights(h.data(), pictureWidth, pictureHeight, sigma / cellMillimetres);
    });
}

void BM_KeepingEdges(benchmark::State &state)
{
    const double sigma = sigmasMillimetres[state.range(0)];
    timeStep(state, "edges " + std::to_string(state.range(0)), [&](std::vector<float> &h) {
        smoothKeepingEdges(h.data(), pictureWidth, pictureHeight, sigma / cellMillimetres, 3.0f / 255.0f);
    });
}

// Terraces removed from the photo as an 8-bit picture gives it: its grain
// makes runs of one grey a few cells long, the hardest case for the sweeps.
void BM_Terraces(benchmark::State &state)
{
    static const std::vector<float> greys = [] {
        std::vector<float> h = photoHeights();
        for (float &z : h)
            z = std::round(std::clamp(z, 0.0f, 1.0f) * 255.0f) / 255.0f;
        return h;
    }();
    std::vector<float> heights;
    double total = 0.0;
    for (auto _ : state) {
        heights = greys;
        const auto start = std::chrono::steady_clock::now();
        removeTerraces(heights.data(), pictureWidth, pictureHeight, 1.0f / 255.0f);
        const double s = seconds(start);
        state.SetIterationTime(s);
        total += s;
        benchmark::DoNotOptimize(heights.data());
    }
    measured()["terraces"] = total / double(state.iterations());
}

void summarise()
{
    const auto &figures = measured();
    const auto plain = figures.find("plain");
    if (plain == figures.end())
        return;
    std::printf("\n24 MP heights, times a plain pass (%.1f ms, one thread; the blurs on two):\n", 1e3 * plain->second);
    std::printf("  sigma      gaussian   keeping edges\n");
    for (int k = 0; k < 3; ++k) {
        const auto gaussian = figures.find("gaussian " + std::to_string(k));
        const auto edges = figures.find("edges " + std::to_string(k));
        std::printf("  %4.1f mm   %8.2f   %13.2f\n", sigmasMillimetres[k],
                    gaussian != figures.end() ? gaussian->second / plain->second : NAN,
                    edges != figures.end() ? edges->second / plain->second : NAN);
    }
    if (const auto terraces = figures.find("terraces"); terraces != figures.end())
        std::printf("  terraces removed (8-bit grain): %.2f\n", terraces->second / plain->second);
}

} // namespace

BENCHMARK(BM_PlainPass)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gaussian)->DenseRange(0, 2)->ArgName("sigma")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepingEdges)->DenseRange(0, 2)->ArgName("sigma")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Terraces)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv, summarise);
}
