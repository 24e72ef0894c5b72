#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

// A number option's rule: the least value and whether it is allowed, the most
// value, what follows the range in the error (" millimetres"), and whether
// the most is allowed.
struct NumberRule {
    QString name;
    double least;
    bool leastIncluded;
    double most = 1e6;
    QString unit = {};
    bool mostIncluded = true;
};

// The range as an error states it: "from 0 to 50 millimetres", "above 0 and
// at most 1000000", "above 0 and below 180".
QString rangeText(const NumberRule &rule);

// Reads number options in turn. The first bad one's message is kept and the
// ones after it are not read, so the error names the first option at fault.
struct OptionReader {
    const QCommandLineParser &parser;
    QString error;

    // The option's value when it is given and good.
    std::optional<float> number(const NumberRule &rule);
    // A length of 0 or more into *value, times `scale`, when it is given.
    void length(const QString &name, double *value, double scale);
    // A number above 0 into *value, when it is given.
    void above(const QString &name, double *value);
};

// A bit given in inches wider than any router bit in millimetres is most
// likely given in millimetres by mistake: a warning into *warnings when
// `name` is given, `inches` is asked for and the bit is wider than 25 mm.
void warnOfInches(const QCommandLineParser &parser, const QString &name, bool inches, double diameterInches,
                  QStringList *warnings);
