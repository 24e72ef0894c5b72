// The tool-compensated surface against a brute force of the same output
// (every offset under the bit over every cell, both passes, on all cores,
// its inner loops over whole rows so the compiler vectorises them), both
// timed in one run, each the best of a few turns taken in alternation so
// that others' load on the machine weighs on both alike; in processor time
// too, which that load sways less. Reliefs: the
// sample picture and a grainy terrain, at 0.1 mm cells and 6.35 mm deep;
// bits of about 4, 16 and 64 cells' radius, each kind. The figures to
// watch, summed up after the run: the speedup for the 1/8" ball on 2400 x
// 1600 (goal >= 10), and how the cost per cell grows with the radius
// against the bit's area (16x and 256x that at radius 4).

#include "carve/Carving.h"

#include "BenchMain.h"
#include "BruteCarving.h"

#include <QImage>
#include <QtConcurrent/QtConcurrentMap>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <string>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double cell = 0.1;
constexpr double depth = 6.35;

Heightmap sampleRelief(int width, int height)
{
    const QImage picture = QImage(QStringLiteral(SOURCE_DIR "/samples/sample.png"))
                               .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_Grayscale8);
    Heightmap grid{width, height, cell, cell, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grid.heights.push_back(float(-depth * (1.0 - picture.constScanLine(y)[x] / 255.0)));
    return grid;
}

Heightmap grainyTerrain(int width, int height)
{
    Heightmap grid{width, height, cell, cell, {}};
    std::mt19937 random(3);
    std::uniform_real_distribution<double> grain(-0.02, 0.02);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double z = 0.5 + 0.3 * std::sin(x * 0.013) * std::cos(y * 0.011) + grain(random);
            grid.heights.push_back(float(-depth * (1.0 - z)));
        }
    return grid;
}

Bit benchBit(int kind, double radiusCells)
{
    const double diameter = 2.0 * radiusCells * cell;
    switch (kind) {
    case 1:
        return Bit{BitKind::Flat, diameter};
    case 2:
        return Bit{BitKind::Vee, diameter, 60.0, 0.0};
    case 3:
        return Bit{BitKind::TaperedBall, diameter, 20.0, diameter / 4.0};
    default:
        return Bit{BitKind::Ball, diameter};
    }
}

struct Figure {
    int relief, kind, radius, width;
    std::string label;
    double fastMs, bruteMs;
    double cpuSpeedup; // the same in processor time, which others' load on the machine sways less
};
std::vector<Figure> figures;

// range(0): relief (0 the sample, 1 the terrain); range(1): bit kind;
// range(2): radius in cells; range(3): relief width (height two thirds).
void BM_CompensatedSurface(benchmark::State &state)
{
    const int width = int(state.range(3)), height = width * 2 / 3;
    const Heightmap relief = state.range(0) == 0 ? sampleRelief(width, height) : grainyTerrain(width, height);
    const Bit bit = state.range(2) == 16 && state.range(1) == 0 ? Bit{BitKind::Ball, 3.175}
                                                                 : benchBit(int(state.range(1)), double(state.range(2)));
    constexpr int turns = 3;
    double fast = INFINITY, brute = INFINITY, fastCpu = INFINITY, bruteCpu = INFINITY, worst = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < turns; ++turn) {
            auto t0 = Clock::now();
            std::clock_t c0 = std::clock();
            const std::vector<float> carved = compensatedSurface(relief, bit, {});
            fast = std::min(fast, std::chrono::duration<double>(Clock::now() - t0).count());
            fastCpu = std::min(fastCpu, double(std::clock() - c0) / CLOCKS_PER_SEC);
            t0 = Clock::now();
            c0 = std::clock();
            const std::vector<float> reference = bruteForce(relief, bit);
            brute = std::min(brute, std::chrono::duration<double>(Clock::now() - t0).count());
            bruteCpu = std::min(bruteCpu, double(std::clock() - c0) / CLOCKS_PER_SEC);
            for (size_t k = 0; k < carved.size(); ++k)
                worst = std::max(worst, double(std::fabs(carved[k] - reference[k])));
        }
        state.SetIterationTime(fast + brute);
    }
    const std::string label =
        (bitDescription(bit, QStringLiteral("mm")) + (state.range(0) == 0 ? " on the sample" : " on terrain")).toStdString();
    state.SetLabel(label);
    state.counters["fast_ms"] = 1e3 * fast;
    state.counters["brute_ms"] = 1e3 * brute;
    state.counters["speedup"] = brute / fast;
    state.counters["cpu_speedup"] = bruteCpu / fastCpu;
    state.counters["largest_difference_mm"] = worst;
    figures.push_back({int(state.range(0)), int(state.range(1)), int(state.range(2)), width, label, 1e3 * fast,
                       1e3 * brute, bruteCpu / fastCpu});
}

void summarise()
{
    if (figures.empty())
        return;
    std::printf("\nSpeedup over the brute force (goal >= 10 for the 1/8\" ball on 2400 x 1600), both built with "
                "'%s':\n",
                BENCH_FLAGS);
    for (const Figure &f : figures)
        std::printf("  %-52s %2d cells, %4d wide: %8.1f ms against %8.1f ms, %6.2fx (processor time %6.2fx)\n",
                    f.label.c_str(), f.radius, f.width, f.fastMs, f.bruteMs, f.bruteMs / f.fastMs, f.cpuSpeedup);
    // Time per cell at radius 16 and 64 over that at radius 4, for each
    // relief and kind: below 16 and 256 the cost grows slower than the area.
    std::printf("\nCost per cell against radius 4 (the area grows 16x, 256x):\n");
    std::map<std::pair<int, int>, std::map<int, double>> perCell;
    for (const Figure &f : figures) {
        if (f.width == 2400)
            continue;
        perCell[{f.relief, f.kind}][f.radius] = f.fastMs / (double(f.width) * double(f.width * 2 / 3));
    }
    for (const auto &[key, radii] : perCell) {
        if (!radii.count(4))
            continue;
        static const char *const kinds[] = {"ball", "flat", "vee", "tapered ball"};
        std::printf("  %-13s %-12s", kinds[key.second], key.first == 0 ? "the sample" : "terrain");
        for (const int radius : {16, 64})
            if (radii.count(radius))
                std::printf("  radius %2d: %6.1fx", radius, radii.at(radius) / radii.at(4));
        std::printf("\n");
    }
}

void arguments(benchmark::internal::Benchmark *b)
{
    for (int relief : {0, 1}) {
        b->Args({relief, 0, 16, 2400}); // the 1/8" ball at 0.1 mm on 2400 x 1600
        for (int kind : {0, 1, 2, 3}) {
            b->Args({relief, kind, 4, 1200});
            b->Args({relief, kind, 16, 1200});
            b->Args({relief, kind, 64, 600});
        }
    }
}

} // namespace

BENCHMARK(BM_CompensatedSurface)->Apply(arguments)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv, summarise);
}
