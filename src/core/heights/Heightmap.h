#pragma once

#include "geometry/Bitmap.h"
#include "geometry/MeshGrid.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

struct Picture;
struct PictureLevels;

// The relief's heights, one a cell of a grid whose rows run from the
// picture's top, and the cells' size on the board. Every output reads its
// heights from one of these: the view's meshes, the exported solids, the
// carving and the toolpaths.
//
// The heights are held as floats, or as the picture's own samples where
// they lie (a green byte of each 32-bit pixel, or a 16-bit height), each
// sample value's height looked up in `levels`: a large picture is then read
// in place, without a float copy. Samples in place are not owned: what they
// lie in must outlive the heightmap.
//
// A picture's heights (sampleHeight) run from 0, the deepest cut, to 1, the
// uncut surface; the carving and the toolpaths scale them into the board's
// unit, 0 at the top face.
struct Heightmap {
    int width = 0;
    int height = 0;
    double cellWidth = 1.0;
    double cellHeight = 1.0;
    std::vector<float> heights; // width x height, rows width apart; or, when empty, samples:
    const unsigned char *samples = nullptr; // cell (0, 0)'s sample
    int sampleBytes = 1;                    // 1 or 2 (native order)
    size_t pixelStep = 0;                   // bytes from a sample to the next cell's
    size_t rowStep = 0;                     // bytes from a row's first sample to the next row's
    std::shared_ptr<const std::vector<float>> levels = nullptr; // the height of each sample value
};

// The height of cell (x, y).
inline float heightAt(const Heightmap &map, int x, int y)
{
    if (!map.samples)
        return map.heights[size_t(y) * size_t(map.width) + size_t(x)];
    const unsigned char *sample = map.samples + size_t(y) * map.rowStep + size_t(x) * map.pixelStep;
    if (map.sampleBytes == 2) {
        uint16_t value;
        std::memcpy(&value, sample, sizeof value);
        return (*map.levels)[value];
    }
    return (*map.levels)[*sample];
}

// The heights of `count` cells of row y from column x on, into `out`: what
// heightAt gives each, with the way they are held looked at once a row.
inline void rowHeights(const Heightmap &map, int y, int x, int count, float *out)
{
    if (!map.samples) {
        const float *row = map.heights.data() + size_t(y) * size_t(map.width) + size_t(x);
        std::copy(row, row + count, out);
        return;
    }
    const float *levels = map.levels->data();
    const unsigned char *sample = map.samples + size_t(y) * map.rowStep + size_t(x) * map.pixelStep;
    const size_t step = map.pixelStep;
    if (map.sampleBytes == 2) {
        for (int i = 0; i < count; ++i, sample += step) {
            uint16_t value;
            std::memcpy(&value, sample, sizeof value);
            out[i] = levels[value];
        }
        return;
    }
    for (int i = 0; i < count; ++i, sample += step)
        out[i] = levels[*sample];
}

// Whether the heightmap has cells to read.
inline bool isEmpty(const Heightmap &map)
{
    return map.width < 1 || map.height < 1;
}

// The one place a sample becomes a height: a green byte over 255, or a 16-bit
// height over 65535 (`full`), 0 the deepest cut and 1 the uncut surface, the
// other way round when inverted; in double precision and then single.
inline float sampleHeight(unsigned value, double full, bool invert)
{
    double z = double(value) / full;
    if (invert)
        z = 1.0 - z;
    return float(z);
}

// The height of every sample value of `sampleBytes` bytes. Null when there is
// not memory enough.
std::shared_ptr<const std::vector<float>> sampleLevels(int sampleBytes, bool invert);

// Heights read in place from 32-bit pixels (bytes alpha, red, green, blue,
// premultiplied; their green bytes), or from `wideHeights` (16 bits a pixel,
// rows `pixelsPerRow` apart) where given. Empty when there is not memory
// enough for the levels.
Heightmap pixelHeightmap(const void *argbPixels, int width, int height, int pixelsPerRow,
                         const uint16_t *wideHeights, bool invert);

// A resampled picture's heights, read in place.
Heightmap bitmapHeightmap(const Bitmap &bitmap, bool invert);

// The picture's own heights, one a pixel, read in place: its 16-bit plane or
// its pixels' green bytes. Empty (0 x 0) when there is not memory enough or
// the pixels are not premultiplied 32-bit ones.
Heightmap pictureHeightmap(const Picture &picture, bool invert);

// The picture resampled from its levels to `grid` as the relief meshes
// resample it (area averages), its heights held as floats. Empty when there
// is not memory enough.
Heightmap resampledHeightmap(const PictureLevels &levels, GridSize grid, bool invert);
