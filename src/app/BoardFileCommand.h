#pragma once

#include "solid/SolidWriters.h"
#include "solid/BoardSolid.h"

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>

class QAction;
class QMainWindow;
class QMenu;
class QOpenGLWidget;
class QProgressDialog;
class Controller;

// What the commands that write a file of the board shown share: a File menu
// item, enabled while a whole picture is shown and no job of the command's
// runs; the job on a thread of its own behind a progress dialog that shows
// only when it takes longer than a moment; and the question whether to lower
// the bottom when the relief would cut through the board.
class BoardFileCommand : public QObject {
    Q_OBJECT
public:
    QAction *action() const { return action_; }
    bool busy() const { return progress_ != nullptr; }
    QProgressDialog *progressDialog() const { return progress_; }

    // The command: its dialog, then its job in the background.
    virtual void run() = 0;

    // Replaceable by tests: whether to lower the bottom (why: the reason).
    std::function<bool(const QString &why)> askToLowerBottom;

signals:
    // A job ended: written, failed (after the report) or cancelled.
    void finished(WriteStatus status);

protected:
    // Adds the command to `fileMenu` before `before`. `view` is watched to
    // keep the command's state up to date with what is shown.
    BoardFileCommand(QMainWindow *window, QMenu *fileMenu, QAction *before, Controller *controller,
                     QOpenGLWidget *view, const QString &text, const QKeySequence &shortcut, const QString &title);

    void refreshState();
    // The resolution chosen in the dialog becomes the setting, so the next
    // export, toolpath and command line start from it.
    void keepResolution(double millimetres);
    // Starts the job with this floor rule.
    virtual void start(FloorRule floorRule) = 0;
    // The progress dialog, shown after a moment: `steps` of progress (0: a
    // busy indicator), with a Cancel button when `cancelText` is given.
    void showProgress(const QString &label, const QString &cancelText, int steps);
    void closeProgress();
    // After a job that refused to cut through the board: asks, and starts
    // it again with the bottom lowered or ends it cancelled. False when the
    // job did not refuse.
    bool settleCutThrough(bool cutsThrough, const QString &why);

    QMainWindow *window_;
    Controller *controller_;
    QAction *action_;
    QString title_;
    QProgressDialog *progress_ = nullptr;
    // The carving inside a job waits for its parallel steps on the shared
    // pool, whose threads the job must not hold while it waits for them.
    QThreadPool jobThread_;
};
