// The tool-compensated surface against a brute force of the same output
// (every offset under the bit over every cell, both passes, on all cores,
// its inner loops over whole rows so the compiler vectorises them), both
// timed in one run. Reliefs: the sample picture and a grainy terrain, at 0.1
// mm cells and 6.35 mm deep; bits of about 4, 16 and 64 cells' radius, each
// kind. The figure to watch is speedup (goal >= 10 for the 1/8" ball on
// 2400 x 1600), and how it grows with the radius: the cost should grow
// slower than the bit's area.

#include "carve/Carving.h"

#include "BruteCarving.h"

#include <QImage>
#include <QtConcurrent/QtConcurrentMap>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double cell = 0.1;
constexpr double depth = 6.35;

HeightGrid sampleRelief(int width, int height)
{
    const QImage picture = QImage(QStringLiteral(SOURCE_DIR "/samples/sample.png"))
                               .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_Grayscale8);
    HeightGrid grid{width, height, cell, cell, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grid.heights.push_back(float(-depth * (1.0 - picture.constScanLine(y)[x] / 255.0)));
    return grid;
}

HeightGrid grainyTerrain(int width, int height)
{
    HeightGrid grid{width, height, cell, cell, {}};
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

// range(0): relief (0 the sample, 1 the terrain); range(1): bit kind;
// range(2): radius in cells; range(3): relief width (height two thirds).
void BM_CompensatedSurface(benchmark::State &state)
{
    const int width = int(state.range(3)), height = width * 2 / 3;
    const HeightGrid relief = state.range(0) == 0 ? sampleRelief(width, height) : grainyTerrain(width, height);
    const Bit bit = state.range(2) == 16 && state.range(1) == 0 ? Bit{BitKind::Ball, 3.175}
                                                                 : benchBit(int(state.range(1)), double(state.range(2)));
    double fast = 0, brute = 0, worst = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        const std::vector<float> carved = compensatedSurface(relief, bit, {});
        fast += std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        const std::vector<float> reference = bruteForce(relief, bit);
        brute += std::chrono::duration<double>(Clock::now() - t0).count();
        for (size_t k = 0; k < carved.size(); ++k)
            worst = std::max(worst, double(std::fabs(carved[k] - reference[k])));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    const double n = double(state.iterations());
    state.SetLabel((bitDescription(bit, QStringLiteral("mm")) + (state.range(0) == 0 ? " on the sample" : " on terrain"))
                       .toStdString());
    state.counters["fast_ms"] = 1e3 * fast / n;
    state.counters["brute_ms"] = 1e3 * brute / n;
    state.counters["speedup"] = brute / fast;
    state.counters["largest_difference_mm"] = worst;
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

BENCHMARK_MAIN();
