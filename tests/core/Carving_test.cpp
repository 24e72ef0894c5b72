#include "carve/Carving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

// The compensated surface straight from its definition, in double
// precision: the lowest tip at every cell centre (the bit may not cut below
// any sample it reaches, nor into the rim beyond the edge), then the lowest
// of the bits standing at those tips over every cell.
std::vector<double> bruteForce(const HeightGrid &relief, const Bit &bit, std::optional<double> rim)
{
    const int w = relief.width, h = relief.height;
    const double reach = bitReach(bit);
    const int rx = int(reach / relief.cellWidth) + 1, ry = int(reach / relief.cellHeight) + 1;
    // The profile at every cell offset (NaN: out of reach).
    std::vector<double> rises(size_t(2 * rx + 1) * size_t(2 * ry + 1));
    for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) {
            const double d = std::hypot(dx * relief.cellWidth, dy * relief.cellHeight);
            rises[size_t(dy + ry) * size_t(2 * rx + 1) + size_t(dx + rx)] =
                d > reach * (1.0 + 1e-9) ? NAN : bitProfile(bit, std::min(d, reach));
        }
    const auto rise = [&](int dx, int dy, double *b) {
        *b = rises[size_t(dy + ry) * size_t(2 * rx + 1) + size_t(dx + rx)];
        return !std::isnan(*b);
    };
    std::vector<double> tips(size_t(w) * size_t(h), -INFINITY), carved(tips.size(), INFINITY);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -ry; dy <= ry; ++dy)
                for (int dx = -rx; dx <= rx; ++dx) {
                    double b;
                    if (!rise(dx, dy, &b))
                        continue;
                    const int px = x + dx, py = y + dy;
                    const bool inside = px >= 0 && px < w && py >= 0 && py < h;
                    if (!inside && !rim)
                        continue;
                    const double r = inside ? double(relief.heights[size_t(py) * size_t(w) + size_t(px)]) : *rim;
                    tips[size_t(y) * size_t(w) + size_t(x)] = std::max(tips[size_t(y) * size_t(w) + size_t(x)], r - b);
                }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -ry; dy <= ry; ++dy)
                for (int dx = -rx; dx <= rx; ++dx) {
                    double b;
                    const int qx = x + dx, qy = y + dy;
                    if (!rise(dx, dy, &b) || qx < 0 || qx >= w || qy < 0 || qy >= h)
                        continue;
                    double &c = carved[size_t(y) * size_t(w) + size_t(x)];
                    c = std::min(c, tips[size_t(qy) * size_t(w) + size_t(qx)] + b);
                }
    return carved;
}

// Rolling hills with grain, a wall and a groove narrower than most bits:
// heights from -depth to 0, as below a board's top face.
HeightGrid terrain(int width, int height, double cellWidth, double cellHeight, double depth, unsigned seed)
{
    HeightGrid grid;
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
        const HeightGrid relief = terrain(c.width, c.height, c.cellWidth, c.cellHeight, depth, 7);
        for (const std::optional<double> rim : {std::optional<double>(), std::optional<double>(0.0)}) {
            SCOPED_TRACE(testing::Message() << bitDescription(bit, "mm").toStdString() << ", cell " << c.cellWidth
                                            << " x " << c.cellHeight << (rim ? ", rim" : ", open edges"));
            GridSurround surround;
            if (rim)
                surround.rimHeight = float(*rim);
            const std::vector<float> carved = compensatedSurface(relief, bit, surround);
            const std::vector<double> expected = bruteForce(relief, bit, rim);
            ASSERT_EQ(carved.size(), expected.size());
            double worst = 0.0, below = 0.0;
            for (size_t k = 0; k < carved.size(); ++k) {
                worst = std::max(worst, std::fabs(double(carved[k]) - expected[k]));
                below = std::max(below, double(relief.heights[k]) - double(carved[k]));
            }
            EXPECT_LE(worst, 1e-4 * depth);
            EXPECT_LE(below, 1e-6 * depth) << "carved below the relief";
        }
    }
}

// A one-cell spike stays where it is, at its own height: a bit takes its
// flanks, never moves it by its radius.
TEST(Carving, ASpikeKeepsItsPlace)
{
    HeightGrid relief;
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

    HeightGrid relief;
    relief.width = 4;
    relief.height = 1;
    relief.heights = {0.0f, -1.0f, -1.0f, 0.0f};
    const CarvingFit fit = carvingFit(relief, {0.0f, -0.5f, -0.99f, 0.0f}, 0.05);
    EXPECT_DOUBLE_EQ(fit.withinTolerance, 0.75);
    EXPECT_DOUBLE_EQ(fit.mostLeft, 0.5);
}
