#include "heights/HeightsPreparation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Both blurs are recursive filters, whose cost per cell does not grow with
// their reach. Down the columns a filter runs a whole row at a time, so each
// step is one pass along rows in memory; along the rows it runs on blocks of
// four rows turned on their side, four filters side by side.

namespace {

constexpr int lanes = 4;

// Four neighbouring lanes as one value (a vector register on any x86-64), so that each step of the filters
// along the rows is a few vector operations whatever the compiler makes of
// a loop over them.
typedef float Lanes __attribute__((vector_size(lanes * sizeof(float))));

Lanes lanesAt(const float *cells)
{
    Lanes value;
    std::memcpy(&value, cells, sizeof value);
    return value;
}

void storeLanes(float *cells, Lanes value)
{
    std::memcpy(cells, &value, sizeof value);
}

// A blur's tails fade into numbers too small for the processor's fast path
// (denormals), over level ground at 0 that can slow it tenfold; they are
// taken as 0 while this lives, on this thread.
class FlushTinyNumbers {
public:
#if defined(__SSE__)
    FlushTinyNumbers() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); } // flush to zero, denormals are zero
    ~FlushTinyNumbers() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#endif
};

// A width x height plane of floats, rows `width` apart.
struct Plane {
    float *cells;
    int width;
    int height;

    float *row(int y) const { return cells + size_t(y) * size_t(width); }
};

// Blocks of up to four rows of `planes`, turned so that each column of the
// block lies in memory as four neighbours: `pass` runs along them, and what
// it leaves is turned back. Lanes past the last row run idle.
template <size_t Count, typename Pass>
void alongRows(const Plane (&planes)[Count], Pass &&pass)
{
    const int width = planes[0].width;
    const int height = planes[0].height;
    std::vector<float> turned[Count];
    for (auto &block : turned)
        block.assign(size_t(width) * lanes, 0.0f);
    for (int y0 = 0; y0 < height; y0 += lanes) {
        const int rows = std::min(lanes, height - y0);
        for (size_t p = 0; p < Count; ++p)
            for (int r = 0; r < rows; ++r) {
                const float *source = planes[p].row(y0 + r);
                float *block = turned[p].data() + r;
                for (int x = 0; x < width; ++x)
                    block[size_t(x) * lanes] = source[x];
            }
        pass(turned, width);
        for (int r = 0; r < rows; ++r) {
            const float *block = turned[0].data() + r;
            float *target = planes[0].row(y0 + r);
            for (int x = 0; x < width; ++x)
                target[x] = block[size_t(x) * lanes];
        }
    }
}

// Young and van Vliet's third-order recursive Gaussian: a causal pass and an
// anti-causal one back, each line's ends repeated (the filter starts in the
// steady state of its first value).
struct RecursiveGaussian {
    float gain = 1.0f;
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

void gaussianDown(const Plane &plane, const RecursiveGaussian &f)
{
    const int w = plane.width;
    const int h = plane.height;
    std::vector<float> edge(plane.row(0), plane.row(0) + w);
    const float *p1 = edge.data(), *p2 = edge.data(), *p3 = edge.data();
    // The coefficients in locals: stores through the rows could otherwise
    // be taken to change them, and the loop would not be vectorised.
    const float gain = f.gain, c1 = f.c1, c2 = f.c2, c3 = f.c3;
    const auto step = [&](int y) {
        float *__restrict row = plane.row(y);
        const float *__restrict a = p1, *__restrict b = p2, *__restrict c = p3;
        for (int x = 0; x < w; ++x)
            row[x] = gain * row[x] + c1 * a[x] + c2 * b[x] + c3 * c[x];
        p3 = p2;
        p2 = p1;
        p1 = row;
    };
    for (int y = 0; y < h; ++y)
        step(y);
    edge.assign(plane.row(h - 1), plane.row(h - 1) + w);
    p1 = p2 = p3 = edge.data();
    for (int y = h - 1; y >= 0; --y)
        step(y);
}

void gaussianAcross(const Plane &plane, const RecursiveGaussian &f)
{
    const Plane planes[1] = {plane};
    const float gain = f.gain, c1 = f.c1, c2 = f.c2, c3 = f.c3;
    alongRows(planes, [&](std::vector<float> (&turned)[1], int length) {
        float *cells = turned[0].data();
        const auto run = [&](int from, int to, int by) {
            Lanes p1 = lanesAt(cells + size_t(from) * lanes);
            Lanes p2 = p1, p3 = p1;
            for (int x = from; x != to; x += by) {
                float *v = cells + size_t(x) * lanes;
                const Lanes out = gain * lanesAt(v) + c1 * p1 + c2 * p2 + c3 * p3;
                p3 = p2;
                p2 = p1;
                p1 = out;
                storeLanes(v, out);
            }
        };
        run(0, length, 1);
        run(length - 1, -1, -1);
    });
}

// Blurs too narrow for the recursive filter: three taps whose spread is
// sigma, each line's ends repeated.
void narrowDown(const Plane &plane, double sigma)
{
    const float side = float(0.5 * sigma * sigma);
    const float centre = 1.0f - 2.0f * side;
    const int w = plane.width;
    const int h = plane.height;
    std::vector<float> above(plane.row(0), plane.row(0) + w);
    std::vector<float> current(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        float *__restrict row = plane.row(y);
        const float *__restrict below = plane.row(std::min(y + 1, h - 1));
        std::copy(row, row + w, current.begin());
        const float *__restrict up = above.data();
        const float *__restrict here = current.data();
        if (y + 1 == h)
            below = here;
        for (int x = 0; x < w; ++x)
            row[x] = centre * here[x] + side * (up[x] + below[x]);
        above.swap(current);
    }
}

void narrowAcross(const Plane &plane, double sigma)
{
    const float side = float(0.5 * sigma * sigma);
    const float centre = 1.0f - 2.0f * side;
    const int w = plane.width;
    std::vector<float> copy(static_cast<size_t>(w) + 2);
    for (int y = 0; y < plane.height; ++y) {
        float *__restrict row = plane.row(y);
        std::copy(row, row + w, copy.begin() + 1);
        copy.front() = row[0];
        copy.back() = row[w - 1];
        const float *__restrict c = copy.data() + 1;
        for (int x = 0; x < w; ++x)
            row[x] = centre * c[x] + side * (c[x - 1] + c[x + 1]);
    }
}

// Gastal and Oliveira's domain transform, as a recursive filter: neighbours
// are pulled together with a weight that falls off with the distance between
// them along the surface, so cells across a tall step hardly mix. Three
// rounds, each half as wide, leave no trace of the columns-then-rows order;
// halving the width squares every weight, so they are worked out once.
struct EdgeWeights {
    std::vector<float> down;   // between each cell and the one above it; 0 on the top row
    std::vector<float> across; // between each cell and the one left of it; 0 in the first column
};

EdgeWeights edgeWeights(const Plane &heights, double spatialOverRange, double firstRoundSigma)
{
    const double logA = -std::sqrt(2.0) / firstRoundSigma;
    // The weight for a height difference, in steps of 1/scale; past the
    // table's end it is below e^-20, and nothing passes.
    constexpr int steps = 4096;
    const double widest = 20.0 / (-logA * spatialOverRange);
    const float scale = float(double(steps - 1) / widest);
    std::vector<float> table(steps + 1);
    for (int k = 0; k < steps; ++k)
        table[size_t(k)] = float(std::exp(logA * (1.0 + spatialOverRange * double(k) / double(scale))));
    table[steps] = 0.0f;
    const auto weight = [&](float a, float b) {
        return table[size_t(std::min(std::fabs(a - b) * scale, float(steps)))];
    };
    const int w = heights.width;
    const int h = heights.height;
    EdgeWeights weights{std::vector<float>(size_t(w) * size_t(h)), std::vector<float>(size_t(w) * size_t(h))};
    for (int y = 0; y < h; ++y) {
        const float *row = heights.row(y);
        const float *above = heights.row(std::max(y - 1, 0));
        float *down = weights.down.data() + size_t(y) * size_t(w);
        float *across = weights.across.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            down[x] = y > 0 ? weight(row[x], above[x]) : 0.0f;
            across[x] = x > 0 ? weight(row[x], row[x - 1]) : 0.0f;
        }
    }
    return weights;
}

void edgeKeepingDown(const Plane &plane, const float *weights)
{
    const int w = plane.width;
    const int h = plane.height;
    for (int y = 1; y < h; ++y) {
        float *__restrict row = plane.row(y);
        const float *__restrict previous = plane.row(y - 1);
        const float *__restrict weight = weights + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            row[x] += weight[x] * (previous[x] - row[x]);
    }
    for (int y = h - 2; y >= 0; --y) {
        float *__restrict row = plane.row(y);
        const float *__restrict next = plane.row(y + 1);
        const float *__restrict weight = weights + size_t(y + 1) * size_t(w);
        for (int x = 0; x < w; ++x)
            row[x] += weight[x] * (next[x] - row[x]);
    }
}

void edgeKeepingAcross(const Plane &plane, const Plane &weights)
{
    const Plane planes[2] = {plane, weights};
    alongRows(planes, [&](std::vector<float> (&turned)[2], int length) {
        float *cells = turned[0].data();
        const float *weight = turned[1].data();
        Lanes last = lanesAt(cells);
        for (int x = 1; x < length; ++x) {
            float *v = cells + size_t(x) * lanes;
            const Lanes here = lanesAt(v);
            last = here + lanesAt(weight + size_t(x) * lanes) * (last - here);
            storeLanes(v, last);
        }
        for (int x = length - 2; x >= 0; --x) {
            float *v = cells + size_t(x) * lanes;
            const Lanes here = lanesAt(v);
            last = here + lanesAt(weight + size_t(x + 1) * lanes) * (last - here);
            storeLanes(v, last);
        }
    });
}

} // namespace

void smoothHeights(float *heights, int width, int height, double sigma)
{
    if (!(sigma > 0.0) || width < 1 || height < 1)
        return;
    const FlushTinyNumbers flush;
    const Plane plane{heights, width, height};
    if (sigma < 0.5) {
        narrowDown(plane, sigma);
        narrowAcross(plane, sigma);
        return;
    }
    const RecursiveGaussian filter = recursiveGaussian(sigma);
    gaussianDown(plane, filter);
    gaussianAcross(plane, filter);
}

void smoothKeepingEdges(float *heights, int width, int height, double sigma, float grain)
{
    if (!(sigma > 0.0) || width < 1 || height < 1 || !(grain > 0.0f))
        return;
    // Differences of a few times the grain are still grain; a step of twenty
    // times it holds (lettering raised 60 greys from grain of 3 keeps its
    // edges to within a grey or so).
    const double range = 8.0 * double(grain);
    constexpr int rounds = 3;
    const FlushTinyNumbers flush;
    const double firstRoundSigma = sigma * std::sqrt(3.0) * std::pow(2.0, rounds - 1) / std::sqrt(std::pow(4.0, rounds) - 1.0);
    const Plane plane{heights, width, height};
    EdgeWeights weights = edgeWeights(plane, sigma / range, firstRoundSigma);
    for (int round = 0; round < rounds; ++round) {
        if (round > 0)
            for (std::vector<float> *ws : {&weights.down, &weights.across})
                for (float &weight : *ws)
                    weight *= weight;
        edgeKeepingDown(plane, weights.down.data());
        edgeKeepingAcross(plane, Plane{weights.across.data(), width, height});
    }
}
