#include "toolpath/GCodeExport.h"

#include "system/CountingDevice.h"

#include "picture/PictureResampling.h"

#include <QFileInfo>
#include <QIODevice>
#include <algorithm>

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

namespace {

// "board.nc" -> "board-SIDE.nc", beside it.
QString sidePathFor(const QString &path, const QString &side)
{
    if (path == standardOutputName)
        return QString();
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString name = info.completeBaseName() + QLatin1Char('-') + side +
                         (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    return info.path() == QLatin1String(".") && !path.startsWith(QLatin1String("./")) ? name
                                                                                       : info.path() + QLatin1Char('/') + name;
}

} // namespace

QString roughingPathFor(const QString &path)
{
    return sidePathFor(path, QStringLiteral("roughing"));
}

QString detailPathFor(const QString &path)
{
    return sidePathFor(path, QStringLiteral("detail"));
}

GCodeExportOutcome exportGCode(PictureRef picture, const BoardShape &shape, GridSize grid, FloorRule floorRule,
                               const ToolpathOptions &options, GCodeDialect dialect, const QString &path)
{
    GCodeExportOutcome outcome;
    const PlacedRelief placed = placeBoardRelief(std::move(picture), shape, grid,
                                                 options.inches ? LengthUnit::Inches : LengthUnit::Millimetres,
                                                 floorRule);
    if (!placed.relief) {
        outcome.status = WriteStatus::Failed;
        outcome.failure = placed.failure;
        outcome.noSolid = true;
        outcome.cutsThrough = placed.cutsThrough;
        return outcome;
    }
    const BoardPlacement &board = placed.board;
    outcome.size = board.size;
    const Toolpath toolpath = makeToolpath(*placed.relief, options);

    GCodeJob job = gcodeJobFor(board, options, dialect);
    const auto write = [&](const Operation &operation, const QString &title, const QString &target, double *seconds) {
        // The header states the time, so it is worked out before the moves
        // are written: their text goes to the file as it is made.
        *seconds = operationSeconds(operation, options.machine, options.inches);
        job.title = title;
        job.seconds = *seconds;
        const QByteArray header = gcodeHeader(operation, job);
        const WriteOutcome written = writeFileThrough(target, [&](QIODevice &device) {
            if (device.write(header) != header.size() || !writeGCodeMoves(device, operation, job))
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
    // A file beside the finishing's; `-` has no beside.
    const auto writeBeside = [&](const Operation &operation, const QString &title, const QString &target,
                                 double *seconds, QString *written) {
        if (target.isEmpty()) {
            outcome.status = WriteStatus::Failed;
            outcome.failure = QStringLiteral("the %1 needs a file of its own: name one rather than -").arg(title);
            outcome.failedPath = path;
            return false;
        }
        if (!write(operation, title, target, seconds))
            return false;
        *written = target;
        return true;
    };
    if (toolpath.roughing && !writeBeside(*toolpath.roughing, QStringLiteral("roughing"), roughingPathFor(path),
                                          &outcome.roughingSeconds, &outcome.roughingPath))
        return outcome;
    if (!write(toolpath.finishing, QStringLiteral("finishing"), path, &outcome.finishingSeconds))
        return outcome;
    if (toolpath.detail)
        writeBeside(*toolpath.detail, QStringLiteral("detail"), detailPathFor(path), &outcome.detailSeconds,
                    &outcome.detailPath);
    return outcome;
}

GCodeEstimate estimateGCode(const PictureRef &picture, const BoardShape &shape, GridSize grid, FloorRule floorRule,
                            const ToolpathOptions &options, GCodeDialect dialect)
{
    GCodeEstimate estimate;
    const PlacedRelief placed =
        placeBoardRelief(picture, shape, grid, options.inches ? LengthUnit::Inches : LengthUnit::Millimetres, floorRule);
    if (!placed.relief) {
        estimate.failure = placed.failure;
        return estimate;
    }
    const Toolpath toolpath = makeToolpath(*placed.relief, options);
    const GCodeJob job = gcodeJobFor(placed.board, options, dialect);
    const auto count = [&](const Operation &operation) {
        estimate.seconds += operationSeconds(operation, options.machine, options.inches);
        CountingDevice counted;
        counted.write(gcodeHeader(operation, job));
        writeGCodeMoves(counted, operation, job);
        estimate.lines += counted.lines();
    };
    if (toolpath.roughing)
        count(*toolpath.roughing);
    count(toolpath.finishing);
    if (toolpath.detail)
        count(*toolpath.detail);
    return estimate;
}
