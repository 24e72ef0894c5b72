/*
 * Walks a menu bar recursively, listing each visible command with its menu path and either its own
 * shortcuts or the chain of access keys that reaches it, then shows the list in a read-only
 * two-column table. Menu text loses its '&' marks for display while the marked letters become the
 * keys. An open dialog found under the parent is raised instead of building another.
 */
#include "app/widgets/KeyboardShortcuts.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString dialogName = QStringLiteral("keyboardShortcutsDialog");

QString plainText(const QAction *action)
{
    QString text = action->text();
    // A doubled '&' is a literal one: it is parked as a control character while the single marks
    // go, then put back, so "Save && &Close" becomes "Save & Close".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x1f"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x1f'), QLatin1Char('&'));
    return text;
}

// The letter an item's text marks for the keyboard ("Open &Recent" → "R").
QString accessKey(const QAction *action)
{
    // The mnemonic comes back with its modifier, e.g. "Alt+R"; the part after the last '+' is
    // kept, empty when the text marks no letter.
    return QKeySequence::mnemonic(action->text()).toString(QKeySequence::NativeText).section(QLatin1Char('+'), -1);
}

void addRows(const QMenu *menu, const QString &path, const QString &keys, QList<ShortcutRow> *rows)
{
    for (const QAction *action : menu->actions()) {
        // Hidden items are left out along with separators; a submenu is walked in place of a row,
        // its items taking its path and key chain.
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QString command = path + QStringLiteral(" › ") + plainText(action);
        const QString key = accessKey(action);
        // E.g. keys "Alt+F" and key "R" give "Alt+F, R"; an item with no access key gets no chain.
        const QString reach = key.isEmpty() ? QString() : keys + QStringLiteral(", ") + key;
        if (action->menu()) {
            addRows(action->menu(), command, reach, rows);
            continue;
        }
        QStringList shortcuts;
        for (const QKeySequence &shortcut : action->shortcuts())
            shortcuts.append(shortcut.toString(QKeySequence::NativeText));
        // Shortcuts, joined with " or ", win over the key chain; with neither the keys cell is
        // empty.
        rows->append({command, shortcuts.isEmpty() ? reach : shortcuts.join(QStringLiteral(" or "))});
    }
}

} // namespace

QList<ShortcutRow> keyboardShortcuts(const QMenuBar *menuBar)
{
    QList<ShortcutRow> rows;
    for (const QAction *title : menuBar->actions()) {
        // Only titles that hold a menu and are visible are walked; the title's mnemonic starts the
        // key chain of everything below it.
        if (title->menu() && title->isVisible()) {
            const QKeySequence key = QKeySequence::mnemonic(title->text());
            addRows(title->menu(), plainText(title), key.toString(QKeySequence::NativeText), &rows);
        }
    }
    return rows;
}

void showKeyboardShortcuts(QWidget *parent, const QMenuBar *menuBar)
{
    if (auto *open = parent->findChild<QDialog *>(dialogName)) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(dialogName);
    // Deleting on close also means the next call finds no dialog and builds a fresh list.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QObject::tr("Keyboard Shortcuts"));

    // Read once here, so the table shows the menus as they are when the dialog opens.
    const QList<ShortcutRow> rows = keyboardShortcuts(menuBar);
    auto *table = new QTableWidget(int(rows.size()), 2, dialog);
    table->setHorizontalHeaderLabels({QObject::tr("Command"), QObject::tr("Keys")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < rows.size(); row++) {
        table->setItem(row, 0, new QTableWidgetItem(rows.at(row).command));
        table->setItem(row, 1, new QTableWidgetItem(rows.at(row).keys));
    }
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    table->horizontalHeader()->setStretchLastSection(true);

    auto *note = new QLabel(QObject::tr("Tab and Shift+Tab move between the controls of the panels; a slider "
                                        "moves with the arrow keys, Page Up, Page Down, Home and End."),
                            dialog);
    note->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(table);
    layout->addWidget(note);
    layout->addWidget(buttons);
    dialog->resize(table->horizontalHeader()->length() + 60, 480);
    dialog->show();
}
