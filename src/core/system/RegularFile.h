#pragma once

#include <QByteArray>
#include <QString>

// What stands at a path, as far as reading it whole is concerned.
enum class FileKind {
    Regular,    // a regular file within the size limit
    Missing,    // nothing there (or a part of the path is no folder)
    Folder,
    Fifo,
    Device,
    Socket,
    TooLarge,   // a regular file beyond the size limit
    Unreadable, // the system refused; see systemError
};

struct FileCheck {
    FileKind kind = FileKind::Regular;
    QString systemError; // the system's words, for Unreadable

    bool ok() const { return kind == FileKind::Regular; }
};

// Symbolic links are followed. A special file (FIFO, device, socket) is
// opened without waiting and never read, so nothing here blocks.
FileCheck checkRegularFile(const QString &path, qint64 maxBytes);
// Reads the whole file into bytes when the check passes; a file cut short
// while it is read gives what it held.
FileCheck readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes);

// True for a regular file (after links) of any size.
bool isRegularFile(const QString &path);

// "4 MB", "1 GB": a size limit in plain words.
QString sizeInWords(qint64 bytes);
