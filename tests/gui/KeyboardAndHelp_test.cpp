// Every command from the keyboard: shortcuts and access keys in the menus,
// Help → Keyboard Shortcuts listing them, and F11 for full screen.

#include "ControllerFixture.h"
#include "app/widgets/KeyboardShortcuts.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>
#include <QWindow>
#include <set>

namespace {

class KeyboardTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        start();
        showActive();
    }

    // The key goes to the window as it comes; what it leaves queued for the
    // event loop has run when this returns.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(parts->window->windowHandle(), key, modifiers);
        EXPECT_TRUE(waitForQueuedWork());
    }

    QAction *item(const char *name) const { return parts->window->findChild<QAction *>(QLatin1String(name)); }

    QDialog *shortcutsWindow() const
    {
        return parts->window->findChild<QDialog *>(QStringLiteral("keyboardShortcutsDialog"));
    }

    // The rows of the open Keyboard Shortcuts window, as it shows them.
    QList<ShortcutRow> shownRows() const
    {
        QDialog *dialog = shortcutsWindow();
        auto *table = dialog ? dialog->findChild<QTableWidget *>() : nullptr;
        QList<ShortcutRow> rows;
        for (int row = 0; table && row < table->rowCount(); row++)
            rows.append({table->item(row, 0)->text(), table->item(row, 1)->text()});
        return rows;
    }
};

QString keyOf(const QAction *action)
{
    return QKeySequence::mnemonic(action->text()).toString();
}

} // namespace

bool operator==(const ShortcutRow &a, const ShortcutRow &b)
{
    return a.command == b.command && a.keys == b.keys;
}

// Each menu and each item in it has an access key of its own, no two items
// share a shortcut, and every command is in the menus.
TEST_F(KeyboardTest, EveryCommandHasKeysAndNoneAreShared)
{
    std::set<QString> titleKeys;
    std::set<QString> shortcuts;
    std::function<void(const QMenu *)> checkMenu = [&](const QMenu *menu) {
        std::set<QString> itemKeys;
        for (const QAction *item : menu->actions()) {
            if (item->isSeparator())
                continue;
            SCOPED_TRACE(item->text().toStdString());
            EXPECT_FALSE(keyOf(item).isEmpty());
            EXPECT_TRUE(itemKeys.insert(keyOf(item)).second) << "access key used twice";
            for (const QKeySequence &shortcut : item->shortcuts())
                EXPECT_TRUE(shortcuts.insert(shortcut.toString()).second) << "shortcut used twice";
            if (item->menu())
                checkMenu(item->menu());
        }
    };
    for (const QAction *title : controller->menu->actions()) {
        SCOPED_TRACE(title->text().toStdString());
        EXPECT_TRUE(titleKeys.insert(keyOf(title)).second);
        checkMenu(title->menu());
    }
    for (int tag : {Tag::Invert, Tag::Plankview, Tag::Open, Tag::SpinDown, Tag::SpinStop, Tag::SpinUp, Tag::TiltDown,
                    Tag::TiltUp, Tag::Reload, Tag::NextStyle, Tag::SmoothStyle, Tag::BandedStyle, Tag::BrightSeamsStyle,
                    Tag::BrightBandsStyle}) {
        const QAction *item = findMenuItemByTag(controller->menu, tag);
        ASSERT_NE(item, nullptr) << tag;
        EXPECT_FALSE(item->shortcut().isEmpty()) << tag;
    }
}

// F1 shows the list read from the menu items; a shortcut changed since
// shows changed the next time.
TEST_F(KeyboardTest, HelpListsTheKeysOfEveryMenuCommand)
{
    press(Qt::Key_F1);
    const QList<ShortcutRow> rows = shownRows();
    EXPECT_EQ(rows, keyboardShortcuts(controller->menu));
    for (const ShortcutRow &row : rows)
        EXPECT_FALSE(row.keys.isEmpty()) << row.command.toStdString();
    const QList<ShortcutRow> some = {
        {"File › Open…", "Ctrl+O"},
        {"File › Open Recent › Clear Menu", "Alt+F, R, C"},
        {"View › Display Style › Bright Bands", "Ctrl+4"},
        {"View › Full Screen", "F11"},
        {"View › Preferences", "Ctrl+,"},
        {"Help › Keyboard Shortcuts", "F1"},
    };
    for (const ShortcutRow &row : some)
        EXPECT_TRUE(rows.contains(row)) << row.command.toStdString();

    item("reloadAction")->setShortcut(QKeySequence(QStringLiteral("F5")));
    item("quitAction")->setShortcut(QKeySequence());
    QTest::keyClick(shortcutsWindow()->windowHandle(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(shortcutsWindow(), nullptr);
    press(Qt::Key_F1);
    const QList<ShortcutRow> changed = shownRows();
    EXPECT_TRUE(changed.contains(ShortcutRow{"File › Reload Picture", "F5"}));
    EXPECT_TRUE(changed.contains(ShortcutRow{"File › Quit", "Alt+F, Q"}));
}

TEST_F(KeyboardTest, F11SwitchesFullScreenOnAndOff)
{
    QAction *fullScreen = item("fullScreenAction");
    press(Qt::Key_F11);
    EXPECT_TRUE(parts->window->isFullScreen());
    EXPECT_TRUE(fullScreen->isChecked());
    press(Qt::Key_F11);
    EXPECT_FALSE(parts->window->isFullScreen());
    EXPECT_FALSE(fullScreen->isChecked());
    // The check mark follows the window, however it changes.
    parts->window->showFullScreen();
    EXPECT_TRUE(fullScreen->isChecked());
    parts->window->showNormal();
    EXPECT_FALSE(fullScreen->isChecked());
}
