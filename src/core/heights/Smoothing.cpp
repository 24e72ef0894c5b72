#include "heights/HeightsPreparation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// Both blurs run as recursive filters, whose cost per cell does not depend on
// their reach. A filter runs down the columns a whole row at a time, so every
// step is one pass along a row in memory; across the rows it runs on blocks
// of rows turned on their side, so the same column code serves.

namespace {

// Rows across that are turned on their side at once.
constexpr int blockRows = 8;

// A width x height block of floats, rows `stride` apart.
struct Block {
    float *cells;
    int width;
    int height;
    size_t stride;

    float *row(int y) const { return cells + size_t(y) * stride; }
};

// Runs `columnPass` down the columns of the heights, then across their rows.
// The pass is given the block and, where there is one, a guide of the same
// shape (the heights before the blur, which steps are found in).
template <typename ColumnPass>
void filterBothWays(float *heights, const float *guide, int width, int height, ColumnPass &&columnPass)
{
    columnPass(Block{heights, width, height, size_t(width)},
               Block{const_cast<float *>(guide), width, height, size_t(width)});
    std::vector<float> turned(size_t(width) * blockRows);
    std::vector<float> turnedGuide(guide ? turned.size() : 0);
    for (int y0 = 0; y0 < height; y0 += blockRows) {
        const int rows = std::min(blockRows, height - y0);
        for (int r = 0; r < rows; ++r) {
            const float *source = heights + size_t(y0 + r) * size_t(width);
            for (int x = 0; x < width; ++x)
                turned[size_t(x) * blockRows + size_t(r)] = source[x];
            if (guide) {
                const float *guideRow = guide + size_t(y0 + r) * size_t(width);
                for (int x = 0; x < width; ++x)
                    turnedGuide[size_t(x) * blockRows + size_t(r)] = guideRow[x];
            }
        }
        // Lanes past the last row run on idle; their results are dropped.
        columnPass(Block{turned.data(), rows, width, blockRows},
                   Block{guide ? turnedGuide.data() : nullptr, rows, width, blockRows});
        for (int r = 0; r < rows; ++r) {
            float *target = heights + size_t(y0 + r) * size_t(width);
            for (int x = 0; x < width; ++x)
                target[x] = turned[size_t(x) * blockRows + size_t(r)];
        }
    }
}

// Young and van Vliet's third-order recursive Gaussian: a causal pass down
// the columns and an anti-causal pass back up, each column's ends repeated
// (the filter starts in the steady state of its first value).
struct RecursiveGaussian {
    float gain = 1.0f; // B
    float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;
};

RecursiveGaussian recursiveGaussianOf(double q)
{
    const double q2 = q * q;
    const double q3 = q2 * q;
    const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
    const double b1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
    const double b2 = -(1.4281 * q2 + 1.26661 * q3);
    const double b3 = 0.422205 * q3;
    RecursiveGaussian filter;
    filter.c1 = float(b1 / b0);
    filter.c2 = float(b2 / b0);
    filter.c3 = float(b3 / b0);
    // The gain in the filter's own precision, so that level ground stays level.
    filter.gain = 1.0f - (filter.c1 + filter.c2 + filter.c3);
    return filter;
}

// The variance of the filter's response, both passes together: twice the
// causal pass's, whose cumulants come from its feedback coefficients.
double responseVariance(const RecursiveGaussian &f)
{
    const double c[3] = {double(f.c1), double(f.c2), double(f.c3)};
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (int k = 1; k <= 3; ++k) {
        s0 += c[k - 1];
        s1 += k * c[k - 1];
        s2 += k * k * c[k - 1];
    }
    const double rest = 1.0 - s0;
    return 2.0 * (s2 / rest + s1 * s1 / (rest * rest));
}

// Young and van Vliet's coefficients with their scale chosen so that the
// response's spread is sigma itself: their own rule for it runs some ten
// per cent wide.
RecursiveGaussian recursiveGaussian(double sigma)
{
    double low = 0.0, high = std::max(1.0, sigma);
    for (int k = 0; k < 60; ++k) {
        const double middle = 0.5 * (low + high);
        (responseVariance(recursiveGaussianOf(middle)) < sigma * sigma ? low : high) = middle;
    }
    return recursiveGaussianOf(0.5 * (low + high));
}

void recursiveColumns(const Block &block, const RecursiveGaussian &f)
{
    const int w = block.width;
    const int h = block.height;
    std::vector<float> edge(block.row(0), block.row(0) + w);
    const float *p1 = edge.data(), *p2 = edge.data(), *p3 = edge.data();
    for (int y = 0; y < h; ++y) {
        float *row = block.row(y);
        for (int x = 0; x < w; ++x)
            row[x] = f.gain * row[x] + f.c1 * p1[x] + f.c2 * p2[x] + f.c3 * p3[x];
        p3 = p2;
        p2 = p1;
        p1 = row;
    }
    edge.assign(block.row(h - 1), block.row(h - 1) + w);
    p1 = p2 = p3 = edge.data();
    for (int y = h - 1; y >= 0; --y) {
        float *row = block.row(y);
        for (int x = 0; x < w; ++x)
            row[x] = f.gain * row[x] + f.c1 * p1[x] + f.c2 * p2[x] + f.c3 * p3[x];
        p3 = p2;
        p2 = p1;
        p1 = row;
    }
}

// Blurs too narrow for the recursive filter: three taps whose spread is
// sigma, each column's ends repeated.
void narrowColumns(const Block &block, double sigma)
{
    const float side = float(0.5 * sigma * sigma);
    const float centre = 1.0f - 2.0f * side;
    const int w = block.width;
    const int h = block.height;
    std::vector<float> above(block.row(0), block.row(0) + w);
    std::vector<float> current(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        float *row = block.row(y);
        const float *below = block.row(std::min(y + 1, h - 1));
        std::copy(row, row + w, current.begin());
        for (int x = 0; x < w; ++x)
            row[x] = centre * current[size_t(x)] + side * (above[size_t(x)] + (y + 1 < h ? below[x] : current[size_t(x)]));
        above.swap(current);
    }
}

// Gastal and Oliveira's domain transform, as a recursive filter: neighbours
// are pulled together with a weight that falls off with the distance between
// them along the surface, so cells across a tall step hardly mix. Three
// rounds, each narrower, leave no trace of the rows-then-columns order.
struct EdgeWeights {
    std::vector<float> table; // the weight for a height difference, by `scale` steps
    float scale = 0.0f;
};

constexpr int edgeWeightSteps = 4096;

EdgeWeights edgeWeights(double spatialOverRange, double roundSigma)
{
    EdgeWeights weights;
    const double a = std::exp(-std::sqrt(2.0) / roundSigma);
    const double logA = std::log(a);
    // Past this difference the weight is below e^-20: nothing passes.
    const double widest = 20.0 / (-logA * spatialOverRange);
    weights.scale = float(double(edgeWeightSteps - 1) / widest);
    weights.table.resize(edgeWeightSteps + 1);
    for (int k = 0; k < edgeWeightSteps; ++k) {
        const double difference = double(k) / double(weights.scale);
        weights.table[size_t(k)] = float(std::exp(logA * (1.0 + spatialOverRange * difference)));
    }
    weights.table[edgeWeightSteps] = 0.0f;
    return weights;
}

void edgeKeepingColumns(const Block &block, const Block &guide, const EdgeWeights &weights)
{
    const int w = block.width;
    const int h = block.height;
    const float *table = weights.table.data();
    const float scale = weights.scale;
    const auto weightBetween = [&](float a, float b) {
        const float steps = std::min(std::fabs(a - b) * scale, float(edgeWeightSteps));
        return table[int(steps)];
    };
    for (int y = 1; y < h; ++y) {
        float *row = block.row(y);
        const float *previous = block.row(y - 1);
        const float *g = guide.row(y);
        const float *gPrevious = guide.row(y - 1);
        for (int x = 0; x < w; ++x)
            row[x] += weightBetween(g[x], gPrevious[x]) * (previous[x] - row[x]);
    }
    for (int y = h - 2; y >= 0; --y) {
        float *row = block.row(y);
        const float *next = block.row(y + 1);
        const float *g = guide.row(y);
        const float *gNext = guide.row(y + 1);
        for (int x = 0; x < w; ++x)
            row[x] += weightBetween(g[x], gNext[x]) * (next[x] - row[x]);
    }
}

} // namespace

void smoothHeights(float *heights, int width, int height, double sigma)
{
    if (!(sigma > 0.0) || width < 1 || height < 1)
        return;
    if (sigma < 0.5) {
        filterBothWays(heights, nullptr, width, height,
                       [&](const Block &block, const Block &) { narrowColumns(block, sigma); });
        return;
    }
    const RecursiveGaussian filter = recursiveGaussian(sigma);
    filterBothWays(heights, nullptr, width, height,
                   [&](const Block &block, const Block &) { recursiveColumns(block, filter); });
}

void smoothKeepingEdges(float *heights, int width, int height, double sigma, float grain)
{
    if (!(sigma > 0.0) || width < 1 || height < 1 || !(grain > 0.0f))
        return;
    const std::vector<float> guide(heights, heights + size_t(width) * size_t(height));
    // Differences of a few times the grain are still grain; a step of twenty
    // times it holds (lettering raised 60 greys from grain of 3 keeps its
    // edges to within a grey or so).
    const double range = 8.0 * double(grain);
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        const double roundSigma =
            sigma * std::sqrt(3.0) * std::pow(2.0, rounds - round - 1) / std::sqrt(std::pow(4.0, rounds) - 1.0);
        const EdgeWeights weights = edgeWeights(sigma / range, roundSigma);
        filterBothWays(heights, guide.data(), width, height, [&](const Block &block, const Block &guideBlock) {
            edgeKeepingColumns(block, guideBlock, weights);
        });
    }
}
