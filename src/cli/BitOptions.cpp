/*
 * Reads a bit's kind and sizes from command-line options into a Bit, scaling lengths from the
 * user's unit, and returns the first problem as text or an empty string. parseBitOptions stores
 * the bit in the toolpath, and also as the carving bit when carving.
 */
#include "cli/ModeOptions.h"
#include "cli/OptionNames.h"
#include "cli/OptionReader.h"

QString readBit(const QCommandLineParser &parser, const BitOptionNames &names, double diameter, double scale, Bit *bit)
{
    // Trimmed and case-blind; missing or empty means ball, so " VEE " gives a vee bit.
    const QString kind = parser.value(names.kind).trimmed().toLower();
    if (kind == QLatin1String("flat"))
        bit->kind = BitKind::Flat;
    else if (kind == QLatin1String("vee"))
        bit->kind = BitKind::Vee;
    else if (kind == QLatin1String("tapered"))
        bit->kind = BitKind::TaperedBall;
    else if (kind.isEmpty() || kind == QLatin1String("ball"))
        bit->kind = BitKind::Ball;
    else
        return QStringLiteral("--%1 takes ball, flat, vee or tapered, not '%2'").arg(names.kind, parser.value(names.kind));
    bit->diameter = diameter;
    // Defaults: the caller's diameter, 10 degrees for a tapered ball and 60 otherwise, no tip.
    bit->angle = bit->kind == BitKind::TaperedBall ? 10.0 : 60.0;
    bit->tip = 0.0;
    // The rules of bitProblem, told with the options' names and ranges.
    const QString unit = parser.isSet(inchesName) ? QStringLiteral(" in") : QStringLiteral(" mm");
    OptionReader reader{parser, {}};
    if (const std::optional<float> given = reader.number({names.diameter, 0.0, false, 1e6, unit}))
        bit->diameter = double(*given) * scale;
    // Back in the user's unit, so the tip's bound and the message below show numbers as typed;
    // e.g. carving in millimetres, 0.125 inches gives 3.175.
    const double diameterGiven = bit->diameter / scale;
    const bool tapered = bit->kind == BitKind::TaperedBall;
    if (const std::optional<float> tip = reader.number({names.tip, 0.0, !tapered, diameterGiven, unit, false}))
        bit->tip = double(*tip) * scale;
    if (const std::optional<float> angle =
            reader.number({names.angle, 0.0, false, 180.0, QStringLiteral(" degrees"), false}))
        bit->angle = double(*angle);
    if (!reader.error.isEmpty())
        return reader.error;
    // A tapered ball cannot keep the default tip of 0, so the option must be given.
    if (tapered && !parser.isSet(names.tip))
        return QStringLiteral("--%1 tapered needs --%2, the tip diameter, above 0 and below %3%4")
            .arg(names.kind, names.tip, QString::number(diameterGiven, 'g', 10), unit);
    return bitProblem(*bit);
}

QString parseBitOptions(const QCommandLineParser &parser, bool carving, CommandLine *commandLine)
{
    // The bit's lengths come in the unit asked for; for --carved they go on
    // in inches, like every length of the board.
    const bool inches = parser.isSet(inchesName);
    const double toInches = 1.0 / unitsPerInch(inches ? LengthUnit::Inches : LengthUnit::Millimetres);
    const double scale = carving ? toInches : 1.0;
    Bit bit;
    if (const QString problem =
            readBit(parser, {bitName, diameterName, angleName, tipName}, carving ? 0.125 : 0.125 / toInches, scale, &bit);
        !problem.isEmpty())
        return problem;
    // Handed the diameter in inches both ways: carving already has it so, otherwise it is
    // converted.
    warnOfInches(parser, diameterName, inches, bit.diameter * (carving ? 1.0 : toInches), &commandLine->warnings);
    if (carving)
        commandLine->carvedBy = bit;
    commandLine->toolpath.bit = bit;
    return {};
}
