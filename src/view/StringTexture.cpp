/*
 * Renders a styled string with QPainter into an image and uploads it as a rectangle texture in the
 * current GL context, remembering that context so the texture can later be deleted through it. The
 * frame is either a fixed size or, when dynamic, the measured text plus twice the margins.
 * genTexture measures the frame, paints box, one-texel border and text at the pixel ratio, and
 * uploads the pixels. Each setter that changes the pixels deletes the texture, and the next draw
 * makes it again from the current settings.
 */
#include "view/StringTexture.h"

#include "system/Log.h"

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>

#include <cmath>

namespace {

const Color kOpaqueWhite{1.0f, 1.0f, 1.0f, 1.0f};
// Zero alpha means genTexture skips painting the box or border altogether.
const Color kClearWhite{1.0f, 1.0f, 1.0f, 0.0f};

// Texture sides are the frame's sides truncated toward zero; nonsense sizes
// (negative, NaN, beyond any texture limit) become an empty texture rather
// than undefined conversions.
int texelCount(float side)
{
    // The negated comparison makes NaN give 0 as well; 120.7 gives 120 and 0.5 gives 0.
    if (!(side >= 1.0f))
        return 0;
    if (side >= 32768.0f)
        return 0;
    return int(side);
}

// QColor::fromRgbF expects components in [0, 1]; 1.3 becomes 1 and -0.2 becomes 0.
float unitInterval(float value)
{
    return value >= 0.0f ? (value <= 1.0f ? value : 1.0f) : 0.0f; // NaN -> 0
}

QColor toQColor(const Color &c)
{
    return QColor::fromRgbF(unitInterval(c.red), unitInterval(c.green), unitInterval(c.blue), unitInterval(c.alpha));
}

bool sharesTextures(QOpenGLContext *a, QOpenGLContext *b)
{
    // Two null contexts count as sharing; a null and a live one do not.
    return a == b || (a && b && QOpenGLContext::areSharing(a, b));
}

} // namespace

Size AttributedString::size() const
{
    // Measure on the same kind of device the text is drawn on, so both agree
    // on resolution.
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    // With no flags the whole string is measured, each line break starting a new line.
    const QSizeF measured = QFontMetricsF(attributes.font, &device).size(0, string);
    return {float(measured.width()), float(measured.height())};
}

// All other constructors end here; each texture starts with no GL name and a dynamic frame.
StringTexture::StringTexture(const AttributedString &attributedString, const Color &text, const Color &box,
                             const Color &border)
    : string_(attributedString), textColor_(text), boxColor_(box), borderColor_(border)
{
}

StringTexture::StringTexture(const QString &aString, const TextAttributes &attribs, const Color &text,
                             const Color &box, const Color &border)
    : StringTexture(AttributedString{aString, attribs}, text, box, border)
{
}

StringTexture::StringTexture(const AttributedString &attributedString)
    : StringTexture(attributedString, kOpaqueWhite, kClearWhite, kClearWhite)
{
}

StringTexture::StringTexture(const QString &aString, const TextAttributes &attribs)
    : StringTexture(AttributedString{aString, attribs})
{
}

StringTexture::~StringTexture()
{
    // Deletes through the owning context, borrowing it when another is current, so destruction
    // outside painting still frees the name.
    deleteTexture();
}

void StringTexture::updateDynamicFrame()
{
    // Storing the measured size makes later frameSize() calls return it without measuring, until a
    // setter clears it.
    frameSize_ = frameSize();
}

Size StringTexture::frameSize() const
{
    // A non-zero stored size was measured already; text of 100 x 30 with margins 4 x 2 gives 108 x
    // 34.
    if (staticFrame_ || frameSize_.width != 0.0f || frameSize_.height != 0.0f)
        return frameSize_;
    const Size text = string_.size();
    return {text.width + 2.0f * marginSize_.width, text.height + 2.0f * marginSize_.height};
}

void StringTexture::dropTextureOfDestroyedContext()
{
    // A texture dies with its context; the name means nothing any more.
    if (texName_ != 0 && !context_)
        texName_ = 0;
}

void StringTexture::deleteTexture()
{
    dropTextureOfDestroyedContext();
    // Without a name there is nothing to delete; a name of a dead context was cleared just above.
    if (texName_ == 0 || !context_)
        return;

    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (sharesTextures(current, context_)) {
        glDeleteTextures(1, &texName_);
    } else {
        // Another context (or none) is current: borrow ours for the delete
        // and put the caller's back afterwards.
        QSurface *currentSurface = current ? current->surface() : nullptr;
        // The surface takes the context's screen and format so the context can be made current on
        // it.
        QOffscreenSurface scratch(context_->screen());
        scratch.setFormat(context_->format());
        scratch.create();
        // If the context cannot be made current, the name and context are dropped below all the
        // same.
        if (context_->makeCurrent(&scratch)) {
            glDeleteTextures(1, &texName_);
            context_->doneCurrent();
        }
        // The caller's context is made current again on the surface it had.
        if (current)
            current->makeCurrent(currentSurface);
    }
    texName_ = 0;
    context_ = nullptr;
}

void StringTexture::genTexture()
{
    // The old texture is deleted first, and the frame measured before the image is sized.
    deleteTexture();
    updateDynamicFrame();

    // A frame of 108 x 34 at ratio 2 gives a 216 x 68 image.
    int width = texelCount(frameSize_.width * pixelRatio_);
    int height = texelCount(frameSize_.height * pixelRatio_);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        width = 0;
        height = 0;
    } else {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Everything below is laid out in frame units; the border stays one
        // texel wide.
        painter.scale(pixelRatio_, pixelRatio_);
        // Derived back from the truncated texel counts so box and border reach the image's edges
        // exactly.
        const float frameWidth = float(width) / pixelRatio_;
        const float frameHeight = float(height) / pixelRatio_;
        const float texel = 1.0f / pixelRatio_;
        // Source mode writes box and border colours as given, translucency included, rather than
        // blending them onto the transparent fill; the border strips overwrite the box's edges.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (boxColor_.alpha != 0.0f)
            painter.fillRect(QRectF(0, 0, frameWidth, frameHeight), toQColor(boxColor_));
        if (borderColor_.alpha != 0.0f) {
            const QColor border = toQColor(borderColor_);
            painter.fillRect(QRectF(0, 0, frameWidth, texel), border);
            painter.fillRect(QRectF(0, frameHeight - texel, frameWidth, texel), border);
            painter.fillRect(QRectF(0, 0, texel, frameHeight), border);
            painter.fillRect(QRectF(frameWidth - texel, 0, texel, frameHeight), border);
        }
        // The text alone is blended over what is already painted.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setFont(string_.attributes.font);
        // The string's own colour takes precedence over the texture's text colour.
        painter.setPen(toQColor(string_.attributes.color.value_or(textColor_)));
        // The text's bottom-left corner sits at the margins from the frame's
        // bottom-left corner; a frame too small for it clips it.
        const Size text = string_.size();
        // A frame height of 34, a margin of 2 and a text height of 30 put the text's top at y = 2.
        const QRectF textRect(marginSize_.width, frameHeight - marginSize_.height - text.height, text.width,
                              text.height);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, string_.string);
    }
    // Bytes R, G, B, A with colour premultiplied, first row the top of the text.
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // Kept in frame units for drawAtPoint and texSize(), set before the context check.
    texSize_ = frameSize_;

    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (!current) {
        logMessage(QStringLiteral("StringTexture -genTexture: Failure to get current OpenGL context\n"));
        return;
    }
    // Remembered so deleteTexture can later delete through this context.
    context_ = current;
    glGenTextures(1, &texName_);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, texName_);
    // The pop below restores the caller's unpack settings after these changes.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The image's stride in bytes, divided by 4 bytes a pixel, gives the row length in pixels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels.isNull() ? 0 : GLint(pixels.bytesPerLine() / 4));
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glTexImage2D(GL_TEXTURE_RECTANGLE_EXT, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.isNull() ? nullptr : pixels.constBits());
    glPopClientAttrib();
}

void StringTexture::drawWithBounds(Rect bounds)
{
    // A destroyed context's name is cleared first, so the texture is made anew below.
    dropTextureOfDestroyedContext();
    // A texture of an unrelated context cannot be bound here; make it again.
    QOpenGLContext *current = QOpenGLContext::currentContext();
    // Only a current context unrelated to the owner forces a new texture; with none current the
    // name is kept.
    if (texName_ != 0 && current && !sharesTextures(current, context_))
        deleteTexture();
    if (texName_ == 0)
        genTexture();
    // genTexture leaves no texture when no context is current.
    if (texName_ == 0)
        return;

    const float x = bounds.x;
    const float y = bounds.y;
    const float w = bounds.width;
    const float h = bounds.height;
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, texName_);
    // Rectangle textures are addressed in texels.
    const float s = texSize_.width * pixelRatio_;
    // A texSize of 108 x 34 at ratio 2 gives s = 216 and t = 68, the whole image.
    const float t = texSize_.height * pixelRatio_;
    // Texel row 0 goes to y, the top in a y-down projection such as the overlay's.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x, y);
    glTexCoord2f(0.0f, t);
    glVertex2f(x, y + h);
    glTexCoord2f(s, t);
    glVertex2f(x + w, y + h);
    glTexCoord2f(s, 0.0f);
    glVertex2f(x + w, y);
    glEnd();
}

void StringTexture::drawAtPoint(Point point)
{
    // genTexture sets texSize_, which gives the quad the frame's size in the caller's units.
    if (texName_ == 0)
        genTexture();
    if (texName_ != 0)
        drawWithBounds({point.x, point.y, texSize_.width, texSize_.height});
}

void StringTexture::setMargins(Size size)
{
    // Clearing a dynamic frame's stored size makes the next frameSize() measure again with the new
    // margins; a static frame keeps its size.
    deleteTexture();
    marginSize_ = size;
    if (!staticFrame_)
        frameSize_ = {};
}

void StringTexture::useStaticFrame(Size size)
{
    // The size is kept as given; larger text is clipped by it.
    deleteTexture();
    frameSize_ = size;
    staticFrame_ = true;
}

void StringTexture::useDynamicFrame()
{
    // Asking for a dynamic frame when it is already dynamic keeps the texture.
    if (!staticFrame_)
        return;
    deleteTexture();
    staticFrame_ = false;
    frameSize_ = {};
}

void StringTexture::setString(const AttributedString &attributedString)
{
    deleteTexture();
    string_ = attributedString;
    if (!staticFrame_)
        frameSize_ = {};
}

void StringTexture::setTextColor(const Color &color)
{
    // Colour setters only drop the texture; the frame size does not depend on colour.
    deleteTexture();
    textColor_ = color;
}

void StringTexture::setBoxColor(const Color &color)
{
    deleteTexture();
    boxColor_ = color;
}

void StringTexture::setBorderColor(const Color &color)
{
    deleteTexture();
    borderColor_ = color;
}

void StringTexture::setPixelRatio(float ratio)
{
    // Non-positive and NaN ratios are ignored, and an unchanged one keeps the texture, since
    // drawInfo sets the ratio on every frame.
    if (!(ratio > 0.0f) || ratio == pixelRatio_)
        return;
    deleteTexture();
    pixelRatio_ = ratio;
}
