#include "TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

// The program as a user starts it.
namespace {

struct ProgramRun {
    int exitCode;
    QStringList errorLines;
};

// The settings table's keys, and the keys kept beside them.
const QStringList tableKeys = {"KQPV_ZOOM",      "KQPV_DETAIL",        "KQRV_DEPTH",    "KQPV_TILT",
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
const QStringList besideTheTable = {"KQPV_RECENTPICTURES", "KQPV_WINDOWGEOMETRY", "KQPV_WINDOWSTATE",
                                    "KQPV_LIGHTAZIMUTH"};

// Starts the program and waits for its window; returns the window's id.
QString startAndFindWindow(QProcess &program, const QStringList &arguments = {})
{
    program.start(QStringLiteral(RELIEFVIEW_BINARY), arguments);
    if (!program.waitForStarted())
        return QString();
    return waitForWindowOf(program);
}

// The smallest size a window asks the window system for, which the program
// sets each time it lays its window out (WM_NORMAL_HINTS); empty when the
// window sets none.
QSize minimumSizeOf(const QString &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return QSize();
    xcb_connection_t *connection = x11->connection();
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, 0, xcb_window_t(window.toUInt()), XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // Flags, then the obsolete position and size, then the minimum size.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 7 * 4)
        return QSize();
    const auto *hints = static_cast<const int32_t *>(xcb_get_property_value(reply.get()));
    constexpr uint32_t minimumSizeGiven = 1u << 4;
    if (!(uint32_t(hints[0]) & minimumSizeGiven))
        return QSize();
    return QSize(hints[5], hints[6]);
}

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
    // The first settings pass is saved shortly after start-up, and the
    // title names the picture once it has been taken in.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(home.settingsFile()); }));
    const QString window = waitForWindowOf(program);
    const QString title = QStringLiteral("argument.png — ReliefView");
    EXPECT_TRUE(waitUntil([&] { return xdotool({"getwindowname", window}) == title; }, 30000, lookMs));
    signalProgram(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(-1));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    QSettings saved(home.settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(saved.value("KQPV_IMAGEPATH").toString(), path);
    EXPECT_EQ(saved.value("KQPV_DPI").toFloat(), 64.0f / 6.0f);
    for (const QString &key : tableKeys)
        EXPECT_TRUE(saved.contains(key)) << key.toStdString();
    for (const QString &key : saved.allKeys())
        EXPECT_TRUE(tableKeys.contains(key) || besideTheTable.contains(key)) << key.toStdString();
    EXPECT_EQ(saved.value("KQPV_RECENTPICTURES").toStringList(), QStringList{path});
}

// The window's place and size and the panels' layout as the user left them
// (moved, sized, the preferences panel hidden with Ctrl+,, quit with Ctrl+Q)
// come back at the next start, which saves them again unchanged.
TEST(Startup, WindowLayoutComesBackAtTheNextStart)
{
    ScopedConfigHome home;
    QByteArray savedState;
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        QProcess program;
        const QString window = startAndFindWindow(program);
        ASSERT_FALSE(window.isEmpty()) << "the program ended before showing its window";
        if (run == 0) {
            xdotool({"windowmove", "--sync", window, "40", "50"});
            xdotool({"windowsize", "--sync", window, "900", "600"});
            xdotool({"windowfocus", "--sync", window});
            const QSize withPanel = minimumSizeOf(window);
            xdotool({"key", "ctrl+comma"});
            // Quit once the window has been laid out without the panel (the
            // move and the size came before Ctrl+, and are handled before it).
            EXPECT_TRUE(waitUntil([&] { return minimumSizeOf(window).width() < withPanel.width(); }))
                << "the preferences panel did not hide";
        } else {
            EXPECT_EQ(xdotool({"getwindowgeometry", window}).section('\n', 1).simplified(),
                      QStringLiteral("Position: 40,50 (screen: 0) Geometry: 900x600"));
            xdotool({"windowfocus", "--sync", window});
        }
        xdotool({"key", "ctrl+q"});
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);

        QSettings saved(home.settingsFile(), QSettings::IniFormat);
        const QVariant state = saved.value("KQPV_WINDOWSTATE");
        EXPECT_EQ(state.typeId(), QMetaType::QByteArray);
        EXPECT_EQ(saved.value("KQPV_WINDOWGEOMETRY").typeId(), QMetaType::QByteArray);
        if (run == 1) {
            EXPECT_EQ(state.toByteArray(), savedState);
        }
        savedState = state.toByteArray();
        for (const QString &key : tableKeys)
            EXPECT_TRUE(saved.contains(key)) << key.toStdString();
    }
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
    (void)waitForWindowOf(program); // and quits while the picture is being read
    signalProgram(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program must not wait for the decode";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QSettings saved(home.settingsFile(), QSettings::IniFormat);
    for (const QString &key : tableKeys)
        EXPECT_TRUE(saved.contains(key)) << key.toStdString();
}
