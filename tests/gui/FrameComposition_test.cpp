/*
 * Checks the board view's drawing into a 128 x 128 offscreen GL context. The drawing covered is
 * sub-rectangle clears, the thumbnail's place, orientation and selection tint, thumbnail sizes of
 * zero or below, bounds with no area, the placeholder and one-pixel-slim pictures, and the
 * turntable's step per frame. Each view test builds a BoardViewRig on a made picture and usually
 * sets a background through useBackground. It then calls drawRect over the whole context and reads
 * window pixels back through gl.pixel, whose y runs up from the bottom as in GL.
 */
#include "BoardViewRig.h"
#include "GlTestSupport.h"
#include "picture/PictureLoading.h"

#include <gtest/gtest.h>

#include <array>

namespace {

const Color kBackground{0.0f, 0.0f, 1.0f, 1.0f};
// The same blue as 8-bit RGBA, so read-back pixels compare exactly.
const std::array<uint8_t, 4> kBackgroundPixel{0, 0, 255, 255};

class FrameCompositionTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.isValid()); }

    // Copies the view's own preferences, changes only background and thumbnail size, and hands
    // them back by pointer.
    void useBackground(BoardViewRig &rig, float thumbnailSize = 0.2f)
    {
        PrefsValues values = rig.view.preferences();
        values.bgColor = kBackground;
        values.thumbnailSize = thumbnailSize;
        rig.view.setPrefsValues(&values);
    }

    GlTestContext gl{QSize(128, 128)};
};

TEST_F(FrameCompositionTest, ClearSubrectFillsColourAndFarDepthAndKeepsTheDepthFunction)
{
    glEnable(GL_DEPTH_TEST);
    glClearColor(0, 1, 0, 1);
    // A clear depth of 0.3 outside the sub-rectangle tells the two depths apart.
    glClearDepth(0.3);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Set before the call and read back after it, to show that clearSubrect leaves the depth
    // function as it found it.
    glDepthFunc(GL_LEQUAL);
    clearSubrect(Rect{8.7f, 16.2f, 20.9f, 10.5f}, 1.0f, 0.0f, 0.0f);

    const auto depthAt = [](int x, int y) {
        float depth = 0.0f;
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
    };
    // Truncated to (8, 16, 20, 10).
    EXPECT_EQ(gl.pixel(8, 16), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // The last column inside is 8 + 20 - 1 = 27; row 16 + 10 = 26 is the first outside.
    EXPECT_EQ(gl.pixel(27, 25), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(gl.pixel(28, 25), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(gl.pixel(8, 26), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    // The tolerance is two steps of a 16-bit depth buffer.
    EXPECT_NEAR(depthAt(10, 20), 0.975f, 2.0f / 65535.0f);
    EXPECT_NEAR(depthAt(40, 40), 0.3f, 2.0f / 65535.0f);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LEQUAL);
    // clearSubrect leaves the viewport on the truncated rectangle.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
              (std::array<GLint, 4>{8, 16, 20, 10}));
}

TEST_F(FrameCompositionTest, ThumbnailIsUprightWithTheSelectionInFront)
{
    // Top half white, bottom half black; the bottom half selected.
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::black);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, 0xFFFFFFFFu);
    BoardViewRig rig(makePicture(image));
    useBackground(rig, 0.5f);
    // The lower half of the picture in coordinates from -1 to 1.
    rig.view.setDetailRegion(Rect{-1.0f, -1.0f, 2.0f, 1.0f});
    rig.view.drawRect(Rect{0, 0, 128, 128});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The thumbnail is 64 x 64 at (10, 54) in window pixels.
    EXPECT_EQ(rig.view.thumbnailFrame(), (Rect{10.0f, 54.0f, 64.0f, 64.0f}));
    const auto top = gl.pixel(40, 110);
    // With y upward, y 110 lies near the frame's top and y 60 near its bottom, so white on top
    // means upright. The selected black half reads as green near 128.
    const auto bottom = gl.pixel(40, 60);
    EXPECT_EQ(top, (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(bottom[0], 0);
    EXPECT_NEAR(bottom[1], 128, 2);
    EXPECT_EQ(bottom[2], 0);
    // One pixel left of the frame at x 10, and y 118 = 54 + 64 just above it.
    EXPECT_EQ(gl.pixel(9, 110), kBackgroundPixel);
    EXPECT_EQ(gl.pixel(40, 118), kBackgroundPixel);
}

TEST_F(FrameCompositionTest, ThumbnailOfNoSizeLeavesTheCornerToTheScene)
{
    for (const float size : {0.2f, 0.0f, -0.5f}) {
        SCOPED_TRACE(testing::Message() << "thumbnail size " << size);
        BoardViewRig rig(makeGreyPicture(64, 64, 255));
        useBackground(rig, size);
        rig.view.drawRect(Rect{0, 0, 128, 128});
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The corner shows the background only when the size is 0 or below.
        EXPECT_EQ(gl.pixel(15, 112) == kBackgroundPixel, size <= 0.0f);
    }
}

TEST_F(FrameCompositionTest, ViewWithoutAreaDrawsAnEmptyFrame)
{
    BoardViewRig rig(makeGreyPicture(64, 64, 255));
    useBackground(rig);
    for (const Rect bounds : {Rect{0, 0, 128, 0}, Rect{0, 0, 0, 128}, Rect{0, 0, 128, 0.5f}}) {
        // Pre-cleared to white, so a background result means drawRect cleared the frame itself.
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        rig.view.drawRect(bounds);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (const auto &[x, y] : {std::pair{0, 0}, {64, 64}, {127, 127}, {15, 112}})
            EXPECT_EQ(gl.pixel(x, y), kBackgroundPixel);
    }
}

TEST_F(FrameCompositionTest, PlaceholderAndSlimPicturesGiveTexturesAndMeshesOfOnePixelAtLeast)
{
    // A placeholder with no pixels, one row of 512 and one column of 4000.
    const PictureRef pictures[] = {makeEmptyPicture(Size{128.0f, 128.0f}), makeGreyPicture(512, 1, 200),
                                   makeGreyPicture(1, 4000, 200)};
    for (const PictureRef &picture : pictures) {
        SCOPED_TRACE(testing::Message() << picture->size.width << " x " << picture->size.height);
        BoardViewRig rig(picture);
        rig.view.drawRect(Rect{0, 0, 128, 128});
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        ASSERT_NE(rig.view.mainMesh(), nullptr);
        GLint width = 0, height = 0;
        glBindTexture(GL_TEXTURE_2D, rig.view.thumbnailTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        EXPECT_GE(width, 1);
        EXPECT_GE(height, 1);
    }
}

TEST_F(FrameCompositionTest, EachFrameTurnsTheTurntableOnce)
{
    BoardViewRig rig(makeGreyPicture(64, 64, 255));
    rig.view.setViewing(ViewingSettings{0.5f, 0.6f, 1.0f, 0.5f});
    for (int frame = 1; frame <= 3; ++frame) {
        rig.view.drawRect(Rect{0, 0, 128, 128});
        // The angle grows by 3 for each draw: 3, 6, 9.
        EXPECT_FLOAT_EQ(rig.view.turntableAngle(), 3.0f * float(frame));
    }
}

} // namespace
