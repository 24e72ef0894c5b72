/*
 * Runs the File menu's Export Toolpath command. run checks the Carving panel's finishing bit,
 * fills the dialog setup from the panel and the last request, and shows the dialog; a chosen
 * request and copies of the picture, board shape and grid then go to a worker on jobThread_.
 * jobDone reports the outcome, and after a write failure runs the command again offering the
 * failed path. runDialog and report are function members that can be replaced.
 */
#include "app/ToolpathCommand.h"

#include "app/BoardQuestions.h"
#include "app/Controller.h"
#include "board/BoardSettings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QStatusBar>
#include <QtConcurrent>

ToolpathCommand::ToolpathCommand(QMainWindow *window, QMenu *fileMenu, QAction *before, Controller *controller,
                                 QOpenGLWidget *view)
    : BoardFileCommand(window, fileMenu, before, controller, view, tr("Export &Toolpath…"),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), tr("Export Toolpath"))
{
    connect(&watcher_, &QFutureWatcher<GCodeExportOutcome>::finished, this, &ToolpathCommand::jobDone);

    // Returns no request when the dialog is cancelled.
    runDialog = [this](const ToolpathDialogSetup &setup) -> std::optional<ToolpathRequest> {
        ToolpathDialog dialog(setup, window_);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.request();
    };
    report = [this](const QString &message, bool failed) {
        if (failed)
            QMessageBox::warning(window_, tr("Export Toolpath"), message);
        else
            QMessageBox::information(window_, tr("Export Toolpath"), message);
    };
}

ToolpathCommand::~ToolpathCommand()
{
    // The watcher is a member, so destruction waits for a running export to finish.
    watcher_.waitForFinished();
}

void ToolpathCommand::run()
{
    refreshState();
    // refreshState decides first whether the command can run at all now.
    if (!action_->isEnabled())
        return;
    const CarvingSettings carving = carvingFromSettings(controller_->settings);
    const bool inches = carving.unit == LengthUnit::Inches;
    const Bit finishing = bitAsGiven(carving.finishing, carving.unit);
    if (const QString problem = bitProblem(finishing); !problem.isEmpty()) {
        report(tr("The finishing bit of the Carving panel cannot cut: %1").arg(asSentence(problem)), true);
        return;
    }

    ToolpathDialogSetup setup;
    // The last choices, in the Carving panel's unit now.
    setup.options = last_ ? toolpathInUnit(last_->options, inches) : toolpathDefaults(inches);
    setup.options.bit = finishing;
    setup.finishingBit = bitDescription(finishing, unitSymbol(carving.unit));
    if (carving.roughing) {
        RoughingOptions roughing = setup.options.roughing.value_or(roughingDefaults(inches));
        roughing.bit = bitAsGiven(*carving.roughing, carving.unit);
        setup.options.roughing = roughing;
        setup.roughingBit = bitDescription(roughing.bit, unitSymbol(carving.unit));
    } else {
        // Roughing and detail follow the panel: a bit cleared there is dropped from the remembered
        // options too.
        setup.options.roughing.reset();
    }
    // The detail bit and its stepover are the panel's.
    if (carving.detail) {
        DetailOptions detail = detailDefaults(inches);
        detail.bit = bitAsGiven(*carving.detail, carving.unit);
        detail.stepover = carving.detailStepover;
        setup.options.detail = detail;
        setup.detailBit = bitDescription(detail.bit, unitSymbol(carving.unit));
    } else {
        setup.options.detail.reset();
    }
    setup.dialect = last_ ? last_->dialect : GCodeDialect::Grbl;
    const QFileInfo pictureFile(controller_->settings.picturePath);
    const QString folder = last_ ? QFileInfo(last_->path).absolutePath() : pictureFile.absolutePath();
    // offerFailedPath_ is set only after last_ is assigned, and is used once; otherwise the name
    // is the picture's base name with ".nc" in the last folder, or the picture's folder the first
    // time, e.g. owl.nc beside owl.png.
    setup.path = offerFailedPath_ ? last_->path
                                  : QDir(folder).filePath(pictureFile.completeBaseName() + QStringLiteral(".nc"));
    offerFailedPath_ = false;
    setup.resolution = boardShapeFromSettings(controller_->settings).resolutionMillimetres;
    // The toolpath is planned in full to be counted: it cannot stop early,
    // and a newer estimate waits for it.
    setup.estimate = [picture = controller_->image, shape = boardShapeFromSettings(controller_->settings)](
                         const ToolpathRequest &request, const std::function<bool()> &) {
        BoardShape asked = shape;
        // Each estimate uses the resolution chosen in the dialog, not the settings'.
        asked.resolutionMillimetres = request.resolution;
        const GCodeEstimate estimate = estimateGCode(picture, asked, exportGrid(picture->size, cellsOnePerPixel, 0),
                                                     FloorRule::Refuse, request.options, request.dialect);
        if (!estimate.failure.isEmpty())
            return asSentence(estimate.failure);
        return tr("%L1 lines, about %2").arg(estimate.lines).arg(durationText(estimate.seconds));
    };

    const std::optional<ToolpathRequest> chosen = runDialog(setup);
    if (!chosen)
        return;
    request_ = *chosen;
    last_ = request_;
    keepResolution(request_.resolution);
    const Picture &picture = *controller_->image;
    // The picture is never written: the worker shares it.
    picture_ = controller_->image;
    shape_ = boardShapeFromSettings(controller_->settings);
    // One tip a picture pixel: the surface the bit leaves is worked out there.
    grid_ = exportGrid(picture.size, cellsOnePerPixel, 0);
    start(FloorRule::Refuse);
}

void ToolpathCommand::start(FloorRule floorRule)
{
    showProgress(tr("Making the toolpath %1…").arg(QFileInfo(request_.path).fileName()), QString(), 0);
    // The job captures copies, so a later run cannot change the export in progress.
    watcher_.setFuture(QtConcurrent::run(&jobThread_, [picture = picture_, shape = shape_, grid = grid_,
                                                       request = request_, floorRule] {
        return exportGCode(picture, shape, grid, floorRule, request.options, request.dialect, request.path);
    }));
}

void ToolpathCommand::jobDone()
{
    closeProgress();
    const GCodeExportOutcome outcome = watcher_.future().result();
    // When settleCutThrough takes the outcome over, nothing further is reported here.
    if (settleCutThrough(outcome.cutsThrough, outcome.failure))
        return;
    if (outcome.status != WriteStatus::Written) {
        const QString file = outcome.failedPath.isEmpty() ? request_.path : outcome.failedPath;
        report(tr("The toolpath could not be written to %1. %2")
                   .arg(QDir::toNativeSeparators(file), asSentence(outcome.failure)),
               true);
        emit finished(outcome.status);
        // The failed file, or the requested one when none is named, is offered in the dialog that
        // run reopens at once.
        last_->path = file;
        offerFailedPath_ = true;
        run();
        return;
    }
    QString message = tr("Wrote %1: finishing, about %2.")
                          .arg(QDir::toNativeSeparators(request_.path), durationText(outcome.finishingSeconds));
    // Each extra pass file adds its own sentence with its time.
    if (!outcome.roughingPath.isEmpty())
        message += QLatin1Char(' ') + tr("Roughing first, from %1: about %2.")
                                          .arg(QDir::toNativeSeparators(outcome.roughingPath),
                                               durationText(outcome.roughingSeconds));
    if (!outcome.detailPath.isEmpty())
        message += QLatin1Char(' ') + tr("Detail after, from %1: about %2.")
                                          .arg(QDir::toNativeSeparators(outcome.detailPath),
                                               durationText(outcome.detailSeconds));
    window_->statusBar()->showMessage(message);
    report(message, false);
    emit finished(outcome.status);
}
