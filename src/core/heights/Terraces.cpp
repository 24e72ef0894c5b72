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

// Distances within runs of one grey to the nearest cell that meets a run a
// step lower (or higher), and the cell of that other run it meets.
struct RunDistances {
    std::vector<float> distance;
    std::vector<int32_t> across;
};

RunDistances runDistances(const std::vector<int32_t> &greys, int width, int height, int towards)
{
    const size_t count = greys.size();
    RunDistances runs{std::vector<float>(count, unreached), std::vector<int32_t>(count, noCell)};
    // Seeds: cells whose side meets the next run; the boundary lies half a
    // cell away.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t k = size_t(y) * size_t(width) + size_t(x);
            const int32_t wanted = greys[k] + towards;
            const auto seed = [&](int nx, int ny) {
                if (nx < 0 || ny < 0 || nx >= width || ny >= height || runs.across[k] != noCell)
                    return;
                const size_t n = size_t(ny) * size_t(width) + size_t(nx);
                if (greys[n] == wanted) {
                    runs.distance[k] = 0.5f;
                    runs.across[k] = int32_t(n);
                }
            };
            seed(x - 1, y);
            seed(x + 1, y);
            seed(x, y - 1);
            seed(x, y + 1);
        }
    }
    // Chamfer sweeps, kept within each run; twice each way reaches round
    // the bends of most runs.
    const float diagonal = std::sqrt(2.0f);
    const auto relax = [&](size_t k, int nx, int ny, float step) {
        if (nx < 0 || ny < 0 || nx >= width || ny >= height)
            return;
        const size_t n = size_t(ny) * size_t(width) + size_t(nx);
        if (greys[n] != greys[k] || !(runs.distance[n] + step < runs.distance[k]))
            return;
        runs.distance[k] = runs.distance[n] + step;
        runs.across[k] = runs.across[n];
    };
    for (int round = 0; round < 2; ++round) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t k = size_t(y) * size_t(width) + size_t(x);
                relax(k, x - 1, y, 1.0f);
                relax(k, x - 1, y - 1, diagonal);
                relax(k, x, y - 1, 1.0f);
                relax(k, x + 1, y - 1, diagonal);
            }
        for (int y = height - 1; y >= 0; --y)
            for (int x = width - 1; x >= 0; --x) {
                const size_t k = size_t(y) * size_t(width) + size_t(x);
                relax(k, x + 1, y, 1.0f);
                relax(k, x + 1, y + 1, diagonal);
                relax(k, x, y + 1, 1.0f);
                relax(k, x - 1, y + 1, diagonal);
            }
    }
    return runs;
}

} // namespace

void removeTerraces(float *heights, int width, int height, float step)
{
    if (width < 1 || height < 1 || !(step > 0.0f))
        return;
    const size_t count = size_t(width) * size_t(height);
    std::vector<int32_t> greys(count);
    for (size_t k = 0; k < count; ++k)
        greys[k] = int32_t(std::lround(heights[k] / step));
    const RunDistances below = runDistances(greys, width, height, -1);
    const RunDistances above = runDistances(greys, width, height, +1);

    // A cell's slope, in steps a cell, where it lies between two runs.
    const auto slopeAt = [&](int32_t k) {
        if (k == noCell)
            return 0.0f;
        const float span = below.distance[size_t(k)] + above.distance[size_t(k)];
        return span < unreached ? 1.0f / span : 0.0f;
    };
    for (size_t k = 0; k < count; ++k) {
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
        heights[k] = (float(greys[k]) + offset) * step;
    }
}
