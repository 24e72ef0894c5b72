#pragma once

#include "solid/BoardSolid.h"
#include "system/FileWriting.h"

#include <QString>
#include <functional>
#include <optional>

class QIODevice;

// The file formats a board solid is written in, told apart by the file's
// extension: binary STL (facet normals, little-endian), Wavefront OBJ
// (shared vertices, `v` and `f` lines only) and 3MF (a zip package of one
// mesh with shared vertices, always in millimetres).
enum class SolidFormat { Stl, Obj, ThreeMf };

// The format named by a file's extension (".stl", ".obj", ".3mf", any case).
std::optional<SolidFormat> solidFormatForName(const QString &fileName);

// The extension of a file in `format`, without the dot: "stl", "obj", "3mf".
QString formatSuffix(SolidFormat format);

// Told the fraction written so far, now and then; returning false stops the
// writing.
using WriteProgress = std::function<bool(double)>;

// Stream the solid to the device without holding its triangles: each relief
// row is made, written and dropped. The device sees large blocks.
WriteOutcome writeStl(const BoardSolid &solid, QIODevice &device, const WriteProgress &progress);
WriteOutcome writeObj(const BoardSolid &solid, QIODevice &device, const WriteProgress &progress);
// The model's text is made as it is compressed. Into a pipe or a device that
// cannot seek, the package is made in a temporary file and then copied.
WriteOutcome writeThreeMf(const BoardSolid &solid, QIODevice &device, const WriteProgress &progress);

// The unit a file in `format` is written in when `asked` is: a 3MF file is
// always in millimetres, since slicers misread one in inches.
LengthUnit fileUnit(SolidFormat format, LengthUnit asked);

// Writes the solid to `path` (see writeFileThrough) in `format`, or else in
// the format its extension names.
WriteOutcome writeBoardFile(const BoardSolid &solid, const QString &path, const WriteProgress &progress = {},
                            std::optional<SolidFormat> format = std::nullopt);
