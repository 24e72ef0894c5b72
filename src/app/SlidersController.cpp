#include "app/SlidersController.h"

#include "geometry/MeshGrid.h"
#include "view/BoardView.h"
#include "settings/BoardSettings.h"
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

namespace {

const QString noPicturePath = QStringLiteral("(Open A Picture)");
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

double fileTimeNow()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
}

} // namespace

SlidersController::SlidersController(QObject *parent) : QObject(parent)
{
    runOpenPanel = [this] { return runPictureOpenPanel(window); };
    readingTicker = new QTimer(this);
    readingTicker->setInterval(1000);
    connect(readingTicker, &QTimer::timeout, this, &SlidersController::showReadingTime);
}

void SlidersController::start()
{
    initDefaults();
    defaults->registerDefaults({{lightAzimuthKey, QVariant(defaultLightAzimuth)}});
    showLightAzimuth(storedFloat(defaults->objectForKey(lightAzimuthKey)).value_or(defaultLightAzimuth));
    takeInPicture(getPrefsString(&prefs, Tag::ImagePath), false, false);
    revalidateSettings(Tag::NoTag);
    filePollTimer = new QTimer(this);
    filePollTimer->setInterval(int(1000.0 * double(0.3f)));
    connect(filePollTimer, &QTimer::timeout, this, &SlidersController::filePoll);
    filePollTimer->start();
    for (int tag : {Tag::Open, Tag::SpinDown, Tag::SpinStop, Tag::SpinUp})
        setEnabledByTag(menu, tag, true);
    sendPrefsToControls();
}

void SlidersController::initDefaults()
{
    defaults = DefaultsStore::standard();
    buildPrefsFromStore(&prefs, defaults);
    // The store writes back only the keys it knows: all are made known
    // before anything can be saved.
    registerRecentPictures(defaults);
    registerWindowLayout(defaults);
    recentPictures = readRecentPictures(defaults);
}

QWidget *SlidersController::contentView() const
{
    return window ? window->centralWidget() : nullptr;
}

QWidget *SlidersController::controlWithTag(int tag) const
{
    QWidget *control = viewWithTag(contentView(), tag);
    return control ? control : viewWithTag(prefsView, tag);
}

void SlidersController::revalidateSettings(int tag)
{
    const Size size = image ? image->size : Size{};
    deriveSizeSettings(&prefs, tag, roundedPixels(size.width), roundedPixels(size.height));
    pinPolygonLimits(&prefs);
    settleCarvingSettings(&prefs, tag);
    sendPrefsToControls();
    const CarvingSettings carving = carvingFromPrefs(&prefs);
    const QString bitText = showCarvingSettings(carving);
    if (!boardView)
        return;
    PrefsValues values;
    values.bgColor = getPrefsColor(&prefs, Tag::BackgroundColor);
    values.woodColor = getPrefsColor(&prefs, Tag::WoodColor);
    values.minPolys = getPrefsInt(&prefs, Tag::MinPolygons);
    values.maxPolys = getPrefsInt(&prefs, Tag::MaxPolygons);
    values.thumbnailSize = getPrefsFloat(&prefs, Tag::ThumbnailSize);
    boardView->setPrefsValues(&values);
    const BoardShape shape = boardShapeFromPrefs(&prefs);
    boardView->setWorkpieceSize(shape.relief);
    boardView->setBoardThicknessAndBorder(shape.thickness, shape.border);
    boardView->setBoardInvert(shape.invert);
    boardView->setBoardPlankview(shape.slab);
    boardView->setMainPolygonCount(mainPolygonBudget(&prefs));
    boardView->setViewing(ViewingSettings{getPrefsFloat(&prefs, Tag::Zoom), getPrefsFloat(&prefs, Tag::Tilt),
                                          getPrefsFloat(&prefs, Tag::Spin), shape.depth});
    boardView->setCarving(carving, bitText);
}

QString SlidersController::showCarvingSettings(const CarvingSettings &carving)
{
    // The bit as the user gives it: lengths in the carving unit.
    const Bit shown = bitAsGiven(carving.finishing, carving.unit);
    const QString problem = bitProblem(shown);
    const QString unit = unitSymbol(carving.unit);
    const QString suffix = QLatin1Char(' ') + unit;
    for (int tag : {Tag::BitDiameter, Tag::BitTip, Tag::RoughingDiameter, Tag::CarvingTolerance}) {
        if (auto *field = qobject_cast<QDoubleSpinBox *>(controlWithTag(tag))) {
            field->setSuffix(suffix);
            field->setDecimals(carving.unit == LengthUnit::Inches ? 4 : 3);
        }
    }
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
    return problem.isEmpty() ? bitDescription(shown, unit) : problem;
}

void SlidersController::connectView(BoardView *view)
{
    boardView = view;
    connect(view, &BoardView::tiltRequested, this, [this](float tilt) { setSliderFloatValue(Tag::Tilt, tilt); });
    connect(view, &BoardView::zoomRequested, this, [this](float zoom) { setSliderFloatValue(Tag::Zoom, zoom); });
}

void SlidersController::sendPrefsToControls()
{
    for (int n = 0; n < prefs.prefsCount; n++) {
        const PrefsEntry &entry = prefs.prefs[n];
        QWidget *control = controlWithTag(entry.tag);
        if (!control || !entry.doUpdateController)
            continue;
        switch (entry.kind) {
        case KIND_FLOAT:
            setFloatValue(control, entry.f);
            break;
        case KIND_INT:
            setIntValue(control, entry.i);
            if (QAction *item = findMenuItemByTag(menu, entry.tag))
                setState(item, entry.i);
            break;
        case KIND_COLOR:
            if (entry.color)
                setColorValue(control, *entry.color);
            break;
        case KIND_STRING:
            setStringValue(control, entry.string);
            break;
        default:
            break;
        }
    }
    if (defaults)
        prefsToDict(&prefs, defaults);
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
    abandonTakeIn();
    imageMod = getFileMod(QUrl::fromLocalFile(path));
    imageModUnsettled = imageMod != 0.0 && std::fabs(fileTimeNow() - imageMod) < fileTimeStep;
    pendingPath = path;
    pendingKeepsWatching = keepWatching;
    pendingIsOpened = opened;
    stagesTakenIn = 0;
    // A JPEG comes first as a coarse decode that holds what the main mesh
    // and the thumbnail sample; the detail region waits for the full one.
    const int budget = mainPolygonBudget(&prefs);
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
    // The placeholder name stands for no picture at all: nothing to report.
    if (path == noPicturePath)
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
    QFutureWatcher<IntakeStage> *watcher = std::exchange(takeInWatcher, nullptr);
    if (!watcher)
        return;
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
    if (!stage.loaded.ok() && newImagePath != noPicturePath) {
        const QString why = QStringLiteral("%1: %2").arg(shownFileName(newImagePath), stage.loaded.failure);
        logMessage(why);
        showStatus(why);
    }
    const Size size = image->size;
    const float dotsPerInch = getPrefsFloat(&prefs, Tag::DotsPerInch);
    // A size that rounds to no pixels at all counts as no picture.
    const bool unreadable = size.width / dotsPerInch == 0.0f || size.height / dotsPerInch == 0.0f ||
                            roundedPixels(size.width) == 0 || roundedPixels(size.height) == 0;
    if (unreadable) {
        image = makeEmptyPicture(Size{128.0f, 128.0f});
        if (!(pendingKeepsWatching && imageMod != 0.0)) {
            newImagePath = noPicturePath;
            imageMod = 0.0;
            imageModUnsettled = false;
        }
    }
    if (boardView)
        boardView->imageChanged(image, unreadable ? nullptr : stage.levels);
    const int wi = roundedPixels(size.width);
    const int hi = roundedPixels(size.height);
    if (window)
        window->setWindowFilePath(shownPath(newImagePath));
    revalidateSettings(Tag::NoTag);
    setPrefsString(&prefs, Tag::ImagePath, newImagePath);
    if (pendingIsOpened && !unreadable)
        noteOpenedPicture(newImagePath);
    if (QWidget *nameField = viewWithTag(contentView(), Tag::ImagePath))
        setStringValue(nameField, shownFileName(newImagePath));
    if (QWidget *sizeField = viewWithTag(contentView(), Tag::ImageSize))
        setStringValue(sizeField, QString::asprintf("%d x %d%s", wi, hi, image->heights ? ", 16-bit" : ""));
}

float SlidersController::settingValue(int tag) const
{
    return getPrefsFloat(&prefs, tag);
}

void SlidersController::filePoll()
{
    // While a take-in runs, the file it reads is the one watched; a change
    // of it supersedes the take-in. Reading again a file written within one
    // clock step waits until the running take-in is done.
    const bool busy = isTakingIn();
    const QString imagePath = busy ? pendingPath : getPrefsString(&prefs, Tag::ImagePath);
    const bool stepPassed = !busy && imageModUnsettled && fileTimeNow() - imageMod >= fileTimeStep;
    if (getFileMod(QUrl::fromLocalFile(imagePath)) != imageMod || stepPassed)
        takeInPicture(imagePath, busy ? pendingKeepsWatching : true, busy && pendingIsOpened);
}

void SlidersController::saveForQuit()
{
    abandonTakeIn();
    if (!defaults)
        return;
    prefsToDict(&prefs, defaults);
    defaults->synchronize();
}

void SlidersController::sliderChanged(QWidget *sender)
{
    sender->setFocus(Qt::OtherFocusReason);
    const int tag = tagOf(sender);
    if (const PrefsEntry *entry = findPref(&prefs, tag)) {
        switch (entry->kind) {
        case KIND_INT:
            setPrefsInt(&prefs, tag, intValue(sender));
            break;
        case KIND_COLOR:
            setPrefsColor(&prefs, tag, colorValue(sender));
            break;
        case KIND_FLOAT:
            setPrefsFloat(&prefs, tag, floatValue(sender));
            break;
        default:
            break;
        }
    }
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
    float spinRate = settingValue(Tag::Spin);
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
        setSliderFloatValue(Tag::Tilt, settingValue(Tag::Tilt) - tiltBump);
        break;
    case Tag::TiltUp:
        setSliderFloatValue(Tag::Tilt, settingValue(Tag::Tilt) + tiltBump);
        break;
    case Tag::Reload:
        imageMod = 0.0;
        break;
    case Tag::NextStyle:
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
    const float azimuth = std::isfinite(degrees) ? std::fmod(std::fmod(degrees, 360.0f) + 360.0f, 360.0f) : 0.0f;
    if (lightAzimuthSlider)
        setFloatValue(lightAzimuthSlider, azimuth);
    if (boardView)
        boardView->setLightAzimuth(azimuth);
    return azimuth;
}

void SlidersController::setSliderFloatValue(int index, float value)
{
    QWidget *control = viewWithTag(contentView(), index);
    if (!control)
        return;
    setFloatValue(control, value);
    sliderChanged(control);
}

void SlidersController::toggleCheckbox(int tag)
{
    const int x = getPrefsInt(&prefs, tag);
    setPrefsInt(&prefs, tag, x == 0 ? 1 : 0);
    revalidateSettings(Tag::NoTag);
}

void SlidersController::open()
{
    // The watched file must not be taken in behind the open panel.
    const bool polling = filePollTimer && filePollTimer->isActive();
    if (polling)
        filePollTimer->stop();
    const QString chosen = runOpenPanel ? runOpenPanel() : QString();
    if (polling)
        filePollTimer->start();
    if (chosen.isEmpty())
        return;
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
