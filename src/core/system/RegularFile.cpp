/*
 * Classifies what stands at a path and reads a regular file whole without blocking on a special
 * file. checkRegularFile stats the path; readRegularFile opens it first and classifies the open
 * descriptor, so the kind and the bytes come from one file.
 */
#include "system/RegularFile.h"

#include "system/FileNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileCheck systemRefusal(int error)
{
    // Both errors mean nothing is at the path, so no system text is kept.
    if (error == ENOENT || error == ENOTDIR)
        return FileCheck{FileKind::Missing, QString()};
    return FileCheck{FileKind::Unreadable, QString::fromLocal8Bit(std::strerror(error))};
}

FileKind kindOf(const struct stat &status, qint64 maxBytes)
{
    if (S_ISDIR(status.st_mode))
        return FileKind::Folder;
    if (S_ISFIFO(status.st_mode))
        return FileKind::Fifo;
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return FileKind::Device;
    // Order matters: any type not caught by the earlier tests, not only a socket, is reported as
    // Socket.
    if (!S_ISREG(status.st_mode))
        return FileKind::Socket;
    // A size exactly equal to maxBytes still counts as Regular.
    return status.st_size > maxBytes ? FileKind::TooLarge : FileKind::Regular;
}

} // namespace

FileCheck checkRegularFile(const QString &path, qint64 maxBytes)
{
    struct stat status;
    if (::stat(fileNameToBytes(path).constData(), &status) != 0)
        return systemRefusal(errno);
    return FileCheck{kindOf(status, maxBytes), QString()};
}

FileCheck readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes)
{
    bytes->clear();
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    const int fd = ::open(fileNameToBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A socket, for one, cannot be opened at all: say what it is.
        const int error = errno;
        const FileCheck check = checkRegularFile(path, maxBytes);
        // A path that stats as regular but fails to open reports the open's own error.
        return check.ok() ? systemRefusal(error) : check;
    }
    FileCheck check;
    struct stat status;
    if (::fstat(fd, &status) != 0)
        check = systemRefusal(errno);
    else
        check.kind = kindOf(status, maxBytes);
    if (check.ok()) {
        bytes->resize(qsizetype(status.st_size));
        qsizetype done = 0;
        while (done < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + done, size_t(bytes->size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                check = systemRefusal(errno);
                break;
            }
            // End of file before st_size bytes means the file shrank; truncate keeps what was
            // read.
            if (n == 0)
                break;
            done += n;
        }
        bytes->truncate(done);
    }
    ::close(fd);
    if (!check.ok())
        bytes->clear();
    return check;
}

bool isRegularFile(const QString &path)
{
    // With the largest limit, TooLarge cannot arise.
    return checkRegularFile(path, std::numeric_limits<qint64>::max()).kind == FileKind::Regular;
}

QString sizeInWords(qint64 bytes)
{
    // Only exact multiples of a gigabyte use GB; 1.5 GB gives "1536 MB", and under 1 MB gives "0
    // MB".
    if (bytes >= qint64(1) << 30 && bytes % (qint64(1) << 30) == 0)
        return QStringLiteral("%1 GB").arg(bytes >> 30);
    return QStringLiteral("%1 MB").arg(bytes >> 20);
}
