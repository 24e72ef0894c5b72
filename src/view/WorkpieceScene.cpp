#include "view/BoardView.h"

#include "GlErrorReport.h"
#include "geometry/RectGeometry.h"
#include "view/ReliefDrawing.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

namespace {


constexpr float farthest = -50.0f;
constexpr float closest = 0.0f;
// Just above the relief's top face, so the rim never fights with it.
constexpr float boardTop = 0.01f;
constexpr float selectionColumnTop = 5.0f;
constexpr float selectionColumnBottom = -6.0f;

// The same rotation, kept where single precision still resolves a small step.
float wrapDegrees(float angle)
{
    angle = std::fmod(angle, 360.0f);
    if (angle < 0.0f)
        angle += 360.0f;
    return angle < 360.0f ? angle : 0.0f;
}

void boardVertex(float x, float height, float y)
{
    glVertex3f(x, height, y);
}

// A low directional light fixed in the room (set up after the tilt, before
// the turntable turns the board under it), at `azimuthDegrees` round the
// vertical: 0 from the right, 90 from behind the board, 180 from the left.
// The relief and slab take the current colour as their material.
void setUpRakingLight(float azimuthDegrees)
{
    constexpr float elevationDegrees = 20.0f;
    const float a = azimuthDegrees * float(M_PI) / 180.0f;
    const float e = elevationDegrees * float(M_PI) / 180.0f;
    const GLfloat towardLight[4] = {std::cos(e) * std::cos(a), std::sin(e), -std::cos(e) * std::sin(a), 0.0f};
    const GLfloat diffuse[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    const GLfloat ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, towardLight);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHTING);
}

void drawSlab(const GridMesh *mesh, float border, float thickness, const Color &wood, bool lit)
{
    glColor3f(wood.red, wood.green, wood.blue);
    GridVertex inner[4];
    getMeshCorners(mesh, inner);
    // Corners run (min x, min y), (max x, min y), (max x, max y), (min x, max y).
    const float pushX[4] = {-border, border, border, -border};
    const float pushY[4] = {-border, -border, border, border};
    float outerX[4];
    float outerY[4];
    for (int k = 0; k < 4; ++k) {
        outerX[k] = inner[k].x + pushX[k];
        outerY[k] = inner[k].y + pushY[k];
    }

    glNormal3f(0.0f, 1.0f, 0.0f);
    glBegin(GL_QUAD_STRIP);
    for (int n = 0; n <= 4; ++n) {
        const int k = n % 4;
        boardVertex(outerX[k], boardTop, outerY[k]);
        boardVertex(inner[k].x, boardTop, inner[k].y);
    }
    glEnd();

    if (lit) {
        // Lit, each wall is flat: a quad of its own facing outwards.
        const float wallNormals[4][2] = {{0.0f, -1.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}};
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; ++k) {
            const int next = (k + 1) % 4;
            glNormal3f(wallNormals[k][0], 0.0f, wallNormals[k][1]);
            boardVertex(outerX[k], boardTop, outerY[k]);
            boardVertex(outerX[k], -thickness, outerY[k]);
            boardVertex(outerX[next], -thickness, outerY[next]);
            boardVertex(outerX[next], boardTop, outerY[next]);
        }
        glEnd();
    } else {
        glBegin(GL_QUAD_STRIP);
        for (int n = 0; n <= 4; ++n) {
            const int k = n % 4;
            boardVertex(outerX[k], boardTop, outerY[k]);
            boardVertex(outerX[k], -thickness, outerY[k]);
        }
        glEnd();
    }

    glNormal3f(0.0f, -1.0f, 0.0f);
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; ++k)
        boardVertex(outerX[k], -thickness, outerY[k]);
    glEnd();
}

// Every wall faces the column's inside, so with back faces culled only the
// far walls show: one translucent layer whichever way the board turns.
void drawSelectionColumn(const Rect &selection)
{
    const float x1 = selection.x;
    const float x2 = selection.x + selection.width;
    const float y1 = selection.y;
    const float y2 = selection.y + selection.height;
    const float bottom = selectionColumnBottom;
    const float top = selectionColumnTop;

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    glColor4f(0.0f, 0.3f, 0.2f, 0.2f);

    glVertex3f(x1, bottom, y2);
    glVertex3f(x1, bottom, y1);
    glVertex3f(x1, top, y1);
    glVertex3f(x1, top, y2);

    glVertex3f(x2, bottom, y2);
    glVertex3f(x2, top, y2);
    glVertex3f(x2, top, y1);
    glVertex3f(x2, bottom, y1);

    glVertex3f(x1, top, y1);
    glVertex3f(x1, bottom, y1);
    glVertex3f(x2, bottom, y1);
    glVertex3f(x2, top, y1);

    glVertex3f(x1, top, y2);
    glVertex3f(x2, top, y2);
    glVertex3f(x2, bottom, y2);
    glVertex3f(x1, bottom, y2);
    glEnd();
    glDisable(GL_CULL_FACE);
}

} // namespace

void BoardView::drawWorkPiece(Rect viewportRect)
{
    glViewport(GLint(viewportRect.x), GLint(viewportRect.y), GLsizei(viewportRect.width),
               GLsizei(viewportRect.height));
    const float distance = mapRange(viewing.zoom, 1.0f, 0.0f, closest, farthest);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float aspect = viewportRect.width / viewportRect.height;
    gluPerspective(45.0, double(aspect), 0.5, 100.0);
    glReportError();

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTranslatef(0.0f, 0.0f, distance);
    riseAngle = mapRange(viewing.tilt, 0.0f, 1.0f, -135.0f, 135.0f);
    glRotatef(riseAngle, 1.0f, 0.0f, 0.0f);
    const bool lit = meshDisplayStyle == Tag::LitStyle;
    if (lit)
        setUpRakingLight(lightAzimuth);
    glRotatef(turntableDegrees, 0.0f, 1.0f, 0.0f);
    const float spinRate = mapRange(viewing.spin, 0.0f, 1.0f, -3.0f, 3.0f);
    turntableDegrees = wrapDegrees(turntableDegrees + spinRate);
    glDepthRange(0.0, 1.0);
    glTranslatef(-viewingFocus.x, 0.0f, -viewingFocus.y);

    const float depth = viewing.reliefDepth;
    glBindTexture(GL_TEXTURE_2D, 0);
    // Lit, the relief is wood; the main mesh around a detail region is
    // dimmed as the grey styles dim it.
    const Color wood = prefsValues.woodColor.value_or(Color{});
    const float mainShade = omissionRect.width > 0.0f && omissionRect.height > 0.0f ? 1.0f / 3.0f : 1.0f;
    const Color mainColor{wood.red * mainShade, wood.green * mainShade, wood.blue * mainShade, 1.0f};
    if (lit)
        glColor3f(mainColor.red, mainColor.green, mainColor.blue);
    // As carved, the carved copies are drawn in place of the meshes, with
    // the vertices where the bit leaves too much tinted.
    const bool asCarved = showsCarved();
    drawMesh(mainRelief, asCarved ? carved.main.get() : mesh, meshDisplayStyle - Tag::SmoothStyle, depth,
             meshDisplayStyle, omissionRect, asCarved ? ReliefLook{carved.mainTinted.data(), mainColor} : ReliefLook{});
    if (lit)
        glColor3f(wood.red, wood.green, wood.blue);
    const bool detailCarved = asCarved && carved.detail;
    if (detailMesh)
        drawMesh(detailRelief, detailCarved ? carved.detail.get() : detailMesh, meshDisplayStyle - Tag::SmoothStyle,
                 depth, meshDisplayStyle, Rect{},
                 detailCarved ? ReliefLook{carved.detailTinted.data(), wood} : ReliefLook{});

    if (selectionRect.width > 0.0f && selectionRect.height > 0.0f)
        setAreaOfInterest(Point{selectionRect.x + selectionRect.width / 2.0f,
                                selectionRect.y + selectionRect.height / 2.0f});
    else
        setAreaOfInterest(Point{0.0f, 0.0f});

    if (plankview && mesh)
        drawSlab(mesh, border, thickness, wood, lit);
    if (lit)
        glDisable(GL_LIGHTING);
    drawSelectionColumn(selectionRect);
}
