#include "app/PictureWatch.h"

#include "geometry/MeshGrid.h"
#include "picture/PictureLoading.h"
#include "picture/PictureResampling.h"
#include "settings/DefaultsStore.h"
#include "settings/RecentPictures.h"
#include "settings/SettingsArithmetic.h"
#include "system/FileNames.h"
#include "system/FileTimes.h"
#include "system/Log.h"

#include <QDateTime>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace {

// Seconds of reading before the status bar counts them.
constexpr qint64 readingTimeShownAfter = 3;

// Local file systems keep modification times in steps of a few milliseconds,
// so a file written again within one step of the write we took in keeps its
// time. A take-in that close to the file's time is repeated once the step
// has surely passed.
constexpr double fileTimeStep = 0.25;

double fileTimeNow()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
}

} // namespace

PictureWatch::PictureWatch(const WindowOutlets &outlets, const Settings &settings, DefaultsStore *defaults,
                           QObject *parent)
    : QObject(parent), outlets(outlets), settings(settings), defaults(defaults)
{
    readingTicker = new QTimer(this);
    readingTicker->setInterval(1000);
    connect(readingTicker, &QTimer::timeout, this, &PictureWatch::showReadingTime);
}

void PictureWatch::readRecentPictures()
{
    recent = ::readRecentPictures(defaults);
}

void PictureWatch::noteOpenedPicture(const QString &path)
{
    recent = withRecentPicture(recent, path);
    if (defaults)
        writeRecentPictures(defaults, recent);
}

void PictureWatch::clearRecentPictures()
{
    recent.clear();
    if (defaults)
        writeRecentPictures(defaults, recent);
}

void PictureWatch::takeIn(const QString &path, bool keepWatching, bool opened)
{
    abandonTakeIn();
    imageMod = getFileMod(QUrl::fromLocalFile(path));
    imageModUnsettled = imageMod != 0.0 && std::fabs(fileTimeNow() - imageMod) < fileTimeStep;
    pendingPath = path;
    pendingKeepsWatching = keepWatching;
    pendingIsOpened = opened;
    stagesTakenIn = 0;
    // A JPEG comes first as a coarse decode that holds what the main mesh
    // and the thumbnail sample; the detail region waits for the full one.
    const int budget = mainPolygonBudget(settings);
    auto *watcher = new QFutureWatcher<IntakeStage>(this);
    takeInWatcher = watcher;
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, [this, watcher](int index) {
        if (watcher == takeInWatcher)
            receiveStage(watcher->resultAt(index));
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (watcher == takeInWatcher)
            abandonTakeIn();
    });
    watcher->setFuture(takeInPictureInStages(
        path, [budget](QSize standing) { return sourceSizeForFirstFrame(standing, budget); }));
    // No picture at all: nothing to report.
    if (path.isEmpty())
        return;
    readingName = shownFileName(path);
    readingMessage = tr("Reading %1…").arg(readingName);
    showStatus(readingMessage);
    readingSince.start();
    readingTicker->start();
}

void PictureWatch::showReadingTime()
{
    // A read of a second or two is the usual; past that, the seconds show
    // that it is still going.
    const qint64 seconds = readingSince.elapsed() / 1000;
    if (seconds < readingTimeShownAfter)
        return;
    const QString message = tr("Reading %1… (%2 s)").arg(readingName).arg(seconds);
    if (outlets.window && outlets.window->statusBar()->currentMessage() == readingMessage)
        outlets.window->statusBar()->showMessage(message);
    readingMessage = message;
}

void PictureWatch::showStatus(const QString &message)
{
    if (outlets.window)
        outlets.window->statusBar()->showMessage(message);
}

void PictureWatch::abandonTakeIn()
{
    readingTicker->stop();
    QFutureWatcher<IntakeStage> *watcher = std::exchange(takeInWatcher, nullptr);
    if (!watcher)
        return;
    watcher->disconnect(this);
    watcher->cancel();
    watcher->deleteLater();
    // Only the word that a picture is being read goes; why a file gave no
    // picture stays until the next take-in.
    if (outlets.window && outlets.window->statusBar()->currentMessage() == readingMessage)
        outlets.window->statusBar()->clearMessage();
}

void PictureWatch::receiveStage(const IntakeStage &stage)
{
    // Later stages bring the same picture at full resolution: only the
    // pixels change, so the view rebuilds and the settings stay as they are.
    if (stagesTakenIn++ > 0 && stage.loaded.ok()) {
        emit sharperPictureTakenIn(stage.loaded.picture, stage.levels);
        return;
    }
    TakenInPicture taken;
    taken.path = pendingPath;
    taken.picture = stage.loaded.picture;
    if (!stage.loaded.ok() && !taken.path.isEmpty()) {
        const QString why = QStringLiteral("%1: %2").arg(shownFileName(taken.path), stage.loaded.failure);
        logMessage(why);
        showStatus(why);
    }
    const Size size = taken.picture->size;
    const float dotsPerInch = settings.dotsPerInch;
    // A size that rounds to no pixels at all counts as no picture.
    taken.unreadable = size.width / dotsPerInch == 0.0f || size.height / dotsPerInch == 0.0f ||
                       roundedPixels(size.width) == 0 || roundedPixels(size.height) == 0;
    if (taken.unreadable) {
        taken.picture = makeEmptyPicture(Size{128.0f, 128.0f});
        if (!(pendingKeepsWatching && imageMod != 0.0)) {
            taken.path.clear();
            imageMod = 0.0;
            imageModUnsettled = false;
        }
    }
    taken.levels = taken.unreadable ? nullptr : stage.levels;
    taken.readSize = size;
    taken.noteAsOpened = pendingIsOpened && !taken.unreadable;
    emit pictureTakenIn(taken);
}

void PictureWatch::startPolling()
{
    pollTimer = new QTimer(this);
    pollTimer->setInterval(int(1000.0 * double(0.3f)));
    connect(pollTimer, &QTimer::timeout, this, &PictureWatch::filePoll);
    pollTimer->start();
}

void PictureWatch::filePoll()
{
    // While a take-in runs, the file it reads is the one watched; a change
    // of it supersedes the take-in. Reading again a file written within one
    // clock step waits until the running take-in is done.
    const bool busy = isTakingIn();
    const QString imagePath = busy ? pendingPath : settings.picturePath;
    const bool stepPassed = !busy && imageModUnsettled && fileTimeNow() - imageMod >= fileTimeStep;
    if (getFileMod(QUrl::fromLocalFile(imagePath)) != imageMod || stepPassed)
        takeIn(imagePath, busy ? pendingKeepsWatching : true, busy && pendingIsOpened);
}
