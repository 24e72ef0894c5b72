// The watched picture rewritten again and again while the program polls on
// its own timer: after each burst of writes the program shows the last one.

#include "ControllerFixture.h"

#include <QBuffer>
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>
#include <atomic>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

// One PNG per write, told apart by its width.
QByteArray encodedPicture(int width)
{
    QImage image(width, 30, QImage::Format_RGB32);
    image.fill(qRgb(width % 256, 90, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Truncated and written in two halves, so that a poll may catch the file
// empty or half-written.
bool rewriteInPlace(const QString &path, const QByteArray &bytes, int pauseMicroseconds)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    const size_t half = size_t(bytes.size()) / 2;
    bool ok = writeAll(fd, bytes.constData(), half);
    ::usleep(useconds_t(pauseMicroseconds));
    ok = ok && writeAll(fd, bytes.constData() + half, size_t(bytes.size()) - half);
    return ::close(fd) == 0 && ok;
}

bool replaceByRename(const QString &path, const QByteArray &bytes)
{
    const QString fresh = path + QStringLiteral(".new");
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

// 20 bursts of 10 writes at random moments, a few milliseconds to a few
// polls apart, in place and by renaming a new file over the old one. The
// program counts its polls after the last write of a burst: by the third it
// must show that write.
TEST_F(ControllerTest, WatchShowsTheLastOfEveryBurstOfRewrites)
{
    constexpr int bursts = 20;
    constexpr int writesPerBurst = 10;
    std::vector<QByteArray> versions;
    for (int n = 0; n < bursts * writesPerBurst; n++)
        versions.push_back(encodedPicture(40 + n));
    const QString path = pictures.filePath("watched.png");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodedPicture(20));
    }
    start();
    takeIn(controller, path);
    ASSERT_EQ(controller->getImage()->size, (Size{20.0f, 30.0f}));

    int polls = 0;
    QObject::connect(controller->pictureWatch().filePollTimer(), &QTimer::timeout, controller, [&polls] { polls++; });
    std::mt19937 random(7);
    int written = 0;
    for (int burst = 0; burst < bursts; burst++) {
        SCOPED_TRACE(burst);
        std::vector<int> pausesMs(writesPerBurst);
        for (int &pause : pausesMs)
            pause = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 350 : int(random() % 20);
        std::atomic<bool> done{false};
        std::atomic<bool> failed{false};
        std::thread writer([&, first = written] {
            for (int n = 0; n < writesPerBurst; n++) {
                const QByteArray &bytes = versions[size_t(first + n)];
                const bool ok = (first + n) % 2 ? replaceByRename(path, bytes)
                                                : rewriteInPlace(path, bytes, pausesMs[size_t(n)] * 100);
                failed = failed || !ok;
                ::usleep(useconds_t(pausesMs[size_t(n)] * 1000));
            }
            done = true;
        });
        // The window polls and takes in while the writer paces its writes.
        const bool writerDone = waitUntil([&] { return done.load(); });
        writer.join();
        ASSERT_TRUE(writerDone);
        ASSERT_FALSE(failed);
        written += writesPerBurst;

        const Size last{float(40 + written - 1), 30.0f};
        const int pollsAtLastWrite = polls;
        ASSERT_TRUE(waitUntil(
            [&] { return controller->getImage()->size == last || polls - pollsAtLastWrite > 3; }))
            << "the file poll stopped";
        EXPECT_EQ(controller->getImage()->size, last) << "after " << polls - pollsAtLastWrite << " polls";
        EXPECT_EQ(controller->settings.picturePath, path);
    }
}

// A rewrite within the same step of the file system's clock leaves the
// modification time as it was: a take-in that close to the file's time is
// repeated once, and an older time is trusted.
TEST_F(ControllerTest, RewriteThatKeepsTheModificationTimeIsTakenInOnce)
{
    const QString path = pictures.filePath("coarse.png");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodedPicture(20));
    }
    start();
    takeIn(controller, path);
    struct stat taken;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &taken), 0);
    ASSERT_TRUE(rewriteInPlace(path, encodedPicture(50), 0));
    const struct timespec sameTime[2] = {taken.st_atim, taken.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), sameTime, 0), 0);

    int polls = 0;
    QObject::connect(controller->pictureWatch().filePollTimer(), &QTimer::timeout, controller, [&polls] { polls++; });
    ASSERT_TRUE(waitUntil([&] { return polls >= 3; })) << "the file poll stopped";
    EXPECT_EQ(controller->getImage()->size, (Size{50.0f, 30.0f}));

    // Three polls more, none of which reads the file again.
    const Picture *settled = controller->getImage();
    ASSERT_TRUE(waitUntil([&] { return polls >= 6; })) << "the file poll stopped";
    EXPECT_EQ(controller->getImage(), settled) << "a settled file is not read again";
}

// Taking in runs behind the window: the status bar says so meanwhile, and a
// newer request supersedes a take-in still running.
TEST_F(ControllerTest, NewerRequestSupersedesATakeInStillRunning)
{
    start();
    QImage noise(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); y++) {
        auto *row = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); x++)
            row[x] = qRgb((x * 7919 + y * 104729) % 251, (x ^ y) & 255, (x * y) % 253);
    }
    const QString big = pictures.filePath("big.jpg");
    ASSERT_TRUE(noise.save(big, "JPEG", 95));
    const QString small = writePicture("small.png", 30, 20);

    controller->setImagePath(big);
    EXPECT_TRUE(controller->pictureWatch().isTakingIn());
    EXPECT_EQ(parts->window->statusBar()->currentMessage(), QStringLiteral("Reading big.jpg…"));
    controller->setImagePath(small);
    ASSERT_TRUE(waitForTakeIn(controller));
    EXPECT_EQ(controller->settings.picturePath, small);
    EXPECT_EQ(controller->getImage()->size, (Size{30.0f, 20.0f}));
    EXPECT_EQ(text(Tag::ImageSize), QStringLiteral("30 x 20"));
    EXPECT_TRUE(parts->window->statusBar()->currentMessage().isEmpty());

    // The poll, too: the file being read changes, and the take-in starts again.
    controller->setImagePath(big);
    ASSERT_TRUE(controller->pictureWatch().isTakingIn());
    writePicture("big.jpg", 40, 10);
    setModificationTime(big, 1700000000);
    controller->pictureWatch().filePoll();
    ASSERT_TRUE(waitForTakeIn(controller));
    EXPECT_EQ(controller->getImage()->size, (Size{40.0f, 10.0f}));
    EXPECT_EQ(controller->settings.picturePath, big);
}
