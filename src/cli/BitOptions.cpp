#include "cli/ModeOptions.h"
#include "cli/OptionNames.h"
#include "cli/OptionReader.h"

QString readBit(const QCommandLineParser &parser, const BitOptionNames &names, double diameter, double scale, Bit *bit)
{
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
    bit->angle = bit->kind == BitKind::TaperedBall ? 10.0 : 60.0;
    bit->tip = 0.0;
    OptionReader reader{parser, {}};
    reader.length(names.diameter, &bit->diameter, scale);
    reader.length(names.tip, &bit->tip, scale);
    if (const std::optional<float> angle = reader.number({names.angle, 0.0, false, positive}))
        bit->angle = double(*angle);
    if (!reader.error.isEmpty())
        return reader.error;
    return bitProblem(*bit);
}

QString parseBitOptions(const QCommandLineParser &parser, bool carving, CommandLine *commandLine)
{
    // The bit's lengths come in the unit asked for; for --carved they go on
    // in inches, like every length of the board.
    const bool inches = parser.isSet(inchesName);
    const double toInches = 1.0 / unitsPerInch(inches ? LengthUnit::Inches : LengthUnit::Millimetres);
    Bit bit;
    if (const QString problem = readBit(parser, {bitName, diameterName, angleName, tipName},
                                        carving ? 0.125 : 0.125 / toInches, carving ? toInches : 1.0, &bit);
        !problem.isEmpty())
        return problem;
    if (carving)
        commandLine->carvedBy = bit;
    commandLine->toolpath.bit = bit;
    return {};
}
