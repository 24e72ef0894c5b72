/*
 * Keeps each relief's quad strips in a GL vertex buffer and draws them with client arrays.
 * drawMesh asks upToDate whether the buffer still matches this draw's context, style, depth,
 * display style, omission rectangle and tint. If it does not, fill rebuilds the strips with
 * buildReliefStrips, uploads them and records those inputs for the next comparison.
 * releaseReliefBuffer deletes the buffer only while its own context is current.
 */
#include "view/ReliefDrawing.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstddef>
#include <cstring>

namespace {

bool sameRect(const Rect &a, const Rect &b)
{
    return std::memcmp(&a, &b, sizeof(Rect)) == 0; // NaN sides too
}

bool upToDate(const ReliefBuffer &buffer, const QOpenGLContext *context, int style, float depth,
              int meshDisplayStyle, Rect omissionRect, const ReliefLook &look)
{
    // Depth is compared by bytes too, so an unchanged NaN depth still matches while 0 and -0
    // differ; the lit colour is compared only for a tinted look.
    return buffer.name != 0 && !buffer.stale && buffer.context == context && buffer.style == style &&
           std::memcmp(&buffer.depth, &depth, sizeof depth) == 0 && buffer.meshDisplayStyle == meshDisplayStyle &&
           sameRect(buffer.omissionRect, omissionRect) && buffer.tinted == (look.tinted != nullptr) &&
           (!look.tinted || buffer.litColor == look.litColor);
}

void fill(ReliefBuffer &buffer, QOpenGLContext *context, const GridMesh *mesh, int style, float depth,
          int meshDisplayStyle, Rect omissionRect, const ReliefLook &look)
{
    QOpenGLFunctions *gl = context->functions();
    if (buffer.context != context)
        buffer.name = 0; // a buffer of another context means nothing here
    // A name is generated only on the first upload or in a new context; otherwise glBufferData
    // replaces the contents under the same name.
    if (buffer.name == 0)
        gl->glGenBuffers(1, &buffer.name);
    ReliefShading shading = displayStyleShading(style, meshDisplayStyle);
    shading.litColor = look.litColor;
    const ReliefStrips strips = buildReliefStrips(mesh, shading, depth, omissionRect, look.tinted);
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffer.name);
    gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(strips.vertices.size() * sizeof(ReliefVertex)),
                     strips.vertices.data(), GL_STATIC_DRAW);
    buffer.context = context;
    buffer.firsts = strips.firsts;
    buffer.counts = strips.counts;
    buffer.stale = false;
    buffer.style = style;
    buffer.depth = depth;
    buffer.meshDisplayStyle = meshDisplayStyle;
    buffer.omissionRect = omissionRect;
    buffer.tinted = look.tinted != nullptr;
    buffer.litColor = look.litColor;
}

} // namespace

ReliefShading displayStyleShading(int style, int meshDisplayStyle)
{
    ReliefShading shading;
    // A style of 2 or more is brighter, any odd display style gives each vertex its own grey, and
    // only Tag::LitStyle is lit.
    shading.brighter = style > 1;
    shading.separateUpperGrey = meshDisplayStyle % 2 != 0;
    shading.lit = meshDisplayStyle == Tag::LitStyle;
    return shading;
}

void drawMesh(ReliefBuffer &buffer, const GridMesh *mesh, int style, float depth, int meshDisplayStyle,
              Rect omissionRect, ReliefLook look)
{
    // Without a current context there is nothing to draw into, so the buffer is left untouched.
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!mesh || !context)
        return;
    QOpenGLFunctions *gl = context->functions();
    if (upToDate(buffer, context, style, depth, meshDisplayStyle, omissionRect, look))
        gl->glBindBuffer(GL_ARRAY_BUFFER, buffer.name);
    else
        fill(buffer, context, mesh, style, depth, meshDisplayStyle, omissionRect, look);

    // Offsets into the bound buffer.
    const auto at = [](size_t offset) { return reinterpret_cast<const void *>(offset); };
    // The pop below undoes these enables and pointers, leaving the caller's client arrays as they
    // were.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    // A lit relief takes the current colour (the wood's) as its material,
    // unless it carries tinted colours of its own.
    if (meshDisplayStyle != Tag::LitStyle || look.tinted)
        glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(ReliefVertex), at(offsetof(ReliefVertex, x)));
    glColorPointer(3, GL_FLOAT, sizeof(ReliefVertex), at(offsetof(ReliefVertex, red)));
    glNormalPointer(GL_FLOAT, sizeof(ReliefVertex), at(offsetof(ReliefVertex, normalX)));
    // Each strip is drawn from its own first vertex and count, as recorded by the last fill.
    for (size_t n = 0; n < buffer.firsts.size(); ++n)
        glDrawArrays(GL_QUAD_STRIP, buffer.firsts[n], buffer.counts[n]);
    glPopClientAttrib();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void releaseReliefBuffer(ReliefBuffer &buffer)
{
    // With another context current the name is only forgotten; the reset also sets stale, so the
    // next draw fills a fresh buffer.
    if (buffer.name != 0 && buffer.context && buffer.context == QOpenGLContext::currentContext())
        buffer.context->functions()->glDeleteBuffers(1, &buffer.name);
    buffer = ReliefBuffer{};
}
