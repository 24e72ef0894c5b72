#include "ControllerFixture.h"

#include "app/HeightsStage.h"
#include "GlTestSupport.h"
#include "app/ExportDialog.h"
#include "app/ToolpathDialog.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QStatusBar>
#include <QMainWindow>
#include <set>

TEST_F(ControllerTest, StartsOnTheStoredPictureAndSavesAllSettings)
{
    const QString path = writePicture("board picture.png", 600, 450);
    {
        QDir().mkpath(home.path() + "/ReliefView");
        QSettings seed(home.settingsFile(), QSettings::IniFormat);
        seed.setValue("KQPV_IMAGEPATH", path);
    }
    start();
    EXPECT_EQ(text(Tag::ImagePath), QStringLiteral("board picture.png"));
    EXPECT_EQ(text(Tag::ImageSize), QStringLiteral("600 x 450"));
    EXPECT_EQ(parts->window->windowFilePath(), path);
    EXPECT_EQ(pref(Tag::DotsPerInch), 100.0f);
    EXPECT_EQ(pref(Tag::Height), 4.5f);
    EXPECT_EQ(view->boardSize(), (Size{6.0f, 4.5f}));
    EXPECT_EQ(view->mainMeshBudget(), 11300);
    EXPECT_EQ(view->boardThickness(), 0.75f);
    EXPECT_TRUE(view->showsSlab());
    EXPECT_EQ(view->preferences().maxPolys, 22000);

    ASSERT_TRUE(controller->defaults->synchronize());
    QSettings saved(home.settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(saved.allKeys().size(), tableKeyCount);
    EXPECT_EQ(saved.value("KQPV_IMAGEPATH").toString(), path);
    EXPECT_EQ(saved.value("KQPV_DPI").toString(), QStringLiteral("100"));
}

// Each file that gives no picture: the placeholder, and the status bar says
// which file and why (the same line goes to the log).
TEST_F(ControllerTest, UnreadablePathsGiveTheEmptyPictureAndSayWhy)
{
    start();
    // No picture chosen yet (the first start) is not a file that failed.
    EXPECT_TRUE(parts->window->statusBar()->currentMessage().isEmpty());
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(pictures.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const struct {
        QString path;
        QString status;
    } cases[] = {
        {pictures.filePath("missing.png"), "missing.png: no such file"},
        {write("notes.png", "no picture here"), "notes.png: not a JPEG, PNG or TGA picture"},
        {pictures.path(), QFileInfo(pictures.path()).fileName() + ": a folder, not a picture"},
        {write("big.png", pngClaimingSize(12000, 10000)), "big.png: 120 megapixels is more than the 80 the program takes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        takeIn(controller, c.path);
        EXPECT_EQ(parts->window->statusBar()->currentMessage(), c.status);
        EXPECT_EQ(controller->settings.picturePath, QString());
        EXPECT_EQ(controller->pictureWatch().fileTime(), 0.0);
        EXPECT_EQ(controller->getImage()->size, (Size{128.0f, 128.0f}));
        EXPECT_EQ(text(Tag::ImagePath), QStringLiteral("(Open A Picture)"));
        EXPECT_EQ(text(Tag::ImageSize), QStringLiteral("0 x 0"));
        EXPECT_FLOAT_EQ(pref(Tag::DotsPerInch), 128.0f / 6.0f);
        EXPECT_EQ(pref(Tag::Height), 6.0f);
    }
    // A picture that opens clears the reason.
    takeIn(controller, writePicture("fine.png", 30, 20));
    EXPECT_TRUE(parts->window->statusBar()->currentMessage().isEmpty());
}

// A 16-bit depth map says so in the picture panel, and the window's relief
// has its 16-bit heights: more than 8 bits could give across the ramp.
TEST_F(ControllerTest, SixteenBitPicturesSaySoAndKeepTheirHeights)
{
    start();
    takeInRamp16(1200, 100);
    EXPECT_EQ(text(Tag::ImageSize), QStringLiteral("1200 x 100, 16-bit"));
    view->makeMainMesh(view->mainMeshBudget());
    ASSERT_TRUE(view->mainMesh());
    std::set<float> heights;
    for (int k = 0; k < view->mainMesh()->width * view->mainMesh()->height; ++k)
        heights.insert(view->mainMesh()->vertices()[k].z);
    EXPECT_GT(heights.size(), 256u);

    takeIn(controller, writePicture("flat.png", 30, 20));
    EXPECT_EQ(text(Tag::ImageSize), QStringLiteral("30 x 20"));
}

TEST_F(ControllerTest, NewPathReachesTheStoreWithTheNextRefresh)
{
    start();
    const QString path = writePicture("a.png", 10, 10);
    takeIn(controller, path);
    EXPECT_EQ(controller->settings.picturePath, path);
    EXPECT_EQ(controller->defaults->objectForKey("KQPV_IMAGEPATH").toString(), QString());
    controller->revalidateSettings(Tag::NoTag);
    EXPECT_EQ(controller->defaults->objectForKey("KQPV_IMAGEPATH").toString(), path);
    // The picture path itself never goes into its field: only the name does.
    EXPECT_EQ(text(Tag::ImagePath), QStringLiteral("a.png"));
}

TEST_F(ControllerTest, PollTakesInEveryChangeOfTheModificationTime)
{
    start();
    const QString path = writePicture("watched.png", 40, 20);
    setModificationTime(path, 1700000000);
    takeIn(controller, path);
    const Picture *first = controller->getImage();

    controller->pictureWatch().filePoll();
    waitForTakeIn(controller);
    EXPECT_EQ(controller->getImage(), first) << "unchanged time: no reload";

    writePicture("watched.png", 80, 20);
    setModificationTime(path, 1700000000);
    controller->pictureWatch().filePoll();
    waitForTakeIn(controller);
    EXPECT_EQ(controller->getImage(), first) << "same time: not noticed";

    setModificationTime(path, 1600000000); // backwards
    controller->pictureWatch().filePoll();
    waitForTakeIn(controller);
    EXPECT_NE(controller->getImage(), first);
    EXPECT_EQ(text(Tag::ImageSize), QStringLiteral("80 x 20"));
    EXPECT_EQ(pref(Tag::Width), 6.0f);
    EXPECT_EQ(pref(Tag::DotsPerInch), 80.0f / 6.0f);

    const Picture *second = controller->getImage();
    controller->doActionByIndex(Tag::Reload);
    controller->pictureWatch().filePoll();
    waitForTakeIn(controller);
    EXPECT_NE(controller->getImage(), second);

    QFile::remove(path);
    controller->pictureWatch().filePoll();
    waitForTakeIn(controller);
    EXPECT_EQ(controller->settings.picturePath, QString());
    const Picture *empty = controller->getImage();
    controller->pictureWatch().filePoll();
    waitForTakeIn(controller);
    EXPECT_EQ(controller->getImage(), empty) << "no picture: polls do nothing";
}

// A save caught half-written keeps the path watched, and the finished save
// is taken in at the next poll.
TEST_F(ControllerTest, PollKeepsWatchingAFileCaughtHalfWritten)
{
    start();
    const QString path = writePicture("saving.png", 30, 30);
    setModificationTime(path, 1700000000);
    takeIn(controller, path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("\x89PNG\r\n\x1a\n");
    file.close();
    setModificationTime(path, 1700000001);
    controller->pictureWatch().filePoll();
    waitForTakeIn(controller);
    EXPECT_EQ(controller->getImage()->size, (Size{128.0f, 128.0f}));
    EXPECT_EQ(controller->settings.picturePath, path);

    writePicture("saving.png", 50, 25);
    setModificationTime(path, 1700000002);
    controller->pictureWatch().filePoll();
    waitForTakeIn(controller);
    EXPECT_EQ(controller->getImage()->size, (Size{50.0f, 25.0f}));
    EXPECT_EQ(text(Tag::ImageSize), QStringLiteral("50 x 25"));
}

TEST_F(ControllerTest, MenuItemsAreFoundAtAnyDepth)
{
    start();
    QAction *style = findMenuItemByTag(controller->menu, Tag::BrightSeamsStyle);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->text(), QStringLiteral("Bright S&eams"));
    EXPECT_EQ(findMenuItemByTag(controller->menu, 999), nullptr);
    for (int tag : {Tag::Open, Tag::SpinDown, Tag::SpinStop, Tag::SpinUp})
        EXPECT_TRUE(findMenuItemByTag(controller->menu, tag)->isEnabled());

    QMenu top, middle, inner;
    QAction *deep = inner.addAction("deep");
    deep->setProperty("tag", int(Tag::Invert));
    middle.addMenu(&inner);
    top.addMenu(&middle);
    QAction *later = top.addAction("later");
    later->setProperty("tag", int(Tag::Invert));
    EXPECT_EQ(findMenuItemByTag(&top, Tag::Invert), deep);
    setEnabledByTag(&top, Tag::Invert, false);
    EXPECT_FALSE(deep->isEnabled());
    EXPECT_FALSE(later->isEnabled());
}

TEST_F(ControllerTest, IntSettingsShowInTheirMenuItems)
{
    start();
    QAction *invert = findMenuItemByTag(controller->menu, Tag::Invert);
    EXPECT_FALSE(invert->isChecked());
    controller->toggleCheckbox(Tag::Invert);
    EXPECT_TRUE(invert->isChecked());
    EXPECT_EQ(intValue(viewWithTag(parts->window->centralWidget(), Tag::Invert)), 1);
}

// The table and the interface file meet only in the tag numbers: a setting
// whose number no control carries would never be shown or changed. Only the
// picture's path has no control: its field shows the name. The resolution's
// field is in both export dialogs.
TEST_F(ControllerTest, EverySettingHasAControlWithItsTag)
{
    start();
    ExportDialog exportDialog{ExportDialogSetup{}};
    ToolpathDialog toolpathDialog{ToolpathDialogSetup{}};
    for (const SettingRow &row : settingRows()) {
        SCOPED_TRACE(row.key.toStdString());
        if (row.key == QLatin1String("KQPV_IMAGEPATH")) {
            EXPECT_EQ(row.tag, Tag::NoTag);
            continue;
        }
        const QList<QWidget *> holders = row.tag == Tag::Resolution
                                             ? QList<QWidget *>{&exportDialog, &toolpathDialog}
                                             : QList<QWidget *>{parts->window.get()};
        for (QWidget *holder : holders) {
            QWidget *control = viewWithTag(holder, row.tag);
            ASSERT_NE(control, nullptr);
            // A numeric field offers the table's range.
            if (const auto *field = qobject_cast<const QDoubleSpinBox *>(control)) {
                EXPECT_EQ(field->minimum(), row.range->minimum);
                EXPECT_EQ(field->maximum(), row.range->maximum);
            } else if (const auto *field = qobject_cast<const QSpinBox *>(control)) {
                EXPECT_EQ(field->minimum(), int(row.range->minimum));
                EXPECT_EQ(field->maximum(), int(row.range->maximum));
            }
        }
    }
}

TEST(BoardViewIntake, RebuildFlagRules)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    BoardView view;
    // A frame makes everything for what the view holds.
    const auto frameDrawn = [&] {
        view.drawRect(Rect{0.0f, 0.0f, 64.0f, 64.0f});
        return !view.rebuildPending();
    };
    ASSERT_TRUE(frameDrawn());
    view.setWorkpieceSize(Size{0.0f, 0.0f});
    EXPECT_FALSE(view.rebuildPending());
    view.setWorkpieceSize(Size{6.0f, 0.0f});
    EXPECT_TRUE(view.rebuildPending());
    EXPECT_EQ(view.boardSize(), (Size{6.0f, 0.0f}));

    ASSERT_TRUE(frameDrawn());
    view.setBoardInvert(true);
    view.setBoardInvert(false);
    EXPECT_TRUE(view.rebuildPending()) << "the flag stays cleared";

    ASSERT_TRUE(frameDrawn());
    view.setBoardThicknessAndBorder(2.0f, 3.0f);
    view.setMeshDisplayStyle(Tag::BrightSeamsStyle);
    view.setAreaOfInterest(Point{0.5f, -0.25f});
    PrefsValues values;
    values.minPolys = 600;
    values.maxPolys = 22000;
    values.bgColor = Color{1.0f, 0.0f, 0.0f, 1.0f};
    view.setPrefsValues(&values);
    EXPECT_FALSE(view.rebuildPending());
    EXPECT_EQ(view.areaOfInterest(), (Point{0.5f, -0.25f}));

    // The budget itself comes from mainPolygonBudget (the settings tests).
    view.setMainPolygonCount(22000);
    EXPECT_EQ(view.mainMeshBudget(), 22000);
    EXPECT_TRUE(view.rebuildPending());
    ASSERT_TRUE(frameDrawn());
    view.setMainPolygonCount(22000);
    EXPECT_FALSE(view.rebuildPending()) << "same count: no rebuild";
    view.imageChanged(nullptr);
    EXPECT_TRUE(view.rebuildPending());
}

// The title the window system shows: the picture's name and the program's,
// and the placeholder's text the same way when there is no picture.
TEST_F(ControllerTest, WindowTitleNamesThePicture)
{
    start();
    parts->window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parts->window.get()));
    const QString window = QString::number(parts->window->winId());
    const auto titleBecomes = [&](const QString &title) {
        (void)waitUntil([&] { return xdotool({"getwindowname", window}) == title; }, 30000, lookMs);
        return xdotool({"getwindowname", window});
    };
    EXPECT_EQ(titleBecomes(QStringLiteral("(Open A Picture) — ReliefView")),
              QStringLiteral("(Open A Picture) — ReliefView"));
    takeIn(controller, writePicture("sample.png", 30, 20));
    EXPECT_EQ(titleBecomes(QStringLiteral("sample.png — ReliefView")), QStringLiteral("sample.png — ReliefView"));
    takeIn(controller, pictures.filePath("gone.png"));
    EXPECT_EQ(titleBecomes(QStringLiteral("(Open A Picture) — ReliefView")),
              QStringLiteral("(Open A Picture) — ReliefView"));
}

// The view shows the picture's heights as the outputs read them, prepared in
// the background: sampled on the board's resolution and smoothed. Settings
// that leave the picture alone give it back as it is.
TEST_F(ControllerTest, ViewShowsThePreparedHeights)
{
    start();
    // 600 pixels over the default 6-inch board: 0.25 mm each, coarser than
    // the resolution, so the grid is the picture's own.
    takeIn(controller, writePicture("grey.png", 600, 450));
    const PictureRef taken = controller->image;
    ASSERT_TRUE(taken && !taken->heights);
    QTRY_VERIFY_WITH_TIMEOUT(view->picture() != taken && !controller->heights().isBusy(), 120000);
    ASSERT_TRUE(view->picture()->heights) << "prepared heights are held in 16 bits";
    EXPECT_EQ(view->picture()->size, taken->size);

    controller->settings.smoothing = 0.0f;
    controller->settings.keepTerraces = 1;
    controller->revalidateSettings(Tag::NoTag);
    QTRY_VERIFY_WITH_TIMEOUT(view->picture() == taken && !controller->heights().isBusy(), 120000);

    // A finer resolution than the pixels changes nothing; a coarser one
    // samples fewer cells.
    controller->settings.resolution = 1.0f;
    controller->revalidateSettings(Tag::NoTag);
    QTRY_VERIFY_WITH_TIMEOUT(view->picture() != taken && !controller->heights().isBusy(), 120000);
    EXPECT_EQ(view->picture()->size, (Size{153.0f, 115.0f}));
}
