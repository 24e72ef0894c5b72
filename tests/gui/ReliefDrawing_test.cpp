/*
 * Checks how drawMesh turns a GridMesh into GL polygons. The tests cover which cells an omission
 * rectangle drops, the grey each vertex gets per display style, how depth scales heights and how
 * normals are reordered. They also check that the buffered path draws what sending each vertex
 * directly would. Meshes from makeMesh are drawn under an orthographic top-down projection and
 * read back as feedback polygons, so window coordinates map straight back to vertex indices and
 * heights. The last test renders a createMesh mesh in perspective and compares framebuffer bytes
 * across buffered, redrawn and immediate drawing.
 */
#include "view/ReliefDrawing.h"
#include "GlTestSupport.h"
#include "ImmediateRelief.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <utility>

namespace {

// The test meshes are allocated with calloc, header and vertices in one block, so they must be
// released with std::free rather than delete.
struct FreeMesh {
    void operator()(GridMesh *mesh) const { std::free(mesh); }
};
using MeshPtr = std::unique_ptr<GridMesh, FreeMesh>;

// A hand-made mesh laid out as the builder lays it out: vertex (i, j) sits at
// board (i * spacing, j * spacing) with the height heightAt(i, j).
MeshPtr makeMesh(int width, int height, const std::function<float(int, int)> &heightAt, float spacing = 1.0f)
{
    auto *mesh = static_cast<GridMesh *>(std::calloc(1, sizeof(GridMesh) + sizeof(GridVertex) * size_t(width * height)));
    mesh->width = width;
    mesh->height = height;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            GridVertex &v = mesh->vertices()[j * width + i];
            v.x = float(i) * spacing;
            v.y = float(j) * spacing;
            v.z = heightAt(i, j);
            // Each vertex gets its own normal made from its indices, so a test can tell from a
            // normal which vertex it came from and which axes were swapped.
            v.normalX = 0.1f * float(i + 1);
            v.normalY = 0.2f * float(j + 1);
            v.normalZ = 0.7f;
        }
    }
    return MeshPtr(mesh);
}

class ReliefDrawingTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.isValid());
        // Looking straight down on the board: window x = mesh x + 1, window
        // y = mesh y + 1, window depth = 0.5 + GL height / 20.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Sixty-four units across, from -1 to 63, so mesh index i lands at window x = i + 1. The
        // near and far planes at ±10 give the depth divisor of 20.
        glOrtho(-1, 63, -1, 63, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        glShadeModel(GL_SMOOTH);
        // Clears any pending error flag, so the check after drawing sees only errors raised by
        // drawMesh.
        glGetError();
    }

    std::vector<FeedbackPolygon> draw(const GridMesh *mesh, int meshDisplayStyle, Rect omission, float depth = 0.5f)
    {
        // Each draw uses a fresh buffer and releases it afterwards, so no case reuses GL data left
        // by another.
        ReliefBuffer buffer;
        auto polygons = capturePolygons(
            [&] { drawMesh(buffer, mesh, meshDisplayStyle - Tag::SmoothStyle, depth, meshDisplayStyle, omission); });
        releaseReliefBuffer(buffer);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return polygons;
    }

    static int column(const FeedbackVertex &v) { return int(std::lround(v.x - 1.0f)); }
    static int row(const FeedbackVertex &v) { return int(std::lround(v.y - 1.0f)); }
    // Inverts window depth = 0.5 + height / 20. For example, a depth of 0.45 is a GL height of -1.
    static float glHeight(const FeedbackVertex &v) { return (v.z - 0.5f) * 20.0f; }

    GlTestContext gl;
};

// The cells drawn, by lower-left vertex; every polygon must lie inside one cell.
std::set<std::pair<int, int>> drawnCells(const std::vector<FeedbackPolygon> &polygons)
{
    std::set<std::pair<int, int>> cells;
    for (const auto &polygon : polygons) {
        // 1 << 20 and -1 are sentinels beyond any index a test mesh has.
        int minI = 1 << 20, maxI = -1, minJ = 1 << 20, maxJ = -1;
        for (const auto &v : polygon.vertices) {
            const int i = int(std::lround(v.x - 1.0f));
            const int j = int(std::lround(v.y - 1.0f));
            minI = std::min(minI, i);
            maxI = std::max(maxI, i);
            minJ = std::min(minJ, j);
            maxJ = std::max(maxJ, j);
        }
        EXPECT_EQ(maxI - minI, 1) << "polygon spans columns " << minI << " to " << maxI;
        EXPECT_EQ(maxJ - minJ, 1) << "polygon spans rows " << minJ << " to " << maxJ;
        // The polygons one cell is split into all give the same lower-left corner, so the set
        // holds each cell once.
        cells.insert({minI, minJ});
    }
    return cells;
}

TEST_F(ReliefDrawingTest, OmissionLeavesOutExactlyTheCellsWhoseLowerLeftVertexItContains)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        Rect omission;
        std::function<bool(int, int)> omitted; // by cell (column, row)
    };
    // The omission acts as half-open on its far edges. In {2, 0, 3, 4}, x runs over [2, 5):
    // vertices 2, 3 and 4 are omitted and vertex 5 is kept. In the fractional case, [1.5, 3.5) ×
    // [0.5, 1.5) holds only vertices 2 and 3 of row 1.
    const Case cases[] = {
        // The strip over columns 0 to 2 ends with the pair of column 2; the
        // next starts at column 5, so cells 2, 3 and 4 go and no cell bridges
        // the gap.
        {"columns 2 to 5, all rows", {2, 0, 3, 4}, [](int i, int) { return i >= 2 && i < 5; }},
        {"one row only", {2, 1, 3, 1}, [](int i, int j) { return j == 1 && i >= 2 && i < 5; }},
        {"fractional edges", {1.5f, 0.5f, 2, 1}, [](int i, int j) { return j == 1 && (i == 2 || i == 3); }},
        {"whole index range", {0, 0, 10, 4}, [](int, int) { return true; }},
        {"zero width", {2, 0, 0, 4}, [](int, int) { return false; }},
        {"zero height", {2, 0, 3, 0}, [](int, int) { return false; }},
        {"NaN width", {2, 0, nan, 4}, [](int, int) { return false; }},
    };
    // Ten by four vertices make nine by three cells, the ranges the expected set is built over.
    const MeshPtr mesh = makeMesh(10, 4, [](int, int) { return 0.5f; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::pair<int, int>> expected;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 9; ++i)
                if (!c.omitted(i, j))
                    expected.insert({i, j});
        EXPECT_EQ(drawnCells(draw(mesh.get(), Tag::SmoothStyle, c.omission)), expected);
    }
}

TEST_F(ReliefDrawingTest, GreysFollowDisplayStyleAndOmission)
{
    // Vertex rows at heights 0.5, 0.9 and 0.2: the 0.9 row is the upper edge
    // of cell row 0 and the lower edge of cell row 1.
    const MeshPtr mesh = makeMesh(2, 3, [](int, int j) { return j == 0 ? 0.5f : j == 1 ? 0.9f : 0.2f; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Rect elsewhere{5, 5, 1, 1}; // omits no cell of this mesh, yet dims
    struct Case {
        int meshDisplayStyle;
        Rect omission;
        float lower0, upper0, lower1, upper1;
    };
    // In the bright styles the lower edge gains 0.25 and the upper edge 0.15. For example, 0.5
    // becomes 0.75, 0.9 becomes 1.05 or 1.15, and 0.2 becomes 0.35. Any non-empty omission divides
    // every grey by 3 before clamping, so 1.15 / 3 ≈ 0.383 survives. A zero or NaN width neither
    // omits nor dims.
    const Case cases[] = {
        {Tag::SmoothStyle, {}, 0.5f, 0.9f, 0.9f, 0.2f},
        {Tag::BandedStyle, {}, 0.5f, 0.5f, 0.9f, 0.9f},
        {Tag::NoTag, {}, 0.5f, 0.5f, 0.9f, 0.9f}, // before any style is chosen: as banded
        {Tag::BrightSeamsStyle, {}, 0.75f, 1.0f, 1.0f, 0.35f}, // 1.05 and 1.15 clamp to white
        {Tag::BrightBandsStyle, {}, 0.75f, 0.75f, 1.0f, 1.0f},
        {Tag::SmoothStyle, elsewhere, 0.5f / 3, 0.3f, 0.3f, 0.2f / 3},
        {Tag::BrightSeamsStyle, elsewhere, 0.25f, 0.35f, 1.15f / 3, 0.35f / 3},
        {Tag::BrightBandsStyle, elsewhere, 0.25f, 0.25f, 1.15f / 3, 1.15f / 3},
        {Tag::BrightSeamsStyle, {5, 5, 0, 1}, 0.75f, 1.0f, 1.0f, 0.35f},
        {Tag::BrightSeamsStyle, {5, 5, nan, 1}, 0.75f, 1.0f, 1.0f, 0.35f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.meshDisplayStyle << ", omission width " << c.omission.width);
        const auto polygons = draw(mesh.get(), c.meshDisplayStyle, c.omission);
        ASSERT_EQ(drawnCells(polygons).size(), 2u);
        for (const auto &polygon : polygons) {
            // The lowest row among a polygon's vertices is its cell row, and vertices in that row
            // are the cell's lower edge.
            int cellRow = 1 << 20;
            for (const auto &v : polygon.vertices)
                cellRow = std::min(cellRow, row(v));
            for (const auto &v : polygon.vertices) {
                const bool lower = row(v) == cellRow;
                const float expected = cellRow == 0 ? (lower ? c.lower0 : c.upper0) : (lower ? c.lower1 : c.upper1);
                EXPECT_NEAR(v.r, expected, 1e-4) << "cell row " << cellRow << (lower ? " lower" : " upper");
                EXPECT_EQ(v.r, v.g);
                EXPECT_EQ(v.r, v.b);
            }
        }
    }
}

TEST_F(ReliefDrawingTest, HeightsArePushedDownByDepthAndNormalsSwapAxesLikePositions)
{
    // Heights run from 0.2 at (0, 0) to 0.9 at (2, 1), with vertices 4 units apart, so positions
    // are divided by 4 to recover indices.
    const MeshPtr mesh = makeMesh(3, 2, [](int i, int j) { return 0.2f + 0.3f * float(i) + 0.1f * float(j); }, 4.0f);
    for (const float depth : {0.5f, 0.0f}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        const auto polygons = draw(mesh.get(), Tag::SmoothStyle, {}, depth);
        ASSERT_FALSE(polygons.empty());
        for (const auto &polygon : polygons) {
            for (const auto &v : polygon.vertices) {
                const int i = int(std::lround((v.x - 1.0f) / 4.0f));
                const int j = int(std::lround((v.y - 1.0f) / 4.0f));
                const float z = 0.2f + 0.3f * float(i) + 0.1f * float(j);
                EXPECT_NEAR(v.x - 1.0f, 4.0f * float(i), 1e-3);
                EXPECT_NEAR(v.y - 1.0f, 4.0f * float(j), 1e-3);
                // The drawn height is depth × (z - 1). At depth 0.5, a z of 0.9 sits at -0.05. At
                // depth 0 every vertex lies flat at 0.
                EXPECT_NEAR(glHeight(v), z * depth - depth, 1e-3);
                EXPECT_NEAR(v.r, z, 1e-4) << "greys follow heights even when flat";
            }
        }
        // Each vertex's normal: the mesh's x, its height component scaled by
        // the depth, its y; the last is that of the upper vertex (2, 1).
        const ReliefStrips strips = buildReliefStrips(mesh.get(), displayStyleShading(0, Tag::SmoothStyle), depth, {});
        // Three by two vertices make one strip of three vertex pairs.
        ASSERT_EQ(strips.vertices.size(), 6u);
        const ReliefVertex &last = strips.vertices.back();
        // Vertex (2, 1) was given normal (0.3, 0.4, 0.7). It comes out as (0.3, 0.7 × depth, 0.4):
        // the y and z components are swapped, and the height component is scaled.
        EXPECT_NEAR(last.normalX, 0.3f, 1e-6);
        EXPECT_NEAR(last.normalY, 0.7f * depth, 1e-6);
        EXPECT_NEAR(last.normalZ, 0.4f, 1e-6);
    }
}

TEST_F(ReliefDrawingTest, MeshesWithoutCellsDrawNothing)
{
    const MeshPtr oneRow = makeMesh(6, 1, [](int, int) { return 0.5f; });
    const MeshPtr oneColumn = makeMesh(1, 4, [](int, int) { return 0.5f; });
    // A single row or column has no cells, and a null mesh is accepted and draws nothing.
    EXPECT_TRUE(draw(oneRow.get(), Tag::SmoothStyle, {}).empty());
    EXPECT_TRUE(draw(oneColumn.get(), Tag::BrightSeamsStyle, {}).empty());
    EXPECT_TRUE(draw(nullptr, Tag::SmoothStyle, {}).empty());
}

} // namespace

namespace {

// The same frame drawn from the buffers and sent vertex by vertex, as the
// view drew it before: the same pixels, to one level (none differ here).
TEST(ReliefBufferTest, DrawsTheSamePixelsAsSendingEachVertex)
{
    GlTestContext gl(QSize(200, 150));
    ASSERT_TRUE(gl.isValid());
    std::vector<uint32_t> pixels(60 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            pixels[size_t(y * 60 + x)] = 0xFF000000u | uint32_t((x * 37 + y * 91) % 256) << 8;
    GridMesh *mesh = createMesh(pixels.data(), 60, 40, 60, -3.0f, -2.0f, 0.1f, 0.1f, 0, MeshEdge::Constant, 1.0f);
    ASSERT_NE(mesh, nullptr);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.4, 0.4, -0.3, 0.3, 1.0, 20.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -6.0f);
    glRotatef(35.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(20.0f, 0.0f, 1.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);

    // Each frame starts from the same clear colour and depth, then reads back every byte of the
    // 200 × 150 RGBA framebuffer.
    const auto frame = [&](const std::function<void()> &draw) {
        glClearColor(0.1f, 0.2f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        std::vector<uint8_t> rgba(200 * 150 * 4);
        glReadPixels(0, 0, 200, 150, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    };
    const Rect omissions[] = {{}, {10, 5, 20, 12}};
    for (int meshDisplayStyle : {Tag::SmoothStyle, Tag::BandedStyle, Tag::BrightSeamsStyle, Tag::BrightBandsStyle}) {
        for (const Rect &omission : omissions) {
            SCOPED_TRACE(testing::Message() << "style " << meshDisplayStyle << ", omission " << omission.width);
            ReliefBuffer buffer;
            const int style = meshDisplayStyle - Tag::SmoothStyle;
            const auto buffered = frame([&] { drawMesh(buffer, mesh, style, 0.7f, meshDisplayStyle, omission); });
            // Drawn again from the buffer it now holds.
            const auto again = frame([&] { drawMesh(buffer, mesh, style, 0.7f, meshDisplayStyle, omission); });
            releaseReliefBuffer(buffer);
            const auto immediate = frame([&] {
                drawStripsImmediately(
                    buildReliefStrips(mesh, displayStyleShading(style, meshDisplayStyle), 0.7f, omission));
            });
            int largest = 0;
            size_t lit = 0;
            for (size_t n = 0; n < immediate.size(); ++n) {
                largest = std::max(largest, std::abs(int(buffered[n]) - int(immediate[n])));
                // Counts bytes, not pixels, that differ from the framebuffer's first byte, which
                // the background is expected to cover.
                lit += immediate[n] != buffered[0] ? 1 : 0;
            }
            // Buffered and immediate drawing may differ by at most one level in any byte.
            EXPECT_LE(largest, 1);
            EXPECT_EQ(again, buffered);
            EXPECT_GT(lit, immediate.size() / 4) << "the relief fills much of the frame";
        }
    }
    // This mesh came from createMesh, so it is released through freeMeshAt rather than the test's
    // FreeMesh deleter.
    freeMeshAt(&mesh);
}

} // namespace
