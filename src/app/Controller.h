#pragma once

#include "app/WindowOutlets.h"
#include "picture/Picture.h"
#include "settings/Settings.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class DefaultsStore;
class HeightsStage;
class PictureWatch;
class QAction;
struct PictureLevels;
struct TakenInPicture;

// The application controller the window and main() talk to: it owns the
// settings record and runs the settings pass that every change ends in,
// answers commands and menu items, and feeds the view. The controls and the
// picture file have parts of their own (SettingsControls, PictureWatch).
class Controller : public QObject, public WindowOutlets {
    Q_OBJECT
public:
    // Keeps the settings in `defaults` (none: nothing is read or saved).
    explicit Controller(DefaultsStore *defaults = nullptr, QObject *parent = nullptr);

    // Hands the view what its frames need from now on, and takes its
    // requests to tilt and zoom.
    void connectView(BoardView *view);
    // Reads the stored settings, takes in the stored picture and starts
    // watching it.
    void start();
    void revalidateSettings(int tag);
    // Takes in the picture as an explicit open.
    void setImagePath(const QString &newImagePath);
    const Picture *getImage() const { return image.get(); }
    // Shows every setting in its control (and an on/off one in its menu
    // item too) and writes them all to the store.
    void sendSettingsToControls();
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

    PictureWatch &pictureWatch() { return *watch; }
    const PictureWatch &pictureWatch() const { return *watch; }
    const HeightsStage &heights() const { return *heightsStage; }
    // A picture is shown whole, not the coarse first look a take-in shows
    // while the full picture is still being read: what an export makes.
    bool wholePictureShown() const;

    // The picture as taken in, and its levels; the view shows it prepared.
    PictureRef image;
    std::shared_ptr<const PictureLevels> imageLevels;
    Settings settings;
    // The per-user settings store, which the application owns.
    DefaultsStore *const defaults;
    int meshDisplayStyle = Tag::SmoothStyle;

    // Replaces the modal open panel, so tests can answer it; returns the
    // chosen path, or an empty string when cancelled.
    std::function<QString()> runOpenPanel;

private:
    void showTakenInPicture(const TakenInPicture &taken);
    void showSharperPicture(const PictureRef &picture, const std::shared_ptr<const PictureLevels> &levels);
    // Shows the direction (wrapped into 0 to 360) in the slider and the view,
    // without storing it; returns it wrapped.
    float showLightAzimuth(float degrees);

    PictureWatch *const watch;
    HeightsStage *const heightsStage;
};
