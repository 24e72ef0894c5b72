#include "BoardViewRig.h"
#include "GlTestSupport.h"
#include "TestSupport.h"
#include "picture/PictureLoading.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// Light grey with dark grooves one and two pixels wide: a half-inch ball
// fills both.
PictureRef groovedPicture()
{
    QImage image(120, 80, QImage::Format_ARGB32);
    image.fill(QColor(220, 220, 220));
    for (int y = 10; y < 70; ++y)
        for (int x : {40, 80, 81})
            image.setPixel(x, y, qRgb(20, 20, 20));
    return makePicture(image);
}

CarvingSettings ballOf(double diameter)
{
    CarvingSettings carving;
    carving.asCarved = true;
    carving.finishing = Bit{BitKind::Ball, diameter, 0.0, 0.0};
    carving.tolerance = 0.002;
    return carving;
}

// Pixels of the frame in the tint's brick red, which nothing else drawn has.
int tintedPixels(GlTestContext &gl, BoardView &view)
{
    view.drawRect(Rect{0.0f, 0.0f, float(gl.size().width()), float(gl.size().height())});
    int count = 0;
    for (int y = 0; y < gl.size().height(); ++y)
        for (int x = 0; x < gl.size().width(); ++x) {
            const auto p = gl.pixel(x, y);
            count += p[0] > 2 * p[1] + 30 && p[0] > 2 * p[2] + 30 ? 1 : 0;
        }
    return count;
}

// The same picture as a 16-bit depth map, taken in as a file is.
PictureRef sixteenBitOf(const PictureRef &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture->pixels.convertToFormat(QImage::Format_Grayscale16).save(&buffer, "PNG");
    return decodePicture(png).picture;
}

// Carves the picture in every display style and checks what is shown.
void showsTheCarvedBoardTinted(const PictureRef &picture)
{
    GlTestContext gl(QSize(240, 180));
    ASSERT_TRUE(gl.isValid());
    BoardViewRig rig(picture);
    rig.view.setBoardPlankview(true);
    rig.view.setViewing(ViewingSettings{0.9f, 0.75f, 0.5f, 0.5f});
    for (int style : {Tag::SmoothStyle, Tag::BrightBandsStyle, Tag::LitStyle}) {
        SCOPED_TRACE(style);
        rig.view.setMeshDisplayStyle(style);
        rig.view.setCarving(CarvingSettings{}, QString());
        EXPECT_EQ(tintedPixels(gl, rig.view), 0);

        rig.view.setCarving(ballOf(0.5), QStringLiteral("1/2 in ball"));
        tintedPixels(gl, rig.view);
        ASSERT_TRUE(waitUntil([&] { return rig.view.showsCarved(); }));
        EXPECT_GT(tintedPixels(gl, rig.view), 20);
    }
    // Carved, no vertex is lower than the relief's.
    const GridMesh *plain = rig.view.mainMesh();
    const GridMesh *carved = rig.view.carvedMeshes().main.get();
    ASSERT_EQ(carved->width, plain->width);
    for (int k = 0; k < plain->width * plain->height; ++k)
        ASSERT_GE(carved->vertices()[k].z, plain->vertices()[k].z);
    EXPECT_TRUE(rig.view.carvingLine().contains(QStringLiteral("1/2 in ball, ")));
    EXPECT_TRUE(rig.view.carvingLine().contains(QStringLiteral("% within 0.05 mm")));
}

} // namespace

// As carved, every display style draws the carved meshes, tinted where the
// bit leaves too much; without it, nothing is tinted. The carving is worked
// out after the frame that asked for it, and the overlay says how it fits.
// A 16-bit picture is carved as an 8-bit one is.
TEST(CarvedView, ShowsTheCarvedBoardTintedInEveryStyle)
{
    const PictureRef sixteenBit = sixteenBitOf(groovedPicture());
    ASSERT_TRUE(sixteenBit->heights);
    for (const PictureRef &picture : {groovedPicture(), sixteenBit}) {
        SCOPED_TRACE(picture->heights ? "16-bit" : "8-bit");
        showsTheCarvedBoardTinted(picture);
    }
}

// A new bit asked for while a carving is being worked out replaces it: what
// is shown in the end is the last bit's, the detail region included.
TEST(CarvedView, NewerBitSupersedesOneStillBeingWorkedOut)
{
    BoardViewRig rig(groovedPicture());
    rig.view.setBoardPlankview(true);
    rig.view.setDetailRegion(Rect{-0.5f, -0.5f, 1.0f, 1.0f});
    const auto settledFor = [&](std::initializer_list<double> diameters) {
        for (double diameter : diameters) {
            rig.view.setCarving(ballOf(diameter), QString::number(diameter));
            rig.view.computeDetailRects();
        }
        EXPECT_TRUE(waitUntil([&] { return rig.view.showsCarved(); }));
        EXPECT_TRUE(rig.view.carvedMeshes().detail);
        return rig.view.carvedMeshes().fit.mostLeft;
    };
    const double small = settledFor({0.05});
    const double large = settledFor({0.5});
    ASSERT_LT(small, large);
    EXPECT_EQ(settledFor({0.5, 0.05}), small);
    rig.view.setCarving(CarvingSettings{}, QString());
    EXPECT_FALSE(rig.view.showsCarved());
    EXPECT_TRUE(rig.view.carvingLine().isEmpty());

    // A relief of no depth leaves nothing to carve, and says so.
    rig.view.setViewing(ViewingSettings{0.5f, 0.6f, 0.55f, 0.0f});
    rig.view.setCarving(ballOf(0.5), QStringLiteral("ball"));
    EXPECT_FALSE(rig.view.showsCarved());
    EXPECT_TRUE(rig.view.carvingLine().endsWith(QStringLiteral("ball, no relief to carve")))
        << rig.view.carvingLine().toStdString();
}

// With a detail bit the board shown is what the two bits leave together:
// the grooves the half-inch ball fills are cut by the small ball, so every
// vertex stands at or below the finishing bit's carving and at or above the
// relief, fewer pixels are tinted, more of the board is within the
// tolerance, and the overlay names both bits.
TEST(CarvedView, DetailBitCutsWhereTheFinishingBitCannot)
{
    GlTestContext gl(QSize(240, 180));
    ASSERT_TRUE(gl.isValid());
    BoardViewRig rig(groovedPicture());
    rig.view.setBoardPlankview(true);
    rig.view.setViewing(ViewingSettings{0.9f, 0.75f, 0.5f, 0.5f});
    const auto carvedWith = [&](const CarvingSettings &carving, const QString &bits) {
        rig.view.setCarving(carving, bits);
        tintedPixels(gl, rig.view);
        EXPECT_TRUE(waitUntil([&] { return rig.view.showsCarved(); })) << rig.view.carvingLine().toStdString();
        return tintedPixels(gl, rig.view);
    };
    const int tintedAlone = carvedWith(ballOf(0.5), QStringLiteral("1/2 in ball"));
    const CarvingFit alone = rig.view.carvedMeshes().fit;
    const GridMesh *finished = rig.view.carvedMeshes().main.get();
    ASSERT_TRUE(finished);
    std::vector<float> finishedHeights;
    for (int k = 0; k < finished->width * finished->height; ++k)
        finishedHeights.push_back(finished->vertices()[k].z);

    CarvingSettings detailed = ballOf(0.5);
    detailed.detail = Bit{BitKind::Ball, 0.05, 0.0, 0.0};
    const int tintedDetailed = carvedWith(detailed, QStringLiteral("1/2 in ball with 0.05 in ball detail"));
    const CarvingFit fit = rig.view.carvedMeshes().fit;
    EXPECT_GT(tintedAlone, 20);
    EXPECT_LT(tintedDetailed, tintedAlone / 2);
    EXPECT_GT(fit.withinTolerance, alone.withinTolerance);
    EXPECT_LT(fit.mostLeft, alone.mostLeft / 2.0);

    const GridMesh *plain = rig.view.mainMesh();
    const GridMesh *carved = rig.view.carvedMeshes().main.get();
    ASSERT_EQ(size_t(carved->width * carved->height), finishedHeights.size());
    int lowered = 0;
    for (int k = 0; k < carved->width * carved->height; ++k) {
        ASSERT_GE(carved->vertices()[k].z, plain->vertices()[k].z) << k;
        ASSERT_LE(carved->vertices()[k].z, finishedHeights[size_t(k)] + 1e-6f) << k;
        lowered += carved->vertices()[k].z < finishedHeights[size_t(k)] ? 1 : 0;
    }
    EXPECT_GT(lowered, 0);
    const QString line = rig.view.carvingLine();
    EXPECT_TRUE(line.startsWith(QStringLiteral("\nAs carved: 1/2 in ball with 0.05 in ball detail, ")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("% within 0.05 mm, at most "))) << line.toStdString();

    // A detail bit that cannot cut is left out, as the panel says.
    CarvingSettings unusable = detailed;
    unusable.detail->diameter = 0.0;
    carvedWith(unusable, QStringLiteral("1/2 in ball"));
    EXPECT_EQ(rig.view.carvedMeshes().fit.mostLeft, alone.mostLeft);
}
