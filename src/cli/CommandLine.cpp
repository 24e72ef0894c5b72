/*
 * Turns the program's arguments into a CommandLine: parse failures, help and version return at
 * once, and every later problem becomes a UsageError carrying its message. After those, modeWanted
 * records which mode options are set, modeMismatch rejects modes that clash and options given
 * without their mode, and parseModeOptions fills in the settings. The parsing steps return a
 * message when they fail and an empty string when they succeed. The first failure stops the parse.
 */
#include "cli/CommandLine.h"

#include "cli/ModeOptions.h"
#include "cli/OptionNames.h"

#include <QCommandLineParser>

namespace {

// Only mode and text are set; every other field keeps its default.
CommandLine usageError(const QString &text)
{
    CommandLine commandLine;
    commandLine.mode = RunMode::UsageError;
    commandLine.text = text;
    return commandLine;
}

// The word that named an unknown option, as it was typed ("-dash name.png",
// "--bogus=1"), so that the message shows what the user wrote.
QString typedOption(const QStringList &arguments, const QString &name)
{
    // mid(1) skips the program itself; a "--" ends the options, so the words after it are never
    // searched.
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QLatin1String("--"))
            break;
        QString word = argument;
        // Every leading dash is stripped, so "-dash" and "--bogus" both compare against the bare
        // name the parser reports.
        while (word.startsWith(QLatin1Char('-')))
            word.remove(0, 1);
        // The "=value" form matches too: for "--bogus=1" and the name "bogus", the word "bogus=1"
        // starts with "bogus=", so "--bogus=1" is returned whole.
        if (word == name || word.startsWith(name + QLatin1Char('=')))
            return argument;
    }
    // When no argument matches, the message falls back to a single dash and the name.
    return QLatin1Char('-') + name;
}

CommandLine unknownOption(const QStringList &arguments, const QString &name)
{
    const QString typed = typedOption(arguments, name);
    // Only a single-dash word gets the hint about "--", since such a word may be a picture's file
    // name.
    if (typed.startsWith(QLatin1String("--")))
        return usageError(QStringLiteral("unknown option '%1'").arg(typed));
    return usageError(QStringLiteral("unknown option '%1'; to open a picture whose name begins with '-', put '--' "
                                     "before it")
                          .arg(typed));
}

// The mode the command line asks for, as the options that pick it say.
struct ModeWanted {
    bool carving = false;
    bool gcode = false;
    bool exporting = false; // --export, --carved or --gcode
    bool snapshot = false;
};

ModeWanted modeWanted(const QCommandLineParser &parser)
{
    ModeWanted wanted;
    wanted.carving = parser.isSet(carvedName);
    wanted.gcode = parser.isSet(gcodeName);
    // --carved and --gcode count as exporting as well, so the export-only options below are
    // accepted with them.
    wanted.exporting = parser.isSet(exportName) || wanted.carving || wanted.gcode;
    wanted.snapshot = parser.isSet(snapshotName);
    return wanted;
}

// What is wrong with the modes asked for together, or with an option given
// without its mode; empty when nothing is.
QString modeMismatch(const QCommandLineParser &parser, const ModeWanted &wanted)
{
    const bool carving = wanted.carving, gcode = wanted.gcode, exporting = wanted.exporting;
    if (carving && parser.isSet(exportName))
        return QStringLiteral("--export and --carved cannot be used together");
    if (gcode && (carving || parser.isSet(exportName)))
        return QStringLiteral("--gcode cannot be used with --export or --carved");
    // The message names the most specific mode given: --gcode before --carved before --export.
    if (exporting && wanted.snapshot)
        return QStringLiteral("--%1 and --snapshot cannot be used together")
            .arg(gcode ? gcodeName : carving ? carvedName : exportName);
    for (const QString &name :
         {outputDirName, formatName, cellsName, maxErrorName, inchesName, keepFloorName, resolutionName}) {
        if (parser.isSet(name) && !exporting)
            return QStringLiteral("--%1 goes with --export").arg(name);
    }
    if (parser.isSet(maxErrorName) && gcode)
        return QStringLiteral("--max-error does not go with --gcode");
    if (parser.isSet(maxErrorName) && parser.isSet(cellsName))
        return QStringLiteral("give only one of --cells and --max-error");
    for (const QString &name : {bitName, diameterName, angleName, tipName}) {
        if (parser.isSet(name) && !carving && !gcode)
            return QStringLiteral("--%1 goes with --carved or --gcode").arg(name);
    }
    // These options are accepted only with --gcode, never with --export or --carved alone.
    for (const QString &name : {stepoverName, patternName, oneWayName, finishName, toleranceName, roughBitName, roughDiameterName,
                                depthPerPassName, stockName, feedName, plungeName, spindleName, safeZName, dialectName,
                                maxRateName, accelName, junctionDeviationName, detailBitName, detailDiameterName,
                                detailAngleName, detailTipName, detailStepoverName}) {
        if (parser.isSet(name) && !gcode)
            return QStringLiteral("--%1 goes with --gcode").arg(name);
    }
    for (const QString &name : {outputDirName, formatName}) {
        if (parser.isSet(name) && gcode)
            return QStringLiteral("--%1 does not go with --gcode").arg(name);
    }
    // --size is accepted only with --snapshot.
    if (parser.isSet(sizeName) && !wanted.snapshot)
        return QStringLiteral("--size goes with --snapshot");
    // The board options are rejected in the window mode, where the stored settings are left as
    // they are.
    for (const QString &name : {dpiName, widthName, heightName, thicknessName, borderName, depthName, invertName,
                                levelsName, gammaName, smoothName, keepEdgesName, keepTerracesName}) {
        if (parser.isSet(name) && !exporting && !wanted.snapshot)
            return QStringLiteral("--%1 goes with --export or --snapshot").arg(name);
    }
    // Each isSet counts as 0 or 1, so two or three size options give a sum above 1.
    if (int(parser.isSet(dpiName)) + int(parser.isSet(widthName)) + int(parser.isSet(heightName)) > 1)
        return QStringLiteral("give only one of --dpi, --width and --height");
    return {};
}

// The options every mode shares, then the mode's own.
QString parseModeOptions(const QCommandLineParser &parser, const ModeWanted &wanted, CommandLine *commandLine)
{
    if (const QString problem = parseBoardOptions(parser, &commandLine->board); !problem.isEmpty())
        return problem;
    if (const QString problem = parseMeshOptions(parser, commandLine); !problem.isEmpty())
        return problem;
    // The pictures must be filled in before the mode's parser runs, because parseExportOptions
    // counts them.
    commandLine->pictures = parser.positionalArguments();
    // The bit options are read for both modes; the carving flag tells parseBitOptions which of the
    // two it is in.
    if (wanted.carving || wanted.gcode) {
        if (const QString problem = parseBitOptions(parser, wanted.carving, commandLine); !problem.isEmpty())
            return problem;
    }
    // --gcode is checked before exporting because exporting is also true with --gcode; --carved
    // reaches parseExportOptions with carving set.
    if (wanted.gcode)
        return parseGCodeOptions(parser, commandLine);
    if (wanted.exporting)
        return parseExportOptions(parser, wanted.carving, commandLine);
    if (wanted.snapshot)
        return parseSnapshotOptions(parser, commandLine);
    // Only the window mode is left here, and it takes at most one picture.
    if (commandLine->pictures.size() > 1)
        return QStringLiteral("the window opens one picture; use --export with --output-dir for several");
    return {};
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-dash name.png" is one word, not eleven one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    addOptions(parser);
    // An unknown option is reported as it was typed; any other parse failure uses the parser's own
    // text.
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            return unknownOption(arguments, parser.unknownOptionNames().first());
        return usageError(parser.errorText());
    }

    CommandLine commandLine;
    // Help and version are checked before the mode checks, so they still answer when the other
    // options clash.
    if (parser.isSet(helpName)) {
        commandLine.mode = RunMode::Help;
        // Without an application object the parser cannot know the program's name.
        commandLine.text = parser.helpText().replace(QLatin1String("<executable_name>"), QLatin1String("reliefview"));
        return commandLine;
    }
    if (parser.isSet(versionName)) {
        commandLine.mode = RunMode::Version;
        commandLine.text = QStringLiteral("reliefview %1").arg(QStringLiteral(RELIEFVIEW_VERSION));
        return commandLine;
    }
    const ModeWanted wanted = modeWanted(parser);
    if (const QString problem = modeMismatch(parser, wanted); !problem.isEmpty())
        return usageError(problem);
    if (const QString problem = parseModeOptions(parser, wanted, &commandLine); !problem.isEmpty())
        return usageError(problem);
    return commandLine;
}
