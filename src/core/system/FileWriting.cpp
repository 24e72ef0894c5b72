#include "system/FileWriting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

WriteOutcome failed(const QString &reason)
{
    return WriteOutcome{WriteStatus::Failed, reason};
}

// What stands at the target, links followed.
enum class TargetKind { Nothing, Regular, Folder, Stream, Socket, BlockDevice };

TargetKind targetKind(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return TargetKind::Nothing;
    if (S_ISDIR(status.st_mode))
        return TargetKind::Folder;
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))
        return TargetKind::Stream;
    if (S_ISSOCK(status.st_mode))
        return TargetKind::Socket;
    if (S_ISBLK(status.st_mode))
        return TargetKind::BlockDevice;
    return TargetKind::Regular;
}

// A pipe, a terminal or a device is written into as it stands, the way cp
// does: replacing it would leave whoever reads it waiting for ever. What was
// written before a failure cannot be taken back there.
// `name` says what the stream is to its user: "the standard output".
WriteOutcome writeIntoStream(int descriptor, const QString &name, const DeviceWriter &write)
{
    // Sequential, with no seeking: a device such as /dev/full has no position.
    QFile stream;
    if (!stream.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return failed(stream.errorString());
    WriteOutcome outcome = write(stream);
    outcome.inPlace = true;
    // A pipe whose reader has closed it stands in error; the write that met
    // it says no more than that it failed.
    struct pollfd watched = {descriptor, POLLOUT, 0};
    if (outcome.status == WriteStatus::Failed && ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLERR))
        outcome.failure = QStringLiteral("the reader of %1 went away").arg(name);
    return outcome;
}

} // namespace

WriteOutcome writeFileThrough(const QString &path, const DeviceWriter &write)
{
    if (path == standardOutputName)
        return writeIntoStream(STDOUT_FILENO, QStringLiteral("the standard output"), write);

    switch (targetKind(path)) {
    case TargetKind::Folder:
        return failed(QStringLiteral("a folder of that name is in the way"));
    case TargetKind::Socket:
        return failed(QStringLiteral("a socket of that name is in the way"));
    case TargetKind::BlockDevice:
        return failed(QStringLiteral("it is a disk device; a file is never written over a disk"));
    case TargetKind::Stream: {
        // Opening a pipe waits for its reader, as any writer's does.
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        if (descriptor < 0)
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
        const WriteOutcome outcome = writeIntoStream(descriptor, QStringLiteral("the pipe"), write);
        ::close(descriptor);
        return outcome;
    }
    case TargetKind::Nothing:
    case TargetKind::Regular:
        break;
    }

    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists())
        return failed(QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder.filePath())));
    if (!folder.isDir())
        return failed(QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(folder.filePath())));

    QSaveFile file(path);
    // Unbuffered: a full disk shows at the write that meets it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(QStringLiteral("cannot write into the folder %1: %2")
                          .arg(QDir::toNativeSeparators(folder.filePath()), file.errorString()));
    const WriteOutcome outcome = write(file);
    if (outcome.status != WriteStatus::Written) {
        file.cancelWriting();
        return outcome;
    }
    if (!file.commit())
        return failed(file.errorString());
    return outcome;
}

