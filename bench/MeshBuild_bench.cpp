// createMesh against a plain copy of as many bytes as the mesh it builds,
// both timed in the same run; the ratio is the figure to watch (target <= 3).

#include "mesh/GridMesh.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each turn times one createMesh plus its free, then a memcpy of the mesh's byte count; only the
// mesh span becomes the iteration time.
void BM_CreateMeshVsMemcpy(benchmark::State &state)
{
    // A 4:3 heightmap of about the requested number of pixels.
    const double pixels = double(state.range(0));
    // A 4:3 shape from the pixel count: 11300 gives width int(sqrt(15066.7)) = 122 and height
    // int(11300 / 122) = 92, so 11224 cells.
    const int width = int(std::sqrt(pixels * 4.0 / 3.0));
    const int height = int(pixels / width);
    std::vector<uint32_t> argb(size_t(width) * height);
    std::mt19937 rng(1);
    for (uint32_t &p : argb)
        p = rng() | 0xFFu;

    // The copy matches a mesh header plus (width + 2) by (height + 2) vertices: 124 x 94 for the
    // grid above.
    const size_t meshBytes = sizeof(GridMesh) + size_t(width + 2) * (height + 2) * sizeof(GridVertex);
    // Both buffers are filled here, so their pages are touched before any copy is timed.
    std::vector<uint8_t> from(meshBytes, 1), to(meshBytes, 0);

    double meshSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        GridMesh *mesh = createMesh(argb.data(), width, height, width, -3.0f, -2.0f, 6.0f / width, 4.0f / height,
                                  0, MeshEdge::Constant, 1.0f);
        benchmark::DoNotOptimize(mesh);
        // Freeing sits inside the timed span, so the mesh figure includes releasing it.
        freeMeshAt(&mesh);
        const auto t1 = Clock::now();
        std::memcpy(to.data(), from.data(), meshBytes);
        benchmark::DoNotOptimize(to.data());
        // ClobberMemory keeps the copy from being dropped as unused.
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        meshSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = double(state.iterations());
    state.counters["grid"] = double(width) * height;
    state.counters["mesh_us"] = 1e6 * meshSeconds / n;
    state.counters["memcpy_us"] = 1e6 * copySeconds / n;
    // A ratio of the two summed times.
    state.counters["mesh_per_memcpy"] = meshSeconds / copySeconds;
}

} // namespace

BENCHMARK(BM_CreateMeshVsMemcpy)->Arg(11300)->Arg(22000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
