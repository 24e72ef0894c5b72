/*
 * Parses and ranges number options and words their errors, and warns of an inch diameter that
 * looks like millimetres. number is the single place a value is parsed and checked; length and
 * above only fix a rule and store the result.
 */
#include "cli/OptionReader.h"

#include <cmath>

// Ten significant digits print 1e6 as '1000000', so {name, 0, false} gives 'above 0 and at most
// 1000000'.
QString rangeText(const NumberRule &rule)
{
    const auto text = [](double value) { return QString::number(value, 'g', 10); };
    QString form;
    if (rule.mostIncluded)
        form = rule.leastIncluded ? QStringLiteral("from %1 to %2%3") : QStringLiteral("above %1 and at most %2%3");
    else
        form = rule.leastIncluded ? QStringLiteral("of at least %1 and below %2%3")
                                  : QStringLiteral("above %1 and below %2%3");
    return form.arg(text(rule.least), text(rule.most), rule.unit);
}

std::optional<float> OptionReader::number(const NumberRule &rule)
{
    if (!parser.isSet(rule.name) || !error.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = parser.value(rule.name).trimmed().toDouble(&ok);
    // A failed parse yields 0, which may be in range; ok is what refuses it.
    const bool inRange = (rule.leastIncluded ? value >= rule.least : value > rule.least) &&
                         (rule.mostIncluded ? value <= rule.most : value < rule.most);
    if (!ok || !std::isfinite(value) || !inRange) {
        error = QStringLiteral("--%1 must be a number %2, not '%3'").arg(rule.name, rangeText(rule), parser.value(rule.name));
        return std::nullopt;
    }
    return float(value);
}

void OptionReader::length(const QString &name, double *value, double scale)
{
    if (const std::optional<float> given = number({name, 0.0, true}))
        *value = double(*given) * scale;
}

void OptionReader::above(const QString &name, double *value)
{
    if (const std::optional<float> given = number({name, 0.0, false}))
        *value = double(*given);
}

void warnOfInches(const QCommandLineParser &parser, const QString &name, bool inches, double diameterInches,
                  QStringList *warnings)
{
    constexpr double millimetresPerInch = 25.4;
    const double millimetres = diameterInches * millimetresPerInch;
    // 2 with --inches is 50.8 mm and warns; 0.25 is 6.35 mm and does not. The negated test means
    // NaN never warns.
    if (!inches || !parser.isSet(name) || !(millimetres > 25.0))
        return;
    warnings->append(QStringLiteral("--%1 %2 with --inches is a bit of %3 mm; was it meant in millimetres?")
                         .arg(name, parser.value(name).trimmed(), QString::number(millimetres, 'f', 1)));
}
