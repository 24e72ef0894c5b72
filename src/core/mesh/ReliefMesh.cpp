#include "mesh/ReliefMesh.h"

#include "picture/PictureResampling.h"

#include <new>

ReliefMesh createReliefMesh(const PictureLevels &levels, const std::optional<Rect> &unitPart, GridSize grid, Rect area,
                            bool invert, int edgeState)
{
    ReliefMesh relief;
    relief.heightmap = unitPart ? bitmapFromPartialImage(levels, *unitPart, grid.width, grid.height)
                                : bitmapFromImage(levels, grid.width, grid.height);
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

std::vector<float> reliefHeights(const PictureLevels &levels, GridSize grid, bool invert)
{
    std::vector<float> heights;
    const BitmapPtr heightmap = bitmapFromImage(levels, grid.width, grid.height);
    if (!heightmap)
        return heights;
    try {
        heights.resize(size_t(grid.width) * size_t(grid.height));
    } catch (const std::bad_alloc &) {
        return heights;
    }
    float *out = heights.data();
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x)
            *out++ = heightmapHeight(*heightmap, x, y, invert);
    return heights;
}
