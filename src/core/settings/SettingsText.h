#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QStringList>
#include <QVariant>
#include <optional>

// The settings file's text, in the INI dialect that QSettings reads and
// writes, handled here without QSettings: when it parses a file, QSettings
// turns every "@Variant(...)" value into an object of whatever type and
// depth the file describes (tens of thousands of nested lists overflow the
// stack), and it parses the whole file again before each save. Here a value
// stays text until the program asks for one of the few types it stores.

// The raw text of each value outside any group (before the first group
// header, or under [General]), last one winning, with nothing unescaped.
// Keys are matched as written: the program's keys are plain names.
QMap<QString, QByteArray> topLevelSettings(QByteArrayView fileText);

// A value's text unescaped: its parts split at commas outside quotes, or
// one part. Text that is no UTF-8 keeps its bytes as FileNames.h does.
struct SettingsValueText {
    QStringList parts;
    bool isList = false;
};
SettingsValueText unescapeSettingsValue(QByteArrayView raw);

// A value of the given type from its raw text, or nothing when the text
// holds no such value: a byte array must be "@ByteArray(...)"; a string list
// is a list, one string or "@Invalid()" (the empty list); a number, a
// string or anything else is one plain string (kept as text; whoever reads
// it checks the number). Any other "@..." form (@Variant, @Rect, @DateTime)
// is never decoded.
std::optional<QVariant> readSettingsValue(QByteArrayView raw, int typeId);

// The text of a file holding these values outside any group, byte for byte
// as QSettings writes them, except that a float is written as the shortest
// text that reads back to it (0.6, not 0.60000002384185791) and a byte
// kept from a file name that is no UTF-8 is written as an escape that reads
// back to it.
QByteArray settingsFileText(const QVariantMap &values);
