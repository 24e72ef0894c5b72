#include "toolpath/GCode.h"

#include <cmath>

namespace {

constexpr long long powersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// A value as a whole number of units of its last decimal place, rounded to
// nearest or (with `up`) towards plus infinity. A hair of tolerance keeps a
// height already on the grid of decimals from being pushed up a step by its
// binary representation.
long long scaled(double value, int decimals, bool up)
{
    const double units = value * double(powersOfTen[decimals]);
    return up ? (long long)std::ceil(units - 1e-6) : std::llround(units);
}

// The fixed-point text of a scaled value, trailing zeros dropped: written by
// hand, as it is most of a large file's making.
void appendScaled(QByteArray &out, long long value, int decimals)
{
    char text[32];
    char *end = text + sizeof text;
    char *p = end;
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ull - (unsigned long long)value : (unsigned long long)value;
    int places = decimals;
    while (places > 0 && magnitude % 10 == 0 && magnitude != 0) {
        magnitude /= 10;
        --places;
    }
    if (magnitude == 0)
        places = 0;
    for (int k = 0; k < places; ++k) {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (places > 0)
        *--p = '.';
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = '-';
    out.append(p, end - p);
}

void appendNumber(QByteArray &out, double value, int decimals, bool up)
{
    appendScaled(out, scaled(value, decimals, up), decimals);
}

// Places after the point: a hundredth of a micron, a millionth of an inch;
// far finer than a machine moves, so that rounding stays inside the slack the
// tips were worked out with.
int decimalsOf(const GCodeJob &job)
{
    return job.inches ? 6 : 5;
}

QString lengthText(double value, bool inches)
{
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', inches ? 4 : 3), inches ? QStringLiteral("in")
                                                                                          : QStringLiteral("mm"));
}

// The bit in words, ASCII only: some controllers refuse anything else.
QString bitText(const Bit &bit, bool inches)
{
    const QString diameter = lengthText(bit.diameter, inches);
    switch (bit.kind) {
    case BitKind::Ball:
        return QStringLiteral("%1 ball").arg(diameter);
    case BitKind::Flat:
        return QStringLiteral("%1 flat").arg(diameter);
    case BitKind::Vee:
        return QStringLiteral("%1 %2 deg vee, tip %3").arg(diameter).arg(bit.angle).arg(lengthText(bit.tip, inches));
    case BitKind::TaperedBall:
        return QStringLiteral("%1 %2 deg tapered ball, tip %3")
            .arg(diameter)
            .arg(bit.angle)
            .arg(lengthText(bit.tip, inches));
    }
    return QString();
}

void comment(QByteArray &out, const QString &text)
{
    // Parentheses end a comment early; keep the line within 80 characters.
    QString plain = text;
    plain.replace(QLatin1Char('('), QLatin1Char('[')).replace(QLatin1Char(')'), QLatin1Char(']'));
    out.append('(').append(plain.left(78).toLatin1()).append(")\n");
}

} // namespace

QString durationText(double seconds)
{
    // Rounded to the last figure shown: 1 h 59 min 40 s is 2 h 00 min.
    seconds = std::max(0.0, seconds);
    const long long total = std::llround(seconds);
    if (total >= 3600) {
        const long long minutes = std::llround(seconds / 60.0);
        return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    if (total >= 60)
        return QStringLiteral("%1 min %2 s").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 s").arg(total);
}

QByteArray gcodeHeader(const Operation &operation, const GCodeJob &job)
{
    const int decimals = decimalsOf(job);
    QByteArray out;
    comment(out, QStringLiteral("ReliefView %1").arg(job.title));
    comment(out, QStringLiteral("Bit: %1").arg(bitText(operation.bit, job.inches)));
    comment(out, QStringLiteral("Board: %1 x %2 x %3")
                     .arg(QString::number(job.boardWidth, 'f', job.inches ? 3 : 2),
                          QString::number(job.boardHeight, 'f', job.inches ? 3 : 2),
                          lengthText(job.boardThickness, job.inches)));
    comment(out, QStringLiteral("X and Y from the board's lower-left corner, Z 0 on its top face"));
    comment(out, QStringLiteral("Stepover: %1, units: %2")
                     .arg(lengthText(operation.stepover, job.inches),
                          job.inches ? QStringLiteral("inches") : QStringLiteral("millimetres")));
    if (operation.finish)
        comment(out, QStringLiteral("Finish: within %1 of what the bit can reach")
                         .arg(lengthText(*operation.finish, job.inches)));
    comment(out, QStringLiteral("Estimated time: %1").arg(durationText(job.seconds)));

    out.append(job.inches ? "G90 G94 G17 G20\n" : "G90 G94 G17 G21\n");
    if (job.dialect == GCodeDialect::LinuxCnc) {
        out.append("G64 P");
        appendNumber(out, job.tolerance, decimals, false);
        out.append('\n');
    }
    out.append("G0 Z");
    appendNumber(out, job.safeZ, decimals, true);
    out.append("\nM3 S");
    appendNumber(out, job.spindle, 0, false);
    out.append("\nG4 P");
    appendNumber(out, job.dwell, 1, false);
    out.append('\n');
    return out;
}

bool writeGCodeMoves(QIODevice &device, const Operation &operation, const GCodeJob &job,
                     const std::function<bool()> &stop)
{
    const int decimals = decimalsOf(job);
    constexpr qsizetype piece = qsizetype(1) << 20;
    QByteArray out;
    out.reserve(piece + 256); // a piece and the line that fills it
    const auto written = [&] {
        const bool whole = device.write(out) == out.size();
        out.resize(0); // keeps the room for the next piece
        return whole;
    };
    // Modal words are written only when they change.
    int motion = 0;
    double feed = -1.0;
    bool placed = false;
    long long lastX = 0, lastY = 0, lastZ = 0;
    for (const Move &move : operation.moves) {
        const long long x = scaled(move.x, decimals, false);
        const long long y = scaled(move.y, decimals, false);
        const long long z = scaled(move.z, decimals, true);
        if (placed && x == lastX && y == lastY && z == lastZ)
            continue;
        const int wanted = move.kind == MoveKind::Rapid ? 0 : 1;
        if (wanted != motion) {
            out.append(wanted == 0 ? "G0 " : "G1 ");
            motion = wanted;
        }
        const auto word = [&](char letter, long long value, long long last) {
            if (placed && value == last)
                return;
            out.append(letter);
            appendScaled(out, value, decimals);
            out.append(' ');
        };
        word('X', x, lastX);
        word('Y', y, lastY);
        word('Z', z, lastZ);
        const double wantedFeed = move.kind == MoveKind::Plunge ? operation.plungeFeed : operation.feed;
        if (wanted == 1 && wantedFeed != feed) {
            out.append('F');
            appendNumber(out, wantedFeed, feedDecimals(job.inches), false);
            feed = wantedFeed;
        } else {
            out.chop(1);
        }
        out.append('\n');
        placed = true;
        lastX = x;
        lastY = y;
        lastZ = z;
        if (out.size() >= piece && (!written() || (stop && stop())))
            return false;
    }
    out.append("M5\nM2\n");
    return written();
}
