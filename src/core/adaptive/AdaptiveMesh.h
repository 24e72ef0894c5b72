#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

// Heights of a picture's pixel centres, row-major, row 0 the picture's top;
// pixel (i, j) sits at x = i, y = j. Not owned. Either floats, or samples of
// one byte or two (native order) that `levels` turns into heights, so that a
// picture's own pixels are meshed where they lie, without a float copy.
struct HeightRaster {
    int width = 0;
    int height = 0;
    const float *heights = nullptr; // width x height, rows width apart; or
    const unsigned char *samples = nullptr; // pixel (0, 0)'s sample
    int sampleBytes = 1;                    // 1 or 2
    size_t pixelStep = 0;                   // bytes from a sample to the next pixel's
    size_t rowStep = 0;                     // bytes from a row's first sample to the next row's
    const float *levels = nullptr;          // the height of each sample value
};

// The height of pixel (x, y).
inline float heightAt(const HeightRaster &raster, int x, int y)
{
    if (raster.heights)
        return raster.heights[size_t(y) * size_t(raster.width) + size_t(x)];
    const unsigned char *sample = raster.samples + size_t(y) * raster.rowStep + size_t(x) * raster.pixelStep;
    if (raster.sampleBytes == 2) {
        uint16_t value;
        std::memcpy(&value, sample, sizeof value);
        return raster.levels[value];
    }
    return raster.levels[*sample];
}

// A pixel centre.
struct AdaptivePoint {
    uint32_t x = 0;
    uint32_t y = 0;
};

struct AdaptiveMesh {
    std::vector<AdaptivePoint> points;
    // Three point indices a triangle, counter-clockwise seen with x right and
    // y up the picture (clockwise in row-down coordinates).
    std::vector<uint32_t> triangles;
};

// Triangulates the rectangle of pixel centres [0, w-1] x [0, h-1] (w, h >= 2;
// the four corners are points) with few triangles, inserting the worst pixel
// of the worst triangle into a Delaunay triangulation until, at every pixel
// centre, the triangle it lies in interpolates its height to within maxError
// (vertical distance, in the heights' unit). Pixels on a triangle edge are
// within it for both neighbours. Runs on all cores; `stop`, when given, is
// asked now and then on the calling thread, which must not be one of the
// global thread pool's. Empty when `stop` said stop, memory ran out, or the
// raster is smaller than 2 x 2.
std::optional<AdaptiveMesh> adaptiveMesh(const HeightRaster &heights, float maxError,
                                         const std::function<bool()> &stop = {});
