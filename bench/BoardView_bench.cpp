// The board view's costs, each figure a ratio taken within one run:
// - BM_MainMeshScaling: makeMainMesh at budget 100000 on a 24-MP picture
//   against a 1-MP one, interleaved, each time resampling afresh.
//   Target: ratio <= 1.25.
// - BM_SelectionDrag: one selection-drag update (computeDetailRects with a
//   selection of half, a fifth and a twentieth of the picture's sides,
//   budget 100000) on 24 MP against 1 MP (target <= 1.25), and
//   against QImage::scaled(..., Qt::SmoothTransformation) of the same region
//   of the 24-MP picture to the detail size (target: speedup >= 5). Beside
//   them, the time merely to read the pyramid level the 24-MP resample reads
//   (read_ms_24mp): a 24-MP drag does what the 1-MP one does and that read,
//   so the ratio cannot fall below about ratio_floor = 1 + read / 1-MP drag.
// - BM_LitFrameRate: frames in the lit style against the grey one at budget
//   100000 (target: the lit frame rate within 10 % of the grey one).
// - BM_FrameRate: the whole frame routine in an off-screen framebuffer, at
//   budgets 11300 and 100000 with and without a selection (meshes drawn from
//   vertex buffers), against the same frame with the meshes sent vertex by
//   vertex as before (tests/ImmediateRelief.h). Reports both rates and their
//   ratio; target at budget 100000: at least 1.4.
// - BM_CarvedUpdate: the board shown as carved, 24-MP picture, budget 100000:
//   after a change of bit (1/8" and 1/4" ball in turns) frames are drawn
//   and events handled until the carved board is shown. Reports the time
//   until it is shown (target <= 0.5 s) and the longest gap between frames
//   meanwhile (target <= 50 ms), and that gap against a frame's own time
//   with nothing being carved.
// - BM_HeightsChange: the 24-MP picture on an 8-inch board, its smoothing
//   changed (0.2 and 0.4 mm in turns) as the Heights panel changes it: the
//   heights are prepared in the background while frames are drawn and
//   events handled, until the prepared relief is shown. Reports the time
//   until it is shown (target <= 0.5 s) and the longest gap between frames
//   meanwhile (target <= 50 ms).
// Run under an X server (Xvfb) for the GL context.

#include "app/HeightsStage.h"
#include "view/BoardView.h"
#include "view/ReliefDrawing.h"
#include "ImmediateRelief.h"
#include "PlainRead.h"
#include "picture/PictureResampling.h"
#include "geometry/RectGeometry.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// 3:2 pictures of about 1 and 24 megapixels: seeded noise on gradients.
const int kSides[2][2] = {{1224, 816}, {6000, 4000}};

// A picture with its resampling levels, as a take-in hands them to the view.
struct HeldPicture {
    PictureRef picture;
    std::shared_ptr<const PictureLevels> levels;
};

HeldPicture picture(int index)
{
    static std::map<int, HeldPicture> cache;
    if (auto found = cache.find(index); found != cache.end())
        return found->second;
    const int w = kSides[index][0], h = kSides[index][1];
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(uint32_t(7 + index));
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t n = rng();
            const int g = std::clamp(int(255.0 * (x + y) / (w + h)) + int(n % 61) - 30, 0, 255);
            row[x] = qRgb(255 * x / w, g, 255 * y / h);
        }
    }
    auto p = std::make_shared<Picture>();
    p->pixels = img;
    p->size = Size{float(w), float(h)};
    // The resampling pyramid, paid once per picture.
    return cache[index] = HeldPicture{p, buildPictureLevels(*p)};
}

// A view handed what its frames read.
struct Rig {
    explicit Rig(const HeldPicture &pic, int budget)
    {
        view.imageChanged(pic.picture, pic.levels);
        view.setViewing(ViewingSettings{0.5f, 0.6f, 0.5f, 0.5f});
        view.setWorkpieceSize(Size{6.0f, 4.0f});
        view.setBoardThicknessAndBorder(0.75f, 1.0f);
        view.setBoardPlankview(true);
        PrefsValues values;
        values.bgColor = Color{0.1f, 0.2f, 0.0f, 1.0f};
        values.woodColor = Color{0.5f, 0.5f, 0.2f, 1.0f};
        values.minPolys = 100;
        values.maxPolys = 100000;
        values.thumbnailSize = 0.2f;
        view.setPrefsValues(&values);
        view.setMainPolygonCount(budget);
    }
    BoardView view;
};

// A centred selection whose sides are `percent` of the picture's.
Rect centredSelection(int percent)
{
    const float side = 2.0f * float(percent) / 100.0f;
    return Rect{-side / 2.0f, -side / 2.0f, side, side};
}

void BM_MainMeshScaling(benchmark::State &state)
{
    Rig small(picture(0), 100000), large(picture(1), 100000);
    small.view.makeMainMesh(100000);
    large.view.makeMainMesh(100000);
    double tSmall = 0, tLarge = 0;
    for (auto _ : state) {
        // A new budget or board size resamples afresh: measure that, not a
        // repeat of the same resample.
        small.view.pictureLevels()->wholePictures.clear();
        large.view.pictureLevels()->wholePictures.clear();
        // On the wall clock, as in the drag below: the time a user waits.
        auto t0 = Clock::now();
        small.view.makeMainMesh(100000);
        tSmall += secondsSince(t0);
        t0 = Clock::now();
        large.view.makeMainMesh(100000);
        tLarge += secondsSince(t0);
    }
    const double n = double(state.iterations());
    state.counters["ms_1mp"] = 1e3 * tSmall / n;
    state.counters["ms_24mp"] = 1e3 * tLarge / n;
    state.counters["ratio"] = tLarge / tSmall;
}

void BM_SelectionDrag(benchmark::State &state)
{
    Rig small(picture(0), 100000), large(picture(1), 100000);
    small.view.setDetailRegion(centredSelection(int(state.range(0))));
    large.view.setDetailRegion(small.view.detailRegion());
    const int dw = large.view.detailHeightmap()->width, dh = large.view.detailHeightmap()->height;

    // QImage's smooth scaling of the same region (a view, not a copy), best of three.
    const Rect unit = mapRangeRect(large.view.detailRect(), large.view.boardRect(), invertedUnitRect);
    const QImage &pixels = large.view.picture()->pixels;
    const int sx = int((unit.x + 1.0f) / 2.0f * float(pixels.width()));
    const int sy = int((1.0f - (unit.y + unit.height)) / 2.0f * float(pixels.height()));
    const int sw = int(unit.width / 2.0f * float(pixels.width()));
    const int sh = int(unit.height / 2.0f * float(pixels.height()));
    const QImage region(pixels.constBits() + size_t(sy) * size_t(pixels.bytesPerLine()) + size_t(sx) * 4, sw, sh,
                        pixels.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    // Qt scales on several threads, so both sides of this comparison are
    // taken on the wall clock.
    double qt = 1e9;
    for (int rep = 0; rep < 3; ++rep) {
        const auto t0 = Clock::now();
        const QImage scaled = region.scaled(dw, dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
        qt = std::min(qt, secondsSince(t0));
    }

    const PictureLevels &levels = *large.view.pictureLevels();
    double tSmall = 0, tLarge = 0, tRead = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        small.view.computeDetailRects();
        tSmall += secondsSince(t0);
        t0 = Clock::now();
        large.view.computeDetailRects();
        tLarge += secondsSince(t0);
        tRead += plainReadSeconds(levels, sx, sy, sw, sh, dw, dh);
    }
    const double n = double(state.iterations());
    state.SetLabel("detail " + std::to_string(dw) + "x" + std::to_string(dh) + " from " + std::to_string(sw) + "x" +
                   std::to_string(sh));
    state.counters["ms_1mp"] = 1e3 * tSmall / n;
    state.counters["ms_24mp"] = 1e3 * tLarge / n;
    state.counters["ratio"] = tLarge / tSmall;
    state.counters["qt_ms"] = 1e3 * qt;
    state.counters["speedup_vs_qt"] = qt / (tLarge / n);
    state.counters["read_ms_24mp"] = 1e3 * tRead / n;
    state.counters["ratio_floor"] = 1.0 + tRead / tSmall;
}

// Made on first use and dropped before the application object goes.
class OffscreenGl;
std::unique_ptr<OffscreenGl> offscreenGl;

class OffscreenGl {
public:
    OffscreenGl()
    {
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        surface.setFormat(format);
        surface.create();
        context.setFormat(format);
        context.create();
        context.makeCurrent(&surface);
        QOpenGLFramebufferObjectFormat fboFormat;
        fboFormat.setAttachment(QOpenGLFramebufferObject::Depth);
        fbo = std::make_unique<QOpenGLFramebufferObject>(QSize(640, 480), fboFormat);
        fbo->bind();
    }
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
};

void BM_FrameRate(benchmark::State &state)
{
    if (!offscreenGl)
        offscreenGl = std::make_unique<OffscreenGl>();
    const int budget = int(state.range(0));
    const bool selected = state.range(1) != 0;
    Rig rig(picture(0), budget);
    rig.view.setMeshDisplayStyle(Tag::SmoothStyle);
    if (selected)
        rig.view.setDetailRegion(centredSelection(50));
    const Rect bounds{0, 0, 640, 480};
    rig.view.drawRect(bounds); // the rebuild
    rig.view.drawWorkPiece(bounds);
    GLfloat projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    const float depth = 0.5f;
    const ReliefShading smooth = displayStyleShading(0, Tag::SmoothStyle);
    const ReliefStrips mainStrips = buildReliefStrips(rig.view.mainMesh(), smooth, depth, rig.view.omittedCells());
    const ReliefStrips detailStrips = buildReliefStrips(rig.view.detailRegionMesh(), smooth, depth, Rect{});

    // The two paths run one after the other, not frame by frame in turns:
    // frames sent vertex by vertex leave the driver slower for the buffered
    // frames that follow (by a quarter here), which would credit the old path
    // with a cost of its own.
    double buffered = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        rig.view.drawRect(bounds);
        glFinish();
        buffered += secondsSince(t0);
    }
    // The same frames with the meshes sent vertex by vertex: the view, its
    // picture taken away, draws the rest of the frame (all but the thumbnail).
    rig.view.imageChanged(nullptr);
    rig.view.drawRect(bounds); // drops the meshes, untimed
    double immediate = 0;
    for (int64_t frame = 0; frame < int64_t(state.iterations()); ++frame) {
        const auto t0 = Clock::now();
        rig.view.drawRect(bounds);
        glViewport(0, 0, 640, 480);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(modelview);
        glBindTexture(GL_TEXTURE_2D, 0);
        drawStripsImmediately(mainStrips);
        drawStripsImmediately(detailStrips);
        glFinish();
        immediate += secondsSince(t0);
    }
    const double n = double(state.iterations());
    size_t quads = 0;
    for (const ReliefStrips *strips : {&mainStrips, &detailStrips})
        for (const int count : strips->counts)
            quads += size_t(count / 2 - 1);
    state.SetLabel(std::to_string(quads) + " quads");
    state.counters["fps_buffers"] = n / buffered;
    state.counters["fps_immediate"] = n / immediate;
    state.counters["buffers_over_immediate"] = immediate / buffered;
}

// The lit style against the grey one, frames alternating, at the budget.
void BM_LitFrameRate(benchmark::State &state)
{
    if (!offscreenGl)
        offscreenGl = std::make_unique<OffscreenGl>();
    Rig rig(picture(0), int(state.range(0)));
    const Rect bounds{0, 0, 640, 480};
    double grey = 0, lit = 0;
    for (auto _ : state) {
        for (const int style : {Tag::SmoothStyle, Tag::LitStyle}) {
            rig.view.setMeshDisplayStyle(style);
            rig.view.drawRect(bounds); // fills the style's buffers, untimed
            const auto t0 = Clock::now();
            rig.view.drawRect(bounds);
            glFinish();
            (style == Tag::SmoothStyle ? grey : lit) += secondsSince(t0);
        }
    }
    const double n = double(state.iterations());
    state.counters["fps_grey"] = n / grey;
    state.counters["fps_lit"] = n / lit;
    state.counters["lit_over_grey"] = grey / lit;
}

// Frames drawn and events handled from `asked` on until `shown` holds, and
// the first frame after: the seconds that took. The longest gap between
// frames meanwhile raises *gapMost.
template <typename Shown>
double framesUntilShown(BoardView &view, Rect bounds, Clock::time_point asked, Shown &&shown, double *gapMost)
{
    auto frameStart = asked;
    const auto frame = [&] {
        view.drawRect(bounds);
        glFinish();
        *gapMost = std::max(*gapMost, secondsSince(frameStart));
        frameStart = Clock::now();
    };
    while (!shown()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        frame();
    }
    frame();
    return secondsSince(asked);
}

void BM_CarvedUpdate(benchmark::State &state)
{
    if (!offscreenGl)
        offscreenGl = std::make_unique<OffscreenGl>();
    Rig rig(picture(1), 100000);
    rig.view.setMeshDisplayStyle(Tag::SmoothStyle);
    const Rect bounds{0, 0, 640, 480};
    rig.view.drawRect(bounds); // the meshes
    double plainFrame = 0;
    for (int n = 0; n < 5; ++n) {
        const auto t0 = Clock::now();
        rig.view.drawRect(bounds);
        glFinish();
        plainFrame = n == 0 ? secondsSince(t0) : std::min(plainFrame, secondsSince(t0));
    }
    CarvingSettings carving;
    carving.asCarved = true;
    carving.tolerance = 0.002;
    double shownTotal = 0, shownMost = 0, gapMost = 0;
    int turn = 0;
    for (auto _ : state) {
        carving.finishing = Bit{BitKind::Ball, turn++ % 2 == 0 ? 0.125 : 0.25, 0.0, 0.0};
        const auto asked = Clock::now();
        rig.view.setCarving(carving, QStringLiteral("ball"));
        const double shown = framesUntilShown(rig.view, bounds, asked, [&] { return rig.view.showsCarved(); }, &gapMost);
        shownTotal += shown;
        shownMost = std::max(shownMost, shown);
    }
    state.counters["shown_ms_mean"] = 1000.0 * shownTotal / double(state.iterations());
    state.counters["shown_ms_most"] = 1000.0 * shownMost;
    state.counters["frame_gap_ms_most"] = 1000.0 * gapMost;
    state.counters["gap_over_plain_frame"] = gapMost / plainFrame;
}

void BM_HeightsChange(benchmark::State &state)
{
    if (!offscreenGl)
        offscreenGl = std::make_unique<OffscreenGl>();
    const HeldPicture held = picture(1);
    Rig rig(held, 100000);
    rig.view.setWorkpieceSize(Size{8.0f, 8.0f * 4000.0f / 6000.0f});
    const Rect bounds{0, 0, 640, 480};
    rig.view.drawRect(bounds);
    HeightsStage stage;
    QObject::connect(&stage, &HeightsStage::prepared, &rig.view,
                     [&rig](const PictureRef &prepared, const std::shared_ptr<const PictureLevels> &levels) {
                         rig.view.imageChanged(prepared, levels);
                     });
    BoardShape shape;
    shape.relief = Size{8.0f, 8.0f * 4000.0f / 6000.0f};
    shape.resolutionMillimetres = defaultResolutionMillimetres;
    shape.heights.removeTerraces = true;
    double shownTotal = 0, shownMost = 0, gapMost = 0;
    int turn = 0;
    for (auto _ : state) {
        shape.heights.smoothMillimetres = turn++ % 2 == 0 ? 0.2 : 0.4;
        const PictureRef before = rig.view.picture();
        const auto asked = Clock::now();
        stage.prepare(held.picture, held.levels, shape);
        const double shown =
            framesUntilShown(rig.view, bounds, asked, [&] { return rig.view.picture() != before; }, &gapMost);
        shownTotal += shown;
        shownMost = std::max(shownMost, shown);
    }
    state.counters["shown_ms_mean"] = 1000.0 * shownTotal / double(state.iterations());
    state.counters["shown_ms_most"] = 1000.0 * shownMost;
    state.counters["frame_gap_ms_most"] = 1000.0 * gapMost;
}

} // namespace

BENCHMARK(BM_MainMeshScaling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionDrag)->Arg(50)->Arg(20)->Arg(5)->ArgName("percent")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameRate)
    ->ArgsProduct({{11300, 100000}, {0, 1}})
    ->ArgNames({"budget", "selection"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitFrameRate)->Arg(100000)->ArgName("budget")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarvedUpdate)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeightsChange)->Iterations(6)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QSurfaceFormat format;
    format.setDepthBufferSize(16);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    offscreenGl.reset();
    return 0;
}
