#pragma once

#include "cli/CommandLine.h"

#include <QCommandLineParser>
#include <QString>

// The parsers of each mode's options, called by parseCommandLine once it
// knows the mode and that every option given goes with it. Each fills its
// part of the command line and returns what is wrong with the usage, empty
// when nothing is; the checks run in the order their errors take precedence.

// Declares every option and its help.
void addOptions(QCommandLineParser &parser);

// --dpi, --width, --height, --thickness, --border, --depth, --invert, and how
// the heights are prepared and sampled: --levels, --gamma, --smooth,
// --keep-edges, --keep-terraces, --resolution.
QString parseBoardOptions(const QCommandLineParser &parser, BoardOptions *board);

// How an export is meshed: --max-error, --cells.
QString parseMeshOptions(const QCommandLineParser &parser, CommandLine *commandLine);

// The options that give a bit: its kind, diameter, angle and tip.
struct BitOptionNames {
    QString kind, diameter, angle, tip;
};

// Reads a bit from the options named, its lengths times `scale`, a ball of
// `diameter` when none is given.
QString readBit(const QCommandLineParser &parser, const BitOptionNames &names, double diameter, double scale, Bit *bit);

// The bit of --carved (lengths in inches) or --gcode (lengths in the unit
// asked for): --bit, --diameter, --angle, --tip.
QString parseBitOptions(const QCommandLineParser &parser, bool carving, CommandLine *commandLine);

// --gcode: the toolpath around the bit already read, and the file.
QString parseGCodeOptions(const QCommandLineParser &parser, CommandLine *commandLine);

// --export or --carved: the file or folder, the format, and the pictures.
QString parseExportOptions(const QCommandLineParser &parser, bool carving, CommandLine *commandLine);

// --snapshot: the file and --size.
QString parseSnapshotOptions(const QCommandLineParser &parser, CommandLine *commandLine);
