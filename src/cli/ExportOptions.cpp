/*
 * Reads the meshing options and the options of --export or --carved into the CommandLine. It sets
 * the export mode, the target, the output folder, the unit and the floor rule. An explicit
 * --format wins over the format that the target's name gives. With --output-dir the target may
 * also be a bare format word, such as "obj".
 */
#include "cli/ModeOptions.h"
#include "cli/OptionNames.h"
#include "cli/OptionReader.h"

namespace {

// Case is ignored and a leading dot is allowed, so ".STL" and "stl" both give Stl.
std::optional<SolidFormat> formatWord(const QString &word)
{
    const QString lower = word.toLower();
    if (lower == QLatin1String("stl") || lower == QLatin1String(".stl"))
        return SolidFormat::Stl;
    if (lower == QLatin1String("obj") || lower == QLatin1String(".obj"))
        return SolidFormat::Obj;
    if (lower == QLatin1String("3mf") || lower == QLatin1String(".3mf"))
        return SolidFormat::ThreeMf;
    return std::nullopt;
}

} // namespace

QString parseMeshOptions(const QCommandLineParser &parser, CommandLine *commandLine)
{
    OptionReader reader{parser, {}};
    // The third field being false means 0 itself is refused: the error must be greater than zero.
    if (const std::optional<float> maxError = reader.number({maxErrorName, 0.0, false}))
        commandLine->maxError = double(*maxError);
    if (!reader.error.isEmpty())
        return reader.error;
    if (parser.isSet(cellsName)) {
        bool ok = false;
        // Text that is not a whole number fails toInt, and "0" fails the lower bound; both give
        // the same message.
        commandLine->cells = parser.value(cellsName).trimmed().toInt(&ok);
        if (!ok || commandLine->cells < 1)
            return QStringLiteral("--cells must be a whole number of at least 1, not '%1'")
                .arg(parser.value(cellsName));
    }
    return {};
}

QString parseExportOptions(const QCommandLineParser &parser, bool carving, CommandLine *commandLine)
{
    // --carved carries its own file name, so the target is read from whichever option picked the
    // mode.
    const QString &targetName = carving ? carvedName : exportName;
    commandLine->mode = RunMode::Export;
    commandLine->exportTarget = parser.value(targetName);
    commandLine->outputDir = parser.value(outputDirName);
    commandLine->unit = parser.isSet(inchesName) ? LengthUnit::Inches : LengthUnit::Millimetres;
    commandLine->keepFloor = parser.isSet(keepFloorName);
    const bool folderGiven = parser.isSet(outputDirName);
    // This catches --output-dir given with an empty value.
    if (folderGiven && commandLine->outputDir.isEmpty())
        return QStringLiteral("--output-dir needs a folder");
    std::optional<SolidFormat> format;
    if (parser.isSet(formatName)) {
        format = formatWord(parser.value(formatName));
        if (!format)
            return QStringLiteral("--format takes stl, obj or 3mf, not '%1'").arg(parser.value(formatName));
    }
    // With a folder, a target such as "obj" has no extension for solidFormatForName, so formatWord
    // tries it as a bare word.
    std::optional<SolidFormat> named = solidFormatForName(commandLine->exportTarget);
    if (folderGiven && !named)
        named = formatWord(commandLine->exportTarget);
    if (folderGiven && !named && !format)
        return QStringLiteral("with --output-dir, --%1 takes stl, obj or 3mf, not '%2'")
            .arg(targetName, commandLine->exportTarget);
    // "-" writes to the standard output and has no extension, so the format must be given.
    if (commandLine->exportTarget == standardOutputName && !format)
        return QStringLiteral("--%1 - needs --format stl, obj or 3mf").arg(targetName);
    if (!named && !format)
        return QStringLiteral("--%1 needs a file name ending in .stl, .obj or .3mf (or --format), not '%2'")
            .arg(targetName, commandLine->exportTarget);
    // This is reached only when one of the two is set; --format is preferred.
    commandLine->format = format ? *format : *named;
    // The pictures are already filled in by parseModeOptions, which runs before this parser.
    if (commandLine->pictures.isEmpty())
        return QStringLiteral("--%1 needs a picture").arg(targetName);
    if (commandLine->pictures.size() > 1 && !folderGiven)
        return QStringLiteral("several pictures need --output-dir");
    return {};
}
