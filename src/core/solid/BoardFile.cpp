/*
 * Maps file names to solid formats by suffix, regardless of case, and maps formats back to
 * suffixes. It also fixes the unit each format is written in and writes a board solid to a path
 * with the writer that the format picks. The format is settled before any file is opened, so a
 * name with an unknown suffix fails without touching the file.
 */
#include "solid/SolidWriters.h"

#include <QFileInfo>

std::optional<SolidFormat> solidFormatForName(const QString &fileName)
{
    // suffix() is the text after the last dot, so "board.v2.STL" gives "stl". A name with no dot
    // gives an empty suffix and no format.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("stl"))
        return SolidFormat::Stl;
    if (suffix == QLatin1String("obj"))
        return SolidFormat::Obj;
    if (suffix == QLatin1String("3mf"))
        return SolidFormat::ThreeMf;
    return std::nullopt;
}

QString formatSuffix(SolidFormat format)
{
    switch (format) {
    case SolidFormat::Stl:
        return QStringLiteral("stl");
    case SolidFormat::Obj:
        return QStringLiteral("obj");
    case SolidFormat::ThreeMf:
        // 3MF leaves the switch, so the single return below serves it and every path returns a
        // suffix.
        break;
    }
    return QStringLiteral("3mf");
}

LengthUnit fileUnit(SolidFormat format, LengthUnit asked)
{
    // 3MF is always written in millimetres whatever is asked; STL and OBJ keep the asked unit.
    return format == SolidFormat::ThreeMf ? LengthUnit::Millimetres : asked;
}

namespace {

WriteOutcome failed(const QString &reason)
{
    return WriteOutcome{WriteStatus::Failed, reason};
}

} // namespace

WriteOutcome writeBoardFile(const BoardSolid &solid, const QString &path, const WriteProgress &progress,
                            std::optional<SolidFormat> format)
{
    if (!format)
        format = solidFormatForName(path);
    if (!format)
        return failed(QStringLiteral("the name must end in .stl, .obj or .3mf"));
    // writeFileThrough opens the device and hands it to the writer chosen here; the writer's
    // outcome is what it returns.
    return writeFileThrough(path, [&](QIODevice &device) {
        switch (*format) {
        case SolidFormat::Stl:
            return writeStl(solid, device, progress);
        case SolidFormat::Obj:
            return writeObj(solid, device, progress);
        case SolidFormat::ThreeMf:
            break;
        }
        return writeThreeMf(solid, device, progress);
    });
}
