/*
 * Builds Heightmap views over picture memory and resampled grids. pixelHeightmap points a map at
 * either the green byte of each 32-bit pixel or at 16-bit heights, with per-level heights looked
 * up in a table from sampleLevels; bitmapHeightmap and pictureHeightmap only choose its inputs.
 * Those maps keep a pointer into the caller's pixels rather than copying them, so the pixels must
 * outlive the map. resampledHeightmap instead resamples to a grid and copies every height into the
 * map's own vector.
 */
#include "heights/Heightmap.h"

#include "picture/Picture.h"
#include "picture/PictureResampling.h"

#include <QSysInfo>

#include <new>

namespace {

// The green byte of a pixel whose bytes in memory are alpha, red, green, blue.
constexpr size_t greenByte = 2;

} // namespace

std::shared_ptr<const std::vector<float>> sampleLevels(int sampleBytes, bool invert)
{
    // One table entry per raw value: 256 for 8-bit samples, 65536 for 16-bit ones.
    const double full = sampleBytes == 2 ? 65535.0 : 255.0;
    try {
        auto levels = std::make_shared<std::vector<float>>(size_t(full) + 1);
        for (size_t value = 0; value < levels->size(); ++value)
            (*levels)[value] = sampleHeight(unsigned(value), full, invert);
        return levels;
    } catch (const std::bad_alloc &) {
        // A table that cannot be allocated yields null, which callers turn into an empty
        // Heightmap.
        return nullptr;
    }
}

Heightmap pixelHeightmap(const void *argbPixels, int width, int height, int pixelsPerRow,
                         const uint16_t *wideHeights, bool invert)
{
    Heightmap map;
    map.sampleBytes = wideHeights ? 2 : 1;
    map.levels = sampleLevels(map.sampleBytes, invert);
    if (!map.levels)
        return Heightmap{};
    map.width = width;
    map.height = height;
    if (wideHeights) {
        map.samples = reinterpret_cast<const unsigned char *>(wideHeights);
        map.pixelStep = sizeof(uint16_t);
        // Rows are pixelsPerRow samples apart, each two bytes wide, so steps are kept in bytes for
        // either layout.
        map.rowStep = sizeof(uint16_t) * size_t(pixelsPerRow);
    } else {
        map.samples = static_cast<const unsigned char *>(argbPixels) + greenByte;
        map.pixelStep = 4;
        map.rowStep = 4 * size_t(pixelsPerRow);
    }
    return map;
}

Heightmap bitmapHeightmap(const Bitmap &bitmap, bool invert)
{
    // Bytes per row become pixels per row here; pixelHeightmap multiplies back by 4.
    return pixelHeightmap(bitmap.data.data(), bitmap.width, bitmap.height, bitmap.bytesPerRow / 4,
                          bitmap.heights.empty() ? nullptr : bitmap.heights.data(), invert);
}

Heightmap pictureHeightmap(const Picture &picture, bool invert)
{
    if (picture.heights) {
        const HeightPlane &plane = *picture.heights;
        // A height plane's rows are packed, so its row pitch equals its width.
        return pixelHeightmap(nullptr, plane.width, plane.height, plane.width, plane.values.data(), invert);
    }
    const QImage &pixels = picture.pixels;
    // Any other pixel layout gives an empty map rather than reading the wrong byte.
    if (pixels.format() != QImage::Format_ARGB32_Premultiplied)
        return Heightmap{};
    Heightmap map = pixelHeightmap(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine() / 4,
                                   nullptr, invert);
    // Qt's pixels are 0xAARRGGBB words in host order: the green byte is the
    // second in memory on a little-endian host.
    if (map.samples)
        map.samples = pixels.constBits() + (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 1 : 2);
    return map;
}

Heightmap resampledHeightmap(const PictureLevels &levels, GridSize grid, bool invert)
{
    Heightmap map;
    // The resampled bitmap is freed on return; every height is copied out below before that.
    const BitmapPtr bitmap = bitmapFromImage(levels, grid.width, grid.height);
    if (!bitmap)
        return map;
    const Heightmap samples = bitmapHeightmap(*bitmap, invert);
    if (isEmpty(samples))
        return map;
    try {
        // A grid too large to allocate gives an empty map, since width and height are set only
        // after this succeeds.
        map.heights.resize(size_t(grid.width) * size_t(grid.height));
    } catch (const std::bad_alloc &) {
        return map;
    }
    map.width = grid.width;
    map.height = grid.height;
    float *out = map.heights.data();
    // Heights are stored row by row, top row first, as the bitmap's rows are.
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x)
            *out++ = heightAt(samples, x, y);
    return map;
}
