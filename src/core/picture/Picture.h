#pragma once

#include "geometry/Geometry.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// The heights of a picture whose file holds 16 bits a channel (a depth map):
// its green channel premultiplied by alpha, 0 to 65535, one value a pixel,
// rows top first. The relief reads them where the 8-bit pixels would lose
// all but 256 heights; colour comes from the 8-bit pixels where the picture
// has them, else from the heights (greyOfHeight).
struct HeightPlane {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> values;

    uint16_t at(int x, int y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

// A decoded picture as the controller holds it. An unreadable file becomes
// an empty picture: a nominal size and no pixels (reads as transparent). An
// opaque grey picture of 16 bits, or one taken in for its heights alone
// (DecodeOptions::heightsOnly), has its heights and no pixels: its colour is
// the heights' grey, rounded to 8 bits, wherever it is resampled.
struct Picture {
    Size size;      // nominal size in pixels; 0 x 0 when the file is not a picture
    QImage pixels;  // Format_ARGB32_Premultiplied, top row first; null when empty or heights alone
    // For a picture of 16 bits a channel, the size of its pixels where it
    // has them; null for 8-bit pictures, whose heights are the pixels' green
    // bytes.
    std::shared_ptr<const HeightPlane> heights;
};

using PictureRef = std::shared_ptr<const Picture>;

// The 8-bit grey a height held alone shows: the height over 257, rounded,
// which is the green byte an opaque grey pixel of that height has.
inline uint8_t greyOfHeight(uint16_t height)
{
    return uint8_t((unsigned(height) + 128) / 257);
}

// Whether the picture holds anything to show: pixels, or heights alone.
inline bool hasContent(const Picture &picture)
{
    return !picture.pixels.isNull() || picture.heights;
}
