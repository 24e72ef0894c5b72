#include "AppStartup.h"
#include "BoardView/BoardView.h"
#include "SlidersController/SlidersController.h"
#include "platform/FileNames.h"
#include "platform/QuitOnSignals.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

// Without a display the toolkit ends the process with an abort and a core
// dump, after several lines of its own. Hold its messages while it starts:
// on a fatal one say what is wrong in one line and exit with a failure
// status; otherwise pass them on once it runs.
QStringList startupMessages;

void holdStartupMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtFatalMsg) {
        startupMessages.append(message);
        return;
    }
    const QString reason = startupMessages.isEmpty() ? message : startupMessages.first();
    std::fprintf(stderr, "reliefview: cannot start: %s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
    _exit(1);
}

bool haveDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char **argv)
{
    if (!haveDisplay()) {
        std::fprintf(stderr, "reliefview: cannot start: no display (DISPLAY is not set)\n");
        return 1;
    }
    qInstallMessageHandler(holdStartupMessages);
    QSurfaceFormat::setDefaultFormat(BoardView::basicPixelFormat());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ReliefView"));
    qInstallMessageHandler(nullptr);
    for (const QString &message : std::as_const(startupMessages))
        qWarning("%s", qPrintable(message));

    quitOnTerminationSignals();
    auto parts = buildMainWindow();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, parts->controller, &SlidersController::saveForQuit);
    parts->window->show();

    // A picture named on the command line is taken in once the window runs,
    // as if it had been chosen with Open. The name is taken as bytes: the
    // toolkit's own list of arguments loses a name that is no UTF-8. The
    // toolkit has removed its own options from argv by now.
    if (argc > 1) {
        const QString path = absoluteFileName(fileNameFromBytes(argv[1]));
        QTimer::singleShot(0, parts->controller, [controller = parts->controller, path] {
            controller->setImagePath(path);
        });
    }
    return app.exec();
}
