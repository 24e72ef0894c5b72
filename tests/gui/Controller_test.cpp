#include "ControllerFixture.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <QStatusBar>
#include <QMainWindow>

TEST_F(ControllerTest, StartsOnTheStoredPictureAndSavesAllSettings)
{
    const QString path = writePicture("board picture.png", 600, 450);
    {
        QDir().mkpath(home.path() + "/ReliefView");
        QSettings seed(home.settingsFile(), QSettings::IniFormat);
        seed.setValue("KQPV_IMAGEPATH", path);
    }
    start();
    EXPECT_EQ(text(14), QStringLiteral("board picture.png"));
    EXPECT_EQ(text(15), QStringLiteral("600 x 450"));
    EXPECT_EQ(parts->window->windowFilePath(), path);
    EXPECT_EQ(pref(9), 100.0f);
    EXPECT_EQ(pref(13), 4.5f);
    EXPECT_EQ(view->workpieceSize, (Size{6.0f, 4.5f}));
    EXPECT_EQ(view->mainPolygonCount, 11300);
    EXPECT_EQ(view->thickness, 0.75f);
    EXPECT_TRUE(view->plankview);
    EXPECT_EQ(view->prefsValues.maxPolys, 22000);

    ASSERT_TRUE(defaults->synchronize());
    QSettings saved(home.settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(saved.allKeys().size(), 18);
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
        EXPECT_EQ(getPrefsString(&controller->prefs, 14), QStringLiteral("(Open A Picture)"));
        EXPECT_EQ(imageMod, 0.0);
        EXPECT_EQ(controller->getImage()->size, (Size{128.0f, 128.0f}));
        EXPECT_EQ(text(14), QStringLiteral("(Open A Picture)"));
        EXPECT_EQ(text(15), QStringLiteral("0 x 0"));
        EXPECT_FLOAT_EQ(pref(9), 128.0f / 6.0f);
        EXPECT_EQ(pref(13), 6.0f);
    }
    // A picture that opens clears the reason.
    takeIn(controller, writePicture("fine.png", 30, 20));
    EXPECT_TRUE(parts->window->statusBar()->currentMessage().isEmpty());
}

TEST_F(ControllerTest, NewPathReachesTheStoreWithTheNextRefresh)
{
    start();
    const QString path = writePicture("a.png", 10, 10);
    takeIn(controller, path);
    EXPECT_EQ(getPrefsString(&controller->prefs, 14), path);
    EXPECT_EQ(defaults->objectForKey("KQPV_IMAGEPATH").toString(), QStringLiteral("(Open A Picture)"));
    controller->revalidateSettings(0);
    EXPECT_EQ(defaults->objectForKey("KQPV_IMAGEPATH").toString(), path);
    // The picture path itself never goes into its field: only the name does.
    EXPECT_EQ(text(14), QStringLiteral("a.png"));
}

TEST_F(ControllerTest, PollTakesInEveryChangeOfTheModificationTime)
{
    start();
    const QString path = writePicture("watched.png", 40, 20);
    setModificationTime(path, 1700000000);
    takeIn(controller, path);
    const Picture *first = controller->getImage();

    controller->filePoll();
    waitForTakeIn(controller);
    EXPECT_EQ(controller->getImage(), first) << "unchanged time: no reload";

    writePicture("watched.png", 80, 20);
    setModificationTime(path, 1700000000);
    controller->filePoll();
    waitForTakeIn(controller);
    EXPECT_EQ(controller->getImage(), first) << "same time: not noticed";

    setModificationTime(path, 1600000000); // backwards
    controller->filePoll();
    waitForTakeIn(controller);
    EXPECT_NE(controller->getImage(), first);
    EXPECT_EQ(text(15), QStringLiteral("80 x 20"));
    EXPECT_EQ(pref(12), 6.0f);
    EXPECT_EQ(pref(9), 80.0f / 6.0f);

    const Picture *second = controller->getImage();
    controller->doActionByIndex(107); // reload
    controller->filePoll();
    waitForTakeIn(controller);
    EXPECT_NE(controller->getImage(), second);

    QFile::remove(path);
    controller->filePoll();
    waitForTakeIn(controller);
    EXPECT_EQ(getPrefsString(&controller->prefs, 14), QStringLiteral("(Open A Picture)"));
    const Picture *empty = controller->getImage();
    controller->filePoll();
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
    controller->filePoll();
    waitForTakeIn(controller);
    EXPECT_EQ(controller->getImage()->size, (Size{128.0f, 128.0f}));
    EXPECT_EQ(getPrefsString(&controller->prefs, 14), path);

    writePicture("saving.png", 50, 25);
    setModificationTime(path, 1700000002);
    controller->filePoll();
    waitForTakeIn(controller);
    EXPECT_EQ(controller->getImage()->size, (Size{50.0f, 25.0f}));
    EXPECT_EQ(text(15), QStringLiteral("50 x 25"));
}

TEST_F(ControllerTest, MenuItemsAreFoundAtAnyDepth)
{
    start();
    QAction *style = findMenuItemByTag(controller->menu, 203);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->text(), QStringLiteral("Bright S&eams"));
    EXPECT_EQ(findMenuItemByTag(controller->menu, 999), nullptr);
    for (int tag : {101, 102, 103, 104})
        EXPECT_TRUE(findMenuItemByTag(controller->menu, tag)->isEnabled());

    QMenu top, middle, inner;
    QAction *deep = inner.addAction("deep");
    deep->setProperty("tag", 7);
    middle.addMenu(&inner);
    top.addMenu(&middle);
    QAction *later = top.addAction("later");
    later->setProperty("tag", 7);
    EXPECT_EQ(findMenuItemByTag(&top, 7), deep);
    setEnabledByTag(&top, 7, false);
    EXPECT_FALSE(deep->isEnabled());
    EXPECT_FALSE(later->isEnabled());
}

TEST_F(ControllerTest, IntSettingsShowInTheirMenuItems)
{
    start();
    QAction *invert = findMenuItemByTag(controller->menu, 7);
    EXPECT_FALSE(invert->isChecked());
    controller->toggleCheckbox(7);
    EXPECT_TRUE(invert->isChecked());
    EXPECT_EQ(intValue(viewWithTag(parts->window->centralWidget(), 7)), 1);
}

TEST(BoardViewIntake, RebuildFlagRules)
{
    BoardView view;
    view.didGlInit = 1;
    view.setWorkpieceSize(Size{0.0f, 0.0f});
    EXPECT_EQ(view.didGlInit, 1);
    view.setWorkpieceSize(Size{6.0f, 0.0f});
    EXPECT_EQ(view.didGlInit, 0);
    EXPECT_EQ(view.workpieceSize, (Size{6.0f, 0.0f}));

    view.didGlInit = 1;
    view.setBoardInvert(true);
    view.setBoardInvert(false);
    EXPECT_EQ(view.didGlInit, 0) << "the flag stays cleared";

    view.didGlInit = 1;
    view.setBoardThicknessAndBorder(2.0f, 3.0f);
    view.setMeshDisplayStyle(203);
    view.setAreaOfInterest(Point{0.5f, -0.25f});
    PrefsValues values;
    values.minPolys = 600;
    values.maxPolys = 22000;
    values.bgColor = Color{1.0f, 0.0f, 0.0f, 1.0f};
    view.setPrefsValues(&values);
    EXPECT_EQ(view.didGlInit, 1);
    EXPECT_EQ(view.viewingFocus, (Point{0.5f, -0.25f}));

    struct Case {
        float control;
        int count;
    } cases[] = {{0.5f, 11300}, {0.0f, 600}, {1.0f, 22000}, {-3.0f, 600}, {7.0f, 22000}};
    for (const Case &c : cases) {
        view.setMainPolygonCount(c.control);
        EXPECT_EQ(view.mainPolygonCount, c.count);
    }
    view.didGlInit = 1;
    view.setMainPolygonCount(7.0f);
    EXPECT_EQ(view.didGlInit, 1) << "same whole count: no rebuild";
    view.imageChanged();
    EXPECT_EQ(view.didGlInit, 0);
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
