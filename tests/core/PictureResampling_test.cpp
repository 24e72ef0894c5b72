#include "picture/PictureResampling.h"

#include <gtest/gtest.h>

#include <QColor>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

namespace {

Picture makePicture(const QImage &image)
{
    Picture p;
    p.pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    p.size = Size{float(image.width()), float(image.height())};
    return p;
}

// A picture of the given nominal size without pixels, enough for size rules.
Picture sizeOnly(float w, float h)
{
    Picture p;
    p.size = Size{w, h};
    return p;
}

// Quarters: top-left red, top-right green, bottom-left blue, bottom-right white.
Picture quarters(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            img.setPixel(x, y, bottom ? (right ? 0xFFFFFFFFu : 0xFF0000FFu) : (right ? 0xFF00FF00u : 0xFFFF0000u));
        }
    return makePicture(img);
}

uint32_t argbAt(const Bitmap &b, int x, int y)
{
    const uint8_t *p = b.pixel(x, y);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The exact area average of the source rectangle (pixels, y down) over each
// destination pixel, in double precision, of the channel at byte `channel` of
// a bitmap pixel (0 alpha, 1 red, 2 green, 3 blue), read from the stored,
// premultiplied words.
std::vector<double> exactAverage(const std::function<double(int, int)> &value, double sx, double sy, double sw,
                                 double sh, int dw, int dh)
{
    std::vector<double> out(size_t(dw) * dh);
    const double fx = sw / dw, fy = sh / dh;
    for (int j = 0; j < dh; ++j)
        for (int i = 0; i < dw; ++i) {
            const double x0 = sx + i * fx, x1 = x0 + fx, y0 = sy + j * fy, y1 = y0 + fy;
            double sum = 0;
            for (int y = int(std::floor(y0)); y < int(std::ceil(y1)); ++y) {
                for (int x = int(std::floor(x0)); x < int(std::ceil(x1)); ++x) {
                    const double w = (std::min(x1, x + 1.0) - std::max(x0, double(x))) *
                                     (std::min(y1, y + 1.0) - std::max(y0, double(y)));
                    sum += w * value(x, y);
                }
            }
            out[size_t(j) * dw + i] = sum / (fx * fy);
        }
    return out;
}

std::vector<double> exactAverage(const QImage &img, double sx, double sy, double sw, double sh, int dw, int dh,
                                 int channel = 2)
{
    const int shift = 8 * (3 - channel);
    const auto value = [&](int x, int y) {
        return double((reinterpret_cast<const uint32_t *>(img.constScanLine(y))[x] >> shift) & 0xFF);
    };
    return exactAverage(value, sx, sy, sw, sh, dw, dh);
}

double meanAbsGreenDiff(const Bitmap &b, const std::vector<double> &exact, double *maxDiff)
{
    double sum = 0;
    *maxDiff = 0;
    for (int j = 0; j < b.height; ++j)
        for (int i = 0; i < b.width; ++i) {
            const double d = std::abs(b.pixel(i, j)[2] - exact[size_t(j) * b.width + i]);
            sum += d;
            *maxDiff = std::max(*maxDiff, d);
        }
    return sum / (double(b.width) * b.height);
}

} // namespace

TEST(PictureResampling, NextPowerOf2)
{
    struct Case { int x, expected; };
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {256, 256}, {257, 512},
                          {1 << 30, 1 << 30}, {(1 << 30) - 1, 1 << 30}, {-1, 1 << 30}, {INT_MIN + 3, 4}};
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, nextPowerOf2(c.x)) << c.x;
}

TEST(PictureResampling, ThumbnailSizes)
{
    struct Case { float w, h; int maxEdge, expectedW, expectedH; };
    const Case cases[] = {
        {1000, 600, 256, 256, 256}, {1000, 300, 256, 256, 128}, {200, 100, 256, 256, 128},
        {100, 100, 256, 128, 128},  {300, 300, 256, 256, 256},  {255.9f, 10.2f, 256, 256, 16},
        // Elongated pictures keep a side of at least 1 instead of halving to 0.
        {512, 1, 256, 256, 1}, {1, 10000, 256, 1, 256}, {0, 0, 256, 1, 1}, {64, 64, -5, 1, 1},
    };
    for (const Case &c : cases) {
        const BitmapPtr b = powerOf2BitmapFromImage(*buildPictureLevels(sizeOnly(c.w, c.h)), c.maxEdge);
        ASSERT_NE(nullptr, b) << c.w << " x " << c.h;
        EXPECT_EQ(c.expectedW, b->width) << c.w << " x " << c.h;
        EXPECT_EQ(c.expectedH, b->height) << c.w << " x " << c.h;
        EXPECT_GE(b->bytesPerRow, 4 * b->width);
        EXPECT_GE(b->data.size(), size_t(b->bytesPerRow) * b->height);
    }
}

TEST(PictureResampling, SidesBelowOneAreRaised)
{
    const std::shared_ptr<const PictureLevels> wide =
        buildPictureLevels(makePicture(QImage(10000, 1, QImage::Format_ARGB32_Premultiplied)));
    for (auto [w, h] : {std::pair{0, 5}, std::pair{7, 0}, std::pair{-3, -3}}) {
        const BitmapPtr b = bitmapFromImage(*wide, w, h);
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(std::max(w, 1), b->width);
        EXPECT_EQ(std::max(h, 1), b->height);
    }
}

TEST(PictureResampling, BytesAreAlphaRedGreenBlueAndTransparentIsZero)
{
    QImage img(40, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(0xFF102030u);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            img.setPixel(x, y, qPremultiply(qRgba(200, 180, 160, 0)));
    const BitmapPtr b = bitmapFromImage(*buildPictureLevels(makePicture(img)), 4, 2);
    ASSERT_NE(nullptr, b);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(0u, argbAt(*b, 0, y));
        EXPECT_EQ(0u, argbAt(*b, 1, y));
        const uint8_t *p = b->pixel(3, y);
        EXPECT_EQ(0xFF, p[0]);
        EXPECT_EQ(0x10, p[1]);
        EXPECT_EQ(0x20, p[2]);
        EXPECT_EQ(0x30, p[3]);
    }

    // A picture without pixels resamples to transparent black.
    const BitmapPtr none = bitmapFromImage(*buildPictureLevels(sizeOnly(128, 128)), 8, 8);
    ASSERT_NE(nullptr, none);
    for (uint8_t byte : none->data)
        ASSERT_EQ(0, byte);
}

TEST(PictureResampling, PartialImageIsYUpAndClipped)
{
    const std::shared_ptr<const PictureLevels> levels = buildPictureLevels(quarters(64, 48));
    struct Case { Rect unit; uint32_t expected; };
    const Case cases[] = {
        {{0, 0, 1, 1}, 0xFF00FF00u},     // top right
        {{-1, 0, 1, 1}, 0xFFFF0000u},    // top left
        {{-1, -1, 1, 1}, 0xFF0000FFu},   // bottom left
        {{1, -1, -1, 1}, 0xFFFFFFFFu},   // bottom right, dragged leftward
        {{0, 0, 5, 5}, 0xFF00FF00u},     // beyond the square: only its inside
    };
    for (const Case &c : cases) {
        const BitmapPtr b = bitmapFromPartialImage(*levels, c.unit, 7, 5);
        ASSERT_NE(nullptr, b);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(c.expected, argbAt(*b, x, y)) << "unit rect (" << c.unit.x << ", " << c.unit.y << ") at " << x << "," << y;
    }

    const BitmapPtr whole = bitmapFromImage(*levels, 8, 6);
    const BitmapPtr unit = bitmapFromPartialImage(*levels, Rect{-1, -1, 2, 2}, 8, 6);
    EXPECT_EQ(whole->data, unit->data);
    EXPECT_EQ(0xFFFF0000u, argbAt(*whole, 0, 0));
    EXPECT_EQ(0xFFFFFFFFu, argbAt(*whole, 7, 5));
}

TEST(PictureResampling, FineDetailAveragesLikeTheExactAreaAverage)
{
    // A one-pixel checkerboard: point sampling would give black or white.
    QImage checker(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            checker.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    const BitmapPtr grey = bitmapFromImage(*buildPictureLevels(makePicture(checker)), 10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_NEAR(127.5, grey->pixel(x, y)[2], 1.5) << x << "," << y;

    // Noise on a gradient, at ratios that are not powers of two, whole and in
    // part: an offset, a flip or a missing row would show up here.
    QImage img(333, 211, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(7);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int g = std::clamp(int(x * 0.5 + y * 0.3) + int(rng() % 61) - 30, 0, 255);
            img.setPixel(x, y, qRgb(g / 2, g, 255 - g));
        }
    const Picture pic = makePicture(img);
    const std::shared_ptr<const PictureLevels> levels = buildPictureLevels(pic);
    double maxDiff = 0;

    const BitmapPtr whole = bitmapFromImage(*levels, 37, 23);
    EXPECT_LE(meanAbsGreenDiff(*whole, exactAverage(img, 0, 0, 333, 211, 37, 23), &maxDiff), 1.0);
    EXPECT_LE(maxDiff, 8.0);

    // Unit (0, 0, 1, 1) is the top-right quarter: pixels from (166.5, 0).
    const BitmapPtr quarter = bitmapFromPartialImage(*levels, Rect{0, 0, 1, 1}, 29, 17);
    EXPECT_LE(meanAbsGreenDiff(*quarter, exactAverage(img, 166.5, 0, 166.5, 105.5, 29, 17), &maxDiff), 1.0);
    EXPECT_LE(maxDiff, 8.0);

    // The levels hold the picture's own pixels, not a copy of them.
    EXPECT_EQ(levels->base.constBits(), pic.pixels.constBits());
}

TEST(PictureResampling, ReductionsFromTheFullPictureAreExactInEveryChannel)
{
    // Independent noise in every channel, translucent, premultiplied: a
    // swapped channel or pixel, a lost edge column or a skewed weight shows.
    QImage img(150, 400, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(11);
    for (int y = 0; y < img.height(); ++y) {
        auto *row = reinterpret_cast<uint32_t *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const uint32_t alpha = 64 + rng() % 192;
            row[x] = alpha << 24 | (rng() % (alpha + 1)) << 16 | (rng() % (alpha + 1)) << 8 | rng() % (alpha + 1);
        }
    }
    const std::shared_ptr<const PictureLevels> levels = buildPictureLevels(makePicture(img));
    // Sizes that keep to the full picture (under three pixels a destination
    // pixel on one axis), where the result is the exact area average rounded.
    const struct {
        Rect unit; // y up
        double sx, sy, sw, sh;
        int dw, dh;
    } cases[] = {
        {{-1, -1, 2, 2}, 0, 0, 150, 400, 77, 161},           // rows weighed together first
        {{-1, -1, 2, 2}, 0, 0, 150, 400, 77, 5},             // eighty rows a destination row
        {{-0.5f, 0.3f, 1.1f, 0.4f}, 37.5, 60, 82.5, 80, 61, 29}, // fractional edges
    };
    for (const auto &c : cases) {
        const BitmapPtr b = bitmapFromPartialImage(*levels, c.unit, c.dw, c.dh);
        ASSERT_NE(nullptr, b);
        for (int channel = 0; channel < 4; ++channel) {
            const std::vector<double> exact = exactAverage(img, c.sx, c.sy, c.sw, c.sh, c.dw, c.dh, channel);
            for (int j = 0; j < c.dh; ++j)
                for (int i = 0; i < c.dw; ++i)
                    ASSERT_NEAR(exact[size_t(j) * c.dw + i], b->pixel(i, j)[channel], 0.6)
                        << c.dw << "x" << c.dh << " channel " << channel << " at " << i << "," << j;
        }
    }
}

// A 16-bit picture's heights go through the pixels' own taps and levels:
// from the full picture the exact area average rounded, through the pyramid
// what the same heights at 8 bits give; the pixels come out as they would
// without heights.
TEST(PictureResampling, SixteenBitHeightsFollowThePixels)
{
    QImage img(150, 400, QImage::Format_ARGB32_Premultiplied);
    auto plane = std::make_shared<HeightPlane>();
    plane->width = img.width();
    plane->height = img.height();
    std::mt19937 rng(5);
    for (int y = 0; y < img.height(); ++y) {
        auto *row = reinterpret_cast<uint32_t *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const uint16_t height = uint16_t(std::clamp(int(x * 200 + y * 60) + int(rng() % 8001) - 4000, 0, 65535));
            plane->values.push_back(height);
            row[x] = 0xFF000000u | uint32_t((height + 128) / 257) << 8;
        }
    }
    const std::shared_ptr<const PictureLevels> narrow = buildPictureLevels(makePicture(img));
    Picture wideHeights = makePicture(img);
    wideHeights.heights = plane;
    const std::shared_ptr<const PictureLevels> wide = buildPictureLevels(wideHeights);
    const auto height = [&](int x, int y) { return double(plane->at(x, y)); };
    const struct {
        Rect unit; // y up
        double sx, sy, sw, sh;
        int dw, dh;
        bool fromFullPicture;
    } cases[] = {
        {{-1, -1, 2, 2}, 0, 0, 150, 400, 150, 400, true},            // one a pixel
        {{-1, -1, 2, 2}, 0, 0, 150, 400, 77, 161, true},
        {{-0.5f, 0.3f, 1.1f, 0.4f}, 37.5, 60, 82.5, 80, 61, 29, true}, // fractional edges
        {{-1, -1, 2, 2}, 0, 0, 150, 400, 9, 13, false},                // through the levels
        {{-1, -1, 2, 2}, 0, 0, 150, 400, 300, 800, true},              // enlarged
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dw << "x" << c.dh);
        const BitmapPtr b = bitmapFromPartialImage(*wide, c.unit, c.dw, c.dh);
        const BitmapPtr plain = bitmapFromPartialImage(*narrow, c.unit, c.dw, c.dh);
        ASSERT_TRUE(b && plain);
        EXPECT_TRUE(plain->heights.empty());
        EXPECT_EQ(b->data, plain->data);
        ASSERT_EQ(b->heights.size(), size_t(c.dw) * size_t(c.dh));
        if (c.dw > 150) {
            // Between pixel centres, linearly: destination pixel 101 of 300
            // stands at 50.25 source pixels, row 401 of 800 at 200.25.
            const double top = 0.75 * height(50, 200) + 0.25 * height(51, 200);
            const double bottom = 0.75 * height(50, 201) + 0.25 * height(51, 201);
            EXPECT_EQ(b->heights[0], plane->at(0, 0));
            EXPECT_NEAR(b->heights[size_t(c.dw) * 401 + 101], 0.75 * top + 0.25 * bottom, 0.6);
            continue;
        }
        const std::vector<double> exact =
            c.fromFullPicture ? exactAverage(height, c.sx, c.sy, c.sw, c.sh, c.dw, c.dh) : std::vector<double>();
        for (int j = 0; j < c.dh; ++j)
            for (int i = 0; i < c.dw; ++i) {
                const double value = b->heights[size_t(j) * size_t(c.dw) + size_t(i)];
                if (c.fromFullPicture)
                    ASSERT_NEAR(exact[size_t(j) * c.dw + i], value, 0.6) << i << "," << j;
                else
                    ASSERT_NEAR(value / 257.0, plain->pixel(i, j)[2], 1.0) << i << "," << j;
            }
    }
}

TEST(PictureResampling, EnlargingInterpolatesBetweenPixels)
{
    QImage img(2, 1, QImage::Format_ARGB32_Premultiplied);
    img.setPixel(0, 0, 0xFF000000u);
    img.setPixel(1, 0, 0xFFFFFFFFu);
    const BitmapPtr b = bitmapFromImage(*buildPictureLevels(makePicture(img)), 8, 3);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(0, b->pixel(0, y)[2]);
        EXPECT_EQ(255, b->pixel(7, y)[2]);
        for (int x = 1; x < 8; ++x)
            EXPECT_LE(b->pixel(x - 1, y)[2], b->pixel(x, y)[2]);
        EXPECT_GT(b->pixel(3, y)[2], 0);
        EXPECT_LT(b->pixel(3, y)[2], 255);
    }
}
