#include "toolpath/GCodeExport.h"
#include "picture/PictureLoading.h"

#include "GCodeSimulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <iterator>
#include <optional>
#include <tuple>
#include <cstdio>

namespace {

constexpr double hundredth = 0.01; // millimetres

// A wall-and-groove board: walls along the rows, the columns and a diagonal,
// a groove narrower than the bits, a pit and a spike.
QString wallsAndGroove(const QString &folder)
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(10, 10, 60, 45, QColor(40, 40, 40));
    painter.fillRect(90, 60, 60, 50, QColor(120, 120, 120));
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(20, 100, 140, 20);
    painter.drawLine(80, 5, 80, 115);
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(40, 90), 8, 8);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(40, 30), 2, 2);
    painter.end();
    const QString path = folder + QStringLiteral("/walls.png");
    image.save(path);
    return path;
}

struct Case {
    const char *name;
    BitKind kind;
    double diameter, angle, tip;
};

const Case bits[] = {
    {"ball", BitKind::Ball, 3.175, 0.0, 0.0},
    {"flat", BitKind::Flat, 3.175, 0.0, 0.0},
    {"vee", BitKind::Vee, 6.35, 60.0, 0.0},
    {"tapered", BitKind::TaperedBall, 3.175, 20.0, 0.5},
};

struct Board {
    PictureRef picture;
    BoardShape shape;
    GridSize grid;
    ReliefPlacement placement;
};

Board boardOf(const QString &path, float widthInches)
{
    Board board;
    const LoadedPicture loaded = loadPicture(path);
    EXPECT_TRUE(loaded.ok()) << path.toStdString();
    board.picture = loaded.picture;
    const Size size = board.picture->size;
    board.shape.relief = Size{widthInches, widthInches * size.height / size.width};
    board.shape.thickness = 0.75f;
    board.shape.border = 0.25f;
    board.shape.depth = 0.2f;
    board.grid = GridSize{int(size.width), int(size.height)};
    board.placement =
        *placeBoardRelief(board.picture, board.shape, board.grid, LengthUnit::Millimetres, FloorRule::LowerBottom)
             .relief;
    return board;
}

// The stepover as the board's cells cut it, a whole number of them: the
// export refuses one they would change by more than a quarter.
void stepOnCells(ToolpathOptions &options, const Board &board)
{
    const double cell = board.placement.relief.cellHeight / (options.inches ? unitsPerInch(LengthUnit::Millimetres) : 1.0);
    options.stepover = stepoverOnCells(stepoverLength(options), cell);
    options.stepoverIsLength = true;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

} // namespace

// The finish of every bit kind, in both dialects, on corpus pictures and on
// walls and a groove: read back from the written text and swept with the
// bit's true profile, it cuts nowhere below the relief (nor into the board's
// top face round it), and leaves nowhere more than the scallop above the
// compensated surface. One picture and bit a test, so that each runs on its
// own.
using PictureAndBit = std::tuple<const char *, int>;
class FinishOnPicture : public testing::TestWithParam<PictureAndBit> {};

TEST_P(FinishOnPicture, StaysOnTheCompensatedSurface)
{
    QTemporaryDir folder;
    const QString name = QString::fromLatin1(std::get<0>(GetParam()));
    const Case &bit = bits[std::get<1>(GetParam())];
    const QString path = name == QLatin1String("walls") ? wallsAndGroove(folder.path())
                                                         : QStringLiteral(CORPUS_DIR "/") + name;
    const Board board = boardOf(path, 1.03f);
    ToolpathOptions options = toolpathDefaults(false);
    options.bit = Bit{bit.kind, bit.diameter, bit.angle, bit.tip};
    stepOnCells(options, board);
    const std::vector<float> compensated =
        compensatedSurface(board.placement.relief, options.bit, board.placement.surround);
    for (const GCodeDialect dialect : {GCodeDialect::Grbl, GCodeDialect::LinuxCnc}) {
        const QString target = folder.filePath(QStringLiteral("board.nc"));
        const GCodeExportOutcome outcome =
            exportGCode(board.picture, board.shape, board.grid, FloorRule::LowerBottom, options, dialect, target);
        ASSERT_EQ(outcome.status, WriteStatus::Written) << outcome.failure.toStdString();
        const Program program = readProgram(readAll(target), dialect);
        const std::string what = QFileInfo(path).fileName().toStdString() + ", " + bit.name +
                                 (dialect == GCodeDialect::Grbl ? ", GRBL" : ", LinuxCNC");
        EXPECT_TRUE(program.objections.isEmpty()) << what << ": " << program.objections.join("; ").toStdString();
        ASSERT_GT(program.stepover, 0.0) << what;
        Carved carved = uncut(board.placement.relief, bitReach(options.bit));
        sweep(program, options.bit, board.placement, carved);
        const Fit fit = fitOf(carved, board.placement, compensated);
        EXPECT_LE(fit.deepestGouge, hundredth) << what;
        EXPECT_LE(fit.mostExcess, scallopHeight(options.bit, program.stepover) + hundredth) << what;
        std::printf("%-28s gouge %.4f mm, excess %.4f mm over a scallop of %.4f mm\n", what.c_str(),
                    fit.deepestGouge, fit.mostExcess, scallopHeight(options.bit, program.stepover));
    }
}

std::string pictureAndBitName(const testing::TestParamInfo<PictureAndBit> &info)
{
    const QString picture = QFileInfo(QString::fromLatin1(std::get<0>(info.param))).completeBaseName();
    return picture.toStdString() + "_" + bits[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Toolpath, FinishOnPicture,
                         testing::Combine(testing::Values("jpeg/pillow/hopper.jpg", "png/pngsuite/basn2c08.png",
                                                          "walls"),
                                          testing::Range(0, int(std::size(bits)))),
                         pictureAndBitName);

// The finish decides where the finishing adds lines, and it adds them only
// over the stretches that need them: on a flat floor with a pit narrower
// than the bit, between two lines of a raster at half the bit's diameter
// (the board's top face round it, so no wall), the default
// finish (the floor's scallop) reaches into the
// pit with a few short stretches, not lines round it; a looser finish adds
// no more; a finish looser than anything there is the plain raster.
TEST(Toolpath, FinishAddsLinesOnlyWhereItIsNeeded)
{
    QTemporaryDir folder;
    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    // Midway between two raster lines 12 rows apart.
    painter.drawEllipse(QPoint(100, 66), 10, 10);
    painter.end();
    const QString path = folder.filePath(QStringLiteral("pit.png"));
    ASSERT_TRUE(image.save(path));
    const Board board = boardOf(path, 1.03f);
    const Bit ball{BitKind::Ball, 3.175};
    const std::vector<float> compensated = compensatedSurface(board.placement.relief, ball, board.placement.surround);

    struct Run {
        double feed;
        double excess;
    };
    const auto finishWith = [&](std::optional<double> finish) {
        ToolpathOptions options = toolpathDefaults(false);
        options.stepover = 0.5;
        options.finish = finish;
        const QString target = folder.filePath(QStringLiteral("board.nc"));
        const GCodeExportOutcome outcome = exportGCode(board.picture, board.shape, board.grid,
                                                       FloorRule::LowerBottom, options, GCodeDialect::Grbl, target);
        EXPECT_EQ(outcome.status, WriteStatus::Written) << outcome.failure.toStdString();
        const Program program = readProgram(readAll(target), GCodeDialect::Grbl);
        Carved carved = uncut(board.placement.relief, bitReach(ball));
        const FeedLength feeds = sweep(program, ball, board.placement, carved);
        const Fit fit = fitOf(carved, board.placement, compensated);
        EXPECT_LE(fit.deepestGouge, hundredth);
        return Run{feeds.total, fit.mostExcess};
    };
    const Run plain = finishWith(1000.0);
    const double scallop = scallopHeight(ball, readProgram(readAll(folder.filePath(QStringLiteral("board.nc"))),
                                                           GCodeDialect::Grbl)
                                                   .stepover);
    ASSERT_GT(plain.excess, scallop + 0.1) << "the pit is out of the plain raster's reach";
    const Run standard = finishWith(std::nullopt);
    EXPECT_LE(standard.excess, scallop + hundredth);
    EXPECT_LT(standard.feed, plain.feed * 1.05);
    const double looser = plain.excess / 2.0;
    const Run loose = finishWith(looser);
    EXPECT_LE(loose.excess, looser + hundredth);
    EXPECT_LE(loose.feed, standard.feed);
    std::printf("feed %.0f mm plain (%.4f mm left), %.0f mm to the scallop (%.4f mm left), %.0f mm to %.4f mm (%.4f "
                "mm left)\n",
                plain.feed, plain.excess, standard.feed, standard.excess, loose.feed, looser, loose.excess);
}

// A detail bit after a wide finishing bit: swept from the two files, each
// with its own bit, the board ends within the finish of what the detail bit
// can reach, never below the relief, and the detail cuts much less than a
// whole finish with the detail bit would. Where the finishing bit reaches
// all the detail bit would, there is no detail to cut.
TEST(Toolpath, DetailCutsOnlyWhereTheFinishingBitCannotReach)
{
    QTemporaryDir folder;
    const Board walls = boardOf(wallsAndGroove(folder.path()), 2.0f);
    ToolpathOptions options = toolpathDefaults(false);
    options.bit = Bit{BitKind::Ball, 6.35};
    options.detail = detailDefaults(false);
    const Bit &detailBit = options.detail->bit;
    const QString target = folder.filePath(QStringLiteral("board.nc"));
    const GCodeExportOutcome outcome = exportGCode(walls.picture, walls.shape, walls.grid, FloorRule::LowerBottom,
                                                   options, GCodeDialect::Grbl, target);
    ASSERT_EQ(outcome.status, WriteStatus::Written) << outcome.failure.toStdString();
    ASSERT_EQ(outcome.detailPath, folder.filePath(QStringLiteral("board-detail.nc")));
    EXPECT_GT(outcome.detailSeconds, 0.0);
    const Program finishing = readProgram(readAll(target), GCodeDialect::Grbl);
    const Program detail = readProgram(readAll(outcome.detailPath), GCodeDialect::Grbl);
    EXPECT_TRUE(detail.objections.isEmpty()) << detail.objections.join("; ").toStdString();
    Carved carved = uncut(walls.placement.relief, bitReach(options.bit));
    sweep(finishing, options.bit, walls.placement, carved);
    const FeedLength detailFeed = sweep(detail, detailBit, walls.placement, carved);
    const Fit fit = fitOf(carved, walls.placement,
                          compensatedSurface(walls.placement.relief, detailBit, walls.placement.surround));
    EXPECT_LE(fit.deepestGouge, hundredth);
    const double finish = std::max(scallopHeight(options.bit, finishing.stepover), scallopHeight(detailBit, detail.stepover));
    EXPECT_LE(fit.mostExcess, finish + hundredth);

    // The whole board with the detail bit, at the detail's stepover.
    ToolpathOptions whole = toolpathDefaults(false);
    whole.bit = detailBit;
    whole.stepover = detail.stepover;
    whole.stepoverIsLength = true;
    const QString wholeTarget = folder.filePath(QStringLiteral("whole.nc"));
    ASSERT_EQ(exportGCode(walls.picture, walls.shape, walls.grid, FloorRule::LowerBottom, whole, GCodeDialect::Grbl,
                          wholeTarget)
                  .status,
              WriteStatus::Written);
    Carved scratch = uncut(walls.placement.relief, bitReach(detailBit));
    const FeedLength wholeFeed = sweep(readProgram(readAll(wholeTarget), GCodeDialect::Grbl), detailBit,
                                       walls.placement, scratch);
    EXPECT_LT(detailFeed.total, 0.5 * wholeFeed.total);
    std::printf("detail: %.0f mm of feed against %.0f mm for the whole board; %.4f mm left at most\n",
                detailFeed.total, wholeFeed.total, fit.mostExcess);

    // A level floor with nothing round it, which the wide ball reaches as
    // well as the small one.
    QImage level(80, 60, QImage::Format_RGB32);
    level.fill(QColor(128, 128, 128));
    ASSERT_TRUE(level.save(folder.filePath(QStringLiteral("level.png"))));
    Board gentle = boardOf(folder.filePath(QStringLiteral("level.png")), 1.03f);
    gentle.shape.slab = false;
    const QString gentleTarget = folder.filePath(QStringLiteral("gentle.nc"));
    const GCodeExportOutcome none = exportGCode(gentle.picture, gentle.shape, gentle.grid, FloorRule::LowerBottom,
                                                options, GCodeDialect::Grbl, gentleTarget);
    ASSERT_EQ(none.status, WriteStatus::Written) << none.failure.toStdString();
    EXPECT_TRUE(none.detailPath.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(sideFilePath(gentleTarget, QStringLiteral("detail"))));
}

// Roughing with a flat and a ball bit, then the finish: swept from the
// written text, the roughing leaves the stock everywhere (never cuts below
// the relief raised by it, nor into the top face round it), and after it the
// finish holds the same bounds as on an uncut board.
TEST(Toolpath, RoughingLeavesTheStockAndTheFinishItsBounds)
{
    QTemporaryDir folder;
    const QString pictures[] = {QStringLiteral(CORPUS_DIR "/jpeg/pillow/hopper.jpg"), wallsAndGroove(folder.path())};
    const Bit roughingBits[] = {Bit{BitKind::Flat, 6.0}, Bit{BitKind::Ball, 3.175}};
    for (const QString &path : pictures) {
        const Board board = boardOf(path, 1.03f);
        for (const Bit &roughingBit : roughingBits) {
            ToolpathOptions options = toolpathDefaults(false);
            options.roughing = roughingDefaults(false);
            options.roughing->bit = roughingBit;
            stepOnCells(options, board);
            const GCodeDialect dialect =
                roughingBit.kind == BitKind::Flat ? GCodeDialect::Grbl : GCodeDialect::LinuxCnc;
            const QString target = folder.filePath(QStringLiteral("board.nc"));
            const GCodeExportOutcome outcome = exportGCode(board.picture, board.shape, board.grid,
                                                           FloorRule::LowerBottom, options, dialect, target);
            ASSERT_EQ(outcome.status, WriteStatus::Written) << outcome.failure.toStdString();
            ASSERT_EQ(outcome.roughingPath, folder.filePath(QStringLiteral("board-roughing.nc")));
            EXPECT_GT(outcome.roughingSeconds, 0.0);
            const std::string what = QFileInfo(path).fileName().toStdString() + ", roughing with a " +
                                     (roughingBit.kind == BitKind::Flat ? "flat" : "ball");
            const Program roughing = readProgram(readAll(outcome.roughingPath), dialect);
            EXPECT_TRUE(roughing.objections.isEmpty()) << what << ": " << roughing.objections.join("; ").toStdString();
            Carved carved = uncut(board.placement.relief, std::max(bitReach(roughingBit), bitReach(options.bit)));
            const FeedLength feeds = sweep(roughing, roughingBit, board.placement, carved);
            std::vector<float> roughSurface =
                compensatedSurface(board.placement.relief, roughingBit, board.placement.surround);
            for (float &height : roughSurface)
                height += float(options.roughing->stock);
            const Fit rough = fitOf(carved, board.placement, roughSurface, options.roughing->stock);
            EXPECT_LE(rough.deepestGouge, hundredth) << what;

            const Program finishing = readProgram(readAll(target), dialect);
            sweep(finishing, options.bit, board.placement, carved);
            const Fit fit = fitOf(carved, board.placement,
                                  compensatedSurface(board.placement.relief, options.bit, board.placement.surround));
            EXPECT_LE(fit.deepestGouge, hundredth) << what;
            EXPECT_LE(fit.mostExcess, scallopHeight(options.bit, finishing.stepover) + hundredth) << what;
            std::printf("%-36s below the stock by %.4f mm, %.3f mm left over it, air %.1f %% of %.0f mm; finish gouge %.4f mm, excess %.4f mm\n",
                        what.c_str(), rough.deepestGouge, rough.mostExcess, 100.0 * feeds.air / feeds.total, feeds.total,
                        fit.deepestGouge, fit.mostExcess);
        }
    }
}

// LinuxCNC's standalone interpreter reads the written files, both dialects,
// in millimetres and inches, without an error, and makes of them as many
// moves as the simulator reads. It is found on the PATH, or in a folder
// where its package was unpacked (LINUXCNC_ROOT, as from dpkg-deb -x),
// libraries and all; without it the test is skipped.
TEST(Toolpath, LinuxCncsInterpreterReadsTheFiles)
{
    const QString root = qEnvironmentVariable("LINUXCNC_ROOT");
    const QString interpreter = root.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("rs274"))
                                               : root + QStringLiteral("/usr/bin/rs274");
    if (interpreter.isEmpty() || !QFileInfo(interpreter).isExecutable())
        GTEST_SKIP() << "LinuxCNC's rs274 is not here (set LINUXCNC_ROOT to an unpacked linuxcnc-uspace)";
    QTemporaryDir folder;
    const QString toolTable = folder.filePath(QStringLiteral("tool.tbl"));
    QFile table(toolTable);
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("T1 P1 D3.175 ;the bit\n");
    table.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!root.isEmpty())
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                           root + QStringLiteral("/usr/lib:") + root + QStringLiteral("/usr/lib/x86_64-linux-gnu"));

    const Board board = boardOf(QStringLiteral(CORPUS_DIR "/jpeg/pillow/hopper.jpg"), 1.03f);
    for (const bool inches : {false, true}) {
        ToolpathOptions options = toolpathDefaults(inches);
        options.roughing = roughingDefaults(inches);
        stepOnCells(options, board);
        for (const GCodeDialect dialect : {GCodeDialect::LinuxCnc, GCodeDialect::Grbl}) {
            const QString target = folder.filePath(QStringLiteral("board.ngc"));
            const GCodeExportOutcome outcome = exportGCode(board.picture, board.shape, board.grid,
                                                           FloorRule::LowerBottom, options, dialect, target);
            ASSERT_EQ(outcome.status, WriteStatus::Written) << outcome.failure.toStdString();
            for (const QString &path : {outcome.roughingPath, target}) {
                const std::string what = QFileInfo(path).fileName().toStdString() + (inches ? ", inches" : ", mm") +
                                         (dialect == GCodeDialect::Grbl ? ", GRBL" : ", LinuxCNC");
                QProcess run;
                run.setProcessEnvironment(environment);
                run.setStandardInputFile(QProcess::nullDevice());
                run.start(interpreter, {QStringLiteral("-t"), toolTable, QStringLiteral("-g"), path});
                ASSERT_TRUE(run.waitForFinished(-1)) << what;
                const QString said = QString::fromLocal8Bit(run.readAllStandardOutput() + run.readAllStandardError());
                EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << what;
                EXPECT_EQ(run.exitCode(), 0) << what << ": " << said.right(400).toStdString();
                EXPECT_TRUE(said.contains(QStringLiteral("PROGRAM_END()"))) << what;
                const Program program = readProgram(readAll(path), dialect);
                EXPECT_EQ(said.count(QStringLiteral("STRAIGHT_FEED(")) + said.count(QStringLiteral("STRAIGHT_TRAVERSE(")),
                          qsizetype(program.moves.size()) + 1)
                    << what << ": the first move, from wherever the machine stands, the simulator leaves out";
            }
        }
    }
}

// The roughing and the detail are written beside the finishing file, in its
// folder as the path gives it; the standard output and a device have
// nothing beside them.
TEST(Toolpath, PassesAreNamedBesideTheFinishingFile)
{
    const struct {
        const char *path, *roughing, *detail;
    } cases[] = {
        {"board.nc", "board-roughing.nc", "board-detail.nc"},
        {"./board.nc", "./board-roughing.nc", "./board-detail.nc"},
        {"jobs/board.v2.gcode", "jobs/board.v2-roughing.gcode", "jobs/board.v2-detail.gcode"},
        {"/tmp/board", "/tmp/board-roughing", "/tmp/board-detail"},
        {"-", "", ""},
        {"/dev/null", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sideFilePath(QString::fromLatin1(c.path), QStringLiteral("roughing")), QString::fromLatin1(c.roughing));
        EXPECT_EQ(sideFilePath(QString::fromLatin1(c.path), QStringLiteral("detail")), QString::fromLatin1(c.detail));
    }
}
