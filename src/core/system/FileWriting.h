#pragma once

#include <QString>
#include <functional>

class QIODevice;

enum class WriteStatus { Written, Failed, Cancelled };

struct WriteOutcome {
    WriteStatus status = WriteStatus::Written;
    QString failure;      // in plain words, when it failed
    bool inPlace = false; // written into a pipe or device: what went out before a failure stays out
};

// The name that stands for the standard output.
inline const QString standardOutputName = QStringLiteral("-");

// Writes to `path` with `write`, which puts the whole content into the device
// it is given. A regular file is written through a temporary file beside it
// that replaces it only once complete: a failure or a cancelled write leaves
// no partial file and any old file as it was. An existing pipe or character
// device, and "-" (the standard output), are written into as they stand; a
// folder, a socket or a disk device is refused.
using DeviceWriter = std::function<WriteOutcome(QIODevice &)>;
WriteOutcome writeFileThrough(const QString &path, const DeviceWriter &write);
