#pragma once

#include "app/WindowOutlets.h"
#include "picture/Picture.h"
#include "picture/StagedIntake.h"
#include "settings/Settings.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

class DefaultsStore;
class QTimer;

// A picture as its take-in's first stage gives it.
struct TakenInPicture {
    // An unreadable file gives an empty 128 x 128 picture and no levels.
    PictureRef picture;
    std::shared_ptr<const PictureLevels> levels;
    // The file's size as read, before an unreadable one is replaced.
    Size readSize;
    // The path the picture now stands for: empty when the file gave none
    // and is no longer watched.
    QString path;
    bool unreadable = false;
    // An explicit open that gave a picture: the recent pictures note it.
    bool noteAsOpened = false;
};

// Takes in the picture file on a worker thread, a newer request
// superseding an older one, polls the file for changes, says in the status
// bar that a long read is still going, and keeps the recent pictures.
class PictureWatch : public QObject {
    Q_OBJECT
public:
    // Reads the settings' picture path and polygon budget; notes recent
    // pictures in `defaults` (none: nowhere).
    PictureWatch(const WindowOutlets &outlets, const Settings &settings, DefaultsStore *defaults,
                 QObject *parent = nullptr);

    // Starts taking in the file on a worker thread; a newer request
    // supersedes it. keepWatching: a file that exists but cannot be decoded
    // yet (a save caught half-written) stays the watched path. opened: an
    // explicit open, which the recent pictures note once it gives a picture.
    void takeIn(const QString &path, bool keepWatching, bool opened);
    // A take-in is still running; the current picture stays until its
    // first stage is done.
    bool isTakingIn() const { return takeInWatcher != nullptr; }
    // Lets go of a running take-in.
    void abandonTakeIn();

    void startPolling();
    void filePoll();
    QTimer *filePollTimer() const { return pollTimer; }
    // The picture file's modification time when it was last taken in (0:
    // none).
    double fileTime() const { return imageMod; }
    // The next poll takes the file in again, changed or not.
    void forgetFileTime() { imageMod = 0.0; }

    // Pictures opened last, newest first (see noteOpenedPicture).
    const QStringList &recentPictures() const { return recent; }
    void readRecentPictures();
    // A picture taken in from an explicit open (Open panel, command line,
    // drop, recent item) goes to the front of the recent pictures; the
    // file poll's reloads and the start-up's stored picture do not.
    void noteOpenedPicture(const QString &path);
    void clearRecentPictures();

signals:
    // A take-in's first stage: the picture replaces the shown one.
    void pictureTakenIn(const TakenInPicture &taken);
    // A later stage: the same picture at full resolution.
    void sharperPictureTakenIn(const PictureRef &picture, const std::shared_ptr<const PictureLevels> &levels);

private:
    void receiveStage(const IntakeStage &stage);
    // In the window's status bar, until the next message.
    void showStatus(const QString &message);
    // A long read says how long it has taken so far.
    void showReadingTime();

    const WindowOutlets &outlets;
    const Settings &settings;
    DefaultsStore *const defaults;
    QStringList recent;
    // Whether a write within one clock step of imageMod may still follow.
    double imageMod = 0.0;
    bool imageModUnsettled = false;
    QTimer *pollTimer = nullptr;

    QFutureWatcher<IntakeStage> *takeInWatcher = nullptr;
    QString pendingPath;
    bool pendingKeepsWatching = false;
    bool pendingIsOpened = false;
    int stagesTakenIn = 0;
    QString readingMessage;
    QTimer *readingTicker = nullptr;
    QElapsedTimer readingSince;
    QString readingName;
};
