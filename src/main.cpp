#include "app/AppStartup.h"
#include "view/BoardView.h"
#include "cli/CommandLine.h"
#include "app/Controller.h"
#include "app/Snapshot.h"
#include "picture/PictureLoading.h"
#include "system/FileNames.h"
#include "system/QuitOnSignals.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <functional>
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
    _exit(exitFailed);
}

bool haveDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Starts the toolkit on the display and runs `run` in it.
int withApplication(int &argc, char **argv, const std::function<int()> &run)
{
    qInstallMessageHandler(holdStartupMessages);
    QSurfaceFormat::setDefaultFormat(BoardView::basicPixelFormat());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ReliefView"));
    // Lets the desktop match the window with its installed entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.reliefview.ReliefView"));
    qInstallMessageHandler(nullptr);
    for (const QString &message : std::as_const(startupMessages))
        qWarning("%s", qPrintable(message));
    return run();
}

int runWindow(const QString &picturePath)
{
    quitOnTerminationSignals();
    auto parts = buildMainWindow();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, parts->controller, [&parts] { parts->saveForQuit(); });
    parts->window->show();

    // A picture named on the command line is taken in once the window runs,
    // as if it had been chosen with Open.
    if (!picturePath.isEmpty()) {
        const QString path = absoluteFileName(picturePath);
        QTimer::singleShot(0, parts->controller, [controller = parts->controller, path] {
            controller->setImagePath(path);
        });
    }
    return QApplication::exec();
}

void print(std::FILE *stream, const QString &text)
{
    std::fprintf(stream, "%s\n", text.trimmed().toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv)
{
    setPictureReadingLimits();
    // Taken as bytes: a picture's name need not be UTF-8 (see FileNames.h).
    QStringList arguments;
    for (int k = 0; k < argc; ++k)
        arguments.append(fileNameFromBytes(argv[k]));
    const CommandLine commandLine = parseCommandLine(arguments);
    // The toolkit sees the program's name only: it would take a picture named
    // like one of its own options ("-reverse") for that option.
    int toolkitArgc = 1;

    for (const QString &warning : commandLine.warnings)
        print(stderr, QStringLiteral("reliefview: warning: %1").arg(warning));
    switch (commandLine.mode) {
    case RunMode::Help:
    case RunMode::Version:
        print(stdout, commandLine.text);
        return exitOk;
    case RunMode::UsageError:
        print(stderr, QStringLiteral("reliefview: %1\nSee reliefview --help for the options.").arg(commandLine.text));
        return exitUsage;
    case RunMode::Export: {
        // No display and no widgets: the export runs on the core library alone.
        QCoreApplication app(toolkitArgc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("ReliefView"));
        return runExport(commandLine);
    }
    case RunMode::GCode: {
        QCoreApplication app(toolkitArgc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("ReliefView"));
        return runGCode(commandLine);
    }
    case RunMode::Snapshot:
        if (!haveDisplay()) {
            print(stderr, QStringLiteral("reliefview: cannot take a snapshot: no display (DISPLAY is not set)"));
            return exitFailed;
        }
        return withApplication(toolkitArgc, argv, [&] { return runSnapshot(commandLine); });
    case RunMode::Window:
        break;
    }
    if (!haveDisplay()) {
        print(stderr, QStringLiteral("reliefview: cannot start: no display (DISPLAY is not set)"));
        return exitFailed;
    }
    return withApplication(toolkitArgc, argv, [&] { return runWindow(commandLine.pictures.value(0)); });
}
