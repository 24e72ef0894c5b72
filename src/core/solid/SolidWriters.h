#pragma once

#include "solid/BoardSolid.h"

#include <QString>
#include <functional>
#include <optional>

class QIODevice;

// The file formats a board solid is written in, told apart by the file's
// extension: binary STL (facet normals, little-endian) and Wavefront OBJ
// (shared vertices, `v` and `f` lines only).
enum class SolidFormat { Stl, Obj };

// The format named by a file's extension (".stl", ".obj", any case).
std::optional<SolidFormat> solidFormatForName(const QString &fileName);

// Told the fraction written so far, now and then; returning false stops the
// writing.
using WriteProgress = std::function<bool(double)>;

enum class WriteStatus { Written, Failed, Cancelled };

struct WriteOutcome {
    WriteStatus status = WriteStatus::Written;
    QString failure;      // in plain words, when it failed
    bool inPlace = false; // written into a pipe or device: what went out before a failure stays out
};

// Stream the solid to the device without holding its triangles: each relief
// row is made, written and dropped. The device sees large blocks.
WriteOutcome writeStl(const BoardSolid &solid, QIODevice &device, const WriteProgress &progress);
WriteOutcome writeObj(const BoardSolid &solid, QIODevice &device, const WriteProgress &progress);

// The name that stands for the standard output.
inline const QString standardOutputName = QStringLiteral("-");

// Writes to `path` with `write`, which puts the whole content into the device
// it is given. A regular file is written through a temporary file beside it
// that replaces it only once complete: a failure or a cancelled write leaves
// no partial file and any old file as it was. An existing pipe or character
// device, and "-" (the standard output), are written into as they stand; a
// folder, a socket or a disk device is refused.
using DeviceWriter = std::function<WriteOutcome(QIODevice &)>;
WriteOutcome writeFileThrough(const QString &path, const DeviceWriter &write);

// Writes the solid to `path` (see writeFileThrough) in `format`, or else in
// the format its extension names.
WriteOutcome writeBoardFile(const BoardSolid &solid, const QString &path, const WriteProgress &progress = {},
                            std::optional<SolidFormat> format = std::nullopt);
