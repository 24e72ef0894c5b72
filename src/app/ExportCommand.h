#pragma once

#include "app/BoardFileCommand.h"
#include "app/ExportDialog.h"
#include "solid/BoardExport.h"

#include <QFutureWatcher>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// File > Export Board… (Ctrl+E): asks for file, format, unit and cell count,
// then makes and writes the board of the picture shown, with the current
// settings, on a worker thread. The window stays responsive; a progress
// dialog with Cancel shows when it takes longer than a moment. Disabled
// while no picture is shown and while an export runs.
class ExportCommand : public BoardFileCommand {
    Q_OBJECT
public:
    ExportCommand(QMainWindow *window, QMenu *fileMenu, QAction *before, Controller *controller,
                  QOpenGLWidget *view);
    ~ExportCommand() override;

    void run() override;
    // Asks a running export to stop; it leaves no file.
    void cancel();

    // The modal steps, replaceable by tests: the dialog (nothing when
    // cancelled) and the failure report.
    std::function<std::optional<ExportRequest>(const ExportDialogSetup &)> runDialog;
    std::function<void(const QString &message)> reportFailure;

private:
    void start(FloorRule floorRule) override;
    void jobDone();

    QFutureWatcher<BoardExportOutcome> watcher_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    // What the running export makes: its own copy of the picture, so the
    // worker shares nothing the window changes.
    PictureRef picture_;
    BoardShape shape_;
    ReliefMeshing meshing_;
    ExportRequest request_;
    LengthUnit lastUnit_ = LengthUnit::Millimetres;
    QString lastFolder_;
    QString lastSuffix_ = QStringLiteral("stl");
};
