/*
 * Reads the --gcode mode's options into the command line: toolpath, feeds, machine limits,
 * dialect, unit and target file. parseGCodeOptions keeps the bit already read and resets every
 * other toolpath setting to the unit's defaults. It then reads the raster, feed, roughing and
 * detail options in turn. Raster, roughing and detail usage problems return at once. Number
 * options share one OptionReader, which keeps only its first error, and that error is returned
 * after the roughing and detail checks, so a misplaced companion option outranks a bad number read
 * earlier.
 */
#include "cli/ModeOptions.h"
#include "cli/OptionNames.h"
#include "cli/OptionReader.h"

#include <cmath>

namespace {

// A stepover option: a length, or a share of the bit's diameter as N%.
QString readStepover(const QCommandLineParser &parser, const QString &name, double *stepover, bool *isLength)
{
    // An unset option is no problem and leaves *stepover and *isLength as they were.
    if (!parser.isSet(name))
        return {};
    QString text = parser.value(name).trimmed();
    // A trailing % makes it a share: '25%' becomes 0.25 with *isLength false, while '0.3' stays
    // 0.3 with *isLength true.
    const bool length = !text.endsWith(QLatin1Char('%'));
    if (!length)
        text.chop(1);
    bool ok = false;
    const double value = text.toDouble(&ok) / (length ? 1.0 : 100.0);
    // The negated comparison also refuses NaN; a share above 1 such as '150%' fails, as does any
    // value above 1e6.
    if (!ok || !(value > 0.0) || !std::isfinite(value) || (!length && value > 1.0) || value > 1e6)
        return QStringLiteral("--%1 must be a length above 0 or a share from 0% to 100%, not '%2'")
            .arg(name, parser.value(name));
    *stepover = value;
    *isLength = length;
    return {};
}

// --detail-bit, its lengths and its stepover, in the file's unit.
QString parseDetailOptions(const QCommandLineParser &parser, bool inches, ToolpathOptions *options)
{
    // Companions are checked before the bit itself, so --detail-tip without --detail-bit is
    // refused even when its value is good.
    for (const QString &name : {detailDiameterName, detailAngleName, detailTipName, detailStepoverName}) {
        if (parser.isSet(name) && !parser.isSet(detailBitName))
            return QStringLiteral("--%1 goes with --detail-bit").arg(name);
    }
    if (!parser.isSet(detailBitName))
        return {};
    // Starts from the unit's detail defaults; readBit falls back to that default diameter and uses
    // scale 1, so lengths stay in the file's unit.
    DetailOptions detail = detailDefaults(inches);
    if (const QString problem = readBit(parser, {detailBitName, detailDiameterName, detailAngleName, detailTipName},
                                        detail.bit.diameter, 1.0, &detail.bit);
        !problem.isEmpty())
        return QStringLiteral("detail: ") + problem;
    if (const QString problem = readStepover(parser, detailStepoverName, &detail.stepover, &detail.stepoverIsLength);
        !problem.isEmpty())
        return problem;
    // Stored only once bit and stepover both read cleanly, so any failure leaves options->detail
    // as toolpathDefaults set it.
    options->detail = detail;
    return {};
}

// --stepover, --pattern, --one-way and --dialect.
QString parseRasterOptions(const QCommandLineParser &parser, ToolpathOptions *options, GCodeDialect *dialect)
{
    if (const QString problem = readStepover(parser, stepoverName, &options->stepover, &options->stepoverIsLength);
        !problem.isEmpty())
        return problem;
    // The table declares no default values, so an unset option reads as an empty string; it and
    // 'rows' keep the pattern toolpathDefaults chose. Matching ignores case.
    const QString pattern = parser.value(patternName).trimmed().toLower();
    if (pattern == QLatin1String("columns"))
        options->pattern = RasterPattern::Columns;
    else if (pattern == QLatin1String("both"))
        options->pattern = RasterPattern::Both;
    else if (parser.isSet(patternName) && pattern != QLatin1String("rows"))
        return QStringLiteral("--pattern takes rows, columns or both, not '%1'").arg(parser.value(patternName));
    options->alternate = !parser.isSet(oneWayName);
    if (parser.isSet(finishName)) {
        bool ok = false;
        const double finish = parser.value(finishName).trimmed().toDouble(&ok);
        // isfinite is what refuses NaN, which passes both other comparisons.
        if (!ok || !std::isfinite(finish) || finish <= 0.0 || finish > 1e6)
            return QStringLiteral("--finish must be a length above 0, not '%1'").arg(parser.value(finishName));
        options->finish = finish;
    }
    // Only 'linuxcnc' changes *dialect; 'grbl' and an unset option leave it as the caller set it.
    const QString dialectWord = parser.value(dialectName).trimmed().toLower();
    if (dialectWord == QLatin1String("linuxcnc"))
        *dialect = GCodeDialect::LinuxCnc;
    else if (parser.isSet(dialectName) && dialectWord != QLatin1String("grbl"))
        return QStringLiteral("--dialect takes grbl or linuxcnc, not '%1'").arg(parser.value(dialectName));
    return {};
}

// An axis limit for each of X, Y and Z, "3000,3000,1000", into *limits when
// it is given and good.
void readAxisLimits(OptionReader &reader, const QString &name, Vector3 *limits)
{
    // Once the reader holds an error, later options are skipped, so the message names the first
    // bad option.
    if (!reader.parser.isSet(name) || !reader.error.isEmpty())
        return;
    const QStringList words = reader.parser.value(name).split(QLatin1Char(','));
    Vector3 values{};
    bool good = words.size() == 3;
    for (int axis = 0; good && axis < 3; ++axis) {
        values[axis] = words[axis].trimmed().toDouble(&good);
        good = good && std::isfinite(values[axis]) && values[axis] > 0.0 && values[axis] <= 1e6;
    }
    if (good)
        *limits = values;
    else
        reader.error = QStringLiteral("--%1 takes three numbers above 0 for X,Y,Z, not '%2'")
                           .arg(name, reader.parser.value(name));
}

// " mm" or " in".
QString unitWord(const ToolpathOptions &options)
{
    return options.inches ? QStringLiteral(" in") : QStringLiteral(" mm");
}

// Into *value when the option is given and keeps to the rule.
void readRuled(OptionReader &reader, const NumberRule &rule, double *value)
{
    // number gives nullopt when the option is unset, bad or follows an earlier error; its float
    // result means the stored value has float precision.
    if (const std::optional<float> given = reader.number(rule))
        *value = double(*given);
}

// --tolerance, the feeds, --safe-z, the machine's limits and --spindle.
void readFeedOptions(OptionReader &reader, ToolpathOptions *options)
{
    // The bounds are worked out from the defaults plus the kept bit, before any of these options
    // is read.
    const ToolpathLimits limits = toolpathLimits(*options);
    const QString unit = unitWord(*options);
    // With a mostTolerance of 0.5 in millimetres, a bad value reads '--tolerance must be a number
    // from 0 to 0.5 mm, the bit's radius, not ...'.
    readRuled(reader, {toleranceName, 0.0, true, limits.mostTolerance, unit + QStringLiteral(", the bit's radius")},
              &options->tolerance);
    for (const auto &[name, feed] : {std::pair{feedName, &options->feed}, std::pair{plungeName, &options->plungeFeed}})
        readRuled(reader, {name, limits.leastFeed, true, 1e6, unit + QStringLiteral(" a minute")}, feed);
    reader.above(safeZName, &options->safeZ);
    readAxisLimits(reader, maxRateName, &options->machine.maxRate);
    readAxisLimits(reader, accelName, &options->machine.acceleration);
    // Scale 1 stores the deviation as given; 0 is allowed.
    reader.length(junctionDeviationName, &options->machine.junctionDeviation, 1.0);
    readRuled(reader, {spindleName, limits.leastSpindle, true, 1e6, QStringLiteral(" revolutions a minute")},
              &options->spindle);
}

// --rough-bit and its lengths. Whether they go with it is told before a bad
// number read earlier; their own numbers go into `reader`.
QString parseRoughingOptions(OptionReader &reader, bool inches, ToolpathOptions *options, QStringList *warnings)
{
    const QCommandLineParser &parser = reader.parser;
    // These checks need only the parser, so they run even when reader already holds an error.
    for (const QString &name : {roughDiameterName, depthPerPassName, stockName}) {
        if (parser.isSet(name) && !parser.isSet(roughBitName))
            return QStringLiteral("--%1 goes with --rough-bit").arg(name);
    }
    if (!parser.isSet(roughBitName))
        return {};
    RoughingOptions roughing = roughingDefaults(inches);
    const QString kind = parser.value(roughBitName).trimmed().toLower();
    if (kind == QLatin1String("ball"))
        roughing.bit.kind = BitKind::Ball;
    else if (kind != QLatin1String("flat"))
        return QStringLiteral("--rough-bit takes flat or ball, not '%1'").arg(parser.value(roughBitName));
    // The diameter is read first because it bounds --depth-per-pass: with --rough-diameter 6, a
    // depth of 6 passes, 6.5 fails, and 0 fails because the least is excluded.
    reader.above(roughDiameterName, &roughing.bit.diameter);
    readRuled(reader, {depthPerPassName, 0.0, false, roughing.bit.diameter,
                       unitWord(*options) + QStringLiteral(", the roughing bit's diameter")},
              &roughing.depthPerPass);
    // With --inches, --rough-diameter 6 is 152.4 mm and warns.
    warnOfInches(reader.parser, roughDiameterName, inches, roughing.bit.diameter, warnings);
    reader.length(stockName, &roughing.stock, 1.0);
    // Stored even when reader holds an error; parseGCodeOptions returns that error before the
    // roughing is used.
    options->roughing = roughing;
    return {};
}

} // namespace

QString parseGCodeOptions(const QCommandLineParser &parser, CommandLine *commandLine)
{
    const bool inches = parser.isSet(inchesName);
    ToolpathOptions &options = commandLine->toolpath;
    // Copying the bit out and back keeps it through the reset to defaults, which replaces every
    // other toolpath value already in commandLine.
    const Bit bit = options.bit;
    options = toolpathDefaults(inches);
    options.bit = bit;
    if (const QString problem = parseRasterOptions(parser, &options, &commandLine->dialect); !problem.isEmpty())
        return problem;
    OptionReader reader{parser, {}};
    readFeedOptions(reader, &options);
    if (const QString problem = parseRoughingOptions(reader, inches, &options, &commandLine->warnings); !problem.isEmpty())
        return problem;
    if (const QString problem = parseDetailOptions(parser, inches, &options); !problem.isEmpty())
        return problem;
    if (!reader.error.isEmpty())
        return reader.error;
    if (const QString problem = toolpathProblem(options); !problem.isEmpty())
        return problem;

    // These fields are set before the file and picture checks, so they hold even when one of those
    // checks fails.
    commandLine->mode = RunMode::GCode;
    commandLine->gcodeTarget = parser.value(gcodeName);
    commandLine->unit = inches ? LengthUnit::Inches : LengthUnit::Millimetres;
    commandLine->keepFloor = parser.isSet(keepFloorName);
    if (commandLine->gcodeTarget.isEmpty())
        return QStringLiteral("--gcode needs a file name");
    // An empty side path means no roughing file name can be formed beside the target.
    if (commandLine->toolpath.roughing &&
        sideFilePath(commandLine->gcodeTarget, QStringLiteral("roughing")).isEmpty())
        return QStringLiteral("--rough-bit writes its roughing in a second file beside the G-code, so --gcode needs "
                              "the name of a regular file, not '%1'")
            .arg(commandLine->gcodeTarget);
    if (commandLine->toolpath.detail && sideFilePath(commandLine->gcodeTarget, QStringLiteral("detail")).isEmpty())
        return QStringLiteral("--detail-bit writes its detail in a second file beside the G-code, so --gcode needs "
                              "the name of a regular file, not '%1'")
            .arg(commandLine->gcodeTarget);
    if (commandLine->pictures.size() != 1)
        return QStringLiteral("--gcode needs one picture");
    return {};
}
