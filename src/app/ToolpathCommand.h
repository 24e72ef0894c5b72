#pragma once

#include "app/BoardFileCommand.h"
#include "app/ToolpathDialog.h"
#include "toolpath/GCodeExport.h"

#include <QFutureWatcher>
#include <functional>
#include <optional>

// File > Export Toolpath… (Ctrl+Shift+E): asks for the file and how to cut,
// then makes the toolpath of the board shown, with the carving settings'
// bits, and writes it on a worker thread, as the command line's --gcode
// does. Says when it is done and how long the cut should take, or why
// nothing was written, and then opens the dialog again on the file that
// failed. Disabled while no picture is shown and while a toolpath is being
// made.
class ToolpathCommand : public BoardFileCommand {
    Q_OBJECT
public:
    ToolpathCommand(QMainWindow *window, QMenu *fileMenu, QAction *before, Controller *controller,
                    QOpenGLWidget *view);
    ~ToolpathCommand() override;

    void run() override;

    // The modal steps, replaceable by tests: the dialog (nothing when
    // cancelled) and the report of what was written or why not.
    std::function<std::optional<ToolpathRequest>(const ToolpathDialogSetup &)> runDialog;
    std::function<void(const QString &message, bool failed)> report;

private:
    void start(FloorRule floorRule) override;
    void jobDone();

    QFutureWatcher<GCodeExportOutcome> watcher_;
    PictureRef picture_;
    BoardShape shape_;
    GridSize grid_;
    ToolpathRequest request_;
    // The last toolpath's choices, offered again.
    std::optional<ToolpathRequest> last_;
    // The last toolpath could not be written: the dialog opens on its name.
    bool offerFailedPath_ = false;
};
