#include "heights/HeightsPreparation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// An 8-bit picture of a gentle slope is a staircase: runs of one grey, each
// a step above the last. The slope's true heights lie somewhere within each
// run's grey level; the smoothest such surface rises across each run from
// half a step below its grey, where it meets the run beneath, to half a step
// above, where it meets the run above. So each cell takes its share of the
// way between the two, measured along the run (distances within cells of
// its own grey). A run with a neighbour on one side only (a hilltop, a
// valley floor, the ground beside a slope) goes on at its neighbour's slope
// until it reaches its own grey, and stays level from there; beside grain,
// where the neighbour is no slope, it stays as it is.

namespace {

constexpr float unreached = std::numeric_limits<float>::infinity();
constexpr int32_t noCell = -1;
// The grey of the ring of cells round the grid: equal to no grey and no
// grey's neighbour, so the sweeps need not test for the grid's edges.
constexpr int32_t outside = std::numeric_limits<int32_t>::min() / 2;

// The grid with a ring of `outside` cells round it, rows `stride` apart.
struct RingedGreys {
    std::vector<int32_t> greys;
    int width = 0;
    int height = 0;
    size_t stride = 0;

    size_t at(int x, int y) const { return size_t(y + 1) * stride + size_t(x + 1); }
};

// Distances within runs of one grey to the nearest cell that meets a run a
// step lower (or higher), and the cell of that other run it meets; on the
// ringed grid.
struct RunDistances {
    std::vector<float> distance;
    std::vector<int32_t> across;
};

RunDistances runDistances(const RingedGreys &grid, int towards)
{
    const std::vector<int32_t> &greys = grid.greys;
    const size_t stride = grid.stride;
    RunDistances runs{std::vector<float>(greys.size(), unreached), std::vector<int32_t>(greys.size(), noCell)};
    // Seeds: cells whose side meets the next run; the boundary lies half a
    // cell away.
    for (int y = 0; y < grid.height; ++y) {
        for (size_t k = grid.at(0, y), end = k + size_t(grid.width); k < end; ++k) {
            const int32_t wanted = greys[k] + towards;
            for (const size_t n : {k - 1, k + 1, k - stride, k + stride}) {
                if (greys[n] == wanted) {
                    runs.distance[k] = 0.5f;
                    runs.across[k] = int32_t(n);
                    break;
                }
            }
        }
    }
    // Chamfer sweeps, kept within each run; twice each way reaches round
    // the bends of most runs.
    const float diagonal = std::sqrt(2.0f);
    float *distance = runs.distance.data();
    int32_t *across = runs.across.data();
    // A seed is as near as a cell can be; in grain most cells are seeds.
    const auto relax = [&](size_t k, size_t n, float step) {
        if (greys[n] == greys[k] && distance[n] + step < distance[k]) {
            distance[k] = distance[n] + step;
            across[k] = across[n];
        }
    };
    for (int round = 0; round < 2; ++round) {
        for (int y = 0; y < grid.height; ++y)
            for (size_t k = grid.at(0, y), end = k + size_t(grid.width); k < end; ++k) {
                if (distance[k] <= 0.5f)
                    continue;
                relax(k, k - 1, 1.0f);
                relax(k, k - stride - 1, diagonal);
                relax(k, k - stride, 1.0f);
                relax(k, k - stride + 1, diagonal);
            }
        for (int y = grid.height - 1; y >= 0; --y)
            for (size_t k = grid.at(grid.width - 1, y), end = k - size_t(grid.width); k > end; --k) {
                if (distance[k] <= 0.5f)
                    continue;
                relax(k, k + 1, 1.0f);
                relax(k, k + stride + 1, diagonal);
                relax(k, k + stride, 1.0f);
                relax(k, k + stride - 1, diagonal);
            }
    }
    return runs;
}

} // namespace

void removeTerraces(float *heights, int width, int height, float step)
{
    if (width < 1 || height < 1 || !(step > 0.0f))
        return;
    RingedGreys grid;
    grid.width = width;
    grid.height = height;
    grid.stride = size_t(width) + 2;
    grid.greys.assign(grid.stride * (size_t(height) + 2), outside);
    for (int y = 0; y < height; ++y) {
        const float *row = heights + size_t(y) * size_t(width);
        int32_t *greys = grid.greys.data() + grid.at(0, y);
        for (int x = 0; x < width; ++x)
            greys[x] = int32_t(std::floor(row[x] / step + 0.5f));
    }
    const RunDistances below = runDistances(grid, -1);
    const RunDistances above = runDistances(grid, +1);

    // A cell's slope, in steps a cell, where it lies between two runs.
    const auto slopeAt = [&](int32_t k) {
        if (k == noCell)
            return 0.0f;
        const float span = below.distance[size_t(k)] + above.distance[size_t(k)];
        return span < unreached ? 1.0f / span : 0.0f;
    };
    for (int y = 0; y < height; ++y) {
        float *row = heights + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const size_t k = grid.at(x, y);
            const float toLower = below.distance[k];
            const float toUpper = above.distance[k];
            float offset = 0.0f; // from the cell's grey, in steps
            if (toLower < unreached && toUpper < unreached) {
                offset = toLower / (toLower + toUpper) - 0.5f;
            } else if (toLower < unreached) {
                const float slope = slopeAt(below.across[k]);
                if (slope > 0.0f)
                    offset = std::min(0.5f, toLower * slope) - 0.5f;
            } else if (toUpper < unreached) {
                const float slope = slopeAt(above.across[k]);
                if (slope > 0.0f)
                    offset = 0.5f - std::min(0.5f, toUpper * slope);
            }
            row[x] = (float(grid.greys[k]) + offset) * step;
        }
    }
}
