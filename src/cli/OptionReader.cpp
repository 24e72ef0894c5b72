#include "cli/OptionReader.h"

#include <cmath>

std::optional<float> OptionReader::number(const NumberRule &rule)
{
    if (!parser.isSet(rule.name) || !error.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = parser.value(rule.name).trimmed().toDouble(&ok);
    const bool inRange = rule.leastIncluded ? value >= rule.least : value > rule.least;
    if (!ok || !std::isfinite(value) || !inRange || value > rule.most) {
        error = QStringLiteral("--%1 must be a number %2, not '%3'").arg(rule.name, rule.rule, parser.value(rule.name));
        return std::nullopt;
    }
    return float(value);
}

void OptionReader::length(const QString &name, double *value, double scale)
{
    if (const std::optional<float> given = number({name, 0.0, true, notNegative}))
        *value = double(*given) * scale;
}

void OptionReader::above(const QString &name, double *value)
{
    if (const std::optional<float> given = number({name, 0.0, false, positive}))
        *value = double(*given);
}
