#pragma once

#include "solid/BoardExport.h"
#include "app/ExportDialog.h"

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMainWindow;
class QMenu;
class QOpenGLWidget;
class QProgressDialog;
class SlidersController;

// File > Export Board… (Ctrl+E): asks for file, format, unit and cell count,
// then makes and writes the board of the picture shown, with the current
// settings, on a worker thread. The window stays responsive; a progress
// dialog with Cancel shows when it takes longer than a moment. Disabled
// while no picture is shown and while an export runs.
class ExportCommand : public QObject {
    Q_OBJECT
public:
    // Adds the command to `fileMenu` before `before`. `view` is watched
    // to keep the command's state up to date with what is shown.
    ExportCommand(QMainWindow *window, QMenu *fileMenu, QAction *before, SlidersController *controller,
                  QOpenGLWidget *view);
    ~ExportCommand() override;

    QAction *action() const { return action_; }
    bool busy() const { return progress_ != nullptr; }
    QProgressDialog *progressDialog() const { return progress_; }

    // The command: the dialog, then the export in the background.
    void run();
    // Asks a running export to stop; it leaves no file.
    void cancel();

    // The modal steps, replaceable by tests: the dialog (nothing when
    // cancelled), the question whether to lower the bottom, the failure
    // report.
    std::function<std::optional<ExportRequest>(const ExportDialogSetup &)> runDialog;
    std::function<bool(const QString &why)> askToLowerBottom;
    std::function<void(const QString &message)> reportFailure;

signals:
    // An export ended: written, failed (after the report) or cancelled.
    void finished(WriteStatus status);

private:
    void refreshState();
    void start(FloorRule floorRule);
    void jobDone();

    QMainWindow *window_;
    SlidersController *controller_;
    QAction *action_;
    QProgressDialog *progress_ = nullptr;
    // The job runs on a thread of its own: the carving's parallel steps
    // use the shared pool, whose threads it must not hold while it waits
    // for them.
    QThreadPool jobThread_;
    QFutureWatcher<BoardExportOutcome> watcher_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    // What the running export makes: its own copy of the picture, so the
    // worker shares nothing the window changes.
    PictureRef picture_;
    BoardShape shape_;
    GridSize grid_;
    ExportRequest request_;
    LengthUnit lastUnit_ = LengthUnit::Millimetres;
    QString lastFolder_;
    QString lastSuffix_ = QStringLiteral("stl");
};
