// File → Open Recent driven from the keyboard: the list the menu shows, the
// settings file that keeps it, and what opens and clears it.

#include "ControllerFixture.h"
#include "settings/RecentPictures.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QWindow>

namespace {

class OpenRecentTest : public ControllerTest {
protected:
    // Types keys one after another, as into whatever menu is open. Each has
    // been handled, with what it queued and a picture it opened, before the
    // next.
    void press(std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys)
    {
        for (const auto &[key, modifiers] : keys) {
            QTest::keyClick(parts->window->windowHandle(), key, modifiers);
            EXPECT_TRUE(waitForQueuedWork());
            EXPECT_TRUE(waitForTakeIn(controller));
        }
    }

    // Alt+F, R: the Open Recent menu as it shows, each item's text and
    // whether it can be chosen; the menu stays open.
    QStringList openRecentMenu()
    {
        press({{Qt::Key_F, Qt::AltModifier}, {Qt::Key_R, Qt::NoModifier}});
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        EXPECT_NE(menu, nullptr);
        QStringList items;
        for (const QAction *item : menu ? menu->actions() : QList<QAction *>()) {
            if (!item->isSeparator())
                items.append(item->text() + (item->isEnabled() ? "" : " (greyed)"));
        }
        return items;
    }

    QVariant storedList()
    {
        EXPECT_TRUE(controller->defaults->synchronize());
        return QSettings(home.settingsFile(), QSettings::IniFormat).value(recentPicturesKey);
    }
};

} // namespace

TEST_F(OpenRecentTest, TheTenLastOpenedNewestFirstKeptInTheSettingsFileAndOpenedByKey)
{
    start();
    QStringList opened;
    for (int n = 1; n <= 12; n++) {
        opened.prepend(writePicture(QStringLiteral("p%1.png").arg(n), 10 + n, 10));
        takeIn(controller, opened.first());
        if (n == 11) { // a file that gives no picture is not listed
            const QString broken = pictures.filePath("broken.png");
            QFile(broken).open(QIODevice::WriteOnly);
            takeIn(controller, broken);
        }
    }
    const QStringList ten = opened.mid(0, 10);
    EXPECT_EQ(controller->pictureWatch().recentPictures(), ten);
    ASSERT_TRUE(QFile::remove(pictures.filePath("p5.png")));

    showActive();
    EXPECT_EQ(openRecentMenu(), (QStringList{"&1 p12.png", "&2 p11.png", "&3 p10.png", "&4 p9.png", "&5 p8.png",
                                             "&6 p7.png", "&7 p6.png", "&8 p5.png (greyed)", "&9 p4.png",
                                             "1&0 p3.png", "&Clear Menu"}));
    press({{Qt::Key_3, Qt::NoModifier}});
    EXPECT_EQ(controller->settings.picturePath, ten.at(2));
    EXPECT_EQ(text(Tag::ImagePath), QStringLiteral("p10.png"));
    const QStringList reordered = QStringList{ten.at(2), ten.at(0), ten.at(1)} + ten.mid(3);
    EXPECT_EQ(controller->pictureWatch().recentPictures(), reordered);

    // Kept apart from the table, which is saved as before.
    EXPECT_EQ(storedList().toStringList(), reordered);
    QSettings saved(home.settingsFile(), QSettings::IniFormat);
    for (const SettingRow &row : settingRows())
        EXPECT_TRUE(saved.contains(row.key));

    // The next start lists the same pictures. (Taking in the stored picture
    // at start-up opens nothing new: see Controller_test's saved keys.)
    parts.reset();
    start();
    EXPECT_EQ(controller->pictureWatch().recentPictures(), reordered);
}

TEST_F(OpenRecentTest, ClearMenuEmptiesTheListAndTheStoredKey)
{
    start();
    const QString path = writePicture("kept.png", 20, 10);
    takeIn(controller, path);
    ASSERT_TRUE(storedList().isValid());

    showActive();
    EXPECT_EQ(openRecentMenu(), (QStringList{"&1 kept.png", "&Clear Menu"}));
    press({{Qt::Key_C, Qt::NoModifier}});
    EXPECT_TRUE(controller->pictureWatch().recentPictures().isEmpty());
    EXPECT_FALSE(storedList().isValid());
    EXPECT_EQ(controller->settings.picturePath, path);

    // A reload by the file poll is no new opening.
    setModificationTime(path, 1000000000);
    controller->pictureWatch().filePoll();
    EXPECT_TRUE(controller->pictureWatch().recentPictures().isEmpty());
    EXPECT_EQ(openRecentMenu(), QStringList{"&Clear Menu (greyed)"});
    press({{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Escape, Qt::NoModifier}});
}

// Names alike are told apart by their folders, and an ampersand in a name
// is shown as it is rather than taken for an access key.
TEST_F(OpenRecentTest, ItemsNameTheirFilesUnmistakably)
{
    start();
    ASSERT_TRUE(QDir(pictures.path()).mkpath("a"));
    ASSERT_TRUE(QDir(pictures.path()).mkpath("b"));
    const QString inA = writePicture("a/same.png", 10, 10);
    const QString inB = writePicture("b/same.png", 10, 10);
    const QString ampersand = writePicture("salt & pepper.png", 10, 10);
    for (const QString &path : {inA, inB, ampersand})
        takeIn(controller, path);
    showActive();
    EXPECT_EQ(openRecentMenu(), (QStringList{"&1 salt && pepper.png", "&2 same.png — " + QFileInfo(inB).path(),
                                             "&3 same.png — " + QFileInfo(inA).path(), "&Clear Menu"}));
    press({{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Escape, Qt::NoModifier}});
}
