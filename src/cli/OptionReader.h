#pragma once

#include <QCommandLineParser>
#include <QString>
#include <optional>

// A number option's rule: the least value, whether it is allowed, the rule
// as the error states it, and the most allowed.
struct NumberRule {
    QString name;
    double least;
    bool leastIncluded;
    QString rule;
    double most = 1e6;
};

inline const QString atLeastOne = QStringLiteral("of at least 1");
inline const QString positive = QStringLiteral("above 0");
inline const QString notNegative = QStringLiteral("of 0 or more");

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
