// The program killed outright at random moments while its settings change:
// the settings file must always parse and hold a state at most about a
// second old.

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

const QStringList knownKeys = {"KQPV_ZOOM",      "KQPV_DETAIL",        "KQRV_DEPTH",    "KQPV_TILT",
                               "KQPV_SPIN",      "KQPV_INVERT",        "KQPV_PLANKVIEW", "KQPV_DPI",
                               "KQPV_THICKNESS", "KQPV_BORDER",        "KQPV_WIDTH",    "KQPV_HEIGHT",
                               "KQPV_IMAGEPATH", "KQPV_THUMBNAILSIZE", "KQPV_MINPOLYS", "KQPV_MAXPOLYS",
                               "KQPV_BGCOLOR",   "KQPV_WOODCOLOR",
                               "KQPV_BIT",       "KQPV_BITDIAMETER",   "KQPV_BITANGLE", "KQPV_BITTIP",
                               "KQPV_BITINCHES", "KQPV_ROUGHBIT",      "KQPV_ROUGHDIAMETER",
                               "KQPV_DETAILBIT", "KQPV_DETAILDIAMETER", "KQPV_DETAILANGLE", "KQPV_DETAILTIP",
                               "KQPV_DETAILSTEPOVER",
                               "KQPV_TOLERANCE", "KQPV_ASCARVED",
                               "KQPV_AUTOLEVELS", "KQPV_LEVELLOW",    "KQPV_LEVELHIGH", "KQPV_GAMMA",
                               "KQPV_SMOOTH",    "KQPV_KEEPEDGES",     "KQPV_KEEPTERRACES", "KQPV_RESOLUTION"};

} // namespace

// Each round starts the program with the tilt at 0, focuses its window and
// presses Ctrl+Up (tilt up by 0.02) with 40 ms between presses, then kills it with SIGKILL
// at a random moment. The tilt in the file tells which press it holds; every
// press it misses must have been sent within the last second.
TEST(KillDuringChanges, SettingsFileAlwaysParsesAndIsAtMostASecondOld)
{
    constexpr double maxAgeMs = 1000.0;
    constexpr int maxPresses = 45; // the tilt stays below 1, so every state differs
    std::vector<float> tilts{0.0f};
    for (int n = 1; n <= maxPresses; n++)
        tilts.push_back(tilts.back() + 0.02f);
    std::mt19937 random(11);

    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        ScopedConfigHome home;
        QDir().mkpath(home.path() + "/ReliefView");
        {
            QFile seed(home.settingsFile());
            ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
            seed.write("[General]\nKQPV_TILT=0\n");
        }
        QProcess program;
        program.start(QStringLiteral(RELIEFVIEW_BINARY), {});
        ASSERT_TRUE(program.waitForStarted());
        const QString window = waitForWindowOf(program);
        ASSERT_FALSE(window.isEmpty()) << "the program ended before showing its window";
        xdotool({"windowfocus", "--sync", window});

        const double killAtMs = std::uniform_real_distribution<double>(100.0, 1700.0)(random);
        std::vector<double> sentAtMs;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < killAtMs && int(sentAtMs.size()) < maxPresses) {
            sentAtMs.push_back(double(clock.elapsed()));
            xdotool({"key", "ctrl+Up"});
            // The presses are paced: the next comes 40 ms after this one was sent.
            const qint64 pressedMs = clock.elapsed();
            (void)QTest::qWaitFor([&] { return clock.elapsed() >= pressedMs + 40; }, 1000);
        }
        const double killedAtMs = double(clock.elapsed());
        signalProgram(program, SIGKILL);
        program.waitForFinished(-1);
        ASSERT_EQ(program.exitStatus(), QProcess::CrashExit);

        QSettings file(home.settingsFile(), QSettings::IniFormat);
        ASSERT_EQ(file.status(), QSettings::NoError);
        for (const QString &key : file.allKeys())
            EXPECT_TRUE(knownKeys.contains(key)) << key.toStdString();
        bool parsed = false;
        const float tilt = file.value("KQPV_TILT").toString().toFloat(&parsed);
        ASSERT_TRUE(parsed) << file.value("KQPV_TILT").toString().toStdString();
        const auto held = std::find(tilts.begin(), tilts.end(), tilt);
        ASSERT_NE(held, tilts.end()) << "tilt " << tilt << " is no state the program passed through";
        const size_t pressesHeld = size_t(held - tilts.begin());
        ASSERT_LE(pressesHeld, sentAtMs.size());
        if (pressesHeld < sentAtMs.size()) {
            EXPECT_GE(sentAtMs[pressesHeld], killedAtMs - maxAgeMs)
                << "holds " << pressesHeld << " of " << sentAtMs.size() << " presses";
        }
    }
}
