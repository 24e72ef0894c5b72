#pragma once

#include "app/ToolpathDialog.h"
#include "solid/GCodeExport.h"

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <optional>

class QAction;
class QMainWindow;
class QMenu;
class QOpenGLWidget;
class QProgressDialog;
class SlidersController;

// File > Export Toolpath… (Ctrl+Shift+E): asks for the file and how to cut,
// then makes the toolpath of the board shown, with the carving settings'
// bits, and writes it on a worker thread, as the command line's --gcode
// does. Says when it is done and how long the cut should take. Disabled
// while no picture is shown and while a toolpath is being made.
class ToolpathCommand : public QObject {
    Q_OBJECT
public:
    ToolpathCommand(QMainWindow *window, QMenu *fileMenu, QAction *before, SlidersController *controller,
                    QOpenGLWidget *view);
    ~ToolpathCommand() override;

    QAction *action() const { return action_; }
    bool busy() const { return progress_ != nullptr; }

    void run();

    // The modal steps, replaceable by tests: the dialog (nothing when
    // cancelled), the question whether to lower the bottom, and the report
    // of what was written or why not.
    std::function<std::optional<ToolpathRequest>(const ToolpathDialogSetup &)> runDialog;
    std::function<bool(const QString &why)> askToLowerBottom;
    std::function<void(const QString &message, bool failed)> report;

signals:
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
    QFutureWatcher<GCodeExportOutcome> watcher_;
    PictureRef picture_;
    BoardShape shape_;
    GridSize grid_;
    ToolpathRequest request_;
    // The last toolpath's choices, offered again.
    std::optional<ToolpathRequest> last_;
};
