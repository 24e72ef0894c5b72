/*
 * Exports a board by making its solid with makeBoardSolid and writing it with writeBoardFile. When
 * no format is given it is taken from the path's suffix. The unit the file uses is fixed first,
 * and an error bound is converted into it so the relief is meshed at the length the caller asked
 * for. estimateBoardExport makes the same solid and runs the same writers into a CountingDevice,
 * so its triangle and byte counts match what exportBoard would write. Each function turns the
 * caller's progress or stop callback into the other form, so making and writing both stop on the
 * same request.
 */
#include "solid/BoardExport.h"

#include "system/CountingDevice.h"

namespace {

// The meshing in the file's unit: an error bound is given in the unit asked
// for, like every other length.
ReliefMeshing meshingInUnit(const ReliefMeshing &meshing, LengthUnit asked, LengthUnit file)
{
    ReliefMeshing fileMeshing = meshing;
    if (ErrorBound *bound = std::get_if<ErrorBound>(&fileMeshing))
        bound->maxError *= unitsPerInch(file) / unitsPerInch(asked);
    return fileMeshing;
}

} // namespace

BoardExportOutcome exportBoard(PictureRef picture, const BoardShape &shape, const ReliefMeshing &meshing, LengthUnit unit,
                               FloorRule floorRule, const QString &path, const WriteProgress &progress,
                               std::optional<SolidFormat> format)
{
    BoardExportOutcome outcome;
    if (!format)
        format = solidFormatForName(path);
    // With no known format the asked unit stands; writeBoardFile then refuses the name, so this
    // unit is never used for a file.
    outcome.unit = format ? fileUnit(*format, unit) : unit;
    const ReliefMeshing fileMeshing = meshingInUnit(meshing, unit, outcome.unit);
    // While the relief is meshed the progress stays at its start.
    const auto stop = [&progress] { return progress && !progress(0.0); };
    const BoardSolidResult made = makeBoardSolid(std::move(picture), shape, fileMeshing, outcome.unit, floorRule, stop);
    // Stopped is tested before the missing solid, because a stopped make also has no solid and
    // must come out as Cancelled rather than Failed.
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
    // The triangle count, size and lowered bottom are taken from the solid whether the write
    // succeeded, failed or was cancelled.
    outcome.triangles = triangleCount(*made.solid);
    outcome.size = made.solid->size;
    outcome.bottomLowered = made.solid->bottomLowered;
    return outcome;
}

BoardExportEstimate estimateBoardExport(const PictureRef &picture, const BoardShape &shape, const ReliefMeshing &meshing,
                                        LengthUnit unit, FloorRule floorRule, SolidFormat format,
                                        const std::function<bool()> &stop)
{
    BoardExportEstimate estimate;
    const LengthUnit file = fileUnit(format, unit);
    const BoardSolidResult made = makeBoardSolid(picture, shape, meshingInUnit(meshing, unit, file), file, floorRule, stop);
    if (made.stopped || !made.solid) {
        estimate.stopped = made.stopped;
        estimate.failure = made.failure;
        return estimate;
    }
    estimate.triangles = triangleCount(*made.solid);
    CountingDevice device;
    // The writers treat false from progress as cancel. Here the fraction is ignored and only
    // `stop` decides.
    const WriteProgress progress = [&stop](double) { return !(stop && stop()); };
    WriteOutcome written;
    switch (format) {
    case SolidFormat::Stl:
        written = writeStl(*made.solid, device, progress);
        break;
    case SolidFormat::Obj:
        written = writeObj(*made.solid, device, progress);
        break;
    case SolidFormat::ThreeMf:
        written = writeThreeMf(*made.solid, device, progress);
        break;
    }
    // A failure's reason is kept only for a failed write, so a cancelled estimate has stopped set
    // and no failure.
    estimate.stopped = written.status == WriteStatus::Cancelled;
    if (written.status == WriteStatus::Failed)
        estimate.failure = written.failure;
    estimate.bytes = device.bytes();
    return estimate;
}
