#pragma once

#include "solid/BoardSolid.h"
#include "solid/SolidWriters.h"

// What exporting a board came to.
struct BoardExportOutcome {
    WriteStatus status = WriteStatus::Written;
    QString failure;          // in plain words, when it failed
    bool noSolid = false;     // the failure is the board's, before any file
    bool cutsThrough = false; // and it is the floor rule's
    uint64_t triangles = 0;
    SolidPoint size;          // the file's bounding box, from the origin
    LengthUnit unit = LengthUnit::Millimetres; // the file's (see fileUnit)
    bool bottomLowered = false;
    bool writtenInPlace = false; // into a pipe or device (see WriteOutcome)
};

// The board of a picture made and written to `path` (see writeBoardFile):
// what the window's Export command and the command line both do. The board
// is made in the unit the file is written in; an error bound is in `unit`.
// The picture is taken over as by makeBoardSolid.
BoardExportOutcome exportBoard(PictureRef picture, const BoardShape &shape, const ReliefMeshing &meshing, LengthUnit unit,
                               FloorRule floorRule, const QString &path, const WriteProgress &progress = {},
                               std::optional<SolidFormat> format = std::nullopt);

// What exporting a board would write, worked out without a file: the
// triangles and the file's bytes, or why there would be no board.
struct BoardExportEstimate {
    QString failure; // in plain words; empty when the board can be made
    bool stopped = false;
    uint64_t triangles = 0;
    uint64_t bytes = 0;
};

// The board made and written as exportBoard would write it in `format`,
// into a device that only counts. `stop`, asked now and then, ends the work
// early (stopped).
BoardExportEstimate estimateBoardExport(const PictureRef &picture, const BoardShape &shape, const ReliefMeshing &meshing,
                                        LengthUnit unit, FloorRule floorRule, SolidFormat format,
                                        const std::function<bool()> &stop);
