#pragma once

#include "geometry/Geometry.h"

#include <QImage>
#include <QString>
#include <memory>

struct PictureLevels;

// A decoded picture as the controller holds it. An unreadable file becomes
// an empty picture: a nominal size and no pixels (reads as transparent).
struct Picture {
    Size size;      // nominal size in pixels; 0 x 0 when the file is not a picture
    QImage pixels;  // Format_ARGB32_Premultiplied, top row first; null when empty

    // Filled on first use by the resampler and kept for the picture's life,
    // so every resample after the first costs what its destination costs.
    mutable std::shared_ptr<const PictureLevels> levels;
};

using PictureRef = std::shared_ptr<const Picture>;
