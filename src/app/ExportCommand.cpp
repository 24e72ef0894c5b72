#include "app/ExportCommand.h"

#include "geometry/MeshGrid.h"
#include "settings/BoardSettings.h"
#include "settings/Prefs.h"
#include "settings/SettingsArithmetic.h"
#include "app/SlidersController.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent>
#include <limits>

namespace {

constexpr int progressSteps = 1000;
constexpr int progressDelayMs = 400;

// A reason in plain words as a sentence.
QString sentence(const QString &reason)
{
    if (reason.isEmpty())
        return reason;
    return reason.left(1).toUpper() + reason.mid(1) + QLatin1Char('.');
}

// The whole picture, not the coarse first look a take-in shows while the
// full picture is still being read.
bool pictureShown(const SlidersController *controller)
{
    return controller->image && !controller->image->pixels.isNull() && !controller->isTakingIn();
}

} // namespace

ExportCommand::ExportCommand(QMainWindow *window, QMenu *fileMenu, QAction *before, SlidersController *controller,
                             QOpenGLWidget *view)
    : QObject(window), window_(window), controller_(controller), action_(new QAction(tr("&Export Board…"), this))
{
    action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    fileMenu->insertAction(before, action_);
    fileMenu->insertSeparator(before);
    connect(action_, &QAction::triggered, this, &ExportCommand::run);
    connect(fileMenu, &QMenu::aboutToShow, this, &ExportCommand::refreshState);
    connect(view, &QOpenGLWidget::frameSwapped, this, &ExportCommand::refreshState);
    connect(&watcher_, &QFutureWatcher<BoardExportOutcome>::finished, this, &ExportCommand::jobDone);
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
    askToLowerBottom = [this](const QString &why) {
        QMessageBox box(QMessageBox::Warning, tr("Export Board"),
                        tr("The relief would cut too far into the board."), QMessageBox::NoButton, window_);
        box.setInformativeText(sentence(why) + QLatin1Char(' ') +
                               tr("Lowering the bottom leaves a floor of %1 mm under the relief's lowest point; "
                                  "the board becomes thicker.")
                                   .arg(minimumFloorMillimetres));
        QPushButton *lower = box.addButton(tr("Lower the Bottom"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(lower);
        box.exec();
        return box.clickedButton() == lower;
    };
    reportFailure = [this](const QString &message) {
        QMessageBox::warning(window_, tr("Export Board"), message);
    };
    refreshState();
}

ExportCommand::~ExportCommand()
{
    // The window goes: a running export stops and leaves no file.
    cancel();
    watcher_.waitForFinished();
}

void ExportCommand::refreshState()
{
    action_->setEnabled(!busy() && pictureShown(controller_));
}

void ExportCommand::run()
{
    refreshState();
    if (!action_->isEnabled())
        return;
    const Picture &picture = *controller_->image;
    const Prefs *prefs = &controller_->prefs;
    const BoardShape shape = boardShapeFromPrefs(prefs);
    const int budget = exportPolygonBudget(prefs);

    const QFileInfo pictureFile(getPrefsString(prefs, Tag::ImagePath));
    const QString folder = lastFolder_.isEmpty() ? pictureFile.absolutePath() : lastFolder_;
    ExportDialogSetup setup;
    setup.path = QDir(folder).filePath(pictureFile.completeBaseName() + QLatin1Char('.') + lastSuffix_);
    setup.unit = lastUnit_;
    const GridSize shown = exportGrid(picture.size, 0, budget);
    setup.defaultCells = shown.width * shown.height;
    setup.pixelCells = roundedPixels(picture.size.width) * roundedPixels(picture.size.height);
    const double border = shape.slab ? double(shape.border) : 0.0;
    setup.outerWidth = double(shape.relief.width) + 2.0 * border;
    setup.outerHeight = double(shape.relief.height) + 2.0 * border;
    setup.thickness = double(shape.thickness);
    const CarvingSettings carving = carvingFromPrefs(prefs);
    const Bit finishing = bitAsGiven(carving.finishing, carving.unit);
    setup.bitUsable = bitProblem(finishing).isEmpty();
    setup.finishingBit = setup.bitUsable ? bitDescription(finishing, unitSymbol(carving.unit)) : bitProblem(finishing);
    setup.asCarved = carving.asCarved;

    const std::optional<ExportRequest> chosen = runDialog(setup);
    if (!chosen)
        return;
    request_ = *chosen;
    lastUnit_ = request_.unit;
    lastFolder_ = QFileInfo(request_.path).absolutePath();
    lastSuffix_ = QFileInfo(request_.path).suffix().toLower();

    // The picture's pixels are shared, never written; its resampling cache
    // is the worker's own.
    picture_ = std::make_shared<const Picture>(Picture{picture.size, picture.pixels, nullptr});
    shape_ = shape;
    if (request_.carved)
        shape_.carvedBy = carving.finishing;
    grid_ = exportGrid(picture.size, request_.cells, budget);
    start(FloorRule::Refuse);
}

void ExportCommand::cancel()
{
    if (cancelled_)
        *cancelled_ = true;
}

void ExportCommand::start(FloorRule floorRule)
{
    progress_ = new QProgressDialog(tr("Exporting %1…").arg(QFileInfo(request_.path).fileName()), tr("Cancel"), 0,
                                    progressSteps, window_);
    progress_->setWindowTitle(tr("Export Board"));
    progress_->setWindowModality(Qt::NonModal);
    progress_->setAutoReset(false);
    progress_->setAutoClose(false);
    // Shown only when the export takes longer than a moment, and by this
    // timer alone: the dialog's own would show it even after the end.
    progress_->setMinimumDuration(std::numeric_limits<int>::max());
    progress_->setValue(0);
    QTimer::singleShot(progressDelayMs, progress_, &QWidget::show);
    connect(progress_, &QProgressDialog::canceled, this, &ExportCommand::cancel);

    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    watcher_.setFuture(QtConcurrent::run(
        [picture = picture_, shape = shape_, grid = grid_, request = request_, floorRule,
         cancelled = cancelled_](QPromise<BoardExportOutcome> &promise) {
            promise.setProgressRange(0, progressSteps);
            promise.addResult(exportBoard(*picture, shape, grid, request.unit, floorRule, request.path,
                                          [&promise, &cancelled](double fraction) {
                                              promise.setProgressValue(int(fraction * progressSteps));
                                              return !*cancelled;
                                          }));
        }));
    refreshState();
}

void ExportCommand::jobDone()
{
    delete progress_;
    progress_ = nullptr;
    const BoardExportOutcome outcome = watcher_.future().result();
    refreshState();

    if (outcome.cutsThrough) {
        if (askToLowerBottom(outcome.failure)) {
            start(FloorRule::LowerBottom);
            return;
        }
        emit finished(WriteStatus::Cancelled);
        return;
    }
    if (outcome.status == WriteStatus::Failed)
        reportFailure(tr("The board could not be exported to %1. %2")
                          .arg(QDir::toNativeSeparators(request_.path), sentence(outcome.failure)));
    emit finished(outcome.status);
}
