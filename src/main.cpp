#include "AppStartup.h"
#include "BoardView/BoardView.h"
#include "SlidersController/SlidersController.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

// Without a display the toolkit ends the process with an abort and a core
// dump; say what is wrong in one line and exit with a failure status instead.
void fatalMessagesExitCleanly(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const QByteArray text = message.toLocal8Bit();
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "reliefview: cannot start: %s\n", text.constData());
        std::fflush(stderr);
        _exit(1);
    }
    std::fprintf(stderr, "%s\n", text.constData());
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
    qInstallMessageHandler(fatalMessagesExitCleanly);
    QSurfaceFormat::setDefaultFormat(BoardView::basicPixelFormat());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ReliefView"));
    QApplication::setApplicationDisplayName(QStringLiteral("ReliefView"));
    qInstallMessageHandler(nullptr);

    auto parts = buildMainWindow();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, parts->controller, &SlidersController::saveForQuit);
    parts->window->show();

    // A picture named on the command line is taken in once the window runs,
    // as if it had been chosen with Open.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        const QString path = QFileInfo(arguments.at(1)).absoluteFilePath();
        QTimer::singleShot(0, parts->controller, [controller = parts->controller, path] {
            controller->setImagePath(path);
        });
    }
    return app.exec();
}
