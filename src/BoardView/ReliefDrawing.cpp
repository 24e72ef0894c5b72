#include "BoardView/ReliefDrawing.h"

#include <GL/gl.h>

namespace {

// Half-open in both directions, so neighbouring rectangles never share a cell.
bool cellOmitted(bool omitting, const Rect &r, int column, int row)
{
    if (!omitting)
        return false;
    const float x = float(column);
    const float y = float(row);
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

} // namespace

void drawMesh(const KQMesh *mesh, int style, float depth, int meshDisplayStyle, Rect omissionRect)
{
    if (!mesh)
        return;

    // Written so that NaN sides count as "no omission".
    const bool omitting = omissionRect.width > 0.0f && omissionRect.height > 0.0f;
    const bool offsets = style > 1;
    // Even styles give both vertices of a column the lower one's grey, so each
    // row of cells shows as one band.
    const bool separateUpperGrey = meshDisplayStyle % 2 != 0;

    const int width = mesh->width;
    const KQMeshVertex *vertices = mesh->vertices();

    for (int j = 0; j + 1 < mesh->height; ++j) {
        const KQMeshVertex *lower = vertices + j * width;
        const KQMeshVertex *upper = lower + width;
        bool stripOpen = false;

        for (int i = 0; i < width; ++i) {
            const bool omitted = cellOmitted(omitting, omissionRect, i, j);
            const KQMeshVertex &v1 = lower[i];
            const KQMeshVertex &v2 = upper[i];

            if (!stripOpen && !omitted) {
                glBegin(GL_QUAD_STRIP);
                stripOpen = true;
            }

            float g1 = v1.z;
            float g2 = v2.z;
            if (offsets) {
                g1 += 0.25f;
                g2 += 0.15f;
            }
            if (omitting) {
                g1 /= 3.0f;
                g2 /= 3.0f;
            }

            // The first omitted column still closes the strip, so the last
            // cell before the omission is drawn whole.
            if (stripOpen) {
                glColor3f(g1, g1, g1);
                glNormal3f(v1.normalX, v1.normalZ * depth, v1.normalY);
                glVertex3f(v1.x, v1.z * depth - depth, v1.y);
                if (separateUpperGrey)
                    glColor3f(g2, g2, g2);
                glNormal3f(v2.normalX, v2.normalZ * depth, v2.normalY);
                glVertex3f(v2.x, v2.z * depth - depth, v2.y);
            }

            if (omitted && stripOpen) {
                glEnd();
                stripOpen = false;
            }
        }
        if (stripOpen)
            glEnd();
    }
}
