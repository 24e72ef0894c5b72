/*
 * Tests createMesh, which builds a height mesh from 32-bit pixels stored as alpha, red, green and
 * blue bytes. It places one vertex at each pixel centre plus a ring of vertices on the picture's
 * outer edge, so a w by h picture gives (w + 2) by (h + 2) vertices. Height is the green byte over
 * 255, or an optional 16-bit height over 65535, turned upside down when invert is 1, while colour
 * comes from the pixels. The ring takes the nearest pixel's height, or under MeshEdge::Constant a
 * fixed height that is not inverted.
 */
#include "mesh/GridMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Pixels as bytes alpha, red, green, blue, the order the mesh reads.
struct Pixels {
    // perRow is the row stride in pixels, not bytes, so each row starts perRow * 4 bytes after the
    // one before.
    int width, height, perRow;
    std::vector<uint8_t> bytes;

    // All stride * h pixels start as zero bytes, so any pixel not set is transparent black with
    // height 0.
    Pixels(int w, int h, int stride) : width(w), height(h), perRow(stride), bytes(size_t(stride) * h * 4, 0) {}
    void set(int x, int y, uint8_t a, uint8_t r, uint8_t g, uint8_t b)
    {
        // Pixel (x, y) starts at byte (y * perRow + x) * 4; with stride 4, pixel (1, 1) starts at
        // byte 20.
        uint8_t *p = &bytes[(size_t(y) * perRow + x) * 4];
        p[0] = a, p[1] = r, p[2] = g, p[3] = b;
    }
};

struct MeshHolder {
    GridMesh *mesh = nullptr;
    // Freeing in the destructor releases the mesh even when an ASSERT returns from the test early.
    ~MeshHolder() { freeMeshAt(&mesh); }
};

// Vertices are row-major over the ring-padded grid, so the row step is the mesh's width, for
// example 6 for a picture 4 pixels wide.
const GridVertex &at(const GridMesh *m, int col, int row) { return m->vertices()[row * m->width + col]; }

} // namespace

TEST(GridMesh, OnePixelGrid)
{
    Pixels px(1, 1, 1);
    px.set(0, 0, 255, 10, 51, 30);
    // Green 51 over 255 gives 0.2, the height of every vertex here, the ring included under
    // Nearest.
    const float z = float(51 / 255.0);

    MeshHolder nearest;
    // After the stride come left edge 2, top edge 3 and a pixel size of 4 by 6, so the one pixel
    // spans x 2 to 6 and y 3 to 9, with its vertex at the centre (4, 6).
    nearest.mesh = createMesh(px.bytes.data(), 1, 1, 1, 2.0f, 3.0f, 4.0f, 6.0f, 0, MeshEdge::Nearest, 1.0f);
    ASSERT_NE(nullptr, nearest.mesh);
    EXPECT_EQ(3, nearest.mesh->width);
    EXPECT_EQ(3, nearest.mesh->height);
    const float xs[] = {2, 4, 6}, ys[] = {3, 6, 9};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const GridVertex &v = at(nearest.mesh, col, row);
            EXPECT_EQ(xs[col], v.x);
            EXPECT_EQ(ys[row], v.y);
            EXPECT_EQ(z, v.z);
            // 0xFF0A331E packs the pixel's bytes 255, 10, 51, 30 as alpha, red, green, blue from
            // the high byte down.
            EXPECT_EQ(int32_t(0xFF0A331E), v.argb);
            // Flat everywhere: the normal points straight up.
            EXPECT_EQ(0.0f, v.normalX);
            EXPECT_EQ(0.0f, v.normalY);
            EXPECT_EQ(1.0f, v.normalZ);
        }

    MeshHolder constant;
    constant.mesh = createMesh(px.bytes.data(), 1, 1, 1, 2.0f, 3.0f, 4.0f, 6.0f, 0, MeshEdge::Constant, 0.75f);
    ASSERT_NE(nullptr, constant.mesh);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const GridVertex &v = at(constant.mesh, col, row);
            // Under Constant only the centre vertex holds the pixel's height; the eight ring
            // vertices take the 0.75 passed last, while their colour still comes from the pixel.
            EXPECT_EQ(row == 1 && col == 1 ? z : 0.75f, v.z) << col << "," << row;
            EXPECT_EQ(int32_t(0xFF0A331E), v.argb);
        }
}

TEST(GridMesh, FourByTwoGridPositionsAndCorners)
{
    Pixels px(4, 2, 4);
    MeshHolder m;
    // Left -2, top -1, pixels of 1 by 1: pixel centres fall at x -1.5 to 1.5 and y -0.5 and 0.5,
    // and the ring sits on the picture edges half a pixel beyond them.
    m.mesh = createMesh(px.bytes.data(), 4, 2, 4, -2, -1, 1, 1, 0, MeshEdge::Nearest, 1.0f);
    ASSERT_NE(nullptr, m.mesh);
    ASSERT_EQ(6, m.mesh->width);
    ASSERT_EQ(4, m.mesh->height);
    const float xs[] = {-2, -1.5f, -0.5f, 0.5f, 1.5f, 2};
    const float ys[] = {-1, -0.5f, 0.5f, 1};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 6; ++col) {
            EXPECT_EQ(xs[col], at(m.mesh, col, row).x);
            EXPECT_EQ(ys[row], at(m.mesh, col, row).y);
        }

    GridVertex corners[4];
    // The four corners are the ring's corner vertices, so they lie on the picture edges, not at
    // the outer pixel centres.
    getMeshCorners(m.mesh, corners);
    const float expected[4][2] = {{-2, -1}, {2, -1}, {2, 1}, {-2, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i][0], corners[i].x) << i;
        EXPECT_EQ(expected[i][1], corners[i].y) << i;
    }
}

TEST(GridMesh, HeightIsGreenByteInvertAndRing)
{
    // Magenta has no green: height 0, or 1 inverted.
    Pixels px(2, 2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            px.set(x, y, 255, 255, 0, 255);
    // Only pixel (1, 1), mesh vertex (2, 2), is pure green; every other pixel has green 0.
    px.set(1, 1, 255, 0, 255, 0);

    MeshHolder plain, inverted, heldRing;
    plain.mesh = createMesh(px.bytes.data(), 2, 2, 2, 0, 0, 1, 1, 0, MeshEdge::Nearest, 1.0f);
    inverted.mesh = createMesh(px.bytes.data(), 2, 2, 2, 0, 0, 1, 1, 1, MeshEdge::Nearest, 1.0f);
    heldRing.mesh = createMesh(px.bytes.data(), 2, 2, 2, 0, 0, 1, 1, 1, MeshEdge::Constant, 1.0f);
    ASSERT_TRUE(plain.mesh && inverted.mesh && heldRing.mesh);

    EXPECT_EQ(0.0f, at(plain.mesh, 1, 1).z);
    EXPECT_EQ(1.0f, at(plain.mesh, 2, 2).z);
    EXPECT_EQ(1.0f, at(inverted.mesh, 1, 1).z);
    EXPECT_EQ(0.0f, at(inverted.mesh, 2, 2).z);
    // Ring vertex (3, 3) takes pixel (1, 1)'s inverted height, 1 - 1 = 0.
    EXPECT_EQ(0.0f, at(inverted.mesh, 3, 3).z);  // the ring follows the nearest pixel
    EXPECT_EQ(int32_t(0xFFFF00FF), at(plain.mesh, 1, 1).argb);

    // The constant ring is never inverted; the inside is.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            const bool ring = row == 0 || col == 0 || row == 3 || col == 3;
            // Inside the ring, heldRing matches the inverted mesh, but its ring holds 1.0 itself,
            // not 1 - 1.0.
            EXPECT_EQ(ring ? 1.0f : at(inverted.mesh, col, row).z, at(heldRing.mesh, col, row).z) << col << "," << row;
        }

    // The heights rise into the green corner, so the normal there leans back.
    const GridVertex &slope = at(plain.mesh, 2, 2);
    // Height rises towards larger column and row here, so both horizontal parts of the normal are
    // negative, and the length check shows the normal is unit.
    EXPECT_LT(slope.normalX, 0.0f);
    EXPECT_LT(slope.normalY, 0.0f);
    EXPECT_NEAR(1.0f, std::sqrt(slope.normalX * slope.normalX + slope.normalY * slope.normalY +
                                slope.normalZ * slope.normalZ), 1e-6f);
}

// 16-bit heights, rows as far apart as the pixels', stand in for the green
// byte; the colour still comes from the pixels.
TEST(GridMesh, SixteenBitHeightsTakeThePlaceOfTheGreenByte)
{
    Pixels px(3, 2, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            px.set(x, y, 255, 10, 200, 30);
    // The heights are read with the pixel stride of 4, so only entries 0 to 2 and 4 to 6 are used;
    // they run from 0 to 65535.
    const std::vector<uint16_t> heights = {0, 1, 32768, 999, 65534, 65535, 12345, 7, 999};
    for (int invert : {0, 1}) {
        SCOPED_TRACE(invert);
        MeshHolder m;
        m.mesh = createMesh(px.bytes.data(), 3, 2, 4, 0, 0, 1, 1, invert, MeshEdge::Nearest, 1.0f, heights.data());
        ASSERT_TRUE(m.mesh);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // For example, 32768 gives 32768 / 65535, just over 0.5, and just under 0.5 when
                // inverted.
                double z = double(heights[size_t(y) * 4 + size_t(x)]) / 65535.0;
                if (invert)
                    z = 1.0 - z;
                EXPECT_EQ(at(m.mesh, x + 1, y + 1).z, float(z)) << x << "," << y;
                // 0xFF0AC81E is the pixels' 255, 10, 200, 30; green 200 plays no part in the
                // height once heights are given.
                EXPECT_EQ(at(m.mesh, x + 1, y + 1).argb, int32_t(0xFF0AC81E));
            }
        EXPECT_EQ(at(m.mesh, 0, 0).z, at(m.mesh, 1, 1).z); // the ring follows the nearest pixel
        // The mesh is 5 by 4, so bottom-right ring vertex (4, 3) copies interior vertex (3, 2),
        // which is pixel (2, 1).
        EXPECT_EQ(at(m.mesh, 4, 3).z, at(m.mesh, 3, 2).z);
    }
}

TEST(GridMesh, OtherEdgeBehavioursActAsNearest)
{
    Pixels px(3, 2, 3);
    for (int i = 0; i < 6; ++i)
        px.set(i % 3, i / 3, 255, 0, uint8_t(40 * i), 0);
    MeshHolder nearest, zero, three;
    nearest.mesh = createMesh(px.bytes.data(), 3, 2, 3, 0, 0, 1, 1, 0, MeshEdge::Nearest, 0.5f);
    // Out-of-range edge values -1 and 3 must build exactly the Nearest mesh, and their ring height
    // of 0.5 plays no part.
    zero.mesh = createMesh(px.bytes.data(), 3, 2, 3, 0, 0, 1, 1, 0, MeshEdge(-1), 0.5f);
    three.mesh = createMesh(px.bytes.data(), 3, 2, 3, 0, 0, 1, 1, 0, MeshEdge(3), 0.5f);
    ASSERT_TRUE(nearest.mesh && zero.mesh && three.mesh);
    // The header plus 5 * 4 vertices, the ring-padded size of the 3 by 2 picture, compared byte
    // for byte from each mesh pointer.
    const size_t bytes = sizeof(GridMesh) + 5 * 4 * sizeof(GridVertex);
    EXPECT_EQ(0, std::memcmp(nearest.mesh, zero.mesh, bytes));
    EXPECT_EQ(0, std::memcmp(nearest.mesh, three.mesh, bytes));
}

TEST(GridMesh, StrideWiderThanWidthIsNeverReadBeyond)
{
    // Columns 2 and 3 of each row are poison; the last row ends at width, so
    // a read past it would also leave the buffer (caught under sanitizers).
    const int width = 2, height = 3, stride = 4;
    // The buffer ends at the last row's width, (2 * 4 + 2) * 4 = 40 bytes, and every byte not set
    // below stays 0xEE.
    std::vector<uint8_t> bytes(size_t((height - 1) * stride + width) * 4, 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &bytes[size_t(y * stride + x) * 4];
            p[0] = 255, p[1] = 0, p[2] = uint8_t(10 * (y * width + x)), p[3] = 0;
        }
    MeshHolder m;
    m.mesh = createMesh(bytes.data(), width, height, stride, 0, 0, 1, 1, 0, MeshEdge::Nearest, 1.0f);
    ASSERT_NE(nullptr, m.mesh);
    for (int row = 0; row < m.mesh->height; ++row)
        for (int col = 0; col < m.mesh->width; ++col) {
            // Ring vertices clamp to the nearest pixel: for example, vertex (3, 4) reads pixel (1,
            // 2), whose green is 50.
            const int px = std::min(std::max(col - 1, 0), width - 1);
            const int py = std::min(std::max(row - 1, 0), height - 1);
            EXPECT_EQ(float(10 * (py * width + px) / 255.0), at(m.mesh, col, row).z) << col << "," << row;
            // Bits 8 to 15 of argb are the green byte, so 0xEE there would mean a poison column
            // was read.
            EXPECT_NE(0xEE, (at(m.mesh, col, row).argb >> 8) & 0xFF);
        }
}

TEST(GridMesh, BadGridsGiveNoMesh)
{
    std::vector<uint8_t> bytes(64, 0);
    struct Case { const void *pixels; int width, height, perRow; };
    // Each case must give nullptr: an empty or negative side, a stride below the width, no pixels,
    // or sizes whose vertex count or width + 2 does not fit an int.
    const Case cases[] = {
        {bytes.data(), 0, 2, 2}, {bytes.data(), 2, 0, 2}, {bytes.data(), -1, 2, 2}, {bytes.data(), 2, -5, 2},
        {bytes.data(), 4, 2, 3},   // stride narrower than a row
        {nullptr, 2, 2, 2},
        {bytes.data(), 1 << 30, 1 << 30, 1 << 30},  // vertex count beyond any index
        {bytes.data(), 2147483647, 1, 2147483647},  // width + 2 overflows
    };
    for (const Case &c : cases)
        EXPECT_EQ(nullptr, createMesh(c.pixels, c.width, c.height, c.perRow, 0, 0, 1, 1, 0, MeshEdge::Nearest, 1.0f))
            << c.width << " x " << c.height << " / " << c.perRow;
}

TEST(GridMesh, FreeMeshAtClearsTheVariable)
{
    // freeMeshAt takes a null address, and a null mesh, without effect.
    freeMeshAt(nullptr);
    GridMesh *none = nullptr;
    freeMeshAt(&none);
    EXPECT_EQ(nullptr, none);

    uint8_t px[4] = {255, 0, 0, 0};
    GridMesh *mesh = createMesh(px, 1, 1, 1, 0, 0, 1, 1, 0, MeshEdge::Nearest, 1.0f);
    ASSERT_NE(nullptr, mesh);
    freeMeshAt(&mesh);
    EXPECT_EQ(nullptr, mesh);
}
