#include "cli/CommandLine.h"

#include "solid/SolidWriters.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <cmath>

namespace {

// The largest snapshot side; OpenGL drivers render at least this much.
constexpr int largestSnapshotSide = 8192;

const QString exportName = QStringLiteral("export");
const QString formatName = QStringLiteral("format");
const QString carvedName = QStringLiteral("carved");
const QString bitName = QStringLiteral("bit");
const QString diameterName = QStringLiteral("diameter");
const QString angleName = QStringLiteral("angle");
const QString tipName = QStringLiteral("tip");
const QString gcodeName = QStringLiteral("gcode");
const QString stepoverName = QStringLiteral("stepover");
const QString patternName = QStringLiteral("pattern");
const QString oneWayName = QStringLiteral("one-way");
const QString toleranceName = QStringLiteral("tolerance");
const QString roughBitName = QStringLiteral("rough-bit");
const QString roughDiameterName = QStringLiteral("rough-diameter");
const QString depthPerPassName = QStringLiteral("depth-per-pass");
const QString stockName = QStringLiteral("stock");
const QString feedName = QStringLiteral("feed");
const QString plungeName = QStringLiteral("plunge");
const QString spindleName = QStringLiteral("spindle");
const QString safeZName = QStringLiteral("safe-z");
const QString dialectName = QStringLiteral("dialect");
const QString rapidName = QStringLiteral("rapid");
const QString accelerationName = QStringLiteral("acceleration");
const QString outputDirName = QStringLiteral("output-dir");
const QString cellsName = QStringLiteral("cells");
const QString maxErrorName = QStringLiteral("max-error");
const QString inchesName = QStringLiteral("inches");
const QString keepFloorName = QStringLiteral("keep-floor");
const QString dpiName = QStringLiteral("dpi");
const QString widthName = QStringLiteral("width");
const QString heightName = QStringLiteral("height");
const QString thicknessName = QStringLiteral("thickness");
const QString borderName = QStringLiteral("border");
const QString depthName = QStringLiteral("depth");
const QString invertName = QStringLiteral("invert");
const QString snapshotName = QStringLiteral("snapshot");
const QString sizeName = QStringLiteral("size");
const QString helpName = QStringLiteral("help");
const QString versionName = QStringLiteral("version");

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Shows a picture as a carved relief board, or exports the board as a solid.\n"
        "Without --export, --carved or --snapshot it opens the window, with the picture if one is named.\n"
        "Sizes are in inches, as in the settings; settings not given are the stored ones,\n"
        "and the stored settings are never changed from here.\n"
        "Exit status: 0 done, 1 a picture or a file failed, 2 a usage error."));
    parser.addPositionalArgument(QStringLiteral("pictures"), QStringLiteral("JPEG, PNG or TGA pictures."),
                                 QStringLiteral("[pictures...]"));
    parser.addOptions({
        {{QStringLiteral("h"), helpName}, QStringLiteral("Show this help and exit.")},
        {versionName, QStringLiteral("Show the program's version and exit.")},
        {exportName,
         QStringLiteral("Write the board of the picture to FILE (.stl: binary STL, .obj: Wavefront OBJ, .3mf: 3MF, "
                        "always in millimetres) and exit; no display is needed. FILE - writes to the standard "
                        "output; a pipe or a device is written into. With --output-dir, FILE only names the format "
                        "(stl, obj or 3mf)."),
         QStringLiteral("FILE")},
        {formatName, QStringLiteral("Write FORMAT (stl, obj or 3mf) whatever the file's name ends in."),
         QStringLiteral("FORMAT")},
        {carvedName,
         QStringLiteral("As --export, with the relief as the bit (--bit, --diameter, --angle, --tip) would carve it: "
                        "never below the picture's relief, more where the bit cannot reach. Worked out at the picture's own "
                        "pixels and meshed like the plain relief."),
         QStringLiteral("FILE")},
        {gcodeName,
         QStringLiteral("Write G-code that cuts the board's relief to FILE and exit: a raster finish with the bit "
                        "(--bit ...), never below the relief, and with --rough-bit a roughing in layers written "
                        "beside it as NAME-roughing.EXT. X and Y from the board's lower-left corner, Z 0 on its top "
                        "face, as the exported solid; lengths and feeds in the file's unit. Prints the estimated "
                        "cutting time."),
         QStringLiteral("FILE")},
        {bitName, QStringLiteral("The finishing bit for --carved and --gcode: ball, flat, vee or tapered (default: ball)."),
         QStringLiteral("KIND")},
        {stepoverName,
         QStringLiteral("--gcode: the distance between raster lines, a length or a share of the bit's diameter as "
                        "N% (default: 10%); rounded to whole cells."),
         QStringLiteral("S")},
        {patternName, QStringLiteral("--gcode: raster along rows, columns or both (default: rows)."),
         QStringLiteral("P")},
        {oneWayName, QStringLiteral("--gcode: cut every raster line the same way, lifting between them (default: "
                                    "back and forth).")},
        {toleranceName,
         QStringLiteral("--gcode: how far a joined move may stand above the surface (default: 0.005 mm); LinuxCNC's "
                        "G64 P."),
         QStringLiteral("E")},
        {roughBitName, QStringLiteral("--gcode: rough first with this bit, flat or ball."), QStringLiteral("KIND")},
        {roughDiameterName, QStringLiteral("The roughing bit's diameter (default: 6 mm)."), QStringLiteral("D")},
        {depthPerPassName, QStringLiteral("The roughing's depth per layer (default: 2 mm)."), QStringLiteral("P")},
        {stockName, QStringLiteral("What the roughing leaves above the relief (default: 0.5 mm)."),
         QStringLiteral("S")},
        {feedName, QStringLiteral("--gcode: the cutting feed per minute (default: 1000 mm)."), QStringLiteral("F")},
        {plungeName, QStringLiteral("--gcode: the plunging feed per minute (default: 300 mm)."), QStringLiteral("F")},
        {spindleName, QStringLiteral("--gcode: the spindle speed in rpm (default: 12000)."), QStringLiteral("RPM")},
        {safeZName, QStringLiteral("--gcode: the height above the top face for moves between cuts (default: 5 mm)."),
         QStringLiteral("Z")},
        {dialectName, QStringLiteral("--gcode: grbl (GRBL 1.1) or linuxcnc (default: grbl)."), QStringLiteral("D")},
        {rapidName, QStringLiteral("--gcode: the machine's rapid rate per minute, for the time estimate (default: "
                                   "3000 mm)."),
         QStringLiteral("R")},
        {accelerationName,
         QStringLiteral("--gcode: the machine's acceleration per second squared, for the time estimate (default: "
                        "200 mm)."),
         QStringLiteral("A")},
        {diameterName,
         QStringLiteral("The bit's diameter, in millimetres or with --inches in inches (default: 1/8 inch). A vee "
                        "or tapered bit's is the widest it cuts."),
         QStringLiteral("D")},
        {angleName, QStringLiteral("A vee or tapered bit's included angle in degrees (default: 60 vee, 10 tapered)."),
         QStringLiteral("A")},
        {tipName,
         QStringLiteral("A vee bit's flat tip or a tapered bit's ball tip diameter, in millimetres or with --inches "
                        "in inches (default: 0; a tapered bit needs one)."),
         QStringLiteral("T")},
        {outputDirName,
         QStringLiteral("Export every picture into FOLDER, named after the picture; a picture that fails does not "
                        "stop the others."),
         QStringLiteral("FOLDER")},
        {maxErrorName,
         QStringLiteral("Mesh the relief with as few triangles as keep it within E of the picture's relief at every "
                        "pixel, measured upright, in millimetres or with --inches in inches (default: half a grey "
                        "level of the relief's depth)."),
         QStringLiteral("E")},
        {cellsName,
         QStringLiteral("Mesh the relief on a grid of about N cells, at most one per picture pixel, instead."),
         QStringLiteral("N")},
        {inchesName, QStringLiteral("Write the file in inches (default: millimetres). A 3MF file is always in "
                                    "millimetres, since slicers misread one in inches: the board is converted.")},
        {keepFloorName,
         QStringLiteral("When the relief would leave less than a 1 mm floor, lower the bottom to leave it "
                        "(default: refuse).")},
        {dpiName, QStringLiteral("Size the board at D picture pixels per inch."), QStringLiteral("D")},
        {widthName, QStringLiteral("Make the relief W inches wide."), QStringLiteral("W")},
        {heightName, QStringLiteral("Make the relief H inches high."), QStringLiteral("H")},
        {thicknessName, QStringLiteral("Make the board T inches thick."), QStringLiteral("T")},
        {borderName, QStringLiteral("Put a border B inches wide around the relief."), QStringLiteral("B")},
        {depthName, QStringLiteral("Cut the relief D inches deep (1 - the depth setting)."), QStringLiteral("D")},
        {invertName, QStringLiteral("Swap dark and light.")},
        {snapshotName,
         QStringLiteral("Render the first frame the window would show into the PNG file FILE and exit, showing no "
                        "window (needs a display)."),
         QStringLiteral("FILE")},
        {sizeName, QStringLiteral("The snapshot's size in pixels (default: 1200x800)."), QStringLiteral("WxH")},
    });
}

CommandLine usageError(const QString &text)
{
    CommandLine commandLine;
    commandLine.mode = RunMode::UsageError;
    commandLine.text = text;
    return commandLine;
}

// A number option's value; the error names the option and its rule.
struct NumberRule {
    QString name;
    double least;
    bool leastIncluded;
    QString rule;
};

std::optional<float> numberOption(const QCommandLineParser &parser, const NumberRule &rule, QString *error)
{
    if (!parser.isSet(rule.name) || !error->isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = parser.value(rule.name).trimmed().toDouble(&ok);
    const bool inRange = rule.leastIncluded ? value >= rule.least : value > rule.least;
    if (!ok || !std::isfinite(value) || !inRange || std::fabs(value) > 1e6) {
        *error = QStringLiteral("--%1 must be a number %2, not '%3'").arg(rule.name, rule.rule, parser.value(rule.name));
        return std::nullopt;
    }
    return float(value);
}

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

// The word that named an unknown option, as it was typed ("-dash name.png",
// "--bogus=1"), so that the message shows what the user wrote.
QString typedOption(const QStringList &arguments, const QString &name)
{
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QLatin1String("--"))
            break;
        QString word = argument;
        while (word.startsWith(QLatin1Char('-')))
            word.remove(0, 1);
        if (word == name || word.startsWith(name + QLatin1Char('=')))
            return argument;
    }
    return QLatin1Char('-') + name;
}

CommandLine unknownOption(const QStringList &arguments, const QString &name)
{
    const QString typed = typedOption(arguments, name);
    if (typed.startsWith(QLatin1String("--")))
        return usageError(QStringLiteral("unknown option '%1'").arg(typed));
    return usageError(QStringLiteral("unknown option '%1'; to open a picture whose name begins with '-', put '--' "
                                     "before it")
                          .arg(typed));
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-dash name.png" is one word, not eleven one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    addOptions(parser);
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            return unknownOption(arguments, parser.unknownOptionNames().first());
        return usageError(parser.errorText());
    }

    CommandLine commandLine;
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

    const bool carving = parser.isSet(carvedName);
    const bool gcode = parser.isSet(gcodeName);
    if (carving && parser.isSet(exportName))
        return usageError(QStringLiteral("--export and --carved cannot be used together"));
    if (gcode && (carving || parser.isSet(exportName)))
        return usageError(QStringLiteral("--gcode cannot be used with --export or --carved"));
    const bool exporting = parser.isSet(exportName) || carving || gcode;
    const bool snapshot = parser.isSet(snapshotName);
    if (exporting && snapshot)
        return usageError(QStringLiteral("--export and --snapshot cannot be used together"));
    for (const QString &name : {outputDirName, formatName, cellsName, maxErrorName, inchesName, keepFloorName}) {
        if (parser.isSet(name) && !exporting)
            return usageError(QStringLiteral("--%1 goes with --export").arg(name));
    }
    if (parser.isSet(maxErrorName) && gcode)
        return usageError(QStringLiteral("--max-error does not go with --gcode"));
    if (parser.isSet(maxErrorName) && parser.isSet(cellsName))
        return usageError(QStringLiteral("give only one of --cells and --max-error"));
    for (const QString &name : {bitName, diameterName, angleName, tipName}) {
        if (parser.isSet(name) && !carving && !gcode)
            return usageError(QStringLiteral("--%1 goes with --carved or --gcode").arg(name));
    }
    for (const QString &name : {stepoverName, patternName, oneWayName, toleranceName, roughBitName, roughDiameterName,
                                depthPerPassName, stockName, feedName, plungeName, spindleName, safeZName, dialectName,
                                rapidName, accelerationName}) {
        if (parser.isSet(name) && !gcode)
            return usageError(QStringLiteral("--%1 goes with --gcode").arg(name));
    }
    for (const QString &name : {outputDirName, formatName}) {
        if (parser.isSet(name) && gcode)
            return usageError(QStringLiteral("--%1 does not go with --gcode").arg(name));
    }
    if (parser.isSet(sizeName) && !snapshot)
        return usageError(QStringLiteral("--size goes with --snapshot"));
    for (const QString &name : {dpiName, widthName, heightName, thicknessName, borderName, depthName, invertName}) {
        if (parser.isSet(name) && !exporting && !snapshot)
            return usageError(QStringLiteral("--%1 goes with --export or --snapshot").arg(name));
    }
    if (int(parser.isSet(dpiName)) + int(parser.isSet(widthName)) + int(parser.isSet(heightName)) > 1)
        return usageError(QStringLiteral("give only one of --dpi, --width and --height"));

    // The same limits as the settings: a board at least an inch across.
    QString error;
    BoardOptions &board = commandLine.board;
    const QString atLeastOne = QStringLiteral("of at least 1");
    const QString positive = QStringLiteral("above 0");
    const QString notNegative = QStringLiteral("of 0 or more");
    board.dotsPerInch = numberOption(parser, {dpiName, 1.0, true, atLeastOne}, &error);
    board.width = numberOption(parser, {widthName, 1.0, true, atLeastOne}, &error);
    board.height = numberOption(parser, {heightName, 1.0, true, atLeastOne}, &error);
    board.thickness = numberOption(parser, {thicknessName, 0.0, false, positive}, &error);
    board.border = numberOption(parser, {borderName, 0.0, true, notNegative}, &error);
    board.depth = numberOption(parser, {depthName, 0.0, true, notNegative}, &error);
    board.invert = parser.isSet(invertName);
    if (const std::optional<float> maxError = numberOption(parser, {maxErrorName, 0.0, false, positive}, &error))
        commandLine.maxError = double(*maxError);
    if (!error.isEmpty())
        return usageError(error);
    if (parser.isSet(cellsName)) {
        bool ok = false;
        commandLine.cells = parser.value(cellsName).trimmed().toInt(&ok);
        if (!ok || commandLine.cells < 1)
            return usageError(
                QStringLiteral("--cells must be a whole number of at least 1, not '%1'").arg(parser.value(cellsName)));
    }
    commandLine.pictures = parser.positionalArguments();

    const bool inches = parser.isSet(inchesName);
    const double toInches = 1.0 / unitsPerInch(inches ? LengthUnit::Inches : LengthUnit::Millimetres);
    // A length in the unit asked for, kept in `scale` units.
    const auto length = [&](const QString &name, double *value, double scale) {
        if (const std::optional<float> given = numberOption(parser, {name, 0.0, true, notNegative}, &error))
            *value = double(*given) * scale;
    };
    if (carving || gcode) {
        const QString kind = parser.value(bitName).trimmed().toLower();
        Bit bit;
        if (kind == QLatin1String("flat"))
            bit.kind = BitKind::Flat;
        else if (kind == QLatin1String("vee"))
            bit.kind = BitKind::Vee;
        else if (kind == QLatin1String("tapered"))
            bit.kind = BitKind::TaperedBall;
        else if (parser.isSet(bitName) && kind != QLatin1String("ball"))
            return usageError(
                QStringLiteral("--bit takes ball, flat, vee or tapered, not '%1'").arg(parser.value(bitName)));
        // The bit's lengths come in the unit asked for; for --carved they go on
        // in inches, like every length of the board.
        const double scale = carving ? toInches : 1.0;
        bit.diameter = carving ? 0.125 : 0.125 / toInches;
        bit.angle = bit.kind == BitKind::TaperedBall ? 10.0 : 60.0;
        bit.tip = 0.0;
        length(diameterName, &bit.diameter, scale);
        length(tipName, &bit.tip, scale);
        if (const std::optional<float> angle = numberOption(parser, {angleName, 0.0, false, positive}, &error))
            bit.angle = double(*angle);
        if (!error.isEmpty())
            return usageError(error);
        if (const QString problem = bitProblem(bit); !problem.isEmpty())
            return usageError(problem);
        if (carving)
            commandLine.carvedBy = bit;
        commandLine.toolpath.bit = bit;
    }

    if (gcode) {
        ToolpathOptions &options = commandLine.toolpath;
        const Bit bit = options.bit;
        options = toolpathDefaults(inches);
        options.bit = bit;
        if (parser.isSet(stepoverName)) {
            QString text = parser.value(stepoverName).trimmed();
            options.stepoverIsLength = !text.endsWith(QLatin1Char('%'));
            if (!options.stepoverIsLength)
                text.chop(1);
            bool ok = false;
            const double value = text.toDouble(&ok) / (options.stepoverIsLength ? 1.0 : 100.0);
            if (!ok || !(value > 0.0) || !std::isfinite(value) || (!options.stepoverIsLength && value > 1.0) ||
                value > 1e6)
                return usageError(QStringLiteral("--stepover must be a length above 0 or a share from 0% to 100%, "
                                                 "not '%1'")
                                      .arg(parser.value(stepoverName)));
            options.stepover = value;
        }
        const QString pattern = parser.value(patternName).trimmed().toLower();
        if (pattern == QLatin1String("columns"))
            options.pattern = RasterPattern::Columns;
        else if (pattern == QLatin1String("both"))
            options.pattern = RasterPattern::Both;
        else if (parser.isSet(patternName) && pattern != QLatin1String("rows"))
            return usageError(
                QStringLiteral("--pattern takes rows, columns or both, not '%1'").arg(parser.value(patternName)));
        options.alternate = !parser.isSet(oneWayName);
        const QString dialect = parser.value(dialectName).trimmed().toLower();
        if (dialect == QLatin1String("linuxcnc"))
            commandLine.dialect = GCodeDialect::LinuxCnc;
        else if (parser.isSet(dialectName) && dialect != QLatin1String("grbl"))
            return usageError(
                QStringLiteral("--dialect takes grbl or linuxcnc, not '%1'").arg(parser.value(dialectName)));
        length(toleranceName, &options.tolerance, 1.0);
        const auto above = [&](const QString &name, double *value) {
            if (const std::optional<float> given = numberOption(parser, {name, 0.0, false, positive}, &error))
                *value = double(*given);
        };
        above(feedName, &options.feed);
        above(plungeName, &options.plungeFeed);
        above(safeZName, &options.safeZ);
        above(rapidName, &options.machine.rapidRate);
        above(accelerationName, &options.machine.acceleration);
        length(spindleName, &options.spindle, 1.0);
        for (const QString &name : {roughDiameterName, depthPerPassName, stockName}) {
            if (parser.isSet(name) && !parser.isSet(roughBitName))
                return usageError(QStringLiteral("--%1 goes with --rough-bit").arg(name));
        }
        if (parser.isSet(roughBitName)) {
            RoughingOptions roughing = roughingDefaults(inches);
            const QString kind = parser.value(roughBitName).trimmed().toLower();
            if (kind == QLatin1String("ball"))
                roughing.bit.kind = BitKind::Ball;
            else if (kind != QLatin1String("flat"))
                return usageError(
                    QStringLiteral("--rough-bit takes flat or ball, not '%1'").arg(parser.value(roughBitName)));
            above(roughDiameterName, &roughing.bit.diameter);
            above(depthPerPassName, &roughing.depthPerPass);
            length(stockName, &roughing.stock, 1.0);
            options.roughing = roughing;
        }
        if (!error.isEmpty())
            return usageError(error);
        if (const QString problem = toolpathProblem(options); !problem.isEmpty())
            return usageError(problem);
    }

    if (gcode) {
        commandLine.mode = RunMode::GCode;
        commandLine.gcodeTarget = parser.value(gcodeName);
        commandLine.unit = inches ? LengthUnit::Inches : LengthUnit::Millimetres;
        commandLine.keepFloor = parser.isSet(keepFloorName);
        if (commandLine.gcodeTarget.isEmpty())
            return usageError(QStringLiteral("--gcode needs a file name"));
        if (commandLine.gcodeTarget == standardOutputName && commandLine.toolpath.roughing)
            return usageError(QStringLiteral("--rough-bit needs a file name for --gcode, not -"));
        if (commandLine.pictures.size() != 1)
            return usageError(QStringLiteral("--gcode needs one picture"));
        return commandLine;
    }

    if (exporting) {
        const QString &targetName = carving ? carvedName : exportName;
        commandLine.mode = RunMode::Export;
        commandLine.exportTarget = parser.value(targetName);
        commandLine.outputDir = parser.value(outputDirName);
        commandLine.unit = parser.isSet(inchesName) ? LengthUnit::Inches : LengthUnit::Millimetres;
        commandLine.keepFloor = parser.isSet(keepFloorName);
        const bool folderGiven = parser.isSet(outputDirName);
        if (folderGiven && commandLine.outputDir.isEmpty())
            return usageError(QStringLiteral("--output-dir needs a folder"));
        std::optional<SolidFormat> format;
        if (parser.isSet(formatName)) {
            format = formatWord(parser.value(formatName));
            if (!format)
                return usageError(
                    QStringLiteral("--format takes stl, obj or 3mf, not '%1'").arg(parser.value(formatName)));
        }
        std::optional<SolidFormat> named = solidFormatForName(commandLine.exportTarget);
        if (folderGiven && !named)
            named = formatWord(commandLine.exportTarget);
        if (folderGiven && !named && !format)
            return usageError(QStringLiteral("with --output-dir, --%1 takes stl, obj or 3mf, not '%2'")
                                  .arg(targetName, commandLine.exportTarget));
        if (commandLine.exportTarget == standardOutputName && !format)
            return usageError(QStringLiteral("--%1 - needs --format stl, obj or 3mf").arg(targetName));
        if (!named && !format)
            return usageError(
                QStringLiteral("--%1 needs a file name ending in .stl, .obj or .3mf (or --format), not '%2'")
                    .arg(targetName, commandLine.exportTarget));
        commandLine.format = format ? *format : *named;
        if (commandLine.pictures.isEmpty())
            return usageError(QStringLiteral("--%1 needs a picture").arg(targetName));
        if (commandLine.pictures.size() > 1 && !folderGiven)
            return usageError(QStringLiteral("several pictures need --output-dir"));
        return commandLine;
    }

    if (snapshot) {
        commandLine.mode = RunMode::Snapshot;
        commandLine.snapshotPath = parser.value(snapshotName);
        if (!commandLine.snapshotPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            return usageError(QStringLiteral("--snapshot needs a file name ending in .png, not '%1'")
                                  .arg(commandLine.snapshotPath));
        if (parser.isSet(sizeName)) {
            static const QRegularExpression sizePattern(QStringLiteral("^\\s*(\\d{1,5})\\s*[xX]\\s*(\\d{1,5})\\s*$"));
            const QRegularExpressionMatch match = sizePattern.match(parser.value(sizeName));
            const int width = match.captured(1).toInt();
            const int height = match.captured(2).toInt();
            if (!match.hasMatch() || width < 1 || height < 1 || width > largestSnapshotSide ||
                height > largestSnapshotSide)
                return usageError(QStringLiteral("--size must be WIDTHxHEIGHT in pixels, each 1 to %1, not '%2'")
                                      .arg(largestSnapshotSide)
                                      .arg(parser.value(sizeName)));
            commandLine.snapshotSize = QSize(width, height);
        }
        if (commandLine.pictures.size() != 1)
            return usageError(QStringLiteral("--snapshot needs one picture"));
        return commandLine;
    }

    if (commandLine.pictures.size() > 1)
        return usageError(QStringLiteral("the window opens one picture; use --export with --output-dir for several"));
    return commandLine;
}
