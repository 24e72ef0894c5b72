#include "carve/Carving.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr float infinity = std::numeric_limits<float>::infinity();

// Tip positions are worked on in blocks: the bounds that let a block stop
// early are taken once per block.
constexpr int blockWidth = 16;
constexpr int blockHeight = 8;
// How many offsets go by between two updates of a block's bound.
constexpr int boundEvery = 16;

double halfAngle(const Bit &bit)
{
    return bit.angle / 2.0 * pi / 180.0;
}

// One cell offset under the bit and the profile's height there.
struct Offset {
    int dx;
    int dy;
    float rise;
    double distance;
};

// Every offset whose cell centre the bit reaches, lowest rise first, so that
// a block can stop once the next rise puts every further offset out of reach;
// among equal rises the nearest first, so offset 0 leads.
std::vector<Offset> offsetsUnder(const Bit &bit, double cellWidth, double cellHeight, int *reachX, int *reachY,
                                 double slack = 0.0)
{
    const double reach = bitReach(bit);
    // A hair over the reach, so that a cell exactly at the rim counts
    // whatever the rounding of its distance.
    const double limit = (reach + slack) * (1.0 + 1e-9);
    *reachX = int(std::floor(limit / cellWidth));
    *reachY = int(std::floor(limit / cellHeight));
    std::vector<Offset> offsets;
    for (int dy = -*reachY; dy <= *reachY; ++dy) {
        for (int dx = -*reachX; dx <= *reachX; ++dx) {
            const double d = std::hypot(dx * cellWidth, dy * cellHeight);
            if (d <= limit)
                offsets.push_back(Offset{dx, dy, float(bitProfile(bit, std::clamp(d - slack, 0.0, reach))), d});
        }
    }
    std::sort(offsets.begin(), offsets.end(), [](const Offset &a, const Offset &b) {
        return a.rise != b.rise ? a.rise < b.rise : a.distance < b.distance;
    });
    return offsets;
}

// A grid with a margin of `marginX` x `marginY` cells of `fill` all round.
struct PaddedGrid {
    int width = 0;
    int height = 0;
    int marginX = 0;
    int marginY = 0;
    std::vector<float> values;

    const float *row(int y) const { return values.data() + size_t(y + marginY) * size_t(width) + size_t(marginX); }
};

PaddedGrid padded(const std::vector<float> &values, int width, int height, int marginX, int marginY, float fill)
{
    PaddedGrid grid;
    grid.width = width + 2 * marginX;
    grid.height = height + 2 * marginY;
    grid.marginX = marginX;
    grid.marginY = marginY;
    grid.values.assign(size_t(grid.width) * size_t(grid.height), fill);
    for (int y = 0; y < height; ++y)
        std::copy_n(values.begin() + std::ptrdiff_t(y) * width, width,
                    grid.values.begin() + std::ptrdiff_t(y + marginY) * grid.width + marginX);
    return grid;
}

// The largest (or, with `lowest`, the smallest) value of every window of a
// block's size in the padded grid, at the window's top-left cell, so that a
// block can tell in one look whether an offset can change it at all. The
// grid's margins hold the reach plus a block, so every window a block reads
// lies inside it.
PaddedGrid windowExtremes(const PaddedGrid &grid, bool lowest)
{
    const float fill = lowest ? infinity : -infinity;
    const auto pick = [lowest](float a, float b) { return lowest ? std::min(a, b) : std::max(a, b); };
    std::vector<float> across(grid.values.size(), fill);
    for (int y = 0; y < grid.height; ++y) {
        const float *from = grid.values.data() + size_t(y) * size_t(grid.width);
        float *to = across.data() + size_t(y) * size_t(grid.width);
        for (int x = 0; x + blockWidth <= grid.width; ++x) {
            float extreme = from[x];
            for (int k = 1; k < blockWidth; ++k)
                extreme = pick(extreme, from[x + k]);
            to[x] = extreme;
        }
    }
    PaddedGrid windows = grid;
    std::fill(windows.values.begin(), windows.values.end(), fill);
    for (int y = 0; y + blockHeight <= grid.height; ++y) {
        float *to = windows.values.data() + size_t(y) * size_t(grid.width);
        std::copy_n(across.data() + size_t(y) * size_t(grid.width), grid.width, to);
        for (int k = 1; k < blockHeight; ++k) {
            const float *from = across.data() + size_t(y + k) * size_t(grid.width);
            for (int x = 0; x < grid.width; ++x)
                to[x] = pick(to[x], from[x]);
        }
    }
    return windows;
}

struct Block {
    int x0, y0, x1, y1;
};

std::vector<Block> blocksOf(int width, int height)
{
    std::vector<Block> blocks;
    for (int y = 0; y < height; y += blockHeight)
        for (int x = 0; x < width; x += blockWidth)
            blocks.push_back(Block{x, y, std::min(x + blockWidth, width), std::min(y + blockHeight, height)});
    return blocks;
}

// The largest (or, with `lowest`, the smallest) value of the padded grid
// over the block grown by the bit's reach.
float extremeAround(const PaddedGrid &grid, const Block &block, int reachX, int reachY, bool lowest)
{
    float extreme = lowest ? infinity : -infinity;
    for (int y = block.y0 - reachY; y < block.y1 + reachY; ++y) {
        const float *row = grid.row(y);
        for (int x = block.x0 - reachX; x < block.x1 + reachX; ++x)
            extreme = lowest ? std::min(extreme, row[x]) : std::max(extreme, row[x]);
    }
    return extreme;
}

float extremeIn(const std::vector<float> &values, int width, const Block &block, bool lowest)
{
    float extreme = lowest ? infinity : -infinity;
    for (int y = block.y0; y < block.y1; ++y) {
        const float *row = values.data() + size_t(y) * size_t(width);
        for (int x = block.x0; x < block.x1; ++x)
            extreme = lowest ? std::min(extreme, row[x]) : std::max(extreme, row[x]);
    }
    return extreme;
}

// Tips: out = max over offsets of source(p + o) - rise. Envelope: out = min
// over offsets of source(p + o) + rise (the offsets are symmetric, so this is
// the bit standing at p + o). Offset 0 (no rise) comes first and starts out
// at the source; a block stops when no further offset can change it.
void sweepBlock(const PaddedGrid &source, const PaddedGrid &windows, const std::vector<Offset> &offsets, int reachX,
                int reachY, bool envelope, const Block &block, std::vector<float> &out, int width)
{
    for (int y = block.y0; y < block.y1; ++y)
        std::copy_n(source.row(y) + block.x0, block.x1 - block.x0, out.begin() + std::ptrdiff_t(y) * width + block.x0);
    // Tips: nothing around rises above sourceBound; envelope: nothing around
    // is below it.
    const float sourceBound = extremeAround(source, block, reachX, reachY, envelope);
    float outBound = extremeIn(out, width, block, !envelope);
    const int columns = block.x1 - block.x0;
    for (size_t k = 1; k < offsets.size(); ++k) {
        const Offset &o = offsets[k];
        if (envelope ? sourceBound + o.rise >= outBound : sourceBound - o.rise <= outBound)
            break;
        // What this offset reads of the source, at its most.
        const float window = windows.row(block.y0 + o.dy)[block.x0 + o.dx];
        if (envelope ? window + o.rise >= outBound : window - o.rise <= outBound)
            continue;
        for (int y = block.y0; y < block.y1; ++y) {
            const float *from = source.row(y + o.dy) + block.x0 + o.dx;
            float *to = out.data() + size_t(y) * size_t(width) + size_t(block.x0);
            if (envelope) {
                for (int x = 0; x < columns; ++x)
                    to[x] = std::min(to[x], from[x] + o.rise);
            } else {
                for (int x = 0; x < columns; ++x)
                    to[x] = std::max(to[x], from[x] - o.rise);
            }
        }
        if (k % boundEvery == 0)
            outBound = extremeIn(out, width, block, !envelope);
    }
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

std::vector<float> bitTips(const HeightGrid &relief, const Bit &bit, GridSurround surround, double slack)
{
    const int width = relief.width;
    const int height = relief.height;
    if (width < 1 || height < 1 || relief.heights.size() != size_t(width) * size_t(height))
        return relief.heights;
    int reachX = 0, reachY = 0;
    const std::vector<Offset> offsets =
        offsetsUnder(bit, relief.cellWidth, relief.cellHeight, &reachX, &reachY, slack);
    const std::vector<Block> blocks = blocksOf(width, height);
    // Beyond the edge, a rim cuts the bit short and open air does not.
    const PaddedGrid around = padded(relief.heights, width, height, reachX + blockWidth, reachY + blockHeight,
                                     surround.rimHeight.value_or(-infinity));
    const PaddedGrid windows = windowExtremes(around, false);
    std::vector<float> tips(relief.heights.size());
    QtConcurrent::blockingMap(blocks, [&](const Block &block) {
        sweepBlock(around, windows, offsets, reachX, reachY, false, block, tips, width);
    });
    return tips;
}

std::vector<float> bitEnvelope(const HeightGrid &tips, const Bit &bit)
{
    const int width = tips.width;
    const int height = tips.height;
    if (width < 1 || height < 1 || tips.heights.size() != size_t(width) * size_t(height))
        return tips.heights;
    int reachX = 0, reachY = 0;
    const std::vector<Offset> offsets = offsetsUnder(bit, tips.cellWidth, tips.cellHeight, &reachX, &reachY);
    const std::vector<Block> blocks = blocksOf(width, height);
    // The bit only stands over the grid.
    const PaddedGrid around =
        padded(tips.heights, width, height, reachX + blockWidth, reachY + blockHeight, infinity);
    const PaddedGrid windows = windowExtremes(around, true);
    std::vector<float> carved(tips.heights.size());
    QtConcurrent::blockingMap(blocks, [&](const Block &block) {
        sweepBlock(around, windows, offsets, reachX, reachY, true, block, carved, width);
    });
    return carved;
}

std::vector<float> compensatedSurface(const HeightGrid &relief, const Bit &bit, GridSurround surround)
{
    if (relief.width < 1 || relief.height < 1 || relief.heights.size() != size_t(relief.width) * size_t(relief.height))
        return relief.heights;
    HeightGrid tips = relief;
    tips.heights = bitTips(relief, bit, surround);
    std::vector<float> carved = bitEnvelope(tips, bit);
    // Never below the relief: a tip lowered by a rise and raised by it again
    // can round a hair under the sample it came from.
    for (size_t k = 0; k < carved.size(); ++k)
        carved[k] = std::max(carved[k], relief.heights[k]);
    return carved;
}

CarvingFit carvingFit(const HeightGrid &relief, const std::vector<float> &carved, double tolerance)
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
