// Taking in a large photo in the real window, each figure measured in one run:
// - first frame: from asking for a 24-MP JPEG to the first frame drawn with
//   it, minus the same for a path with no picture, against djpeg decoding the
//   whole file (target: at most 0.5), beside djpeg's coarsest decode (one
//   eighth of each side) against the whole one, which bounds it from below;
// - the longest gap between two turns of the event loop while a 24-MP JPEG
//   and a 24-MP PNG are taken in, frames included (target: at most 50 ms);
// - memory: the peak resident memory of a fresh program that takes in the
//   24-MP JPEG and draws it, above that of one that draws no picture, against
//   the decoded picture's size (target: at most 1.5).
// The pictures are drawn here: smooth shading with fine noise, like a photo.
// Run under an X server (Xvfb): build/bench/Intake_bench

#include "app/AppStartup.h"
#include "view/BoardView.h"
#include "picture/PictureLoading.h"
#include "picture/PictureResampling.h"
#include "app/Controller.h"
#include "app/PictureWatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

void writePhoto(const QString &jpeg, const QString &png)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    std::mt19937 rng(5);
    for (int y = 0; y < kHeight; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const double v = 128 + 60 * std::sin(x / 300.0) * std::cos(y / 200.0) + 40 * std::sin((x + y) / 900.0);
            const int g = std::clamp(int(v) + int(rng() % 7) - 3, 0, 255);
            row[x] = qRgb(std::clamp(g + 20, 0, 255), g, std::clamp(g - 30 + int(30 * std::sin(y / 50.0)), 0, 255));
        }
    }
    image.save(jpeg, "JPEG", 90);
    image.save(png, "PNG", 50);
}

// Peak resident memory of this process so far, in KiB.
long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

struct Window {
    Window()
    {
        parts = buildMainWindow();
        parts->window->resize(1100, 720);
        parts->window->show();
        while (!parts->boardView->isValid() || parts->controller->pictureWatch().isTakingIn())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        waitForFrame();
    }
    void waitForFrame()
    {
        bool drawn = false;
        const auto connection = QObject::connect(parts->boardView, &QOpenGLWidget::frameSwapped, [&] { drawn = true; });
        while (!drawn)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(connection);
    }
    // Seconds from asking for the picture to the first frame drawn with it.
    double firstFrame(const QString &path)
    {
        QElapsedTimer clock;
        clock.start();
        Controller *controller = parts->controller;
        const Picture *before = controller->getImage();
        controller->setImagePath(path);
        while (controller->getImage() == before)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        waitForFrame();
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        while (controller->pictureWatch().isTakingIn())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        waitForFrame();
        return seconds;
    }
    // The longest gap between two turns of the event loop while taking in
    // the picture, or, with no path, while the view just turns for as long.
    double longestStall(const QString &path, double idleSeconds = 0.0)
    {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        turns.start();
        if (path.isEmpty()) {
            while (double(clock.nsecsElapsed()) * 1e-9 < idleSeconds)
                QApplication::processEvents();
            return double(longest) * 1e-9;
        }
        parts->controller->setImagePath(path);
        while (parts->controller->pictureWatch().isTakingIn())
            QApplication::processEvents();
        waitForFrame();
        lastTakeInSeconds = double(clock.nsecsElapsed()) * 1e-9;
        return double(longest) * 1e-9;
    }
    double lastTakeInSeconds = 0.0;
    std::unique_ptr<MainWindowParts> parts;
};

// Best of five runs of djpeg on the file, with any further options (a
// process start included, as for the program's own first frame).
double djpegSeconds(const QString &path, const QStringList &options = {})
{
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        if (QProcess::execute(QStringLiteral("djpeg"),
                              options + QStringList{QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path}) != 0)
            return 0.0;
        best = std::min(best, double(clock.nsecsElapsed()) * 1e-9);
    }
    return best;
}

// Peak memory of a fresh program drawing the picture (or none), in KiB.
long childPeak(const QString &picture)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak"), picture});
    child.waitForFinished(-1);
    return child.readAllStandardOutput().trimmed().toLong();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    setPictureReadingLimits(); // as the program does
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--peak")) {
        Window window;
        if (!arguments.at(2).isEmpty())
            window.firstFrame(arguments.at(2));
        std::printf("%ld\n", peakKiB());
        return 0;
    }

    QTemporaryDir pictures;
    const QString jpeg = pictures.filePath("photo.jpg");
    const QString png = pictures.filePath("photo.png");
    std::printf("drawing a %d x %d photo...\n", kWidth, kHeight);
    writePhoto(jpeg, png);

    Window window;
    window.firstFrame(png); // warm up the decoders and the view
    double withPicture = 1e9, without = 1e9;
    for (int run = 0; run < 5; ++run) {
        window.firstFrame(pictures.filePath("missing.png"));
        without = std::min(without, window.firstFrame(pictures.filePath("missing.jpg")));
        window.firstFrame(pictures.filePath("missing.png"));
        withPicture = std::min(withPicture, window.firstFrame(jpeg));
    }
    const double djpeg = djpegSeconds(jpeg);
    std::printf("first frame: with the JPEG %.1f ms, with no picture %.1f ms, difference %.1f ms\n",
                1e3 * withPicture, 1e3 * without, 1e3 * (withPicture - without));
    if (djpeg > 0) {
        std::printf("djpeg of the whole file %.1f ms; difference / djpeg = %.2f (target <= 0.5)\n", 1e3 * djpeg,
                    (withPicture - without) / djpeg);
        // The coarsest decode there is, which must still read every block:
        // the floor of the figure above.
        const double eighth = djpegSeconds(jpeg, {QStringLiteral("-scale"), QStringLiteral("1/8")});
        std::printf("djpeg -scale 1/8 alone %.1f ms; / djpeg = %.2f\n", 1e3 * eighth, eighth / djpeg);
    } else {
        std::printf("djpeg not found (Debian package libjpeg-turbo-progs)\n");
    }

    for (const QString &path : {jpeg, png}) {
        window.firstFrame(pictures.filePath("missing.png"));
        const double taking = window.longestStall(path);
        const double idle = window.longestStall(QString(), window.lastTakeInSeconds);
        std::printf("longest event-loop gap taking in %s: %.1f ms (target <= 50); just turning as long: %.1f ms\n",
                    qPrintable(QFileInfo(path).fileName()), 1e3 * taking, 1e3 * idle);
    }

    const long empty = childPeak(QString());
    const long taken = childPeak(jpeg);
    const double decoded = double(kWidth) * kHeight * 4 / 1024.0;
    std::printf("peak memory: empty %ld KiB, with the photo %ld KiB; growth / decoded size = %.2f (target <= 1.5)\n",
                empty, taken, double(taken - empty) / decoded);
    return 0;
}
