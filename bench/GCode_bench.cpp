// The G-code job from the command line, process to process (reliefview
// --gcode on a generated 1200 x 800 picture at 0.1 mm pixels, a 1/8" ball,
// 0.3 mm stepover, finishing only), against a brute-force compensation of the
// same relief and against a plain read of the picture's pixels, in one run,
// each the best of a few turns taken in alternation so that others' load on
// the machine weighs on all alike. Goal: the job at most 2.6x the brute force.
//
// And the roughing's air: the share of its feed length that cuts nothing,
// read back from the written file and swept by the tests' simulator, on
// corpus pictures. Goal: at most 20 %.

#include "toolpath/GCodeExport.h"
#include "picture/PictureLoading.h"

#include "BruteCarving.h"
#include "GCodeSimulator.h"
#include "PlainRead.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int pictureWidth = 1200;
constexpr int pictureHeight = 800;
constexpr double cellMm = 0.1;

// The board the command line makes of the picture below: 0.1 mm pixels.
BoardShape benchBoard(int width, int height, double cell)
{
    BoardShape shape;
    shape.relief = Size{float(width * cell / 25.4), float(height * cell / 25.4)};
    shape.thickness = 0.75f;
    shape.border = 0.25f;
    shape.depth = 0.25f;
    return shape;
}

QString generatedPicture(const QTemporaryDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("relief.png"));
    QImage(QStringLiteral(SOURCE_DIR "/samples/sample.png"))
        .scaled(pictureWidth, pictureHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_Grayscale8)
        .save(path);
    return path;
}

double childProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double processorSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

void BM_GCodeJob(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString picturePath = generatedPicture(folder);
    const QString target = folder.filePath(QStringLiteral("relief.nc"));
    const BoardShape shape = benchBoard(pictureWidth, pictureHeight, cellMm);
    const QStringList arguments = {QStringLiteral("--gcode"), target,
                                   QStringLiteral("--width"), QString::number(double(shape.relief.width), 'g', 17),
                                   QStringLiteral("--thickness"), QString::number(double(shape.thickness)),
                                   QStringLiteral("--border"), QString::number(double(shape.border)),
                                   QStringLiteral("--depth"), QString::number(double(shape.depth)),
                                   QStringLiteral("--bit"), QStringLiteral("ball"),
                                   QStringLiteral("--diameter"), QStringLiteral("3.175"),
                                   QStringLiteral("--stepover"), QStringLiteral("0.3"),
                                   picturePath};
    // The stored settings of whoever runs the bench play no part.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const LoadedPicture loaded = loadPicture(picturePath);
    const Picture &picture = *loaded.picture;
    const ReliefPlacement placement = *placeBoardRelief(loaded.picture, shape, GridSize{pictureWidth, pictureHeight},
                                                         LengthUnit::Millimetres, FloorRule::LowerBottom)
                                           .relief;
    const Bit bit{BitKind::Ball, 3.175};
    const PictureLevels::Level pixels{picture.pixels.width(), picture.pixels.height(),
                                      int(picture.pixels.bytesPerLine() / 4),
                                      reinterpret_cast<const uint32_t *>(picture.pixels.constBits())};

    constexpr int turns = 3;
    double job = INFINITY, brute = INFINITY, read = INFINITY, jobCpu = INFINITY, bruteCpu = INFINITY;
    qint64 bytes = 0;
    QString said;
    for (auto _ : state) {
        for (int turn = 0; turn < turns; ++turn) {
            QProcess program;
            program.setProcessEnvironment(environment);
            const double c0 = childProcessorSeconds();
            auto t0 = Clock::now();
            program.start(QStringLiteral(RELIEFVIEW_BINARY), arguments);
            program.waitForFinished(-1);
            job = std::min(job, std::chrono::duration<double>(Clock::now() - t0).count());
            jobCpu = std::min(jobCpu, childProcessorSeconds() - c0);
            if (program.exitCode() != 0) {
                state.SkipWithError(program.readAllStandardError().toStdString().c_str());
                return;
            }
            said = QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed();
            bytes = QFileInfo(target).size();

            t0 = Clock::now();
            const double p0 = processorSeconds();
            benchmark::DoNotOptimize(bruteForce(placement.relief, bit));
            brute = std::min(brute, std::chrono::duration<double>(Clock::now() - t0).count());
            bruteCpu = std::min(bruteCpu, processorSeconds() - p0);

            read = std::min(read, plainReadSeconds(pixels, 0, 0, 0, pixels.width, pixels.height));
        }
        state.SetIterationTime(job);
    }
    state.SetLabel(said.toStdString());
    state.counters["cell_mm"] = placement.relief.cellWidth;
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["job_ms"] = 1e3 * job;
    state.counters["brute_ms"] = 1e3 * brute;
    state.counters["read_ms"] = 1e3 * read;
    state.counters["job_per_brute"] = job / brute;
    state.counters["job_per_brute_cpu"] = jobCpu / bruteCpu;
    state.counters["job_per_read"] = job / read;
    std::printf("G-code job %.0f ms, brute-force compensation %.0f ms, plain read %.2f ms: %.2fx the brute force "
                "(goal <= 2.6; processor time %.2fx), %.0fx the plain read\n",
                1e3 * job, 1e3 * brute, 1e3 * read, job / brute, jobCpu / bruteCpu, job / read);
}

// Corpus pictures for the roughing, each on a board 2 inches wide and a
// quarter inch deep, its toolpath made at the picture's pixels as the command
// line makes it. The simulator looks at the material every 0.1 mm, whatever
// the pixels: on coarser samples a bit would seem to pass through air while
// it cuts between them.
const char *const roughingPictures[] = {
    "jpeg/pillow/hopper.jpg",       "jpeg/libjpeg-turbo/testorig.jpg", "jpeg/go/video-001.png",
    "jpeg/image-rs/progressive-cat.jpg", "jpeg/image-rs/progressive-3.jpg", "png/pillow/exif.png",
    "png/pngsuite/basn2c08.png",
};

// range(0): the picture; range(1): 0 a flat roughing bit, 1 a ball.
void BM_RoughingAir(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = QStringLiteral(CORPUS_DIR "/") + QLatin1String(roughingPictures[state.range(0)]);
    const LoadedPicture loaded = loadPicture(path);
    const Picture &picture = *loaded.picture;
    BoardShape shape = benchBoard(1, 1, 0.0);
    shape.relief = Size{2.0f, float(2.0 * picture.size.height / picture.size.width)};
    const GridSize grid{int(picture.size.width), int(picture.size.height)};
    ToolpathOptions options = toolpathDefaults(false);
    options.roughing = roughingDefaults(false);
    if (state.range(1) == 1)
        options.roughing->bit = Bit{BitKind::Ball, 6.0};
    const QString target = folder.filePath(QStringLiteral("board.nc"));
    FeedLength feeds;
    double seconds = 0;
    for (auto _ : state) {
        const GCodeExportOutcome outcome =
            exportGCode(loaded.picture, shape, grid, FloorRule::LowerBottom, options, GCodeDialect::Grbl, target);
        QFile file(outcome.roughingPath);
        file.open(QIODevice::ReadOnly);
        const Program roughing = readProgram(file.readAll(), GCodeDialect::Grbl);
        const int fine = int(shape.relief.width * 25.4 / cellMm);
        const ReliefPlacement placement =
            *placeBoardRelief(loaded.picture, shape,
                              GridSize{fine, int(fine * picture.size.height / picture.size.width)},
                              LengthUnit::Millimetres, FloorRule::LowerBottom)
                 .relief;
        Carved carved = uncut(placement.relief, bitReach(options.roughing->bit));
        feeds = sweep(roughing, options.roughing->bit, placement, carved);
        seconds = outcome.roughingSeconds;
    }
    const std::string name =
        QFileInfo(path).fileName().toStdString() + (state.range(1) == 1 ? ", 6 mm ball" : ", 6 mm flat");
    state.SetLabel(name);
    state.counters["feed_m"] = feeds.total / 1e3;
    state.counters["air_percent"] = feeds.total > 0.0 ? 100.0 * feeds.air / feeds.total : 0.0;
    state.counters["minutes"] = seconds / 60.0;
    if (feeds.total > 0.0)
        std::printf("Roughing %-34s air %5.1f %% of %.2f m of feed (goal <= 20 %%), about %.0f min\n", name.c_str(),
                    100.0 * feeds.air / feeds.total, feeds.total / 1e3, seconds / 60.0);
    else
        std::printf("Roughing %-34s nothing to rough\n", name.c_str());
}

void roughingArguments(benchmark::internal::Benchmark *b)
{
    for (int picture = 0; picture < int(std::size(roughingPictures)); ++picture)
        for (int kind : {0, 1})
            b->Args({picture, kind});
}

} // namespace

BENCHMARK(BM_GCodeJob)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoughingAir)->Apply(roughingArguments)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
