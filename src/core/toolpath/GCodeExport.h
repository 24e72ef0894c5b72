#pragma once

#include "toolpath/GCode.h"
#include "solid/BoardSolid.h"
#include "system/FileWriting.h"

#include <QStringList>
#include <functional>

// The G-code that cuts a picture's board: the relief resampled and placed
// as the export places it (same grid, size, frame and floor rule), uncarved,
// its toolpath, and the file written as the export writes its files.

// The relief of the picture's board, resampled to `grid` and placed as the
// export places it, or why there is none.
struct PlacedRelief {
    std::optional<ReliefPlacement> relief;
    BoardPlacement board;
    QString failure;          // in plain words, when there is no relief
    bool cutsThrough = false; // and it is the floor rule's
};
// The picture is taken over as by boardPicture.
PlacedRelief placeBoardRelief(PictureRef picture, const BoardShape &shape, GridSize grid, LengthUnit unit,
                              FloorRule floorRule);

// The files a job may write beside its finishing file, by what they hold.
inline const QStringList sideFileParts = {QStringLiteral("roughing"), QStringLiteral("detail")};

// Where a side file goes beside the finishing file: "board.nc", "roughing"
// -> "board-roughing.nc". Empty where there is no beside: for the standard
// output, a pipe or a device, whose name is no place for a second file.
QString sideFilePath(const QString &path, const QString &part);

// A toolpath made for a picture's board, not yet written.
struct GCodePlan {
    QString failure;          // in plain words, when there is no toolpath
    bool cutsThrough = false; // the failure is the floor rule's
    bool misfit = false;      // the failure is the options': they do not suit this board
    // With a stepover the cells would change by more than a quarter: the
    // size of the cells it steps across, in the job's unit.
    double cell = 0.0;
    BoardPlacement board;
    Toolpath toolpath;
    bool roughingCuts = false; // the roughing, when asked for, has anything to cut
};

// The relief of the picture's board placed (see placeBoardRelief) and its
// toolpath made, or why not: a bit wider than the relief, a stepover the
// cells would not cut, a relief with nothing below the top face, or not
// memory enough. The picture is taken over as by boardPicture.
GCodePlan planGCode(PictureRef picture, const BoardShape &shape, GridSize grid, FloorRule floorRule,
                    const ToolpathOptions &options);

struct GCodeExportOutcome {
    WriteStatus status = WriteStatus::Written;
    QString failure;          // in plain words, when it failed
    QString failedPath;       // the file that failed, when one did
    bool noSolid = false;     // the failure is the board's or the options', before any file
    bool cutsThrough = false; // and it is the floor rule's
    bool misfit = false;      // and it is the options'
    bool writtenInPlace = false;
    double finishingSeconds = 0.0;
    double roughingSeconds = 0.0; // 0 without roughing
    QString roughingPath;         // written, with roughing
    bool roughingEmpty = false;   // roughing was asked for, with nothing to cut: no file
    double detailSeconds = 0.0;   // 0 without detail
    QString detailPath;           // written, with a detail bit and detail to cut
    uint64_t moves = 0;
    SolidPoint size; // the board's
};

// Writes the plan's finishing to `path` and any roughing and detail to
// their side files. The options' unit is the file's. A roughing or a detail
// with nothing to cut is not written. A failure of a file leaves the ones
// after it unwritten and takes the ones before it away: the files are one
// job. `stop`, asked as the files are written, cancels them
// the same way. A plan that failed fails as it did.
GCodeExportOutcome writeGCode(const GCodePlan &plan, const ToolpathOptions &options, GCodeDialect dialect,
                              const QString &path, const std::function<bool()> &stop = {});

// planGCode, then writeGCode.
GCodeExportOutcome exportGCode(PictureRef picture, const BoardShape &shape, GridSize grid, FloorRule floorRule,
                               const ToolpathOptions &options, GCodeDialect dialect, const QString &path);

// What exporting the G-code would write, worked out without a file: its
// lines (the roughing's and the detail's too) and the cut's time, or why there
// would be no toolpath.
struct GCodeEstimate {
    QString failure; // in plain words; empty when there is a toolpath
    uint64_t lines = 0;
    double seconds = 0.0;
};
GCodeEstimate estimateGCode(const PictureRef &picture, const BoardShape &shape, GridSize grid, FloorRule floorRule,
                            const ToolpathOptions &options, GCodeDialect dialect);
