/*
 * Checks getFileMod, which turns a local file's modification time into fractional seconds counted
 * from Unix time 978307200. It follows symbolic links, and it gives 0.0 for a missing file, a
 * non-local URL or an empty one.
 */
#include "system/FileTimes.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void setModificationTime(const QString &path, time_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    // Flags 0 makes utimensat follow a link at path, and a nonzero return fails the test.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

TEST(FileTimes, SecondsSinceTwoThousandOneFollowingLinks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // 500000000 ns is half a second, so 100 s past the origin reads 100.5; the next case shows
    // that times before the origin come out negative.
    setModificationTime(path, 978307200 + 100, 500000000);
    EXPECT_DOUBLE_EQ(getFileMod(QUrl::fromLocalFile(path)), 100.5);
    setModificationTime(path, 978307200 - 10, 0);
    EXPECT_DOUBLE_EQ(getFileMod(QUrl::fromLocalFile(path)), -10.0);

    const QString link = dir.filePath("link.png");
    ASSERT_EQ(::symlink(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    // The link's own time is never set, so -10.0 can only come from its target.
    EXPECT_DOUBLE_EQ(getFileMod(QUrl::fromLocalFile(link)), -10.0);

    EXPECT_EQ(getFileMod(QUrl::fromLocalFile(dir.filePath("missing.png"))), 0.0);
    EXPECT_EQ(getFileMod(QUrl(QStringLiteral("https://example.org/picture.png"))), 0.0);
    EXPECT_EQ(getFileMod(QUrl()), 0.0);
}
