#include "toolpath/GCodeExport.h"

#include "system/CountingDevice.h"

#include "picture/PictureResampling.h"

#include <QFile>
#include <QFileInfo>
#include <QUnhandledException>
#include <QIODevice>
#include <algorithm>
#include <new>

namespace {

// The relief as heights below the board's top face, in the placement's unit
// and frame: what a toolpath cuts. `relief` holds the heights (0 to 1) of the
// placement's grid inside its ring; a board with a slab has its top face
// round the relief, which no bit may cut.
ReliefPlacement reliefPlacement(const Heightmap &relief, const BoardPlacement &board, const BoardShape &shape)
{
    ReliefPlacement placement;
    Heightmap &grid = placement.relief;
    grid.width = relief.width;
    grid.height = relief.height;
    if (isEmpty(relief))
        return placement;
    // The cells' size from the board's, in double precision: a bit whose
    // radius is a whole number of cells then reaches exactly that far.
    const double scale = unitsPerInch(board.unit);
    grid.cellWidth = double(shape.relief.width) * scale / grid.width;
    grid.cellHeight = double(shape.relief.height) * scale / grid.height;
    grid.heights.resize(size_t(grid.width) * size_t(grid.height));
    for (int y = 0; y < grid.height; ++y) {
        for (int x = 0; x < grid.width; ++x) {
            // The solid's point, in single precision, then below its top face.
            const float z = float(board.top - (1.0 - double(heightAt(relief, x, y))) * board.depth);
            grid.heights[size_t(y) * size_t(grid.width) + size_t(x)] = float(std::min(0.0, double(z) - board.top));
        }
    }
    // The board's columns and rows have a ring round the relief's cells.
    placement.originX = double(board.columnX[1]);
    placement.originY = double(board.rowY[size_t(grid.height)]);
    if (shape.slab)
        placement.surround.rimHeight = 0.0f;
    return placement;
}

// The file's settings for a board placed as the export places it.
GCodeJob gcodeJobFor(const BoardPlacement &board, const ToolpathOptions &options, GCodeDialect dialect)
{
    GCodeJob job;
    job.dialect = dialect;
    job.inches = options.inches;
    job.tolerance = options.tolerance;
    job.spindle = options.spindle;
    job.safeZ = options.safeZ;
    job.dwell = options.machine.spindleDwell;
    job.boardWidth = double(board.size.x);
    job.boardHeight = double(board.size.y);
    job.boardThickness = board.top;
    return job;
}

// A length as the messages give it: to a ten-thousandth, no trailing zeros.
QString figure(double value)
{
    QString text = QString::number(value, 'f', 4);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// Less than a micron below the top face is the top face: the heights are
// single precision, the board's top double.
double cutDepthLeast(LengthUnit unit)
{
    return 0.001 * unitsPerInch(unit) / unitsPerInch(LengthUnit::Millimetres);
}

// Whether an operation cuts anything: a cutting move below the top face.
bool cutsBelowTop(const Operation &operation, LengthUnit unit)
{
    const double least = cutDepthLeast(unit);
    return std::any_of(operation.moves.begin(), operation.moves.end(),
                       [least](const Move &move) { return move.kind != MoveKind::Rapid && move.z < -least; });
}

} // namespace

PlacedRelief placeBoardRelief(PictureRef picture, const BoardShape &shape, GridSize grid, LengthUnit unit,
                              FloorRule floorRule)
{
    // As the export makes the board's grid relief, uncarved: the toolpath is
    // what carves it.
    PlacedRelief placed;
    placed.failure = picture ? boardFailure(*picture, shape) : boardFailure(Picture{}, shape);
    if (!placed.failure.isEmpty())
        return placed;
    // The prepared heights, at no more tips than they have cells.
    const PictureRef prepared = boardPicture(std::move(picture), shape);
    const std::shared_ptr<const PictureLevels> levels = prepared ? buildPictureLevels(*prepared) : nullptr;
    if (prepared) {
        const GridSize finest = exportGrid(prepared->size, cellsOnePerPixel, 0);
        if (grid.width > finest.width || grid.height > finest.height)
            grid = finest;
    }
    const Heightmap relief = levels ? resampledHeightmap(*levels, grid, shape.invert) : Heightmap{};
    if (isEmpty(relief)) {
        placed.failure = reliefMemoryFailure(grid);
        return placed;
    }
    float lowest = 1.0f, highest = 0.0f;
    for (const float z : relief.heights) {
        lowest = std::min(lowest, z);
        highest = std::max(highest, z);
    }
    PlacementResult board = placeGridRelief(shape, grid, lowest, highest, unit, floorRule);
    placed.failure = board.failure;
    placed.cutsThrough = board.cutsThrough;
    if (!board.placement)
        return placed;
    placed.board = std::move(*board.placement);
    placed.relief = reliefPlacement(relief, placed.board, shape);
    return placed;
}

QString sideFilePath(const QString &path, const QString &part)
{
    if (path == standardOutputName)
        return QString();
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return QString();
    const QString suffix = info.suffix();
    const QString name = info.completeBaseName() + QLatin1Char('-') + part +
                         (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    return info.path() == QLatin1String(".") && !path.startsWith(QLatin1String("./")) ? name
                                                                                       : info.path() + QLatin1Char('/') + name;
}

GCodePlan planGCode(PictureRef picture, const BoardShape &shape, GridSize grid, FloorRule floorRule,
                    const ToolpathOptions &options)
{
    GCodePlan plan;
    const LengthUnit unit = options.inches ? LengthUnit::Inches : LengthUnit::Millimetres;
    const QString symbol = unitSymbol(unit);
    // A bit wider than the relief has nothing to follow; its tips alone
    // would take memory by the square of its width.
    const double across = double(std::max(shape.relief.width, shape.relief.height)) * unitsPerInch(unit);
    for (const auto &[bit, what] : {std::pair{&options.bit, QStringLiteral("bit")},
                                    std::pair{options.roughing ? &options.roughing->bit : nullptr,
                                              QStringLiteral("roughing bit")},
                                    std::pair{options.detail ? &options.detail->bit : nullptr,
                                              QStringLiteral("detail bit")}}) {
        if (bit && bit->diameter > across) {
            plan.misfit = true;
            plan.failure = QStringLiteral("a %1 %3 %4 is wider than the %2 %3 relief")
                               .arg(figure(bit->diameter), figure(across), symbol, what);
            return plan;
        }
    }
    std::optional<PlacedRelief> placed;
    try {
        placed = placeBoardRelief(std::move(picture), shape, grid, unit, floorRule);
    } catch (const std::bad_alloc &) {
        plan.failure = reliefMemoryFailure(grid);
        return plan;
    }
    if (!placed->relief) {
        plan.failure = placed->failure;
        plan.cutsThrough = placed->cutsThrough;
        return plan;
    }
    const Heightmap &relief = placed->relief->relief;
    if (std::none_of(relief.heights.begin(), relief.heights.end(),
                     [least = cutDepthLeast(unit)](float z) { return double(z) < -least; })) {
        plan.failure = QStringLiteral("nothing to cut: the relief is level with the board's top face");
        return plan;
    }
    // The raster runs through cell centres: the stepover cut is a whole
    // number of cells.
    if (!stepoverFitsCells(options, relief.cellWidth, relief.cellHeight)) {
        const double stepover = stepoverLength(options);
        plan.misfit = true;
        plan.cell = rasterCell(options, relief.cellWidth, relief.cellHeight);
        const StepoverFit fit = stepoverFit(plan.cell);
        plan.failure = QStringLiteral("a stepover of %1 %2 would be cut %3 %2 apart on the relief's cells of %4 %2")
                           .arg(figure(stepover), symbol, figure(stepoverOnCells(stepover, plan.cell)),
                                figure(plan.cell));
        plan.failure += fit.low <= options.bit.diameter
                            ? QStringLiteral("; a stepover from %1 to %2 %4, or of %3 %4 or more, keeps it")
                                  .arg(figure(fit.low), figure(fit.high), figure(fit.beyond), symbol)
                            : QStringLiteral(", too coarse for the bit: finer cells keep it");
        return plan;
    }
    plan.board = std::move(placed->board);
    try {
        plan.toolpath = makeToolpath(*placed->relief, options);
    } catch (const std::bad_alloc &) {
        plan.failure = reliefMemoryFailure(GridSize{relief.width, relief.height});
    } catch (const QUnhandledException &thrown) {
        // Work spread over the cores hands back what it threw this way.
        try {
            std::rethrow_exception(thrown.exception());
        } catch (const std::bad_alloc &) {
            plan.failure = reliefMemoryFailure(GridSize{relief.width, relief.height});
        }
    }
    if (plan.toolpath.roughing)
        plan.roughingCuts = cutsBelowTop(*plan.toolpath.roughing, unit);
    return plan;
}

GCodeExportOutcome writeGCode(const GCodePlan &plan, const ToolpathOptions &options, GCodeDialect dialect,
                              const QString &path, const std::function<bool()> &stop)
{
    GCodeExportOutcome outcome;
    if (!plan.failure.isEmpty()) {
        outcome.status = WriteStatus::Failed;
        outcome.failure = plan.failure;
        outcome.noSolid = true;
        outcome.cutsThrough = plan.cutsThrough;
        outcome.misfit = plan.misfit;
        return outcome;
    }
    const BoardPlacement &board = plan.board;
    const Toolpath &toolpath = plan.toolpath;
    outcome.size = board.size;
    GCodeJob job = gcodeJobFor(board, options, dialect);
    const auto write = [&](const Operation &operation, const QString &title, const QString &target, double *seconds) {
        // The header states the time, so it is worked out before the moves
        // are written: their text goes to the file as it is made.
        *seconds = operationSeconds(operation, options.machine, options.inches);
        job.title = title;
        job.seconds = *seconds;
        const QByteArray header = gcodeHeader(operation, job);
        const WriteOutcome written = writeFileThrough(target, [&](QIODevice &device) {
            const bool whole = device.write(header) == header.size() && writeGCodeMoves(device, operation, job, stop);
            // Asked once more at the end: a stop that comes as a small file
            // is written leaves it unwritten too.
            if (stop && stop())
                return WriteOutcome{WriteStatus::Cancelled, {}};
            if (!whole)
                return WriteOutcome{WriteStatus::Failed, device.errorString()};
            return WriteOutcome{};
        });
        outcome.moves += operation.moves.size();
        outcome.status = written.status;
        outcome.failure = written.failure;
        outcome.writtenInPlace = written.inPlace;
        if (written.status != WriteStatus::Written)
            outcome.failedPath = target;
        return written.status == WriteStatus::Written;
    };
    // Side files need a regular file to go beside: refused before any is written.
    for (const auto &[side, part] : {std::pair{toolpath.roughing ? &*toolpath.roughing : nullptr, QStringLiteral("roughing")},
                                     std::pair{toolpath.detail ? &*toolpath.detail : nullptr, QStringLiteral("detail")}}) {
        if (side && sideFilePath(path, part).isEmpty()) {
            outcome.status = WriteStatus::Failed;
            outcome.failure = QStringLiteral("the %1 goes in a file beside the finishing, and %2 has no beside: "
                                             "name a regular file")
                                  .arg(part, path);
            outcome.failedPath = path;
            return outcome;
        }
    }
    // Neither file, or all: a roughing or a detail without its finish is
    // no job.
    const auto takeAway = [&] {
        for (QString *written : {&outcome.roughingPath, &outcome.detailPath})
            if (!written->isEmpty()) {
                QFile::remove(*written);
                written->clear();
            }
    };
    if (toolpath.roughing) {
        if (!plan.roughingCuts) {
            outcome.roughingEmpty = true; // no file that holds no cut
        } else {
            const QString roughingPath = sideFilePath(path, QStringLiteral("roughing"));
            if (!write(*toolpath.roughing, QStringLiteral("roughing"), roughingPath, &outcome.roughingSeconds))
                return outcome;
            outcome.roughingPath = roughingPath;
        }
    }
    if (!write(toolpath.finishing, QStringLiteral("finishing"), path, &outcome.finishingSeconds)) {
        takeAway();
        return outcome;
    }
    if (toolpath.detail) {
        const QString detailPath = sideFilePath(path, QStringLiteral("detail"));
        if (write(*toolpath.detail, QStringLiteral("detail"), detailPath, &outcome.detailSeconds)) {
            outcome.detailPath = detailPath;
        } else {
            QFile::remove(path);
            takeAway();
        }
    }
    return outcome;
}

GCodeExportOutcome exportGCode(PictureRef picture, const BoardShape &shape, GridSize grid, FloorRule floorRule,
                               const ToolpathOptions &options, GCodeDialect dialect, const QString &path)
{
    return writeGCode(planGCode(std::move(picture), shape, grid, floorRule, options), options, dialect, path);
}

GCodeEstimate estimateGCode(const PictureRef &picture, const BoardShape &shape, GridSize grid, FloorRule floorRule,
                            const ToolpathOptions &options, GCodeDialect dialect)
{
    GCodeEstimate estimate;
    const GCodePlan plan = planGCode(picture, shape, grid, floorRule, options);
    if (!plan.failure.isEmpty()) {
        estimate.failure = plan.failure;
        return estimate;
    }
    const GCodeJob job = gcodeJobFor(plan.board, options, dialect);
    const auto count = [&](const Operation &operation) {
        estimate.seconds += operationSeconds(operation, options.machine, options.inches);
        CountingDevice counted;
        counted.write(gcodeHeader(operation, job));
        writeGCodeMoves(counted, operation, job);
        estimate.lines += counted.lines();
    };
    if (plan.toolpath.roughing && plan.roughingCuts)
        count(*plan.toolpath.roughing);
    count(plan.toolpath.finishing);
    if (plan.toolpath.detail)
        count(*plan.toolpath.detail);
    return estimate;
}
