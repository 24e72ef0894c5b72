// Resampling a picture into a heightmap or thumbnail-sized bitmap, against
// QImage::scaled(..., Qt::SmoothTransformation) of the same source rectangle,
// timed in the same run. Accuracy is the mean absolute difference, in grey
// levels over red, green and blue, from an exact area average computed here.
// Targets: speedup >= 5, mad_ours <= 1. The pyramid is built once per
// picture; BM_PyramidBuild measures that cost on its own. Beside them, the
// time merely to read the part of the pyramid level we sample (read_ms): no
// resampler reading that level can beat Qt by more than
// speedup_ceiling = qt_ms / read_ms.

#include "picture/PictureResampling.h"
#include "PlainRead.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// 4:3 pictures of about 1, 6 and 24 megapixels, even sides so that a
// quarter starts on a whole pixel for QImage too.
const int kSides[3][2] = {{1156, 866}, {2828, 2122}, {5656, 4242}};

// Seeded noise on gradients, opaque.
const Picture &picture(int index)
{
    static std::map<int, Picture> cache;
    auto found = cache.find(index);
    if (found != cache.end())
        return found->second;
    const int w = kSides[index][0], h = kSides[index][1];
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(uint32_t(42 + index));
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t n = rng();
            const int r = 255 * x / w;
            const int g = std::clamp(int(255.0 * (x + y) / (w + h)) + int(n % 81) - 40, 0, 255);
            const int b = std::clamp(255 * y / h + int((n >> 8) % 41) - 20, 0, 255);
            row[x] = qRgb(r, g, b);
        }
    }
    Picture &p = cache[index];
    p.pixels = img;
    p.size = Size{float(w), float(h)};
    return p;
}

// The picture's resampling levels: the pyramid, paid once per picture.
const PictureLevels &levelsOf(int index)
{
    static std::map<int, std::shared_ptr<const PictureLevels>> cache;
    std::shared_ptr<const PictureLevels> &levels = cache[index];
    if (!levels)
        levels = buildPictureLevels(picture(index));
    return *levels;
}

const char *const kRegionNames[3] = {"whole", "quarter", "fifth"};

// Source rectangle in pixels (top-left origin) of a region.
void sourcePixels(int picIndex, int region, int &sx, int &sy, int &sw, int &sh)
{
    const int w = kSides[picIndex][0], h = kSides[picIndex][1];
    if (region == 0)
        sx = 0, sy = 0, sw = w, sh = h;
    else if (region == 1)
        sx = w / 2, sy = 0, sw = w / 2, sh = h / 2;
    else
        sx = w * 2 / 5, sy = h * 2 / 5, sw = w / 5, sh = h / 5;
}

// The same rectangle in unit coordinates with y upward, as the view asks.
Rect unitRect(int picIndex, int region)
{
    int sx, sy, sw, sh;
    sourcePixels(picIndex, region, sx, sy, sw, sh);
    const float w = float(kSides[picIndex][0]), h = float(kSides[picIndex][1]);
    return Rect{2.0f * float(sx) / w - 1.0f, 1.0f - 2.0f * float(sy + sh) / h, 2.0f * float(sw) / w,
                2.0f * float(sh) / h};
}

void destination(int picIndex, int kind, int &dw, int &dh)
{
    if (kind == 0) {
        dw = dh = 316;
        return;
    }
    if (kind == 2) {
        // A detail heightmap whose cells are not square in the picture.
        dw = 277;
        dh = 360;
        return;
    }
    // The main heightmap at a budget of 11300 polygons.
    const float aspect = float(kSides[picIndex][0]) / float(kSides[picIndex][1]);
    const double wPrime = std::sqrt(11300.0 * aspect);
    dw = int(wPrime);
    dh = int(wPrime / aspect);
}

// Exact area average of red, green and blue over each destination pixel.
std::vector<double> exactAverage(const QImage &img, int sx, int sy, int sw, int sh, int dw, int dh)
{
    std::vector<double> out(size_t(dw) * dh * 3, 0.0);
    const double fx = double(sw) / dw, fy = double(sh) / dh;
    for (int j = 0; j < dh; ++j) {
        const double y0 = sy + j * fy, y1 = y0 + fy;
        for (int i = 0; i < dw; ++i) {
            const double x0 = sx + i * fx, x1 = x0 + fx;
            double acc[3] = {0, 0, 0};
            // Bounded by the region too: y1 and x1 may round past its end.
            for (int y = int(std::floor(y0)); y < std::min(int(std::ceil(y1)), sy + sh); ++y) {
                const double wy = std::min(y1, y + 1.0) - std::max(y0, double(y));
                const auto *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
                for (int x = int(std::floor(x0)); x < std::min(int(std::ceil(x1)), sx + sw); ++x) {
                    const double wgt = wy * (std::min(x1, x + 1.0) - std::max(x0, double(x)));
                    acc[0] += wgt * qRed(row[x]);
                    acc[1] += wgt * qGreen(row[x]);
                    acc[2] += wgt * qBlue(row[x]);
                }
            }
            for (int c = 0; c < 3; ++c)
                out[(size_t(j) * dw + i) * 3 + c] = acc[c] / (fx * fy);
        }
    }
    return out;
}

double madBitmap(const Bitmap &b, const std::vector<double> &exact)
{
    double sum = 0;
    for (int j = 0; j < b.height; ++j)
        for (int i = 0; i < b.width; ++i)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(b.pixel(i, j)[1 + c] - exact[(size_t(j) * b.width + i) * 3 + c]);
    return sum / (double(b.width) * b.height * 3);
}

double madImage(const QImage &q, const std::vector<double> &exact)
{
    double sum = 0;
    for (int j = 0; j < q.height(); ++j)
        for (int i = 0; i < q.width(); ++i) {
            const QRgb p = q.pixel(i, j);
            const int v[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int c = 0; c < 3; ++c)
                sum += std::abs(v[c] - exact[(size_t(j) * q.width() + i) * 3 + c]);
        }
    return sum / (double(q.width()) * q.height() * 3);
}

struct Reference {
    double qtSeconds, madOurs, madQt;
};

void BM_ResampleVsQtSmooth(benchmark::State &state)
{
    const int picIndex = int(state.range(0)), region = int(state.range(1)), kind = int(state.range(2));
    const Picture &pic = picture(picIndex);
    int sx, sy, sw, sh, dw, dh;
    sourcePixels(picIndex, region, sx, sy, sw, sh);
    destination(picIndex, kind, dw, dh);
    const Rect unit = unitRect(picIndex, region);
    const PictureLevels &levels = levelsOf(picIndex);

    // QImage's smooth scaling of the same rectangle (a view, not a copy) and
    // the accuracy figures, once per case.
    static std::map<std::string, Reference> references;
    const std::string key = std::to_string(picIndex) + "/" + std::to_string(region) + "/" + std::to_string(kind);
    if (!references.count(key)) {
        const QImage view(pic.pixels.constBits() + size_t(sy) * pic.pixels.bytesPerLine() + size_t(sx) * 4, sw, sh,
                          pic.pixels.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
        double best = 1e9;
        QImage scaled;
        for (int rep = 0; rep < 2; ++rep) {
            const auto t0 = Clock::now();
            scaled = view.scaled(dw, dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        const std::vector<double> exact = exactAverage(pic.pixels, sx, sy, sw, sh, dw, dh);
        const BitmapPtr ours = bitmapFromPartialImage(levels, unit, dw, dh);
        references[key] = Reference{best, madBitmap(*ours, exact), madImage(scaled, exact)};
    }
    const Reference &ref = references[key];

    double total = 0, read = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        BitmapPtr b = bitmapFromPartialImage(levels, unit, dw, dh);
        benchmark::DoNotOptimize(b.get());
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
        read += plainReadSeconds(levels, sx, sy, sw, sh, dw, dh);
    }
    const double ours = total / double(state.iterations());
    read /= double(state.iterations());
    state.SetLabel(std::string(kRegionNames[region]) + " " + std::to_string(kSides[picIndex][0]) + "x" +
                   std::to_string(kSides[picIndex][1]) + " -> " + std::to_string(dw) + "x" + std::to_string(dh));
    state.counters["ours_ms"] = 1e3 * ours;
    state.counters["qt_ms"] = 1e3 * ref.qtSeconds;
    state.counters["speedup"] = ref.qtSeconds / ours;
    state.counters["mad_ours"] = ref.madOurs;
    state.counters["mad_qt"] = ref.madQt;
    state.counters["level"] = double(sampledLevel(levels, sw, sh, dw, dh));
    state.counters["read_ms"] = 1e3 * read;
    state.counters["speedup_ceiling"] = ref.qtSeconds / read;
}

void BM_PyramidBuild(benchmark::State &state)
{
    const Picture &pic = picture(int(state.range(0)));
    for (auto _ : state) {
        auto levels = buildPictureLevels(pic);
        benchmark::DoNotOptimize(levels.get());
    }
    state.SetLabel(std::to_string(kSides[state.range(0)][0]) + "x" + std::to_string(kSides[state.range(0)][1]));
}

} // namespace

BENCHMARK(BM_ResampleVsQtSmooth)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {0, 1, 2}})
    ->ArgNames({"mp", "region", "size"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PyramidBuild)->DenseRange(0, 2)->ArgName("mp")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
