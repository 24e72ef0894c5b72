/*
 * Turns an ARGB pixel grid into a height-field mesh of (width+2) x (height+2) vertices, allocated
 * as a single calloc block with the KQMesh header and released with freeMeshAt. Interior vertices
 * sit at pixel centres and take their height from the green byte, scaled to 0..1 and optionally
 * inverted. The outer ring lies on the rectangle's edges, half a cell outside the first and last
 * pixel centres. Ring vertices copy the nearest edge pixel, or take edgeConstant for
 * KQ_MESH_EDGE_CONSTANT. Normals are filled one row behind the vertices, because each row needs
 * its neighbours.
 */
#include "MeshManager/MeshManager.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

// Normals of row `yi` from its four grid neighbours (central differences,
// one-sided on the ring), as (-dz/dx, -dz/dy, 1) normalised. The rows above
// and below must be complete.
void fillNormals(KQMeshVertex *verts, int meshWidth, int meshHeight, int yi)
{
    KQMeshVertex *row = verts + size_t(yi) * size_t(meshWidth);
    // On the first and last rows the row stands in for its missing neighbour, making the
    // difference one-sided; l and r do the same at the first and last columns.
    const KQMeshVertex *up = yi > 0 ? row - meshWidth : row;
    const KQMeshVertex *down = yi < meshHeight - 1 ? row + meshWidth : row;
    for (int xi = 0; xi < meshWidth; ++xi) {
        const int l = xi > 0 ? xi - 1 : xi;
        const int r = xi < meshWidth - 1 ? xi + 1 : xi;
        const float dx = row[r].x - row[l].x;
        const float dy = down[xi].y - up[xi].y;
        // A zero spacing, as with a cell size of 0, gives a flat gradient instead of a division by
        // zero.
        const float gx = dx != 0.0f ? (row[r].z - row[l].z) / dx : 0.0f;
        const float gy = dy != 0.0f ? (down[xi].z - up[xi].z) / dy : 0.0f;
        const float inv = 1.0f / std::sqrt(gx * gx + gy * gy + 1.0f);
        row[xi].normalX = -gx * inv;
        row[xi].normalY = -gy * inv;
        row[xi].normalZ = inv;
    }
}

inline int32_t readArgb(const uint8_t *p)
{
    // Bytes are read in A, R, G, B memory order, so the packed value does not depend on host
    // endianness.
    return int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

} // namespace

KQMesh *createMesh(const void *argbPixels, int width, int height, int pixelsPerRow,
                   float originX, float originY, float cellsizeX, float cellsizeY,
                   int invert, int edgeBehavior, float edgeConstant)
{
    // pixelsPerRow is the row stride in pixels and may exceed width when rows are padded.
    if (!argbPixels || width < 1 || height < 1 || pixelsPerRow < width)
        return nullptr;
    if (width > INT_MAX - 2 || height > INT_MAX - 2)
        return nullptr;
    const int meshWidth = width + 2;
    const int meshHeight = height + 2;
    // Callers index vertices with int arithmetic, so the count must fit an int.
    if (meshHeight > INT_MAX / meshWidth)
        return nullptr;
    const size_t count = size_t(meshWidth) * size_t(meshHeight);
    // Keeps the header plus vertex byte count from overflowing size_t.
    if (count > (SIZE_MAX - sizeof(KQMesh)) / sizeof(KQMeshVertex))
        return nullptr;
    // The last pixel read must lie inside the caller's buffer as addressed.
    if (size_t(height - 1) > (SIZE_MAX / 4 - size_t(width)) / size_t(pixelsPerRow))
        return nullptr;

    // calloc zeroes the header and all count vertices, so fields not written below start at zero.
    auto *mesh = static_cast<KQMesh *>(std::calloc(1, sizeof(KQMesh) + count * sizeof(KQMeshVertex)));
    if (!mesh)
        return nullptr;
    mesh->width = meshWidth;
    mesh->height = meshHeight;
    KQMeshVertex *verts = mesh->vertices();

    // Heights by green byte: the same double-precision value rounded to
    // float as computing it per vertex, without the per-vertex division.
    float heightOf[256];
    for (int g = 0; g < 256; ++g) {
        double z = double(g) / 255.0;
        if (invert)
            z = 1.0 - z;
        heightOf[g] = float(z);
    }
    const bool constantRing = edgeBehavior == KQ_MESH_EDGE_CONSTANT;
    const float halfX = cellsizeX / 2.0f;
    const float halfY = cellsizeY / 2.0f;
    const auto *bytes = static_cast<const uint8_t *>(argbPixels);
    const size_t rowBytes = size_t(pixelsPerRow) * 4;

    double y = originY;
    KQMeshVertex *v = verts;
    for (int yi = 0; yi < meshHeight; ++yi) {
        // The first and last steps are half a cell. With width 3, cell size 1 and origin 0, x runs
        // 0, 0.5, 1.5, 2.5, 3, so the mesh spans exactly width * cellsize.
        if (yi == 1 || yi == meshHeight - 1)
            y += halfY;
        else if (yi > 0)
            y += cellsizeY;
        const float yf = float(y);
        // Ring rows clamp to the nearest image row, and xPixel clamps columns the same way, so
        // ring vertices reuse edge pixels.
        const int yPixel = yi - 1 < 0 ? 0 : (yi - 1 >= height ? height - 1 : yi - 1);
        const uint8_t *pixelRow = bytes + size_t(yPixel) * rowBytes;
        const bool ringRow = yi == 0 || yi == meshHeight - 1;

        double x = originX;
        for (int xi = 0; xi < meshWidth; ++xi, ++v) {
            if (xi == 1 || xi == meshWidth - 1)
                x += halfX;
            else if (xi > 0)
                x += cellsizeX;
            const int xPixel = xi - 1 < 0 ? 0 : (xi - 1 >= width ? width - 1 : xi - 1);
            const uint8_t *p = pixelRow + size_t(xPixel) * 4;
            const bool ring = ringRow || xi == 0 || xi == meshWidth - 1;
            v->x = float(x);
            v->y = yf;
            // argb is read from the clamped pixel even for ring vertices held at the constant
            // height.
            v->z = ring && constantRing ? edgeConstant : heightOf[p[2]];
            v->argb = readArgb(p);
        }
        // A row's normals need the row below it, so they trail by one row.
        if (yi > 0)
            fillNormals(verts, meshWidth, meshHeight, yi - 1);
    }
    // The loop leaves the last row's normals undone, because its trailing call only reaches
    // meshHeight - 2.
    fillNormals(verts, meshWidth, meshHeight, meshHeight - 1);
    return mesh;
}

// Corners go around the grid: first vertex, end of the first row, last vertex, start of the last
// row.
void getMeshCorners(const KQMesh *mesh, KQMeshVertex cornerXyzOut[4])
{
    if (!mesh || !cornerXyzOut)
        return;
    const KQMeshVertex *v = mesh->vertices();
    const size_t w = size_t(mesh->width);
    const size_t h = size_t(mesh->height);
    cornerXyzOut[0] = v[0];
    cornerXyzOut[1] = v[w - 1];
    cornerXyzOut[2] = v[w * h - 1];
    cornerXyzOut[3] = v[w * (h - 1)];
}

void freeMeshAt(KQMesh **mesh)
{
    if (!mesh)
        return;
    // Nulling the caller's pointer makes a repeated call free nothing.
    std::free(*mesh);
    *mesh = nullptr;
}
