#pragma once

#include "picture/StagedIntake.h"
#include "board/BoardSettings.h"
#include "settings/Settings.h"
#include "picture/Picture.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class BoardView;
class DefaultsStore;
class QAction;
class QMainWindow;
class QMenuBar;
class QTimer;
class QWidget;

// The application controller: the settings, start-up, the settings pass
// that every change ends in, taking in and watching the picture file,
// the controls and the commands.
class SlidersController : public QObject {
    Q_OBJECT
public:
    // Keeps the settings in `defaults` (none: nothing is read or saved).
    explicit SlidersController(DefaultsStore *defaults = nullptr, QObject *parent = nullptr);

    // Hands the view what its frames need from now on, and takes its
    // requests to tilt and zoom.
    void connectView(BoardView *view);
    // Reads the stored settings, takes in the stored picture and starts
    // watching it.
    void start();
    void revalidateSettings(int tag);
    void setImagePath(const QString &newImagePath);
    const Picture *getImage() const { return image.get(); }
    // Shows every setting in its control (and an on/off one in its menu
    // item too) and writes them all to the store.
    void sendSettingsToControls();
    void filePoll();
    // Writes every setting, including a picture path taken in since the
    // last pass, and saves the store: nothing is lost at quit.
    void saveForQuit();

    // Controls and commands.
    void sliderChanged(QWidget *sender);
    void clicked(QWidget *sender);
    void menuAction(QAction *sender);
    void doActionByIndex(int tag);
    void setSliderFloatValue(int index, float value);
    void toggleCheckbox(int tag);
    void open();
    // Opens the picture a recent-pictures item stands for (its data).
    void openRecent(QObject *sender);
    // The lit style's light direction, in degrees, kept in the settings file
    // under a key of its own.
    void setLightAzimuth(float degrees);
    void clearRecentPictures();

    // Outlets, connected before start.
    QMainWindow *window = nullptr;
    QMenuBar *menu = nullptr;
    BoardView *boardView = nullptr;
    PictureRef image;
    QWidget *prefsView = nullptr;
    QWidget *lightAzimuthSlider = nullptr;
    Settings settings;
    // Pictures opened last, newest first (see noteOpenedPicture).
    QStringList recentPictures;
    // The per-user settings store, which the application owns.
    DefaultsStore *const defaults;
    // The picture file's modification time when it was last taken in (0:
    // none), and whether a write within one clock step may still follow.
    double imageMod = 0.0;
    bool imageModUnsettled = false;
    // Polls the picture file for changes.
    QTimer *filePollTimer = nullptr;
    int meshDisplayStyle = Tag::SmoothStyle;

    // Replaces the modal open panel, so tests can answer it; returns the
    // chosen path, or an empty string when cancelled.
    std::function<QString()> runOpenPanel;

    // A take-in started by setImagePath or the poll is still running; the
    // current picture stays until its first stage is done.
    bool isTakingIn() const;
    // A picture is shown whole, not the coarse first look a take-in shows
    // while the full picture is still being read: what an export makes.
    bool wholePictureShown() const { return image && hasContent(*image) && !isTakingIn(); }

private:
    // Starts taking in the file on a worker thread; a newer request
    // supersedes it. keepWatching: a file that exists but cannot be decoded
    // yet (a save caught half-written) stays the watched path. opened: an
    // explicit open, which the recent pictures note once it gives a picture.
    void takeInPicture(const QString &newImagePath, bool keepWatching, bool opened);
    void receiveStage(const IntakeStage &stage);
    void abandonTakeIn();
    // In the window's status bar, until the next message.
    void showStatus(const QString &message);
    // A picture taken in from an explicit open (Open panel, command line,
    // drop, recent item) goes to the front of the recent pictures; the
    // file poll's reloads and the start-up's stored picture do not.
    void noteOpenedPicture(const QString &path);
    QWidget *contentView() const;
    QWidget *controlWithTag(int tag) const;
    void refreshStyleControls();
    // Shows the carving lengths in their unit, enables the fields the bits
    // use and says what is wrong with a bit; returns the finishing bit's
    // description for the view, or what is wrong with it.
    QString showCarvingSettings(const CarvingSettings &carving);
    // Shows the direction (wrapped into 0 to 360) in the slider and the view,
    // without storing it; returns it wrapped.
    float showLightAzimuth(float degrees);

    QFutureWatcher<IntakeStage> *takeInWatcher = nullptr;
    QString pendingPath;
    bool pendingKeepsWatching = false;
    bool pendingIsOpened = false;
    int stagesTakenIn = 0;
    QString readingMessage;
    // A long read says how long it has taken so far.
    void showReadingTime();
    QTimer *readingTicker = nullptr;
    QElapsedTimer readingSince;
    QString readingName;
};
