#pragma once

#include "toolpath/Toolpath.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>

// G-code for one operation of a toolpath.
//
// GRBL 1.1: only G0, G1, G4, G17, G20/G21, G90, G94, M3, M5, M2 and the words
// X, Y, Z, F, S and P; no exponents, lines of at most 80 characters, comments
// in parentheses. LinuxCNC: the same, with G64 P holding the path to the
// tolerance. Z is never written below a move's height: it is rounded up.

enum class GCodeDialect { Grbl, LinuxCnc };

// What the file says besides the moves.
struct GCodeJob {
    GCodeDialect dialect = GCodeDialect::Grbl;
    bool inches = false;
    QString title;         // "finishing", "roughing"
    double tolerance = 0.0;
    double spindle = 0.0;
    double safeZ = 5.0;
    double boardWidth = 0.0;
    double boardHeight = 0.0;
    double boardThickness = 0.0;
    double dwell = 2.0;    // seconds for the spindle to come up to speed
    double seconds = 0.0;  // the estimated time, for the header
};

// "1 h 05 min", "4 min 10 s", "12 s".
QString durationText(double seconds);

// A file is its header (the comments that say what it is, and the machine's
// setup) and then its moves (and the program's end). The moves go to the
// device a piece at a time as they are written: a fine relief's text runs to
// many times its picture, and is never held whole. False when the device
// takes less than a piece, or when `stop`, asked after each piece, says so.
QByteArray gcodeHeader(const Operation &operation, const GCodeJob &job);
bool writeGCodeMoves(QIODevice &device, const Operation &operation, const GCodeJob &job,
                     const std::function<bool()> &stop = {});
