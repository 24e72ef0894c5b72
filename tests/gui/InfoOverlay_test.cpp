#include "BoardViewRig.h"
#include "GlTestSupport.h"
#include "view/StringTexture.h"

#include <gtest/gtest.h>

#include <QFontInfo>

namespace {

TEST(InfoOverlayTest, TextReportsMeshAndRectanglesWithFourDecimalsAndBareCommas)
{
    // A 38 x 28 picture on a board of 1.52 x 1.12 with a quarter of it the
    // detail region: the rest is meshed coarsely, with those cells left out.
    BoardViewRig rig(makeGreyPicture(38, 28, 128), Size{1.52f, 1.12f});
    rig.view.setDetailRegion(Rect{-1.0f, -1.0f, 1.0f, 1.0f});

    ASSERT_NE(rig.view.overlayText(), nullptr);
    const StringTexture &text = *rig.view.overlayText();
    EXPECT_EQ(text.string().string.toStdString(),
              "Mesh: 38 x 29\n"
              "workpieceRect: (-0.7600,-0.5600,1.5200,1.1200)\n"
              "omissionRect: (0.0000,14.0000,19.0000,14.0000)\n"
              "cell 0: -0.7600,-0.5600\n"
              "cell n: 0.7600,0.5600");
    const QFont &font = text.string().attributes.font;
    EXPECT_EQ(font.pointSizeF(), 9.0);
    EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();
    EXPECT_EQ(text.string().attributes.color, (Color{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(text.textColor(), (Color{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(text.boxColor(), (Color{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(text.borderColor(), (Color{0.8f, 0.8f, 0.8f, 0.8f}));
    EXPECT_FALSE(text.staticFrame());
}

TEST(InfoOverlayTest, TextBoxStandsAtTenFiveHundredFromTheTopLeft)
{
    GlTestContext gl(QSize(300, 600));
    ASSERT_TRUE(gl.isValid());
    BoardViewRig rig(makeGreyPicture(64, 48, 128));
    rig.view.makeMainMesh(600);
    rig.view.updateMessageText();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    rig.view.drawInfo(Rect{0, 0, 300, 600});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Window row 99 is the first below y = 500 from the top. The border is
    // 0.8 grey at 0.8 alpha and the box 0.5 at 0.5, premultiplied and added
    // over black: 163 and 64.
    const auto border = gl.pixel(10, 99);
    EXPECT_NEAR(border[0], 163, 3);
    const auto box = gl.pixel(11, 98);
    EXPECT_NEAR(box[0], 64, 3);
    EXPECT_EQ(gl.pixel(9, 99)[0], 0);
    EXPECT_EQ(gl.pixel(10, 100)[0], 0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_EXT));
}

} // namespace
