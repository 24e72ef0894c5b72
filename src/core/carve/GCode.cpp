/*
 * Turns an Operation's moves and a GCodeJob's settings into G-code text. It writes a header of
 * parenthesised comments (bit, board, stepover, estimated time), then absolute XY-plane units, an
 * optional LinuxCNC path tolerance, a rapid to job.safeZ, spindle start and dwell. Each move's
 * coordinates are formatted once as text; a move whose rounded text matches the last written one
 * is dropped, and the motion word, each axis and the feed are written only when they change. Z is
 * always rounded up, X and Y to nearest. It closes with spindle stop and program end.
 */
#include "carve/GCode.h"

#include <cmath>
#include <cstdio>

namespace {

// Fixed-point text of value at `decimals` places, trailing zeros dropped,
// rounded to nearest or (with `up`) towards plus infinity.
void appendNumber(QByteArray &out, double value, int decimals, bool up)
{
    const double scale = std::pow(10.0, decimals);
    // A hair of tolerance so that a height already on the grid of decimals
    // is not pushed up a step by its binary representation.
    long long scaled = up ? (long long)std::ceil(value * scale - 1e-6) : std::llround(value * scale);
    // The sign is written on its own so the integer and fraction parts below are printed from the
    // magnitude, which keeps a value such as -0.005 from losing its sign when its integer part is
    // 0.
    if (scaled < 0) {
        out.append('-');
        scaled = -scaled;
    }
    const long long unit = (long long)scale;
    out.append(QByteArray::number(scaled / unit));
    long long fraction = scaled % unit;
    if (fraction == 0) {
        if (out.endsWith("-0"))
            out.chop(2), out.append('0');
        return;
    }
    int places = decimals;
    // Example, decimals 5, fraction 50000 (0.5): four zeros are dropped, leaving fraction 5 with
    // one place, printed ".5".
    while (fraction % 10 == 0) {
        fraction /= 10;
        --places;
    }
    char digits[24];
    // The zero padding to the remaining places keeps leading fraction zeros: fraction 5 with 3
    // places prints ".005".
    std::snprintf(digits, sizeof digits, ".%0*lld", places, fraction);
    out.append(digits);
}

QString lengthText(double value, bool inches)
{
    // Four places in inches and three in millimetres, so both show about a micrometre's
    // resolution.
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
    // Seventy-eight characters of text plus the two parentheses make the 80.
    out.append('(').append(plain.left(78).toLatin1()).append(")\n");
}

} // namespace

QString durationText(double seconds)
{
    // Negative durations count as 0; the total is rounded to whole seconds. Example 3725 s gives
    // "1 h 02 min" (seconds dropped once there are hours), 125 s gives "2 min 05 s".
    const long long total = std::llround(std::max(0.0, seconds));
    const long long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    if (hours > 0)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes, 2, 10, QLatin1Char('0'));
    if (minutes > 0)
        return QStringLiteral("%1 min %2 s").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 s").arg(rest);
}

QByteArray gcodeText(const Operation &operation, const GCodeJob &job)
{
    // Six places in inches, five in millimetres: a resolution of about a tenth of a micrometre
    // either way.
    const int decimals = job.inches ? 6 : 5;
    QByteArray out;
    out.reserve(int(operation.moves.size()) * 24 + 1024);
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
    comment(out, QStringLiteral("Estimated time: %1").arg(durationText(job.seconds)));

    // G90 absolute coordinates, G94 feed per minute, G17 the XY plane, G20 inches or G21
    // millimetres.
    out.append(job.inches ? "G90 G94 G17 G20\n" : "G90 G94 G17 G21\n");
    if (job.dialect == GCodeDialect::LinuxCnc) {
        // LinuxCNC's path blending tolerance, so corners may be rounded by no more than
        // job.tolerance.
        out.append("G64 P");
        appendNumber(out, job.tolerance, decimals, false);
        out.append('\n');
    }
    out.append("G0 Z");
    // Rounded up so the rapid never ends below job.safeZ.
    appendNumber(out, job.safeZ, decimals, true);
    out.append("\nM3 S");
    appendNumber(out, job.spindle, 0, false);
    out.append("\nG4 P");
    appendNumber(out, job.dwell, 1, false);
    out.append('\n');

    // Modal words are written only when they change.
    int motion = 0;
    double feed = -1.0;
    QByteArray x, y, z;
    QByteArray lastX, lastY, lastZ;
    for (const Move &move : operation.moves) {
        x.clear();
        y.clear();
        z.clear();
        appendNumber(x, move.x, decimals, false);
        appendNumber(y, move.y, decimals, false);
        appendNumber(z, move.z, decimals, true);
        // Compared as rounded text, so moves that differ only below the written resolution
        // collapse into one line.
        if (x == lastX && y == lastY && z == lastZ)
            continue;
        const int wanted = move.kind == MoveKind::Rapid ? 0 : 1;
        if (wanted != motion) {
            out.append(wanted == 0 ? "G0 " : "G1 ");
            motion = wanted;
        }
        if (x != lastX)
            out.append('X').append(x).append(' ');
        if (y != lastY)
            out.append('Y').append(y).append(' ');
        if (z != lastZ)
            out.append('Z').append(z).append(' ');
        // The feed word is written only on G1 lines; a rapid leaves `feed` untouched, so a cut
        // after it at the same feed relies on the controller's modal F.
        const double wantedFeed = move.kind == MoveKind::Plunge ? operation.plungeFeed : operation.feed;
        if (wanted == 1 && wantedFeed != feed) {
            out.append('F');
            appendNumber(out, wantedFeed, job.inches ? 2 : 1, false);
            feed = wantedFeed;
        } else {
            // No feed word: remove the space left after the last axis.
            out.chop(1);
        }
        out.append('\n');
        lastX = x;
        lastY = y;
        lastZ = z;
    }
    // M5 stops the spindle, M2 ends the program.
    out.append("M5\nM2\n");
    return out;
}
