#pragma once

#include "toolpath/GCode.h"
#include "solid/BoardSolid.h"
#include "system/FileWriting.h"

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

// Where the roughing goes beside the finishing file: "board.nc" ->
// "board-roughing.nc". Empty for the standard output.
QString roughingPathFor(const QString &path);

// Where the detail goes beside it: "board.nc" -> "board-detail.nc". Empty
// for the standard output.
QString detailPathFor(const QString &path);

struct GCodeExportOutcome {
    WriteStatus status = WriteStatus::Written;
    QString failure;          // in plain words, when it failed
    QString failedPath;       // the file that failed, when one did
    bool noSolid = false;     // the failure is the board's, before any file
    bool cutsThrough = false; // and it is the floor rule's
    bool writtenInPlace = false;
    double finishingSeconds = 0.0;
    double roughingSeconds = 0.0; // 0 without roughing
    QString roughingPath;         // written, with roughing
    double detailSeconds = 0.0;   // 0 without detail
    QString detailPath;           // written, with detail to cut
    uint64_t moves = 0;
    SolidPoint size; // the board's
};

// Makes the toolpath of the picture's board and writes the finishing to
// `path`, any roughing to roughingPathFor(path) and any detail to
// detailPathFor(path). The options' unit is the
// file's. A failure of the first file written leaves the second unwritten.
// The picture is taken over as by boardPicture.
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
