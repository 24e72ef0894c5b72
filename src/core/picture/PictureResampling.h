#pragma once

#include "geometry/MeshGrid.h"
#include "geometry/Bitmap.h"
#include "geometry/Geometry.h"
#include "picture/Picture.h"

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Resampling of a picture into bitmaps of the size a mesh or the thumbnail
// needs. The picture's pixels are kept once with a pyramid of box-filtered
// half-size levels, so a resample costs what its destination costs and fine
// detail averages out instead of aliasing.

// A picture's pixels and its half-size levels, all premultiplied 0xAARRGGBB
// words in host order. Level k covers 2^k x 2^k pixels of level 0 (odd edges
// repeat their last row or column). Made once per picture and held beside
// it by whoever resamples it; read only after that (but for the kept
// resamples, which are guarded), so it may be shared between threads.
struct PictureLevels {
    Size size; // the picture's nominal size
    struct Level {
        int width = 0;
        int height = 0;
        int wordsPerRow = 0;
        const uint32_t *words = nullptr; // none for heights alone
    };
    QImage base;                                // level 0, shared with the picture
    std::vector<std::vector<uint32_t>> storage; // levels 1 and up
    std::vector<Level> levels;
    // A 16-bit picture's heights, level for level as the pixels and halved
    // alike; none for an 8-bit picture.
    struct HeightLevel {
        int width = 0;
        int height = 0;
        const uint16_t *values = nullptr; // rows `width` apart
    };
    std::shared_ptr<const HeightPlane> heightBase; // level 0, shared with the picture
    std::vector<std::vector<uint16_t>> heightStorage;
    std::vector<HeightLevel> heightLevels;
    // The last few whole-picture resamples. A selection drag asks for the
    // same thumbnail and coarse heightmap on every movement; a copy of the
    // earlier result is what a new resample would give, at a fraction of it.
    mutable std::vector<Bitmap> wholePictures;
    mutable std::mutex wholePicturesLock;
};

// Builds the levels of a decoded picture, sharing its pixels and heights; a
// picture without content has no levels, and resamples as transparent.
std::shared_ptr<const PictureLevels> buildPictureLevels(const Picture &picture);

// The level a resample of sourceWidth x sourceHeight level-0 pixels into
// width x height reads: the coarsest that keeps one and a half of its pixels
// per destination pixel on both axes, which holds the error against an exact
// area average under a grey level.
size_t sampledLevel(const PictureLevels &levels, double sourceWidth, double sourceHeight, int width, int height);

// The smallest power of two at least x, never above 2^30; x is read without
// its sign bit, so -1 gives 2^30.
int nextPowerOf2(int x);

// The whole picture, from its levels, stretched into a new width x height
// bitmap, with its heights when it has 16-bit ones. Sides below 1 are raised
// to 1. Null only when the bitmap could not be allocated.
BitmapPtr bitmapFromImage(const PictureLevels &levels, int width, int height);

// Part of the picture, given in unit coordinates with y upward ((0, 0, 1, 1)
// is the top-right quarter), clipped to the unit square, stretched into a new
// width x height bitmap.
BitmapPtr bitmapFromPartialImage(const PictureLevels &levels, Rect unitPartial, int width, int height);

// The whole picture at power-of-two sides (those of its own size rounded up),
// both halved together until neither exceeds maxEdge; each side at least 1.
BitmapPtr powerOf2BitmapFromImage(const PictureLevels &levels, int maxEdge);

// The longest side of the thumbnail the view shows.
constexpr int thumbnailMaxEdge = 256;

// The least size a picture standing at `standing` pixels must be decoded at
// for the first frame: the main heightmap at `budget` and the thumbnail,
// each with the source pixels per destination pixel the resampler reads.
QSize sourceSizeForFirstFrame(QSize standing, int budget);
