#pragma once

#include "mesh/ReliefStrips.h"
#include "settings/SettingTag.h"

#include <QPointer>

class QOpenGLContext;

// The strips of one mesh (see ReliefStrips.h for what is drawn) kept in a GL
// vertex buffer and drawn from there every frame.
struct ReliefBuffer {
    unsigned int name = 0;            // the GL buffer, 0 before the first upload
    QPointer<QOpenGLContext> context; // the context it lives in
    std::vector<int> firsts, counts;  // the strips in the buffer
    bool stale = true;                // the mesh was built again since the upload
    int style = 0;
    int meshDisplayStyle = 0;
    float depth = 0.0f;
    Rect omissionRect;
    bool tinted = false;
    Color litColor;
};

// What a relief is drawn with beyond its mesh: the vertices to tint (one flag
// each, or null) and, lit, the colour it is drawn in.
struct ReliefLook {
    const uint8_t *tinted = nullptr;
    Color litColor{1.0f, 1.0f, 1.0f, 1.0f};
};

// How the display style `meshDisplayStyle` shades the relief, `style` being
// meshDisplayStyle - Tag::SmoothStyle: from Tag::BrightSeamsStyle up the greys
// are brighter, the odd tags (Tag::SmoothStyle, Tag::BrightSeamsStyle) give
// each vertex its own grey, and Tag::LitStyle is lit. Before the first choice
// the view's style is 0, which shades as Tag::BandedStyle.
ReliefShading displayStyleShading(int style, int meshDisplayStyle);

// Draws a height-field mesh as the relief, from the buffer, which is filled
// again first when the mesh was built again (`stale`), the style, the depth
// or the omission changed, or the context is another. Needs a current GL
// context with the matrices set; changes no GL state but the current colour
// and normal. In the lit style the relief is drawn in the current colour,
// with the lighting the caller set up, or with tinted vertices in the look's
// colour. A null mesh draws nothing.
void drawMesh(ReliefBuffer &buffer, const GridMesh *mesh, int style, float depth, int meshDisplayStyle,
              Rect omissionRect, ReliefLook look = {});

// Deletes the GL buffer through the current context, which must be the one
// it was made in; the buffer of a context that is gone is simply forgotten.
void releaseReliefBuffer(ReliefBuffer &buffer);
