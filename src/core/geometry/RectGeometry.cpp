/*
 * Rectangle arithmetic between a selection's frames: normalising negative extents, clipping,
 * linear mapping between frames, and snapping unit rectangles onto mesh vertices.
 * quantizeRectCellwise chains the rest: mapRangeRect flips the unit rectangle into the mesh's
 * y-downward frame, cellRound turns each edge into a vertex index (getCellRect), cellV turns those
 * indices back into unit coordinates, and mapRangeRect carries the result into the container's
 * frame.
 */
#include "geometry/RectGeometry.h"

#include <cmath>

Rect fixUpRect(Rect r)
{
    if (r.width < 0.0f) {
        // Example, x 10 with width -4 becomes x 6 with width 4: the same span, read from its low
        // end.
        r.x = r.x + r.width;
        r.width = -r.width;
    }
    if (r.height < 0.0f) {
        r.y = r.y + r.height;
        r.height = -r.height;
    }
    return r;
}

Rect fixUpRectInRect(Rect little, Rect big)
{
    big = fixUpRect(big);
    little = fixUpRect(little);
    // Example, little x -2 width 5 inside big x 0 width 10: d is 2, giving x 0 width 3; the right
    // edge at 3 is then within big, so o is negative and the width stays.
    if (little.x < big.x) {
        const float d = big.x - little.x;
        little.x = little.x + d;
        little.width = little.width - d;
    }
    if (little.y < big.y) {
        const float d = big.y - little.y;
        little.y = little.y + d;
        little.height = little.height - d;
    }
    // Overhang past big's far edge is cut from the width only; the origin stays. Example, x 8
    // width 5 in 0..10 gives o 3 and width 2.
    float o = (little.x + little.width) - (big.x + big.width);
    if (o > 0.0f)
        little.width = little.width - o;
    o = (little.y + little.height) - (big.y + big.height);
    if (o > 0.0f)
        little.height = little.height - o;
    return little;
}

float mapSpan(float src, float srcLow, float srcSpan, float dstLow, float dstSpan)
{
    const float scaled = (src - srcLow) * dstSpan;
    return scaled / srcSpan + dstLow;
}

float mapRange(float src, float srcLow, float srcHigh, float dstLow, float dstHigh)
{
    const float scaled = (src - srcLow) * (dstHigh - dstLow);
    return scaled / (srcHigh - srcLow) + dstLow;
}

Rect rangeRect(Rect little, Rect big)
{
    Rect r = fixUpRectInRect(little, big);
    // The frame as passed, not normalised.
    r.x = mapSpan(r.x, big.x, big.width, -1.0f, 2.0f);
    r.y = mapSpan(r.y, big.y, big.height, -1.0f, 2.0f);
    // Extents are mapped from a low of 0 so only the scale applies, not the offset.
    r.width = mapSpan(r.width, 0.0f, big.width, 0.0f, 2.0f);
    r.height = mapSpan(r.height, 0.0f, big.height, 0.0f, 2.0f);
    return r;
}

Rect mapRangeRect(Rect srcRect, Rect fromRect, Rect toRect)
{
    Rect r = fixUpRectInRect(srcRect, fromRect);
    r.x = mapSpan(r.x, fromRect.x, fromRect.width, toRect.x, toRect.width);
    r.y = mapSpan(r.y, fromRect.y, fromRect.height, toRect.y, toRect.height);
    r.width = mapSpan(r.width, 0.0f, fromRect.width, 0.0f, toRect.width);
    r.height = mapSpan(r.height, 0.0f, fromRect.height, 0.0f, toRect.height);
    // A flipped target frame gives a negative extent; hand back a normal one.
    return fixUpRect(r);
}

int cellRound(float x, int meshK)
{
    // Unit coordinates -1..1 span the meshK - 2 cells between the two ring vertices. Example,
    // meshK 10: k 8; x 0 gives p 4 and vertex 5; x -1 gives p 0 and vertex 0; x 1 gives p 8, past
    // 7.75, and vertex 9.
    const int k = meshK - 2;
    const float p = mapRange(x, -1.0f, 1.0f, 0.0f, float(k));
    // Written so that NaN, which names no position, takes the first vertex
    // rather than reaching the integer conversion below.
    if (!(p >= 0.25f))
        return 0;
    if (double(p) > double(k) - 0.25)
        return meshK - 1;
    return int(std::floor(double(p)) + 1.0);
}

Rect getCellRect(Rect srcRectUnit, int meshW, int meshH)
{
    const Rect f = mapRangeRect(srcRectUnit, unitRect, invertedUnitRect);
    // f's y runs downward after the flip, so its low edge f.y names the top row.
    const int left = cellRound(f.x, meshW);
    const int right = cellRound(f.x + f.width, meshW);
    const int bottom = cellRound(f.y, meshH);
    const int top = cellRound(f.y + f.height, meshH);
    return Rect{float(left), float(bottom), float(right - left), float(top - bottom)};
}

float cellV(int cell, int meshW)
{
    if (cell <= 0)
        return -1.0f;
    if (cell >= meshW - 1)
        return 1.0f;
    // Example, meshW 10, cell 5: mapRange(4.5, 0, 8, -1, 1) gives 0.125; cells 0 and 9 sit exactly
    // on -1 and 1.
    return mapRange(float(cell) - 0.5f, 0.0f, float(meshW - 2), -1.0f, 1.0f);
}

Rect quantizeRectCellwise(Rect srcRectUnit, Rect containerRect, int meshW, int meshH)
{
    const Rect cells = getCellRect(srcRectUnit, meshW, meshH);
    const float left = cellV(int(cells.x), meshW);
    const float right = cellV(int(cells.x + cells.width), meshW);
    const float bottom = cellV(int(cells.y), meshH);
    const float top = cellV(int(cells.y + cells.height), meshH);
    return mapRangeRect(Rect{left, bottom, right - left, top - bottom}, unitRect, containerRect);
}
