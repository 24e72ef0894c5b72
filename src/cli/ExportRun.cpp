#include "cli/CommandLine.h"

#include "solid/BoardExport.h"
#include "toolpath/GCodeExport.h"
#include "board/BoardSettings.h"
#include "settings/Settings.h"
#include "picture/PictureLoading.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace {

volatile std::sig_atomic_t interrupted = 0;

void noteInterruption(int)
{
    interrupted = 1;
}

// An interrupted export stops at the next row and leaves no file behind.
void stopOnInterruption()
{
    struct sigaction action = {};
    action.sa_handler = noteInterruption;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // A reader that goes away makes the write fail with a reason, rather
    // than end the process without a word.
    ::signal(SIGPIPE, SIG_IGN);
}

void say(std::FILE *stream, const QString &line)
{
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stream);
}

// Boards and toolpaths never show a depth map's colours: its heights are
// all they take in.
DecodeOptions heightsAlone()
{
    DecodeOptions options;
    options.heightsOnly = true;
    return options;
}

QString sizeText(const BoardExportOutcome &outcome)
{
    const auto number = [](float value) { return QString::number(double(value), 'f', 2); };
    return QStringLiteral("%1 x %2 x %3 %4")
        .arg(number(outcome.size.x), number(outcome.size.y), number(outcome.size.z), unitSymbol(outcome.unit));
}

// Where a picture's board goes: the file named, or in the folder under the
// picture's name.
QString targetFor(const CommandLine &commandLine, const QString &picturePath)
{
    if (commandLine.outputDir.isEmpty())
        return commandLine.exportTarget;
    const QString suffix = formatSuffix(commandLine.format);
    return QDir(commandLine.outputDir).filePath(QFileInfo(picturePath).completeBaseName() + QLatin1Char('.') + suffix);
}

// The board of a picture as the command line's options and the stored
// settings make it, and how its relief is meshed: on the grid --cells asks
// for, or else within --max-error or half a grey level.
struct PictureBoard {
    BoardShape shape;
    ReliefMeshing meshing;
};

PictureBoard boardFor(const CommandLine &commandLine, const Settings &storedSettings, const Picture &picture)
{
    Settings settings = storedSettings;
    applyBoardOptions(&settings, commandLine.board, picture.size);
    PictureBoard board{boardShapeFromSettings(settings), {}};
    if (commandLine.board.depth)
        board.shape.depth = *commandLine.board.depth;
    board.shape.carvedBy = commandLine.carvedBy;
    if (commandLine.cells > 0)
        board.meshing = exportGrid(picture.size, commandLine.cells, exportPolygonBudget(settings));
    else if (commandLine.maxError)
        board.meshing = ErrorBound{*commandLine.maxError};
    else
        board.meshing = halfGreyLevel(board.shape, commandLine.unit);
    return board;
}

bool exportPicture(const CommandLine &commandLine, const Settings &storedSettings, const QString &picturePath,
                   const QString &target)
{
    LoadedPicture loaded = loadPicture(picturePath, heightsAlone());
    if (!loaded.ok()) {
        complain(picturePath, loaded.failure);
        return false;
    }
    const auto [shape, meshing] = boardFor(commandLine, storedSettings, *loaded.picture);

    // Handed over: the decoded picture goes once its heights are prepared.
    const BoardExportOutcome outcome =
        exportBoard(std::move(loaded.picture), shape, meshing, commandLine.unit,
                    commandLine.keepFloor ? FloorRule::LowerBottom : FloorRule::Refuse, target,
                    [](double) { return interrupted == 0; }, commandLine.format);
    switch (outcome.status) {
    case WriteStatus::Written:
        if (target == standardOutputName)
            return true; // the board is the output
        say(stdout, QStringLiteral("%1: %2 triangles, %3%4")
                        .arg(target)
                        .arg(outcome.triangles)
                        .arg(sizeText(outcome),
                             outcome.bottomLowered ? QStringLiteral(", bottom lowered to keep the floor")
                                                   : QString()));
        return true;
    case WriteStatus::Cancelled:
        complain(target, outcome.writtenInPlace ? QStringLiteral("interrupted; the board is incomplete")
                                                : QStringLiteral("interrupted; nothing written"));
        return false;
    case WriteStatus::Failed:
        if (outcome.cutsThrough)
            complain(picturePath, outcome.failure + QStringLiteral("; --keep-floor lowers the bottom"));
        else if (outcome.noSolid)
            complain(picturePath, outcome.failure);
        else
            complain(target, QStringLiteral("%1: %2")
                                 .arg(outcome.writtenInPlace ? QStringLiteral("not written in full")
                                                             : QStringLiteral("not written"),
                                      outcome.failure));
        return false;
    }
    return false;
}

// Plans the toolpath on a thread of its own while this one watches for an
// interruption, which the planning does not look for. None when interrupted:
// the planning is then left running. What the plan needs is copied into it.
std::optional<GCodePlan> planUnlessInterrupted(std::function<GCodePlan()> plan)
{
    std::packaged_task<GCodePlan()> task(std::move(plan));
    std::future<GCodePlan> planned = task.get_future();
    std::thread planner(std::move(task));
    // The signal handler can only set a flag: it is looked at often enough
    // to stop well within a second.
    while (planned.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (interrupted) {
            planner.detach();
            return std::nullopt;
        }
    }
    planner.join();
    if (interrupted)
        return std::nullopt;
    return planned.get();
}

// Why the options do not suit the board, as the command line names them.
QString misfitReason(const CommandLine &commandLine, const GCodePlan &plan)
{
    if (!(plan.cell > 0.0))
        return plan.failure;
    const ToolpathOptions &options = commandLine.toolpath;
    const QString unit = unitSymbol(commandLine.unit);
    const double stepover = stepoverLength(options);
    const StepoverFit fit = stepoverFit(plan.cell);
    // Rounded inwards at the last place shown, so that what is shown works.
    const double places = commandLine.unit == LengthUnit::Inches ? 1e4 : 1e3;
    const auto text = [](double value) { return QString::number(value, 'g', 6); };
    const auto up = [&](double value) { return text(std::ceil(value * places) / places); };
    const auto down = [&](double value) { return text(std::floor(value * places) / places); };
    QString reason = QStringLiteral("--stepover %1 %2 would be cut %3 %2 apart on the relief's cells of %4 %2")
                         .arg(text(stepover), unit, text(stepoverOnCells(stepover, plan.cell)), text(plan.cell));
    if (fit.low <= options.bit.diameter)
        reason += QStringLiteral("; it takes from %1 to %2 %4, or %3 %4 or more")
                      .arg(up(fit.low), down(fit.high), up(fit.beyond), unit);
    else
        reason += QStringLiteral(", too coarse for the bit");
    if (commandLine.cells > 0)
        reason += QStringLiteral("; more --cells make them finer");
    return reason;
}

// A side file of a name this job could have written, which it did not: left
// from another job, it would be taken for this one's.
void warnOfOlderSideFiles(const QString &target, const GCodeExportOutcome &outcome)
{
    for (const QString &part : sideFileParts) {
        const QString path = sideFilePath(target, part);
        if (path.isEmpty() || path == outcome.roughingPath || path == outcome.detailPath || !QFileInfo::exists(path))
            continue;
        complain(path, QStringLiteral("warning: an older %1 file, not from this job, is left as it was").arg(part));
    }
}

} // namespace

void complain(const QString &name, const QString &reason)
{
    say(stderr, QStringLiteral("reliefview: %1: %2").arg(name, reason));
}

int runExport(const CommandLine &commandLine)
{
    stopOnInterruption();
    const Settings storedSettings = readStoredSettings();

    bool allWritten = true;
    QHash<QString, QString> written; // target -> the picture it was made from
    for (const QString &picturePath : commandLine.pictures) {
        const QString target = targetFor(commandLine, picturePath);
        if (interrupted) {
            complain(target, QStringLiteral("interrupted; nothing written"));
            break;
        }
        const QString key = QFileInfo(target).absoluteFilePath();
        if (written.contains(key)) {
            complain(picturePath, QStringLiteral("not written: %1 was just made from %2").arg(target, written[key]));
            allWritten = false;
            continue;
        }
        if (exportPicture(commandLine, storedSettings, picturePath, target))
            written.insert(key, picturePath);
        else
            allWritten = false;
    }
    return allWritten && !interrupted ? exitOk : exitFailed;
}

int runGCode(const CommandLine &commandLine)
{
    stopOnInterruption();
    const QString &picturePath = commandLine.pictures.first();
    const QString &target = commandLine.gcodeTarget;
    // The picture is read on the planning's thread too: a large one takes
    // longer than an interruption may wait.
    const std::optional<GCodePlan> plan = planUnlessInterrupted([commandLine, picturePath] {
        LoadedPicture loaded = loadPicture(picturePath, heightsAlone());
        if (!loaded.ok()) {
            GCodePlan unread;
            unread.failure = loaded.failure;
            return unread;
        }
        const PictureBoard board = boardFor(commandLine, readStoredSettings(), *loaded.picture);
        // One tip a picture pixel unless --cells asks for fewer.
        const GridSize grid = commandLine.cells > 0 ? std::get<GridSize>(board.meshing)
                                                    : exportGrid(loaded.picture->size, cellsOnePerPixel, 0);
        // Handed over: the decoded picture goes once its heights are prepared.
        return planGCode(std::move(loaded.picture), board.shape, grid,
                         commandLine.keepFloor ? FloorRule::LowerBottom : FloorRule::Refuse, commandLine.toolpath);
    });
    if (!plan) {
        // The planning cannot be stopped part-way and no file is open: the
        // process ends here rather than wait for it, or for the threads it
        // runs on as they would be taken down.
        complain(target, QStringLiteral("interrupted; nothing written"));
        std::_Exit(exitFailed);
    }
    if (plan->misfit) {
        complain(picturePath, misfitReason(commandLine, *plan));
        return exitUsage;
    }
    const GCodeExportOutcome outcome = writeGCode(*plan, commandLine.toolpath, commandLine.dialect, target,
                                                  [] { return interrupted != 0; });
    switch (outcome.status) {
    case WriteStatus::Written:
        break;
    case WriteStatus::Cancelled:
        complain(outcome.failedPath, outcome.writtenInPlace ? QStringLiteral("interrupted; the G-code is incomplete")
                                                            : QStringLiteral("interrupted; nothing written"));
        return exitFailed;
    case WriteStatus::Failed:
        if (outcome.cutsThrough)
            complain(picturePath, outcome.failure + QStringLiteral("; --keep-floor lowers the bottom"));
        else if (outcome.noSolid)
            complain(picturePath, outcome.failure);
        else
            complain(outcome.failedPath, QStringLiteral("%1: %2")
                                             .arg(outcome.writtenInPlace ? QStringLiteral("not written in full")
                                                                         : QStringLiteral("not written"),
                                                  outcome.failure));
        return exitFailed;
    }
    if (!outcome.roughingPath.isEmpty())
        say(stdout, QStringLiteral("%1: roughing, about %2").arg(outcome.roughingPath, durationText(outcome.roughingSeconds)));
    if (outcome.roughingEmpty)
        complain(picturePath, QStringLiteral("no roughing written: the relief is no deeper than the stock left for "
                                             "the finish"));
    if (target != standardOutputName)
        say(stdout, QStringLiteral("%1: finishing, about %2").arg(target, durationText(outcome.finishingSeconds)));
    else
        say(stderr, QStringLiteral("finishing, about %1").arg(durationText(outcome.finishingSeconds)));
    if (!outcome.detailPath.isEmpty())
        say(stdout, QStringLiteral("%1: detail, about %2").arg(outcome.detailPath, durationText(outcome.detailSeconds)));
    else if (commandLine.toolpath.detail)
        complain(picturePath, QStringLiteral("no detail written: the finishing bit reaches everywhere the detail bit "
                                             "would"));
    warnOfOlderSideFiles(target, outcome);
    return exitOk;
}
