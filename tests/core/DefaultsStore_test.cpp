#include "settings/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

ino_t inodeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// People keep dotfiles in repositories and link them into place: the save
// goes through the link to the real file, atomically, and the link stays.
TEST(DefaultsStore, ALinkToARegularFileIsWrittenThroughTheLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("dotfiles"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("config/ReliefView"));
    const QString target = dir.filePath("dotfiles/ReliefView.conf");
    const QString link = dir.filePath("config/ReliefView/ReliefView.conf");
    writeFile(target, "[General]\nKQPV_DPI=300\n");
    ASSERT_TRUE(QFile::link("../../dotfiles/ReliefView.conf", link));
    const ino_t before = inodeOf(target);

    DefaultsStore store(link);
    store.registerDefaults({{"KQPV_DPI", 144.0f}});
    EXPECT_EQ(store.objectForKey("KQPV_DPI"), QVariant(QStringLiteral("300")));
    store.setObjectForKey(72.5f, "KQPV_DPI");
    ASSERT_TRUE(store.synchronize());

    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    EXPECT_EQ(readFile(target), QByteArray("[General]\nKQPV_DPI=72.5\n"));
    EXPECT_NE(inodeOf(target), before) << "written in place rather than replaced whole";
    EXPECT_EQ(QDir(dir.filePath("dotfiles")).entryList(QDir::Files | QDir::Hidden), QStringList{"ReliefView.conf"});
}

// A file that turns into something else during the session is left as it
// is from then on, and the log says so once.
TEST(DefaultsStore, AFileReplacedByAFifoIsNeverWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ReliefView.conf");
    writeFile(path, "[General]\nKQPV_DPI=300\n");
    DefaultsStore store(path);
    store.registerDefaults({{"KQPV_DPI", 144.0f}});
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    testing::internal::CaptureStderr();
    store.setObjectForKey(72.0f, "KQPV_DPI");
    EXPECT_FALSE(store.synchronize()); // returns at once: the FIFO is never opened
    store.setObjectForKey(96.0f, "KQPV_DPI");
    EXPECT_FALSE(store.synchronize());
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());

    EXPECT_EQ(log.count(QStringLiteral("is not used: it is a FIFO, not a regular file")), 1) << log.toStdString();
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(store.objectForKey("KQPV_DPI"), QVariant(96.0f));
}
