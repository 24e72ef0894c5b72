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

void cover(Coverage &coverage, int line, int from, int to)
{
    auto &intervals = coverage[size_t(line)];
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
// run the other way.
std::vector<Run> coverageRuns(const Coverage &coverage, bool alternate)
{
    std::vector<Run> runs;
    for (size_t line = 0; line < coverage.size(); ++line)
        for (const auto &[from, to] : coverage[line]) {
            const bool back = alternate && runs.size() % 2 == 1;
            runs.push_back(back ? Run{int(line), to, from} : Run{int(line), from, to});
        }
    return runs;
}

Operation finishingOperation(const ReliefPlacement &placement, const ToolpathOptions &options)
{
    const Heightmap &grid = placement.relief;
    const Bit &bit = options.bit;
    const double mm = millimetre(options);
    Operation operation;
    operation.bit = bit;
    operation.feed = options.feed;
    operation.plungeFeed = options.plungeFeed;

    Heightmap tips = grid;
    tips.heights = bitTips(grid, bit, placement.surround, asideMm * mm);
    const std::vector<float> compensated = bitEnvelope(tips, bit);

    const double stepover = options.stepoverIsLength ? options.stepover : options.stepover * bit.diameter;
    const Lattice rows{&grid, true, placement.originX, placement.originY};
    const Lattice columns{&grid, false, placement.originX, placement.originY};
    struct Pass {
        const Lattice *lattice;
        int every;
        Coverage coverage;
    };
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

    // Between the lines the bit leaves ridges; where a wall or a slope leaves
    // more than the ridge of a flat floor, lines are added between the
    // raster's, halving the gaps, over the stretch that needs them.
    Pass &infill = passes.front();
    const Lattice &lattice = *infill.lattice;
    const double allowed = scallopHeight(bit, operation.stepover) + excessAllowanceMm * mm;
    const int reachLines = int(std::floor(bitReach(bit) * (1.0 + 1e-9) / lattice.across()));
    const int reachPositions = int(std::floor(bitReach(bit) * (1.0 + 1e-9) / lattice.step()));
    Heightmap placed = grid;
    for (int stride = infill.every; stride > 1;) {
        placed.heights.assign(grid.heights.size(), infinity);
        for (const Pass &pass : passes)
            maskTips(*pass.lattice, pass.coverage, tips.heights, placed.heights);
        const std::vector<float> left = bitEnvelope(placed, bit);
        std::vector<std::pair<int, int>> badSpan(size_t(lattice.lines()), {lattice.positions(), -1});
        bool anyBad = false;
        for (int line = 0; line < lattice.lines(); ++line)
            for (int p = 0; p < lattice.positions(); ++p) {
                const size_t k = lattice.index(line, p);
                if (double(left[k]) > double(compensated[k]) + allowed) {
                    auto &span = badSpan[size_t(line)];
                    span = {std::min(span.first, p), std::max(span.second, p)};
                    anyBad = true;
                }
            }
        if (!anyBad)
            break;
        stride = (stride + 1) / 2;
        for (int line = 0; line < lattice.lines(); line += stride) {
            int from = lattice.positions(), to = -1;
            for (int near = std::max(0, line - reachLines); near <= std::min(lattice.lines() - 1, line + reachLines);
                 ++near) {
                from = std::min(from, badSpan[size_t(near)].first);
                to = std::max(to, badSpan[size_t(near)].second);
            }
            if (to >= 0)
                cover(infill.coverage, line, std::max(0, from - reachPositions),
                      std::min(lattice.positions() - 1, to + reachPositions));
        }
    }

    const StepLimits limits = stepLimits(bit, grid, sagAllowanceMm * mm);
    MoveWriter writer(operation, limits, options.tolerance, options.safeZ);
    const int linkLimit = int(std::ceil(2.0 * bit.diameter / std::min(grid.cellWidth, grid.cellHeight)));
    const double plungeFrom = std::min(options.safeZ, clearanceMm * mm);
    for (const Pass &pass : passes)
        cutRuns(writer, *pass.lattice, coverageRuns(pass.coverage, options.alternate), options.alternate,
                linkLimit + pass.every, [&](size_t k) { return tips.heights[k]; }, [](size_t) { return true; },
                plungeFrom);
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
    Operation operation;
    operation.bit = roughing.bit;
    operation.feed = options.feed;
    operation.plungeFeed = options.plungeFeed;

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
    toolpath.finishing = finishingOperation(placement, options);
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
