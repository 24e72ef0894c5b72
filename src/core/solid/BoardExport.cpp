#include "solid/BoardExport.h"

BoardExportOutcome exportBoard(PictureRef picture, const BoardShape &shape, const ReliefMeshing &meshing, LengthUnit unit,
                               FloorRule floorRule, const QString &path, const WriteProgress &progress,
                               std::optional<SolidFormat> format)
{
    BoardExportOutcome outcome;
    if (!format)
        format = solidFormatForName(path);
    outcome.unit = format ? fileUnit(*format, unit) : unit;
    // An error bound is given in the unit asked for, like every other length.
    ReliefMeshing fileMeshing = meshing;
    if (ErrorBound *bound = std::get_if<ErrorBound>(&fileMeshing))
        bound->maxError *= unitsPerInch(outcome.unit) / unitsPerInch(unit);
    // While the relief is meshed the progress stays at its start.
    const auto stop = [&progress] { return progress && !progress(0.0); };
    const BoardSolidResult made = makeBoardSolid(std::move(picture), shape, fileMeshing, outcome.unit, floorRule, stop);
    if (made.stopped) {
        outcome.status = WriteStatus::Cancelled;
        return outcome;
    }
    if (!made.solid) {
        outcome.status = WriteStatus::Failed;
        outcome.failure = made.failure;
        outcome.noSolid = true;
        outcome.cutsThrough = made.cutsThrough;
        return outcome;
    }
    const WriteOutcome written = writeBoardFile(*made.solid, path, progress, format);
    outcome.status = written.status;
    outcome.failure = written.failure;
    outcome.writtenInPlace = written.inPlace;
    outcome.triangles = triangleCount(*made.solid);
    outcome.size = made.solid->size;
    outcome.bottomLowered = made.solid->bottomLowered;
    return outcome;
}
