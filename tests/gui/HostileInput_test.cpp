// Hostile input, tried as anyone who can put a file in the user's folders
// would. Where the fault was a hang or a crash the real program runs as a
// process, and the harness gives each run a time limit: a run that does not
// end is the fault.

#include "ControllerFixture.h"
#include "system/FileNames.h"
#include "app/widgets/PictureDrop.h"
#include "app/widgets/RecentPicturesMenu.h"

#include <QApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Far beyond the second or two a run takes.
constexpr int runLimitMs = 30000;

struct ProgramRun {
    bool ended = false;   // within the limit
    int exitCode = -1;    // -1 for a crash
    QString title;        // of the window, once it showed
    QString log;
};

// printf's octal escape for every byte that is no plain ASCII, so a name in
// any bytes passes through the shell (QProcess would pass it as UTF-8).
QByteArray shellEscaped(const QByteArray &bytes)
{
    QByteArray escaped;
    for (const char c : bytes)
        escaped += uchar(c) >= 0x80 || c == '\\' || c == '%'
                       ? "\\" + QByteArray::number(uchar(c), 8).rightJustified(3, '0')
                       : QByteArray(1, c);
    return escaped;
}

// Starts the program on the picture named (in bytes), waits for its window
// and until `ready` holds for the run so far (its window's title, what it
// has logged), then asks it to quit.
ProgramRun runProgram(const QByteArray &picture, const std::function<bool(const ProgramRun &)> &ready)
{
    QProcess program;
    if (picture.isEmpty())
        program.start(QStringLiteral(RELIEFVIEW_BINARY), {});
    else
        program.start(QStringLiteral("/bin/sh"), {"-c", "exec \"$0\" \"$(printf \"$1\")\"", RELIEFVIEW_BINARY,
                                                  QString::fromLatin1(shellEscaped(picture))});
    ProgramRun run;
    if (!program.waitForStarted())
        return run;
    const QString window = waitForWindowOf(program, runLimitMs);
    QByteArray log;
    if (!window.isEmpty()) {
        (void)waitUntil(
            [&] {
                run.title = xdotool({"getwindowname", window});
                log += program.readAllStandardError();
                run.log = QString::fromLocal8Bit(log);
                return ready(run) || program.state() != QProcess::Running;
            },
            runLimitMs, lookMs);
        run.title = xdotool({"getwindowname", window});
        signalProgram(program, SIGTERM);
    }
    run.ended = program.waitForFinished(runLimitMs);
    if (!run.ended) {
        program.kill();
        program.waitForFinished(-1);
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.log = QString::fromLocal8Bit(log + program.readAllStandardError());
    return run;
}

// What the file system says of a path, with or without following links.
struct NodeState {
    bool exists;
    dev_t device;
    ino_t inode;
    mode_t mode;
    dev_t deviceNumber;
    off_t size;
    timespec modified;

    bool operator==(const NodeState &o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && mode == o.mode &&
               deviceNumber == o.deviceNumber && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

NodeState nodeState(const QString &path, bool followLinks)
{
    struct stat s;
    const QByteArray name = QFile::encodeName(path);
    if ((followLinks ? ::stat(name.constData(), &s) : ::lstat(name.constData(), &s)) != 0)
        return NodeState{false, 0, 0, 0, 0, 0, {}};
    return NodeState{true, s.st_dev, s.st_ino, s.st_mode, s.st_rdev, s.st_size, s.st_mtim};
}

// A value QSettings would turn into that many lists, each holding the next.
QByteArray nestedVariant(int depth)
{
    QByteArray text = "@Variant(";
    text.reserve(9 + 17 * (depth + 1) + 1);
    for (int n = 0; n < depth; n++)
        text += "\\0\\0\\0\\t\\0\\0\\0\\x1"; // a list (type 9) of one element
    return text + "\\0\\0\\0\\t\\0\\0\\0\\0)";   // an empty list
}

} // namespace

// A settings file that is no regular file, or too large to be one of ours,
// is neither read nor written: the program starts on its defaults, says why
// once, quits when asked, and leaves the file (and what a link points at)
// exactly as it was.
TEST(HostileInput, SettingsFilesThatAreNoRegularFileAreLeftAsTheyAre)
{
    QTemporaryDir nodes;
    const QByteArray big = "[General]\nKQPV_TILT=0.3\n" + QByteArray(5 * 1024 * 1024, '#');
    int socketFd = -1;
    const struct {
        const char *what;
        std::function<bool(const QString &)> make; // false: cannot be made here
        const char *reason;
    } kinds[] = {
        {"a FIFO", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         "it is a FIFO, not a regular file"},
        {"a link to a FIFO",
         [&](const QString &path) {
             const QString fifo = nodes.filePath("fifo");
             return ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 && QFile::link(fifo, path);
         },
         "it is a FIFO, not a regular file"},
        {"a link to a device",
         [&](const QString &path) {
             // A node of our own, like /dev/null: the real one must never be
             // at stake should the fault come back while the test runs as root.
             const QString device = nodes.filePath("null");
             if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0)
                 return QFile::link(device, path);
             return ::geteuid() != 0 && QFile::link(QStringLiteral("/dev/null"), path);
         },
         "it is a device, not a regular file"},
        {"a socket",
         [&](const QString &path) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = QFile::encodeName(path);
             if (size_t(name.size()) >= sizeof address.sun_path)
                 return false;
             std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
             socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             return ::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
         },
         "it is a socket, not a regular file"},
        {"a folder", [](const QString &path) { return QDir().mkpath(path); }, "it is a folder"},
        {"a file of 5 MB",
         [&](const QString &path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write(big) == big.size();
         },
         "it is larger than the 4 MB a settings file may be"},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.what);
        ScopedConfigHome home;
        const QString settings = home.settingsFile();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
        if (!kind.make(settings)) {
            // Only a device node may be out of reach (making one needs the right to).
            EXPECT_STREQ(kind.what, "a link to a device");
            std::printf("%s cannot be made here; not tried\n", kind.what);
            continue;
        }
        const NodeState link = nodeState(settings, false);
        const NodeState target = nodeState(settings, true);

        // Once the store has given the file up, the quit's save is the one
        // that must leave it alone.
        const QString said = QStringLiteral("Settings file %1 is not used: %2.").arg(settings, kind.reason);
        const ProgramRun run = runProgram({}, [&](const ProgramRun &sofar) { return sofar.log.contains(said); });
        EXPECT_TRUE(run.ended) << "the program did not quit when asked";
        EXPECT_EQ(run.exitCode, 0) << run.log.toStdString();
        EXPECT_FALSE(run.title.isEmpty()) << "no window";
        EXPECT_EQ(run.log.count(said), 1) << run.log.toStdString();
        EXPECT_TRUE(nodeState(settings, false) == link);
        EXPECT_TRUE(nodeState(settings, true) == target);
        if (socketFd >= 0)
            ::close(socketFd);
        socketFd = -1;
    }
}

// An unknown key holding tens of thousands of nested lists overflowed the
// stack at every start; the same in a known key gives that key's default.
TEST(HostileInput, SettingsValuesAreNeverDecodedIntoObjects)
{
    ScopedConfigHome home;
    ASSERT_TRUE(QDir().mkpath(home.path() + "/ReliefView"));
    const QByteArray content =
        "[General]\nKQPV_TILT=0.3\nKQPV_ZOOM=" + nestedVariant(1000) + "\nJUNK=" + nestedVariant(80000) + "\n";
    EXPECT_GT(content.size(), 1'300'000);
    writeFileNamedInBytes(QFile::encodeName(home.settingsFile()), content);
    // The first settings pass replaces the file.
    const NodeState written = nodeState(home.settingsFile(), false);
    const ProgramRun run =
        runProgram({}, [&](const ProgramRun &) { return !(nodeState(home.settingsFile(), false) == written); });
    EXPECT_TRUE(run.ended);
    ASSERT_EQ(run.exitCode, 0) << "a crash shows as -1";

    QFile saved(home.settingsFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    ASSERT_FALSE(saved.readAll().contains("@Variant")); // QSettings itself would crash on it
    QSettings file(home.settingsFile(), QSettings::IniFormat);
    EXPECT_FALSE(file.contains("JUNK"));
    EXPECT_EQ(file.value("KQPV_TILT").toString(), QStringLiteral("0.3"));
    EXPECT_EQ(file.value("KQPV_ZOOM").toString(), QStringLiteral("0.5"));
}

// A few kilobytes of scans kept the decoder (and the window) busy for many
// seconds; such a file is refused before decoding, with the reason.
TEST(HostileInput, AJpegOfThousandsOfScansIsRefusedBeforeDecoding)
{
    ScopedConfigHome home;
    QTemporaryDir pictures;
    const QString path = pictures.filePath("scans.jpg");
    writeFileNamedInBytes(QFile::encodeName(path), progressiveJpeg(3000));

    const QString refused = QStringLiteral("scans.jpg: a JPEG of 3000 scans is more than the 100 the program takes");
    const ProgramRun run =
        runProgram(QFile::encodeName(path), [&](const ProgramRun &sofar) { return sofar.log.contains(refused); });
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.log.contains(refused)) << run.log.toStdString();
    EXPECT_EQ(QSettings(home.settingsFile(), QSettings::IniFormat).value("KQPV_IMAGEPATH").toString(), QString());
}

// A picture named in bytes that are no UTF-8 opens from the command line and
// from the settings file, and its name shows with replacement characters.
TEST(HostileInput, APictureNamedInBytesOpensFromTheCommandLineAndTheSettingsFile)
{
    ScopedConfigHome home;
    BytesNamedTemporaryDir pictures;
    const QByteArray path = QFile::encodeName(pictures.path()) + "/caf\xe9 \xff.png";
    writeFileNamedInBytes(path, pngBytes(64, 32));
    const QString shownTitle = QStringLiteral("caf\uFFFD \uFFFD.png — ReliefView");
    const auto shown = [&](const ProgramRun &sofar) { return sofar.title == shownTitle; };

    ProgramRun run = runProgram(path, shown);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.title, shownTitle);
    EXPECT_FALSE(run.log.contains(QStringLiteral("caf"))) << "a line naming the picture says it failed";
    {
        QSettings saved(home.settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(saved.value("KQPV_IMAGEPATH").toString(), fileNameFromBytes(path));
        EXPECT_EQ(saved.value("KQPV_DPI").toFloat(), 64.0f / 6.0f);
    }

    // The next start takes the picture in from the settings file alone.
    writeFileNamedInBytes(path, pngBytes(20, 10));
    run = runProgram({}, shown);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.title, shownTitle);
    QSettings saved(home.settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(saved.value("KQPV_DPI").toFloat(), 20.0f / 6.0f);
}

// The open panel's own list leaves such names out; the panel lists them
// apart, and a double click opens the very file. The file poll follows it.
TEST_F(ControllerTest, APictureNamedInBytesOpensFromThePanelAndIsWatched)
{
    start();
    BytesNamedTemporaryDir named;
    const QByteArray folder = QFile::encodeName(named.path());
    writeFileNamedInBytes(folder + "/caf\xe9.png", pngBytes(30, 20));
    writeFileNamedInBytes(folder + "/two\xe9.png", pngBytes(9, 9));
    writeFileNamedInBytes(folder + "/two\xe8.png", pngBytes(8, 8)); // shows as the same name
    writeFileNamedInBytes(folder + "/notes\xe9.txt", "not a picture");
    writeFileNamedInBytes(folder + "/plain.png", pngBytes(4, 4));

    // Opens the panel on the folder, and double-clicks the row-th entry of
    // its list of such names; returns what the list showed.
    const auto openFromPanel = [&](int row) {
        QStringList shown;
        QTimer::singleShot(0, [&] {
            auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(panel, nullptr);
            panel->setDirectory(named.path());
            auto *list = panel->findChild<QListWidget *>(QStringLiteral("picturesNamedInOtherBytes"));
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(list->isVisible());
            for (int n = 0; n < list->count(); n++)
                shown.append(list->item(n)->text());
            const QRect place = list->visualItemRect(list->item(row));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, place.center());
            if (panel->isVisible())
                panel->reject();
        });
        controller->doActionByIndex(Tag::Open);
        EXPECT_TRUE(waitForTakeIn(controller));
        return shown;
    };

    const QStringList listed = openFromPanel(2);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("caf\uFFFD.png"), QStringLiteral("two\uFFFD.png"),
                                   QStringLiteral("two\uFFFD.png")}));
    const QString twoPath = controller->settings.picturePath;
    const QByteArray twoBytes = fileNameToBytes(twoPath);
    ASSERT_TRUE(twoBytes == folder + "/two\xe9.png" || twoBytes == folder + "/two\xe8.png");
    EXPECT_EQ(controller->getImage()->size, twoBytes.endsWith("\xe9.png") ? (Size{9.0f, 9.0f}) : (Size{8.0f, 8.0f}));

    openFromPanel(0);
    const QByteArray path = folder + "/caf\xe9.png";
    EXPECT_EQ(controller->settings.picturePath, fileNameFromBytes(path));
    EXPECT_EQ(controller->getImage()->size, (Size{30.0f, 20.0f}));
    EXPECT_EQ(text(Tag::ImagePath), QStringLiteral("caf\uFFFD.png"));

    writeFileNamedInBytes(path, pngBytes(40, 10));
    const struct timespec later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), later, 0), 0);
    controller->pictureWatch().filePoll();
    ASSERT_TRUE(waitForTakeIn(controller));
    EXPECT_EQ(controller->getImage()->size, (Size{40.0f, 10.0f}));
}

// The recent pictures keep such a name, show it as Qt shows names and open
// it; a file manager's drag carries it percent-encoded byte by byte.
TEST_F(ControllerTest, APictureNamedInBytesOpensFromTheRecentMenuAndADrop)
{
    start();
    BytesNamedTemporaryDir named;
    const QByteArray path = QFile::encodeName(named.path()) + "/caf\xe9.png";
    writeFileNamedInBytes(path, pngBytes(30, 20));
    takeIn(controller, fileNameFromBytes(path));
    takeIn(controller, writePicture("plain.png", 10, 10));

    QMenu menu;
    QAction clear(QStringLiteral("Clear"));
    QAction *chosen = nullptr;
    fillRecentPicturesMenu(&menu, controller->pictureWatch().recentPictures(), &clear,
                           [&](QAction *item) { chosen = item; });
    QAction *item = menu.actions().value(1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("&2 caf\uFFFD.png"));
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_EQ(chosen, item);
    controller->openRecent(item);
    ASSERT_TRUE(waitForTakeIn(controller));
    EXPECT_EQ(controller->getImage()->size, (Size{30.0f, 20.0f}));

    QMimeData drag;
    drag.setUrls({QUrl(QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding("/")))});
    EXPECT_EQ(pictureInDrag(&drag), fileNameFromBytes(path));
}
