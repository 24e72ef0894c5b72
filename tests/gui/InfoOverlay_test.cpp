#include "BoardViewRig.h"
#include "GlTestSupport.h"
#include "view/StringTexture.h"

#include <gtest/gtest.h>

#include <QFontInfo>

namespace {

TEST(InfoOverlayTest, TextReportsMeshAndRectanglesWithFourDecimalsAndBareCommas)
{
    BoardViewRig rig(makeGreyPicture(4, 4, 0));
    // A 40 x 30 vertex grid from (-0.75, -0.5) with cells 0.04 wide.
    const std::vector<uint32_t> pixels(38 * 28, 0xFF808080u);
    rig.view.mesh = createMesh(pixels.data(), 38, 28, 38, -0.75f, -0.5f, 0.04f, 0.04f, 0, MeshEdge::Nearest, 1.0f);
    ASSERT_NE(rig.view.mesh, nullptr);
    rig.view.workpieceRect = Rect{-0.75f, -0.5f, 1.52f, 1.12f};
    rig.view.omissionRect = Rect{2.0f, 3.0f, 4.0f, 5.0f};
    rig.view.updateMessageText();

    ASSERT_NE(rig.view.msgStringTex, nullptr);
    const StringTexture &text = *rig.view.msgStringTex;
    EXPECT_EQ(text.string().string.toStdString(),
              "Mesh: 40 x 30\n"
              "workpieceRect: (-0.7500,-0.5000,1.5200,1.1200)\n"
              "omissionRect: (2.0000,3.0000,4.0000,5.0000)\n"
              "cell 0: -0.7500,-0.5000\n"
              "cell n: 0.7700,0.6200");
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
