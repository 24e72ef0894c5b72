#pragma once

// Real OpenGL for the tests: a compatibility-profile context current on an
// off-screen surface, drawing into a small framebuffer with a depth buffer.
// Needs the QApplication of GuiTestMain.cpp and an X server (Xvfb).

#include <GL/gl.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class GlTestContext {
public:
    explicit GlTestContext(QSize size = QSize(64, 64)) : size_(size)
    {
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setDepthBufferSize(16);
        surface_.setFormat(format);
        surface_.create();
        context_.setFormat(format);
        if (!context_.create() || !context_.makeCurrent(&surface_))
            return;
        QOpenGLFramebufferObjectFormat fboFormat;
        fboFormat.setAttachment(QOpenGLFramebufferObject::Depth);
        fbo_ = std::make_unique<QOpenGLFramebufferObject>(size, fboFormat);
        if (!fbo_->isValid() || !fbo_->bind())
            return;
        glViewport(0, 0, size.width(), size.height());
        valid_ = true;
    }

    ~GlTestContext()
    {
        if (context_.makeCurrent(&surface_))
            fbo_.reset();
        context_.doneCurrent();
    }

    GlTestContext(const GlTestContext &) = delete;
    GlTestContext &operator=(const GlTestContext &) = delete;

    bool isValid() const { return valid_; }
    QOpenGLContext *context() { return &context_; }
    QSize size() const { return size_; }

    void makeCurrent()
    {
        context_.makeCurrent(&surface_);
        fbo_->bind();
    }
    void doneCurrent() { context_.doneCurrent(); }

    // RGBA bytes of one framebuffer pixel, (0, 0) at the bottom left.
    std::array<uint8_t, 4> pixel(int x, int y)
    {
        std::array<uint8_t, 4> rgba{};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

private:
    QSize size_;
    QOffscreenSurface surface_;
    QOpenGLContext context_;
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
    bool valid_ = false;
};

// One primitive as GL_FEEDBACK reports it, in window coordinates.
struct FeedbackVertex {
    float x, y, z;
    float r, g, b, a;
};
struct FeedbackPolygon {
    std::vector<FeedbackVertex> vertices;
};

// Runs `draw` in feedback mode (GL_3D_COLOR, RGBA) and returns the polygons
// that reached the rasteriser, in order. Points and lines are skipped; a
// buffer overflow returns nothing.
template <typename Draw>
std::vector<FeedbackPolygon> capturePolygons(Draw draw, size_t capacity = 1 << 16)
{
    std::vector<GLfloat> buffer(capacity);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint count = glRenderMode(GL_RENDER);

    std::vector<FeedbackPolygon> polygons;
    auto readVertex = [&](GLint &at) {
        FeedbackVertex v{buffer[at], buffer[at + 1], buffer[at + 2], buffer[at + 3],
                         buffer[at + 4], buffer[at + 5], buffer[at + 6]};
        at += 7;
        return v;
    };
    for (GLint at = 0; at < count;) {
        const GLint token = GLint(buffer[at++]);
        switch (token) {
        case GL_POLYGON_TOKEN: {
            FeedbackPolygon polygon;
            const GLint n = GLint(buffer[at++]);
            for (GLint k = 0; k < n; ++k)
                polygon.vertices.push_back(readVertex(at));
            polygons.push_back(polygon);
            break;
        }
        case GL_POINT_TOKEN:
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN:
            at += 7;
            break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            at += 14;
            break;
        case GL_PASS_THROUGH_TOKEN:
            at += 1;
            break;
        default:
            at = count; // unknown token: stop rather than misread
            break;
        }
    }
    return polygons;
}
