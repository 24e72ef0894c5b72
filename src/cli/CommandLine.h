#pragma once

#include "solid/BoardSolid.h"
#include "toolpath/GCodeExport.h"
#include "solid/SolidWriters.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

struct Settings;

// Exit statuses of the program.
constexpr int exitOk = 0;
constexpr int exitFailed = 1; // a picture could not be taken in, an export or snapshot failed
constexpr int exitUsage = 2;  // an unknown option or a bad value

// Board settings given on the command line, in the settings' units (the
// board's lengths in inches, smoothing and resolution in millimetres); each
// one not given keeps the stored setting.
struct BoardOptions {
    std::optional<float> dotsPerInch; // at most one of dots per inch, width and height
    std::optional<float> width;
    std::optional<float> height;
    std::optional<float> thickness;
    std::optional<float> border;
    std::optional<float> depth; // the relief's depth: 1 - the depth setting
    bool invert = false;
    // --levels: automatic, or low and high as fractions of full scale.
    bool autoLevels = false;
    std::optional<std::pair<float, float>> levels;
    std::optional<float> gamma;
    std::optional<float> smoothing;
    bool keepEdges = false;
    bool keepTerraces = false;
    std::optional<float> resolution; // 0: one sample a pixel
};

enum class RunMode { Window, Export, GCode, Snapshot, Help, Version, UsageError };

// What the command line asks for.
struct CommandLine {
    RunMode mode = RunMode::Window;
    QString text; // the help, the version, or what is wrong with the usage
    QStringList warnings; // what the options may not mean as given, said before the work
    QStringList pictures;
    BoardOptions board;

    // --export: the file ("-": the standard output), or with --output-dir the
    // format's extension
    QString exportTarget;
    SolidFormat format = SolidFormat::Stl; // from --format, or else the name
    QString outputDir;
    int cells = 0; // 0: meshed within maxError
    // --max-error, in the unit asked for; none: half a grey level of the
    // relief's depth, unless cells are asked for.
    std::optional<double> maxError;
    LengthUnit unit = LengthUnit::Millimetres;
    bool keepFloor = false;
    // --carved: the finishing bit, its lengths in inches.
    std::optional<Bit> carvedBy;

    // --gcode: the file, and the toolpath in the file's unit.
    QString gcodeTarget;
    ToolpathOptions toolpath;
    GCodeDialect dialect = GCodeDialect::Grbl;

    // --snapshot
    QString snapshotPath;
    QSize snapshotSize{1200, 800};
};

// Reads the program's arguments (the first is the program itself) with
// QCommandLineParser. Needs no application object.
CommandLine parseCommandLine(const QStringList &arguments);

// Puts the board options into the settings and derives the rest as the
// settings pass does for a picture of the given nominal size.
void applyBoardOptions(Settings *settings, const BoardOptions &options, Size pictureSize);

// The user's stored settings, read only: nothing is ever written back.
Settings readStoredSettings();

// One line on the standard error: the program, the file and what went wrong.
void complain(const QString &name, const QString &reason);

// Runs --export: one file for each picture, going on after a picture that
// fails. Needs a QCoreApplication and no display. Returns the exit status.
int runExport(const CommandLine &commandLine);

// Runs --gcode: the toolpath of one picture's board. Needs a QCoreApplication
// and no display. Returns the exit status.
int runGCode(const CommandLine &commandLine);
