#include "geometry/RectGeometry.h"

#include <cmath>
#include <gtest/gtest.h>

#include <ostream>

static std::ostream &operator<<(std::ostream &os, const Rect &r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

static void expectRectNear(const Rect &expected, const Rect &actual)
{
    SCOPED_TRACE(::testing::Message() << "expected " << expected << ", got " << actual);
    EXPECT_FLOAT_EQ(expected.x, actual.x);
    EXPECT_FLOAT_EQ(expected.y, actual.y);
    EXPECT_FLOAT_EQ(expected.width, actual.width);
    EXPECT_FLOAT_EQ(expected.height, actual.height);
}

TEST(RectGeometry, NormaliseAndClip)
{
    EXPECT_EQ((Rect{6, 4, 4, 6}), fixUpRect(Rect{10, 10, -4, -6}));
    EXPECT_EQ((Rect{1, 2, 3, 4}), fixUpRect(Rect{1, 2, 3, 4}));

    struct Case { Rect little, big, expected; };
    const Case cases[] = {
        {{-5, 2, 10, 3}, {0, 0, 4, 4}, {0, 2, 4, 2}},
        // Wholly outside: the extent goes negative rather than being floored.
        {{6, 1, 2, 2}, {0, 0, 4, 4}, {6, 1, -2, 2}},
        // Both rectangles given upside down.
        {{3, 3, -2, -2}, {4, 4, -4, -4}, {1, 1, 2, 2}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, fixUpRectInRect(c.little, c.big)) << c.little << " in " << c.big;
}

TEST(RectGeometry, LinearMapsDoNotClamp)
{
    EXPECT_EQ(11300.0f, mapRange(0.5f, 0, 1, 600, 22000));
    EXPECT_EQ(20.0f, mapRange(2, 0, 1, 0, 10));
    EXPECT_EQ(-10.0f, mapRange(-1, 0, 1, 0, 10));
    EXPECT_EQ(0.5f, mapSpan(30, 10, 40, 0, 1));
    EXPECT_EQ(-3.0f, mapSpan(0, 10, 5, -1, 1));
}

TEST(RectGeometry, FrameMappings)
{
    EXPECT_EQ((Rect{-1, -1, 1, 1}), rangeRect(Rect{10, 20, 50, 25}, Rect{10, 20, 100, 50}));
    EXPECT_EQ((Rect{0, -1, 1, 1}), mapRangeRect(Rect{0, 0, 1, 1}, unitRect, invertedUnitRect));
    // Clipped to the source frame before mapping; the result is normalised.
    EXPECT_EQ((Rect{100, 100, 100, 100}), mapRangeRect(Rect{0, 0, 3, 3}, unitRect, Rect{0, 0, 200, 200}));
    EXPECT_EQ((Rect{-3, -2, 6, 4}), mapRangeRect(unitRect, unitRect, Rect{-3, 2, 6, -4}));
}

TEST(RectGeometry, CellRoundSnapsToNearestVertex)
{
    struct Case { float x; int expected; };
    // A grid of 12 vertices stands over 10 pixels.
    const Case cases[] = {
        {-1.0f, 0}, {-0.96f, 0}, {-0.94f, 1}, {-0.95f, 1}, {0.0f, 6},
        {0.94f, 10}, {0.95f, 10}, {0.96f, 11}, {1.0f, 11}, {-3.0f, 0}, {3.0f, 11},
        // Positions no grid holds still name a vertex of the grid.
        {1e30f, 11}, {-1e30f, 0}, {INFINITY, 11}, {-INFINITY, 0}, {NAN, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, cellRound(c.x, 12)) << "x = " << c.x;
}

TEST(RectGeometry, CellVIsVertexPosition)
{
    struct Case { int cell; float expected; };
    const Case cases[] = {{-2, -1}, {0, -1}, {1, -0.9f}, {6, 0.1f}, {10, 0.9f}, {11, 1}, {15, 1}};
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(c.expected, cellV(c.cell, 12)) << "cell " << c.cell;

    // cellRound inverts cellV at every vertex.
    for (int cell = 0; cell < 12; ++cell)
        EXPECT_EQ(cell, cellRound(cellV(cell, 12), 12)) << "cell " << cell;
}

TEST(RectGeometry, CellRects)
{
    EXPECT_EQ((Rect{0, 0, 11, 7}), getCellRect(unitRect, 12, 8));
    // Rows count from the picture's top: the top-left quarter-ish region.
    EXPECT_EQ((Rect{0, 0, 6, 2}), getCellRect(Rect{-1, 0.5f, 1, 0.5f}, 12, 8));
    // The same given as a drag upward and to the left.
    EXPECT_EQ((Rect{0, 0, 6, 2}), getCellRect(Rect{0, 1, -1, -0.5f}, 12, 8));
    const Rect empty = getCellRect(Rect{0.1f, 0.1f, 0, 0}, 12, 8);
    EXPECT_EQ(0.0f, empty.width);
    EXPECT_EQ(0.0f, empty.height);
    // A selection made of NaN (a thumbnail of no size) stays inside the grid.
    const Rect nan = getCellRect(Rect{NAN, NAN, NAN, NAN}, 12, 8);
    EXPECT_TRUE(nan.x >= 0 && nan.x <= 11 && nan.y >= 0 && nan.y <= 7);
    EXPECT_TRUE(nan.x + nan.width >= 0 && nan.x + nan.width <= 11);
    EXPECT_TRUE(nan.y + nan.height >= 0 && nan.y + nan.height <= 7);
}

TEST(RectGeometry, QuantizeRectCellwiseLandsOnVertices)
{
    const Rect board{-3, -2, 6, 4};
    EXPECT_EQ(board, quantizeRectCellwise(unitRect, board, 12, 8));

    // Columns 0..6 and rows 0..2 of a 12 x 8 grid over the board: x from the
    // ring at -3 to the centre of pixel 5, y from -2 to the centre of pixel 1.
    const Rect q = quantizeRectCellwise(Rect{-1, 0.5f, 1, 0.5f}, board, 12, 8);
    expectRectNear(Rect{-3, -2, 6 * 5.5f / 10, 4 * 1.5f / 6}, q);
}
