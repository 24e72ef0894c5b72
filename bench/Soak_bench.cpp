// Long-run memory: 10,000 selection-drag updates in the thumbnail, then
// 1,000 picture reloads, each followed by the frame that rebuilds, on the
// real window. Reports the resident memory after the first 100 of each
// phase and at its end; fails when either grows by more than 2 %. Built with
// the sanitizers it also shows that nothing leaks.
// Run under an X server (Xvfb): build/bench/Soak_bench

#include "app/AppStartup.h"
#include "view/BoardView.h"
#include "app/Controller.h"
#include "app/PictureWatch.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>

namespace {

long residentKiB()
{
    std::ifstream status("/proc/self/statm");
    long pages = 0, resident = 0;
    status >> pages >> resident;
    return resident * 4;
}

QString writePicture(const QTemporaryDir &dir, const QString &name, int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            image.setPixel(x, y, qRgb((x * 7 + seed) % 256, (x + y + seed) % 256, (y * 3) % 256));
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// Reports one phase and says whether it stayed within 2 %.
// Pictures are taken in on a worker thread.
void takeIn(Controller *controller, const QString &path)
{
    controller->setImagePath(path);
    while (controller->pictureWatch().isTakingIn())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool report(const char *phase, long afterFirst100, long atEnd)
{
    const double growth = double(atEnd - afterFirst100) / double(afterFirst100);
    std::printf("%-28s RSS after first 100: %7ld KiB  at end: %7ld KiB  growth: %+.2f %%\n", phase, afterFirst100, atEnd,
                100.0 * growth);
    return growth <= 0.02;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    QTemporaryDir pictures;
    const QString paths[2] = {writePicture(pictures, "a.png", 900, 600, 0),
                              writePicture(pictures, "b.png", 640, 800, 50)};

    auto parts = buildMainWindow();
    BoardView *view = parts->boardView;
    Controller *controller = parts->controller;
    parts->window->resize(1000, 700);
    parts->window->show();
    QApplication::processEvents();
    takeIn(controller, paths[0]);
    view->grabFramebuffer();

    // Drags across the thumbnail from its lower-left quarter, as a hand would.
    const Rect thumbnail = view->thumbnailRectInPoints();
    const Point from{thumbnail.x + thumbnail.width * 0.25f, thumbnail.y + thumbnail.height * 0.25f};
    long dragsAfter100 = 0;
    for (int n = 0; n < 10000; n++) {
        if (n % 100 == 0) {
            view->mouseUp();
            view->mouseDown(from);
        }
        const float t = float(n % 100 + 1) / 100.0f;
        view->mouseDragged(Point{from.x + t * thumbnail.width * 0.7f, from.y + t * thumbnail.height * 0.6f});
        if (n == 99)
            dragsAfter100 = residentKiB();
    }
    view->mouseUp();
    const long dragsAtEnd = residentKiB();

    long reloadsAfter100 = 0;
    for (int n = 0; n < 1000; n++) {
        takeIn(controller, paths[n % 2]);
        view->grabFramebuffer();
        QApplication::processEvents();
        if (n == 99)
            reloadsAfter100 = residentKiB();
    }
    const long reloadsAtEnd = residentKiB();

    const bool dragsSteady = report("10,000 selection drags", dragsAfter100, dragsAtEnd);
    const bool reloadsSteady = report("1,000 reloads and rebuilds", reloadsAfter100, reloadsAtEnd);
    return dragsSteady && reloadsSteady ? 0 : 1;
}
