#pragma once

#include <QList>
#include <QString>

class QMenuBar;
class QWidget;

struct ShortcutRow {
    QString command; // the menu path, "File › Open…"
    QString keys;    // "Ctrl+O", or the menus' access keys, "Alt+F, R, C"
};

// Every command in the menu bar, in menu order, with the keys that run it:
// its own shortcuts, or else the access keys that reach it through the
// menus. Read from the items themselves, so the list follows any change.
QList<ShortcutRow> keyboardShortcuts(const QMenuBar *menuBar);

// Shows the list in a window of its own beside `parent` (one at a time; a
// second call brings it to the front).
void showKeyboardShortcuts(QWidget *parent, const QMenuBar *menuBar);
