/*
 * Runs the built program as a separate process to write a snapshot, then builds the same window in
 * this process and compares its board view's frame with the written image. runProgram waits for
 * the program to end and keeps only the standard-error lines that begin with "reliefview".
 * contents reads a whole file, giving an empty array when it cannot be opened, so the settings
 * file can be compared byte for byte before and after the run. A second test checks that a picture
 * that cannot be read leaves the working folder empty and creates no settings folder.
 */
#include "TakeInSupport.h"
#include "app/AppStartup.h"
#include "view/BoardView.h"
#include "app/Controller.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString samplePath = QStringLiteral(SAMPLES_DIR "/sample.png");

struct ProgramRun {
    // Stays -1 unless the process exits normally, so a crash or a signal never reads as 0 or as
    // the exit code 1 of a reported failure.
    int exitCode = -1;
    QStringList errors;
};

ProgramRun runProgram(const QStringList &arguments, const QString &workingDirectory)
{
    QProcess program;
    program.setWorkingDirectory(workingDirectory);
    program.start(QStringLiteral(RELIEFVIEW_BINARY), arguments);
    // A timeout of -1 waits without limit, so a program that never ends keeps the test waiting.
    program.waitForFinished(-1);
    ProgramRun run;
    if (program.exitStatus() == QProcess::NormalExit)
        run.exitCode = program.exitCode();
    // Qt may note a missing runtime folder on start; only our lines count.
    for (const QString &line : QString::fromLocal8Bit(program.readAllStandardError()).split('\n')) {
        if (line.startsWith(QStringLiteral("reliefview")))
            run.errors.append(line);
    }
    return run;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The snapshot is the frame the window shows for the same picture and
// settings (the turntable held so that every frame is the first one), and
// taking it leaves the settings as they were.
TEST(Snapshot, IsTheFrameTheWindowShows)
{
    ScopedConfigHome home;
    QTemporaryDir work;
    QDir().mkpath(home.path() + "/ReliefView");
    {
        // The braces end this QSettings before the file is read below, so its values are already
        // on disk when the bytes are taken.
        QSettings stored(home.settingsFile(), QSettings::IniFormat);
        stored.setValue("KQPV_SPIN", "0.5");
        stored.setValue("KQPV_TILT", "0.7");
        stored.setValue("KQPV_ZOOM", "0.6");
        stored.setValue("KQRV_DEPTH", "0.3");
    }
    // Compared after the run to show that taking the snapshot writes nothing back to the settings.
    const QByteArray settingsBefore = contents(home.settingsFile());
    const QSize size(480, 560);

    // The relative name "view.png" is resolved against the temporary working folder, which is
    // where the image is read from afterwards.
    const ProgramRun run = runProgram({"--snapshot", "view.png", "--size", "480x560", samplePath}, work.path());
    ASSERT_EQ(run.exitCode, 0) << run.errors.join('\n').toStdString();
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join('\n').toStdString();
    EXPECT_EQ(contents(home.settingsFile()), settingsBefore);
    const QImage snapshot(work.filePath("view.png"));
    ASSERT_EQ(snapshot.size(), size);

    auto parts = buildMainWindow();
    takeIn(parts->controller, samplePath);
    parts->window->resize(1240, 900);
    parts->window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parts->window.get()));
    parts->boardView->setFixedSize(size);
    // Several passes let the show, the resize and the fixed size take effect before the size is
    // checked and the frame is grabbed.
    for (int pass = 0; pass < 3; ++pass)
        QApplication::processEvents();
    ASSERT_EQ(parts->boardView->size(), size);
    const QImage shown = parts->boardView->grabFramebuffer();

    // Judged with a tolerance, not exact equality; on failure the grabbed frame is saved beside
    // the snapshot and the folder is kept for inspection.
    const FrameDifference difference = frameDifference(snapshot, shown);
    if (!difference.within(size)) {
        shown.save(work.filePath("shown.png"));
        work.setAutoRemove(false);
        ADD_FAILURE() << "both frames kept in " << work.path().toStdString();
    }
    EXPECT_TRUE(difference.within(size)) << "mean " << difference.meanDifference << ", " << difference.farPixels
                                         << " pixels far off";
    // Not a blank frame: the board stands out from the background.
    const QRgb background = snapshot.pixel(size.width() - 2, size.height() / 2);
    EXPECT_NE(snapshot.pixel(size.width() / 2, size.height() / 2), background);
}

TEST(Snapshot, APictureThatCannotBeTakenInWritesNothing)
{
    ScopedConfigHome home;
    QTemporaryDir work;
    // No --size is given, and missing.png does not exist in the fresh working folder.
    const ProgramRun run = runProgram({"--snapshot", "view.png", "missing.png"}, work.path());
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.errors.size(), 1);
    EXPECT_TRUE(run.errors.first().startsWith("reliefview: missing.png: "));
    EXPECT_TRUE(QDir(work.path()).isEmpty());
    // A failed take-in creates no settings folder, so nothing is saved.
    EXPECT_FALSE(QFile::exists(home.path() + "/ReliefView"));
}
