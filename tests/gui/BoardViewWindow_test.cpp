/*
 * Checks the board view inside the real main window from buildMainWindow, with its settings kept
 * in a scoped folder. Each test builds the window, takes in a picture through the controller,
 * shows it, and forces frames by grabbing the framebuffer. The first test expects meshes, overlay
 * and thumbnail texture to exist only after a frame has been drawn. A sentinel written into the
 * main mesh and the thumbnail texture lets later checks tell whether a frame rebuilt or
 * re-uploaded them. The tests cover thumbnail placement, a dragged detail region, collapsing
 * repeated changes into one rebuild, and a pixel comparison with a stored reference frame.
 */
#include "TakeInSupport.h"
#include "app/AppStartup.h"
#include "view/BoardView.h"
#include "picture/PictureResampling.h"
#include "app/Controller.h"
#include "view/StringTexture.h"
#include "TestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const QString samplePath = QStringLiteral(SAMPLES_DIR "/sample.png");
const QString referencePath = QStringLiteral(SOURCE_DIR "/tests/data/sample_frame.png");
// Written only when the drawn frame does not match the reference, next to the reference file.
const QString actualPath = QStringLiteral(SOURCE_DIR "/tests/data/sample_frame.actual.png");

// Accepts near-pure red with some slack, so thumbnail pixels that were filtered still count; the
// tall test picture is filled with pure red.
bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 50 && qBlue(p) < 50; }

// The real window as the program builds it, with its own settings folder.
class BoardViewWindowTest : public testing::Test {
protected:
    // The picture is taken in before the window is shown, and the view is sized only once the
    // window is exposed. An ASSERT failure here ends only this helper, not the calling test.
    void open(const QString &picturePath, QSize viewSize)
    {
        parts = buildMainWindow();
        view = parts->boardView;
        controller = parts->controller;
        takeIn(controller, picturePath);
        parts->window->resize(1240, 900);
        parts->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parts->window.get()));
        resizeView(viewSize);
    }

    void resizeView(QSize size)
    {
        view->setFixedSize(size);
        // A fixed size takes effect through queued layout and resize events, so several passes run
        // before the size is checked.
        for (int pass = 0; pass < 3; ++pass)
            QApplication::processEvents();
        ASSERT_EQ(view->size(), size);
    }

    // A frame drawn at once, as the view draws it on screen.
    QImage frame() { return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    // A mark in the main mesh (a field the drawing never reads, so marking
    // it changes nothing the view shows) and in the thumbnail texture; a
    // rebuild or an upload replaces them.
    void mark()
    {
        // Writes the sentinel through a const_cast into the first vertex; a frame that rebuilds
        // the mesh replaces it.
        const_cast<GridMesh *>(view->mainMesh())->vertices()[0].argb = 0x5EED;
        const uint8_t texel[4] = {1, 2, 3, 4};
        // The GL calls need the view's own context current, and it is released afterwards.
        view->makeCurrent();
        glBindTexture(GL_TEXTURE_2D, view->thumbnailTexture());
        // Overwrites only the texel at the origin, so an upload of the whole picture will erase
        // the mark.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        view->doneCurrent();
    }
    bool meshMarked() const { return view->mainMesh()->vertices()[0].argb == 0x5EED; }
    // Reads back all of level 0 and compares the first texel with the sentinel; a texture of zero
    // size gives an empty buffer and counts as unmarked.
    bool textureMarked()
    {
        view->makeCurrent();
        glBindTexture(GL_TEXTURE_2D, view->thumbnailTexture());
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        // The size_t casts keep width times height times 4 from overflowing int.
        std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4);
        // Pack alignment 1 keeps rows unpadded, so the buffer size above is exact.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        view->doneCurrent();
        return texels.size() >= 4 && texels[0] == 1 && texels[1] == 2 && texels[2] == 3 && texels[3] == 4;
    }

    ScopedConfigHome home;
    // Owns the window; view and controller point into it and are valid only while parts lives.
    std::unique_ptr<MainWindowParts> parts;
    BoardView *view = nullptr;
    Controller *controller = nullptr;
};

TEST_F(BoardViewWindowTest, FirstFrameBuildsMeshesRectanglesOverlayAndThumbnailTexture)
{
    parts = buildMainWindow();
    view = parts->boardView;
    takeIn(parts->controller, samplePath);
    EXPECT_EQ(view->mainMesh(), nullptr);
    EXPECT_EQ(view->overlayText(), nullptr);
    EXPECT_EQ(view->thumbnailTexture(), 0u);
    parts->window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parts->window.get()));
    // Grabbing the framebuffer draws a frame, which is what builds the meshes, the overlay and the
    // texture.
    frame();

    EXPECT_FALSE(view->rebuildPending());
    ASSERT_NE(view->mainMesh(), nullptr);
    EXPECT_EQ(view->mainMesh()->width, 132); // 900 x 600 at 11300: 130 x 86 pixels
    EXPECT_EQ(view->mainMesh()->height, 88);
    // A 6 by 4 board centred on the origin, the same 3:2 shape as the picture.
    EXPECT_EQ(view->boardRect(), (Rect{-3.0f, -2.0f, 6.0f, 4.0f}));
    EXPECT_EQ(view->detailRect().width, 0.0f);
    EXPECT_EQ(view->detailRect().height, 0.0f);
    EXPECT_EQ(view->omittedCells().width, 0.0f);
    EXPECT_EQ(view->detailRegionMesh(), nullptr);
    ASSERT_NE(view->overlayText(), nullptr);
    EXPECT_NE(view->overlayText()->texName(), 0u);
    ASSERT_NE(view->thumbnailTexture(), 0u);
    view->makeCurrent();
    EXPECT_TRUE(glIsTexture(view->thumbnailTexture()));
    view->doneCurrent();
}

// The thumbnail is 20% of the view's width, and its height follows the picture. For 300 x 300: w =
// 60, h = 120, so the frame's y is 300 − 120 − 10 = 170, measured upwards from the bottom. For 500
// x 400: w = 100, h = 200, y = 190.
TEST_F(BoardViewWindowTest, ThumbnailStandsTenPixelsFromLeftAndTopWithThePicturesAspect)
{
    QImage tall(100, 200, QImage::Format_RGB32);
    tall.fill(Qt::red);
    const QString path = home.path() + QStringLiteral("/tall.png");
    ASSERT_TRUE(tall.save(path));
    open(path, QSize(300, 300));

    for (const QSize size : {QSize(300, 300), QSize(500, 400)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        resizeView(size);
        const QImage image = frame();
        const int w = int(0.2f * float(size.width()));
        const int h = 2 * w;
        EXPECT_EQ(view->thumbnailFrame(), (Rect{10.0f, float(size.height() - h - 10), float(w), float(h)}));
        // The four corner pixels, counted from the image's top-left corner, must be red.
        for (const QPoint inside : {QPoint(10, 10), QPoint(9 + w, 10), QPoint(10, 9 + h), QPoint(9 + w, 9 + h)})
            EXPECT_TRUE(isRed(image.pixel(inside))) << inside.x() << ", " << inside.y();
        // One pixel past each edge must not be red.
        for (const QPoint outside : {QPoint(9, 10), QPoint(10, 9), QPoint(10 + w, 10), QPoint(10, 10 + h)})
            EXPECT_FALSE(isRed(image.pixel(outside))) << outside.x() << ", " << outside.y();
    }
}

TEST_F(BoardViewWindowTest, DraggingOverTheWholeThumbnailPutsTheBudgetIntoTheDetailMesh)
{
    open(samplePath, QSize(400, 300));
    frame();
    const Rect t = view->thumbnailFrame();
    // Drags from the thumbnail's corner to 5 units past the opposite corner; the region is clamped
    // to the full −1 to 1 square.
    view->mouseDown(Point{t.x, t.y});
    view->mouseDragged(Point{t.x + t.width + 5.0f, t.y + t.height + 5.0f});
    view->mouseUp();

    const Rect unit = view->detailRegion();
    EXPECT_FLOAT_EQ(unit.x, -1.0f);
    EXPECT_FLOAT_EQ(unit.y, -1.0f);
    EXPECT_FLOAT_EQ(unit.width, 2.0f);
    EXPECT_FLOAT_EQ(unit.height, 2.0f);
    ASSERT_NE(view->mainMesh(), nullptr);
    // Cells are mesh points minus the 2-point margin; the budget taken by the detail mesh leaves
    // the main mesh between 900 and 1000 cells.
    const int cells = (view->mainMesh()->width - 2) * (view->mainMesh()->height - 2);
    EXPECT_LE(cells, 1000);
    EXPECT_GT(cells, 900);
    EXPECT_EQ(view->omittedCells(), (Rect{0.0f, 0.0f, float(view->mainMesh()->width - 1), float(view->mainMesh()->height - 1)}));
    EXPECT_EQ(view->detailRect(), view->boardRect());
    ASSERT_TRUE(view->detailHeightmap());
    // The region mesh is 2 points wider than its heightmap, as the main mesh is wider than its
    // cell count.
    EXPECT_EQ(view->detailHeightmap()->width, 106);
    EXPECT_EQ(view->detailHeightmap()->height, 106);
    ASSERT_NE(view->detailRegionMesh(), nullptr);
    EXPECT_EQ(view->detailRegionMesh()->width, 108);

    // The whole thumbnail is tinted green at half opacity.
    const QImage image = frame();
    // thumbnailFrame measures y upwards from the bottom, but QImage rows go downwards, so y is
    // flipped against the view's height of 300.
    const QRgb centre = image.pixel(int(t.x + t.width / 2), int(300 - t.y - t.height / 2));
    EXPECT_GE(qGreen(centre), 127);
    EXPECT_GT(qGreen(centre), qRed(centre));
}

// After the first frame a second frame must keep both marks, so a steady frame neither rebuilds
// nor uploads.
TEST_F(BoardViewWindowTest, InvertTwiceBetweenFramesRebuildsOnceAndSteadyFramesUploadNothing)
{
    open(samplePath, QSize(400, 300));
    frame();
    mark();
    frame();
    EXPECT_TRUE(meshMarked());
    EXPECT_TRUE(textureMarked());

    // The two toggles cancel each other out, yet the rebuild stays pending, and the mesh stays as
    // it was until a frame is drawn.
    controller->toggleCheckbox(Tag::Invert);
    controller->toggleCheckbox(Tag::Invert);
    EXPECT_TRUE(view->rebuildPending());
    EXPECT_TRUE(meshMarked()) << "rebuilt outside a frame";
    frame();
    EXPECT_FALSE(view->rebuildPending());
    EXPECT_FALSE(meshMarked());
    EXPECT_FALSE(textureMarked());

    // Marks again after the rebuild; the next frame must keep them, so the pending rebuild ran
    // exactly once.
    mark();
    frame();
    EXPECT_TRUE(meshMarked()) << "rebuilt twice";
    EXPECT_TRUE(textureMarked());
}

TEST_F(BoardViewWindowTest, WholeFrameOfTheSampleMatchesTheReference)
{
    open(samplePath, QSize(480, 560));
    // Turntable held, a detail region with its column, the focus already on
    // the region's centre (it otherwise follows one frame later).
    controller->setSliderFloatValue(Tag::Spin, 0.5f);
    // Spin 0.5 is the value Spin Stop sets in the commands tests, and the angle is pinned at 0 so
    // the frame is repeatable.
    view->setTurntableAngle(0.0f);
    view->setDetailRegion(Rect{-0.6f, -0.2f, 0.8f, 0.8f});
    const Rect region = view->detailRect();
    view->setAreaOfInterest(Point{region.x + region.width / 2.0f, region.y + region.height / 2.0f});
    const QImage actual = frame();

    const QImage reference(referencePath);
    // A reference that is missing or of a different size counts as a mismatch.
    bool matches = !reference.isNull() && reference.size() == actual.size();
    if (matches) {
        const FrameDifference difference = frameDifference(actual, reference);
        EXPECT_LE(difference.meanDifference, 0.5);
        // At most 0.2% of the pixels may differ much: for 480 x 560 that is 537 pixels.
        EXPECT_LE(difference.farPixels, int(0.002 * actual.width() * actual.height()));
        matches = difference.within(actual.size());
    } else {
        ADD_FAILURE() << "no reference of this size at " << referencePath.toStdString();
    }
    // Any mismatch, including a missing reference, saves the actual frame for inspection.
    if (!matches) {
        actual.save(actualPath);
        ADD_FAILURE() << "actual frame written to " << actualPath.toStdString();
    }
}

} // namespace
