/*
 * Saves the main window's geometry and its toolbar and dock state as byte arrays under two store
 * keys, and restores each on its own.
 */
#include "app/widgets/WindowLayout.h"

#include "settings/DefaultsStore.h"

#include <QMainWindow>

void registerWindowLayout(DefaultsStore *store)
{
    store->registerDefaults({{windowGeometryKey, QByteArray()}, {windowStateKey, QByteArray()}});
}

void restoreWindowLayout(QMainWindow *window, const DefaultsStore *store)
{
    // The toolkit checks what it reads and keeps the window on a screen.
    const QVariant geometry = store->objectForKey(windowGeometryKey);
    // A value of any other type is skipped, leaving the window as it is.
    if (geometry.typeId() == QMetaType::QByteArray)
        window->restoreGeometry(geometry.toByteArray());
    const QVariant state = store->objectForKey(windowStateKey);
    if (state.typeId() == QMetaType::QByteArray)
        window->restoreState(state.toByteArray());
}

void saveWindowLayout(const QMainWindow *window, DefaultsStore *store)
{
    store->setObjectForKey(window->saveGeometry(), windowGeometryKey);
    store->setObjectForKey(window->saveState(), windowStateKey);
}
