#pragma once

#include "heights/Heightmap.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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
std::optional<AdaptiveMesh> adaptiveMesh(const Heightmap &heights, float maxError,
                                         const std::function<bool()> &stop = {});
