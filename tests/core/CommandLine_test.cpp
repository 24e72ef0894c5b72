/*
 * Runs the reliefview program as a child process with no display and throwaway config and work
 * folders, then checks its exit codes, its output and error lines, and the files it leaves.
 * CommandLineTest::run prepares a QProcess, can cap the file size to act like a full disk, waits
 * for the process and folds the result into a ProgramRun through resultOf. expectOneLine then
 * checks the 'reliefview: ' prefix and the message. A few tests call parseCommandLine,
 * applyBoardOptions and boardShapeFromSettings in-process instead. Mesh checks go through
 * runAdmesh and toolpath checks read the G-code text. Each test gets its own fixture, so files()
 * lists only what that test made.
 */
#include "cli/CommandLine.h"

#include "TestSupport.h"
#include "board/BoardSettings.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

// The program run from a script: no display, a settings folder of its own,
// and a folder to work in.
namespace {

// Holds one finished run. exitCode stays -1 unless the process exited normally. rawOut keeps the
// standard output byte for byte so it can be compared with exported files. out and errors are the
// output and error text split into non-empty lines.
struct ProgramRun {
    int exitCode = -1; // -1: it crashed
    QByteArray rawOut;
    // Blank lines are dropped by the split in resultOf, so out.size() counts only lines that carry
    // text.
    QStringList out;
    QStringList errors;
};

// gtest builds a new fixture for each test, so config and work are fresh temporary folders that
// are removed when the test ends. prepare and run point every child process at them.
class CommandLineTest : public testing::Test {
protected:
    // No display, the settings folder, the folder to work in.
    void prepare(QProcess &program)
    {
        // Starts from the test's own environment so PATH and the rest still reach the child, then
        // strips what would let Qt reach a display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With all three removed the program finds no display, which
        // SnapshotWithoutADisplaySaysSoInOneLine relies on to get its 'no display' error.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        // XDG_CONFIG_HOME moves the per-user QSettings store into config. The program then reads
        // only settings a test wrote there, and the tester's own settings are never read or
        // changed.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        program.setProcessEnvironment(environment);
        // Relative names in the arguments, such as board.stl or missing/board.stl, resolve inside
        // work.
        program.setWorkingDirectory(work.path());
    }

    // The program, or `command` run the same way.
    ProgramRun run(const QStringList &arguments, qint64 fileSizeLimit = 0,
                   const QString &command = QStringLiteral(RELIEFVIEW_BINARY))
    {
        QProcess program;
        prepare(program);
        // A limit of 0, the default, leaves the child's limits as inherited.
        if (fileSizeLimit > 0) {
            // As a full disk: writes beyond the limit fail.
            program.setChildProcessModifier([fileSizeLimit] {
                // Soft and hard limits are both set to the same byte count. The modifier runs in
                // the child after fork and before exec, so only the program is limited. Ignoring
                // SIGXFSZ makes a write past the limit fail with an error the program can report.
                // Otherwise the signal would kill it and leave exitCode at -1.
                const struct rlimit limit = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_IGN);
            });
        }
        // command defaults to the program. ToolpathValuesMustMakeSense passes bash instead, to put
        // the program behind a shell pipe.
        program.start(command, arguments);
        // -1 waits without a timeout, so a run that hangs also hangs the test.
        program.waitForFinished(-1);
        return resultOf(program);
    }

    // Static, so AnInterruptedJobLeavesNoFile can read a process it started and signalled itself.
    static ProgramRun resultOf(QProcess &program)
    {
        ProgramRun result;
        // A crash or kill leaves exitCode at -1, and no expectation in this file accepts that
        // value.
        if (program.exitStatus() == QProcess::NormalExit)
            result.exitCode = program.exitCode();
        // Read before splitting, so byte comparisons see the exact output, including binary STL
        // data that is not text.
        result.rawOut = program.readAllStandardOutput();
        result.out = QString::fromLocal8Bit(result.rawOut).split('\n', Qt::SkipEmptyParts);
        result.errors = QString::fromLocal8Bit(program.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        return result;
    }

    // Writes a width by height PNG into work and returns its path. Red is (7x+3y) mod 256, green
    // is (13x+5y) mod 256 and blue is 40, so the relief has slopes rather than a flat face. Pixel
    // (0,0) is (0,0,40), near black. A failed save is recorded as a test failure, but the path is
    // still returned.
    QString picture(const QString &name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * 13 + y * 5) % 256, 40));
        const QString path = work.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // QDir::System adds FIFOs, sockets and other special files to the listing, so leftover pipes
    // and sockets show up. The names come back sorted, and the expected lists follow that order.
    QStringList files() const { return QDir(work.path()).entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot); }

    // Throwaway folder the child sees as XDG_CONFIG_HOME. The program's store would sit at
    // ReliefView/ReliefView.conf inside it.
    QTemporaryDir config;
    // Working folder of every run. Pictures, outputs and side files all land here.
    QTemporaryDir work;
};

// Whether the process catches `signal`: the program does once its job has
// begun.
bool catches(qint64 processId, int signal)
{
    // Reads the kernel's per-process status file. A process that has already gone, or a system
    // without /proc, gives false.
    QFile status(QStringLiteral("/proc/%1/status").arg(processId));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // SigCgt is a hexadecimal mask of the signals that have a handler installed, with bit n-1
        // for signal n. On Linux SIGTERM is 15, so it counts as caught when bit 14 (0x4000) is
        // set; SIGINT, 2, is bit 1 (0x2).
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1u;
    }
    // With no SigCgt line the answer is not caught, so the caller keeps polling while the process
    // runs.
    return false;
}

// Checks a failing run: its exit code, the 'reliefview: ' prefix on the first error line, and that
// the error text contains says somewhere. says may therefore be just a fragment of the message.
void expectOneLine(const ProgramRun &run, int exitCode, const QString &says)
{
    EXPECT_EQ(run.exitCode, exitCode);
    // The ASSERT returns from this helper only; the calling test goes on with its other checks.
    ASSERT_FALSE(run.errors.isEmpty());
    EXPECT_TRUE(run.errors.first().startsWith(QStringLiteral("reliefview: ")));
    // Joining with newlines lets says match across line breaks. The whole error text is printed
    // when it does not match.
    EXPECT_TRUE(run.errors.join('\n').contains(says)) << run.errors.join('\n').toStdString();
}

} // namespace

// Help goes to the standard output with exit 0 and mentions every option checked below. Version is
// a single line that begins with the program name.
TEST_F(CommandLineTest, HelpAndVersion)
{
    const ProgramRun help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    const QString text = help.out.join('\n');
    // Each option name must appear somewhere in the help text; a missing one is reported by name.
    for (const char *option : {"--export", "--output-dir", "--format", "--cells", "--inches", "--keep-floor",
                               "--carved", "--bit", "--diameter", "--angle", "--tip", "--snapshot", "--size",
                               "--gcode", "--stepover", "--pattern", "--finish", "--tolerance", "--detail-bit", "--detail-diameter", "--detail-angle", "--detail-tip", "--detail-stepover", "--rough-bit", "--rough-diameter",
                               "--depth-per-pass", "--stock", "--feed", "--plunge", "--spindle", "--safe-z",
                               "--max-rate", "--accel", "--junction-deviation", "--dialect", "--levels", "--gamma", "--smooth", "--keep-edges", "--keep-terraces",
                               "--resolution", "Usage: reliefview"})
        EXPECT_TRUE(text.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(help.errors.isEmpty());

    const ProgramRun version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    ASSERT_EQ(version.out.size(), 1);
    EXPECT_TRUE(version.out.first().startsWith(QStringLiteral("reliefview ")));
}

// Usage errors say what is wrong and leave nothing behind.
TEST_F(CommandLineTest, UsageErrorsExitWithStatusTwo)
{
    // A real 30 by 20 picture, so each error comes from the arguments rather than from a missing
    // file.
    const QString photo = picture(QStringLiteral("photo.png"), 30, 20);
    struct Case {
        QStringList arguments;
        const char *says;
    } cases[] = {
        {{"--bogus", photo}, "unknown option '--bogus'"},
        {{"-dash name.png"},
         "unknown option '-dash name.png'; to open a picture whose name begins with '-', put '--' before it"},
        {{"--export", "board.stl", "-x", photo}, "unknown option '-x'"},
        {{"--export", "-", photo}, "--format"},
        {{"--export", "board.stl", "--format", "ply", photo}, "--format takes stl, obj or 3mf"},
        {{"--format", "stl", photo}, "--export"},
        {{"--export", "board.stl", "--bit", "flat", photo}, "--bit goes with --carved"},
        {{"--carved", "board.stl", "--bit", "drill", photo}, "--bit takes ball, flat, vee or tapered"},
        {{"--carved", "board.stl", "--bit", "tapered", photo}, "tip diameter"},
        {{"--carved", "board.stl", "--bit", "vee", "--angle", "180", photo}, "angle"},
        {{"--carved", "board.stl", "--diameter", "-1", photo}, "--diameter"},
        {{"--gcode", "board.nc", "--diameter", "0", photo},
         "--diameter must be a number above 0 and at most 1000000 mm, not '0'"},
        {{"--gcode", "board.nc", "--bit", "vee", "--tip", "4", photo},
         "--tip must be a number of at least 0 and below 3.175 mm, not '4'"},
        {{"--gcode", "board.nc", "--inches", "--bit", "tapered", "--tip", "0", photo},
         "--tip must be a number above 0 and below 0.125 in, not '0'"},
        {{"--carved", "board.stl", "--bit", "vee", "--angle", "180", photo},
         "--angle must be a number above 0 and below 180 degrees, not '180'"},
        {{"--carved", "board.stl", "--export", "b.stl", photo}, "together"},
        {{"--export"}, "--export"},
        {{"--export", "board.ply", photo}, ".stl, .obj or .3mf"},
        {{"--export", "board.stl"}, "needs a picture"},
        {{"--export", "board.stl", photo, photo}, "--output-dir"},
        {{"--export", "ply", "--output-dir", "out", photo}, "stl, obj or 3mf"},
        {{"--export", "board.stl", "--cells", "0", photo}, "--cells"},
        {{"--export", "board.stl", "--cells", "many", photo}, "--cells"},
        {{"--export", "board.stl", "--dpi", "0.5", photo}, "--dpi"},
        {{"--export", "board.stl", "--width", "nan", photo}, "--width"},
        {{"--export", "board.stl", "--thickness", "0", photo}, "--thickness"},
        {{"--export", "board.stl", "--border", "-1", photo}, "--border"},
        {{"--export", "board.stl", "--depth", "-0.1", photo}, "--depth"},
        {{"--export", "board.stl", "--dpi", "100", "--width", "3", photo}, "only one of"},
        {{"--export", "board.stl", "--snapshot", "view.png", photo}, "--export and --snapshot cannot be used together"},
        {{"--snapshot", "view.png", "--gcode", "board.nc", photo}, "--gcode and --snapshot cannot be used together"},
        {{"--carved", "board.stl", "--snapshot", "view.png", photo}, "--carved and --snapshot cannot be used together"},
        {{"--export", "board.stl", "--size", "10x10", photo}, "--size"},
        {{"--cells", "100", photo}, "--export"},
        {{"--max-error", "0.1", photo}, "--export"},
        {{"--export", "board.stl", "--max-error", "0", photo}, "--max-error"},
        {{"--export", "board.stl", "--cells", "100", "--max-error", "0.1", photo}, "only one of --cells and --max-error"},
        {{"--gcode", "board.nc", "--max-error", "0.1", photo}, "--max-error does not go with --gcode"},
        {{"--depth", "0.2", photo}, "--export or --snapshot"},
        {{"--snapshot", "view.jpg", photo}, ".png"},
        {{"--snapshot", "view.png", "--size", "0x10", photo}, "--size"},
        {{"--snapshot", "view.png", "--size", "wide", photo}, "--size"},
        {{"--snapshot", "view.png"}, "one picture"},
        {{photo, photo}, "one picture"},
        {{"--stepover", "0.3", photo}, "--stepover goes with --gcode"},
        {{"--export", "board.stl", "--dialect", "grbl", photo}, "--dialect goes with --gcode"},
        {{"--gcode", "board.nc", "--export", "board.stl", photo}, "--gcode cannot be used with"},
        {{"--gcode", "board.nc", "--format", "stl", photo}, "--format does not go with --gcode"},
        {{"--gcode", "board.nc", "--bit", "drill", photo}, "--bit takes ball, flat, vee or tapered"},
        {{"--gcode", "board.nc", "--stepover", "150%", photo}, "--stepover"},
        {{"--gcode", "board.nc", "--stepover", "-0.2", photo}, "--stepover"},
        {{"--gcode", "board.nc", "--pattern", "spiral", photo}, "--pattern takes rows, columns or both"},
        {{"--gcode", "board.nc", "--dialect", "fanuc", photo}, "--dialect takes grbl or linuxcnc"},
        {{"--gcode", "board.nc", "--feed", "0", photo}, "--feed"},
        {{"--gcode", "board.nc", "--max-rate", "3000,3000", photo},
         "--max-rate takes three numbers above 0 for X,Y,Z, not '3000,3000'"},
        {{"--gcode", "board.nc", "--max-rate", "3000,0,1000", photo}, "--max-rate takes three numbers"},
        {{"--gcode", "board.nc", "--max-rate", "3000,3000,1000,5", photo}, "not '3000,3000,1000,5'"},
        {{"--gcode", "board.nc", "--accel", "200,fast,100", photo},
         "--accel takes three numbers above 0 for X,Y,Z, not '200,fast,100'"},
        {{"--gcode", "board.nc", "--accel", "200,200,inf", photo}, "--accel takes three numbers"},
        {{"--gcode", "board.nc", "--junction-deviation", "-0.01", photo},
         "--junction-deviation must be a number from 0 to 1000000, not '-0.01'"},
        {{"--max-rate", "3000,3000,1000", photo}, "--max-rate goes with --gcode"},
        {{"--junction-deviation", "0.01", photo}, "--junction-deviation goes with --gcode"},
        {{"--gcode", "board.nc", "--safe-z", "-1", photo}, "--safe-z"},
        {{"--gcode", "board.nc", "--tolerance", "-0.01", photo}, "--tolerance"},
        {{"--gcode", "board.nc", "--finish", "0", photo}, "--finish must be a length above 0, not '0'"},
        {{"--gcode", "board.nc", "--finish", "nan", photo}, "--finish must be a length above 0"},
        {{"--finish", "0.02", photo}, "--finish goes with --gcode"},
        {{"--gcode", "board.nc", "--detail-bit", "drill", photo},
         "--detail-bit takes ball, flat, vee or tapered, not 'drill'"},
        {{"--gcode", "board.nc", "--detail-diameter", "1", photo}, "--detail-diameter goes with --detail-bit"},
        {{"--gcode", "board.nc", "--detail-bit", "tapered", photo}, "detail: "},
        {{"--gcode", "board.nc", "--detail-bit", "ball", "--detail-stepover", "120%", photo}, "--detail-stepover"},
        {{"--gcode", "-", "--detail-bit", "ball", photo}, "--detail-bit writes its detail in a second file beside"},
        {{"--detail-bit", "ball", photo}, "--detail-bit goes with --gcode"},
        {{"--gcode", "board.nc", "--rough-bit", "vee", photo}, "--rough-bit takes flat or ball"},
        {{"--gcode", "board.nc", "--stock", "0.5", photo}, "--stock goes with --rough-bit"},
        {{"--gcode", "board.nc", "--rough-bit", "flat", "--depth-per-pass", "0", photo}, "--depth-per-pass"},
        {{"--gcode", "-", "--rough-bit", "flat", photo},
         "--rough-bit writes its roughing in a second file beside the G-code, so --gcode needs the name of a regular "
         "file, not '-'"},
        {{"--gcode", "/dev/null", "--rough-bit", "flat", photo}, "a regular file, not '/dev/null'"},
        {{"--gcode", "board.nc"}, "--gcode needs one picture"},
        {{"--gcode", "board.nc", photo, photo}, "--gcode needs one picture"},
        {{"--export", "board.stl", "--levels", "0.8:0.2", photo},
         "--levels takes LOW:HIGH, fractions of full scale with 0 <= LOW < HIGH <= 1, or auto, not '0.8:0.2'"},
        {{"--export", "board.stl", "--levels", "0.5:0.5", photo}, "--levels takes LOW:HIGH"},
        {{"--export", "board.stl", "--levels", "0.5", photo}, "not '0.5'"},
        {{"--export", "board.stl", "--levels", "0.2:1.5", photo}, "--levels takes LOW:HIGH"},
        {{"--export", "board.stl", "--levels", "-0.1:0.5", photo}, "--levels takes LOW:HIGH"},
        {{"--export", "board.stl", "--levels", "nan:1", photo}, "--levels takes LOW:HIGH"},
        {{"--export", "board.stl", "--levels", "dark:light", photo}, "--levels takes LOW:HIGH"},
        {{"--export", "board.stl", "--gamma", "0", photo}, "--gamma must be a number from 0.1 to 10, not '0'"},
        {{"--export", "board.stl", "--gamma", "10.5", photo}, "--gamma must be a number from 0.1 to 10"},
        {{"--export", "board.stl", "--gamma", "inf", photo}, "--gamma must be a number from 0.1 to 10"},
        {{"--export", "board.stl", "--smooth", "-1", photo},
         "--smooth must be a number from 0 to 50 millimetres, not '-1'"},
        {{"--export", "board.stl", "--smooth", "51", photo}, "--smooth must be a number from 0 to 50 millimetres"},
        {{"--export", "board.stl", "--resolution", "0", photo},
         "--resolution must be a number above 0 and at most 100 millimetres, or pixels, not '0'"},
        {{"--export", "board.stl", "--resolution", "fine", photo}, "--resolution must be a number above 0"},
        {{"--gcode", "board.nc", "--resolution", "101", photo}, "--resolution must be a number above 0"},
        {{"--export", "board.stl", "--smooth", "0", "--keep-edges", photo},
         "--keep-edges needs smoothing, and --smooth 0 gives none"},
        {{"--gamma", "2", photo}, "--gamma goes with --export or --snapshot"},
        {{"--keep-terraces", photo}, "--keep-terraces goes with --export or --snapshot"},
        {{"--snapshot", "view.png", "--resolution", "0.1", photo}, "--resolution goes with --export"},
    };
    // Every case must exit with 2 and name the problem. The folder must hold only photo.png
    // afterwards, so each usage error has to be found before any output file is created.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun result = run(c.arguments);
        expectOneLine(result, 2, QLatin1String(c.says));
        EXPECT_EQ(files(), QStringList{"photo.png"});
    }
}

TEST_F(CommandLineTest, ExportsTheBoardAsAskedWithoutADisplay)
{
    const QString photo = picture(QStringLiteral("photo.png"), 60, 40);
    // Worked size for default.stl: the 60 by 40 picture at 6 in wide is 4 in high. A 1 in border
    // on each side gives 8 by 6 in, which is 203.2 by 152.4 mm, and the thickness is 0.75 in,
    // 19.05 mm.
    struct Case {
        QStringList options;
        const char *file;
        double x, y, z; // outer size, in the file's unit
    } cases[] = {
        // Stored settings are the defaults: 6 in wide, 0.75 thick, border 1.
        {{}, "default.stl", 8 * 25.4, 6 * 25.4, 0.75 * 25.4},
        {{"--width", "3", "--thickness", "0.5", "--border", "0.25", "--depth", "0.2"}, "sized.stl", 3.5 * 25.4,
         2.5 * 25.4, 0.5 * 25.4},
        {{"--dpi", "20", "--border", "0.5", "--inches", "--cells", "500"}, "inches.stl", 4, 3, 0.75},
        {{"--height", "4", "--invert", "--cells", "100000", "--smooth", "0", "--keep-terraces"}, "tall.stl", 8 * 25.4, 6 * 25.4, 0.75 * 25.4},
        {{"--width", "3", "--inches"}, "board.obj", 5, 4, 0.75},
        // The heights prepared: the board's outer size stays.
        {{"--levels", "0.1:0.9", "--gamma", "2", "--smooth", "0.5", "--keep-edges", "--keep-terraces", "--resolution",
          "pixels"},
         "heights.stl", 8 * 25.4, 6 * 25.4, 0.75 * 25.4},
        {{"--levels", "auto", "--resolution", "0.5", "--cells", "500"}, "auto.stl", 8 * 25.4, 6 * 25.4, 0.75 * 25.4},
    };
    // For sized.stl, 3 by 2 in plus 0.25 in on each side gives 3.5 by 2.5 in. inches.stl at 20
    // dots an inch is 3 by 2 in plus 0.5 in borders, 4 by 3, and is measured in inches because of
    // --inches. tall.stl is 4 in high, so it is 6 in wide and again 8 by 6 with borders.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = work.filePath(QLatin1String(c.file));
        // The export target and options come first and the picture last, as the usage errors above
        // expect.
        const ProgramRun result = run(QStringList{"--export", file} + c.options + QStringList{photo});
        EXPECT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
        EXPECT_TRUE(result.errors.isEmpty()) << result.errors.join('\n').toStdString();
        ASSERT_EQ(result.out.size(), 1);
        // The one output line begins with the path that was written.
        EXPECT_TRUE(result.out.first().startsWith(file)) << result.out.first().toStdString();
        ASSERT_TRUE(QFileInfo::exists(file));
        // Only STL files go to runAdmesh; the OBJ case stops after checking that the file exists.
        if (file.endsWith(".obj"))
            continue;
        const AdmeshReport report = runAdmesh(file);
        EXPECT_TRUE(report.clean()) << report.text.toStdString();
        // Each axis must start at 0 within 1e-5 and reach the expected size within one part in ten
        // thousand of that size.
        for (const auto &[low, high, size] : {std::tuple{report.minX, report.maxX, c.x},
                                              std::tuple{report.minY, report.maxY, c.y},
                                              std::tuple{report.minZ, report.maxZ, c.z}}) {
            EXPECT_NEAR(low, 0.0, 1e-5);
            EXPECT_NEAR(high, size, size * 1e-4);
        }
    }
    // One cell per pixel at most (the pixels are 2.5 mm, far coarser than the
    // resolution), heights as they are: 60 x 40 cells and the ring; the rim, a step
    // under each edge cell but beside the top-left pixel (black, inverted to
    // the top face: three ring vertices), the walls and the bottom.
    const int edgeCells = 2 * 61 + 2 * 41;
    // edgeCells = 2*61 + 2*41 = 204, so the count is 5002 + 204 + 4 + 408 - 6 + 10 = 5622
    // triangles. A binary STL takes an 84-byte header and count plus 50 bytes a triangle: 84 +
    // 50*5622 = 281184 bytes.
    EXPECT_EQ(QFileInfo(work.filePath("tall.stl")).size(),
              84 + 50 * (2 * 61 * 41 + edgeCells + 4 + 2 * edgeCells - 2 * 3 + 10));
}

// Each heights option overrides its stored setting for the run, and the
// board every mode makes (export, carved, G-code and snapshot alike) takes
// it from the settings as the options leave them.
TEST(CommandLineHeights, OptionsReachTheBoard)
{
    // The stored values differ from every value an option sets below, so each case shows whether
    // the option or the store reached the board.
    Settings stored;
    // Auto levels are on in the store, so the case with no options expects autoLevels with low 0
    // and high 1.
    stored.levelsAuto = 1;
    stored.gamma = 3.0f;
    stored.smoothing = 2.0f;
    stored.resolution = 0.25f;
    struct Case {
        QStringList options;
        bool autoLevels;
        double low, high, gamma, smooth;
        bool keepEdges, keepTerraces;
        double resolution;
    } cases[] = {
        {{}, true, 0.0, 1.0, 3.0, 2.0, false, false, 0.25},
        {{"--levels", "0.1:0.9"}, false, 0.1, 0.9, 3.0, 2.0, false, false, 0.25},
        {{"--levels", " 0 : 0.5 "}, false, 0.0, 0.5, 3.0, 2.0, false, false, 0.25},
        {{"--levels", "AUTO"}, true, 0.0, 1.0, 3.0, 2.0, false, false, 0.25},
        {{"--gamma", "0.45", "--smooth", "0"}, true, 0.0, 1.0, 0.45, 0.0, false, false, 0.25},
        // Kept in the stored smoothing.
        {{"--keep-edges"}, true, 0.0, 1.0, 3.0, 2.0, true, false, 0.25},
        {{"--smooth", "0.3", "--keep-edges", "--keep-terraces"}, true, 0.0, 1.0, 3.0, 0.3, true, true, 0.25},
        {{"--resolution", "pixels"}, true, 0.0, 1.0, 3.0, 2.0, false, false, 0.0},
        {{"--resolution", "0.05"}, true, 0.0, 1.0, 3.0, 2.0, false, false, 0.05},
    };
    // The same cases run for each of the three file-writing modes; the snapshot is checked once
    // after the loop.
    for (const QString &mode : {QStringLiteral("--export"), QStringLiteral("--carved"), QStringLiteral("--gcode")}) {
        // The cases show several rules. LOW:HIGH may carry spaces around its numbers and the
        // colon. AUTO is taken in capitals. --keep-edges alone keeps the stored smoothing of 2.
        // --resolution pixels becomes a resolution of 0.
        for (const Case &c : cases) {
            SCOPED_TRACE((mode + ' ' + c.options.join(' ')).toStdString());
            // Parsed in-process. The first element stands in the program-name slot, and the output
            // name matches the mode, with .nc for G-code.
            const CommandLine commandLine = parseCommandLine(
                QStringList{"reliefview", mode, mode == "--gcode" ? "board.nc" : "board.stl"} + c.options +
                QStringList{"photo.png"});
            // If parsing gives a usage error, its text is printed with the failure.
            ASSERT_NE(commandLine.mode, RunMode::UsageError) << commandLine.text.toStdString();
            // A fresh copy of the stored settings for each case, so one case's overrides never
            // reach the next.
            Settings settings = stored;
            // Size{600, 400} is passed as the picture size. The options go on top of the copy, and
            // boardShapeFromSettings then reads the heights and resolution from it.
            applyBoardOptions(&settings, commandLine.board, Size{600, 400});
            const BoardShape shape = boardShapeFromSettings(settings);
            EXPECT_EQ(shape.heights.autoLevels, c.autoLevels);
            EXPECT_EQ(shape.heights.low, c.low);
            EXPECT_EQ(shape.heights.high, c.high);
            EXPECT_EQ(shape.heights.gamma, c.gamma);
            EXPECT_EQ(shape.heights.smoothMillimetres, c.smooth);
            EXPECT_EQ(shape.heights.keepEdges, c.keepEdges);
            // The shape holds the opposite flag: --keep-terraces turns removeTerraces off.
            EXPECT_EQ(shape.heights.removeTerraces, !c.keepTerraces);
            EXPECT_EQ(shape.resolutionMillimetres, c.resolution);
        }
    }
    // The snapshot takes the same options. Explicit levels must clear the stored auto flag from 1
    // to 0 and set low and high, and the smoothing must go from 2 to 1.
    const CommandLine snapshot =
        parseCommandLine({"reliefview", "--snapshot", "view.png", "--levels", "0.2:0.6", "--smooth", "1", "photo.png"});
    ASSERT_EQ(snapshot.mode, RunMode::Snapshot) << snapshot.text.toStdString();
    Settings settings = stored;
    applyBoardOptions(&settings, snapshot.board, Size{600, 400});
    EXPECT_EQ(settings.levelsAuto, 0);
    EXPECT_EQ(settings.levelsLow, 0.2f);
    EXPECT_EQ(settings.levelsHigh, 0.6f);
    EXPECT_EQ(settings.smoothing, 1.0f);
}

// Settings come from the store and the store is never written: not the
// file that is there, and no file where there was none.
TEST_F(CommandLineTest, ReadsTheStoredSettingsAndNeverWritesThem)
{
    const QString photo = picture(QStringLiteral("photo.png"), 60, 40);
    // Where QSettings keeps the program's store under the folder the child sees as
    // XDG_CONFIG_HOME.
    const QString settingsFile = config.filePath(QStringLiteral("ReliefView/ReliefView.conf"));
    // A run with no store at all must not create even the ReliefView folder.
    ASSERT_TRUE(run({"--export", "first.stl", photo}).exitCode == 0);
    EXPECT_FALSE(QFileInfo::exists(config.filePath(QStringLiteral("ReliefView"))));

    // The test makes the folder, so all the program could add later is a file inside it, which the
    // last check rules out.
    QDir(config.path()).mkpath(QStringLiteral("ReliefView"));
    {
        // Scoped so that QSettings writes the values to disk in its destructor, before the file is
        // read back.
        QSettings stored(settingsFile, QSettings::IniFormat);
        // Keys and values written as they stand. The expected board below is 3 in wide and at most
        // 0.5 in high.
        stored.setValue("KQPV_WIDTH", "3");
        stored.setValue("KQPV_THICKNESS", "0.5");
        stored.setValue("KQRV_DEPTH", "0.7");
        stored.setValue("KQPV_BORDER", "0.5");
        stored.setValue("KQPV_PLANKVIEW", "0");
    }
    QFile file(settingsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes and timestamp from before the run, to show afterwards that the program neither
    // rewrote nor touched the file.
    const QByteArray before = file.readAll();
    file.close();
    const QDateTime modified = QFileInfo(settingsFile).lastModified();

    // This run must pick up the stored width, thickness and border.
    const ProgramRun result = run({"--export", "stored.stl", "--cells", "2400", photo});
    ASSERT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
    const AdmeshReport report = runAdmesh(work.filePath("stored.stl"));
    EXPECT_TRUE(report.clean()) << report.text.toStdString();
    // The slab hidden: no border, and the board as high as its highest point.
    EXPECT_NEAR(report.maxX, 3 * 25.4, 1e-3);
    // The 60 by 40 picture at 3 in wide is 2 in, 50.8 mm, high with no border added. maxZ may stay
    // under the 0.5 in thickness when the highest point is lower.
    EXPECT_NEAR(report.maxY, 2 * 25.4, 1e-3);
    EXPECT_LE(report.maxZ, 0.5 * 25.4 + 1e-3);

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QFileInfo(settingsFile).lastModified(), modified);
    // Just the one file: no backup, lock or temporary copy beside it.
    EXPECT_EQ(QDir(config.filePath("ReliefView")).entryList(QDir::Files), QStringList{"ReliefView.conf"});
}

TEST_F(CommandLineTest, APictureThatCannotBeTakenInIsAnError)
{
    // A file named .png whose content is plain text, beside a name that does not exist; both must
    // fail the same way.
    QFile bad(work.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture at all");
    bad.close();
    for (const QString &name : {QStringLiteral("notes.png"), QStringLiteral("missing.png")}) {
        const ProgramRun result = run({"--export", "board.stl", name});
        // Exit 1, not 2: the arguments were right but the picture could not be read. The message
        // names the picture followed by ': '.
        expectOneLine(result, 1, name + ": ");
        EXPECT_EQ(result.errors.size(), 1);
        EXPECT_FALSE(QFileInfo::exists(work.filePath("board.stl"))) << "never the placeholder's board";
    }
}

// A file that cannot be written leaves nothing behind and an old file as it was.
TEST_F(CommandLineTest, AFailedWriteLeavesNoFileAndTheOldOneIntact)
{
    const QString photo = picture(QStringLiteral("photo.png"), 200, 150);
    // The folder missing does not exist in work.
    ProgramRun result = run({"--export", "missing/board.stl", photo});
    expectOneLine(result, 1, "does not exist");
    // photo.png is a regular file, so a path that goes through it is not a folder.
    result = run({"--export", "photo.png/board.stl", photo});
    expectOneLine(result, 1, "not a folder");

    // An existing board.stl whose content must survive the failed export.
    QFile old(work.filePath("board.stl"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the board from yesterday");
    old.close();
    // With a 200000-byte limit on file size, writing the 30000-cell board fails partway, as on a
    // full disk.
    result = run({"--export", "board.stl", "--cells", "30000", photo}, 200000);
    expectOneLine(result, 1, "board.stl: not written: ");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the board from yesterday"));
    // Beside the old file and the picture, no temporary or partial file is left.
    EXPECT_EQ(files(), (QStringList{"board.stl", "photo.png"}));
}

TEST_F(CommandLineTest, SeveralPicturesGoOnAfterABadOne)
{
    const QString first = picture(QStringLiteral("first.png"), 40, 30);
    const QString second = picture(QStringLiteral("second.png"), 30, 40);
    // The output folder must exist before the run.
    QDir(work.path()).mkdir("boards");
    // 'obj' gives the format, and each output is named after its picture inside boards. The last
    // argument, first.png, names the first picture again and so maps to the same boards/first.obj.
    const ProgramRun result =
        run({"--export", "obj", "--output-dir", "boards", first, "missing.jpg", second, "first.png"});
    // One picture could not be read and one output was refused, so the run exits with 1, yet both
    // good pictures were written.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out.size(), 2);
    ASSERT_EQ(result.errors.size(), 2) << result.errors.join('\n').toStdString();
    EXPECT_TRUE(result.errors[0].startsWith("reliefview: missing.jpg: "));
    EXPECT_TRUE(result.errors[1].contains("boards/first.obj")) << "a second board of the same name is refused";
    EXPECT_EQ(QDir(work.filePath("boards")).entryList(QDir::Files), (QStringList{"first.obj", "second.obj"}));

    // With --output-dir, board.stl only sets the format; the file is named after the picture,
    // second.stl.
    const ProgramRun good = run({"--export", "board.stl", "--output-dir", "boards", second});
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(work.filePath("boards/second.stl")));

    // A 3MF file is in millimetres, --inches or not, and says so.
    const ProgramRun threeMf = run({"--export", "3mf", "--output-dir", "boards", "--inches", first, second});
    EXPECT_EQ(threeMf.exitCode, 0) << threeMf.errors.join('\n').toStdString();
    ASSERT_EQ(threeMf.out.size(), 2);
    EXPECT_TRUE(threeMf.out[0].startsWith("boards/first.3mf: ")) << threeMf.out[0].toStdString();
    EXPECT_TRUE(threeMf.out[0].endsWith(" mm")) << threeMf.out[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(work.filePath("boards/second.3mf")));
}

TEST_F(CommandLineTest, ADeepReliefNeedsKeepFloor)
{
    const QString photo = picture(QStringLiteral("photo.png"), 40, 30);
    // A 0.9 in relief is deeper than the 0.75 in board. Without --keep-floor the export is refused
    // with exit 1 and nothing is written.
    ProgramRun result = run({"--export", "deep.stl", "--depth", "0.9", "--thickness", "0.75", photo});
    expectOneLine(result, 1, "--keep-floor");
    EXPECT_FALSE(QFileInfo::exists(work.filePath("deep.stl")));

    result = run({"--export", "deep.stl", "--depth", "0.9", "--thickness", "0.75", "--keep-floor", photo});
    ASSERT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
    const AdmeshReport report = runAdmesh(work.filePath("deep.stl"));
    EXPECT_TRUE(report.clean()) << report.text.toStdString();
    // With the floor kept the board grows taller than 0.75 in, but not past 0.9 in (22.86 mm) plus
    // 1 mm.
    EXPECT_GT(report.maxZ, 0.75 * 25.4);
    EXPECT_LE(report.maxZ, 0.9 * 25.4 + 1.0 + 1e-3);
}

TEST_F(CommandLineTest, SnapshotWithoutADisplaySaysSoInOneLine)
{
    const QString photo = picture(QStringLiteral("photo.png"), 40, 30);
    // prepare removed every display variable, so no view can be rendered. The snapshot must fail
    // with exit 1 in a single line and write no file.
    const ProgramRun result = run({"--snapshot", "view.png", photo});
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_TRUE(result.errors.first().contains("no display"));
    EXPECT_EQ(files(), QStringList{"photo.png"});
}

// A picture whose name begins with '-' opens after '--', in the window and
// on the command line alike.
TEST_F(CommandLineTest, NamesThatLookLikeOptionsOpenAfterTwoDashes)
{
    // The file really exists in work, so the export below can open it.
    const QString photo = picture(QStringLiteral("-dash name.png"), 40, 30);
    // '--' ends the options, so the name after it is a picture even though it starts with '-'.
    // With nothing else given, the mode is the window.
    const CommandLine window = parseCommandLine({"reliefview", "--", "-dash name.png"});
    EXPECT_EQ(window.mode, RunMode::Window);
    EXPECT_EQ(window.pictures, QStringList{"-dash name.png"});

    const ProgramRun result = run({"--export", "board.stl", "--", "-dash name.png"});
    EXPECT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
    EXPECT_TRUE(runAdmesh(work.filePath("board.stl")).clean());
}

// A pipe or a device is written into as it stands and never replaced; the
// standard output takes the board with --format; a folder or a socket is
// refused. Each target gets the same bytes as a regular file would.
TEST_F(CommandLineTest, ExportsIntoPipesDevicesAndTheStandardOutput)
{
    const QString photo = picture(QStringLiteral("photo.png"), 60, 40);
    // Reference bytes: a regular-file export in each format, to be compared with what the other
    // targets receive.
    ASSERT_EQ(run({"--export", "board.stl", photo}).exitCode, 0);
    // .dat is no known extension, so --format obj decides the format.
    ASSERT_EQ(run({"--export", "board.dat", "--format", "obj", photo}).exitCode, 0);
    QFile stl(work.filePath("board.stl"));
    QFile obj(work.filePath("board.dat"));
    ASSERT_TRUE(stl.open(QIODevice::ReadOnly) && obj.open(QIODevice::ReadOnly));
    const QByteArray stlBytes = stl.readAll();
    const QByteArray objBytes = obj.readAll();
    // More than the 84 bytes of a binary STL header and triangle count, so at least one triangle
    // is present.
    ASSERT_GT(stlBytes.size(), 84);
    EXPECT_TRUE(objBytes.contains("\nv ") && objBytes.contains("\nf ")) << "--format overrides the name";

    // '-' is the standard output. It has no extension, so --format must name the format.
    ProgramRun result = run({"--export", "-", "--format", "stl", photo});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_EQ(result.rawOut, stlBytes) << "nothing but the board on the standard output";

    // A 3MF package is made aside and then poured in.
    ASSERT_EQ(run({"--export", "board.3mf", photo}).exitCode, 0);
    QFile threeMf(work.filePath("board.3mf"));
    ASSERT_TRUE(threeMf.open(QIODevice::ReadOnly));
    result = run({"--export", "-", "--format", "3mf", photo});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_EQ(result.rawOut, threeMf.readAll());

    // A reader waits on the pipe, as a script would.
    const QByteArray fifo = QFile::encodeName(work.filePath("pipe.stl"));
    // A named pipe in work, readable and writable by the owner only.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QProcess reader;
    reader.setStandardOutputFile(work.filePath("read"));
    // cat copies from the pipe into the file 'read'. Its open blocks until a writer opens the
    // pipe, and the program's writes then pass through.
    reader.start(QStringLiteral("cat"), {QFile::decodeName(fifo)});
    ASSERT_TRUE(reader.waitForStarted());
    result = run({"--export", "pipe.stl", photo});
    // Should the program never have opened the pipe, let the reader go.
    if (const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
        ::close(fd);
    // Had the program never opened the pipe, cat would wait forever on its open. The nonblocking
    // open and close above let it see end of file. If cat already has its writer and has gone,
    // that open simply fails.
    reader.waitForFinished(-1);
    EXPECT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
    QFile read(work.filePath("read"));
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), stlBytes);
    // Removed so that the later files() check sees only what the program and the earlier steps
    // made.
    read.remove();
    struct stat status = {};
    // Had the program put a new file in place of the path, the path would now be a regular file.
    ASSERT_EQ(::stat(fifo.constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe is still a pipe";

    // /dev/null takes any bytes, so the write succeeds.
    result = run({"--export", "/dev/null", "--format", "obj", photo});
    EXPECT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
    // /dev/full fails every write for lack of space, so the message says the board was not written
    // in full.
    result = run({"--export", "/dev/full", "--format", "stl", photo});
    expectOneLine(result, 1, "/dev/full: not written in full: ");

    // A folder named like a board file.
    QDir(work.path()).mkdir("folder.stl");
    expectOneLine(run({"--export", "folder.stl", photo}), 1, "folder.stl: not written: a folder");
    // Binding a Unix socket to socket.stl creates a socket file at that path.
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(work.filePath("socket.stl"));
    // The address was zero-filled, so a path shorter than sun_path keeps a terminating NUL after
    // the copy.
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    expectOneLine(run({"--export", "socket.stl", photo}), 1, "socket.stl: not written: a socket");
    // pipe.stl and socket.stl are still listed through QDir::System, and no temporary file has
    // appeared.
    EXPECT_EQ(files(), (QStringList{"board.3mf", "board.dat", "board.stl", "folder.stl", "photo.png", "pipe.stl",
                                    "socket.stl"}));
    ::close(socketFd);
}

// The toolpath of a picture's board: the finishing in the file named, the
// roughing beside it, their times said on the standard output; the finish,
// the unit and the dialect as asked.
TEST_F(CommandLineTest, WritesTheToolpathWithoutADisplay)
{
    const QString photo = picture(QStringLiteral("photo.png"), 60, 40);
    // Board options shared by every run: 2 in wide, 0.2 in deep, and a stepover of a quarter of
    // the bit.
    const QStringList board = {"--width", "2", "--depth", "0.2", "--stepover", "25%"};
    // Roughing with a 6 mm flat bit, written beside the finishing as board-roughing.nc.
    ProgramRun result = run(QStringList{"--gcode", "board.nc", "--rough-bit", "flat", "--rough-diameter", "6"} + board +
                            QStringList{photo});
    ASSERT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
    EXPECT_TRUE(result.errors.isEmpty()) << result.errors.join('\n').toStdString();
    // The roughing line comes first, then the finishing.
    ASSERT_EQ(result.out.size(), 2);
    EXPECT_TRUE(result.out[0].startsWith("board-roughing.nc: roughing, about ")) << result.out[0].toStdString();
    EXPECT_TRUE(result.out[1].startsWith("board.nc: finishing, about ")) << result.out[1].toStdString();
    EXPECT_EQ(files(), (QStringList{"board-roughing.nc", "board.nc", "photo.png"}));
    for (const char *name : {"board.nc", "board-roughing.nc"}) {
        QFile file(work.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Each file opens with comment lines for the bit and the estimated time, and sets
        // millimetres with G21.
        EXPECT_TRUE(text.contains("(Bit: ") && text.contains("(Estimated time: ") && text.contains(" G21\n")) << name;
        // M5 stops the spindle and M2 ends the program; they must be the last two lines.
        EXPECT_TRUE(text.endsWith("M5\nM2\n")) << name;
        EXPECT_FALSE(text.contains("G64")) << "GRBL by default";
    }

    // A detail bit's file goes beside the finishing's.
    result = run(QStringList{"--gcode", "board.nc", "--detail-bit", "ball", "--detail-diameter", "0.5"} + board +
                 QStringList{photo});
    ASSERT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
    ASSERT_EQ(result.out.size(), 2) << result.out.join('\n').toStdString();
    EXPECT_TRUE(result.out[0].startsWith("board.nc: finishing, about ")) << result.out[0].toStdString();
    EXPECT_TRUE(result.out[1].startsWith("board-detail.nc: detail, about ")) << result.out[1].toStdString();
    QFile detail(work.filePath("board-detail.nc"));
    ASSERT_TRUE(detail.open(QIODevice::ReadOnly));
    // Within its first 200 bytes, the header states the detail bit in millimetres to three
    // decimals.
    EXPECT_TRUE(detail.read(200).contains("(Bit: 0.500 mm ball)"));

    // The finishing states the finish it keeps to: the stepover's own ridge,
    // or the one asked for.
    const auto header = [&] {
        QFile file(work.filePath("board.nc"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.read(1000);
    };
    // Without --finish, the stated finish starts with 0.0, so it is below 0.1 mm.
    EXPECT_TRUE(header().contains("(Finish: within 0.0")) << header().toStdString();
    result = run(QStringList{"--gcode", "board.nc", "--finish", "0.05"} + board + QStringList{photo});
    ASSERT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
    EXPECT_TRUE(header().contains("(Finish: within 0.050 mm of what the bit can reach)")) << header().toStdString();

    // To the standard output, in inches, for LinuxCNC. G20 sets inches and a G64 P line sets path
    // blending. The 0.125 in bit is shown to four decimals.
    result = run(QStringList{"--gcode", "-", "--inches", "--dialect", "linuxcnc", "--diameter", "0.125"} + board +
                 QStringList{photo});
    ASSERT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
    EXPECT_TRUE(result.rawOut.contains(" G20\n") && result.rawOut.contains("\nG64 P")) << "inches, LinuxCNC";
    EXPECT_TRUE(result.rawOut.contains("(Bit: 0.1250 in ball)"));
    ASSERT_EQ(result.errors.size(), 1) << "the time goes aside of the G-code";
    EXPECT_TRUE(result.errors[0].startsWith("finishing, about ")) << result.errors[0].toStdString();
}

// Feeds are in the file's unit a minute, the same speeds by default in
// either unit; the machine's limits, in millimetres, set the time printed.
TEST_F(CommandLineTest, FeedsInTheFilesUnitAndTheMachinesLimits)
{
    const QString photo = picture(QStringLiteral("photo.png"), 60, 40);
    const QStringList board = {"--width", "2", "--depth", "0.2", "--stepover", "25%"};
    // The seconds of "board.nc: finishing, about 2 min 05 s".
    const auto seconds = [](const ProgramRun &result) {
        const QStringList words = result.out.value(0).section(QStringLiteral("about "), 1).split(' ');
        double total = 0.0;
        for (qsizetype k = 0; k + 1 < words.size(); k += 2)
            total += words[k].toDouble() * (words[k + 1] == "h" ? 3600 : words[k + 1] == "min" ? 60 : 1);
        return total;
    };
    // The default feeds of 1000 and 300 mm a minute become 1000/25.4 = 39.37 and 300/25.4 = 11.81
    // in a minute, the same speeds. Feeds given in inches are written as given.
    const struct Case {
        const char *name;
        QStringList options;
        QList<QByteArray> feeds;
    } cases[] = {
        {"millimetres", {}, {"F1000\n", "F300\n"}},
        {"inches", {"--inches"}, {"F39.37\n", "F11.81\n"}},
        {"inches, given", {"--inches", "--feed", "50", "--plunge", "12.5"}, {"F50\n", "F12.5\n"}},
    };
    // The time of the millimetre case, read in the first case; the plain --inches case must match
    // it within 1%.
    double millimetreSeconds = 0.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The options after the board's: the last given counts.
        const ProgramRun result = run(QStringList{"--gcode", "board.nc"} + board + c.options + QStringList{photo});
        ASSERT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
        QFile file(work.filePath("board.nc"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        for (const QByteArray &feed : c.feeds)
            EXPECT_TRUE(text.contains(feed)) << feed.toStdString();
        if (c.options.isEmpty()) {
            millimetreSeconds = seconds(result);
        } else if (c.options.size() == 1) {
            EXPECT_NEAR(seconds(result), millimetreSeconds, 0.01 * millimetreSeconds) << "the same speeds";
        }
    }
    // Fails if no time was found, which would otherwise let the comparisons below pass against 0.
    ASSERT_GT(millimetreSeconds, 0.0);

    // Slower axes take longer, and the inches file is held by the same
    // millimetre limits as the millimetre file.
    for (const QStringList &unit : {QStringList{}, QStringList{"--inches"}}) {
        SCOPED_TRACE(unit.join(' ').toStdString());
        // Z is held to 100 a minute with an acceleration of 10, against 3000 and 200 for X and Y.
        // The same numbers apply to the inches file because the limits are in millimetres.
        const ProgramRun slowZ = run(QStringList{"--gcode", "board.nc", "--max-rate", "3000,3000,100", "--accel",
                                                 "200,200,10"} + unit + board + QStringList{photo});
        ASSERT_EQ(slowZ.exitCode, 0) << slowZ.errors.join('\n').toStdString();
        EXPECT_GT(seconds(slowZ), 1.1 * millimetreSeconds);
    }
}

// Interrupted, a job stops, says so and leaves no file, whether it was
// still working out the board or its toolpath.
TEST_F(CommandLineTest, AnInterruptedJobLeavesNoFile)
{
    // A 3000 by 2000 picture gives the job enough work that the signal lands while it is still
    // running.
    const QString photo = picture(QStringLiteral("photo.png"), 3000, 2000);
    const struct Case {
        QStringList arguments;
        int signal;
        const char *says;
    } cases[] = {
        {{"--gcode", "board.nc"}, SIGTERM, "reliefview: board.nc: interrupted; nothing written"},
        {{"--gcode", "board.nc", "--rough-bit", "flat"}, SIGINT, "reliefview: board.nc: interrupted; nothing written"},
        {{"--carved", "board.stl"}, SIGTERM, "reliefview: board.stl: interrupted; nothing written"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess program;
        prepare(program);
        // Started directly rather than through run, since the test must signal the process while
        // it works.
        program.start(QStringLiteral(RELIEFVIEW_BINARY), c.arguments + QStringList{photo});
        ASSERT_TRUE(program.waitForStarted());
        // Polls every 5 ms until the program has a handler for this signal. Sent earlier, the
        // signal would meet its default action and kill the program, leaving exitCode at -1. The
        // loop also ends if the program stops by itself.
        while (program.state() == QProcess::Running && !catches(program.processId(), c.signal))
            QThread::msleep(5);
        signalProgram(program, c.signal);
        program.waitForFinished(-1);
        const ProgramRun result = resultOf(program);
        EXPECT_EQ(result.exitCode, 1);
        // Exactly one error line, naming the output file that was not written.
        EXPECT_EQ(result.errors, QStringList{QLatin1String(c.says)});
        EXPECT_TRUE(result.out.isEmpty());
        // Not even a partial or temporary file remains.
        EXPECT_EQ(files(), QStringList{"photo.png"});
    }
}

// Side files go beside a regular file only; the program names each file it
// wrote, and points out one of a side file's name that it did not write.
TEST_F(CommandLineTest, SideFilesGoBesideARegularFileOnly)
{
    const QString photo = picture(QStringLiteral("photo.png"), 60, 40);
    const QStringList board = {"--width", "2", "--depth", "0.2", "--stepover", "25%", photo};
    const QByteArray fifo = QFile::encodeName(work.filePath("pipe.nc"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Roughing needs a regular file to write board-roughing beside, so a pipe is refused as a
    // usage error with exit 2.
    expectOneLine(run(QStringList{"--gcode", "pipe.nc", "--rough-bit", "flat"} + board), 2,
                  "so --gcode needs the name of a regular file, not 'pipe.nc'");
    // The FIFO is left as it was and no side file was made.
    EXPECT_EQ(files(), (QStringList{"photo.png", "pipe.nc"}));

    ProgramRun result = run(QStringList{"--gcode", "board.nc", "--rough-bit", "flat"} + board);
    ASSERT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
    ASSERT_EQ(result.out.size(), 2);
    EXPECT_TRUE(result.out[0].startsWith("board-roughing.nc: roughing, about "));
    EXPECT_TRUE(result.out[1].startsWith("board.nc: finishing, about "));

    // The same name without roughing: the roughing beside it is another job's.
    result = run(QStringList{"--gcode", "board.nc"} + board);
    ASSERT_EQ(result.exitCode, 0);
    ASSERT_EQ(result.out.size(), 1);
    EXPECT_TRUE(result.out[0].startsWith("board.nc: finishing, about "));
    EXPECT_EQ(result.errors, QStringList{"reliefview: board-roughing.nc: warning: an older roughing file, not from "
                                         "this job, is left as it was"});

    // A stock above the whole relief leaves the roughing nothing to cut.
    result = run(QStringList{"--gcode", "shallow.nc", "--rough-bit", "flat", "--stock", "50"} + board);
    ASSERT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
    ASSERT_EQ(result.out.size(), 1);
    EXPECT_TRUE(result.out[0].startsWith("shallow.nc: finishing, about "));
    // The warning names the picture by the full path it was given, and the run still succeeds with
    // exit 0.
    EXPECT_EQ(result.errors, QStringList{"reliefview: " + photo + ": no roughing written: the relief is no deeper "
                                         "than the stock left for the finish"});
    // There is no shallow-roughing.nc, and the board-roughing.nc from the earlier run is still
    // there.
    EXPECT_EQ(files(), (QStringList{"board-roughing.nc", "board.nc", "photo.png", "pipe.nc", "shallow.nc"}));
}

// Values that make no sense for the job are refused with the range that
// would do, or warned of where they may be meant; a relief with nothing to
// cut writes nothing.
TEST_F(CommandLineTest, ToolpathValuesMustMakeSense)
{
    const QString photo = picture(QStringLiteral("photo.png"), 60, 40);
    const QString white = work.filePath("white.png");
    // An all-white picture of the same size, whose relief has nothing to cut.
    QImage blank(60, 40, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(white, "PNG"));
    // 60 pixels over 2 inches, 40 over 1.33: square cells of 0.847 mm.
    const QStringList board = {"--width", "2", "--depth", "0.2"};
    // The default bit is 3.175 mm, as the --tip and --tolerance messages show. 10% of it is 0.3175
    // mm, under one 0.846667 mm cell, so it would be cut a whole cell apart. 1.3 mm across columns
    // becomes two cells, 1.69333 mm. With --cells 100, the 50.8 mm width gets 12 cells of 4.23333
    // mm, and 50% of the bit is 1.5875 mm.
    const struct Case {
        QStringList options;
        int exitCode;
        const char *says; // the first line on the standard error
    } cases[] = {
        {{"--diameter", "1e6"}, 2, "photo.png: a 1000000 mm bit is wider than the 50.8 mm relief"},
        {{"--rough-bit", "flat", "--rough-diameter", "60"}, 2, "a 60 mm roughing bit is wider than the 50.8 mm relief"},
        {{"--stepover", "10%"}, 2,
         "photo.png: --stepover 0.3175 mm would be cut 0.846667 mm apart on the relief's cells of 0.846667 mm; it "
         "takes from 0.678 to 1.128 mm, or 1.355 mm or more"},
        {{"--stepover", "1.2"}, 2, "--stepover 1.2 mm would be cut 0.846667 mm apart"},
        {{"--stepover", "1.3", "--pattern", "columns"}, 2, "--stepover 1.3 mm would be cut 1.69333 mm apart"},
        {{"--cells", "100", "--stepover", "50%"}, 2,
         "--stepover 1.5875 mm would be cut 4.23333 mm apart on the relief's cells of 4.23333 mm, too coarse for the "
         "bit; more --cells make them finer"},
        {{"--feed", "0.001"}, 2, "--feed must be a number from 0.1 to 1000000 mm a minute, not '0.001'"},
        {{"--feed", "1e9"}, 2, "--feed must be a number from 0.1 to 1000000 mm a minute, not '1e9'"},
        {{"--inches", "--diameter", "0.125", "--plunge", "0.001"}, 2,
         "--plunge must be a number from 0.01 to 1000000 in a minute, not '0.001'"},
        {{"--spindle", "0"}, 2, "--spindle must be a number from 1 to 1000000 revolutions a minute, not '0'"},
        {{"--tolerance", "100"}, 2, "--tolerance must be a number from 0 to 1.5875 mm, the bit's radius, not '100'"},
        {{"--rough-bit", "flat", "--depth-per-pass", "100"}, 2,
         "--depth-per-pass must be a number above 0 and at most 6 mm, the roughing bit's diameter, not '100'"},
        {{"--safe-z", "1e9"}, 2, "--safe-z must be a number above 0 and at most 1000000, not '1e9'"},
        {{"--depth", "0", "--stepover", "25%"}, 1, "photo.png: nothing to cut: the relief is level with the board's top face"},
        {{"--stepover", "25%", "--inches", "--diameter", "1.5"}, 0,
         "warning: --diameter 1.5 with --inches is a bit of 38.1 mm; was it meant in millimetres?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        // Removed first, so the existence check below reflects this case alone.
        QFile::remove(work.filePath("board.nc"));
        // The options after the board's: the last given counts.
        const ProgramRun result = run(QStringList{"--gcode", "board.nc"} + board + c.options + QStringList{photo});
        // The options follow the board's, so a case's --depth overrides the board's 0.2.
        expectOneLine(result, c.exitCode, QLatin1String(c.says));
        EXPECT_TRUE(result.errors.first().contains(QLatin1String(c.says))) << "the first line says it";
        // Only the warning case, with exit 0, writes board.nc; every refusal leaves none.
        EXPECT_EQ(QFileInfo::exists(work.filePath("board.nc")), c.exitCode == 0);
    }
    // Roughing for the white picture: nothing to cut, so it exits 1.
    expectOneLine(run(QStringList{"--gcode", "board.nc", "--rough-bit", "flat"} + board + QStringList{white}), 1,
                  "white.png: nothing to cut: the relief is level with the board's top face");
    EXPECT_EQ(files(), (QStringList{"board.nc", "photo.png", "white.png"})) << "no side file either";

    // The G-code into a reader that stops reading, as a shell pipes it: more
    // of it than the pipe holds.
    const QString larger = picture(QStringLiteral("larger.png"), 300, 200);
    // bash runs the pipeline with -o pipefail, so its status is the program's rather than head's.
    // 'sh' fills $0 and "$@" expands to the program and its arguments. head exits after 100 bytes
    // and closes the pipe while the program is still writing.
    const ProgramRun piped = run(QStringList{"-o", "pipefail", "-c", "\"$@\" | head -c100 >/dev/null", "sh",
                                             QStringLiteral(RELIEFVIEW_BINARY), "--gcode", "-", "--stepover", "25%"} +
                                     board + QStringList{larger},
                                 0, QStringLiteral("bash"));
    // The program's error line passes through bash's standard error, and the exit status of 1
    // reaches the test through pipefail.
    expectOneLine(piped, 1, "-: not written in full: the reader of the standard output went away");
}

// A toolpath that cannot be written fails as the export does, and leaves an
// old file as it was; a roughing that fails leaves the finishing unwritten.
TEST_F(CommandLineTest, AToolpathThatCannotBeWrittenFailsAsTheExportDoes)
{
    const QString photo = picture(QStringLiteral("photo.png"), 200, 150);
    // A stepover the picture's cells can cut.
    const auto gcode = [](const char *name) { return QStringList{"--gcode", name, "--stepover", "50%"}; };
    // missing/ does not exist. This run checks the file name in the message and the next run
    // checks the reason.
    expectOneLine(run(gcode("missing/board.nc") + QStringList{photo}), 1, "missing/board.nc: not written: ");
    expectOneLine(run(gcode("missing/board.nc") + QStringList{photo}), 1, "does not exist");
    expectOneLine(run(gcode("photo.png/board.nc") + QStringList{photo}), 1, "not a folder");
    // /dev/full fails the G-code write just as it fails the export.
    expectOneLine(run(gcode("/dev/full") + QStringList{photo}), 1, "/dev/full: not written in full: ");
    QDir(work.path()).mkdir("folder.nc");
    expectOneLine(run(gcode("folder.nc") + QStringList{photo}), 1, "folder.nc: not written: a folder");
    // A folder where the roughing file should go makes the roughing fail. The finishing board.nc
    // must then not be written either.
    QDir(work.path()).mkdir("board-roughing.nc");
    expectOneLine(run(gcode("board.nc") + QStringList{"--rough-bit", "flat", photo}), 1,
                  "board-roughing.nc: not written: a folder");
    EXPECT_FALSE(QFileInfo::exists(work.filePath("board.nc")));

    QFile old(work.filePath("board.nc"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the toolpath from yesterday");
    old.close();
    // A 20000-byte limit on file size makes the G-code write fail partway; the old board.nc must
    // keep its bytes.
    expectOneLine(run(gcode("board.nc") + QStringList{"--width", "4", photo}, 20000), 1, "board.nc: not written: ");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the toolpath from yesterday"));
    // board-roughing.nc and folder.nc are the folders made above.
    EXPECT_EQ(files(), (QStringList{"board-roughing.nc", "board.nc", "folder.nc", "photo.png"}));

    // The deep-relief check holds for G-code as it does for the export, and nothing is written.
    expectOneLine(run(gcode("deep.nc") + QStringList{"--depth", "0.9", "--thickness", "0.75", photo}), 1, "--keep-floor");
    EXPECT_FALSE(QFileInfo::exists(work.filePath("deep.nc")));
}

// The board as a bit would carve it: as closed and clean as the plain one,
// in the same frame and size, and never below it, so it holds at least as
// much wood; a bit too large for the picture's detail leaves more.
TEST_F(CommandLineTest, ExportsTheBoardAsTheBitWouldCarveIt)
{
    const QString photo = picture(QStringLiteral("photo.png"), 80, 60);
    // 4 in wide, 0.3 in deep and 4800 cells for every run, so the plain and carved meshes share
    // one grid.
    const QStringList board = {"--width", "4", "--depth", "0.3", "--cells", "4800"};
    ASSERT_EQ(run(QStringList{"--export", "plain.stl"} + board + QStringList{photo}).exitCode, 0);
    const AdmeshReport plain = runAdmesh(work.filePath("plain.stl"));
    // Starts at the plain volume; each carved volume is compared with the one before it.
    double lastVolume = plain.volume;
    for (const QStringList &bit : {QStringList{"--bit", "vee", "--angle", "90", "--diameter", "3"},
                                   QStringList{"--bit", "ball", "--diameter", "3"},
                                   QStringList{"--bit", "ball", "--diameter", "8"}}) {
        SCOPED_TRACE(bit.join(' ').toStdString());
        const ProgramRun result = run(QStringList{"--carved", "carved.stl"} + board + bit + QStringList{photo});
        ASSERT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
        const AdmeshReport carved = runAdmesh(work.filePath("carved.stl"));
        EXPECT_TRUE(carved.clean()) << carved.text.toStdString();
        // The same facet count as the plain board, with bounds within 1e-4 of its bounds.
        EXPECT_EQ(carved.facets, plain.facets);
        for (const auto &[a, b] : {std::pair{carved.maxX, plain.maxX}, std::pair{carved.maxY, plain.maxY},
                                   std::pair{carved.maxZ, plain.maxZ}, std::pair{carved.minZ, plain.minZ}})
            EXPECT_NEAR(a, b, 1e-4);
        // Strictly more volume than the plain board for each of these bits.
        EXPECT_GT(carved.volume, plain.volume);
        // QStringList::contains matches whole entries, so only the third list, with the diameter
        // '8', takes this branch. The 8 mm ball must leave more than the 3 mm ball before it.
        if (bit.contains("8")) {
            EXPECT_GT(carved.volume, lastVolume) << "a larger ball leaves more";
        }
        lastVolume = carved.volume;
    }
}

// Without --cells the relief is meshed within half a grey level, in fewer
// triangles than a cell a pixel; --max-error is a length in the unit asked
// for, whatever unit the file is written in.
TEST_F(CommandLineTest, MeshesTheReliefWithinTheErrorAsked)
{
    // A JPEG from the test corpus.
    const QString photo = QStringLiteral(CORPUS_DIR "/jpeg/go/video-001.jpeg");
    // Runs an export and reads the triangle count, the first word after ': ' on its single output
    // line. The result is -1 when there is not exactly one line.
    const auto triangles = [&](const QStringList &options) {
        const ProgramRun result = run(options + QStringList{photo});
        EXPECT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
        if (result.out.size() != 1)
            return qint64(-1);
        return result.out.first().section(QStringLiteral(": "), 1).section(' ', 0, 0).toLongLong();
    };
    // A fixed grid of 15450 cells serves as the baseline.
    const qint64 grid = triangles({"--export", "grid.stl", "--cells", "15450"});
    const qint64 byDefault = triangles({"--export", "default.stl"});
    // 0.254 mm equals 0.01 in, so the inches runs below must produce this same count.
    const qint64 millimetres = triangles({"--export", "mm.stl", "--max-error", "0.254"});
    EXPECT_LT(byDefault, grid);
    EXPECT_LT(millimetres, byDefault);
    // Whether the file is STL in inches or 3MF in millimetres, the count must match.
    EXPECT_EQ(triangles({"--export", "in.stl", "--inches", "--max-error", "0.01"}), millimetres);
    EXPECT_EQ(triangles({"--export", "in.3mf", "--inches", "--max-error", "0.01"}), millimetres);
    for (const char *file : {"default.stl", "mm.stl", "in.stl"})
        EXPECT_TRUE(runAdmesh(work.filePath(QLatin1String(file))).clean()) << file;
}

// A 16-bit depth map keeps its 16-bit heights to the file, exported as it
// stands and as a bit carves it (which leaves a hair above a slope).
TEST_F(CommandLineTest, ExportsSixteenBitPicturesAtSixteenBits)
{
    // A ramp made by greyRamp16(4096, 8), saved as PNG; rampFitOfStl below expects the same 4096
    // by 8.
    const QString ramp = work.filePath(QStringLiteral("ramp.png"));
    ASSERT_TRUE(greyRamp16(4096, 8).save(ramp, "PNG"));
    // The board is 8 in wide with no border and 0.5 in deep. The cell count is far above the 32768
    // pixels, the resolution is per pixel and there is no smoothing, so nothing coarsens or
    // smooths the heights.
    const QStringList board = {"--width", "8", "--border", "0", "--depth", "0.5", "--cells", "100000000",
                               "--resolution", "pixels", "--smooth", "0"};
    // A bit of a pixel's width: the board is 8 pixels high.
    for (const QStringList &how : {QStringList{"--export"}, QStringList{"--diameter", "0.1", "--carved"}}) {
        SCOPED_TRACE(how.join(' ').toStdString());
        const QString file = work.filePath(QStringLiteral("ramp.stl"));
        const ProgramRun result = run(how + QStringList{file} + board + QStringList{ramp});
        ASSERT_EQ(result.exitCode, 0) << result.errors.join('\n').toStdString();
        // Fits the STL to the 4096 by 8 ramp at a depth of 0.5 in, 12.7 mm.
        const RampFit fit = rampFitOfStl(file, 4096, 8, 0.5 * 25.4);
        // 4096 * 8 = 32768 centres, one for each pixel.
        EXPECT_EQ(fit.centres, 4096 * 8);
        // More than 256 distinct heights, which 8-bit levels could not give.
        EXPECT_GT(fit.distinctHeights, 256);
        // Only the plain export, whose list has one element, must stay within one level; the
        // carved one may sit a hair above a slope.
        if (how.size() == 1) {
            EXPECT_LE(fit.worstLevels, 1.0);
        }
    }
}
