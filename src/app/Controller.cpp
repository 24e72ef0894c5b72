/*
 * Keeps the Settings record and sends every change, whether a slider, a checkbox, a menu action or
 * a picture taken in, through revalidateSettings. That pass derives and pins the dependent
 * settings, shows them in the controls, writes them to the store, and pushes the board shape and
 * look to the view and the heights stage. Pictures arrive from PictureWatch as signals: a newly
 * taken-in picture updates the title and fields and runs the pass, while a sharper one only
 * replaces the image and prepares it again. Without a connected view, the passes still update
 * settings and controls but skip the view and the heights stage.
 */
#include "app/Controller.h"

#include "app/HeightsStage.h"
#include "app/PictureWatch.h"
#include "app/SettingsControls.h"
#include "app/widgets/ControlsByTag.h"
#include "app/widgets/OpenPanel.h"
#include "app/widgets/WindowLayout.h"
#include "geometry/MeshGrid.h"
#include "settings/DefaultsStore.h"
#include "settings/RecentPictures.h"
#include "settings/SettingsArithmetic.h"
#include "system/FileNames.h"
#include "view/BoardView.h"

#include <QAction>
#include <QMainWindow>
#include <QTimer>

namespace {

// What the picture's field and the window's title show when there is none.
const QString noPictureText = QStringLiteral("(Open A Picture)");
// Kept outside the Settings record, under a key of its own, registered in start().
const QString lightAzimuthKey = QStringLiteral("KQPV_LIGHTAZIMUTH");
// From behind the board on the left, as a carving is usually lit.
constexpr float defaultLightAzimuth = 135.0f;
// One spin command's step on the spin slider, where 0.5 is stopped.
constexpr float spinBump = 0.03f;
// One tilt command's step on the tilt slider.
constexpr float tiltBump = 0.02f;

} // namespace

Controller::Controller(DefaultsStore *defaults, QObject *parent)
    : QObject(parent), defaults(defaults), watch(new PictureWatch(*this, settings, defaults, this)),
      heightsStage(new HeightsStage(this))
{
    // The default open panel, parented to the window outlet; tests replace it.
    runOpenPanel = [this] { return runPictureOpenPanel(window); };
    connect(watch, &PictureWatch::pictureTakenIn, this, &Controller::showTakenInPicture);
    connect(watch, &PictureWatch::sharperPictureTakenIn, this, &Controller::showSharperPicture);
    // Prepared heights reach the view together with the picture they were made for.
    connect(heightsStage, &HeightsStage::prepared, this,
            [this](const PictureRef &picture, const std::shared_ptr<const PictureLevels> &levels) {
                if (boardView)
                    boardView->imageChanged(picture, levels);
            });
}

void Controller::start()
{
    // The settings are read first; the registrations and the pass below work from them.
    settings = settingsFromStore(defaults);
    // The store writes back only the keys it knows: all are made known
    // before anything can be saved.
    registerRecentPictures(defaults);
    registerWindowLayout(defaults);
    watch->readRecentPictures();
    // Registered so objectForKey has a value; value_or covers a stored value that does not read as
    // a float.
    defaults->registerDefaults({{lightAzimuthKey, QVariant(defaultLightAzimuth)}});
    showLightAzimuth(storedFloat(defaults->objectForKey(lightAzimuthKey)).value_or(defaultLightAzimuth));
    // showTakenInPicture runs a pass of its own once the picture is taken in; this pass runs with
    // whatever image is set by then.
    watch->takeIn(settings.picturePath, false, false);
    revalidateSettings(Tag::NoTag);
    watch->startPolling();
    // These commands are enabled only once start has run.
    for (int tag : {Tag::Open, Tag::SpinDown, Tag::SpinStop, Tag::SpinUp})
        setEnabledByTag(menu, tag, true);
    sendSettingsToControls();
}

void Controller::revalidateSettings(int tag)
{
    // With no image the sizes are derived from a default Size.
    const Size size = image ? image->size : Size{};
    // The order matters: sizes from the picture first, then polygon limits, carving and heights,
    // each told by `tag` which setting the user changed.
    deriveSizeSettings(&settings, tag, roundedPixels(size.width), roundedPixels(size.height));
    pinPolygonLimits(&settings);
    settleCarvingSettings(&settings, tag);
    pinHeightsSettings(&settings, tag);
    // The carving fields' unit and decimals first: a length converted to
    // inches is shown to four places, not rounded to the millimetres' three.
    const CarvingSettings carving = carvingFromSettings(settings);
    const QString bitText = showCarvingSettings(*this, carving);
    // Every pass shows all settings and writes them all to the store.
    sendSettingsToControls();
    const BoardShape shape = boardShapeFromSettings(settings);
    showHeightsSettings(*this, shape.heights);
    // Without a view the pass ends here, so the heights stage is not prepared either.
    if (!boardView)
        return;
    PrefsValues values;
    values.bgColor = settings.backgroundColor;
    values.woodColor = settings.woodColor;
    values.minPolys = settings.minPolygons;
    values.maxPolys = settings.maxPolygons;
    values.thumbnailSize = settings.thumbnailSize;
    boardView->setPrefsValues(&values);
    boardView->setWorkpieceSize(shape.relief);
    boardView->setBoardThicknessAndBorder(shape.thickness, shape.border);
    boardView->setBoardInvert(shape.invert);
    boardView->setBoardPlankview(shape.slab);
    boardView->setMainPolygonCount(mainPolygonBudget(settings));
    boardView->setViewing(ViewingSettings{settings.zoom, settings.tilt, settings.spin, shape.depth});
    boardView->setCarving(carving, bitText);
    // The prepared result comes back through the prepared signal connected in the constructor.
    heightsStage->prepare(image, imageLevels, shape);
}

void Controller::connectView(BoardView *view)
{
    boardView = view;
    // The view's tilt and zoom requests go through the sliders, so they take the same pass and
    // reach the store as a user's move would.
    connect(view, &BoardView::tiltRequested, this, [this](float tilt) { setSliderFloatValue(Tag::Tilt, tilt); });
    connect(view, &BoardView::zoomRequested, this, [this](float zoom) { setSliderFloatValue(Tag::Zoom, zoom); });
}

void Controller::sendSettingsToControls()
{
    showSettings(*this, settings);
    // With no store the settings are only shown.
    if (defaults)
        writeSettings(settings, defaults);
}

void Controller::setImagePath(const QString &newImagePath)
{
    watch->takeIn(newImagePath, false, true);
}

bool Controller::wholePictureShown() const
{
    // False with no image, an image without content, or while a take-in is still running.
    return image && hasContent(*image) && !watch->isTakingIn();
}

void Controller::showSharperPicture(const PictureRef &picture, const std::shared_ptr<const PictureLevels> &levels)
{
    // Unlike a newly taken-in picture, no settings pass runs here.
    image = picture;
    imageLevels = levels;
    if (!boardView)
        return;
    // Shown at once as it is, and prepared as soon as that is done.
    boardView->imageChanged(image, imageLevels);
    // Preparation uses the shape from the current settings, as the last pass did.
    heightsStage->prepare(image, imageLevels, boardShapeFromSettings(settings));
}

void Controller::showTakenInPicture(const TakenInPicture &taken)
{
    image = taken.picture;
    imageLevels = taken.levels;
    if (boardView)
        boardView->imageChanged(image, imageLevels);
    // The size as read, rounded to whole pixels for the field.
    const int wi = roundedPixels(taken.readSize.width);
    const int hi = roundedPixels(taken.readSize.height);
    // An empty path means no picture, and the field and title show the placeholder text.
    const QString shownName = taken.path.isEmpty() ? noPictureText : shownFileName(taken.path);
    if (window)
        window->setWindowFilePath(taken.path.isEmpty() ? noPictureText : shownPath(taken.path));
    // The pass runs before picturePath changes, so the store gets the new path at the next pass or
    // at saveForQuit.
    revalidateSettings(Tag::NoTag);
    settings.picturePath = taken.path;
    if (taken.noteAsOpened)
        watch->noteOpenedPicture(taken.path);
    // For example a 640 by 480 picture with heights shows "640 x 480, 16-bit".
    showPictureFields(*this, shownName,
                      QString::asprintf("%d x %d%s", wi, hi, image->heights ? ", 16-bit" : ""));
}

void Controller::saveForQuit()
{
    // A take-in still running is abandoned before the settings are written.
    watch->abandonTakeIn();
    if (!defaults)
        return;
    writeSettings(settings, defaults);
    defaults->synchronize();
}

void Controller::sliderChanged(QWidget *sender)
{
    sender->setFocus(Qt::OtherFocusReason);
    // The control's value goes into its setting, then the pass runs with the control's tag.
    readControl(sender, &settings);
    revalidateSettings(tagOf(sender));
}

void Controller::clicked(QWidget *sender)
{
    sender->setFocus(Qt::OtherFocusReason);
    doActionByIndex(tagOf(sender));
}

void Controller::menuAction(QAction *sender)
{
    doActionByIndex(tagOf(sender));
}

void Controller::doActionByIndex(int tag)
{
    float spinRate = settings.spin;
    switch (tag) {
    case Tag::Invert:
    case Tag::Plankview:
    case Tag::AsCarved:
        toggleCheckbox(tag);
        break;
    case Tag::Open:
        open();
        break;
    case Tag::SpinDown:
        // A spin above 0.5 is first brought to 0.5, so spin-down from 0.8 gives 0.47, turning the
        // board the other way at once; from 0.4 it gives 0.37.
        if (spinRate > 0.5f)
            spinRate = 0.5f;
        setSliderFloatValue(Tag::Spin, spinRate - spinBump);
        break;
    case Tag::SpinStop:
        setSliderFloatValue(Tag::Spin, 0.5f);
        break;
    case Tag::SpinUp:
        // Likewise from 0.2 spin-up gives 0.53, and from 0.6 it gives 0.63.
        if (spinRate < 0.5f)
            spinRate = 0.5f;
        setSliderFloatValue(Tag::Spin, spinRate + spinBump);
        break;
    case Tag::TiltDown:
        setSliderFloatValue(Tag::Tilt, settings.tilt - tiltBump);
        break;
    case Tag::TiltUp:
        setSliderFloatValue(Tag::Tilt, settings.tilt + tiltBump);
        break;
    case Tag::Reload:
        watch->forgetFileTime();
        break;
    case Tag::NextStyle:
        // Past BrightBandsStyle the cycle starts again at SmoothStyle.
        meshDisplayStyle++;
        if (meshDisplayStyle > Tag::BrightBandsStyle)
            meshDisplayStyle = Tag::SmoothStyle;
        if (boardView)
            boardView->setMeshDisplayStyle(meshDisplayStyle);
        break;
    case Tag::SmoothStyle:
    case Tag::BandedStyle:
    case Tag::BrightSeamsStyle:
    case Tag::BrightBandsStyle:
    case Tag::LitStyle:
        meshDisplayStyle = tag;
        if (boardView)
            boardView->setMeshDisplayStyle(meshDisplayStyle);
        break;
    default:
        break;
    }
    // Shown after every action, whichever tag came in.
    showMeshStyle(*this, meshDisplayStyle);
}

void Controller::setLightAzimuth(float degrees)
{
    // The wrapped value is what is stored, not the degrees passed in.
    const float azimuth = showLightAzimuth(degrees);
    if (defaults)
        defaults->setObjectForKey(QVariant(azimuth), lightAzimuthKey);
}

float Controller::showLightAzimuth(float degrees)
{
    // The free function of the same name updates the slider and returns the wrapped direction.
    const float azimuth = ::showLightAzimuth(*this, degrees);
    if (boardView)
        boardView->setLightAzimuth(azimuth);
    return azimuth;
}

void Controller::setSliderFloatValue(int index, float value)
{
    // With no control of that tag in the content view, the request is dropped and the settings
    // stay as they are.
    QWidget *control = viewWithTag(contentView(*this), index);
    if (!control)
        return;
    setFloatValue(control, value);
    // Taken as if the user had moved the slider: focus, read, then the pass.
    sliderChanged(control);
}

void Controller::toggleCheckbox(int tag)
{
    if (const SettingRow *row = settingRowWithTag(tag)) {
        // Only integer settings toggle: 0 becomes 1, and any other value, 2 for example, becomes
        // 0.
        if (const auto *field = std::get_if<int Settings::*>(&row->field))
            settings.**field = settings.**field == 0 ? 1 : 0;
    }
    // The pass runs even when no row has that tag.
    revalidateSettings(Tag::NoTag);
}

void Controller::open()
{
    // The watched file must not be taken in behind the open panel.
    QTimer *poll = watch->filePollTimer();
    // The poll is paused only if it was running, and restarted only then.
    const bool polling = poll && poll->isActive();
    if (polling)
        poll->stop();
    // With no panel set the open counts as cancelled.
    const QString chosen = runOpenPanel ? runOpenPanel() : QString();
    if (polling)
        poll->start();
    if (chosen.isEmpty())
        return;
    // Made absolute before it is taken in.
    setImagePath(absoluteFileName(chosen));
}

void Controller::openRecent(QObject *sender)
{
    const auto *item = qobject_cast<const QAction *>(sender);
    // The item's data holds the picture path; a sender that is not an action, or an empty path,
    // does nothing.
    const QString path = item ? item->data().toString() : QString();
    if (!path.isEmpty())
        setImagePath(path);
}
