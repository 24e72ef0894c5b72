#pragma once

#include "geometry/Geometry.h"

// Rectangles and mesh-grid arithmetic for the three frames of a selection:
// thumbnail pixels, unit coordinates (-1 .. 1 over the picture) and the board.
// Everything is single precision and evaluated in a fixed order, so results
// are reproducible to the bit.

// The unit square, and the same square upside down (mapping into it flips y).
inline constexpr Rect unitRect{-1.0f, -1.0f, 2.0f, 2.0f};
inline constexpr Rect invertedUnitRect{-1.0f, 1.0f, 2.0f, -2.0f};

// The same area with width and height not negative.
Rect fixUpRect(Rect srcRect);

// littleRect normalised and clipped to bigRect. A rectangle wholly outside
// comes back with a width or height of 0 or less.
Rect fixUpRectInRect(Rect littleRect, Rect bigRect);

// ((src - srcLow) * dstSpan) / srcSpan + dstLow; no clamping.
float mapSpan(float src, float srcLow, float srcSpan, float dstLow, float dstSpan);

// ((src - srcLow) * (dstHigh - dstLow)) / (srcHigh - srcLow) + dstLow; no clamping.
float mapRange(float src, float srcLow, float srcHigh, float dstLow, float dstHigh);

// A rectangle inside bigRect to unit coordinates, y direction kept.
Rect rangeRect(Rect littleRect, Rect bigRect);

// srcRect clipped to fromRect and carried into toRect's frame, normalised.
Rect mapRangeRect(Rect srcRect, Rect fromRect, Rect toRect);

// The vertex index, along an axis of a grid of meshK vertices (ring included),
// nearest to unit coordinate x; within a quarter pixel of a border it snaps
// to the ring. Beyond the grid (infinities included) it gives the nearer
// end; NaN gives the first vertex.
int cellRound(float x, int meshK);

// A unit rectangle (y upward) as vertex indices (x = first column, y = first
// row from the picture's top, width and height in vertices) of a grid.
Rect getCellRect(Rect srcRectUnit, int meshW, int meshH);

// Unit coordinate (mesh frame) of vertex index `cell` in a grid of meshW.
float cellV(int cell, int meshW);

// srcRectUnit snapped to the vertices of a meshW x meshH grid laid over
// containerRect, expressed in containerRect's frame (row 0 at its origin).
Rect quantizeRectCellwise(Rect srcRectUnit, Rect containerRect, int meshW, int meshH);
