#include "cli/ModeOptions.h"
#include "cli/OptionNames.h"
#include "cli/OptionReader.h"

QString parseBitOptions(const QCommandLineParser &parser, bool carving, CommandLine *commandLine)
{
    const QString kind = parser.value(bitName).trimmed().toLower();
    Bit bit;
    if (kind == QLatin1String("flat"))
        bit.kind = BitKind::Flat;
    else if (kind == QLatin1String("vee"))
        bit.kind = BitKind::Vee;
    else if (kind == QLatin1String("tapered"))
        bit.kind = BitKind::TaperedBall;
    else if (parser.isSet(bitName) && kind != QLatin1String("ball"))
        return QStringLiteral("--bit takes ball, flat, vee or tapered, not '%1'").arg(parser.value(bitName));
    // The bit's lengths come in the unit asked for; for --carved they go on
    // in inches, like every length of the board.
    const bool inches = parser.isSet(inchesName);
    const double toInches = 1.0 / unitsPerInch(inches ? LengthUnit::Inches : LengthUnit::Millimetres);
    const double scale = carving ? toInches : 1.0;
    bit.diameter = carving ? 0.125 : 0.125 / toInches;
    bit.angle = bit.kind == BitKind::TaperedBall ? 10.0 : 60.0;
    bit.tip = 0.0;
    // The rules of bitProblem, told with the options' names and ranges.
    const QString unit = inches ? QStringLiteral(" in") : QStringLiteral(" mm");
    OptionReader reader{parser, {}};
    if (const std::optional<float> diameter = reader.number({diameterName, 0.0, false, 1e6, unit}))
        bit.diameter = double(*diameter) * scale;
    const double diameterGiven = bit.diameter / scale;
    const bool tapered = bit.kind == BitKind::TaperedBall;
    if (const std::optional<float> tip = reader.number({tipName, 0.0, !tapered, diameterGiven, unit, false}))
        bit.tip = double(*tip) * scale;
    if (const std::optional<float> angle = reader.number({angleName, 0.0, false, 180.0, QStringLiteral(" degrees"), false}))
        bit.angle = double(*angle);
    if (!reader.error.isEmpty())
        return reader.error;
    if (tapered && !parser.isSet(tipName))
        return QStringLiteral("--bit tapered needs --tip, the tip diameter, above 0 and below %1%2")
            .arg(QString::number(diameterGiven, 'g', 10), unit);
    if (const QString problem = bitProblem(bit); !problem.isEmpty())
        return problem;
    warnOfInches(parser, diameterName, inches, bit.diameter * (carving ? 1.0 : toInches), &commandLine->warnings);
    if (carving)
        commandLine->carvedBy = bit;
    commandLine->toolpath.bit = bit;
    return {};
}
