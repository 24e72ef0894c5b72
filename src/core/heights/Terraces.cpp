#include "heights/HeightsPreparation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The runs below and above, worked out together: two independent chains of
// work through every sweep keep the processor busy.
struct BothRuns {
    RunDistances below;
    RunDistances above;
};

// Four cells at a time, in vector registers: seeds, and the steps from the
// row before, are independent from cell to cell.
constexpr int lanes = 4;
typedef int32_t LaneInts __attribute__((vector_size(lanes * sizeof(int32_t))));
typedef float LaneFloats __attribute__((vector_size(lanes * sizeof(float))));

template <typename Lane, typename Value>
Lane lanesAt(const Value *values)
{
    Lane lane;
    std::memcpy(&lane, values, sizeof lane);
    return lane;
}

template <typename Lane, typename Value>
void storeLanes(Value *values, Lane lane)
{
    std::memcpy(values, &lane, sizeof lane);
}

// A row's nearest way in from the row before it in the sweep: the first
// nearest of its three neighbours there, `order` giving them in turn (the
// sweeps down take them left to right, the sweeps up right to left). Runs
// on in whole lanes past the row's end, into the ring and the grid's
// padding; `distance` and `across` have room for it.
void fromRowBefore(const int32_t *greys, ptrdiff_t before, const ptrdiff_t (&order)[3], const RunDistances &runs,
                   size_t first, size_t count, float *distance, int32_t *across)
{
    const float diagonal = std::sqrt(2.0f);
    const float *d = runs.distance.data();
    const int32_t *a = runs.across.data();
    for (size_t i = 0, k = first; i < count; i += lanes, k += lanes) {
        const LaneInts grey = lanesAt<LaneInts>(greys + k);
        LaneFloats nearest = unreached - LaneFloats{};
        LaneInts meets = noCell - LaneInts{};
        for (const ptrdiff_t side : order) {
            const size_t n = size_t(ptrdiff_t(k) + before + side);
            const float step = side == 0 ? 1.0f : diagonal;
            const LaneFloats candidate =
                lanesAt<LaneInts>(greys + n) == grey ? lanesAt<LaneFloats>(d + n) + step : unreached - LaneFloats{};
            const LaneInts nearer = candidate < nearest;
            nearest = nearer ? candidate : nearest;
            meets = nearer ? lanesAt<LaneInts>(a + n) : meets;
        }
        storeLanes(distance + i, nearest);
        storeLanes(across + i, meets);
    }
}

// Seeds: cells whose side meets the next run, where the boundary lies half a
// cell away; of several such sides the first of left, right, up and down.
// The last lanes of a row run on into the ring and the next row, which its
// own turn overwrites.
void seed(const RingedGreys &grid, int towards, RunDistances &runs)
{
    const int32_t *greys = grid.greys.data();
    const size_t stride = grid.stride;
    for (int y = 0; y < grid.height; ++y) {
        const size_t first = grid.at(0, y);
        for (size_t k = first; k < first + size_t(grid.width); k += lanes) {
            const LaneInts wanted = lanesAt<LaneInts>(greys + k) + towards;
            LaneInts meets = noCell - LaneInts{};
            for (const size_t n : {k + stride, k - stride, k + 1, k - 1})
                meets = lanesAt<LaneInts>(greys + n) == wanted ? int32_t(n) + LaneInts{0, 1, 2, 3} : meets;
            storeLanes(runs.distance.data() + k, meets != noCell ? 0.5f - LaneFloats{} : unreached - LaneFloats{});
            storeLanes(runs.across.data() + k, meets);
        }
    }
}

// Chamfer sweeps, kept within each run; twice each way reaches round the
// bends of most runs. Each cell takes the first nearest of itself, its
// neighbour before it in the row and its three in the row before, in that
// order; the row before is taken for the whole row at once, and only the
// step along the row runs cell after cell.
BothRuns runDistances(const RingedGreys &grid)
{
    const size_t cells = grid.greys.size();
    BothRuns runs{{std::vector<float>(cells, unreached), std::vector<int32_t>(cells, noCell)},
                  {std::vector<float>(cells, unreached), std::vector<int32_t>(cells, noCell)}};
    seed(grid, -1, runs.below);
    seed(grid, +1, runs.above);
    const int32_t *greys = grid.greys.data();
    const ptrdiff_t stride = ptrdiff_t(grid.stride);
    const size_t width = size_t(grid.width);
    const size_t room = (width + lanes - 1) / lanes * lanes;
    std::vector<float> belowDistance(room), aboveDistance(room);
    std::vector<int32_t> belowAcross(room), aboveAcross(room);
    const auto sweepRow = [&](int y, bool down) {
        const ptrdiff_t by = down ? 1 : -1;
        const ptrdiff_t order[3] = {-by, 0, by};
        const size_t first = grid.at(0, y);
        fromRowBefore(greys, -by * stride, order, runs.below, first, width, belowDistance.data(), belowAcross.data());
        fromRowBefore(greys, -by * stride, order, runs.above, first, width, aboveDistance.data(), aboveAcross.data());
        float *bd = runs.below.distance.data(), *ad = runs.above.distance.data();
        int32_t *ba = runs.below.across.data(), *aa = runs.above.across.data();
        // Without branches: in grain which way each goes is a coin toss.
        const auto relax = [](float &d, int32_t &a, float candidate, int32_t meets) {
            const int32_t nearer = -int32_t(candidate < d);
            a = (meets & nearer) | (a & ~nearer);
            d = std::min(candidate, d);
        };
        // The cell before in the row, carried in registers from step to
        // step rather than read back from where it was just stored.
        const size_t start = down ? first : first + width - 1;
        int32_t greyBefore = greys[size_t(ptrdiff_t(start) - by)];
        float belowBefore = bd[size_t(ptrdiff_t(start) - by)], aboveBefore = ad[size_t(ptrdiff_t(start) - by)];
        int32_t belowMeetsBefore = ba[size_t(ptrdiff_t(start) - by)], aboveMeetsBefore = aa[size_t(ptrdiff_t(start) - by)];
        for (size_t j = 0; j < width; ++j) {
            const size_t i = down ? j : width - 1 - j;
            const size_t k = first + i;
            const int32_t grey = greys[k];
            const bool sameGrey = greyBefore == grey;
            relax(bd[k], ba[k], sameGrey ? belowBefore + 1.0f : unreached, belowMeetsBefore);
            relax(bd[k], ba[k], belowDistance[i], belowAcross[i]);
            relax(ad[k], aa[k], sameGrey ? aboveBefore + 1.0f : unreached, aboveMeetsBefore);
            relax(ad[k], aa[k], aboveDistance[i], aboveAcross[i]);
            greyBefore = grey;
            belowBefore = bd[k];
            belowMeetsBefore = ba[k];
            aboveBefore = ad[k];
            aboveMeetsBefore = aa[k];
        }
    };
    for (int round = 0; round < 2; ++round) {
        for (int y = 0; y < grid.height; ++y)
            sweepRow(y, true);
        for (int y = grid.height - 1; y >= 0; --y)
            sweepRow(y, false);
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
    // Padded, so that a sweep's last lanes may read past the ring.
    grid.greys.assign(grid.stride * (size_t(height) + 2) + lanes, outside);
    for (int y = 0; y < height; ++y) {
        const float *row = heights + size_t(y) * size_t(width);
        int32_t *greys = grid.greys.data() + grid.at(0, y);
        for (int x = 0; x < width; ++x)
            greys[x] = int32_t(std::floor(row[x] / step + 0.5f));
    }
    const BothRuns runs = runDistances(grid);
    const RunDistances &below = runs.below;
    const RunDistances &above = runs.above;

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
