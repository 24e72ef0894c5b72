#include "carve/Carving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

// The bit's profile at every cell offset, straight from its definition in
// double precision; with `slack`, the bit may stand up to that far aside, so
// it reaches that much further and rises that much later. NaN: out of reach.
struct Rises {
    int rx = 0, ry = 0;
    std::vector<double> values;

    Rises(const Heightmap &grid, const Bit &bit, double slack)
    {
        const double reach = bitReach(bit);
        rx = int((reach + slack) / grid.cellWidth) + 1;
        ry = int((reach + slack) / grid.cellHeight) + 1;
        for (int dy = -ry; dy <= ry; ++dy)
            for (int dx = -rx; dx <= rx; ++dx) {
                const double d = std::hypot(dx * grid.cellWidth, dy * grid.cellHeight);
                values.push_back(d > (reach + slack) * (1.0 + 1e-9) ? NAN
                                                                    : bitProfile(bit, std::clamp(d - slack, 0.0, reach)));
            }
    }
    double at(int dx, int dy) const { return values[size_t(dy + ry) * size_t(2 * rx + 1) + size_t(dx + rx)]; }
};

// The lowest tip at every cell centre: the bit may not cut below any sample
// it reaches, nor into the rim beyond the edge.
std::vector<double> bruteTips(const Heightmap &relief, const Bit &bit, std::optional<double> rim, double slack = 0.0)
{
    const int w = relief.width, h = relief.height;
    const Rises rises(relief, bit, slack);
    std::vector<double> tips(size_t(w) * size_t(h), -INFINITY);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -rises.ry; dy <= rises.ry; ++dy)
                for (int dx = -rises.rx; dx <= rises.rx; ++dx) {
                    const double b = rises.at(dx, dy);
                    const int px = x + dx, py = y + dy;
                    const bool inside = px >= 0 && px < w && py >= 0 && py < h;
                    if (std::isnan(b) || (!inside && !rim))
                        continue;
                    const double r = inside ? double(relief.heights[size_t(py) * size_t(w) + size_t(px)]) : *rim;
                    tips[size_t(y) * size_t(w) + size_t(x)] = std::max(tips[size_t(y) * size_t(w) + size_t(x)], r - b);
                }
    return tips;
}

// The lowest of the bits standing at the tips over every cell (an infinite
// tip: no bit stands there).
std::vector<double> bruteEnvelope(const Heightmap &grid, const std::vector<double> &tips, const Bit &bit)
{
    const int w = grid.width, h = grid.height;
    const Rises rises(grid, bit, 0.0);
    std::vector<double> carved(tips.size(), INFINITY);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -rises.ry; dy <= rises.ry; ++dy)
                for (int dx = -rises.rx; dx <= rises.rx; ++dx) {
                    const double b = rises.at(dx, dy);
                    const int qx = x + dx, qy = y + dy;
                    if (std::isnan(b) || qx < 0 || qx >= w || qy < 0 || qy >= h)
                        continue;
                    double &c = carved[size_t(y) * size_t(w) + size_t(x)];
                    c = std::min(c, tips[size_t(qy) * size_t(w) + size_t(qx)] + b);
                }
    return carved;
}

// The compensated surface straight from its definition.
std::vector<double> bruteForce(const Heightmap &relief, const Bit &bit, std::optional<double> rim)
{
    return bruteEnvelope(relief, bruteTips(relief, bit, rim), bit);
}

// The largest difference between two grids of heights, infinities equal.
double largestDifference(const std::vector<float> &got, const std::vector<double> &expected)
{
    EXPECT_EQ(got.size(), expected.size());
    double worst = 0.0;
    for (size_t k = 0; k < std::min(got.size(), expected.size()); ++k)
        if (!(std::isinf(got[k]) && double(got[k]) == expected[k]))
            worst = std::max(worst, std::fabs(double(got[k]) - expected[k]));
    return worst;
}

// Rolling hills with grain, a wall and a groove narrower than most bits:
// heights from -depth to 0, as below a board's top face.
Heightmap terrain(int width, int height, double cellWidth, double cellHeight, double depth, unsigned seed)
{
    Heightmap grid;
    grid.width = width;
    grid.height = height;
    grid.cellWidth = cellWidth;
    grid.cellHeight = cellHeight;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> grain(-0.05, 0.05);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double z = 0.5 + 0.3 * std::sin(x * 0.21) * std::cos(y * 0.17) + grain(random);
            if (x > width / 2)
                z -= 0.3; // a wall down
            if (y == height / 3 || y == height / 3 + 1)
                z -= 0.4; // a groove two cells wide
            grid.heights.push_back(float(-depth * (1.0 - std::clamp(z, 0.0, 1.0))));
        }
    return grid;
}

} // namespace

// Every bit kind, from under a cell to 64 cells across its radius, on square
// cells and oblong ones, with a rim round the relief and without: the same
// surface as the definition gives, within a ten-thousandth of the depth, and
// never below the relief.
TEST(Carving, MatchesTheDefinitionForEveryBit)
{
    const double depth = 6.35;
    struct Case {
        BitKind kind;
        double diameter, angle, tip; // mm
        double cellWidth, cellHeight; // mm
        int width, height;
    } cases[] = {
        {BitKind::Ball, 0.15, 0, 0, 0.1, 0.1, 40, 30},     // radius under a cell
        {BitKind::Ball, 3.175, 0, 0, 0.1, 0.1, 90, 70},    // 1/8", about 16 cells
        {BitKind::Flat, 0.8, 0, 0, 0.1, 0.1, 60, 50},
        {BitKind::Flat, 2.0, 0, 0, 0.25, 0.25, 50, 40},
        {BitKind::Vee, 6.0, 60, 0, 0.1, 0.1, 90, 70},
        {BitKind::Vee, 3.0, 90, 0.4, 0.1, 0.1, 60, 50},
        {BitKind::TaperedBall, 4.0, 20, 0.5, 0.1, 0.1, 70, 60},
        {BitKind::Ball, 12.8, 0, 0, 0.1, 0.1, 140, 130},   // 64 cells
        {BitKind::Ball, 3.0, 0, 0, 0.1, 0.17, 90, 60},     // reaches further across than down
        {BitKind::Flat, 2.4, 0, 0, 0.15, 0.1, 50, 70},
    };
    for (const Case &c : cases) {
        const Bit bit{c.kind, c.diameter, c.angle, c.tip};
        ASSERT_TRUE(bitProblem(bit).isEmpty()) << bitProblem(bit).toStdString();
        const Heightmap relief = terrain(c.width, c.height, c.cellWidth, c.cellHeight, depth, 7);
        for (const std::optional<double> rim : {std::optional<double>(), std::optional<double>(0.0)}) {
            SCOPED_TRACE(testing::Message() << bitDescription(bit, "mm").toStdString() << ", cell " << c.cellWidth
                                            << " x " << c.cellHeight << (rim ? ", rim" : ", open edges"));
            GridSurround surround;
            if (rim)
                surround.rimHeight = float(*rim);
            const std::vector<float> carved = compensatedSurface(relief, bit, surround);
            ASSERT_EQ(carved.size(), relief.heights.size());
            double below = 0.0;
            for (size_t k = 0; k < carved.size(); ++k)
                below = std::max(below, double(relief.heights[k]) - double(carved[k]));
            EXPECT_LE(largestDifference(carved, bruteForce(relief, bit, rim)), 1e-4 * depth);
            EXPECT_LE(below, 1e-6 * depth) << "carved below the relief";
        }
    }
}

// The halves on their own: tips for a bit that may stand a little aside,
// with a rim and without, and the envelope of tips that are infinite (no bit
// stands) over a band and a corner, infinite too where no bit reaches.
TEST(Carving, TheHalvesMatchTheirDefinitions)
{
    const double depth = 6.35;
    const Heightmap relief = terrain(70, 50, 0.1, 0.1, depth, 11);
    for (const Bit &bit : {Bit{BitKind::Ball, 3.175}, Bit{BitKind::Flat, 1.6}, Bit{BitKind::Vee, 2.0, 60.0, 0.0}}) {
        for (const std::optional<double> rim : {std::optional<double>(), std::optional<double>(-1.0)}) {
            SCOPED_TRACE(testing::Message() << bitDescription(bit, "mm").toStdString() << (rim ? ", rim" : ""));
            GridSurround surround;
            if (rim)
                surround.rimHeight = float(*rim);
            EXPECT_LE(largestDifference(bitTips(relief, bit, surround, 0.13), bruteTips(relief, bit, rim, 0.13)),
                      1e-4 * depth);
        }
        SCOPED_TRACE(bitDescription(bit, "mm").toStdString());
        Heightmap tips = relief;
        tips.heights = bitTips(relief, bit);
        for (int y = 0; y < tips.height; ++y)
            for (int x = 0; x < tips.width; ++x)
                if ((x >= 12 && x < 50) || (x >= 55 && y >= 30))
                    tips.heights[size_t(y) * size_t(tips.width) + size_t(x)] = INFINITY;
        const std::vector<float> envelope = bitEnvelope(tips, bit);
        const std::vector<double> expected =
            bruteEnvelope(tips, std::vector<double>(tips.heights.begin(), tips.heights.end()), bit);
        ASSERT_TRUE(std::isinf(expected[size_t(10 * tips.width + 31)])); // the band's middle
        EXPECT_LE(largestDifference(envelope, expected), 1e-4 * depth);
    }
}

// A one-cell spike stays where it is, at its own height: a bit takes its
// flanks, never moves it by its radius.
TEST(Carving, ASpikeKeepsItsPlace)
{
    Heightmap relief;
    relief.width = 41;
    relief.height = 31;
    relief.cellWidth = relief.cellHeight = 0.1;
    relief.heights.assign(size_t(41 * 31), -3.0f);
    const size_t spike = size_t(17 * 41 + 12);
    relief.heights[spike] = -0.5f;
    for (const Bit &bit : {Bit{BitKind::Ball, 2.0}, Bit{BitKind::Flat, 1.0}, Bit{BitKind::Vee, 2.0, 60.0, 0.0},
                           Bit{BitKind::TaperedBall, 2.0, 30.0, 0.3}}) {
        SCOPED_TRACE(bitDescription(bit, "mm").toStdString());
        const std::vector<float> carved = compensatedSurface(relief, bit);
        EXPECT_EQ(carved[spike], -0.5f);
        EXPECT_EQ(std::max_element(carved.begin(), carved.end()) - carved.begin(), std::ptrdiff_t(spike));
        EXPECT_GE(carved[spike + 1], -3.0f);
    }
}

TEST(Carving, BitsAndTheirFit)
{
    const Bit ball{BitKind::Ball, 2.0};
    EXPECT_DOUBLE_EQ(bitProfile(ball, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(bitProfile(ball, 1.0), 1.0);
    const Bit vee{BitKind::Vee, 4.0, 90.0, 1.0};
    EXPECT_DOUBLE_EQ(bitProfile(vee, 0.5), 0.0);
    EXPECT_NEAR(bitProfile(vee, 1.5), 1.0, 1e-12);
    // The tapered ball's cone leaves its tip ball along the tangent.
    const Bit tapered{BitKind::TaperedBall, 3.0, 60.0, 1.0};
    const double tangent = 0.5 * std::cos(M_PI / 6);
    EXPECT_NEAR(bitProfile(tapered, tangent - 1e-7), bitProfile(tapered, tangent + 1e-7), 1e-6);
    for (const Bit &bad : {Bit{BitKind::Ball, 0.0}, Bit{BitKind::Vee, 2.0, 180.0}, Bit{BitKind::Vee, 2.0, 60.0, 2.0},
                           Bit{BitKind::TaperedBall, 2.0, 30.0, 0.0}})
        EXPECT_FALSE(bitProblem(bad).isEmpty());

    Heightmap relief;
    relief.width = 4;
    relief.height = 1;
    relief.heights = {0.0f, -1.0f, -1.0f, 0.0f};
    const CarvingFit fit = carvingFit(relief, {0.0f, -0.5f, -0.99f, 0.0f}, 0.05);
    EXPECT_DOUBLE_EQ(fit.withinTolerance, 0.75);
    EXPECT_DOUBLE_EQ(fit.mostLeft, 0.5);
}
