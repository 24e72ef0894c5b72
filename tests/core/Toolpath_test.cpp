#include "solid/GCodeExport.h"
#include "picture/PictureLoading.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

namespace {

constexpr double hundredth = 0.01; // millimetres

// A program read back from its text: every move as the machine would make
// it, and what a GRBL controller would object to.
struct Program {
    struct Point {
        double x, y, z;
    };
    std::vector<std::pair<Point, Point>> moves;
    QStringList objections;
    double stepover = 0.0; // from the header
};

Program readProgram(const QByteArray &text, GCodeDialect dialect)
{
    Program program;
    static const QRegularExpression word(QStringLiteral("^([A-Z])(-?\\d+(\\.\\d+)?)$"));
    static const QRegularExpression stepover(QStringLiteral("Stepover: ([0-9.]+)"));
    Program::Point at{0.0, 0.0, 0.0};
    bool known = false;
    int motion = -1;
    const QStringList lines = QString::fromLatin1(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.size() > 80)
            program.objections << QStringLiteral("longer than 80: ") + line;
        QString code = line;
        if (const auto match = stepover.match(line); match.hasMatch())
            program.stepover = match.captured(1).toDouble();
        code.remove(QRegularExpression(QStringLiteral("\\([^)]*\\)")));
        Program::Point to = at;
        for (const QString &token : code.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const auto match = word.match(token);
            if (!match.hasMatch()) {
                program.objections << QStringLiteral("not a word: ") + token;
                continue;
            }
            const QChar letter = match.captured(1).at(0);
            const double value = match.captured(2).toDouble();
            static const QStringList grbl = {"G0", "G1", "G4", "G17", "G20", "G21", "G90", "G94", "M3", "M5", "M2"};
            if (letter == QLatin1Char('G') || letter == QLatin1Char('M')) {
                const bool blending = dialect == GCodeDialect::LinuxCnc && token == QLatin1String("G64");
                if (!grbl.contains(token) && !blending)
                    program.objections << QStringLiteral("not GRBL: ") + token;
                if (token == QLatin1String("G0") || token == QLatin1String("G1"))
                    motion = token.mid(1).toInt();
            } else if (letter == QLatin1Char('X')) {
                to.x = value;
            } else if (letter == QLatin1Char('Y')) {
                to.y = value;
            } else if (letter == QLatin1Char('Z')) {
                to.z = value;
            } else if (!QStringLiteral("FSP").contains(letter)) {
                program.objections << QStringLiteral("not a GRBL word: ") + token;
            }
        }
        if (motion >= 0 && (to.x != at.x || to.y != at.y || to.z != at.z)) {
            if (known)
                program.moves.push_back({at, to});
            known = true;
            at = to;
        }
    }
    return program;
}

// What the bit leaves of the board when it sweeps every move at steps of a
// quarter cell or less: the lowest its true profile comes over each sample,
// for the relief's grid and a margin of the board round it. Above the board's
// top face nothing is cut.
struct Carved {
    int margin;
    int width, height; // with the margin
    std::vector<double> heights;
    double at(int x, int y) const
    {
        return heights[size_t(y + margin) * size_t(width) + size_t(x + margin)];
    }
};

Carved sweep(const Program &program, const Bit &bit, const ReliefPlacement &placement)
{
    const HeightGrid &grid = placement.relief;
    const double reach = bitReach(bit);
    Carved carved;
    carved.margin = int(std::ceil(reach / std::min(grid.cellWidth, grid.cellHeight))) + 1;
    carved.width = grid.width + 2 * carved.margin;
    carved.height = grid.height + 2 * carved.margin;
    carved.heights.assign(size_t(carved.width) * size_t(carved.height), 0.0);
    // Sample (i, j) of the grid stands at these coordinates; row 0 is the far edge.
    const auto sampleX = [&](int i) { return placement.originX + i * grid.cellWidth; };
    const auto sampleY = [&](int j) { return placement.originY + (grid.height - 1 - j) * grid.cellHeight; };
    const double step = std::min(grid.cellWidth, grid.cellHeight) / 4.0;
    for (const auto &[a, b] : program.moves) {
        const double across = std::hypot(b.x - a.x, b.y - a.y);
        const int steps = std::max(1, int(std::ceil(across / step)));
        for (int k = 0; k <= steps; ++k) {
            const double t = double(k) / steps;
            const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t, z = a.z + (b.z - a.z) * t;
            const int i0 = int(std::floor((x - reach - placement.originX) / grid.cellWidth));
            const int i1 = int(std::ceil((x + reach - placement.originX) / grid.cellWidth));
            const int j1 = grid.height - 1 - int(std::floor((y - reach - placement.originY) / grid.cellHeight));
            const int j0 = grid.height - 1 - int(std::ceil((y + reach - placement.originY) / grid.cellHeight));
            for (int j = std::max(j0, -carved.margin); j <= std::min(j1, grid.height - 1 + carved.margin); ++j)
                for (int i = std::max(i0, -carved.margin); i <= std::min(i1, grid.width - 1 + carved.margin); ++i) {
                    const double d = std::hypot(sampleX(i) - x, sampleY(j) - y);
                    // A sample at the rim, to the file's precision, is touched.
                    if (d > reach + 1e-5)
                        continue;
                    double &h = carved.heights[size_t(j + carved.margin) * size_t(carved.width) +
                                               size_t(i + carved.margin)];
                    h = std::min(h, z + bitProfile(bit, std::min(d, reach)));
                }
        }
    }
    return carved;
}

struct Fit {
    double deepestGouge = 0.0; // below the relief (or the board's top face round it)
    double mostExcess = 0.0;   // above the compensated surface
};

Fit fitOf(const Carved &carved, const ReliefPlacement &placement, const std::vector<float> &compensated,
          double raise = 0.0)
{
    Fit fit;
    const HeightGrid &grid = placement.relief;
    for (int j = -carved.margin; j < grid.height + carved.margin; ++j)
        for (int i = -carved.margin; i < grid.width + carved.margin; ++i) {
            const bool inside = i >= 0 && i < grid.width && j >= 0 && j < grid.height;
            if (!inside && !placement.surround.rimHeight)
                continue;
            const size_t k = inside ? size_t(j) * size_t(grid.width) + size_t(i) : 0;
            const double intended = inside ? double(grid.heights[k]) + raise : 0.0;
            fit.deepestGouge = std::max(fit.deepestGouge, intended - carved.at(i, j));
            if (inside)
                fit.mostExcess = std::max(fit.mostExcess, carved.at(i, j) - double(compensated[k]));
        }
    return fit;
}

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
    const BoardSolidResult solid =
        makeBoardSolid(*board.picture, board.shape, board.grid, LengthUnit::Millimetres, FloorRule::LowerBottom);
    board.placement = reliefPlacement(*solid.solid, board.shape);
    return board;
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
// compensated surface.
TEST(Toolpath, FinishStaysOnTheCompensatedSurface)
{
    QTemporaryDir folder;
    const QString pictures[] = {QStringLiteral(CORPUS_DIR "/jpeg/pillow/hopper.jpg"),
                                QStringLiteral(CORPUS_DIR "/png/pngsuite/basn2c08.png"), wallsAndGroove(folder.path())};
    for (const QString &path : pictures) {
        const Board board = boardOf(path, 1.03f);
        for (const Case &bit : bits) {
            ToolpathOptions options = toolpathDefaults(false);
            options.bit = Bit{bit.kind, bit.diameter, bit.angle, bit.tip};
            const std::vector<float> compensated =
                compensatedSurface(board.placement.relief, options.bit, board.placement.surround);
            for (const GCodeDialect dialect : {GCodeDialect::Grbl, GCodeDialect::LinuxCnc}) {
                const QString target = folder.filePath(QStringLiteral("board.nc"));
                const GCodeExportOutcome outcome = exportGCode(*board.picture, board.shape, board.grid,
                                                               FloorRule::LowerBottom, options, dialect, target);
                ASSERT_EQ(outcome.status, WriteStatus::Written) << outcome.failure.toStdString();
                const Program program = readProgram(readAll(target), dialect);
                const std::string what = QFileInfo(path).fileName().toStdString() + ", " + bit.name +
                                         (dialect == GCodeDialect::Grbl ? ", GRBL" : ", LinuxCNC");
                EXPECT_TRUE(program.objections.isEmpty()) << what << ": " << program.objections.join("; ").toStdString();
                ASSERT_GT(program.stepover, 0.0) << what;
                const Fit fit = fitOf(sweep(program, options.bit, board.placement), board.placement, compensated);
                EXPECT_LE(fit.deepestGouge, hundredth) << what;
                EXPECT_LE(fit.mostExcess, scallopHeight(options.bit, program.stepover) + hundredth) << what;
            }
        }
    }
}
