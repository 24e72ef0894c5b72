/*
 * Keeps the application's settings, controls, picture and view in step. Every control change or
 * command ends in revalidateSettings, which derives dependent settings, shows them all, writes
 * them to the store and hands the board view its parameters. Pictures are read on a worker thread
 * in stages through a future watcher: the first stage resets the path, title and fields, and later
 * stages only swap pixels. A 300 ms poll compares the file's modification time with imageMod and
 * starts a new take-in on a change, so start must run before polling and commands work.
 */
#include "app/SlidersController.h"

#include "geometry/MeshGrid.h"
#include "view/BoardView.h"
#include "settings/RecentPictures.h"
#include "settings/SettingsArithmetic.h"
#include "app/widgets/ControlsByTag.h"
#include "settings/DefaultsStore.h"
#include "system/FileNames.h"
#include "system/FileTimes.h"
#include "system/Log.h"
#include "app/widgets/OpenPanel.h"
#include "picture/PictureLoading.h"
#include "picture/PictureResampling.h"
#include "app/widgets/WindowLayout.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QDateTime>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <cmath>
#include <type_traits>
#include <variant>

namespace {

// What the picture's field and the window's title show when there is none.
const QString noPictureText = QStringLiteral("(Open A Picture)");
const QString lightAzimuthKey = QStringLiteral("KQPV_LIGHTAZIMUTH");
// From behind the board on the left, as a carving is usually lit.
constexpr float defaultLightAzimuth = 135.0f;
constexpr float spinBump = 0.03f;
constexpr float tiltBump = 0.02f;
// Seconds of reading before the status bar counts them.
constexpr qint64 readingTimeShownAfter = 3;

// Local file systems keep modification times in steps of a few milliseconds,
// so a file written again within one step of the write we took in keeps its
// time. A take-in that close to the file's time is repeated once the step
// has surely passed.
constexpr double fileTimeStep = 0.25;

// Seconds, shifted by referenceDateOffset onto the scale imageMod is compared on, with millisecond
// resolution.
double fileTimeNow()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
}

} // namespace

SlidersController::SlidersController(DefaultsStore *defaults, QObject *parent)
    : QObject(parent), defaults(defaults)
{
    // Runs the modal open panel over the window outlet as it is when called, not as it was at
    // construction.
    runOpenPanel = [this] { return runPictureOpenPanel(window); };
    // Ticks once a second during a read, so a slow read can count its seconds in the status bar.
    readingTicker = new QTimer(this);
    readingTicker->setInterval(1000);
    connect(readingTicker, &QTimer::timeout, this, &SlidersController::showReadingTime);
}

void SlidersController::start()
{
    // Settings come first: the picture path the take-in below reads is one of them.
    settings = settingsFromStore(defaults);
    // The store writes back only the keys it knows: all are made known
    // before anything can be saved.
    registerRecentPictures(defaults);
    registerWindowLayout(defaults);
    recentPictures = readRecentPictures(defaults);
    // The azimuth default is registered before it is read, so a store without the key yields 135
    // and a stored value overrides it.
    defaults->registerDefaults({{lightAzimuthKey, QVariant(defaultLightAzimuth)}});
    showLightAzimuth(storedFloat(defaults->objectForKey(lightAzimuthKey)).value_or(defaultLightAzimuth));
    // The stored picture is neither kept watching when unreadable nor noted among the recent
    // pictures.
    takeInPicture(settings.picturePath, false, false);
    revalidateSettings(Tag::NoTag);
    filePollTimer = new QTimer(this);
    filePollTimer->setInterval(int(1000.0 * double(0.3f)));
    connect(filePollTimer, &QTimer::timeout, this, &SlidersController::filePoll);
    filePollTimer->start();
    // Open and the spin commands stay disabled until start has read the settings and begun the
    // take-in.
    for (int tag : {Tag::Open, Tag::SpinDown, Tag::SpinStop, Tag::SpinUp})
        setEnabledByTag(menu, tag, true);
    sendSettingsToControls();
}

QWidget *SlidersController::contentView() const
{
    return window ? window->centralWidget() : nullptr;
}

QWidget *SlidersController::controlWithTag(int tag) const
{
    // The window's content is searched first, so a tag present there and in the preferences
    // resolves to the content's control.
    QWidget *control = viewWithTag(contentView(), tag);
    return control ? control : viewWithTag(prefsView, tag);
}

// Order matters: sizes are derived from the picture's rounded pixels, then polygon limits pinned,
// then carving settled, before anything is shown or stored. `tag` names the control that changed
// (NoTag for none), so the derivations know which value the user set. Controls and the store are
// updated even when no view is connected yet.
void SlidersController::revalidateSettings(int tag)
{
    // With no picture the size is Size's default, so derivations run on whatever that rounds to.
    const Size size = image ? image->size : Size{};
    deriveSizeSettings(&settings, tag, roundedPixels(size.width), roundedPixels(size.height));
    pinPolygonLimits(&settings);
    settleCarvingSettings(&settings, tag);
    sendSettingsToControls();
    const CarvingSettings carving = carvingFromSettings(settings);
    const QString bitText = showCarvingSettings(carving);
    if (!boardView)
        return;
    PrefsValues values;
    values.bgColor = settings.backgroundColor;
    values.woodColor = settings.woodColor;
    values.minPolys = settings.minPolygons;
    values.maxPolys = settings.maxPolygons;
    values.thumbnailSize = settings.thumbnailSize;
    boardView->setPrefsValues(&values);
    const BoardShape shape = boardShapeFromSettings(settings);
    boardView->setWorkpieceSize(shape.relief);
    boardView->setBoardThicknessAndBorder(shape.thickness, shape.border);
    boardView->setBoardInvert(shape.invert);
    boardView->setBoardPlankview(shape.slab);
    boardView->setMainPolygonCount(mainPolygonBudget(settings));
    boardView->setViewing(ViewingSettings{settings.zoom, settings.tilt, settings.spin, shape.depth});
    boardView->setCarving(carving, bitText);
}

QString SlidersController::showCarvingSettings(const CarvingSettings &carving)
{
    // The bit as the user gives it: lengths in the carving unit.
    const Bit shown = bitAsGiven(carving.finishing, carving.unit);
    const QString problem = bitProblem(shown);
    const QString unit = unitSymbol(carving.unit);
    const QString suffix = QLatin1Char(' ') + unit;
    // Inches get 4 decimals and other units 3, so 0.125 in shows as "0.1250 in".
    for (int tag : {Tag::BitDiameter, Tag::BitTip, Tag::RoughingDiameter, Tag::CarvingTolerance}) {
        if (auto *field = qobject_cast<QDoubleSpinBox *>(controlWithTag(tag))) {
            field->setSuffix(suffix);
            field->setDecimals(carving.unit == LengthUnit::Inches ? 4 : 3);
        }
    }
    // Only a Vee or tapered-ball bit has an angle and a tip; other kinds grey both fields.
    const bool angled = shown.kind == BitKind::Vee || shown.kind == BitKind::TaperedBall;
    for (int tag : {Tag::BitAngle, Tag::BitTip})
        if (QWidget *field = controlWithTag(tag))
            field->setEnabled(angled);
    if (QWidget *field = controlWithTag(Tag::RoughingDiameter))
        field->setEnabled(carving.roughing.has_value());
    QString roughingProblem;
    if (carving.roughing)
        roughingProblem = bitProblem(bitAsGiven(*carving.roughing, carving.unit));
    if (window) {
        if (auto *label = window->findChild<QLabel *>(QStringLiteral("bitProblemLabel"))) {
            QStringList problems;
            if (!problem.isEmpty())
                problems << tr("Finishing bit: %1.").arg(problem);
            if (!roughingProblem.isEmpty())
                problems << tr("Roughing bit: %1.").arg(roughingProblem);
            label->setText(problems.join(QLatin1Char('\n')));
            label->setVisible(!problems.isEmpty());
        }
    }
    // A problem with the finishing bit replaces its description, so the view names what is wrong
    // rather than a bit that cannot cut.
    return problem.isEmpty() ? bitDescription(shown, unit) : problem;
}

void SlidersController::connectView(BoardView *view)
{
    boardView = view;
    connect(view, &BoardView::tiltRequested, this, [this](float tilt) { setSliderFloatValue(Tag::Tilt, tilt); });
    connect(view, &BoardView::zoomRequested, this, [this](float zoom) { setSliderFloatValue(Tag::Zoom, zoom); });
}

void SlidersController::sendSettingsToControls()
{
    for (const SettingRow &row : settingRows()) {
        // Rows without a tag or whose control is not present are skipped.
        QWidget *control = row.tag == Tag::NoTag ? nullptr : controlWithTag(row.tag);
        if (!control)
            continue;
        // Each row holds a pointer to a Settings member; the visitor picks the setter by the
        // member's type, and anything not float, int or Color is shown as a string.
        std::visit(
            [&](auto field) {
                using Value = std::decay_t<decltype(settings.*field)>;
                const Value &value = settings.*field;
                if constexpr (std::is_same_v<Value, float>) {
                    setFloatValue(control, value);
                } else if constexpr (std::is_same_v<Value, int>) {
                    setIntValue(control, value);
                    // An int setting may also drive a menu item's on/off state with the same tag.
                    if (QAction *item = findMenuItemByTag(menu, row.tag))
                        setState(item, value);
                } else if constexpr (std::is_same_v<Value, Color>) {
                    setColorValue(control, value);
                } else {
                    setStringValue(control, value);
                }
            },
            row.field);
    }
    // Every pass writes all settings, so the store always holds what the controls show.
    if (defaults)
        writeSettings(settings, defaults);
}

void SlidersController::setImagePath(const QString &newImagePath)
{
    takeInPicture(newImagePath, false, true);
}

void SlidersController::noteOpenedPicture(const QString &path)
{
    recentPictures = withRecentPicture(recentPictures, path);
    if (defaults)
        writeRecentPictures(defaults, recentPictures);
}

void SlidersController::takeInPicture(const QString &path, bool keepWatching, bool opened)
{
    // The running take-in is dropped first, so the older watcher's stages cannot arrive after this
    // one's.
    abandonTakeIn();
    imageMod = getFileMod(QUrl::fromLocalFile(path));
    // A file whose time is within 0.25 s of now may be rewritten in the same clock step without a
    // new time; filePoll takes it in again once the step has passed.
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
    // A result queued before a newer take-in replaced this watcher is dropped by the identity
    // check.
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, [this, watcher](int index) {
        if (watcher == takeInWatcher)
            receiveStage(watcher->resultAt(index));
    });
    // When the last stage is in, the watcher is cleaned up and isTakingIn turns false.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (watcher == takeInWatcher)
            abandonTakeIn();
    });
    // An empty path still runs the intake, so its first stage arrives and shows the no-picture
    // state.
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

void SlidersController::showReadingTime()
{
    // A read of a second or two is the usual; past that, the seconds show
    // that it is still going.
    const qint64 seconds = readingSince.elapsed() / 1000;
    if (seconds < readingTimeShownAfter)
        return;
    const QString message = tr("Reading %1… (%2 s)").arg(readingName).arg(seconds);
    // The status bar is only updated while it still shows this read's previous message; another
    // message put there meanwhile stays.
    if (window && window->statusBar()->currentMessage() == readingMessage)
        window->statusBar()->showMessage(message);
    readingMessage = message;
}

void SlidersController::showStatus(const QString &message)
{
    if (window)
        window->statusBar()->showMessage(message);
}

void SlidersController::abandonTakeIn()
{
    readingTicker->stop();
    // Nulling the member before anything else makes isTakingIn false at once, even when this runs
    // from the watcher's own finished signal.
    QFutureWatcher<IntakeStage> *watcher = std::exchange(takeInWatcher, nullptr);
    if (!watcher)
        return;
    // Disconnecting before cancel keeps a cancelled watcher from delivering results or calling
    // back here.
    watcher->disconnect(this);
    watcher->cancel();
    watcher->deleteLater();
    // Only the word that a picture is being read goes; why a file gave no
    // picture stays until the next take-in.
    if (window && window->statusBar()->currentMessage() == readingMessage)
        window->statusBar()->clearMessage();
}

bool SlidersController::isTakingIn() const
{
    return takeInWatcher != nullptr;
}

void SlidersController::receiveStage(const IntakeStage &stage)
{
    // Later stages bring the same picture at full resolution: only the
    // pixels change, so the view rebuilds and the settings stay as they are.
    if (stagesTakenIn++ > 0 && stage.loaded.ok()) {
        image = stage.loaded.picture;
        if (boardView)
            boardView->imageChanged(image, stage.levels);
        return;
    }
    QString newImagePath = pendingPath;
    image = stage.loaded.picture;
    if (!stage.loaded.ok() && !newImagePath.isEmpty()) {
        const QString why = QStringLiteral("%1: %2").arg(shownFileName(newImagePath), stage.loaded.failure);
        logMessage(why);
        showStatus(why);
    }
    // Size is taken from the loaded picture before any replacement, so the size field can show,
    // for example, "0 x 0" for an unreadable file.
    const Size size = image->size;
    const float dotsPerInch = settings.dotsPerInch;
    // A size that rounds to no pixels at all counts as no picture.
    const bool unreadable = size.width / dotsPerInch == 0.0f || size.height / dotsPerInch == 0.0f ||
                            roundedPixels(size.width) == 0 || roundedPixels(size.height) == 0;
    if (unreadable) {
        image = makeEmptyPicture(Size{128.0f, 128.0f});
        // A half-written file in a watched take-in keeps its path and modification time, so the
        // poll retries it; otherwise the path is cleared and the poll watches nothing.
        if (!(pendingKeepsWatching && imageMod != 0.0)) {
            newImagePath.clear();
            imageMod = 0.0;
            imageModUnsettled = false;
        }
    }
    if (boardView)
        boardView->imageChanged(image, unreadable ? nullptr : stage.levels);
    const int wi = roundedPixels(size.width);
    const int hi = roundedPixels(size.height);
    const QString shownName = newImagePath.isEmpty() ? noPictureText : shownFileName(newImagePath);
    if (window)
        window->setWindowFilePath(newImagePath.isEmpty() ? noPictureText : shownPath(newImagePath));
    // The pass runs before the new path is set, so the store gets it on the next pass or at
    // saveForQuit.
    revalidateSettings(Tag::NoTag);
    settings.picturePath = newImagePath;
    if (pendingIsOpened && !unreadable)
        noteOpenedPicture(newImagePath);
    // The name and size fields are written last, so they end with the shortened name and size
    // whatever the pass put in them.
    if (QWidget *nameField = viewWithTag(contentView(), Tag::ImagePath))
        setStringValue(nameField, shownName);
    if (QWidget *sizeField = viewWithTag(contentView(), Tag::ImageSize))
        setStringValue(sizeField, QString::asprintf("%d x %d%s", wi, hi, image->heights ? ", 16-bit" : ""));
}

void SlidersController::filePoll()
{
    // While a take-in runs, the file it reads is the one watched; a change
    // of it supersedes the take-in. Reading again a file written within one
    // clock step waits until the running take-in is done.
    const bool busy = isTakingIn();
    // During a take-in the compared time is the one recorded when that take-in started.
    const QString imagePath = busy ? pendingPath : settings.picturePath;
    // Example: a file taken in 0.1 s after it was written is marked unsettled; the first idle poll
    // at least 0.25 s after that time reads it again even if its time is unchanged.
    const bool stepPassed = !busy && imageModUnsettled && fileTimeNow() - imageMod >= fileTimeStep;
    if (getFileMod(QUrl::fromLocalFile(imagePath)) != imageMod || stepPassed)
        takeInPicture(imagePath, busy ? pendingKeepsWatching : true, busy && pendingIsOpened);
}

void SlidersController::saveForQuit()
{
    abandonTakeIn();
    if (!defaults)
        return;
    writeSettings(settings, defaults);
    defaults->synchronize();
}

void SlidersController::sliderChanged(QWidget *sender)
{
    // Focus goes to the sender so any field being edited elsewhere ends its edit first.
    sender->setFocus(Qt::OtherFocusReason);
    const int tag = tagOf(sender);
    if (const SettingRow *row = settingRowWithTag(tag)) {
        std::visit(
            [&](auto field) {
                using Value = std::decay_t<decltype(settings.*field)>;
                if constexpr (std::is_same_v<Value, float>)
                    settings.*field = floatValue(sender);
                else if constexpr (std::is_same_v<Value, int>)
                    settings.*field = intValue(sender);
                else if constexpr (std::is_same_v<Value, Color>)
                    settings.*field = colorValue(sender);
                // A text setting has no control that edits it.
            },
            row->field);
    }
    // The tag tells the pass which setting the user just set.
    revalidateSettings(tag);
}

void SlidersController::clicked(QWidget *sender)
{
    sender->setFocus(Qt::OtherFocusReason);
    doActionByIndex(tagOf(sender));
}

void SlidersController::menuAction(QAction *sender)
{
    doActionByIndex(tagOf(sender));
}

void SlidersController::doActionByIndex(int tag)
{
    // 0.5 is the stop value: Spin Down from 0.7 first drops to 0.5 then steps to 0.47, and Spin Up
    // from 0.3 rises to 0.5 then to 0.53, so a reversal starts from rest.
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
        if (spinRate > 0.5f)
            spinRate = 0.5f;
        setSliderFloatValue(Tag::Spin, spinRate - spinBump);
        break;
    case Tag::SpinStop:
        setSliderFloatValue(Tag::Spin, 0.5f);
        break;
    case Tag::SpinUp:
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
        // A zero time differs from any existing file's, so the next poll takes the picture in
        // again; a missing file also reads as zero, so nothing reloads.
        imageMod = 0.0;
        break;
    case Tag::NextStyle:
        // Steps to the next tag value, wrapping to SmoothStyle once past BrightBandsStyle.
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
    // Runs after every action, so the style controls match meshDisplayStyle whatever changed it.
    refreshStyleControls();
}

void SlidersController::refreshStyleControls()
{
    for (int i : {Tag::SmoothStyle, Tag::BandedStyle, Tag::BrightSeamsStyle, Tag::BrightBandsStyle, Tag::LitStyle}) {
        if (QWidget *control = viewWithTag(contentView(), i))
            setState(control, i == meshDisplayStyle ? 1 : 0);
    }
}

void SlidersController::setLightAzimuth(float degrees)
{
    const float azimuth = showLightAzimuth(degrees);
    if (defaults)
        defaults->setObjectForKey(QVariant(azimuth), lightAzimuthKey);
}

float SlidersController::showLightAzimuth(float degrees)
{
    // Example: -90 gives fmod -90, plus 360 is 270; 720 gives 0 plus 360, then fmod to 0. A NaN or
    // infinity shows as 0.
    const float azimuth = std::isfinite(degrees) ? std::fmod(std::fmod(degrees, 360.0f) + 360.0f, 360.0f) : 0.0f;
    if (lightAzimuthSlider)
        setFloatValue(lightAzimuthSlider, azimuth);
    if (boardView)
        boardView->setLightAzimuth(azimuth);
    return azimuth;
}

void SlidersController::setSliderFloatValue(int index, float value)
{
    // Only the window's content is searched, and the value then goes through sliderChanged,
    // exactly as a user's move of that slider would.
    QWidget *control = viewWithTag(contentView(), index);
    if (!control)
        return;
    setFloatValue(control, value);
    sliderChanged(control);
}

void SlidersController::toggleCheckbox(int tag)
{
    if (const SettingRow *row = settingRowWithTag(tag)) {
        // Only int settings toggle: zero becomes 1, any other value 0.
        if (const auto *field = std::get_if<int Settings::*>(&row->field))
            settings.**field = settings.**field == 0 ? 1 : 0;
    }
    revalidateSettings(Tag::NoTag);
}

void SlidersController::open()
{
    // The watched file must not be taken in behind the open panel.
    const bool polling = filePollTimer && filePollTimer->isActive();
    // The modal panel runs its own event loop, in which the poll timer would still fire.
    if (polling)
        filePollTimer->stop();
    const QString chosen = runOpenPanel ? runOpenPanel() : QString();
    if (polling)
        filePollTimer->start();
    if (chosen.isEmpty())
        return;
    // A relative choice is made absolute, so the stored and watched path do not depend on the
    // working folder.
    setImagePath(absoluteFileName(chosen));
}

void SlidersController::openRecent(QObject *sender)
{
    const auto *item = qobject_cast<const QAction *>(sender);
    const QString path = item ? item->data().toString() : QString();
    if (!path.isEmpty())
        setImagePath(path);
}

void SlidersController::clearRecentPictures()
{
    recentPictures.clear();
    if (defaults)
        writeRecentPictures(defaults, recentPictures);
}
