// The export of a board of about 1,000,000 triangles against writing as many
// bytes with one fwrite, timed in the same run; and the export's peak memory
// above the resting process against the file's size. Targets: export at most
// 3x fwrite, peak at most 2x the file. And a 3MF export against the STL's.

#include "solid/BoardExport.h"
#include "picture/PictureLoading.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// 866 x 577 pixels at one cell each: a mesh of 868 x 579 vertices, about
// 1,002,000 triangles.
constexpr int pictureWidth = 866;
constexpr int pictureHeight = 577;

// Seeded with a fixed 5, so every call yields the same 866 x 577 picture; each pixel takes its own
// random grey, which gives no smooth areas to the meshing or to compression.
QImage noiseImage()
{
    std::mt19937 random(5);
    QImage image(pictureWidth, pictureHeight, QImage::Format_RGB32);
    for (int y = 0; y < pictureHeight; ++y)
        for (int x = 0; x < pictureWidth; ++x) {
            const int grey = int(random() % 256);
            image.setPixel(x, y, qRgb(grey, grey, grey));
        }
    return image;
}

// The one board shape every export here uses, so the three benchmarks measure the same solid.
BoardShape board()
{
    BoardShape shape;
    shape.relief = Size{6.0f, 4.0f};
    shape.thickness = 0.75f;
    shape.border = 1.0f;
    shape.depth = 0.5f;
    return shape;
}

const GridSize grid{pictureWidth, pictureHeight};

// A field of /proc/self/status in bytes.
double statusBytes(const char *field)
{
    // Scans the status lines for one that starts with the field name and a colon. The kernel gives
    // these sizes in kB, hence the factor 1024, and std::stod stops at the " kB" after the number.
    // A missing field gives 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stod(line.substr(prefix.size())) * 1024.0;
    }
    return 0.0;
}

void fwriteFile(const std::string &path, const std::vector<char> &bytes, bool sync)
{
    // fflush hands the stdio buffer to the kernel before the clock stops. With sync, fsync also
    // waits for the storage, so the two timings bound the export from both sides.
    std::FILE *file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    if (sync)
        ::fsync(fileno(file));
    std::fclose(file);
}

// Peak memory of taking in a picture file and exporting its board, above
// the process at rest (the picture not yet read).
void BM_ExportPeakMemory(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString picturePath = folder.filePath("noise.png");
    noiseImage().save(picturePath);
    const QString path = folder.filePath("board.stl");
    double resting = 0, peak = 0, fileBytes = 0;
    for (auto _ : state) {
        // Gives freed heap back to the system so the resting VmRSS is as low as it gets before the
        // picture is read.
        malloc_trim(0);
        resting = statusBytes("VmRSS");
        // The stream is a temporary, closed at the end of this statement, so the reset of VmHWM to
        // the current RSS happens before loadPicture runs.
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        LoadedPicture loaded = loadPicture(picturePath);
        const BoardExportOutcome outcome =
            exportBoard(std::move(loaded.picture), board(), grid, LengthUnit::Millimetres, FloorRule::Refuse, path);
        // VmHWM is now the highest RSS since the reset, covering both the loading of the picture
        // and the export.
        peak = statusBytes("VmHWM");
        fileBytes = double(QFile(path).size());
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["peak_above_rest_MB"] = (peak - resting) / 1e6;
    state.counters["peak_per_file"] = (peak - resting) / fileBytes;
}

void BM_ExportVsFwrite(benchmark::State &state)
{
    QTemporaryDir folder;
    const QImage image = noiseImage();
    const QString path = folder.filePath("board.stl");
    const std::string plainPath = folder.filePath("plain.bin").toStdString();
    std::vector<char> bytes;
    {
        // One untimed export, only to learn the exact bytes of the STL, so the fwrite baseline
        // writes as many bytes as the export does; the block frees the copy read back.
        exportBoard(std::make_shared<const Picture>(Picture{Size{float(pictureWidth), float(pictureHeight)},
                                                            image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                                            nullptr}),
                    board(), grid, LengthUnit::Millimetres, FloorRule::Refuse, path);
        QFile written(path);
        written.open(QIODevice::ReadOnly);
        const QByteArray contents = written.readAll();
        bytes.assign(contents.begin(), contents.end());
    }
    const Picture decoded{Size{float(pictureWidth), float(pictureHeight)},
                          image.convertToFormat(QImage::Format_ARGB32_Premultiplied), nullptr};
    // Built once outside the loop, so the stl_writer_ms timing covers only the writing of an STL,
    // without the meshing that exportBoard also does.
    const BoardSolid solid = std::move(*makeBoardSolid(std::make_shared<const Picture>(decoded), board(), grid,
                                                       LengthUnit::Millimetres, FloorRule::Refuse)
                                            .solid);

    double exportSeconds = 0, writerSeconds = 0, fwriteSeconds = 0, fsyncSeconds = 0;
    uint64_t triangles = 0;
    for (auto _ : state) {
        // A picture as it comes from decoding.
        auto picture = std::make_shared<const Picture>(Picture{decoded.size, decoded.pixels, nullptr});
        const auto t0 = Clock::now();
        const BoardExportOutcome outcome =
            exportBoard(std::move(picture), board(), grid, LengthUnit::Millimetres, FloorRule::Refuse, path);
        const auto t1 = Clock::now();
        // The same bytes twice in turn, first left to the page cache, then forced to storage, each
        // into the same plain file.
        fwriteFile(plainPath, bytes, false);
        const auto t2 = Clock::now();
        fwriteFile(plainPath, bytes, true);
        const auto t3 = Clock::now();
        QFile plain(QString::fromStdString(plainPath));
        // Unbuffered, so QFile adds no buffer of its own and writeStl's own writes reach the file
        // as they are made.
        plain.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        writeStl(solid, plain, {});
        plain.close();
        const auto t4 = Clock::now();
        triangles = outcome.triangles;
        exportSeconds += std::chrono::duration<double>(t1 - t0).count();
        fwriteSeconds += std::chrono::duration<double>(t2 - t1).count();
        fsyncSeconds += std::chrono::duration<double>(t3 - t2).count();
        writerSeconds += std::chrono::duration<double>(t4 - t3).count();
        // Only the export counts as the iteration's time; the fwrite, fsync and writer baselines
        // are kept in counters of their own.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = double(state.iterations());
    state.counters["triangles"] = double(triangles);
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
    state.counters["export_ms"] = 1e3 * exportSeconds / n;
    state.counters["fwrite_ms"] = 1e3 * fwriteSeconds / n;
    state.counters["fwrite_fsync_ms"] = 1e3 * fsyncSeconds / n;
    state.counters["stl_writer_ms"] = 1e3 * writerSeconds / n;
    // Each ratio divides sums over the same n iterations, so it equals the ratio of the means.
    state.counters["export_per_fwrite"] = exportSeconds / fwriteSeconds;
    state.counters["export_per_fwrite_fsync"] = exportSeconds / fsyncSeconds;
    state.counters["writer_per_fwrite"] = writerSeconds / fwriteSeconds;
}

// The same board exported as STL and as 3MF, one after the other: time,
// peak memory above the process before each, and file size, 3MF against
// STL. Noise is the worst case for the 3MF's compression.
void BM_ThreeMfAgainstStl(benchmark::State &state)
{
    QTemporaryDir folder;
    const QImage image = noiseImage();
    const Picture decoded{Size{float(pictureWidth), float(pictureHeight)},
                          image.convertToFormat(QImage::Format_ARGB32_Premultiplied), nullptr};
    // seconds is summed over all turns, peak keeps the largest over turns, and bytes the size of
    // the last file written.
    struct Measure {
        double seconds = 0, peak = 0, bytes = 0;
    } stl, threeMf;
    // Each export gets a fresh Picture and its own trim and peak reset, so the 3MF's peak is not
    // raised by what the STL export left in the process.
    const auto exported = [&](const QString &name, Measure *measure) {
        const QString path = folder.filePath(name);
        auto picture = std::make_shared<const Picture>(Picture{decoded.size, decoded.pixels, nullptr});
        malloc_trim(0);
        const double resting = statusBytes("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto t0 = Clock::now();
        const BoardExportOutcome outcome =
            exportBoard(std::move(picture), board(), grid, LengthUnit::Millimetres, FloorRule::Refuse, path);
        measure->seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        // The peak is taken above this export's own resting RSS, not above the process at the
        // start of the benchmark.
        measure->peak = std::max(measure->peak, statusBytes("VmHWM") - resting);
        measure->bytes = double(QFile(path).size());
        benchmark::DoNotOptimize(outcome);
    };
    for (auto _ : state) {
        // The STL goes first in every iteration, so both formats run in the same order each turn.
        exported(QStringLiteral("board.stl"), &stl);
        exported(QStringLiteral("board.3mf"), &threeMf);
    }
    const double n = double(state.iterations());
    state.counters["stl_ms"] = 1e3 * stl.seconds / n;
    state.counters["3mf_ms"] = 1e3 * threeMf.seconds / n;
    state.counters["3mf_per_stl_time"] = threeMf.seconds / stl.seconds;
    state.counters["3mf_per_stl_peak"] = threeMf.peak / stl.peak;
    state.counters["3mf_per_stl_size"] = threeMf.bytes / stl.bytes;
}

} // namespace

// The memory first, before anything else has grown the process.
BENCHMARK(BM_ExportPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
// Ten manual-time iterations, each reporting the export alone.
BENCHMARK(BM_ExportVsFwrite)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
// No manual time here: the reported time covers both exports of each of the three iterations.
BENCHMARK(BM_ThreeMfAgainstStl)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
