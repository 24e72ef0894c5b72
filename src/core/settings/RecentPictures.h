#pragma once

#include <QString>
#include <QStringList>

class DefaultsStore;
class KeyedValues;

// The pictures opened last, newest first, kept in the settings file under a
// key of their own beside the settings table's.
inline const QString recentPicturesKey = QStringLiteral("KQPV_RECENTPICTURES");
constexpr int maxRecentPictures = 10;

// `recent` with `path` moved or added to the front, cut to the ten newest.
QStringList withRecentPicture(QStringList recent, const QString &path);

// Registers the key (no pictures by default) so that the store keeps and
// saves it.
void registerRecentPictures(DefaultsStore *store);

// The stored list, checked: a value that is no list of absolute paths
// (a hand-edited or damaged file) gives only the entries that are.
QStringList readRecentPictures(const KeyedValues *store);

// Stores the list; an empty one removes the key from the file.
void writeRecentPictures(DefaultsStore *store, const QStringList &recent);
