#pragma once

// An independent reading of written G-code: the moves parsed from the text
// (not the generator's data), what a GRBL controller would object to, and the
// board as a bit of its true profile leaves it when it sweeps every move.
// Shared by the toolpath tests and the toolpath bench.

#include "toolpath/GCode.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

struct Program {
    struct Point {
        double x, y, z;
    };
    struct Line {
        Point from, to;
        bool feed; // G1, or a rapid
    };
    std::vector<Line> moves;
    QStringList objections;
    double stepover = 0.0; // from the header
};

inline Program readProgram(const QByteArray &text, GCodeDialect dialect)
{
    Program program;
    static const QRegularExpression word(QStringLiteral("^([A-Z])(-?\\d+(\\.\\d+)?)$"));
    static const QRegularExpression stepover(QStringLiteral("Stepover: ([0-9.]+)"));
    static const QRegularExpression comment(QStringLiteral("\\([^)]*\\)"));
    static const QStringList grbl = {"G0", "G1", "G4", "G17", "G20", "G21", "G90", "G94", "M3", "M5", "M2"};
    Program::Point at{0.0, 0.0, 0.0};
    bool known = false;
    int motion = -1;
    const QStringList lines = QString::fromLatin1(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.size() > 80)
            program.objections << QStringLiteral("longer than 80: ") + line;
        QString code = line;
        if (const auto match = stepover.match(line); match.hasMatch())
            program.stepover = match.captured(1).toDouble();
        code.remove(comment);
        Program::Point to = at;
        for (const QString &token : code.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const auto match = word.match(token);
            if (!match.hasMatch()) {
                program.objections << QStringLiteral("not a word: ") + token;
                continue;
            }
            const QChar letter = match.captured(1).at(0);
            const double value = match.captured(2).toDouble();
            if (letter == QLatin1Char('G') || letter == QLatin1Char('M')) {
                const bool blending = dialect == GCodeDialect::LinuxCnc && token == QLatin1String("G64");
                if (!grbl.contains(token) && !blending)
                    program.objections << QStringLiteral("not GRBL: ") + token;
                if (token == QLatin1String("G0") || token == QLatin1String("G1"))
                    motion = token.mid(1).toInt();
            } else if (letter == QLatin1Char('X')) {
                to.x = value;
            } else if (letter == QLatin1Char('Y')) {
                to.y = value;
            } else if (letter == QLatin1Char('Z')) {
                to.z = value;
            } else if (!QStringLiteral("FSP").contains(letter)) {
                program.objections << QStringLiteral("not a GRBL word: ") + token;
            }
        }
        if (motion >= 0 && (to.x != at.x || to.y != at.y || to.z != at.z)) {
            if (known)
                program.moves.push_back({at, to, motion == 1});
            known = true;
            at = to;
        }
    }
    return program;
}

// The board's surface over a relief's grid and a margin round it, as the
// bits that swept it left it: the top face (0) where none reached.
struct Carved {
    int margin = 0;
    int width = 0, height = 0; // with the margin
    std::vector<double> heights;
    double at(int x, int y) const { return heights[size_t(y + margin) * size_t(width) + size_t(x + margin)]; }
};

// The board before any cut, with a margin as wide as a bit of `reach` cuts
// beyond the grid.
inline Carved uncut(const Heightmap &grid, double reach)
{
    Carved carved;
    carved.margin = int(std::ceil(reach / std::min(grid.cellWidth, grid.cellHeight))) + 1;
    const int margin = carved.margin;
    carved.width = grid.width + 2 * margin;
    carved.height = grid.height + 2 * margin;
    carved.heights.assign(size_t(carved.width) * size_t(carved.height), 0.0);
    return carved;
}

// What the feed moves of one sweep cut: their length, and the length over
// which they took off nothing (more than a micron nowhere).
struct FeedLength {
    double total = 0.0;
    double air = 0.0;
};

// Sweeps the bit along every move at steps of at most a quarter cell across
// and along z, lowering each sample of `carved` to the lowest its true
// profile comes over it. Sample (i, j) of the grid stands at the placement's
// origin plus (i, height - 1 - j) cells: row 0 is the board's far edge.
inline FeedLength sweep(const Program &program, const Bit &bit, const ReliefPlacement &placement, Carved &carved)
{
    const Heightmap &grid = placement.relief;
    const double reach = bitReach(bit);
    const auto sampleX = [&](int i) { return placement.originX + i * grid.cellWidth; };
    const auto sampleY = [&](int j) { return placement.originY + (grid.height - 1 - j) * grid.cellHeight; };
    const double step = std::min(grid.cellWidth, grid.cellHeight) / 4.0;
    const double micron = 0.001;
    FeedLength length;
    for (const Program::Line &move : program.moves) {
        const Program::Point &a = move.from, &b = move.to;
        const double across = std::hypot(b.x - a.x, b.y - a.y);
        const double along = std::hypot(across, b.z - a.z);
        const int steps = std::max(1, int(std::ceil(std::max(across, std::fabs(b.z - a.z)) / step)));
        if (move.feed)
            length.total += along;
        for (int k = 0; k <= steps; ++k) {
            const double t = double(k) / steps;
            const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t, z = a.z + (b.z - a.z) * t;
            const int i0 = int(std::floor((x - reach - placement.originX) / grid.cellWidth));
            const int i1 = int(std::ceil((x + reach - placement.originX) / grid.cellWidth));
            const int j1 = grid.height - 1 - int(std::floor((y - reach - placement.originY) / grid.cellHeight));
            const int j0 = grid.height - 1 - int(std::ceil((y + reach - placement.originY) / grid.cellHeight));
            bool cut = false;
            // A sample at the rim, to the file's precision, is touched.
            const double touched = (reach + 1e-5) * (reach + 1e-5);
            for (int j = std::max(j0, -carved.margin); j <= std::min(j1, grid.height - 1 + carved.margin); ++j) {
                const double dy2 = (sampleY(j) - y) * (sampleY(j) - y);
                for (int i = std::max(i0, -carved.margin); i <= std::min(i1, grid.width - 1 + carved.margin); ++i) {
                    const double d2 = dy2 + (sampleX(i) - x) * (sampleX(i) - x);
                    if (d2 > touched)
                        continue;
                    const double d = std::sqrt(d2);
                    double &h = carved.heights[size_t(j + carved.margin) * size_t(carved.width) +
                                               size_t(i + carved.margin)];
                    const double bottom = z + bitProfile(bit, std::min(d, reach));
                    cut = cut || bottom < h - micron;
                    h = std::min(h, bottom);
                }
            }
            if (move.feed && k > 0 && !cut)
                length.air += along / steps;
        }
    }
    return length;
}

// How the carved board stands against the relief.
struct Fit {
    double deepestGouge = 0.0; // below the relief raised by `raise` (at most to the top face, as round it)
    double mostExcess = 0.0;   // above `surface`
};

inline Fit fitOf(const Carved &carved, const ReliefPlacement &placement, const std::vector<float> &surface,
                 double raise = 0.0)
{
    Fit fit;
    const Heightmap &grid = placement.relief;
    for (int j = -carved.margin; j < grid.height + carved.margin; ++j)
        for (int i = -carved.margin; i < grid.width + carved.margin; ++i) {
            const bool inside = i >= 0 && i < grid.width && j >= 0 && j < grid.height;
            if (!inside && !placement.surround.rimHeight)
                continue;
            const size_t k = inside ? size_t(j) * size_t(grid.width) + size_t(i) : 0;
            const double intended = inside ? std::min(0.0, double(grid.heights[k]) + raise) : 0.0;
            fit.deepestGouge = std::max(fit.deepestGouge, intended - carved.at(i, j));
            if (inside)
                fit.mostExcess = std::max(fit.mostExcess, carved.at(i, j) - double(surface[k]));
        }
    return fit;
}
