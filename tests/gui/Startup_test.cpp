#include "TestSupport.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

// The program as a user starts it.
namespace {

struct ProgramRun {
    int exitCode;
    QStringList errorLines;
};

ProgramRun runProgram(const QProcessEnvironment &environment)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(RELIEFVIEW_BINARY), {});
    program.waitForFinished(-1);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError()).trimmed();
    return ProgramRun{program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
               errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
}

} // namespace

TEST(Startup, WithoutADisplaySaysSoInOneLine)
{
    ScopedConfigHome home;
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove(QStringLiteral("DISPLAY"));
    noDisplay.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcessEnvironment unreachable = noDisplay;
    unreachable.insert(QStringLiteral("DISPLAY"), QStringLiteral(":987"));
    for (const QProcessEnvironment &environment : {noDisplay, unreachable}) {
        const ProgramRun run = runProgram(environment);
        EXPECT_EQ(run.exitCode, 1) << "a crash shows as -1";
        ASSERT_EQ(run.errorLines.size(), 1) << run.errorLines.join('\n').toStdString();
        EXPECT_TRUE(run.errorLines.first().startsWith(QStringLiteral("reliefview: cannot start: ")));
    }
}

// A picture named on the command line is taken in, and a termination
// signal quits in order, saving it as the stored picture.
TEST(Startup, TakesInThePictureOnTheCommandLineAndSavesOnTermination)
{
    ScopedConfigHome home;
    QTemporaryDir pictures;
    const QString path = pictures.filePath("argument.png");
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    ASSERT_TRUE(picture.save(path));

    QProcess program;
    program.start(QStringLiteral(RELIEFVIEW_BINARY), {path});
    ASSERT_TRUE(program.waitForStarted());
    // The first settings pass is saved shortly after start-up.
    for (int waited = 0; waited < 200 && !QFile::exists(home.settingsFile()); waited++)
        QTest::qWait(50);
    QTest::qWait(500);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(-1));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    QSettings saved(home.settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(saved.value("KQPV_IMAGEPATH").toString(), path);
    EXPECT_EQ(saved.value("KQPV_DPI").toFloat(), 64.0f / 6.0f);
    EXPECT_EQ(saved.allKeys().size(), 18);
}

// Quitting while a large picture is still being read: the program ends in
// order and saves the settings, without waiting for the decode.
TEST(Startup, QuitsDuringATakeInAndSaves)
{
    ScopedConfigHome home;
    QTemporaryDir pictures;
    const QString path = pictures.filePath("large.jpg");
    QImage noise(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); y++) {
        auto *row = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); x++)
            row[x] = qRgb((x * 7919 + y * 104729) % 251, (x ^ y) & 255, (x * y) % 253);
    }
    ASSERT_TRUE(noise.save(path, "JPEG", 98));

    QProcess program;
    program.start(QStringLiteral(RELIEFVIEW_BINARY), {path});
    ASSERT_TRUE(program.waitForStarted());
    const QString pid = QString::number(program.processId());
    for (int waited = 0; waited < 400 && xdotool({"search", "--onlyvisible", "--pid", pid}).isEmpty(); waited++)
        QTest::qWait(25);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program must not wait for the decode";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QSettings saved(home.settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(saved.allKeys().size(), 18);
}
