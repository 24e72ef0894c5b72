#pragma once

#include "geometry/Geometry.h"

#include <GL/gl.h>

#include <QFont>
#include <QOpenGLContext>
#include <QPointer>
#include <QString>

#include <optional>

#ifndef GL_TEXTURE_RECTANGLE_EXT
#define GL_TEXTURE_RECTANGLE_EXT 0x84F5
#endif

// How a string is set: its font and, optionally, its own colour. Text without
// a colour of its own is drawn in the texture's text colour.
struct TextAttributes {
    QFont font;
    std::optional<Color> color;
};

// A string together with the attributes it is drawn with.
struct AttributedString {
    QString string;
    TextAttributes attributes;

    // The size the text occupies when drawn, line breaks included.
    Size size() const;
};

// A styled string rendered into a GL rectangle texture and drawn as one
// textured quad. The texture is made on the first draw and kept until
// something that changes its pixels happens; it is always deleted through the
// context that made it.
class StringTexture {
public:
    StringTexture(const AttributedString &attributedString, const Color &text, const Color &box,
                  const Color &border);
    StringTexture(const QString &aString, const TextAttributes &attribs, const Color &text, const Color &box,
                  const Color &border);
    // Opaque white text, no box and no border.
    explicit StringTexture(const AttributedString &attributedString);
    StringTexture(const QString &aString, const TextAttributes &attribs);
    ~StringTexture();

    StringTexture(const StringTexture &) = delete;
    StringTexture &operator=(const StringTexture &) = delete;

    // Renders the text and uploads it into the current GL context. Without a
    // current context it logs a line and leaves no texture.
    void genTexture();
    // Texel (0, 0), the top-left of the text image, lands on (x, y); the far
    // corner on (x + width, y + height). The caller enables the rectangle
    // target, sets blending (premultiplied alpha) and the colour.
    void drawWithBounds(Rect bounds);
    void drawAtPoint(Point point);
    void deleteTexture();

    void setMargins(Size size);
    void useStaticFrame(Size size);
    void useDynamicFrame();
    void setString(const AttributedString &attributedString);
    void setTextColor(const Color &color);
    void setBoxColor(const Color &color);
    void setBorderColor(const Color &color);
    // Device pixels per unit of the frame (2 on a display scaled by 2): the
    // text is rendered that much finer and still drawn at the frame's size.
    void setPixelRatio(float ratio);

    GLuint texName() const { return texName_; }
    // The frame's size, in the units it is drawn in; the texture holds
    // texSize times pixelRatio texels a side, truncated.
    Size texSize() const { return texSize_; }
    const AttributedString &string() const { return string_; }
    Color textColor() const { return textColor_; }
    Color boxColor() const { return boxColor_; }
    Color borderColor() const { return borderColor_; }
    Size marginSize() const { return marginSize_; }
    bool staticFrame() const { return staticFrame_; }
    float pixelRatio() const { return pixelRatio_; }
    // In a dynamic frame not yet measured, the text's size and margins.
    Size frameSize() const;
    // The context the texture was made in, or null without a texture.
    QOpenGLContext *context() const { return context_; }

private:
    void updateDynamicFrame();
    void dropTextureOfDestroyedContext();

    QPointer<QOpenGLContext> context_;
    GLuint texName_ = 0;
    Size texSize_;
    AttributedString string_;
    Color textColor_;
    Color boxColor_;
    Color borderColor_;
    bool staticFrame_ = false;
    Size marginSize_{4.0f, 2.0f};
    Size frameSize_;
    float pixelRatio_ = 1.0f;
};
