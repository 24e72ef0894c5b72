/*
 * Keeps the list of recent pictures in the defaults store under its own key, newest first and at
 * most ten paths, and cleans whatever the file gives back.
 */
#include "settings/RecentPictures.h"

#include "settings/DefaultsStore.h"

#include <QDir>

QStringList withRecentPicture(QStringList recent, const QString &path)
{
    // Removing before prepending moves an existing path to the front instead of listing it twice;
    // an eleventh path drops the oldest.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > maxRecentPictures)
        recent.removeLast();
    return recent;
}

void registerRecentPictures(DefaultsStore *store)
{
    // An empty list as the fallback gives the key a list type in the store.
    store->registerDefaults({{recentPicturesKey, QStringList()}});
}

QStringList readRecentPictures(const KeyedValues *store)
{
    // A list of one is read back from the file as a plain string.
    const QVariant stored = store->objectForKey(recentPicturesKey);
    const int type = stored.typeId();
    if (type != QMetaType::QStringList && type != QMetaType::QString)
        return {};
    QStringList recent;
    // A plain string becomes a one-element list; relative paths and repeats are dropped, and at
    // most ten are kept.
    for (const QString &path : stored.toStringList()) {
        if (QDir::isAbsolutePath(path) && !recent.contains(path) && recent.size() < maxRecentPictures)
            recent.append(path);
    }
    return recent;
}

void writeRecentPictures(DefaultsStore *store, const QStringList &recent)
{
    if (recent.isEmpty())
        store->removeObjectForKey(recentPicturesKey);
    else
        store->setObjectForKey(recent, recentPicturesKey);
}
