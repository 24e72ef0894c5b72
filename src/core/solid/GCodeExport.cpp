/*
 * Turns a picture and board shape into G-code files for carving. exportGCode builds the board
 * solid with its carvedBy cleared, and reliefPlacement samples that solid's relief into a height
 * grid for makeToolpath. Each operation's moves are then written behind a header carrying its
 * estimated machining time. A roughing pass, when the toolpath has one, goes first to a sibling
 * file named by roughingPathFor, and then the finishing pass goes to the requested path.
 */
#include "solid/GCodeExport.h"

#include <QFileInfo>
#include <QIODevice>
#include <QtConcurrent/QtConcurrentRun>

ReliefPlacement reliefPlacement(const BoardSolid &solid, const BoardShape &shape)
{
    // The relief mesh has a ring of cells round the picture's: the grid is
    // what lies inside it.
    const int meshWidth = int(solid.columnX.size());
    const int meshHeight = int(solid.rowY.size());
    ReliefPlacement placement;
    HeightGrid &grid = placement.relief;
    // The grid leaves out the mesh's outer ring on each side, so a mesh of 5 columns gives a grid
    // 3 cells wide.
    grid.width = std::max(0, meshWidth - 2);
    grid.height = std::max(0, meshHeight - 2);
    // With no inner cells, the placement is returned with an empty grid and no origin.
    if (grid.width < 1 || grid.height < 1)
        return placement;
    // The cells' size from the board's, in double precision: a bit whose
    // radius is a whole number of cells then reaches exactly that far.
    const double scale = unitsPerInch(solid.unit);
    // A board 100 units wide sampled by 50 cells gives cells 2 units wide.
    grid.cellWidth = double(shape.relief.width) * scale / grid.width;
    grid.cellHeight = double(shape.relief.height) * scale / grid.height;
    grid.heights.resize(size_t(grid.width) * size_t(grid.height));
    std::vector<SolidPoint> row(static_cast<size_t>(meshWidth));
    for (int y = 0; y < grid.height; ++y) {
        reliefRow(solid, y + 1, row.data());
        for (int x = 0; x < grid.width; ++x)
            grid.heights[size_t(y) * size_t(grid.width) + size_t(x)] =
                float(std::min(0.0, double(row[size_t(x) + 1].z) - solid.top));
    }
    // The origin is the first inner column's x and the last inner row's y.
    placement.originX = double(solid.columnX[1]);
    placement.originY = double(solid.rowY[size_t(meshHeight - 2)]);
    if (shape.slab)
        placement.surround.rimHeight = 0.0f;
    return placement;
}

QString roughingPathFor(const QString &path)
{
    // Standard output can't hold a second file, so the caller treats an empty name as a failure.
    if (path == standardOutputName)
        return QString();
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // completeBaseName keeps every suffix but the last, so "a.b.nc" becomes "a.b-roughing.nc" and
    // "board" becomes "board-roughing".
    const QString name = info.completeBaseName() + QStringLiteral("-roughing") +
                         (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    // A bare name stays bare ("board.nc" gives "board-roughing.nc"), while "./board.nc" and
    // "out/board.nc" keep their directory.
    return info.path() == QLatin1String(".") && !path.startsWith(QLatin1String("./")) ? name
                                                                                       : info.path() + QLatin1Char('/') + name;
}

GCodeExportOutcome exportGCode(const Picture &picture, const BoardShape &shape, GridSize grid, FloorRule floorRule,
                               const ToolpathOptions &options, GCodeDialect dialect, const QString &path)
{
    GCodeExportOutcome outcome;
    // The solid is made from a copy with carvedBy cleared.
    BoardShape uncarved = shape;
    uncarved.carvedBy.reset();
    const BoardSolidResult made = makeBoardSolid(picture, uncarved, grid,
                                                 options.inches ? LengthUnit::Inches : LengthUnit::Millimetres, floorRule);
    // On failure the outcome reports noSolid and whether the cut went through.
    if (!made.solid) {
        outcome.status = WriteStatus::Failed;
        outcome.failure = made.failure;
        outcome.noSolid = true;
        outcome.cutsThrough = made.cutsThrough;
        return outcome;
    }
    const BoardSolid &solid = *made.solid;
    outcome.size = solid.size;
    const Toolpath toolpath = makeToolpath(reliefPlacement(solid, shape), options);

    GCodeJob job;
    job.dialect = dialect;
    job.inches = options.inches;
    job.tolerance = options.tolerance;
    job.spindle = options.spindle;
    job.safeZ = options.safeZ;
    job.dwell = options.machine.spindleDwell;
    job.boardWidth = double(solid.size.x);
    job.boardHeight = double(solid.size.y);
    job.boardThickness = solid.top;
    const auto write = [&](const Operation &operation, const QString &title, const QString &target, double *seconds) {
        // The time estimate runs on another thread while the moves are formatted; result() waits
        // for it before the lambda returns, so the by-reference captures stay valid.
        QFuture<double> time = QtConcurrent::run([&] { return operationSeconds(operation, options.machine); });
        const QByteArray moves = gcodeMoves(operation, job);
        *seconds = time.result();
        // The title and seconds must be set on the shared job before the header is made from it.
        job.title = title;
        job.seconds = *seconds;
        const QByteArray header = gcodeHeader(operation, job);
        const WriteOutcome written = writeFileThrough(target, [&](QIODevice &device) {
            if (device.write(header) != header.size() || device.write(moves) != moves.size())
                return WriteOutcome{WriteStatus::Failed, device.errorString()};
            return WriteOutcome{};
        });
        // Moves add up over both passes, but status, failure and writtenInPlace are overwritten by
        // each write.
        outcome.moves += operation.moves.size();
        outcome.status = written.status;
        outcome.failure = written.failure;
        outcome.writtenInPlace = written.inPlace;
        if (written.status != WriteStatus::Written)
            outcome.failedPath = target;
        return written.status == WriteStatus::Written;
    };
    if (toolpath.roughing) {
        const QString roughingPath = roughingPathFor(path);
        if (roughingPath.isEmpty()) {
            outcome.status = WriteStatus::Failed;
            outcome.failure = QStringLiteral("the roughing needs a file of its own: name one rather than -");
            outcome.failedPath = path;
            return outcome;
        }
        // A failed roughing write returns at once, so the finishing file is not written.
        if (!write(*toolpath.roughing, QStringLiteral("roughing"), roughingPath, &outcome.roughingSeconds))
            return outcome;
        outcome.roughingPath = roughingPath;
    }
    write(toolpath.finishing, QStringLiteral("finishing"), path, &outcome.finishingSeconds);
    return outcome;
}
