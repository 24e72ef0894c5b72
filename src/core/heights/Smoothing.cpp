#include "heights/HeightsPreparation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Both blurs are recursive filters, whose cost per cell does not grow with
// their reach. A blur is a few sweeps over the rows, each taking strips of
// sixteen rows while they are in cache: along the rows a filter runs on the
// strip turned on its side (each column's sixteen cells side by side), then
// down or up the strip a filter runs a whole row at a time, carrying its
// state from strip to strip. The Gaussian takes two sweeps, the edge-keeping
// blur one more than its rounds.

namespace {

constexpr int lanes = 4;
// Each step of a filter along a row waits for the step before it; four
// blocks of four rows filtered together keep the processor busy meanwhile.
constexpr int chains = 4;
constexpr int stripRows = lanes * chains;

// Four neighbouring lanes as one value (a vector register on any x86-64), so
// that each step of the filters along the rows is a few vector operations
// whatever the compiler makes of a loop over them.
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

// Four rows of four cells become four columns.
void transpose(Lanes (&cells)[lanes])
{
    const Lanes ab0 = __builtin_shufflevector(cells[0], cells[1], 0, 4, 1, 5);
    const Lanes ab1 = __builtin_shufflevector(cells[0], cells[1], 2, 6, 3, 7);
    const Lanes cd0 = __builtin_shufflevector(cells[2], cells[3], 0, 4, 1, 5);
    const Lanes cd1 = __builtin_shufflevector(cells[2], cells[3], 2, 6, 3, 7);
    cells[0] = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    cells[1] = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    cells[2] = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    cells[3] = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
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

// Up to `stripRows` rows from `first`. Turned, column x's cells lie at
// x * stripRows, a row's cell in each; lanes past the last row repeat it and
// run idle.
struct Strip {
    int first;
    int rows;
};

__attribute__((target_clones("arch=x86-64-v3", "default"))) void turnIn(const Plane &plane, Strip strip, float *turned)
{
    const int w = plane.width;
    for (int block = 0; block < chains; ++block) {
        const float *rows[lanes];
        for (int r = 0; r < lanes; ++r)
            rows[r] = plane.row(strip.first + std::min(block * lanes + r, strip.rows - 1));
        float *out = turned + block * lanes;
        int x = 0;
        for (; x + lanes <= w; x += lanes) {
            Lanes cells[lanes];
            for (int r = 0; r < lanes; ++r)
                cells[r] = lanesAt(rows[r] + x);
            transpose(cells);
            for (int k = 0; k < lanes; ++k)
                storeLanes(out + size_t(x + k) * stripRows, cells[k]);
        }
        for (; x < w; ++x)
            for (int r = 0; r < lanes; ++r)
                out[size_t(x) * stripRows + size_t(r)] = rows[r][x];
    }
}

__attribute__((target_clones("arch=x86-64-v3", "default"))) void turnOut(const Plane &plane, Strip strip, const float *turned)
{
    const int w = plane.width;
    for (int block = 0; block * lanes < strip.rows; ++block) {
        const int rows = std::min(lanes, strip.rows - block * lanes);
        float *targets[lanes];
        for (int r = 0; r < rows; ++r)
            targets[r] = plane.row(strip.first + block * lanes + r);
        const float *in = turned + block * lanes;
        int x = 0;
        for (; x + lanes <= w; x += lanes) {
            Lanes cells[lanes];
            for (int k = 0; k < lanes; ++k)
                cells[k] = lanesAt(in + size_t(x + k) * stripRows);
            transpose(cells);
            for (int r = 0; r < rows; ++r)
                storeLanes(targets[r] + x, cells[r]);
        }
        for (; x < w; ++x)
            for (int r = 0; r < rows; ++r)
                targets[r][x] = in[size_t(x) * stripRows + size_t(r)];
    }
}

template <typename EachStrip>
void downwards(int height, EachStrip &&each)
{
    for (int first = 0; first < height; first += stripRows)
        each(Strip{first, std::min(stripRows, height - first)});
}

template <typename EachStrip>
void upwards(int height, EachStrip &&each)
{
    for (int first = (height - 1) / stripRows * stripRows; first >= 0; first -= stripRows)
        each(Strip{first, std::min(stripRows, height - first)});
}

// The strips in the order a sweep takes them.
std::vector<Strip> stripsOf(int height, bool down)
{
    std::vector<Strip> strips;
    const auto add = [&](Strip strip) { strips.push_back(strip); };
    if (down)
        downwards(height, add);
    else
        upwards(height, add);
    return strips;
}

// Below this many cells a second thread costs more than it saves.
constexpr size_t cellsWorthAThread = size_t(1) << 16;

// A sweep in two stages on two threads: the first stage runs on ahead
// through the strips, the second takes each strip once its first stage is
// done. Neither touches the other's rows: the first stage works on the strip
// after the one the second is on.
template <typename First, typename Second>
void pipelined(const Plane &plane, bool down, First &&first, Second &&second)
{
    const std::vector<Strip> strips = stripsOf(plane.height, down);
    if (size_t(plane.width) * size_t(plane.height) < cellsWorthAThread) {
        for (const Strip strip : strips) {
            first(strip);
            second(strip);
        }
        return;
    }
    std::mutex mutex;
    std::condition_variable stripDone;
    size_t done = 0;
    std::thread ahead([&] {
        const FlushTinyNumbers flush;
        for (size_t k = 0; k < strips.size(); ++k) {
            first(strips[k]);
            const std::lock_guard<std::mutex> lock(mutex);
            done = k + 1;
            stripDone.notify_one();
        }
    });
    for (size_t k = 0; k < strips.size(); ++k) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            stripDone.wait(lock, [&] { return done > k; });
        }
        second(strips[k]);
    }
    ahead.join();
}

// Work on columns [from, to) of every row, the columns in two halves on two
// threads (split on a cache line, so that they share none).
template <typename Columns>
void inHalves(const Plane &plane, Columns &&columns)
{
    const int w = plane.width;
    if (size_t(w) * size_t(plane.height) < cellsWorthAThread) {
        columns(0, w);
        return;
    }
    const int middle = w / 2 / 16 * 16;
    std::thread other([&] {
        const FlushTinyNumbers flush;
        columns(middle, w);
    });
    columns(0, middle);
    other.join();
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

// Both passes of the Gaussian along each row of a turned strip.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void gaussianAlong(float *turned, int length, const RecursiveGaussian &f)
{
    const float gain = f.gain, c1 = f.c1, c2 = f.c2, c3 = f.c3;
    const auto run = [&](int from, int to, int by) {
        Lanes p1[chains], p2[chains], p3[chains];
        for (int c = 0; c < chains; ++c)
            p1[c] = p2[c] = p3[c] = lanesAt(turned + size_t(from) * stripRows + size_t(c) * lanes);
        for (int x = from; x != to; x += by) {
            float *v = turned + size_t(x) * stripRows;
            for (int c = 0; c < chains; ++c) {
                // The newest output last, so that the next step waits on
                // one multiply and one add.
                const Lanes out = gain * lanesAt(v + c * lanes) + c3 * p3[c] + c2 * p2[c] + c1 * p1[c];
                p3[c] = p2[c];
                p2[c] = p1[c];
                p1[c] = out;
                storeLanes(v + c * lanes, out);
            }
        }
    };
    run(0, length, 1);
    run(length - 1, -1, -1);
}

// One step of the Gaussian down or up the rows: `row` from the three rows
// before it in the pass's direction.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void gaussianStep(float *__restrict row, const float *__restrict p1, const float *__restrict p2,
                  const float *__restrict p3, int width, const RecursiveGaussian &f)
{
    const float gain = f.gain, c1 = f.c1, c2 = f.c2, c3 = f.c3;
    for (int x = 0; x < width; ++x)
        row[x] = gain * row[x] + c1 * p1[x] + c2 * p2[x] + c3 * p3[x];
}

// Sweeping down, each strip is blurred along its rows and then down the
// columns; sweeping up finishes the columns.
void gaussian(const Plane &plane, const RecursiveGaussian &f)
{
    const int w = plane.width;
    const int h = plane.height;
    std::vector<float> turned(size_t(stripRows) * size_t(w));
    // The first row, blurred along, stands for the rows before it.
    std::vector<float> edge;
    const auto steps = [&](int from, int to, int by, int x0, int x1) {
        const float *p1 = edge.data() + x0, *p2 = p1, *p3 = p1;
        for (int y = from; y != to; y += by) {
            float *row = plane.row(y) + x0;
            gaussianStep(row, p1, p2, p3, x1 - x0, f);
            p3 = p2;
            p2 = p1;
            p1 = row;
        }
    };
    pipelined(
        plane, true,
        [&](Strip strip) {
            turnIn(plane, strip, turned.data());
            gaussianAlong(turned.data(), w, f);
            turnOut(plane, strip, turned.data());
        },
        [&](Strip strip) {
            if (strip.first == 0) {
                edge.assign(plane.row(0), plane.row(0) + w);
                steps(0, strip.rows, 1, 0, w);
                return;
            }
            // Carried on from the three rows before the strip.
            for (int y = strip.first; y < strip.first + strip.rows; ++y)
                gaussianStep(plane.row(y), plane.row(y - 1), plane.row(y - 2), plane.row(y - 3), w, f);
        });
    edge.assign(plane.row(h - 1), plane.row(h - 1) + w);
    inHalves(plane, [&](int x0, int x1) { steps(h - 1, -1, -1, x0, x1); });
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
// rounds, each half as wide, leave no trace of the order of the passes;
// halving the width squares every weight, so they are worked out once, from
// the heights as they came, and kept in 16 bits.
struct EdgeWeights {
    std::vector<uint16_t> down;   // between each cell and the one above it; 0 on the top row
    std::vector<uint16_t> across; // turned as the strips are: between each cell and the one left of it
};

constexpr float weightScale = 65535.0f;

// The first round's weights for the height differences between cells of a
// and b, in 16 bits: e^(logA (1 + spatialOverRange |a - b|)), by way of a
// power of two (a polynomial for the fraction, the whole part put straight
// into the exponent's bits), four cells at a time.
struct WeightRule {
    float base;  // log2 of the weight between equal heights
    float slope; // and its change with the difference
};

WeightRule weightRule(double spatialOverRange, double firstRoundSigma)
{
    const double log2A = -std::sqrt(2.0) / firstRoundSigma / std::log(2.0);
    return {float(log2A), float(log2A * spatialOverRange)};
}

typedef int LaneInts __attribute__((vector_size(lanes * sizeof(int))));
typedef uint16_t LaneWeights __attribute__((vector_size(lanes * sizeof(uint16_t))));

LaneWeights weightsBetween(Lanes a, Lanes b, WeightRule rule)
{
    const Lanes difference = a - b;
    Lanes power = rule.base + rule.slope * (difference < 0.0f ? -difference : difference);
    // Below 2^-17 a weight rounds to 0 in 16 bits.
    power = power < -17.0f ? -17.0f : power;
    // The nearest whole power, so that the fraction's polynomial need only
    // hold within a half either way.
    const Lanes shifted = power + 0.5f;
    LaneInts whole = __builtin_convertvector(shifted, LaneInts);
    whole += __builtin_convertvector(whole, Lanes) > shifted; // -1 where truncation went up
    const Lanes f = power - __builtin_convertvector(whole, Lanes);
    const Lanes fraction =
        1.0f + f * (0.693147182f + f * (0.240226507f + f * (0.0555040957f + f * (0.00961812911f + f * 0.00133335581f))));
    LaneInts bits;
    std::memcpy(&bits, &fraction, sizeof bits);
    bits += whole << 23;
    Lanes weight;
    std::memcpy(&weight, &bits, sizeof weight);
    return __builtin_convertvector(__builtin_convertvector(weight * weightScale + 0.5f, LaneInts), LaneWeights);
}

void weightsBetween(const float *a, const float *b, size_t count, WeightRule rule, uint16_t *weights)
{
    size_t k = 0;
    for (; k + lanes <= count; k += lanes) {
        const LaneWeights w = weightsBetween(lanesAt(a + k), lanesAt(b + k), rule);
        std::memcpy(weights + k, &w, sizeof w);
    }
    if (k < count) {
        float restA[lanes] = {}, restB[lanes] = {};
        std::copy(a + k, a + count, restA);
        std::copy(b + k, b + count, restB);
        const LaneWeights w = weightsBetween(lanesAt(restA), lanesAt(restB), rule);
        std::memcpy(weights + k, &w, (count - k) * sizeof(uint16_t));
    }
}

// A round's weight from the first round's, squared once a round.
template <int Round, typename Stored>
auto roundWeight(Stored stored)
{
    auto weight = stored * (1.0f / weightScale);
    for (int r = 0; r < Round; ++r)
        weight *= weight;
    return weight;
}

Lanes lanesOf(const uint16_t *stored)
{
    LaneWeights value;
    std::memcpy(&value, stored, sizeof value);
    return __builtin_convertvector(value, Lanes);
}

// The rounds are few, and each runs its own copy of the filters, with its
// squarings unrolled.
constexpr int rounds = 3;

template <typename Use>
void atRound(int round, Use &&use)
{
    static_assert(rounds == 3, "one case a round");
    switch (round) {
    case 0:
        return use(std::integral_constant<int, 0>());
    case 1:
        return use(std::integral_constant<int, 1>());
    default:
        return use(std::integral_constant<int, 2>());
    }
}

// Both passes along each row of a turned strip; `weight` is turned alike.
template <int Round>
void edgeKeepingAlong(float *turned, const uint16_t *weight, int length)
{
    Lanes last[chains];
    for (int c = 0; c < chains; ++c)
        last[c] = lanesAt(turned + size_t(c) * lanes);
    const auto step = [&](int x, int between) {
        float *v = turned + size_t(x) * stripRows;
        const uint16_t *w = weight + size_t(between) * stripRows;
        for (int c = 0; c < chains; ++c) {
            const Lanes here = lanesAt(v + c * lanes);
            last[c] = here + roundWeight<Round>(lanesOf(w + c * lanes)) * (last[c] - here);
            storeLanes(v + c * lanes, last[c]);
        }
    };
    for (int x = 1; x < length; ++x)
        step(x, x);
    for (int x = length - 2; x >= 0; --x)
        step(x, x + 1);
}

template <int Round>
__attribute__((target_clones("arch=x86-64-v3", "default"))) void edgeKeepingStep(float *__restrict row, const float *__restrict previous, const uint16_t *__restrict weight, int width)
{
    for (int x = 0; x < width; ++x)
        row[x] += roundWeight<Round>(float(weight[x])) * (previous[x] - row[x]);
}

// What the sweeps of the edge-keeping blur share: the plane, its weights and
// a strip's worth of scratch.
struct EdgeKeeping {
    Plane plane;
    WeightRule rule;
    size_t width;
    EdgeWeights weights;
    std::vector<float> turned, carried, guideAbove;

    EdgeKeeping(const Plane &p, WeightRule r)
        : plane(p), rule(r), width(size_t(p.width)),
          weights{std::vector<uint16_t>(width * size_t(p.height)),
                  std::vector<uint16_t>((size_t(p.height) + stripRows - 1) / stripRows * stripRows * width)},
          turned(stripRows * width), carried(width), guideAbove(width)
    {
    }

    uint16_t *across(Strip strip) { return weights.across.data() + size_t(strip.first) * width; }
};

// The weights of a strip's rows, from the heights as they came (the row
// above the strip was filtered already, and was kept); leaves the strip
// turned.
void takeWeights(EdgeKeeping &blur, Strip strip)
{
    const size_t w = blur.width;
    for (int y = strip.first; y < strip.first + strip.rows; ++y) {
        uint16_t *down = blur.weights.down.data() + size_t(y) * w;
        if (y == 0)
            std::fill(down, down + w, uint16_t(0));
        else
            weightsBetween(blur.plane.row(y), y == strip.first ? blur.guideAbove.data() : blur.plane.row(y - 1), w,
                           blur.rule, down);
    }
    const float *last = blur.plane.row(strip.first + strip.rows - 1);
    std::copy(last, last + w, blur.guideAbove.begin());
    turnIn(blur.plane, strip, blur.turned.data());
    uint16_t *across = blur.across(strip);
    std::fill(across, across + stripRows, uint16_t(0));
    weightsBetween(blur.turned.data() + stripRows, blur.turned.data(), stripRows * (w - 1), blur.rule, across + stripRows);
}

// A round along the strip's rows; `turned` says the strip is turned already.
void filterAlong(EdgeKeeping &blur, Strip strip, int round, bool turned)
{
    if (!turned)
        turnIn(blur.plane, strip, blur.turned.data());
    atRound(round, [&](auto r) { edgeKeepingAlong<r>(blur.turned.data(), blur.across(strip), blur.plane.width); });
    turnOut(blur.plane, strip, blur.turned.data());
}

// A round's step down or up columns [x0, x1) at row y, from `previous`, the
// row before it in the pass's direction (none at the first).
void filterColumns(EdgeKeeping &blur, int y, int round, const float *previous, bool down, int x0, int x1)
{
    if (!previous)
        return;
    const size_t between = size_t(down ? y : y + 1);
    const uint16_t *weights = blur.weights.down.data() + between * blur.width + size_t(x0);
    atRound(round, [&](auto r) { edgeKeepingStep<r>(blur.plane.row(y) + x0, previous + x0, weights, x1 - x0); });
}

// Each round filters along the rows and then both ways down the columns. A
// sweep over the strips finishes one round's columns in its direction,
// filters the next round along the rows and starts its columns in that same
// direction; the first sweep, down, works out the weights on its way. The
// last sweep only finishes the last round's columns.
void edgeKeepingRounds(EdgeKeeping &blur, int rounds)
{
    const Plane &plane = blur.plane;
    const int w = plane.width;
    for (int round = 0; round <= rounds; ++round) {
        const bool down = round % 2 == 0;
        const int by = down ? 1 : -1;
        const int start = down ? 0 : plane.height - 1;
        const auto rowsOf = [&](Strip strip, auto &&each) {
            const int from = down ? strip.first : strip.first + strip.rows - 1;
            for (int y = from; y != from + by * strip.rows; y += by)
                each(y);
        };
        // The round before has its rows overwritten by this one's, so its
        // column state is carried beside them.
        const auto finishRoundBefore = [&](int y, int x0, int x1) {
            filterColumns(blur, y, round - 1, y == start ? nullptr : blur.carried.data(), down, x0, x1);
            std::copy(plane.row(y) + x0, plane.row(y) + x1, blur.carried.begin() + x0);
        };
        if (round == rounds) {
            inHalves(plane, [&](int x0, int x1) {
                for (const Strip strip : stripsOf(plane.height, down))
                    rowsOf(strip, [&](int y) { finishRoundBefore(y, x0, x1); });
            });
            return;
        }
        pipelined(
            plane, down,
            [&](Strip strip) {
                if (round == 0) {
                    takeWeights(blur, strip);
                } else {
                    rowsOf(strip, [&](int y) { finishRoundBefore(y, 0, w); });
                }
                filterAlong(blur, strip, round, round == 0);
            },
            [&](Strip strip) {
                rowsOf(strip, [&](int y) {
                    filterColumns(blur, y, round, y == start ? nullptr : plane.row(y - by), down, 0, w);
                });
            });
    }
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
    gaussian(plane, recursiveGaussian(sigma));
}

void smoothKeepingEdges(float *heights, int width, int height, double sigma, float grain)
{
    if (!(sigma > 0.0) || width < 1 || height < 1 || !(grain > 0.0f))
        return;
    // Differences of a few times the grain are still grain; a step of twenty
    // times it holds (lettering raised 60 greys from grain of 3 keeps its
    // edges to within a grey or so).
    const double range = 8.0 * double(grain);
    const FlushTinyNumbers flush;
    const double firstRoundSigma = sigma * std::sqrt(3.0) * std::pow(2.0, rounds - 1) / std::sqrt(std::pow(4.0, rounds) - 1.0);
    EdgeKeeping blur(Plane{heights, width, height}, weightRule(sigma / range, firstRoundSigma));
    edgeKeepingRounds(blur, rounds);
}
