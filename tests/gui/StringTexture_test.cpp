/*
 * Tests StringTexture against a real OpenGL context: the texture is made lazily on the first draw
 * in the current context, reused by later draws, and deleted at once by any modifier. The frame
 * size comes from the measured text plus twice the margins unless a static frame is set, and the
 * pixels are uploaded premultiplied with the top row first. The fixture sets up an overlay
 * projection in view units with y pointing down, and its screen helper flips y to read back from
 * GL's bottom-up framebuffer. Other tests cover drawing with no current context, deletion through
 * the context that made the texture, and the loss of a context.
 */
#include "view/StringTexture.h"
#include "GlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

const Color kWhite{1, 1, 1, 1};
// White with zero alpha; once premultiplied it uploads as all zero, which the transparent case
// below expects.
const Color kClear{1, 1, 1, 0};
const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};

TextAttributes sans()
{
    return {QFont(QStringLiteral("DejaVu Sans"), 12), std::nullopt};
}

// A copy of a texture read back with row 0 first; at(x, row) reads the four bytes at
// (row*width+x)*4, so x=2, row=1 at width 20 begins at byte 88.
struct TexturePixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    std::array<uint8_t, 4> at(int x, int row) const
    {
        const uint8_t *p = &rgba[size_t((row * width + x) * 4)];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Leaves the texture bound. A zero-sized texture skips the read, so the empty static-frame case
// reads back a width of 0 without a GL call on empty storage.
TexturePixels readTexture(GLuint name)
{
    TexturePixels t;
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, name);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_EXT, 0, GL_TEXTURE_WIDTH, &t.width);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_EXT, 0, GL_TEXTURE_HEIGHT, &t.height);
    t.rgba.resize(size_t(t.width * t.height * 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!t.rgba.empty())
        glGetTexImage(GL_TEXTURE_RECTANGLE_EXT, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
    return t;
}

// Texture names belong to a context, so gl is made current before the check; it remains current
// afterwards.
bool isTexture(GlTestContext &gl, GLuint name)
{
    gl.makeCurrent();
    return glIsTexture(name) == GL_TRUE;
}

// Draws textures as the overlay does: view units, origin top-left, y down.
class StringTextureTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.isValid());
        setUpOverlay();
    }

    void setUpOverlay()
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom is the height and top is 0, so y grows downward from the top-left, in the same
        // units the textures are drawn in.
        glOrtho(0, gl.size().width(), gl.size().height(), 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        // With blending off the drawn texels land unchanged, so screen reads the texture's exact
        // values.
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_RECTANGLE_EXT);
        glColor4f(1, 1, 1, 1);
        // Cleared to transparent black, so any pixel a draw does not touch reads {0,0,0,0}; the
        // bounds test relies on this.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The pixel at (x, y) in the y-down overlay space.
    std::array<uint8_t, 4> screen(int x, int y) { return gl.pixel(x, gl.size().height() - 1 - y); }

    // SetUp issues GL calls directly, so this context has to be current once it is made.
    GlTestContext gl;
};

TEST_F(StringTextureTest, TextureIsMadeOnceAndMadeAgainAfterAChange)
{
    // Text white, box red, border clear.
    StringTexture st(QStringLiteral("Mesh"), sans(), kWhite, kRed, kClear);
    EXPECT_EQ(st.texName(), 0u) << "nothing is made before the first draw";

    st.drawAtPoint({0, 0});
    const GLuint first = st.texName();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(st.context(), gl.context());
    const Size frame = st.frameSize();
    EXPECT_EQ(st.texSize(), frame);
    // The pixel at (1,1) lies inside the margin, so it shows the box colour rather than the text.
    EXPECT_EQ(screen(1, 1), (std::array<uint8_t, 4>{255, 0, 0, 255})) << "box colour in the margin";

    // Mark the texel at the top-left: a second draw that rendered the text
    // again would wipe the mark.
    const uint8_t green[4] = {0, 255, 0, 255};
    // Writes into the texture the draw left bound.
    glTexSubImage2D(GL_TEXTURE_RECTANGLE_EXT, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, green);
    st.drawAtPoint({0, 0});
    EXPECT_EQ(st.texName(), first);
    // Still green, so the second draw reused the texture rather than rendering the text again.
    EXPECT_EQ(screen(0, 0), (std::array<uint8_t, 4>{0, 255, 0, 255}));

    st.setBoxColor(kBlue);
    // The modifier deletes the texture and forgets its context straight away rather than at the
    // next draw.
    EXPECT_EQ(st.texName(), 0u);
    EXPECT_EQ(st.context(), nullptr);
    EXPECT_FALSE(glIsTexture(first)) << "the change deletes the texture at once";

    st.drawAtPoint({0, 0});
    ASSERT_NE(st.texName(), 0u);
    // Only the colour changed: the same text and margins give the same frame.
    EXPECT_EQ(screen(0, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(st.frameSize(), frame);

    // Already dynamic: nothing to do, the texture stays.
    const GLuint kept = st.texName();
    st.useDynamicFrame();
    EXPECT_EQ(st.texName(), kept);
    EXPECT_TRUE(glIsTexture(kept));

    // The deleting modifiers, each on a fresh texture.
    const std::function<void(StringTexture &)> modifiers[] = {
        [](StringTexture &s) { s.setTextColor(kRed); },
        [](StringTexture &s) { s.setBorderColor(kRed); },
        [](StringTexture &s) { s.setMargins({1, 1}); },
        [](StringTexture &s) { s.setString(s.string()); }, // the held string itself
        [](StringTexture &s) { s.useStaticFrame({30, 20}); },
        [](StringTexture &s) { s.useDynamicFrame(); }, // from static
    };
    // Each modifier runs on a freshly drawn texture. Setting the same string, or changing the
    // frame kind, still deletes it, so no modifier compares the new value with the old one.
    for (const auto &modify : modifiers) {
        st.drawAtPoint({0, 0});
        const GLuint name = st.texName();
        ASSERT_NE(name, 0u);
        modify(st);
        EXPECT_EQ(st.texName(), 0u);
        EXPECT_FALSE(glIsTexture(name));
    }
    EXPECT_EQ(st.string().string, QStringLiteral("Mesh"));
}

TEST_F(StringTextureTest, FrameIsMeasuredTextPlusTwiceTheMarginsUnlessStatic)
{
    const AttributedString shortText{QStringLiteral("cell 0"), sans()};
    // Two lines, so both the width and the height exceed the short text's.
    const AttributedString longText{QStringLiteral("workpieceRect: (0.0000,1.0000)\ncell n: 2.0000,3.0000"), sans()};
    const Size shortSize = shortText.size();
    const Size longSize = longText.size();
    ASSERT_GT(longSize.width, shortSize.width);
    ASSERT_GT(longSize.height, shortSize.height) << "two lines";

    StringTexture st(shortText);
    // Margins of 4 by 2 are added on each side: a text of width w and height h gives a frame of
    // w+8 by h+4.
    EXPECT_EQ(st.marginSize(), (Size{4, 2}));
    EXPECT_EQ(st.frameSize(), (Size{shortSize.width + 8, shortSize.height + 4})) << "known before the first draw";

    st.setString(longText);
    EXPECT_EQ(st.frameSize(), (Size{longSize.width + 8, longSize.height + 4}));
    st.setMargins({10, 0});
    // Margins of {10, 0} add 20 to the width and nothing to the height.
    EXPECT_EQ(st.frameSize(), (Size{longSize.width + 20, longSize.height}));

    st.drawAtPoint({0, 0});
    TexturePixels pixels = readTexture(st.texName());
    // The uploaded texture has exactly the frame's size.
    EXPECT_EQ(pixels.width, int(longSize.width + 20));
    EXPECT_EQ(pixels.height, int(longSize.height));

    // A static frame keeps its size through new text, and a fractional size
    // is uploaded truncated.
    st.useStaticFrame({20.7f, 15.2f});
    st.setString(shortText);
    EXPECT_TRUE(st.staticFrame());
    EXPECT_EQ(st.frameSize(), (Size{20.7f, 15.2f}));
    st.drawAtPoint({0, 0});
    EXPECT_EQ(st.texSize(), (Size{20.7f, 15.2f}));
    pixels = readTexture(st.texName());
    // texSize keeps the fractional 20.7 by 15.2, while the upload truncates it to 20 by 15.
    EXPECT_EQ(pixels.width, 20);
    EXPECT_EQ(pixels.height, 15);

    st.useDynamicFrame();
    EXPECT_FALSE(st.staticFrame());
    // Back to measuring: the short text plus the {10, 0} margins set earlier.
    EXPECT_EQ(st.frameSize(), (Size{shortSize.width + 20, shortSize.height}));

    // Sizes no texture can have give an empty texture, not a failure.
    st.useStaticFrame({-5, std::numeric_limits<float>::quiet_NaN()});
    // A negative width and a NaN height give a texture of width 0 and raise no GL error.
    st.drawAtPoint({0, 0});
    pixels = readTexture(st.texName());
    EXPECT_EQ(pixels.width, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(StringTextureTest, PixelsArePremultipliedWithTheTopRowFirst)
{
    const AttributedString text{QStringLiteral("HH"), sans()};
    const Size measured = text.size();
    // The static frame is made this much taller than the text plus its margins; the text sits at
    // the bottom, so the rows above it hold only the box.
    const int band = 10; // empty rows above the text
    struct Case {
        const char *name;
        Color box, border;
        std::array<uint8_t, 4> boxPixel, borderPixel;
    };
    // Premultiplied values: a 0.5 grey at alpha 0.5 gives 0.25*255, about 64, with alpha 128; a
    // 0.8 grey at alpha 0.8 gives 0.64*255, about 163, with alpha 204.
    const Case cases[] = {
        {"grey box, border", {0.5f, 0.5f, 0.5f, 0.5f}, {0.8f, 0.8f, 0.8f, 0.8f}, {64, 64, 64, 128}, {163, 163, 163, 204}},
        {"transparent box and border", kClear, kClear, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StringTexture st(text, kWhite, c.box, c.border);
        st.useStaticFrame({measured.width + 8, measured.height + 4 + float(band)});
        st.drawAtPoint({0, 0});
        const TexturePixels pixels = readTexture(st.texName());
        ASSERT_GT(pixels.height, band + 4);

        // Allows one unit per channel for rounding.
        auto near = [](std::array<uint8_t, 4> a, std::array<uint8_t, 4> b) {
            for (int k = 0; k < 4; ++k)
                if (std::abs(int(a[k]) - int(b[k])) > 1)
                    return false;
            return true;
        };
        // Row 0 is the top border, and the left column is border too; finding the border pixel at
        // row 0 shows the top row is uploaded first.
        EXPECT_PRED2(near, pixels.at(pixels.width / 2, 0), c.borderPixel);
        EXPECT_PRED2(near, pixels.at(0, pixels.height / 2), c.borderPixel);
        for (int row = 1; row < band; ++row)
            for (int x = 1; x < pixels.width - 1; ++x)
                ASSERT_PRED2(near, pixels.at(x, row), c.boxPixel) << "row " << row << " above the text";

        // The text sits at the bottom margin, white and opaque where it is solid.
        int brightest = 0;
        // From the band down, premultiplied red never exceeds alpha, and a value of 255 somewhere
        // shows the text is solid white.
        for (int row = band; row < pixels.height; ++row)
            for (int x = 0; x < pixels.width; ++x) {
                const auto p = pixels.at(x, row);
                EXPECT_LE(p[0], p[3]) << "colour never exceeds alpha";
                brightest = std::max(brightest, int(p[0]));
            }
        EXPECT_EQ(brightest, 255);
    }
}

TEST_F(StringTextureTest, BoundsTakeTheTopTexelRowAtTheirYEdgeAndLeaveStateAlone)
{
    StringTexture st(AttributedString{QStringLiteral("x"), sans()});
    // A known 4 by 4 frame, whose texels are overwritten with a pattern below.
    st.useStaticFrame({4, 4});
    st.drawAtPoint({0, 0});
    ASSERT_NE(st.texName(), 0u);
    // Top half red, bottom half blue.
    std::vector<uint8_t> quarters;
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 4; ++x)
            quarters.insert(quarters.end(), {uint8_t(row < 2 ? 255 : 0), 0, uint8_t(row < 2 ? 0 : 255), 255});
    glTexSubImage2D(GL_TEXTURE_RECTANGLE_EXT, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, quarters.data());

    // Unbinding the texture and toggling the texture state means drawWithBounds has to bind and
    // set up what it needs itself.
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, 0);
    glDisable(GL_TEXTURE_RECTANGLE_EXT);
    glEnable(GL_TEXTURE_RECTANGLE_EXT);
    glColor4f(1, 1, 1, 1);
    // The bounds {8, 16, 32, 40} cover x 8 to 40 and y 16 to 56; the red top rows fill y 16 to 36
    // and the blue ones y 36 to 56, hence the red pixel at y 18 and the blue one at y 53.
    st.drawWithBounds({8, 16, 32, 40});

    EXPECT_EQ(screen(20, 18), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(screen(20, 53), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(screen(20, 58), (std::array<uint8_t, 4>{0, 0, 0, 0})) << "nothing below y + height";
    EXPECT_EQ(screen(44, 30), (std::array<uint8_t, 4>{0, 0, 0, 0})) << "nothing right of x + width";

    GLint bound = 0;
    // After drawing, the texture is left bound, blending stays off, and the current colour is
    // still opaque white, summing to 4.
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &bound);
    EXPECT_EQ(GLuint(bound), st.texName()) << "left bound for the caller";
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 4.0f);
}

TEST_F(StringTextureTest, WithoutACurrentContextEveryDrawLogsAndDrawsNothing)
{
    StringTexture st(AttributedString{QStringLiteral("Mesh"), sans()});
    gl.doneCurrent();
    ASSERT_EQ(QOpenGLContext::currentContext(), nullptr);

    // Each of the two draws should log the failure line once.
    testing::internal::CaptureStderr();
    st.drawAtPoint({0, 0});
    st.drawWithBounds({0, 0, 10, 10});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(st.texName(), 0u);
    EXPECT_EQ(st.context(), nullptr);

    const std::string line = "StringTexture -genTexture: Failure to get current OpenGL context\n";
    size_t count = 0;
    // Searching again from one past each match counts every occurrence of the line.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << log;

    gl.makeCurrent();
    testing::internal::CaptureStderr();
    st.drawAtPoint({0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(st.texName(), 0u) << "tries again once a context is current";
    st.deleteTexture();
    // With no texture left, a second delete does nothing.
    st.deleteTexture(); // no texture: nothing happens
    EXPECT_EQ(st.texName(), 0u);
}

TEST_F(StringTextureTest, TextureIsDeletedThroughTheContextThatMadeIt)
{
    // A second context that does not share with gl, so a name made in gl means nothing in it.
    GlTestContext other;
    ASSERT_TRUE(other.isValid());
    ASSERT_FALSE(QOpenGLContext::areSharing(gl.context(), other.context()));

    auto st = std::make_unique<StringTexture>(AttributedString{QStringLiteral("Mesh"), sans()});
    gl.makeCurrent();
    st->drawAtPoint({0, 0});
    GLuint name = st->texName();
    ASSERT_NE(name, 0u);

    other.makeCurrent();
    // The texture is deleted through gl, which is briefly made current, and then the caller's
    // context is current again.
    st->setTextColor(kRed);
    EXPECT_EQ(QOpenGLContext::currentContext(), other.context()) << "the caller's context is put back";
    EXPECT_FALSE(isTexture(gl, name));

    // Teardown with no context current at all.
    st->drawAtPoint({0, 0});
    name = st->texName();
    ASSERT_NE(name, 0u);
    gl.doneCurrent();
    // Destroying the object with no context current still deletes the texture through gl, and
    // leaves no context current.
    st.reset();
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    EXPECT_FALSE(isTexture(gl, name));

    // Drawn in another context, the text is made again there rather than
    // binding a name that means nothing in it.
    StringTexture moving(AttributedString{QStringLiteral("Mesh"), sans()});
    gl.makeCurrent();
    moving.drawAtPoint({0, 0});
    name = moving.texName();
    other.makeCurrent();
    // Drawing under another context makes the texture anew there, and the name made in gl is
    // deleted.
    moving.drawAtPoint({0, 0});
    EXPECT_EQ(moving.context(), other.context());
    EXPECT_TRUE(glIsTexture(moving.texName()));
    EXPECT_FALSE(isTexture(gl, name));
}

TEST(StringTextureContextLossTest, TextureOfADestroyedContextIsMadeAgain)
{
    GlTestContext survivor;
    ASSERT_TRUE(survivor.isValid());
    StringTexture st(AttributedString{QStringLiteral("Mesh"), sans()});
    {
        // This context is destroyed at the end of the block while st still holds a texture made in
        // it.
        GlTestContext doomed;
        ASSERT_TRUE(doomed.isValid());
        st.drawAtPoint({0, 0});
        ASSERT_NE(st.texName(), 0u);
    }
    survivor.makeCurrent();
    // The texture is made again in the surviving context instead of using the name from the
    // destroyed one.
    st.drawAtPoint({0, 0});
    EXPECT_EQ(st.context(), survivor.context());
    EXPECT_TRUE(glIsTexture(st.texName()));
}

} // namespace
