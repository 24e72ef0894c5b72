#include "BoardView/PictureResampling.h"

#include "BoardView/RectGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

PictureRef srcImage;
Size srcImageSize;
BitmapPtr heightmapBitmap;
BitmapPtr heightmapDetailBitmap;
BitmapPtr thumbnail;

namespace {

constexpr uint32_t kLanes = 0x00FF00FFu;
// Source pixels per destination pixel, at least, in the level sampled. A
// level pixel that straddles a footprint's edge is blurred across it; with
// two or more per footprint that error stays well under a grey level.
constexpr double kMinFootprint = 2.0;

// One half-size level: each word the mean of a 2 x 2 block, channels summed
// two at a time in 16-bit lanes. Rounding alternates between down and up in a
// checkerboard so that repeated halving does not drift the mean.
void halveLevel(const PictureLevels::Level &src, std::vector<uint32_t> &dst, int w2, int h2)
{
    dst.resize(size_t(w2) * size_t(h2));
    const int pairs = src.width / 2;  // columns with two source words
    for (int j = 0; j < h2; ++j) {
        const uint32_t *r0 = src.words + size_t(2 * j) * size_t(src.wordsPerRow);
        const uint32_t *r1 = 2 * j + 1 < src.height ? r0 + src.wordsPerRow : r0;
        uint32_t *out = dst.data() + size_t(j) * size_t(w2);
        const auto block = [&](int i, int c0, int c1) {
            const uint32_t a = r0[c0], b = r0[c1], c = r1[c0], d = r1[c1];
            const uint32_t round = ((i ^ j) & 1) ? 0x00010001u : 0x00020002u;
            const uint32_t lo = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + round;
            const uint32_t hi = ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) +
                                ((d >> 8) & kLanes) + round;
            out[i] = ((lo >> 2) & kLanes) | (((hi >> 2) & kLanes) << 8);
        };
        for (int i = 0; i < pairs; ++i)
            block(i, 2 * i, 2 * i + 1);
        if (pairs < w2)
            block(pairs, src.width - 1, src.width - 1);
    }
}

const PictureLevels *levelsOf(const Picture &picture)
{
    if (picture.pixels.isNull())
        return nullptr;
    if (!picture.levels)
        picture.levels = buildPictureLevels(picture.pixels);
    return picture.levels.get();
}

// Filter taps along one axis: destination i reads `count[i]` source indices
// from `first[i]` with the weights at `weights[offset[i]]`, summing to 1.
struct AxisTaps {
    std::vector<int> first, count, offset;
    std::vector<float> weights;
    int maxCount = 0;
};

// Destination pixel i covers [start + i*step, start + (i+1)*step) of a source
// axis of n pixels. A footprint of a pixel or more is area-averaged (box);
// a smaller one interpolates linearly between pixel centres. Footprints are
// clipped to the source, so nothing outside the picture is read.
AxisTaps makeTaps(double start, double step, int dstN, int n)
{
    AxisTaps t;
    t.first.resize(size_t(dstN));
    t.count.resize(size_t(dstN));
    t.offset.resize(size_t(dstN));
    t.weights.reserve(size_t(dstN) * size_t(std::min(std::ceil(step) + 2.0, double(n) + 1.0)));
    const double limit = double(n);
    for (int i = 0; i < dstN; ++i) {
        t.offset[size_t(i)] = int(t.weights.size());
        int first = 0;
        int count = 0;
        const auto add = [&](int c, double w) {
            if (count > 0 && first + count - 1 == c) {
                t.weights.back() += float(w);
                return;
            }
            if (count == 0)
                first = c;
            t.weights.push_back(float(w));
            ++count;
        };
        const double a = std::clamp(start + double(i) * step, 0.0, limit);
        const double b = std::clamp(start + double(i + 1) * step, 0.0, limit);
        if (step >= 1.0 && b - a > 1e-9) {
            const int c0 = std::min(int(std::floor(a)), n - 1);
            const int c1 = std::max(c0, std::min(int(std::ceil(b)) - 1, n - 1));
            const double span = b - a;
            for (int c = c0; c <= c1; ++c) {
                const double overlap = std::min(b, double(c + 1)) - std::max(a, double(c));
                if (overlap > 0.0)
                    add(c, overlap / span);
            }
            if (count == 0)
                add(c0, 1.0);
        } else {
            const double centre = std::clamp(start + (double(i) + 0.5) * step - 0.5, 0.0, limit - 1.0);
            const int c0 = int(std::floor(centre));
            const int c1 = std::min(c0 + 1, n - 1);
            const double f = centre - double(c0);
            add(c0, 1.0 - f);
            if (f > 0.0)
                add(c1, f);
        }
        t.first[size_t(i)] = first;
        t.count[size_t(i)] = count;
        t.maxCount = std::max(t.maxCount, count);
    }
    return t;
}

// Horizontal pass over one source row into floats, alpha, red, green, blue.
void filterRow(const uint32_t *row, const AxisTaps &tx, float *out)
{
    const size_t dstW = tx.first.size();
    for (size_t i = 0; i < dstW; ++i) {
        const uint32_t *p = row + tx.first[i];
        const float *w = tx.weights.data() + tx.offset[i];
        float a = 0, r = 0, g = 0, b = 0;
        for (int k = 0; k < tx.count[i]; ++k) {
            const uint32_t v = p[k];
            a += w[k] * float(v >> 24);
            r += w[k] * float((v >> 16) & 0xFF);
            g += w[k] * float((v >> 8) & 0xFF);
            b += w[k] * float(v & 0xFF);
        }
        out[4 * i + 0] = a;
        out[4 * i + 1] = r;
        out[4 * i + 2] = g;
        out[4 * i + 3] = b;
    }
}

inline uint8_t toByte(float v)
{
    return uint8_t(std::min(255.0f, v + 0.5f));
}

// Draws the source rectangle (level-0 pixels, y down from the top row) over
// the whole bitmap.
void drawLevels(const PictureLevels &pl, double sx, double sy, double sw, double sh, Bitmap &dst)
{
    const PictureLevels::Level &base = pl.levels.front();
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sw) || !std::isfinite(sh))
        return;
    if (sw < 0)
        sx += sw, sw = -sw;
    if (sh < 0)
        sy += sh, sh = -sh;
    // The coarsest level that keeps kMinFootprint pixels per destination pixel.
    size_t level = 0;
    while (level + 1 < pl.levels.size() && sw / std::ldexp(1.0, int(level) + 1) >= kMinFootprint * dst.width &&
           sh / std::ldexp(1.0, int(level) + 1) >= kMinFootprint * dst.height)
        ++level;
    const PictureLevels::Level &lv = pl.levels[level];
    const double scale = std::ldexp(1.0, -int(level));
    // Keep positions finite and modest before they become indices.
    const double bound = 4.0 * double(std::max(base.width, base.height));
    sx = std::clamp(sx, -bound, bound);
    sy = std::clamp(sy, -bound, bound);
    sw = std::min(sw, bound);
    sh = std::min(sh, bound);

    const AxisTaps tx = makeTaps(sx * scale, sw * scale / dst.width, dst.width, lv.width);
    const AxisTaps ty = makeTaps(sy * scale, sh * scale / dst.height, dst.height, lv.height);

    // Filtered source rows, kept in a ring: the rows a destination row needs
    // are consecutive and only move forward.
    const size_t rowFloats = size_t(dst.width) * 4;
    const int ringSize = ty.maxCount;
    std::vector<float> cache(rowFloats * size_t(ringSize));
    std::vector<int> cachedRow(size_t(ringSize), -1);
    std::vector<float> acc(rowFloats);

    for (int j = 0; j < dst.height; ++j) {
        const float *w = ty.weights.data() + ty.offset[size_t(j)];
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int k = 0; k < ty.count[size_t(j)]; ++k) {
            const int r = ty.first[size_t(j)] + k;
            float *filtered = cache.data() + rowFloats * size_t(r % ringSize);
            if (cachedRow[size_t(r % ringSize)] != r) {
                filterRow(lv.words + size_t(r) * size_t(lv.wordsPerRow), tx, filtered);
                cachedRow[size_t(r % ringSize)] = r;
            }
            const float wk = w[k];
            for (size_t e = 0; e < rowFloats; ++e)
                acc[e] += wk * filtered[e];
        }
        uint8_t *out = dst.pixel(0, j);
        for (size_t e = 0; e < rowFloats; ++e)
            out[e] = toByte(acc[e]);
    }
}

BitmapPtr makeBitmap(int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width > INT_MAX / 4)
        return nullptr;
    try {
        auto bitmap = std::make_unique<Bitmap>();
        bitmap->width = width;
        bitmap->height = height;
        bitmap->bytesPerRow = width * 4;
        bitmap->data.assign(size_t(bitmap->bytesPerRow) * size_t(height), 0);
        return bitmap;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// The picture's rectangle `src` (picture units, origin bottom-left) into a
// new bitmap. A picture without pixels draws as transparent black.
BitmapPtr drawPicture(const Picture &image, Rect src, int width, int height)
{
    BitmapPtr bitmap = makeBitmap(width, height);
    const PictureLevels *pl = bitmap ? levelsOf(image) : nullptr;
    if (!pl || pl->levels.empty())
        return bitmap;
    const PictureLevels::Level &base = pl->levels.front();
    // The nominal size may differ from the pixel count (a picture with a
    // resolution); an unusable one falls back to the pixels.
    const double nominalW = image.size.width > 0 ? double(image.size.width) : double(base.width);
    const double nominalH = image.size.height > 0 ? double(image.size.height) : double(base.height);
    const double kx = double(base.width) / nominalW;
    const double ky = double(base.height) / nominalH;
    const double top = nominalH - (double(src.y) + double(src.height));
    drawLevels(*pl, double(src.x) * kx, top * ky, double(src.width) * kx, double(src.height) * ky, *bitmap);
    return bitmap;
}

} // namespace

std::shared_ptr<const PictureLevels> buildPictureLevels(const QImage &pixels)
{
    auto pl = std::make_shared<PictureLevels>();
    pl->base = pixels.format() == QImage::Format_ARGB32_Premultiplied
                   ? pixels
                   : pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    PictureLevels::Level level;
    level.width = pl->base.width();
    level.height = pl->base.height();
    level.wordsPerRow = int(pl->base.bytesPerLine() / 4);
    level.words = reinterpret_cast<const uint32_t *>(pl->base.constBits());
    if (pl->base.isNull() || level.width < 1 || level.height < 1)
        return pl;
    // Sized up front: the levels point into these buffers.
    int count = 0;
    for (int w = level.width, h = level.height; w > 1 || h > 1; w = (w + 1) / 2, h = (h + 1) / 2)
        ++count;
    pl->storage.resize(size_t(count));
    pl->levels.push_back(level);
    for (int k = 0; k < count; ++k) {
        const PictureLevels::Level &prev = pl->levels.back();
        PictureLevels::Level next;
        next.width = (prev.width + 1) / 2;
        next.height = (prev.height + 1) / 2;
        next.wordsPerRow = next.width;
        halveLevel(prev, pl->storage[size_t(k)], next.width, next.height);
        next.words = pl->storage[size_t(k)].data();
        pl->levels.push_back(next);
    }
    return pl;
}

int nextPowerOf2(int x)
{
    const uint32_t v = uint32_t(x) & 0x7FFFFFFFu;
    uint32_t p = 1;
    while (p < v && p < (1u << 30))
        p <<= 1;
    return int(p);
}

BitmapPtr bitmapFromImage(const Picture &image, int width, int height)
{
    return drawPicture(image, Rect{0, 0, image.size.width, image.size.height}, width, height);
}

BitmapPtr bitmapFromPartialImage(const Picture &image, Rect unitPartial, int width, int height)
{
    const Rect src = mapRangeRect(unitPartial, unitRect, Rect{0, 0, image.size.width, image.size.height});
    return drawPicture(image, src, width, height);
}

BitmapPtr bitmap2FromImage(const Picture &image, int maxEdge)
{
    const auto side = [](float v) { return std::isfinite(v) && v > 0 ? int(std::min(v, float(INT_MAX / 2))) : 0; };
    int dstWidth = nextPowerOf2(side(image.size.width));
    int dstHeight = nextPowerOf2(side(image.size.height));
    while ((dstWidth > maxEdge || dstHeight > maxEdge) && (dstWidth > 1 || dstHeight > 1)) {
        dstWidth /= 2;
        dstHeight /= 2;
    }
    return bitmapFromImage(image, std::max(dstWidth, 1), std::max(dstHeight, 1));
}
