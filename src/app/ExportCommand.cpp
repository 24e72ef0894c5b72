/*
 * File > Export Board: run() fills the dialog's setup from the shown picture and settings, runs
 * the dialog, and keeps the request and the board job it asks for. start() then runs exportBoard
 * on the command's own thread through QtConcurrent, with a progress callback that reports a
 * fraction and checks a shared cancel flag. The future watcher passes progress to the dialog and,
 * at the end, calls jobDone. jobDone closes the dialog, offers to lower the bottom when the export
 * refused to cut through, reports failures and emits finished. The job kept in members lets a
 * restart repeat the same export.
 */
#include "app/ExportCommand.h"

#include "geometry/MeshGrid.h"
#include "board/BoardSettings.h"
#include "settings/SettingsArithmetic.h"
#include "app/BoardQuestions.h"
#include "app/Controller.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QtConcurrent>

namespace {

// The progress range; a fraction of the work done is scaled by this.
constexpr int progressSteps = 1000;

struct BoardJob {
    BoardShape shape;
    ReliefMeshing meshing;
};

// The board an export request asks for, from the settings.
BoardJob boardJobFor(const Picture &picture, const Settings &settings, const ExportRequest &request)
{
    // The settings give the shape; the request overrides its resolution.
    BoardJob job{boardShapeFromSettings(settings), {}};
    job.shape.resolutionMillimetres = request.resolution;
    // A carved board is shaped by the finishing bit.
    if (request.carved)
        job.shape.carvedBy = carvingFromSettings(settings).finishing;
    // A cell count wins; otherwise a positive largest error; otherwise half a grey level in the
    // request's unit. For example cells 0 and maxError 0 give halfGreyLevel.
    if (request.cells > 0)
        job.meshing = exportGrid(picture.size, request.cells, exportPolygonBudget(settings));
    else
        job.meshing = request.maxError > 0.0 ? ErrorBound{request.maxError} : halfGreyLevel(job.shape, request.unit);
    return job;
}

// What the request would write, in words.
QString estimateText(const BoardExportEstimate &estimate)
{
    // A failure replaces the counts, written as a sentence.
    if (!estimate.failure.isEmpty())
        return asSentence(estimate.failure);
    // Triangles with the locale's group separators and the byte count as a locale data size.
    return QCoreApplication::translate("ExportCommand", "%L1 triangles, %2")
        .arg(estimate.triangles)
        .arg(QLocale().formattedDataSize(qint64(estimate.bytes)));
}

} // namespace

ExportCommand::ExportCommand(QMainWindow *window, QMenu *fileMenu, QAction *before, Controller *controller,
                             QOpenGLWidget *view)
    : BoardFileCommand(window, fileMenu, before, controller, view, tr("&Export Board…"),
                       QKeySequence(Qt::CTRL | Qt::Key_E), tr("Export Board"))
{
    // The action went in before `before` first, so this separator sits between the action and
    // `before`.
    fileMenu->insertSeparator(before);
    connect(&watcher_, &QFutureWatcher<BoardExportOutcome>::finished, this, &ExportCommand::jobDone);
    // Progress arriving after the dialog is closed is ignored.
    connect(&watcher_, &QFutureWatcher<BoardExportOutcome>::progressValueChanged, this, [this](int value) {
        if (progress_)
            progress_->setValue(value);
    });

    runDialog = [this](const ExportDialogSetup &setup) -> std::optional<ExportRequest> {
        ExportDialog dialog(setup, window_);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.request();
    };
    reportFailure = [this](const QString &message) {
        QMessageBox::warning(window_, tr("Export Board"), message);
    };
}

ExportCommand::~ExportCommand()
{
    // The window goes: a running export stops and leaves no file.
    cancel();
    // Waiting keeps the watcher alive until the worker has returned.
    watcher_.waitForFinished();
}

void ExportCommand::run()
{
    // The shortcut can fire without the menu opening, so the state is checked again here; an
    // enabled action also means an image is set.
    refreshState();
    if (!action_->isEnabled())
        return;
    const Picture &picture = *controller_->image;
    const Settings &settings = controller_->settings;
    const BoardShape shape = boardShapeFromSettings(settings);
    const int budget = exportPolygonBudget(settings);

    const QFileInfo pictureFile(settings.picturePath);
    // The last export's folder, or else the picture's own.
    const QString folder = lastFolder_.isEmpty() ? pictureFile.absolutePath() : lastFolder_;
    ExportDialogSetup setup;
    // For example /a/photo.png with the suffix stl gives /a/photo.stl; completeBaseName keeps
    // inner dots, so photo.v2.png gives photo.v2.stl.
    setup.path = QDir(folder).filePath(pictureFile.completeBaseName() + QLatin1Char('.') + lastSuffix_);
    setup.unit = lastUnit_;
    // A cell count of 0 asks for the grid the polygon budget gives.
    const GridSize shown = exportGrid(picture.size, 0, budget);
    setup.defaultCells = shown.width * shown.height;
    setup.pixelCells = roundedPixels(picture.size.width) * roundedPixels(picture.size.height);
    // The dialog keeps the error in inches and converts it for display.
    setup.halfGreyLevel = halfGreyLevel(shape, LengthUnit::Inches).maxError;
    // The border counts only on a slab, on both sides.
    const double border = shape.slab ? double(shape.border) : 0.0;
    setup.outerWidth = double(shape.relief.width) + 2.0 * border;
    setup.outerHeight = double(shape.relief.height) + 2.0 * border;
    setup.thickness = double(shape.thickness);
    const CarvingSettings carving = carvingFromSettings(settings);
    const Bit finishing = bitAsGiven(carving.finishing, carving.unit);
    // A bit with a problem disables the carved choice, and the problem text shows in its place.
    setup.bitUsable = bitProblem(finishing).isEmpty();
    setup.finishingBit = setup.bitUsable ? bitDescription(finishing, unitSymbol(carving.unit)) : bitProblem(finishing);
    setup.asCarved = carving.asCarved;
    setup.resolution = shape.resolutionMillimetres;
    // The estimator captures a copy of the picture reference and the settings, so estimates that
    // run while the dialog is open do not read the controller.
    setup.estimate = [picture = controller_->image, settings](const ExportRequest &request,
                                                               const std::function<bool()> &stopped) {
        // Estimates use FloorRule::Refuse and fall back to STL for a name with no known format.
        const BoardJob job = boardJobFor(*picture, settings, request);
        const std::optional<SolidFormat> format = solidFormatForName(request.path);
        return estimateText(estimateBoardExport(picture, job.shape, job.meshing, request.unit, FloorRule::Refuse,
                                                format.value_or(SolidFormat::Stl), stopped));
    };

    const std::optional<ExportRequest> chosen = runDialog(setup);
    if (!chosen)
        return;
    request_ = *chosen;
    // Remembered for the next dialog.
    lastUnit_ = request_.unit;
    lastFolder_ = QFileInfo(request_.path).absolutePath();
    lastSuffix_ = QFileInfo(request_.path).suffix().toLower();
    keepResolution(request_.resolution);

    // The picture is never written: the worker shares it.
    picture_ = controller_->image;
    // Built from the same picture and settings as the dialog's estimates, and kept for a restart
    // with the bottom lowered.
    const BoardJob job = boardJobFor(picture, settings, request_);
    shape_ = job.shape;
    meshing_ = job.meshing;
    start(FloorRule::Refuse);
}

void ExportCommand::cancel()
{
    // Before the first export there is no flag and nothing happens.
    if (cancelled_)
        *cancelled_ = true;
}

void ExportCommand::start(FloorRule floorRule)
{
    showProgress(tr("Exporting %1…").arg(QFileInfo(request_.path).fileName()), tr("Cancel"), progressSteps);
    // The Cancel button sets the job's flag; the connection ends when closeProgress deletes the
    // dialog.
    connect(progress_, &QProgressDialog::canceled, this, &ExportCommand::cancel);

    // A fresh flag for each job, so a cancel of an earlier job does not stop a restart.
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    // The worker captures copies of the job, so the members can change while it runs.
    watcher_.setFuture(QtConcurrent::run(&jobThread_,
        [picture = picture_, shape = shape_, meshing = meshing_, request = request_, floorRule,
         cancelled = cancelled_](QPromise<BoardExportOutcome> &promise) {
            promise.setProgressRange(0, progressSteps);
            promise.addResult(exportBoard(picture, shape, meshing, request.unit, floorRule, request.path,
                                          [&promise, &cancelled](double fraction) {
                                              // For example a fraction of 0.25 becomes 250 of
                                              // 1000.
                                              promise.setProgressValue(int(fraction * progressSteps));
                                              // False tells exportBoard to stop once Cancel is
                                              // pressed.
                                              return !*cancelled;
                                          }));
        }));
}

void ExportCommand::jobDone()
{
    closeProgress();
    // The worker adds exactly one result, so result() is there.
    const BoardExportOutcome outcome = watcher_.future().result();
    // A refused cut-through is settled here; a restart reaches jobDone again later.
    if (settleCutThrough(outcome.cutsThrough, outcome.failure))
        return;
    // A failure is reported before finished is emitted with its status.
    if (outcome.status == WriteStatus::Failed)
        reportFailure(tr("The board could not be exported to %1. %2")
                          .arg(QDir::toNativeSeparators(request_.path), asSentence(outcome.failure)));
    emit finished(outcome.status);
}
