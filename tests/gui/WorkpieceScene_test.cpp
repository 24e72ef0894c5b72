/*
 * Tests the workpiece drawing in an offscreen GL context. Each fixture test sets the wood colour,
 * draws into a 128-pixel view through capturePolygons, and sorts the captured polygons by the
 * colour of their first vertex into slab, column and relief. The turntable tests check how the
 * spin setting moves the angle on each draw. The geometry tests measure captured positions and
 * depths against the board settings. One test sends stderr to a temporary file to count GL error
 * reports, and a separate test renders a lit ridge and compares the red of pixels on its two
 * flanks.
 */
#include "BoardViewRig.h"
#include "GlTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// Pure red, so slab polygons can be told from the grey relief and the green column by colour
// alone.
const Color kWood{1.0f, 0.0f, 0.0f, 1.0f};

// Judges a polygon by its first vertex only, so it needs at least one vertex. The tolerance of
// 1/512 is below one step of an 8-bit channel.
bool hasColour(const FeedbackPolygon &polygon, float r, float g, float b, float a)
{
    const FeedbackVertex &v = polygon.vertices.front();
    const float eps = 1.0f / 512.0f;
    return std::fabs(v.r - r) < eps && std::fabs(v.g - g) < eps && std::fabs(v.b - b) < eps &&
           std::fabs(v.a - a) < eps;
}
bool isSlab(const FeedbackPolygon &p) { return hasColour(p, kWood.red, kWood.green, kWood.blue, 1.0f); }
// The column is recognised by this translucent dark green with alpha 0.2.
bool isColumn(const FeedbackPolygon &p) { return hasColour(p, 0.0f, 0.3f, 0.2f, 0.2f); }

// Everything written to stderr while it lives.
class StderrCapture {
public:
    // Flushing before the swap sends output already buffered to the real stderr. saved_ keeps a
    // duplicate of descriptor 2 so that restore can put it back.
    StderrCapture() : file_(std::tmpfile())
    {
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(file_);
    }
    QStringList lines()
    {
        // Restoring first ends the capture and flushes pending output into the file, and the
        // rewind then reads it from the start. Any later stderr output goes to the real stream.
        restore();
        std::rewind(file_);
        QByteArray bytes;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            bytes.append(buffer, qsizetype(n));
        return QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    void restore()
    {
        // Restore runs only once, so the destructor after lines() just closes the file.
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::FILE *file_;
    int saved_ = -1;
};

class WorkpieceSceneTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.isValid());
        glEnable(GL_DEPTH_TEST);
        // Discards any error already pending, so that the check in drawScene sees only errors
        // raised by the draw.
        glGetError();
        // Copies the preferences and changes only the wood colour, so that isSlab matches the
        // slab.
        PrefsValues values = rig.view.preferences();
        values.woodColor = kWood;
        rig.view.setPrefsValues(&values);
    }

    std::vector<FeedbackPolygon> drawScene()
    {
        auto polygons = capturePolygons([&] { rig.view.drawWorkPiece(Rect{0, 0, 128, 128}); }, 1 << 20);
        // Checks that the captured draw left no GL error behind.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return polygons;
    }

    GlTestContext gl{QSize(128, 128)};
    // A uniform grey picture at level 128, which the thickness test's relief depth relies on.
    BoardViewRig rig{makeGreyPicture(64, 48, 128)};
};

TEST_F(WorkpieceSceneTest, TurntableTurnsBySpinOncePerFrameWithinAFullTurn)
{
    struct Case {
        float spin, start, after;
    };
    // Each draw turns the board by (spin - 0.5) * 6 degrees and wraps into [0, 360). For example,
    // 1.0 gives +3 (10 to 13), 0.0 gives -3 (1 to 358), and 0.55 gives +0.3 (359.9 to 0.2).
    const Case cases[] = {
        {0.5f, 10.0f, 10.0f}, {1.0f, 10.0f, 13.0f}, {0.0f, 10.0f, 7.0f},
        {0.0f, 1.0f, 358.0f}, {1.0f, 359.0f, 2.0f}, {0.55f, 359.9f, 0.2f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "spin " << c.spin << " from " << c.start);
        rig.view.setViewing(ViewingSettings{0.5f, 0.6f, c.spin, 0.5f});
        rig.view.setTurntableAngle(c.start);
        drawScene();
        EXPECT_NEAR(rig.view.turntableAngle(), c.after, 1e-4);
        EXPECT_GE(rig.view.turntableAngle(), 0.0f);
        EXPECT_LT(rig.view.turntableAngle(), 360.0f);
    }
}

TEST_F(WorkpieceSceneTest, HalfSpinHoldsTheTurntableStill)
{
    rig.view.makeMainMesh(600);
    rig.view.setBoardPlankview(true);
    rig.view.setViewing(ViewingSettings{0.5f, 0.6f, 0.5f, 0.5f});
    rig.view.setTurntableAngle(30.0f);
    // With spin 0.5, two frames in a row must give identical screen positions.
    const auto first = drawScene();
    const auto second = drawScene();
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), second.size());
    for (size_t k = 0; k < first.size(); ++k) {
        ASSERT_EQ(first[k].vertices.size(), second[k].vertices.size());
        for (size_t n = 0; n < first[k].vertices.size(); ++n) {
            EXPECT_EQ(first[k].vertices[n].x, second[k].vertices[n].x);
            EXPECT_EQ(first[k].vertices[n].y, second[k].vertices[n].y);
        }
    }
}

TEST_F(WorkpieceSceneTest, SlabOnlyWithPlankviewColumnAlways)
{
    rig.view.setViewing(ViewingSettings{0.0f, 0.6f, 0.55f, 0.5f}); // far enough to see the whole scene
    for (const bool plankview : {true, false}) {
        SCOPED_TRACE(testing::Message() << "plankview " << plankview);
        rig.view.setBoardPlankview(plankview);
        rig.view.makeMainMesh(600);
        // The detail region is set again after each rebuild of the mesh.
        rig.view.setDetailRegion(Rect{-1.0f / 3.0f, -0.5f, 2.0f / 3.0f, 0.5f});
        const auto polygons = drawScene();
        const auto slab = std::count_if(polygons.begin(), polygons.end(), isSlab);
        const auto column = std::count_if(polygons.begin(), polygons.end(), isColumn);
        // Slab polygons must appear exactly when plankview is on, and the column in both cases.
        EXPECT_EQ(slab > 0, plankview) << slab << " slab polygons";
        EXPECT_GT(column, 0);
    }
}

TEST_F(WorkpieceSceneTest, SlabReachesBelowTheReliefByTheThickness)
{
    // Seen edge-on from the side (tilt 0.5), a small board 50 units away:
    // the slab spans the rim at 0.01 down to -thickness, the relief (grey
    // 128 at depth 0.5) reaches -0.249.
    rig.view.setViewing(ViewingSettings{0.0f, 0.5f, 0.5f, 0.5f});
    rig.view.setWorkpieceSize(Size{0.2f, 0.2f});
    rig.view.setBoardPlankview(true);
    rig.view.setBoardThicknessAndBorder(3.0f, 0.1f);
    rig.view.makeMainMesh(600);
    // Sentinels that the first vertex of each kind replaces.
    float slabLow = 1e9f, slabHigh = -1e9f, meshLow = 1e9f;
    for (const FeedbackPolygon &p : drawScene()) {
        for (const FeedbackVertex &v : p.vertices) {
            if (isSlab(p)) {
                slabLow = std::min(slabLow, v.y);
                slabHigh = std::max(slabHigh, v.y);
            } else if (!isColumn(p)) {
                meshLow = std::min(meshLow, v.y);
            }
        }
    }
    // A 45-degree field over 128 pixels: at 50 units one unit is 3.09 pixels.
    const float pixelsPerUnit = 64.0f / (50.0f * std::tan(22.5f * 3.14159265f / 180.0f));
    // Grey 128 maps to 0.502, times depth 0.5, less 0.5, which gives -0.249.
    const float reliefLow = (128.0f / 255.0f) * 0.5f - 0.5f;
    // The slab spans 3.01 units, about 9.30 pixels, within a tenth of a pixel.
    EXPECT_NEAR(slabHigh - slabLow, (0.01f + 3.0f) * pixelsPerUnit, 0.1f);
    // The rim is 0.259 units above the relief's low point, about 0.80 pixels.
    EXPECT_NEAR(slabHigh - meshLow, (0.01f - reliefLow) * pixelsPerUnit, 0.1f);
}

TEST_F(WorkpieceSceneTest, ColumnShowsOnlyItsFarWalls)
{
    // Seen from the side, the one wall facing the eye head-on (all its
    // vertices at one depth) must be the far one, whichever way the board
    // has turned.
    rig.view.setViewing(ViewingSettings{0.0f, 0.5f, 0.5f, 0.5f});
    rig.view.setDetailRegion(Rect{-1.0f / 3.0f, -0.5f, 2.0f / 3.0f, 1.0f});
    for (const float angle : {0.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE(testing::Message() << "turntable at " << angle);
        rig.view.setTurntableAngle(angle);
        float farthest = 0.0f;
        std::vector<float> headOnDepths;
        for (const FeedbackPolygon &p : drawScene()) {
            if (!isColumn(p))
                continue;
            // Feedback depths lie in [0, 1], so these starting values are replaced by the first
            // vertex.
            float low = 1.0f, high = 0.0f;
            for (const FeedbackVertex &v : p.vertices) {
                low = std::min(low, v.z);
                high = std::max(high, v.z);
            }
            farthest = std::max(farthest, high);
            // A wall seen head-on has all its vertices at one depth.
            if (high - low < 1e-6f)
                headOnDepths.push_back(low);
        }
        ASSERT_FALSE(headOnDepths.empty());
        for (const float depth : headOnDepths)
            EXPECT_NEAR(depth, farthest, 1e-6f);
    }
}

TEST_F(WorkpieceSceneTest, PendingGlErrorIsLoggedOncePerFrame)
{
    StderrCapture capture;
    // Leaves GL_INVALID_ENUM pending. Reading an error clears it, so over two frames the test
    // expects exactly one report, from the first.
    glEnable(0x7FFF); // an invalid enum
    rig.view.drawWorkPiece(Rect{0, 0, 128, 128});
    rig.view.drawWorkPiece(Rect{0, 0, 128, 128});
    const QStringList lines = capture.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    // The report must end with the enumerant's name and a time with one decimal digit.
    const QRegularExpression expected(QStringLiteral(R"(Error: invalid enumerant \(at time: \d+\.\d secs\)\.$)"));
    EXPECT_TRUE(expected.match(lines.front()).hasMatch()) << lines.front().toStdString();
}

} // namespace

namespace {

// The lit style seen from straight above: a ridge whose left flank faces left
// and right flank faces right, lit from the right and then from the left. The
// flank facing the light is brighter, by at least 20 levels of the wood's red
// (measured: 127 apart), and the board is in the wood colour.
TEST(LitStyleTest, FlankFacingTheLightIsBrighter)
{
    GlTestContext gl(QSize(200, 200));
    ASSERT_TRUE(gl.isValid());
    QImage ridge(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // A ridge peaking at 255 in column 32 and falling by 7 per column: 31 at x=0 and 38 at
            // x=63.
            const int g = 255 - std::abs(x - 32) * 7;
            ridge.setPixel(x, y, qRgb(g, g, g));
        }
    BoardViewRig rig(makePicture(ridge), Size{4.0f, 4.0f});
    // Near enough to fill the view, looking straight down on a turntable
    // held still, at a deep relief.
    rig.view.setViewing(ViewingSettings{0.9f, (90.0f + 135.0f) / 270.0f, 0.5f, 1.0f});
    PrefsValues values = rig.view.preferences();
    // Red well above blue, so the red-over-blue check tells wood from grey.
    values.woodColor = Color{0.8f, 0.6f, 0.3f, 1.0f};
    rig.view.setPrefsValues(&values);
    rig.view.setMeshDisplayStyle(Tag::LitStyle);
    rig.view.setBoardPlankview(true);
    rig.view.makeMainMesh(4096);
    glEnable(GL_DEPTH_TEST);

    // Each call clears colour and depth, redraws with the light at the given azimuth, and returns
    // the red of the pixel in row 100.
    const auto redAt = [&](float azimuth, int x) {
        rig.view.setLightAzimuth(azimuth);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rig.view.drawWorkPiece(Rect{0, 0, 200, 200});
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING)) << "the rest of the frame is drawn unlit";
        const auto pixel = gl.pixel(x, 100);
        EXPECT_GT(pixel[0], pixel[2]) << "wood, not grey";
        return int(pixel[0]);
    };
    // 40 pixels either side of the centre column 100.
    const int left = 60, right = 140; // the two flanks, halfway down each
    EXPECT_GT(redAt(0.0f, right), redAt(0.0f, left) + 20) << "lit from the right";
    EXPECT_GT(redAt(180.0f, left), redAt(180.0f, right) + 20) << "lit from the left";
}

} // namespace
