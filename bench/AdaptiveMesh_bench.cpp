// The adaptive mesher alone, in memory: time (wall and processor) and
// triangles for a smooth relief, a fractal terrain (both 16-bit) and a
// grainy 8-bit photo, at 1, 4 and 16 megapixels and at a quarter, a half and
// two grey levels, against the full grid's 2 (w-1)(h-1). The figures to
// watch: the triangles at half a grey level on the smooth relief (goal: at
// most a tenth of the grid), and how the time grows with the pixels.
// bench/adaptive_peer.sh compares the whole run with a peer.

#include "adaptive/AdaptiveMesh.h"

#include "BenchMain.h"
#include "ReliefPictures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char *const kinds[] = {"smooth", "terrain", "photo"};

struct Figure {
    std::string label;
    double ms, cpuMs, triangles, grid;
};
std::vector<Figure> figures;

// range(0): picture kind; range(1): side in pixels; range(2): quarter grey levels of error.
void BM_AdaptiveMesh(benchmark::State &state)
{
    const int side = int(state.range(1));
    const Heightmap heights{side, side, 1.0, 1.0, pictureHeights(reliefPicture(kinds[state.range(0)], side, side))};
    const float maxError = float(state.range(2)) / 4.0f / 255.0f;
    double ms = 0, cpuMs = 0, triangles = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::clock_t c0 = std::clock();
        const auto mesh = adaptiveMesh(heights, maxError);
        ms = 1e3 * std::chrono::duration<double>(Clock::now() - t0).count();
        cpuMs = 1e3 * double(std::clock() - c0) / CLOCKS_PER_SEC;
        triangles = mesh ? double(mesh->triangles.size() / 3) : 0.0;
        state.SetIterationTime(ms / 1e3);
    }
    const double grid = 2.0 * (side - 1) * (side - 1);
    char label[96];
    std::snprintf(label, sizeof label, "%-7s %5d^2 at %.2f grey", kinds[state.range(0)], side, maxError * 255.0f);
    state.SetLabel(label);
    state.counters["triangles"] = triangles;
    state.counters["of_grid"] = triangles / grid;
    figures.push_back({label, ms, cpuMs, triangles, grid});
}

void arguments(benchmark::internal::Benchmark *b)
{
    for (int kind : {0, 1, 2})
        for (int side : {1000, 2000, 4000})
            for (int quarters : {1, 2, 8})
                b->Args({kind, side, quarters});
}

void summarise()
{
    std::printf("\n%-32s %10s %10s %12s %10s\n", "picture", "ms", "cpu ms", "triangles", "of grid");
    for (const Figure &f : figures)
        std::printf("%-32s %10.0f %10.0f %12.0f %9.2f%%\n", f.label.c_str(), f.ms, f.cpuMs, f.triangles,
                    100.0 * f.triangles / f.grid);
}

} // namespace

BENCHMARK(BM_AdaptiveMesh)->Apply(arguments)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv, summarise);
}
