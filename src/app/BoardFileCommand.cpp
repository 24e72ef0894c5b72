/*
 * Shared machinery of the commands that write a file of the board: it builds the menu action,
 * keeps that action's enabled state in step with the controller and the running job, and shows and
 * closes a delayed progress dialog. A subclass's run() ends in start(), which calls showProgress;
 * when its job ends, the subclass calls closeProgress and then settleCutThrough, which may call
 * start again with the bottom lowered. busy() is the existence of progress_, so showProgress and
 * closeProgress bracket each job and each calls refreshState to follow it.
 */
#include "app/BoardFileCommand.h"

#include "app/BoardQuestions.h"
#include "app/Controller.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QOpenGLWidget>
#include <QProgressDialog>
#include <QTimer>
#include <limits>

namespace {

// The dialog's show is a single-shot timer bound to the dialog, so a job that ends sooner deletes
// the dialog first and Qt drops the pending show.
constexpr int progressDelayMs = 400;

} // namespace

BoardFileCommand::BoardFileCommand(QMainWindow *window, QMenu *fileMenu, QAction *before,
                                   Controller *controller, QOpenGLWidget *view, const QString &text,
                                   const QKeySequence &shortcut, const QString &title)
    : QObject(window), window_(window), controller_(controller), action_(new QAction(text, this)), title_(title)
{
    action_->setShortcut(shortcut);
    fileMenu->insertAction(before, action_);
    connect(action_, &QAction::triggered, this, [this] { run(); });
    // wholePictureShown has no signal here, so the state is checked again whenever the File menu
    // opens and after every frame the view swaps.
    connect(fileMenu, &QMenu::aboutToShow, this, &BoardFileCommand::refreshState);
    connect(view, &QOpenGLWidget::frameSwapped, this, &BoardFileCommand::refreshState);
    // The default question; tests put their own answer in askToLowerBottom.
    askToLowerBottom = [this](const QString &why) { return askToLowerTheBottom(window_, title_, why); };
    // A pool of one thread: this command's job runs on it and at most one at a time.
    jobThread_.setMaxThreadCount(1);
    // Sets the first state before any menu opens or frame is swapped.
    refreshState();
}

void BoardFileCommand::refreshState()
{
    // busy() is true from showProgress until closeProgress, so the shortcut and menu item are off
    // for the whole job.
    action_->setEnabled(!busy() && controller_->wholePictureShown());
}

void BoardFileCommand::keepResolution(double millimetres)
{
    // The setting is written and the full settings pass runs with Tag::Resolution, so derived
    // settings, the controls and the store all take the new value.
    controller_->settings.resolution = float(millimetres);
    controller_->revalidateSettings(Tag::Resolution);
}

void BoardFileCommand::showProgress(const QString &label, const QString &cancelText, int steps)
{
    // Parented to the window; from here busy() is true.
    progress_ = new QProgressDialog(label, cancelText, 0, steps, window_);
    // An empty cancel text gives a dialog with no button, so that job cannot be stopped from it.
    if (cancelText.isEmpty())
        progress_->setCancelButton(nullptr);
    progress_->setWindowTitle(title_);
    progress_->setWindowModality(Qt::NonModal);
    // No automatic reset or close when the value reaches its maximum: only closeProgress removes
    // the dialog.
    progress_->setAutoReset(false);
    progress_->setAutoClose(false);
    // Shown only when the job takes longer than a moment, and by this timer
    // alone: the dialog's own would show it even after the end.
    progress_->setMinimumDuration(std::numeric_limits<int>::max());
    progress_->setValue(0);
    // The dialog is the timer's context, so the show is dropped if closeProgress deletes the
    // dialog before the delay ends.
    QTimer::singleShot(progressDelayMs, progress_, &QWidget::show);
    refreshState();
}

void BoardFileCommand::closeProgress()
{
    // Deleting the dialog also ends its pending show and its connections, such as ExportCommand's
    // Cancel.
    delete progress_;
    progress_ = nullptr;
    refreshState();
}

bool BoardFileCommand::settleCutThrough(bool cutsThrough, const QString &why)
{
    // False lets the caller go on to report the outcome itself.
    if (!cutsThrough)
        return false;
    // Lowering starts the same job again with a fresh progress dialog; declining ends it as
    // Cancelled. Either way the caller must do nothing more, hence true.
    if (askToLowerBottom(why))
        start(FloorRule::LowerBottom);
    else
        emit finished(WriteStatus::Cancelled);
    return true;
}
