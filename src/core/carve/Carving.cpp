#include "carve/Carving.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

// The sweeps are runs of cells at once: where the processor has wider
// vectors, they take them.
#define CARVING_SWEEP __attribute__((target_clones("avx2", "default")))

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr float infinity = std::numeric_limits<float>::infinity();

// Cells are worked on a run of this many in a row at once: the least a run
// tells apart when it decides whether an offset can still change it.
constexpr int runLength = 64;

double halfAngle(const Bit &bit)
{
    return bit.angle / 2.0 * pi / 180.0;
}

// One cell offset under the bit, the profile's height there, and how far
// that stands above the bit's comparison paraboloid.
struct Offset {
    int dx;
    int dy;
    float rise;
    double aboveParaboloid;
};

// A square of tileSize x tileSize offsets (those of them under the bit):
// offsets[first .. first + count) of its footprint, whose least rise and
// least rise above the paraboloid bound them all.
constexpr int tileSize = 4;
struct Tile {
    int dx = 0; // the top left offset of the square
    int dy = 0;
    size_t first = 0;
    size_t count = 0;
    float lowestRise = infinity;
    double lowestAbove = infinity;
};

// The cells under the bit. Its comparison paraboloid c * d^2 is the widest
// that the profile never falls back towards, so the bit stands above it
// more and more outwards (c = 0 for a bit with a flat bottom); being
// c * dx^2 + c * dy^2, its dilation goes row by row, then column by column.
struct Footprint {
    int reachX = 0;
    int reachY = 0;
    std::vector<Offset> offsets;    // tile by tile
    std::vector<Tile> tiles;        // lowest above the paraboloid first
    std::vector<int> chords;        // the widest |dx| dy rows away, dy = -reachY .. reachY
    std::vector<float> paraboloidX; // c * (dx * cellWidth)^2, dx = -reachX .. reachX
    std::vector<float> paraboloidY; // c * (dy * cellHeight)^2, dy = -reachY .. reachY
    bool flat = true;               // no offset rises
};

// With `slack`, the bit standing anywhere up to that far from each offset:
// it reaches that much further and rises that much later.
Footprint footprintOf(const Bit &bit, double cellWidth, double cellHeight, double slack = 0.0)
{
    Footprint footprint;
    const double reach = bitReach(bit);
    // A hair over the reach, so that a cell exactly at the rim counts
    // whatever the rounding of its distance.
    const double limit = (reach + slack) * (1.0 + 1e-9);
    const int rx = footprint.reachX = int(std::floor(limit / cellWidth));
    const int ry = footprint.reachY = int(std::floor(limit / cellHeight));
    std::vector<std::pair<double, float>> profile;
    for (int dy = -ry; dy <= ry; ++dy) {
        int chord = 0;
        for (int dx = -rx; dx <= rx; ++dx) {
            const double d = std::hypot(dx * cellWidth, dy * cellHeight);
            if (d > limit)
                continue;
            const float rise = float(bitProfile(bit, std::clamp(d - slack, 0.0, reach)));
            footprint.offsets.push_back(Offset{dx, dy, rise, 0.0});
            profile.emplace_back(d, rise);
            footprint.flat = footprint.flat && rise == 0.0f;
            chord = std::max(chord, dx);
        }
        footprint.chords.push_back(chord);
    }
    std::sort(profile.begin(), profile.end());
    double c = infinity;
    for (size_t k = 1; k < profile.size(); ++k) {
        const double across = profile[k].first * profile[k].first - profile[k - 1].first * profile[k - 1].first;
        if (across > 0.0)
            c = std::min(c, (double(profile[k].second) - double(profile[k - 1].second)) / across);
    }
    c = std::isfinite(c) ? std::max(c, 0.0) : 0.0;
    for (int dx = -rx; dx <= rx; ++dx)
        footprint.paraboloidX.push_back(float(c * (dx * cellWidth) * (dx * cellWidth)));
    for (int dy = -ry; dy <= ry; ++dy)
        footprint.paraboloidY.push_back(float(c * (dy * cellHeight) * (dy * cellHeight)));
    for (Offset &o : footprint.offsets)
        o.aboveParaboloid = double(o.rise) - double(footprint.paraboloidX[size_t(o.dx + rx)]) -
                            double(footprint.paraboloidY[size_t(o.dy + ry)]);
    // Tiles square from the top left corner of the reach.
    const auto tileOf = [rx, ry](const Offset &o) {
        return std::make_pair((o.dy + ry) / tileSize, (o.dx + rx) / tileSize);
    };
    std::sort(footprint.offsets.begin(), footprint.offsets.end(),
              [&](const Offset &a, const Offset &b) { return tileOf(a) < tileOf(b); });
    for (size_t k = 0; k < footprint.offsets.size(); ++k) {
        const Offset &o = footprint.offsets[k];
        if (k == 0 || tileOf(o) != tileOf(footprint.offsets[k - 1])) {
            Tile tile;
            tile.dx = tileOf(o).second * tileSize - rx;
            tile.dy = tileOf(o).first * tileSize - ry;
            tile.first = k;
            footprint.tiles.push_back(tile);
        }
        Tile &tile = footprint.tiles.back();
        ++tile.count;
        tile.lowestRise = std::min(tile.lowestRise, o.rise);
        tile.lowestAbove = std::min(tile.lowestAbove, o.aboveParaboloid);
    }
    std::sort(footprint.tiles.begin(), footprint.tiles.end(),
              [](const Tile &a, const Tile &b) { return a.lowestAbove < b.lowestAbove; });
    return footprint;
}

// What a dilation reads: a grid's values, and `fill` beyond its edge. A
// negated source makes an erosion, the dilation of the negated values
// negated; one with a floor, no value below the floor's at the same cell.
struct Source {
    const float *values = nullptr;
    int width = 0;
    int height = 0;
    bool negated = false;
    float fill = -infinity;
    const float *floor = nullptr;
};

// Rows of a band of the source with a margin of `marginX` cells all round.
struct BandRows {
    int firstRow = 0;
    int marginX = 0;
    size_t stride = 0;
    std::vector<float> values;

    const float *row(int y) const
    {
        return values.data() + size_t(y - firstRow) * stride + size_t(marginX);
    }
};

CARVING_SWEEP BandRows bandRows(const Source &source, int firstRow, int lastRow, int marginX)
{
    BandRows rows;
    rows.firstRow = firstRow;
    rows.marginX = marginX;
    rows.stride = size_t(source.width) + 2 * size_t(marginX);
    rows.values.assign(size_t(lastRow - firstRow) * rows.stride, source.fill);
    for (int y = std::max(firstRow, 0); y < std::min(lastRow, source.height); ++y) {
        const float *from = source.values + size_t(y) * size_t(source.width);
        float *to = rows.values.data() + size_t(y - firstRow) * rows.stride + size_t(marginX);
        if (source.negated) {
            for (int x = 0; x < source.width; ++x)
                to[x] = -from[x];
        } else {
            std::copy_n(from, source.width, to);
        }
    }
    return rows;
}

// The largest value of every window of 2^k cells along a padded row, k = 1 ..
// levels - 1, after the row itself as level 0: any chord's maximum is the
// larger of two overlapping windows.
CARVING_SWEEP void windowMaxima(const float *row, size_t stride, int levels, std::vector<float> &maxima)
{
    maxima.resize(size_t(levels) * stride);
    std::copy_n(row, stride, maxima.begin());
    for (int k = 1; k < levels; ++k) {
        const float *below = maxima.data() + size_t(k - 1) * stride;
        float *to = maxima.data() + size_t(k) * stride;
        const size_t half = size_t(1) << (k - 1);
        for (size_t x = 0; x + half < stride; ++x)
            to[x] = std::max(below[x], below[x + half]);
        std::copy(below + (stride - half), below + stride, to + (stride - half));
    }
}

int floorLog2(int n)
{
    int k = 0;
    while ((2 << k) <= n)
        ++k;
    return k;
}

// A flat bit: out(p) = the largest source value in the disc round p, the
// largest of its row chords, each two windows' maxima. Each source row
// gives its chords to the output rows that reach it, so that only one row's
// windows are held at a time.
CARVING_SWEEP void dilateFlat(const Source &source, const Footprint &footprint, int y0, int y1, float *out)
{
    const int rx = footprint.reachX, ry = footprint.reachY;
    const int width = source.width;
    const BandRows rows = bandRows(source, y0 - ry, y1 + ry, rx);
    std::fill(out + size_t(y0) * size_t(width), out + size_t(y1) * size_t(width), -infinity);
    std::vector<float> maxima;
    const int levels = floorLog2(2 * rx + 1) + 1;
    for (int sy = y0 - ry; sy < y1 + ry; ++sy) {
        windowMaxima(rows.row(sy) - rx, rows.stride, levels, maxima);
        for (int y = std::max(y0, sy - ry); y < std::min(y1, sy + ry + 1); ++y) {
            const int chord = footprint.chords[size_t(sy - y + ry)];
            const int k = floorLog2(2 * chord + 1);
            const float *level = maxima.data() + size_t(k) * rows.stride + size_t(rx);
            const int second = chord - (1 << k) + 1;
            float *to = out + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x)
                to[x] = std::max(to[x], std::max(level[x - chord], level[x + second]));
        }
    }
}

// The largest magnitude of the finite values, eight lanes at a time.
CARVING_SWEEP float largestFinite(const std::vector<float> &values)
{
    using Lanes = float __attribute__((vector_size(32)));
    using Mask = int32_t __attribute__((vector_size(32)));
    constexpr size_t block = sizeof(Lanes) / sizeof(float);
    const Mask magnitude = Mask{} + 0x7fffffff;
    const Lanes finiteLimit = Lanes{} + std::numeric_limits<float>::max();
    Lanes most{};
    size_t k = 0;
    for (; k + block <= values.size(); k += block) {
        Lanes v;
        std::memcpy(&v, values.data() + k, sizeof v);
        const Lanes a = Lanes(Mask(v) & magnitude);
        most = a <= finiteLimit && a > most ? a : most;
    }
    float largest = 0.0f;
    for (size_t lane = 0; lane < block; ++lane)
        largest = std::max(largest, most[lane]);
    for (; k < values.size(); ++k)
        if (std::isfinite(values[k]))
            largest = std::max(largest, std::fabs(values[k]));
    return largest;
}

// out[x] = the largest of start[x] and rowAt(k)[x] - lift(k) over k < count,
// for x < n: a block of cells held in registers while the rows go by, so
// that each row costs a load and no store.
template <typename RowAt, typename Lift>
[[gnu::always_inline]] inline void largestLessLift(int n, int count, RowAt &&rowAt, Lift &&lift, const float *start,
                                                   float *out)
{
    using Lanes = float __attribute__((vector_size(32)));
    constexpr int block = int(sizeof(Lanes) / sizeof(float));
    int x = 0;
    for (; x + block <= n; x += block) {
        Lanes acc;
        std::memcpy(&acc, start + x, sizeof acc);
        for (int k = 0; k < count; ++k) {
            Lanes from;
            std::memcpy(&from, rowAt(k) + x, sizeof from);
            const Lanes less = from - lift(k);
            acc = acc < less ? less : acc;
        }
        std::memcpy(out + x, &acc, sizeof acc);
    }
    for (; x < n; ++x) {
        float acc = start[x];
        for (int k = 0; k < count; ++k)
            acc = std::max(acc, rowAt(k)[x] - lift(k));
        out[x] = acc;
    }
}

// got[i] = the largest of got[i] and source(x0 + i + o) - rise(o) over the
// `count` offsets, for a whole run: its cells held in registers while the
// offsets go by.
[[gnu::always_inline]] inline void tileOverRun(const Offset *offsets, size_t count, const BandRows &rows, int y,
                                               int x0, float *got)
{
    using Lanes = float __attribute__((vector_size(32)));
    constexpr int block = int(sizeof(Lanes) / sizeof(float));
    constexpr int blocks = runLength / block;
    Lanes acc[blocks];
    std::memcpy(acc, got, sizeof acc);
    for (size_t k = 0; k < count; ++k) {
        const Offset &o = offsets[k];
        const float *from = rows.row(y + o.dy) + x0 + o.dx;
        const Lanes rise = Lanes{} + o.rise;
        for (int b = 0; b < blocks; ++b) {
            Lanes value;
            std::memcpy(&value, from + b * block, sizeof value);
            const Lanes less = value - rise;
            acc[b] = acc[b] < less ? less : acc[b];
        }
    }
    std::memcpy(got, acc, sizeof acc);
}

// Any other bit: out(p) = the largest source(p + o) - rise(o), a tile of
// offsets at a time. Two bounds let a run of cells pass over a tile: the
// source less the comparison paraboloid, at its largest over the square
// round p, which every offset's value stays under by at least its rise
// above the paraboloid (and once that rules a tile out, it rules out all
// that follow); and the source's largest over the tile's square less the
// tile's least rise. Below a few times the bounds' own cost, a footprint is
// swept whole, a row at a time.
CARVING_SWEEP void dilateProfile(const Source &source, const Footprint &footprint, int y0, int y1, float *out)
{
    const int rx = footprint.reachX, ry = footprint.reachY;
    const int width = source.width;
    const bool bounded = footprint.offsets.size() > size_t(8 * (rx + ry + 1));
    const int run = bounded ? runLength : width;
    const int margin = rx + tileSize;
    const BandRows rows = bandRows(source, y0 - ry, y1 + ry + tileSize, margin);
    // What rounding can take off the bounds: a few units in the last place
    // of the largest magnitude they add up (where nothing stands, infinite
    // values add up to nothing).
    const float largest = largestFinite(rows.values);
    const float slack = 8.0f * std::numeric_limits<float>::epsilon() *
                        (largest + footprint.paraboloidX.front() + footprint.paraboloidY.front());
    const size_t stride = rows.stride;
    const int bandRowCount = y1 - y0 + 2 * ry;
    std::vector<float> across, squares, bound(size_t(width), infinity), best(static_cast<size_t>(run));
    if (bounded) {
        across.assign(size_t(bandRowCount) * size_t(width), -infinity);
        squares.assign(size_t(bandRowCount + tileSize) * stride, -infinity);
    }
    for (int y = y0 - ry; bounded && y < y1 + ry + tileSize; ++y) {
        const float *from = rows.row(y);
        // The largest over the tileSize cells from each cell along the row;
        // the squares below take tileSize of those rows.
        float *square = squares.data() + size_t(y - y0 + ry) * stride + size_t(margin);
        for (int x = -rx; x < width + rx; ++x) {
            float most = from[x];
            for (int k = 1; k < tileSize; ++k)
                most = std::max(most, from[x + k]);
            square[x] = most;
        }
        if (y >= y1 + ry)
            continue;
        float *to = across.data() + size_t(y - y0 + ry) * size_t(width);
        largestLessLift(
            width, 2 * rx + 1, [&](int k) { return from + (k - rx); },
            [&](int k) { return footprint.paraboloidX[size_t(k)]; }, to, to);
    }
    // The largest over the tileSize x tileSize square from each cell, in
    // place: a row takes the rows below it before they take theirs.
    for (int r = 0; bounded && r < bandRowCount; ++r) {
        float *square = squares.data() + size_t(r) * stride;
        for (int k = 1; k < tileSize; ++k) {
            const float *below = square + size_t(k) * stride;
            for (size_t x = 0; x < stride; ++x)
                square[x] = std::max(square[x], below[x]);
        }
    }
    for (int y = y0; y < y1; ++y) {
        if (bounded) {
            std::fill(bound.begin(), bound.end(), -infinity);
            largestLessLift(
                width, 2 * ry + 1, [&](int k) { return across.data() + size_t(y + k - y0) * size_t(width); },
                [&](int k) { return footprint.paraboloidY[size_t(k)]; }, bound.data(), bound.data());
        }
        for (int x0 = 0; x0 < width; x0 += run) {
            const int n = std::min(run, width - x0);
            const float *ahead = bound.data() + x0;
            float *got = best.data();
            std::copy_n(rows.row(y) + x0, n, got);
            for (const Tile &tile : footprint.tiles) {
                if (bounded) {
                    const float beyond = float(tile.lowestAbove) - slack;
                    int open = 0;
                    for (int i = 0; i < n; ++i)
                        open |= int(ahead[i] - got[i] > beyond);
                    if (!open)
                        break;
                    const float *square = squares.data() + size_t(y + tile.dy - y0 + ry) * stride +
                                          size_t(margin + x0 + tile.dx);
                    open = 0;
                    for (int i = 0; i < n; ++i)
                        open |= int(square[i] - tile.lowestRise > got[i]);
                    if (!open)
                        continue;
                }
                if (n == runLength) {
                    tileOverRun(footprint.offsets.data() + tile.first, tile.count, rows, y, x0, got);
                    continue;
                }
                for (size_t k = tile.first; k < tile.first + tile.count; ++k) {
                    const Offset &o = footprint.offsets[k];
                    const float *from = rows.row(y + o.dy) + x0 + o.dx;
                    for (int i = 0; i < n; ++i)
                        got[i] = std::max(got[i], from[i] - o.rise);
                }
            }
            std::copy_n(got, n, out + size_t(y) * size_t(width) + size_t(x0));
        }
    }
}

// The dilation of the whole grid (see Source) into `out`, every cell of
// it, a band of rows at a time on all cores.
void dilateInto(const Source &source, const Footprint &footprint, float *out)
{
    // A band also reads reachY rows either side of it: bands eight times
    // that high keep that share of the work down, as long as every core
    // still gets a band.
    const int cores = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const int bandHeight =
        std::max(64, std::min(std::max(128, 8 * footprint.reachY), (source.height + cores - 1) / cores));
    std::vector<int> bands;
    for (int y = 0; y < source.height; y += bandHeight)
        bands.push_back(y);
    QtConcurrent::blockingMap(bands, [&](int y0) {
        const int y1 = std::min(y0 + bandHeight, source.height);
        if (footprint.flat)
            dilateFlat(source, footprint, y0, y1, out);
        else
            dilateProfile(source, footprint, y0, y1, out);
        const size_t first = size_t(y0) * size_t(source.width), end = size_t(y1) * size_t(source.width);
        if (source.negated)
            for (size_t k = first; k < end; ++k)
                out[k] = -out[k];
        if (source.floor)
            for (size_t k = first; k < end; ++k)
                out[k] = std::max(out[k], source.floor[k]);
    });
}

std::vector<float> dilate(const Source &source, const Footprint &footprint)
{
    std::vector<float> out(size_t(source.width) * size_t(source.height));
    dilateInto(source, footprint, out.data());
    return out;
}

// Beyond the edge, a rim cuts the bit short and open air does not.
Source tipsSource(const Heightmap &relief, GridSurround surround)
{
    return Source{relief.heights.data(), relief.width, relief.height, false, surround.rimHeight.value_or(-infinity)};
}

// The lowest tip(p + o) + rise(o) (the offsets are symmetric, so this is the
// bit standing at p + o), where beyond the grid no bit stands; no lower than
// `floor` where one is given.
std::vector<float> envelope(const float *tips, const Heightmap &grid, const Bit &bit, const float *floor)
{
    return dilate(Source{tips, grid.width, grid.height, true, -infinity, floor},
                  footprintOf(bit, grid.cellWidth, grid.cellHeight));
}

bool wellFormed(const Heightmap &grid)
{
    return grid.width >= 1 && grid.height >= 1 && grid.heights.size() == size_t(grid.width) * size_t(grid.height);
}

} // namespace

QString bitProblem(const Bit &bit)
{
    if (!(std::isfinite(bit.diameter) && bit.diameter > 0.0))
        return QStringLiteral("the bit's diameter must be above 0");
    if (bit.kind == BitKind::Vee || bit.kind == BitKind::TaperedBall) {
        if (!(bit.angle > 0.0 && bit.angle < 180.0))
            return QStringLiteral("the bit's angle must be between 0 and 180 degrees");
        if (!(std::isfinite(bit.tip) && bit.tip >= 0.0 && bit.tip < bit.diameter))
            return QStringLiteral("the bit's tip must be at least 0 and less than its diameter");
        if (bit.kind == BitKind::TaperedBall && bit.tip <= 0.0)
            return QStringLiteral("a tapered ball bit needs a tip diameter above 0");
    }
    return QString();
}

double bitReach(const Bit &bit)
{
    return bit.diameter / 2.0;
}

double bitProfile(const Bit &bit, double d)
{
    switch (bit.kind) {
    case BitKind::Ball: {
        const double r = bit.diameter / 2.0;
        return r - std::sqrt(std::max(0.0, r * r - d * d));
    }
    case BitKind::Flat:
        return 0.0;
    case BitKind::Vee: {
        const double flat = bit.tip / 2.0;
        return d <= flat ? 0.0 : (d - flat) / std::tan(halfAngle(bit));
    }
    case BitKind::TaperedBall: {
        // The cone meets the tip's ball where their slopes agree.
        const double r = bit.tip / 2.0;
        const double alpha = halfAngle(bit);
        const double tangent = r * std::cos(alpha);
        if (d <= tangent)
            return r - std::sqrt(std::max(0.0, r * r - d * d));
        return r * (1.0 - std::sin(alpha)) + (d - tangent) / std::tan(alpha);
    }
    }
    return 0.0;
}

QString bitDescription(const Bit &bit, const QString &unit)
{
    // Four figures: a 1/8" bit reads 3.175 mm or 0.125 in, not a rounded 3.17 or 0.13.
    const auto length = [&unit](double value) { return QStringLiteral("%1 %2").arg(QString::number(value, 'g', 4), unit); };
    switch (bit.kind) {
    case BitKind::Ball:
        return QStringLiteral("%1 ball").arg(length(bit.diameter));
    case BitKind::Flat:
        return QStringLiteral("%1 flat").arg(length(bit.diameter));
    case BitKind::Vee:
        return QStringLiteral("%1 %2° vee, %3 tip").arg(length(bit.diameter)).arg(bit.angle).arg(length(bit.tip));
    case BitKind::TaperedBall:
        return QStringLiteral("%1 %2° tapered ball, %3 tip")
            .arg(length(bit.diameter))
            .arg(bit.angle)
            .arg(length(bit.tip));
    }
    return QString();
}

std::vector<float> bitTips(const Heightmap &relief, const Bit &bit, GridSurround surround, double slack)
{
    if (!wellFormed(relief))
        return relief.heights;
    return dilate(tipsSource(relief, surround), footprintOf(bit, relief.cellWidth, relief.cellHeight, slack));
}

std::vector<float> bitEnvelope(const Heightmap &tips, const Bit &bit)
{
    if (!wellFormed(tips))
        return tips.heights;
    return envelope(tips.heights.data(), tips, bit, nullptr);
}

std::vector<float> compensatedSurface(const Heightmap &relief, const Bit &bit, GridSurround surround)
{
    if (!wellFormed(relief))
        return relief.heights;
    // The tips are this function's own, left unset until the bands write
    // them: on all cores, rather than cleared first on one.
    const std::unique_ptr<float[]> tips(new float[relief.heights.size()]);
    dilateInto(tipsSource(relief, surround), footprintOf(bit, relief.cellWidth, relief.cellHeight), tips.get());
    // Never below the relief: a tip lowered by a rise and raised by it again
    // can round a hair under the sample it came from.
    return envelope(tips.get(), relief, bit, relief.heights.data());
}

CarvingFit carvingFit(const Heightmap &relief, const std::vector<float> &carved, double tolerance)
{
    CarvingFit fit;
    if (relief.heights.empty() || carved.size() != relief.heights.size())
        return fit;
    size_t within = 0;
    for (size_t k = 0; k < carved.size(); ++k) {
        const double left = double(carved[k]) - double(relief.heights[k]);
        fit.mostLeft = std::max(fit.mostLeft, left);
        within += left <= tolerance ? 1 : 0;
    }
    fit.withinTolerance = double(within) / double(carved.size());
    return fit;
}
