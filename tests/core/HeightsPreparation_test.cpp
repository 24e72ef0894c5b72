/*
 * Tests the height preparation steps on row-major float grids, with heights and thresholds
 * measured in steps of one 8-bit grey. removeTerraces must turn the staircase of a rounded gentle
 * ramp back into a slope, while leaving level ground and tall steps alone. smoothHeights and
 * smoothKeepingEdges must keep level ground, spread a point by sigma and treat rows and columns
 * alike, and the edge-keeping blur must also flatten grain without softening a step. applyTone,
 * settledLevels over buildPictureLevels, and resolutionGrid are checked against hand-worked
 * numbers.
 */
#include "heights/HeightsPreparation.h"
#include "picture/PictureResampling.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <random>
#include <vector>

namespace {

// One grey level of an 8-bit picture; heights and thresholds in these tests are multiples of it.
constexpr float greyStep = 1.0f / 255.0f;

double rootMeanSquare(const std::vector<double> &errors)
{
    double sum = 0.0;
    for (const double e : errors)
        sum += e * e;
    // Root mean square of the errors, in the units they were pushed in, here grey levels.
    return std::sqrt(sum / double(errors.size()));
}

// A gentle ramp from 0 to 40 grey levels over 1200 columns, as an 8-bit
// picture holds it (rounded to whole greys), a few rows deep.
struct Ramp {
    int width = 1200;
    int height = 3;
    std::vector<float> heights;
    // Exact height in grey levels, from 0 at column 0 to 40 at column 1199, about 30 columns to
    // each grey.
    double truthAt(int x) const { return 40.0 * x / (width - 1); }
};

Ramp gentleRamp()
{
    Ramp ramp;
    for (int y = 0; y < ramp.height; ++y)
        for (int x = 0; x < ramp.width; ++x)
            ramp.heights.push_back(float(std::lround(ramp.truthAt(x))) * greyStep);
    return ramp;
}

} // namespace

TEST(HeightsPreparation, TerracesOfAGentleSlopeBecomeTheSlopeWithinEachGreyLevel)
{
    Ramp ramp = gentleRamp();
    const std::vector<float> staircase = ramp.heights;
    removeTerraces(ramp.heights.data(), ramp.width, ramp.height, greyStep);
    std::vector<double> errors, stairErrors;
    for (int y = 0; y < ramp.height; ++y)
        for (int x = 0; x < ramp.width; ++x) {
            const size_t k = size_t(y) * size_t(ramp.width) + size_t(x);
            const double level = double(ramp.heights[k]) / greyStep;
            const double grey = double(staircase[k]) / greyStep;
            // Each cell may move at most half a grey from its rounded value, so it stays within
            // the grey level the picture gave it.
            EXPECT_LE(std::fabs(level - grey), 0.5 + 1e-3) << "column " << x;
            errors.push_back(level - ramp.truthAt(x));
            stairErrors.push_back(grey - ramp.truthAt(x));
        }
    // Rounding errors spread evenly over half a grey each way have an RMS near 1 / √12, about
    // 0.29, above the 0.25 the staircase is checked against; the prepared heights must come within
    // 0.05.
    EXPECT_LT(rootMeanSquare(errors), 0.05);
    EXPECT_GT(rootMeanSquare(stairErrors), 0.25); // the staircase it started as
}

TEST(HeightsPreparation, LevelGroundAndTallStepsKeepTheirHeights)
{
    // A plateau of one grey beside a step of 60 greys, and grain that steps
    // up and down by one grey from cell to cell: no slope anywhere, so no
    // cell moves.
    const int width = 40, height = 20;
    std::vector<float> heights(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Columns 0 to 19 stand at grey 100 and columns 20 to 39 at grey 160, a step of 60
            // greys.
            int grey = x < 20 ? 100 : 160;
            if (y >= 10 && x < 20)
                grey += (x + y) % 2; // a checkerboard of greys 100 and 101
            heights[size_t(y) * size_t(width) + size_t(x)] = float(grey) * greyStep;
        }
    std::vector<float> prepared = heights;
    removeTerraces(prepared.data(), width, height, greyStep);
    for (size_t k = 0; k < heights.size(); ++k)
        EXPECT_FLOAT_EQ(prepared[k], heights[k]) << "cell " << k % width << ", " << k / width;
}

TEST(HeightsPreparation, GaussianKeepsLevelGroundAndSpreadsAPointBySigma)
{
    // At sigma 20 the 201-cell side still reaches five sigmas either side of the centre, so little
    // of the point's weight falls off the grid.
    for (const double sigma : {0.3, 1.0, 2.0, 6.0, 20.0}) {
        SCOPED_TRACE(sigma);
        const int side = 201;
        std::vector<float> level(size_t(side) * size_t(side), 0.25f);
        smoothHeights(level.data(), side, side, sigma);
        // A level field must stay within 1e-5 of 0.25 everywhere, borders included.
        for (const float z : level)
            ASSERT_NEAR(z, 0.25f, 1e-5f);

        std::vector<float> point(size_t(side) * size_t(side), 0.0f);
        // A unit spike at the centre cell (100, 100).
        point[size_t(side / 2) * size_t(side) + size_t(side / 2)] = 1.0f;
        smoothHeights(point.data(), side, side, sigma);
        double total = 0.0, spread = 0.0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const double z = point[size_t(y) * size_t(side) + size_t(x)];
                total += z;
                // The second moment along x only; for a Gaussian it equals sigma squared.
                spread += z * double((x - side / 2) * (x - side / 2));
            }
        // The blur must keep the spike's total weight within 1e-3 of 1.
        EXPECT_NEAR(total, 1.0, 1e-3);
        // Narrow blurs are sampled, so their spread is near, not at, sigma.
        EXPECT_NEAR(std::sqrt(spread / total), sigma, std::max(0.1, 0.05 * sigma));
    }
}

// Along the rows the blurs work on blocks of rows turned on their side, down
// the columns a row at a time, large pictures on two threads: at any size,
// and in the last block of rows,
// a picture turned over must blur to the turned-over blur, and a picture
// that varies only down the columns (or only along the rows) must keep
// doing so.
TEST(HeightsPreparation, BlursTreatRowsAndColumnsAlikeAtAnySize)
{
    // Each shape appears with its transpose, single rows and columns included, and 301 by 263 is
    // the largest picture tried.
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {5, 3}, {17, 33}, {33, 17}, {40, 7}, {7, 40}, {301, 263}};
    // Fixed seeds keep the random pictures the same on every run.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> grey(0.0f, 1.0f);
    for (const auto size : sizes)
        for (const double sigma : {0.3, 2.0, 7.0}) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", sigma " << sigma);
            const int w = size.width, h = size.height;
            std::vector<float> picture(size_t(w) * size_t(h)), turned(picture.size());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    turned[size_t(x) * size_t(h) + size_t(y)] = picture[size_t(y) * size_t(w) + size_t(x)] = grey(random);
            smoothHeights(picture.data(), w, h, sigma);
            // The turned picture is blurred as h wide by w high.
            smoothHeights(turned.data(), h, w, sigma);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_NEAR(turned[size_t(x) * size_t(h) + size_t(y)], picture[size_t(y) * size_t(w) + size_t(x)], 1e-5f)
                        << "cell " << x << ", " << y;

            for (const bool alongColumns : {true, false}) {
                std::vector<float> stripes(size_t(w) * size_t(h));
                std::vector<float> values(size_t(std::max(w, h)));
                for (float &value : values)
                    value = grey(random) < 0.5f ? 0.2f : 0.7f; // steps the edge-keeping blur keeps
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        stripes[size_t(y) * size_t(w) + size_t(x)] = values[size_t(alongColumns ? y : x)];
                smoothKeepingEdges(stripes.data(), w, h, sigma, 3.0f * greyStep);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // The reference is the row's first cell when the rows are uniform,
                        // otherwise the column's top cell.
                        const float first = alongColumns ? stripes[size_t(y) * size_t(w)] : stripes[size_t(x)];
                        ASSERT_NEAR(stripes[size_t(y) * size_t(w) + size_t(x)], first, 1e-6f)
                            << (alongColumns ? "row " : "column ") << (alongColumns ? y : x) << " varies, at cell " << x
                            << ", " << y;
                    }
            }
        }
}

TEST(HeightsPreparation, EdgeKeepingFlattensGrainAndKeepsAStep)
{
    const int width = 120, height = 80;
    std::mt19937 random(7);
    // The grain has a standard deviation of 3 greys, the same as the edge-keeping threshold passed
    // below.
    std::normal_distribution<float> grain(0.0f, 3.0f * greyStep);
    std::vector<float> heights(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            heights[size_t(y) * size_t(width) + size_t(x)] = (x < width / 2 ? 80.0f : 140.0f) * greyStep + grain(random);
    std::vector<float> kept = heights;
    smoothKeepingEdges(kept.data(), width, height, 4.0, 3.0f * greyStep);
    std::vector<float> blurred = heights;
    smoothHeights(blurred.data(), width, height, 4.0);
    std::vector<double> keptErrors, grainErrors, blurredAtStep, keptAtStep;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t k = size_t(y) * size_t(width) + size_t(x);
            const double truth = x < width / 2 ? 80.0 : 140.0;
            // Cells within 3 columns of the step measure how well the step is kept; cells more
            // than 10 from every border measure the grain; the rest are skipped.
            if (std::abs(x - width / 2) <= 3) {
                keptAtStep.push_back(kept[k] / greyStep - truth);
                blurredAtStep.push_back(blurred[k] / greyStep - truth);
            } else if (x > 10 && x < width - 10 && y > 10 && y < height - 10) {
                keptErrors.push_back(kept[k] / greyStep - truth);
                grainErrors.push_back(heights[k] / greyStep - truth);
            }
        }
    // The edge-keeping blur must cut the grain's RMS error by more than a factor of 3 and keep the
    // step within 3 greys, where the plain blur of the same sigma misses it by more than 10.
    EXPECT_LT(rootMeanSquare(keptErrors), rootMeanSquare(grainErrors) / 3.0);
    EXPECT_LT(rootMeanSquare(keptAtStep), 3.0);
    EXPECT_GT(rootMeanSquare(blurredAtStep), 10.0); // a plain blur would not keep it
}

TEST(HeightsPreparation, LevelsAndGammaTurnRoundWithTheRelief)
{
    HeightsPreparation preparation;
    preparation.low = 0.2;
    preparation.high = 0.6;
    struct Case {
        float height;
        bool invert;
        double gamma;
        float expected;
    };
    // With low 0.2 and high 0.6, height 0.4 maps to (0.4 - 0.2) / 0.4 = 0.5, and gamma 2 gives
    // 0.5² = 0.25; heights outside the window clamp to 0 and 1. Inverted, the window in heights is
    // 0.4 to 0.8, so 0.6 maps to 0.5 and gamma 0.5 gives √0.5.
    const Case cases[] = {
        {0.1f, false, 1.0, 0.0f}, {0.4f, false, 1.0, 0.5f}, {0.7f, false, 1.0, 1.0f},
        {0.4f, false, 2.0, 0.25f},
        // Inverted, a grey of 0.2 is height 0.8: the top face.
        {0.8f, true, 1.0, 1.0f},   {0.6f, true, 1.0, 0.5f}, {0.3f, true, 1.0, 0.0f},
        {0.6f, true, 0.5, std::sqrt(0.5f)},
    };
    for (const Case &c : cases) {
        preparation.gamma = c.gamma;
        float z = c.height;
        applyTone(&z, 1, preparation, c.invert);
        EXPECT_NEAR(z, c.expected, 1e-5f) << c.height << (c.invert ? " inverted" : "") << " gamma " << c.gamma;
    }
}

TEST(HeightsPreparation, AutomaticLevelsTakeTheHistogramsTails)
{
    // Greys 50 .. 149 in equal numbers, and a few stray black and white pixels.
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            // Column x holds grey 50 + x, except five black pixels at the start of row 0 and five
            // white ones at the end of row 99, one pixel in 2000 at each end.
            const int grey = (y == 0 && x < 5) ? 0 : (y == 99 && x > 94) ? 255 : 50 + x;
            image.setPixel(x, y, qRgb(grey, grey, grey));
        }
    Picture picture;
    picture.size = Size{100, 100};
    picture.pixels = image;
    const auto levels = buildPictureLevels(picture);
    ASSERT_TRUE(levels);
    HeightsPreparation preparation;
    preparation.autoLevels = true;
    const HeightsPreparation settled = settledLevels(preparation, *levels);
    // The settled copy carries fixed levels, so autoLevels is off, and the stray pixels must not
    // pull low to 0 or high to 255.
    EXPECT_FALSE(settled.autoLevels);
    EXPECT_NEAR(settled.low * 255.0, 50.0, 1.0);
    EXPECT_NEAR(settled.high * 255.0, 149.0, 1.0);
}

TEST(HeightsPreparation, ResolutionGridIsThePixelsOrTheResolutionWhicheverIsCoarser)
{
    struct Case {
        Size pixels;
        Size millimetres;
        double resolution;
        GridSize expected;
    };
    // 203.2 mm at 0.1 mm gives 2032 cells, fewer than 6000 pixels; 600 pixels are already coarser;
    // a resolution of 0 keeps the pixels; and 0.05 mm at 0.1 mm is half a cell, which comes out as
    // 1.
    const Case cases[] = {
        {{6000, 4000}, {203.2f, 135.5f}, 0.1, {2032, 1355}},
        {{600, 400}, {203.2f, 135.5f}, 0.1, {600, 400}}, // pixels coarser already
        {{6000, 4000}, {203.2f, 135.5f}, 0.0, {6000, 4000}},
        {{6000, 4000}, {0.05f, 0.05f}, 0.1, {1, 1}},
    };
    for (const Case &c : cases) {
        const GridSize grid = resolutionGrid(c.pixels, c.millimetres, c.resolution);
        EXPECT_EQ(grid.width, c.expected.width);
        EXPECT_EQ(grid.height, c.expected.height);
    }
}
