#include "toolpath/Toolpath.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

constexpr double millimetresPerInch = 25.4;
constexpr float infinity = std::numeric_limits<float>::infinity();

// How far a straight move may sag below the tips it joins, between two cell
// centres, in millimetres: well inside what a finish can tell.
constexpr double sagAllowanceMm = 0.003;
// How far the finish may stand above the compensated surface beyond the
// scallop, in millimetres, before runs are added between the raster's: with
// the tolerance of joined moves it stays within a hundredth.
constexpr double excessAllowanceMm = 0.004;
// How far aside of its cell centre a tip may be written, in millimetres: the
// file's rounding and the single precision of the board's frame.
constexpr double asideMm = 1e-5;
// Above the board's top face before a plunge, in millimetres; and above the
// floor of the layer before, which nothing under the bit stands higher than
// where a layer's run starts.
constexpr double clearanceMm = 1.0;
constexpr double layerClearanceMm = 0.25;

// The grid seen as lines: rows (a line is a row, a position a column) or
// columns.
struct Lattice {
    const Heightmap *grid;
    bool alongRows;
    double originX, originY;

    int lines() const { return alongRows ? grid->height : grid->width; }
    int positions() const { return alongRows ? grid->width : grid->height; }
    double step() const { return alongRows ? grid->cellWidth : grid->cellHeight; }
    double across() const { return alongRows ? grid->cellHeight : grid->cellWidth; }
    size_t index(int line, int position) const
    {
        return alongRows ? size_t(line) * size_t(grid->width) + size_t(position)
                         : size_t(position) * size_t(grid->width) + size_t(line);
    }
    // Rows are numbered from the board's far edge.
    double x(int line, int position) const
    {
        return originX + (alongRows ? position : line) * grid->cellWidth;
    }
    double y(int line, int position) const
    {
        return originY + (grid->height - 1 - (alongRows ? line : position)) * grid->cellHeight;
    }
};

// One run along a line, from one position to another (either way), every
// cell between visited.
struct Run {
    int line;
    int from;
    int to;
};

// The largest rise or drop between neighbouring cell centres along a line
// that a straight move can take without sagging more than `allowance` below
// the lowest tips anywhere between them. The bit's surface seen along a line
// through cell centres is, for each sample, a curve whose peak stands at a
// cell centre (the sample's foot on the line), so between two centres it only
// falls or only rises: a move sags below it only by the curve's bend over one
// step against the move's slope. Found by trying every sample under the bit.
double straightStepLimit(const Bit &bit, double step, double across, double allowance)
{
    const double reach = bitReach(bit);
    const int alongCells = int(std::ceil(reach / step));
    const int acrossCells = int(std::ceil(reach / across));
    constexpr int samples = 32;
    const auto worstSag = [&](double drop) {
        double worst = 0.0;
        for (int b = 0; b <= acrossCells; ++b) {
            const double w = b * across;
            for (int a = 0; a <= alongCells; ++a) {
                const double u = a * step;
                const double d0 = std::hypot(w, u);
                if (d0 > reach)
                    break;
                const double rise0 = bitProfile(bit, d0);
                double sag = 0.0;
                bool leaves = false;
                for (int k = 1; k <= samples; ++k) {
                    const double t = step * k / samples;
                    const double d = std::hypot(w, u + t);
                    if (d > reach) {
                        leaves = true;
                        break;
                    }
                    sag = std::max(sag, drop * k / samples - (bitProfile(bit, d) - rise0));
                }
                // A sample still under the bit at the far centre holds the
                // far tip at least as high as the curve there.
                const double fullRise = leaves ? infinity : bitProfile(bit, std::hypot(w, u + step)) - rise0;
                if (fullRise >= drop)
                    worst = std::max(worst, sag);
            }
        }
        return worst;
    };
    double limit = allowance;
    for (double drop = allowance * 1.05; drop < 2.0 * reach; drop *= 1.05) {
        if (worstSag(drop) > allowance)
            break;
        limit = drop;
    }
    return limit;
}

struct PathPoint {
    int position;
    double z;
};

// Joins the points of a run of neighbouring positions (no step steeper than
// `maxStep`) into the fewest straight moves that stay at or above every
// point's height and within `tolerance` of it, none steeper than maxStep a
// cell: the sleeve of every point passed narrows the slopes the move may take.
void joinStraight(const std::vector<PathPoint> &points, double maxStep, double tolerance, std::vector<PathPoint> &out)
{
    size_t anchor = 0;
    out.push_back(points[0]);
    while (anchor + 1 < points.size()) {
        const PathPoint &a = points[anchor];
        double lowest = -maxStep, highest = maxStep;
        size_t best = anchor + 1;
        for (size_t j = anchor + 1; j < points.size(); ++j) {
            const double cells = double(std::abs(points[j].position - a.position));
            const double slope = (points[j].z - a.z) / cells;
            if (slope >= lowest && slope <= highest)
                best = j;
            lowest = std::max(lowest, slope);
            highest = std::min(highest, (points[j].z + tolerance - a.z) / cells);
            if (lowest > highest)
                break;
        }
        out.push_back(points[best]);
        anchor = best;
    }
}

// Turns the heights a run must keep above into its points: a step steeper
// than maxStep is climbed before the move across it, or crossed before the
// drop; the rest is joined into straight moves.
std::vector<PathPoint> runPoints(const Run &run, const std::vector<double> &heights, double maxStep, double tolerance)
{
    std::vector<PathPoint> out;
    std::vector<PathPoint> piece;
    const int direction = run.to >= run.from ? 1 : -1;
    const auto close = [&] {
        joinStraight(piece, maxStep, tolerance, out);
        piece.clear();
    };
    piece.push_back({run.from, heights[0]});
    for (size_t k = 1; k < heights.size(); ++k) {
        const int position = run.from + direction * int(k);
        const double z = piece.back().z;
        const double next = heights[k];
        if (std::fabs(next - z) <= maxStep) {
            piece.push_back({position, next});
        } else if (next > z) {
            close();
            piece.push_back({position - direction, next});
            piece.push_back({position, next});
        } else {
            piece.push_back({position, z});
            close();
            piece.push_back({position, next});
        }
    }
    close();
    // Joined pieces meet at the same point: keep it once.
    out.erase(std::unique(out.begin(), out.end(),
                          [](const PathPoint &a, const PathPoint &b) { return a.position == b.position && a.z == b.z; }),
              out.end());
    return out;
}

// The largest straight step along rows and along columns.
struct StepLimits {
    double alongRows;
    double alongColumns;
};

StepLimits stepLimits(const Bit &bit, const Heightmap &grid, double allowance)
{
    return StepLimits{straightStepLimit(bit, grid.cellWidth, grid.cellHeight, allowance),
                      straightStepLimit(bit, grid.cellHeight, grid.cellWidth, allowance)};
}

// Writes the moves of one operation: runs, and between them a link along the
// grid or a lift to the safe height.
class MoveWriter {
public:
    MoveWriter(Operation &operation, StepLimits limits, double tolerance, double safeZ)
        : operation_(operation), limits_(limits), tolerance_(tolerance), safeZ_(safeZ)
    {
    }

    // The points the bit follows along `run` at the heights height(index).
    // Reads nothing but its arguments: runs can be planned side by side.
    template <typename Height>
    std::vector<PathPoint> plan(const Lattice &lattice, const Run &run, Height &&height) const
    {
        const int direction = run.to >= run.from ? 1 : -1;
        std::vector<double> heights;
        heights.reserve(size_t(std::abs(run.to - run.from)) + 1);
        for (int p = run.from;; p += direction) {
            heights.push_back(double(height(lattice.index(run.line, p))));
            if (p == run.to)
                break;
        }
        const double maxStep = lattice.alongRows ? limits_.alongRows : limits_.alongColumns;
        return runPoints(run, heights, maxStep, tolerance_);
    }

    // Follows the planned points of `run`, starting with a plunge from
    // `plungeFrom` (at most the safe height) when the bit is up.
    void follow(const Lattice &lattice, const Run &run, const std::vector<PathPoint> &points, double plungeFrom)
    {
        const auto add = [&](MoveKind kind, const PathPoint &point, double z) {
            operation_.moves.push_back(
                Move{kind, lattice.x(run.line, point.position), lattice.y(run.line, point.position), z});
        };
        if (!down_) {
            add(MoveKind::Rapid, points.front(), safeZ_);
            if (plungeFrom < safeZ_)
                add(MoveKind::Rapid, points.front(), plungeFrom);
            add(MoveKind::Plunge, points.front(), points.front().z);
            down_ = true;
        }
        // A bit that rises straight up cuts nothing: it climbs a step at
        // the rapid rate.
        for (size_t k = 1; k < points.size(); ++k) {
            const bool vertical = points[k].position == points[k - 1].position;
            const MoveKind kind = !vertical ? MoveKind::Cut
                                  : points[k].z < points[k - 1].z ? MoveKind::Plunge
                                                                  : MoveKind::Rapid;
            add(kind, points[k], points[k].z);
        }
    }

    void lift()
    {
        if (down_)
            operation_.moves.push_back(
                Move{MoveKind::Rapid, operation_.moves.back().x, operation_.moves.back().y, safeZ_});
        down_ = false;
    }

private:
    Operation &operation_;
    StepLimits limits_;
    double tolerance_, safeZ_;
    bool down_ = false;
};

// `next` turned to start at its end nearer to where `last` ends.
Run facing(const Run &last, Run next)
{
    if (std::abs(next.to - last.to) < std::abs(next.from - last.to))
        std::swap(next.from, next.to);
    return next;
}

// Whether linkOpen allows every cell of the way along the grid from the end
// of `last` to the start of `next`: across the lines at last's end, then
// along next's line.
template <typename LinkOpen>
bool wayOpen(const Lattice &lattice, const Run &last, const Run &next, LinkOpen &&linkOpen)
{
    const int lineStep = next.line >= last.line ? 1 : -1;
    const int positionStep = next.from >= last.to ? 1 : -1;
    for (int l = last.line; l != next.line; l += lineStep)
        if (!linkOpen(lattice.index(l + lineStep, last.to)))
            return false;
    for (int p = last.to; p != next.from; p += positionStep)
        if (!linkOpen(lattice.index(next.line, p + positionStep)))
            return false;
    return true;
}

// Cuts the runs in order. With `alternate`, the bit goes from the end of a
// run to the nearer end of the next along the grid when that way is open
// and at most linkLimit cells long. Otherwise it lifts to the safe height
// and plunges again.
template <typename Height, typename LinkOpen>
void cutRuns(MoveWriter &writer, const Lattice &lattice, const std::vector<Run> &runs, bool alternate, int linkLimit,
             Height &&height, LinkOpen &&linkOpen, double plungeFrom)
{
    // Which way each run goes and whether the bit comes to it along the
    // grid: the bit is down after every run, so this needs no points.
    std::vector<Run> turned = runs;
    std::vector<char> linked(runs.size(), 0);
    for (size_t k = 1; alternate && k < runs.size(); ++k) {
        const Run &last = turned[k - 1];
        turned[k] = facing(last, runs[k]);
        linked[k] = std::abs(turned[k].line - last.line) + std::abs(turned[k].from - last.to) <= linkLimit &&
                    wayOpen(lattice, last, turned[k], linkOpen);
    }
    const Lattice across{lattice.grid, !lattice.alongRows, lattice.originX, lattice.originY};
    const auto follow = [&](const Lattice &along, const Run &run) {
        writer.follow(along, run, writer.plan(along, run, height), plungeFrom);
    };
    // The runs' points, most of the work, on all cores; a batch of runs at a
    // time, so that a fine relief's points are never all held beside its
    // moves.
    constexpr size_t batch = 256;
    std::vector<std::vector<PathPoint>> points;
    std::vector<size_t> order;
    for (size_t first = 0; first < runs.size(); first += batch) {
        const size_t end = std::min(runs.size(), first + batch);
        points.assign(end - first, {});
        order.resize(end - first);
        std::iota(order.begin(), order.end(), first);
        QtConcurrent::blockingMap(order,
                                  [&](size_t k) { points[k - first] = writer.plan(lattice, turned[k], height); });
        for (size_t k = first; k < end; ++k) {
            const Run &run = turned[k];
            if (linked[k]) {
                const Run &last = turned[k - 1];
                if (run.line != last.line)
                    follow(across, Run{last.to, last.line, run.line});
                if (run.from != last.to)
                    follow(lattice, Run{run.line, last.to, run.from});
            } else {
                writer.lift();
            }
            writer.follow(lattice, run, points[k - first], plungeFrom);
        }
    }
    writer.lift();
}

// The runs of each raster line (in the order of the lines) put in the order
// they are cut: from each run not yet cut on to the nearest run of the next
// line that the bit can reach along open cells, for as long as there is one.
// The bit works down one region before it lifts to the next, rather than
// lifting at every island of every line.
template <typename LinkOpen>
std::vector<Run> regionOrder(const Lattice &lattice, const std::vector<std::vector<Run>> &lines, LinkOpen &&linkOpen)
{
    std::vector<std::vector<bool>> taken(lines.size());
    for (size_t line = 0; line < lines.size(); ++line)
        taken[line].assign(lines[line].size(), false);
    std::vector<Run> order;
    for (size_t line = 0; line < lines.size(); ++line)
        for (size_t k = 0; k < lines[line].size(); ++k) {
            if (taken[line][k])
                continue;
            taken[line][k] = true;
            Run last = order.empty() ? lines[line][k] : facing(order.back(), lines[line][k]);
            order.push_back(last);
            for (size_t next = line + 1; next < lines.size(); ++next) {
                int best = -1;
                for (size_t j = 0; j < lines[next].size(); ++j) {
                    const Run candidate = facing(last, lines[next][j]);
                    if (taken[next][j] || !wayOpen(lattice, last, candidate, linkOpen))
                        continue;
                    if (best < 0 || std::abs(candidate.from - last.to) <
                                        std::abs(facing(last, lines[next][size_t(best)]).from - last.to))
                        best = int(j);
                }
                if (best < 0)
                    break;
                taken[next][size_t(best)] = true;
                last = facing(last, lines[next][size_t(best)]);
                order.push_back(last);
            }
        }
    return order;
}

} // namespace

ToolpathOptions toolpathDefaults(bool inches)
{
    ToolpathOptions options;
    options.inches = inches;
    if (!inches)
        return options;
    const double scale = 1.0 / millimetresPerInch;
    options.bit.diameter = 0.125;
    options.tolerance = 0.0002;
    // 1000 and 300 mm/min, to the hundredth the file writes.
    options.feed = std::round(options.feed * scale * 100.0) / 100.0;
    options.plungeFeed = std::round(options.plungeFeed * scale * 100.0) / 100.0;
    options.safeZ = 0.2;
    return options;
}

ToolpathOptions toolpathInUnit(ToolpathOptions options, bool inches)
{
    if (options.inches == inches)
        return options;
    const double scale = inches ? 1.0 / millimetresPerInch : millimetresPerInch;
    const auto convertBit = [scale](Bit &bit) {
        bit.diameter *= scale;
        bit.tip *= scale;
    };
    options.inches = inches;
    convertBit(options.bit);
    if (options.stepoverIsLength)
        options.stepover *= scale;
    for (double *length : {&options.tolerance, &options.feed, &options.plungeFeed, &options.safeZ})
        *length *= scale;
    if (options.roughing) {
        convertBit(options.roughing->bit);
        options.roughing->depthPerPass *= scale;
        options.roughing->stock *= scale;
    }
    if (options.finish)
        *options.finish *= scale;
    if (options.detail) {
        convertBit(options.detail->bit);
        if (options.detail->stepoverIsLength)
            options.detail->stepover *= scale;
    }
    return options;
}

RoughingOptions roughingDefaults(bool inches)
{
    RoughingOptions roughing;
    if (inches) {
        roughing.bit.diameter = 0.25;
        roughing.depthPerPass = 0.08;
        roughing.stock = 0.02;
    }
    return roughing;
}

DetailOptions detailDefaults(bool inches)
{
    DetailOptions detail;
    if (inches)
        detail.bit.diameter = 1.0 / 32.0;
    return detail;
}

int feedDecimals(bool inches)
{
    return inches ? 2 : 1;
}

ToolpathLimits toolpathLimits(const ToolpathOptions &options)
{
    ToolpathLimits limits;
    limits.mostTolerance = options.bit.diameter / 2.0;
    if (options.roughing)
        limits.mostDepthPerPass = options.roughing->bit.diameter;
    limits.leastFeed = std::pow(10.0, -feedDecimals(options.inches));
    return limits;
}

QString toolpathProblem(const ToolpathOptions &options)
{
    if (const QString problem = bitProblem(options.bit); !problem.isEmpty())
        return problem;
    const auto positive = [](double value) { return std::isfinite(value) && value > 0.0; };
    if (!positive(options.stepover) || (!options.stepoverIsLength && options.stepover > 1.0))
        return QStringLiteral("the stepover must be above 0 and at most the bit's diameter");
    const ToolpathLimits limits = toolpathLimits(options);
    const QString unit = options.inches ? QStringLiteral("in") : QStringLiteral("mm");
    if (!(std::isfinite(options.tolerance) && options.tolerance >= 0.0 && options.tolerance <= limits.mostTolerance))
        return QStringLiteral("the tolerance must be from 0 to %1 %2, the bit's radius").arg(limits.mostTolerance).arg(unit);
    if (!(options.feed >= limits.leastFeed && options.plungeFeed >= limits.leastFeed) || !positive(options.feed) ||
        !positive(options.plungeFeed))
        return QStringLiteral("the feeds must be at least %1 %2 a minute").arg(limits.leastFeed).arg(unit);
    if (!(std::isfinite(options.spindle) && options.spindle >= limits.leastSpindle))
        return QStringLiteral("the spindle speed must be at least %1 revolutions a minute").arg(limits.leastSpindle);
    if (!positive(options.safeZ))
        return QStringLiteral("the safe height must be above the board's top face");
    const MachineSettings &machine = options.machine;
    for (int axis = 0; axis < 3; ++axis)
        if (!positive(machine.maxRate[axis]) || !positive(machine.acceleration[axis]))
            return QStringLiteral("the machine's rates and accelerations must be above 0");
    if (!(std::isfinite(machine.junctionDeviation) && machine.junctionDeviation >= 0.0))
        return QStringLiteral("the machine's junction deviation must be 0 or more");
    if (const std::optional<DetailOptions> &detail = options.detail) {
        if (const QString problem = bitProblem(detail->bit); !problem.isEmpty())
            return QStringLiteral("detail: ") + problem;
        if (!positive(detail->stepover) || (!detail->stepoverIsLength && detail->stepover > 1.0))
            return QStringLiteral("the detail's stepover must be above 0 and at most its bit's diameter");
    }
    if (const std::optional<RoughingOptions> &roughing = options.roughing) {
        if (roughing->bit.kind != BitKind::Flat && roughing->bit.kind != BitKind::Ball)
            return QStringLiteral("the roughing bit must be flat or ball");
        if (const QString problem = bitProblem(roughing->bit); !problem.isEmpty())
            return QStringLiteral("roughing: ") + problem;
        if (!positive(roughing->depthPerPass) || roughing->depthPerPass > limits.mostDepthPerPass)
            return QStringLiteral("the depth per pass must be above 0 and at most %1 %2, the roughing bit's diameter")
                .arg(limits.mostDepthPerPass)
                .arg(unit);
        if (!(std::isfinite(roughing->stock) && roughing->stock >= 0.0))
            return QStringLiteral("the stock to leave must be 0 or more");
        if (!positive(roughing->stepoverShare) || roughing->stepoverShare > 1.0)
            return QStringLiteral("the roughing stepover must be above 0 and at most the bit's diameter");
    }
    return QString();
}

double scallopHeight(const Bit &bit, double stepover)
{
    return bitProfile(bit, std::min(stepover / 2.0, bitReach(bit)));
}

namespace {

double millimetre(const ToolpathOptions &options)
{
    return options.inches ? 1.0 / millimetresPerInch : 1.0;
}

// Lines every `every` from the first, and the last.
std::vector<int> rasterLines(int lines, int every)
{
    std::vector<int> chosen;
    for (int line = 0; line < lines; line += every)
        chosen.push_back(line);
    if (chosen.back() != lines - 1)
        chosen.push_back(lines - 1);
    return chosen;
}

int cellsApart(double length, double cell)
{
    return std::max(1, int(std::lround(length / cell)));
}

} // namespace

double stepoverOnCells(double stepover, double cell)
{
    return cellsApart(stepover, cell) * cell;
}

double stepoverLength(const ToolpathOptions &options)
{
    return options.stepoverIsLength ? options.stepover : options.stepover * options.bit.diameter;
}

double rasterCell(const ToolpathOptions &options, double cellWidth, double cellHeight)
{
    // Rows step across the rows' height, columns across the columns' width.
    switch (options.pattern) {
    case RasterPattern::Rows:
        return cellHeight;
    case RasterPattern::Columns:
        return cellWidth;
    case RasterPattern::Both:
        break;
    }
    return std::max(cellWidth, cellHeight);
}

StepoverFit stepoverFit(double cell)
{
    // n cells apart cut stepovers from n - 1/2 to n + 1/2 cells (rounded to
    // nearest); within a quarter they stay from n / 1.25 to n / 0.75 cells.
    return StepoverFit{cell / 1.25, cell / 0.75, 2.0 * cell / 1.25};
}

bool stepoverFitsCells(const ToolpathOptions &options, double cellWidth, double cellHeight)
{
    const double stepover = stepoverLength(options);
    return std::abs(stepoverOnCells(stepover, rasterCell(options, cellWidth, cellHeight)) - stepover) <= stepover / 4.0;
}

namespace {

// Each line's runs as intervals of positions, in order and apart.
using Coverage = std::vector<std::vector<std::pair<int, int>>>;

// Adds the positions from..to to the line's runs; false when they were all
// there already.
bool cover(Coverage &coverage, int line, int from, int to)
{
    auto &intervals = coverage[size_t(line)];
    for (const auto &interval : intervals)
        if (interval.first <= from && to <= interval.second)
            return false;
    intervals.emplace_back(from, to);
    std::sort(intervals.begin(), intervals.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto &interval : intervals) {
        if (!merged.empty() && interval.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, interval.second);
        else
            merged.push_back(interval);
    }
    intervals = merged;
    return true;
}

// The bit's tips where the coverage puts it, infinity elsewhere.
void maskTips(const Lattice &lattice, const Coverage &coverage, const std::vector<float> &tips, std::vector<float> &mask)
{
    for (int line = 0; line < lattice.lines(); ++line)
        for (const auto &[from, to] : coverage[size_t(line)])
            for (int p = from; p <= to; ++p)
                mask[lattice.index(line, p)] = tips[lattice.index(line, p)];
}

// The runs of the coverage, line after line; with `alternate`, every other
// line's runs the other way, so the bit goes from run to run along a line
// and turns at its end.
std::vector<Run> coverageRuns(const Coverage &coverage, bool alternate)
{
    std::vector<Run> runs;
    bool back = false;
    for (size_t line = 0; line < coverage.size(); ++line) {
        const auto &intervals = coverage[line];
        if (intervals.empty())
            continue;
        for (size_t k = 0; k < intervals.size(); ++k) {
            const auto &[from, to] = intervals[back ? intervals.size() - 1 - k : k];
            runs.push_back(back ? Run{int(line), to, from} : Run{int(line), from, to});
        }
        back = alternate && !back;
    }
    return runs;
}

// A raster of one direction: lines `every` apart, and what of each it cuts.
struct Pass {
    const Lattice *lattice;
    int every;
    Coverage coverage;
};

// The tips the bit must stand on to cut down the places that fall short of
// the finish: for each, a tip that decides the compensated surface there.
// The nearest tips are tried first; one of them mostly does.
std::vector<char> tipsNeeded(const Heightmap &tips, const Bit &bit, const std::vector<char> &fallsShort,
                             const std::vector<float> &compensated)
{
    struct Offset {
        int dx, dy;
        float rise;
    };
    std::vector<Offset> offsets;
    const double reach = bitReach(bit);
    const int rx = int(reach / tips.cellWidth), ry = int(reach / tips.cellHeight);
    for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) {
            const double d = std::hypot(dx * tips.cellWidth, dy * tips.cellHeight);
            if (d <= reach)
                offsets.push_back({dx, dy, float(bitProfile(bit, d))});
        }
    std::stable_sort(offsets.begin(), offsets.end(), [](const Offset &a, const Offset &b) { return a.rise < b.rise; });
    std::vector<char> needed(fallsShort.size(), 0);
    for (int y = 0; y < tips.height; ++y)
        for (int x = 0; x < tips.width; ++x) {
            const size_t cell = size_t(y) * size_t(tips.width) + size_t(x);
            if (!fallsShort[cell])
                continue;
            float lowest = infinity;
            size_t at = 0;
            for (const Offset &o : offsets) {
                const int sx = x + o.dx, sy = y + o.dy;
                if (sx < 0 || sy < 0 || sx >= tips.width || sy >= tips.height)
                    continue;
                const size_t k = size_t(sy) * size_t(tips.width) + size_t(sx);
                if (tips.heights[k] + o.rise < lowest) {
                    lowest = tips.heights[k] + o.rise;
                    at = k;
                    if (lowest <= compensated[cell])
                        break;
                }
            }
            needed[at] = 1;
        }
    return needed;
}

// Covers, on the pass's lines `stride` apart, the stretches of the tips
// needed on them or between them and the next lines either side, joining
// stretches less than `bridge` positions apart. False when it was all
// covered already.
bool coverNeeded(Pass &pass, const std::vector<char> &needed, int stride, int bridge)
{
    const Lattice &lattice = *pass.lattice;
    bool added = false;
    std::vector<char> marked(size_t(lattice.positions()));
    for (const int line : rasterLines(lattice.lines(), stride)) {
        std::fill(marked.begin(), marked.end(), 0);
        bool any = false;
        for (int near = std::max(0, line - stride + 1); near <= std::min(lattice.lines() - 1, line + stride - 1);
             ++near)
            for (int p = 0; p < lattice.positions(); ++p)
                if (needed[lattice.index(near, p)]) {
                    marked[size_t(p)] = 1;
                    any = true;
                }
        for (int p = 0; any && p < lattice.positions(); ++p) {
            if (!marked[size_t(p)])
                continue;
            int end = p;
            for (int q = p + 1; q < lattice.positions() && q - end <= bridge; ++q)
                if (marked[size_t(q)])
                    end = q;
            added = cover(pass.coverage, line, p, end) || added;
            p = end;
        }
    }
    return added;
}

// What the bit leaves where the passes put it, and where `before` (when
// given) leaves less, that.
std::vector<float> leftBy(const std::vector<Pass> &passes, const Heightmap &tips, const Bit &bit,
                          const std::vector<float> &before)
{
    Heightmap placed = tips;
    placed.heights.assign(tips.heights.size(), infinity);
    for (const Pass &pass : passes)
        maskTips(*pass.lattice, pass.coverage, tips.heights, placed.heights);
    std::vector<float> left = bitEnvelope(placed, bit);
    if (!before.empty())
        for (size_t k = 0; k < left.size(); ++k)
            left[k] = std::min(left[k], before[k]);
    return left;
}

// Adds lines to the first pass until nothing the passes (and `before`)
// leave stands more than `allowed` above `compensated`: first on the lines
// `stride` apart, then halving the gaps, each time over just the stretches
// of the tips the bit must stand on. The last round adds the tips' own
// lines. Returns what the bit leaves then.
std::vector<float> keepToFinish(std::vector<Pass> &passes, int stride, const Heightmap &tips, const Bit &bit,
                                const std::vector<float> &compensated, double allowed,
                                const std::vector<float> &before)
{
    // A gap between stretches narrower than this is cut through, in fewer
    // seconds than a lift over it takes.
    const int bridge = int(std::ceil(4.0 * bit.diameter / passes.front().lattice->step()));
    std::vector<char> fallsShort(tips.heights.size());
    for (;;) {
        std::vector<float> left = leftBy(passes, tips, bit, before);
        bool anyShort = false;
        for (size_t k = 0; k < left.size(); ++k) {
            fallsShort[k] = double(left[k]) > double(compensated[k]) + allowed;
            anyShort = anyShort || fallsShort[k];
        }
        if (!anyShort)
            return left;
        const bool added = coverNeeded(passes.front(), tipsNeeded(tips, bit, fallsShort, compensated), stride, bridge);
        if (!added && stride == 1)
            return left;
        stride = (stride + 1) / 2;
    }
}

// Cuts the passes' runs with the operation's bit.
void cutPasses(Operation &operation, const std::vector<Pass> &passes, const Heightmap &tips,
               const ToolpathOptions &options)
{
    const Heightmap &grid = tips;
    const double mm = millimetre(options);
    const StepLimits limits = stepLimits(operation.bit, grid, sagAllowanceMm * mm);
    MoveWriter writer(operation, limits, options.tolerance, options.safeZ);
    const int linkLimit = int(std::ceil(2.0 * operation.bit.diameter / std::min(grid.cellWidth, grid.cellHeight)));
    const double plungeFrom = std::min(options.safeZ, clearanceMm * mm);
    for (const Pass &pass : passes)
        cutRuns(writer, *pass.lattice, coverageRuns(pass.coverage, options.alternate), options.alternate,
                linkLimit + pass.every, [&](size_t k) { return tips.heights[k]; }, [](size_t) { return true; },
                plungeFrom);
}

// An operation of the bit at the job's feeds, with no moves yet.
Operation operationOf(const Bit &bit, const ToolpathOptions &options)
{
    Operation operation;
    operation.bit = bit;
    operation.feed = options.feed;
    operation.plungeFeed = options.plungeFeed;
    return operation;
}

// The finishing, and what it leaves.
struct Finishing {
    Operation operation;
    std::vector<float> left;
};

Finishing finishingOperation(const ReliefPlacement &placement, const ToolpathOptions &options)
{
    const Heightmap &grid = placement.relief;
    const Bit &bit = options.bit;
    const double mm = millimetre(options);
    Finishing finishing{operationOf(bit, options), {}};
    Operation &operation = finishing.operation;

    Heightmap tips = grid;
    tips.heights = bitTips(grid, bit, placement.surround, asideMm * mm);
    const std::vector<float> compensated = bitEnvelope(tips, bit);

    const double stepover = stepoverLength(options);
    const Lattice rows{&grid, true, placement.originX, placement.originY};
    const Lattice columns{&grid, false, placement.originX, placement.originY};
    std::vector<Pass> passes;
    if (options.pattern != RasterPattern::Columns)
        passes.push_back({&rows, cellsApart(stepover, grid.cellHeight), {}});
    if (options.pattern != RasterPattern::Rows)
        passes.push_back({&columns, cellsApart(stepover, grid.cellWidth), {}});
    for (Pass &pass : passes) {
        pass.coverage.resize(size_t(pass.lattice->lines()));
        for (int line : rasterLines(pass.lattice->lines(), pass.every))
            cover(pass.coverage, line, 0, pass.lattice->positions() - 1);
    }
    operation.stepover = passes.front().every * passes.front().lattice->across();

    // Between the lines the bit leaves ridges. Where a slope or a pit leaves
    // more than the finish allows, lines are added between the raster's.
    // (Passes the other way, along the slope, would take longer: on a photo
    // nearly every cell along a slope is a climb or a drop the machine slows
    // for.)
    operation.finish = options.finish.value_or(scallopHeight(bit, operation.stepover));
    finishing.left = keepToFinish(passes, (passes.front().every + 1) / 2, tips, bit, compensated,
                                  *operation.finish + excessAllowanceMm * mm, {});
    cutPasses(operation, passes, tips, options);
    return finishing;
}

// The detail: a raster of the detail bit over just the stretches where what
// the finishing leaves stands more than the finish above what the detail
// bit can reach, and lines between its own where its ridges would.
std::optional<Operation> detailOperation(const ReliefPlacement &placement, const ToolpathOptions &options,
                                         const Operation &finishing, const std::vector<float> &finishingLeft)
{
    const DetailOptions &detail = *options.detail;
    const Heightmap &grid = placement.relief;
    const double mm = millimetre(options);
    Operation operation = operationOf(detail.bit, options);

    Heightmap tips = grid;
    tips.heights = bitTips(grid, detail.bit, placement.surround, asideMm * mm);
    const std::vector<float> compensated = bitEnvelope(tips, detail.bit);
    const double stepover = detail.stepoverIsLength ? detail.stepover : detail.stepover * detail.bit.diameter;
    const Lattice rows{&grid, true, placement.originX, placement.originY};
    std::vector<Pass> passes{{&rows, cellsApart(stepover, grid.cellHeight), Coverage(size_t(grid.height))}};
    operation.stepover = passes.front().every * rows.across();
    operation.finish = std::max(*finishing.finish, scallopHeight(detail.bit, operation.stepover));
    keepToFinish(passes, passes.front().every, tips, detail.bit, compensated,
                 *operation.finish + excessAllowanceMm * mm, finishingLeft);
    if (std::all_of(passes.front().coverage.begin(), passes.front().coverage.end(),
                    [](const auto &line) { return line.empty(); }))
        return std::nullopt;
    cutPasses(operation, passes, tips, options);
    return operation;
}

// Layer by layer, each row of the raster cut only where material is left
// above the layer: where the roughing bit's tips (raised by the stock) are
// below the layer before. Within a layer the bit works region by region,
// going from row to row along the grid where that way is all being cut too;
// elsewhere it lifts.
Operation roughingOperation(const ReliefPlacement &placement, const ToolpathOptions &options)
{
    const RoughingOptions &roughing = *options.roughing;
    const Heightmap &grid = placement.relief;
    const double mm = millimetre(options);
    Operation operation = operationOf(roughing.bit, options);

    std::vector<float> tips = bitTips(grid, roughing.bit, placement.surround, asideMm * mm);
    float lowest = 0.0f;
    for (float &tip : tips) {
        tip += float(roughing.stock);
        lowest = std::min(lowest, tip);
    }
    const Lattice rows{&grid, true, placement.originX, placement.originY};
    const int every = cellsApart(roughing.stepoverShare * roughing.bit.diameter, grid.cellHeight);
    operation.stepover = every * grid.cellHeight;
    const std::vector<int> lines = rasterLines(grid.height, every);
    const double tolerance = std::max(options.tolerance, roughing.stock / 4.0);
    MoveWriter writer(operation, stepLimits(roughing.bit, grid, sagAllowanceMm * mm), tolerance, options.safeZ);
    const int layers = int(std::ceil(-double(lowest) / roughing.depthPerPass - 1e-9));
    for (int layer = 1; layer <= layers; ++layer) {
        const float above = float(-(layer - 1) * roughing.depthPerPass);
        const float floor = float(-layer * roughing.depthPerPass);
        const auto open = [&](size_t k) { return tips[k] < above; };
        std::vector<std::vector<Run>> lineRuns(lines.size());
        for (size_t l = 0; l < lines.size(); ++l) {
            for (int p = 0; p < grid.width;) {
                if (!open(rows.index(lines[l], p))) {
                    ++p;
                    continue;
                }
                int end = p;
                while (end + 1 < grid.width && open(rows.index(lines[l], end + 1)))
                    ++end;
                lineRuns[l].push_back(Run{lines[l], p, end});
                p = end + 1;
            }
        }
        std::vector<Run> runs;
        if (options.alternate)
            runs = regionOrder(rows, lineRuns, open);
        else
            for (const std::vector<Run> &line : lineRuns)
                runs.insert(runs.end(), line.begin(), line.end());
        // The layer before cut every run's start down to this layer's top
        // with the bit standing there: nothing under the bit stands higher.
        cutRuns(writer, rows, runs, options.alternate, grid.width + grid.height,
                [&](size_t k) { return std::max(floor, tips[k]); }, open,
                std::min(options.safeZ, double(above) + layerClearanceMm * mm));
    }
    return operation;
}

// A move that goes somewhere: its length, its speed (unit per second) and
// its direction.
} // namespace

Toolpath makeToolpath(const ReliefPlacement &placement, const ToolpathOptions &options)
{
    Toolpath toolpath;
    const Heightmap &grid = placement.relief;
    if (grid.width < 1 || grid.height < 1 || grid.heights.size() != size_t(grid.width) * size_t(grid.height))
        return toolpath;
    if (options.roughing)
        toolpath.roughing = roughingOperation(placement, options);
    Finishing finishing = finishingOperation(placement, options);
    if (options.detail)
        toolpath.detail = detailOperation(placement, options, finishing.operation, finishing.left);
    toolpath.finishing = std::move(finishing.operation);
    return toolpath;
}

double operationSeconds(const Operation &operation, const MachineSettings &machine, bool inches)
{
    if (operation.moves.empty())
        return 0.0;
    // GRBL holds millimetres: it converts a file in inches itself.
    const double scale = inches ? millimetresPerInch : 1.0;
    MotionPlanner planner = motionPlanner(machine, Vector3{});
    // The header lifts the bit to where the moves start, then waits for the
    // spindle.
    planMotion(planner, Motion{Vector3{0.0, 0.0, operation.moves.front().z * scale}, 0.0, true});
    planDwell(planner, machine.spindleDwell);
    for (const Move &move : operation.moves) {
        const double feed = move.kind == MoveKind::Plunge ? operation.plungeFeed : operation.feed;
        planMotion(planner, Motion{Vector3{move.x * scale, move.y * scale, move.z * scale}, feed * scale,
                                   move.kind == MoveKind::Rapid});
    }
    return plannedSeconds(planner);
}
