// Hostile input, tried as anyone who can put a file in the user's folders
// would. Where the fault was a hang or a crash the real program runs as a
// process, and the harness gives each run a time limit: a run that does not
// end is the fault.

#include "ControllerFixture.h"
#include "platform/FileNames.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <csignal>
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
// and for the first settings pass to be saved, then asks it to quit.
ProgramRun runProgram(const QByteArray &picture = QByteArray())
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
    const QString pid = QString::number(program.processId());
    QString window;
    QElapsedTimer clock;
    clock.start();
    while (window.isEmpty() && program.state() == QProcess::Running && clock.elapsed() < runLimitMs) {
        QTest::qWait(50);
        window = xdotool({"search", "--onlyvisible", "--pid", pid}).section('\n', 0, 0);
    }
    if (!window.isEmpty()) {
        QTest::qWait(2 * DefaultsStore::saveDelayMs);
        run.title = xdotool({"getwindowname", window});
        ::kill(pid_t(program.processId()), SIGTERM);
    }
    run.ended = program.waitForFinished(runLimitMs);
    if (!run.ended) {
        program.kill();
        program.waitForFinished(-1);
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.log = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

} // namespace

// A picture named in bytes that are no UTF-8 opens from the command line,
// and its name shows with replacement characters.
TEST(HostileInput, APictureNamedInBytesOpensFromTheCommandLine)
{
    ScopedConfigHome home;
    BytesNamedTemporaryDir pictures;
    const QByteArray path = QFile::encodeName(pictures.path()) + "/caf\xe9 \xff.png";
    writeFileNamedInBytes(path, pngBytes(64, 32));

    const ProgramRun run = runProgram(path);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.title, QStringLiteral("caf\uFFFD \uFFFD.png — ReliefView"));
    EXPECT_FALSE(run.log.contains(QStringLiteral("caf"))) << "a line naming the picture says it failed";
    EXPECT_EQ(QSettings(home.settingsFile(), QSettings::IniFormat).value("KQPV_DPI").toFloat(), 64.0f / 6.0f);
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
        controller->doActionByIndex(101);
        EXPECT_TRUE(waitForTakeIn(controller));
        return shown;
    };

    const QStringList listed = openFromPanel(2);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("caf\uFFFD.png"), QStringLiteral("two\uFFFD.png"),
                                   QStringLiteral("two\uFFFD.png")}));
    const QString twoPath = getPrefsString(&controller->prefs, 14);
    const QByteArray twoBytes = fileNameToBytes(twoPath);
    ASSERT_TRUE(twoBytes == folder + "/two\xe9.png" || twoBytes == folder + "/two\xe8.png");
    EXPECT_EQ(controller->getImage()->size, twoBytes.endsWith("\xe9.png") ? (Size{9.0f, 9.0f}) : (Size{8.0f, 8.0f}));

    openFromPanel(0);
    const QByteArray path = folder + "/caf\xe9.png";
    EXPECT_EQ(getPrefsString(&controller->prefs, 14), fileNameFromBytes(path));
    EXPECT_EQ(controller->getImage()->size, (Size{30.0f, 20.0f}));
    EXPECT_EQ(text(14), QStringLiteral("caf\uFFFD.png"));

    writeFileNamedInBytes(path, pngBytes(40, 10));
    const struct timespec later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), later, 0), 0);
    controller->filePoll();
    ASSERT_TRUE(waitForTakeIn(controller));
    EXPECT_EQ(controller->getImage()->size, (Size{40.0f, 10.0f}));
}
