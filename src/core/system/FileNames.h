#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

class QUrl;

// File names on Linux are bytes, nearly always UTF-8 but not necessarily.
// The program holds a path as a QString in which every byte that is no part
// of valid UTF-8 stands as the lone surrogate U+DC80 + (byte - 0x80), so any
// name on disk becomes text and turns back into the very same bytes; a valid
// UTF-8 name reads as it always did. Qt's own conversions replace such bytes
// and lose the name, so every path that reaches the system goes through here.

QString fileNameFromBytes(QByteArrayView bytes);
QByteArray fileNameToBytes(const QString &path);

// The local file a file URL names. Another program (a drag from a file
// manager) sends a name that is no UTF-8 percent-encoded byte by byte
// ("%E9"), which QUrl::toLocalFile would read as UTF-8.
QString fileNameFromUrl(const QUrl &url);

// The path as the user sees it: each byte that is no UTF-8 shown as U+FFFD,
// as the toolkit's file panel lists it.
QString shownPath(const QString &path);
// The last part of the path, as shown.
QString shownFileName(const QString &path);

// The absolute, clean form of a path, taken relative to the working folder
// read as bytes.
QString absoluteFileName(const QString &path);

// The paths of the entries of a folder whose names are no UTF-8, which the
// toolkit's own listings (and so its file panel) leave out, in the order of
// their shown names.
QStringList entriesNamedInOtherBytes(const QString &folder);
