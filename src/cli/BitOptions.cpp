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
    OptionReader reader{parser, {}};
    reader.length(diameterName, &bit.diameter, scale);
    reader.length(tipName, &bit.tip, scale);
    if (const std::optional<float> angle = reader.number({angleName, 0.0, false}))
        bit.angle = double(*angle);
    if (!reader.error.isEmpty())
        return reader.error;
    if (const QString problem = bitProblem(bit); !problem.isEmpty())
        return problem;
    warnOfInches(parser, diameterName, inches, bit.diameter * (carving ? 1.0 : toInches), &commandLine->warnings);
    if (carving)
        commandLine->carvedBy = bit;
    commandLine->toolpath.bit = bit;
    return {};
}
