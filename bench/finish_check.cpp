// How close written G-code comes to what its bit can reach: the files are
// replayed on the board's grid (one cell a pixel of the prepared heights, as
// the program plans), sweeping the bit's true profile along every move, and
// each cell's cut is compared with the bit's compensated surface there.
//
// Usage: finish_check [reliefview's board and bit options] PICTURE -- JOB.nc [MORE.nc ...]
// A file named NAME-detail.EXT is swept with the detail bit (--detail-bit
// ...), and then the board is set beside what that bit can reach.
// The options are the ones given to `reliefview --gcode`, so the relief is
// the one the job was planned on; the files are replayed in order, read
// from their text, so it checks the files, not the planner's moves.
//
// Prints, over the cells at least the bit's radius from the picture's edge,
// in the files' unit: the largest cut below the relief, the cut's height
// above the compensated surface at the 50th, 99th percentile and at most,
// and the share within the flat-floor scallop of the stepover (from the
// file's header) plus a hundredth of a millimetre. The replay is the one
// the toolpath tests use.

#include "board/BoardSettings.h"
#include "cli/CommandLine.h"
#include "picture/PictureLoading.h"
#include "settings/Settings.h"

#include "GCodeSimulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    const size_t k = std::min(values.size() - 1, size_t(share * double(values.size())));
    std::nth_element(values.begin(), values.begin() + long(k), values.end());
    return values[k];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    const int split = int(arguments.indexOf(QStringLiteral("--")));
    if (split < 0 || split + 1 >= arguments.size()) {
        std::fprintf(stderr, "usage: finish_check [reliefview options] PICTURE -- JOB.nc [MORE.nc ...]\n");
        return 2;
    }
    const QStringList jobs = arguments.mid(split + 1);
    arguments = arguments.mid(0, split);
    arguments.insert(1, QStringLiteral("--gcode"));
    arguments.insert(2, QStringLiteral("unused.nc"));
    setPictureReadingLimits();
    const CommandLine commandLine = parseCommandLine(arguments);
    if (commandLine.mode != RunMode::GCode) {
        std::fprintf(stderr, "finish_check: %s\n", qPrintable(commandLine.text));
        return 2;
    }
    DecodeOptions heightsAlone;
    heightsAlone.heightsOnly = true;
    LoadedPicture loaded = loadPicture(commandLine.pictures.first(), heightsAlone);
    if (!loaded.ok()) {
        std::fprintf(stderr, "finish_check: %s\n", qPrintable(loaded.failure));
        return 1;
    }
    Settings settings = readStoredSettings();
    applyBoardOptions(&settings, commandLine.board, loaded.picture->size);
    BoardShape shape = boardShapeFromSettings(settings);
    if (commandLine.board.depth)
        shape.depth = *commandLine.board.depth;
    const ToolpathOptions &options = commandLine.toolpath;
    const GridSize grid = exportGrid(loaded.picture->size, cellsOnePerPixel, 0);
    const PlacedRelief placed = placeBoardRelief(std::move(loaded.picture), shape, grid,
                                                 options.inches ? LengthUnit::Inches : LengthUnit::Millimetres,
                                                 commandLine.keepFloor ? FloorRule::LowerBottom : FloorRule::Refuse);
    if (!placed.relief) {
        std::fprintf(stderr, "finish_check: %s\n", qPrintable(placed.failure));
        return 1;
    }
    // With a detail bit, the board is set beside what the detail bit can
    // reach, and the stepover is the detail's.
    const Bit &last = options.detail ? options.detail->bit : options.bit;
    const Heightmap &relief = placed.relief->relief;
    Heightmap tips = relief;
    tips.heights = bitTips(relief, last, placed.relief->surround);
    const std::vector<float> reach = bitEnvelope(tips, last);

    Carved carved = uncut(relief, std::max(bitReach(options.bit), bitReach(last)));
    double stepover = 0.0;
    for (const QString &job : jobs) {
        QFile file(job);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "finish_check: cannot read %s\n", qPrintable(job));
            return 1;
        }
        const bool detail = QFileInfo(job).completeBaseName().endsWith(QLatin1String("-detail"));
        const Program program = readProgram(file.readAll(), commandLine.dialect);
        if (detail || !options.detail)
            stepover = program.stepover;
        sweep(program, detail ? last : options.bit, *placed.relief, carved);
    }
    const double mm = options.inches ? 1.0 / 25.4 : 1.0;
    const double allowed = scallopHeight(last, stepover) + 0.01 * mm;
    const int marginX = int(std::ceil(bitReach(last) / relief.cellWidth));
    const int marginY = int(std::ceil(bitReach(last) / relief.cellHeight));
    std::vector<double> above;
    double below = 0.0, most = -1.0;
    int mostRow = 0, mostColumn = 0;
    size_t within = 0;
    for (int row = marginY; row < relief.height - marginY; ++row)
        for (int column = marginX; column < relief.width - marginX; ++column) {
            const size_t k = size_t(row) * size_t(relief.width) + size_t(column);
            below = std::max(below, double(relief.heights[k]) - double(carved.at(column, row)));
            const double left = double(carved.at(column, row)) - double(reach[k]);
            above.push_back(left);
            if (left > most)
                most = left, mostRow = row, mostColumn = column;
            within += left <= allowed ? 1 : 0;
        }
    const char *unit = options.inches ? "in" : "mm";
    std::printf("cells %zu, stepover %.4f %s, allowed %.4f %s\n", above.size(), stepover, unit, allowed, unit);
    std::printf("below the relief: at most %.4f %s\n", below, unit);
    std::printf("above the reach: 50%% within %.4f, 99%% within %.4f, at most %.4f %s; %.2f%% within allowed\n",
                percentile(above, 0.5), percentile(above, 0.99), percentile(above, 1.0), unit,
                above.empty() ? 100.0 : 100.0 * double(within) / double(above.size()));
    std::printf("the most left: row %d, column %d\n", mostRow, mostColumn);
    return 0;
}
