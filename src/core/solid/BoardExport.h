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
