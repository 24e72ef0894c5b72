#pragma once

#include <QString>

class DefaultsStore;
class QMainWindow;

// The window's size and position and the panels' layout, kept in the
// settings file under keys of their own beside the settings table's.
inline const QString windowGeometryKey = QStringLiteral("KQPV_WINDOWGEOMETRY");
inline const QString windowStateKey = QStringLiteral("KQPV_WINDOWSTATE");

// Registers the two keys (nothing stored by default) so that the store keeps
// and saves them.
void registerWindowLayout(DefaultsStore *store);

// Gives the window the layout saved last. With nothing stored, or nothing
// the toolkit can read (a damaged file), the window keeps the layout of the
// interface file.
void restoreWindowLayout(QMainWindow *window, const DefaultsStore *store);

void saveWindowLayout(const QMainWindow *window, DefaultsStore *store);
