#include "view/BoardView.h"

#include "picture/PictureResampling.h"

#include <GL/gl.h>

#include <QOpenGLContext>
#include <QSysInfo>

namespace {

// Bitmap pixels are the bytes alpha, red, green, blue; read as one packed
// word in host order they are BGRA from the high byte down on a
// little-endian host and from the low byte up on a big-endian one.
constexpr GLenum argbBytesType =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? GL_UNSIGNED_INT_8_8_8_8 : GL_UNSIGNED_INT_8_8_8_8_REV;

constexpr float thumbnailMargin = 10.0f;

void setClearColor(const PrefsValues &values)
{
    const Color background = values.bgColor.value_or(Color{});
    glClearColor(background.red, background.green, background.blue, 1.0f);
}

// Texture row 0, the bitmap's top row, goes to the top of the quad.
void drawThumbnailQuad(GLuint texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor3f(0.3f, 0.3f, 0.3f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
}

// In front of the thumbnail (z = 1 is the near plane of the thumbnail's
// projection).
void drawSelectionQuad(const Rect &s)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
    glBegin(GL_QUADS);
    glVertex3f(s.x, s.y, 1.0f);
    glVertex3f(s.x + s.width, s.y, 1.0f);
    glVertex3f(s.x + s.width, s.y + s.height, 1.0f);
    glVertex3f(s.x, s.y + s.height, 1.0f);
    glEnd();
}

} // namespace

QSurfaceFormat BoardView::basicPixelFormat()
{
    QSurfaceFormat format;
    format.setDepthBufferSize(16);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    return format;
}

void BoardView::startTurntable()
{
    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(int(1000.0 * double(1.0f / 30.0f)));
    connect(timer, &QTimer::timeout, this, &BoardView::animationTimer);
    timer->start();
}

// One frame per tick: update() folds the tick's request together with any
// other pending one, and the turntable moves once per frame drawn.
void BoardView::animationTimer()
{
    update();
}

void BoardView::initializeGL()
{
    // A new context (the widget moved to another window) holds none of the
    // textures of the old one.
    thumbnailTexName = 0;
    glReady_ = false;
}

void BoardView::paintGL()
{
    const qreal ratio = devicePixelRatioF();
    drawRect(Rect{0.0f, 0.0f, float(width() * ratio), float(height() * ratio)});
}

void BoardView::setUpGlState()
{
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    setClearColor(prefsValues);
    uploadThumbnailTexture();
    computeDetailRects();
    updateMessageText();
}

void BoardView::deleteThumbnailTexture()
{
    if (thumbnailTexName != 0 && QOpenGLContext::currentContext())
        glDeleteTextures(1, &thumbnailTexName);
    thumbnailTexName = 0;
}

void BoardView::uploadThumbnailTexture()
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    makeMainMesh(mainPolygonCount);

    deleteThumbnailTexture();
    glGenTextures(1, &thumbnailTexName);
    glBindTexture(GL_TEXTURE_2D, thumbnailTexName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    if (thumbnail) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, thumbnail->bytesPerRow / 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, thumbnail->width, thumbnail->height, 0, GL_BGRA, argbBytesType,
                     thumbnail->data.data());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    glEnable(GL_TEXTURE_2D);
}

void BoardView::drawRect(Rect bounds)
{
    if (!glReady_) {
        setUpGlState();
        glReady_ = true;
    }
    setClearColor(prefsValues);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The frame stays opaque as cleared: where the framebuffer has alpha (on
    // Wayland it has), blending the translucent column, selection and
    // overlay would lower it, and the frame would show part see-through.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    drawContent(bounds);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glFlush();
}

void BoardView::drawContent(Rect bounds)
{
    // A view shrunk to nothing has no aspect ratio to draw with.
    if (!(bounds.width >= 1.0f && bounds.height >= 1.0f))
        return;
    drawWorkPiece(bounds);

    const float width = bounds.width * prefsValues.thumbnailSize;
    const float height = width * srcImageSize.height / srcImageSize.width;
    thumbnailRect = Rect{thumbnailMargin, bounds.height - height - thumbnailMargin, width, height};
    // Below a pixel (a thumbnail size of 0 or less) there is no thumbnail.
    if (width >= 1.0f && height >= 1.0f) {
        clearSubrect(thumbnailRect, 0.0f, 0.0f, 1.0f);
        drawThumbnailQuad(thumbnailTexName);
        drawSelectionQuad(selectionUnitRect);
    }
    drawInfo(bounds);
}

void clearSubrect(Rect subRect, float r, float g, float b)
{
    GLint savedDepthFunc = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &savedDepthFunc);
    glDepthFunc(GL_ALWAYS);
    glViewport(GLint(subRect.x), GLint(subRect.y), GLsizei(subRect.width), GLsizei(subRect.height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(r, g, b);
    // The second quad's depth (0.975 in window depth) is the one kept.
    glBegin(GL_QUADS);
    for (const float z : {-0.98f, -0.95f}) {
        glVertex3f(-1.0f, -1.0f, z);
        glVertex3f(-1.0f, 1.0f, z);
        glVertex3f(1.0f, 1.0f, z);
        glVertex3f(1.0f, -1.0f, z);
    }
    glEnd();
    glDepthFunc(GLenum(savedDepthFunc));
}
