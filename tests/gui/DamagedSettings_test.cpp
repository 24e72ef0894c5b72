// The program started on a damaged settings file: it starts, each bad key
// takes its default, each good key is kept, and the next settings pass
// writes a clean file. Numbers out of range are what the user wrote: the
// settings pass pins them, nothing resets them.

#include "app/AppStartup.h"
#include "view/BoardView.h"
#include "app/Controller.h"
#include "TestSupport.h"
#include "settings/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

TEST(DamagedSettings, ProgramStartsAndWritesACleanFileAtTheNextPass)
{
    // Fills the 4096 bytes from a fixed-seed linear congruential step, keeping the top byte of
    // each state, so the binary noise is the same on every run.
    QByteArray noise(4096, '\0');
    quint32 state = 99;
    for (char &byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    // The good lines: kept whatever surrounds them.
    const QByteArray good = "KQPV_TILT=0.3\nKQPV_MAXPOLYS=30000\n";
    // Each value here is not a finite number in range or is a malformed colour, and every key
    // below is expected to fall back to its default.
    const QByteArray bad = "KQPV_ZOOM=nan\nKQPV_SPIN=inf\nKQPV_THICKNESS=-inf\nKQPV_MINPOLYS=many\n"
                           "KQPV_THUMBNAILSIZE=1e39\nKQPV_DPI=fast\nKQPV_BGCOLOR=@ByteArray(\\0\\xff)\n";
    const struct {
        const char *what;
        QByteArray content;
        // Tells whether the good lines sit where they can be read. The "bad values" case also puts
        // a zoom under [Elsewhere], and the expected zoom of 0.5 shows that key is not read as the
        // setting.
        bool hasGoodLines;
    } files[] = {
        {"empty", QByteArray(), false},
        {"cut short", "[General]\n" + good + "KQPV_DET", true},
        {"binary", noise, false},
        {"binary around good lines", noise + "\n[General]\n" + good + noise, true},
        {"3 MB of text", "[General]\n" + bad + good + QByteArray(3 * 1024 * 1024, 'z'), true},
        {"bad values", "[General]\n" + bad + good + "[Elsewhere]\nKQPV_ZOOM=0.9\n", true},
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file.what);
        // A fresh config home per case, so no file is carried over from the case before.
        ScopedConfigHome home;
        QDir().mkpath(home.path() + "/ReliefView");
        {
            QFile settings(home.settingsFile());
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write(file.content);
        }
        auto parts = buildMainWindow();
        const Settings &settings = parts->controller->settings;
        EXPECT_EQ(settings.zoom, 0.5f);
        EXPECT_EQ(settings.spin, 0.55f);
        EXPECT_EQ(settings.thickness, 0.75f);
        EXPECT_EQ(settings.thumbnailSize, 0.2f);
        EXPECT_EQ(settings.minPolygons, 600);
        EXPECT_EQ(settings.backgroundColor, (Color{0.1f, 0.2f, 0.0f, 1.0f}));
        // With the good lines, tilt 0.3 and the polygon maximum 30000 come from the file; without
        // them the defaults 0.6 and 22000 hold.
        EXPECT_EQ(settings.tilt, file.hasGoodLines ? 0.3f : 0.6f);
        EXPECT_EQ(settings.maxPolygons, file.hasGoodLines ? 30000 : 22000);

        parts->controller->revalidateSettings(Tag::NoTag);
        ASSERT_TRUE(parts->controller->defaults->synchronize());
        QSettings saved(home.settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(saved.status(), QSettings::NoError);
        // No groups, exactly the table's keys, and under 4096 bytes: the stray group, the noise
        // and the 3 MB of text are all dropped.
        EXPECT_TRUE(saved.childGroups().isEmpty());
        EXPECT_EQ(saved.allKeys().size(), tableKeyCount);
        EXPECT_EQ(saved.value("KQPV_ZOOM").toString(), QStringLiteral("0.5"));
        EXPECT_EQ(saved.value("KQPV_TILT").toFloat(), file.hasGoodLines ? 0.3f : 0.6f);
        EXPECT_LT(QFile(home.settingsFile()).size(), 4096);
    }
}

TEST(DamagedSettings, NumbersOutOfRangeArePinnedByThePassNotReset)
{
    ScopedConfigHome home;
    QDir().mkpath(home.path() + "/ReliefView");
    {
        QFile settings(home.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // 200000 is above the maximum's range, 50 is below the minimum's, and invert is neither 0
        // nor 1.
        settings.write("[General]\nKQPV_MAXPOLYS=200000\nKQPV_MINPOLYS=50\nKQPV_INVERT=5\n");
    }
    auto parts = buildMainWindow();
    Controller *controller = parts->controller;
    // Both counts are pinned to the ends of their ranges at start, while invert keeps 5 and the
    // view reads it as inverted.
    EXPECT_EQ(controller->settings.maxPolygons, 100000);
    EXPECT_EQ(controller->settings.minPolygons, 100);
    EXPECT_EQ(controller->settings.invert, 5);
    EXPECT_TRUE(parts->boardView->inverted());
    EXPECT_EQ(parts->boardView->preferences().maxPolys, 100000);

    // Toggling from 5 gives 0, and the saved file then holds the pinned counts.
    controller->doActionByIndex(Tag::Invert);
    EXPECT_EQ(controller->settings.invert, 0);
    ASSERT_TRUE(controller->defaults->synchronize());
    QSettings saved(home.settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(saved.value("KQPV_MAXPOLYS").toInt(), 100000);
    EXPECT_EQ(saved.value("KQPV_MINPOLYS").toInt(), 100);
    EXPECT_EQ(saved.value("KQPV_INVERT").toInt(), 0);
}
