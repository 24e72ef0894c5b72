#include "mesh/ReliefMesh.h"

#include "picture/PictureResampling.h"

#include <new>

ReliefMesh createReliefMesh(const Picture &picture, const std::optional<Rect> &unitPart, GridSize grid, Rect area,
                            bool invert, int edgeState)
{
    ReliefMesh relief;
    relief.heightmap = unitPart ? bitmapFromPartialImage(picture, *unitPart, grid.width, grid.height)
                                : bitmapFromImage(picture, grid.width, grid.height);
    if (!relief.heightmap)
        return relief;
    const Bitmap &heightmap = *relief.heightmap;
    const int w = heightmap.width;
    const int h = heightmap.height;
    relief.mesh = createMesh(heightmap.data.data(), w, h, heightmap.bytesPerRow / 4, area.x, area.y,
                             area.width / float(w), area.height / float(h), invert, edgeState, 1.0f,
                             heightmap.heights.empty() ? nullptr : heightmap.heights.data());
    return relief;
}

float heightmapHeight(const Bitmap &heightmap, int x, int y, bool invert)
{
    if (!heightmap.heights.empty())
        return reliefHeight(heightmap.heights[size_t(y) * size_t(heightmap.width) + size_t(x)], 65535.0, invert);
    return reliefHeight(heightmap.pixel(x, y)[2], 255.0, invert);
}

std::vector<float> reliefHeights(const Picture &picture, GridSize grid, bool invert)
{
    std::vector<float> heights;
    // At the picture's own pixels the resampling gives them as they are: read
    // them in place rather than hold a copy of the picture.
    const QImage &pixels = picture.pixels;
    const bool ownPixels = grid.width == pixels.width() && grid.height == pixels.height() &&
                           pixels.format() == QImage::Format_ARGB32_Premultiplied;
    const BitmapPtr heightmap = ownPixels ? nullptr : bitmapFromImage(picture, grid.width, grid.height);
    if (!ownPixels && !heightmap)
        return heights;
    try {
        heights.resize(size_t(grid.width) * size_t(grid.height));
    } catch (const std::bad_alloc &) {
        return heights;
    }
    float *out = heights.data();
    for (int y = 0; y < grid.height; ++y) {
        if (!ownPixels) {
            for (int x = 0; x < grid.width; ++x)
                *out++ = heightmapHeight(*heightmap, x, y, invert);
        } else if (picture.heights) {
            for (int x = 0; x < grid.width; ++x)
                *out++ = reliefHeight(picture.heights->at(x, y), 65535.0, invert);
        } else {
            const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
            for (int x = 0; x < grid.width; ++x)
                *out++ = reliefHeight(unsigned(qGreen(line[x])), 255.0, invert);
        }
    }
    return heights;
}
