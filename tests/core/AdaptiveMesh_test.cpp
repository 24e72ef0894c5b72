/*
 * Tests adaptiveMesh on reliefs built from grey levels: smooth waves in 16 bits, a photograph's
 * green channel, seeded noise, a step, a spike, planes and the smallest sizes. Each mesh is
 * checked two ways: expectTiling looks only at its points and index triples, and largestError
 * rasterises its triangles independently with topSurfaceAt to find the worst height error over all
 * pixel centres. The last test gives the same heights once through sample buffers read with a
 * level table and once as floats, and requires identical meshes.
 */
#include "adaptive/AdaptiveMesh.h"

#include "SurfaceRaster.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>

namespace {

using Relief = Heightmap;

// Heights as a picture gives them: whole grey levels over the largest, 255
// for 8 bits a sample.
Relief greyRelief(int width, int height, const std::function<double(int, int)> &level, long largest = 255)
{
    // Heights are pushed row by row, so pixel (x, y) lands at index y * width + x.
    Relief relief{width, height, 1.0, 1.0, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            relief.heights.push_back(float(std::clamp(std::lround(level(x, y)), 0L, largest) / double(largest)));
    return relief;
}

// A smooth relief in 16 bits: in 8, its terraces would be all there is to mesh.
Relief smooth(int width, int height)
{
    return greyRelief(
        width, height,
        [](int x, int y) {
            // The wave terms stay within 125 of 127.5, so levels run from 2.5 to 252.5, times 257
            // from 642.5 to 64892.5: inside 16 bits, so the clamp never cuts.
            return 257.0 * (127.5 + 60.0 * std::sin(x * 0.021) + 50.0 * std::cos(y * 0.017 + 0.3) +
                            15.0 * std::sin((x + y) * 0.05));
        },
        65535);
}

Relief photo()
{
    const QImage picture = QImage(QStringLiteral(CORPUS_DIR "/jpeg/go/video-001.png")).convertToFormat(QImage::Format_RGB32);
    return greyRelief(picture.width(), picture.height(),
                      [&](int x, int y) { return qGreen(picture.pixel(x, y)); });
}

Relief noise(int width, int height)
{
    // A fixed seed gives every call the same noise, so the plain and coarse noise cases mesh one
    // relief.
    std::mt19937 random(7);
    return greyRelief(width, height, [&](int, int) { return double(random() % 256); });
}

// The largest |interpolated - height| over every pixel centre, the mesh
// rasterised independently; infinite where a pixel is not covered.
double largestError(const Relief &relief, const AdaptiveMesh &mesh)
{
    std::vector<Triangle3> triangles;
    const auto vertex = [&](uint32_t p) {
        const AdaptivePoint &point = mesh.points[p];
        // Each vertex takes the relief's own height at its pixel, so the triangles interpolate the
        // samples the mesh kept.
        return Vertex3{double(point.x), double(point.y), double(relief.heights[size_t(point.y) * relief.width + point.x])};
    };
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3)
        triangles.push_back({vertex(mesh.triangles[t]), vertex(mesh.triangles[t + 1]), vertex(mesh.triangles[t + 2])});
    std::vector<double> xs, ys;
    for (int y = 0; y < relief.height; ++y)
        for (int x = 0; x < relief.width; ++x) {
            // Centres follow the heights' row-major order, so top[k] and heights[k] are one pixel.
            xs.push_back(x);
            ys.push_back(y);
        }
    const std::vector<double> top = topSurfaceAt(triangles, xs, ys);
    double largest = 0.0;
    for (size_t k = 0; k < top.size(); ++k)
        largest = std::isnan(top[k]) ? INFINITY : std::max(largest, std::fabs(top[k] - relief.heights[k]));
    return largest;
}

// The triangles cover the rectangle once: counter-clockwise with y up, none
// flat, no directed edge twice, their areas adding up to the rectangle's;
// every point distinct and used.
void expectTiling(const Relief &relief, const AdaptiveMesh &mesh)
{
    // A failed ASSERT ends only this helper; the calling test goes on with its other checks.
    ASSERT_EQ(mesh.triangles.size() % 3, 0u);
    std::set<std::pair<uint32_t, uint32_t>> points, edges;
    for (const AdaptivePoint &p : mesh.points) {
        ASSERT_LT(p.x, uint32_t(relief.width));
        ASSERT_LT(p.y, uint32_t(relief.height));
        EXPECT_TRUE(points.insert({p.x, p.y}).second) << "a point twice: " << p.x << ", " << p.y;
    }
    for (const auto &corner : std::vector<std::pair<uint32_t, uint32_t>>{
             {0, 0}, {relief.width - 1, 0}, {0, relief.height - 1}, {relief.width - 1, relief.height - 1}})
        EXPECT_TRUE(points.count(corner));
    std::vector<bool> used(mesh.points.size());
    int64_t twiceArea = 0;
    for (size_t t = 0; t < mesh.triangles.size(); t += 3) {
        const uint32_t k[3] = {mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]};
        for (int i = 0; i < 3; ++i) {
            ASSERT_LT(k[i], mesh.points.size());
            used[k[i]] = true;
            // Two triangles sharing an edge must run it in opposite directions; a directed edge
            // seen twice means an overlap or a flipped triangle.
            EXPECT_TRUE(edges.insert({k[i], k[(i + 1) % 3]}).second) << "an edge twice";
        }
        const AdaptivePoint a = mesh.points[k[0]], b = mesh.points[k[1]], c = mesh.points[k[2]];
        // With y up the picture, the row-down cross product changes sign.
        const int64_t cross = -((int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(c.x) - a.x));
        EXPECT_GT(cross, 0) << "triangle " << t / 3 << " is flat or clockwise";
        twiceArea += cross;
    }
    // Pixel centres span width - 1 by height - 1 units, so twice the area is 2 (w - 1)(h - 1): 2
    // for the 2 x 2 case, whose two triangles add 1 each.
    EXPECT_EQ(twiceArea, 2 * int64_t(relief.width - 1) * (relief.height - 1));
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << "points no triangle uses";
}

struct Case {
    std::string name;
    Relief relief;
    float maxError;
    size_t mostTriangles; // 0: no figure to meet
};

} // namespace

TEST(AdaptiveMesh, KeepsEveryPixelWithinTheBoundAndTilesTheRectangle)
{
    // Half an 8-bit grey level, in heights of 0..1.
    const float half = 0.5f / 255.0f;
    // Triangles of the full grid, two per cell: for 300 x 200, 2 * 299 * 199 = 119,002, so the
    // smooth case may use at most 11,900.
    const auto grid = [](int w, int h) { return size_t(2) * (w - 1) * (h - 1); };
    // The constant and ramp reliefs are planes, so two triangles must do; 2 x 2 has one cell and
    // only two to give.
    std::vector<Case> cases = {
        {"smooth", smooth(300, 200), half, grid(300, 200) / 10},
        // More tiles than one each way, so their shared edges are met.
        {"smooth, tiled", smooth(700, 600), half, grid(700, 600) / 10},
        {"photo", photo(), half, 0},
        {"photo, coarse", photo(), 4.0f / 255.0f, 0},
        {"noise", noise(61, 47), half, 0},
        {"noise, coarse", noise(61, 47), 100.0f / 255.0f, 0},
        {"step", greyRelief(40, 30, [](int x, int) { return x < 17 ? 20.0 : 230.0; }), half, 0},
        {"spike", greyRelief(33, 33, [](int x, int y) { return x == 16 && y == 16 ? 255.0 : 0.0; }), half, 0},
        {"constant", greyRelief(50, 40, [](int, int) { return 77.0; }), half, 2},
        {"ramp", greyRelief(52, 41, [](int x, int y) { return 2.0 * x + 3.0 * y; }), half, 2},
        {"2 x 2", greyRelief(2, 2, [](int x, int y) { return 255.0 * x * y; }), half, 2},
        {"2 x N", noise(2, 37), half, 0},
        {"N x 2", noise(41, 2), half, 0},
        {"odd sizes", smooth(37, 23), 0.1f / 255.0f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AdaptiveMesh> mesh =
            adaptiveMesh(c.relief, c.maxError);
        ASSERT_TRUE(mesh);
        expectTiling(c.relief, *mesh);
        EXPECT_LE(largestError(c.relief, *mesh), double(c.maxError));
        // A mostTriangles of 0 skips the count check.
        if (c.mostTriangles) {
            EXPECT_LE(mesh->triangles.size() / 3, c.mostTriangles);
        }
    }
}

TEST(AdaptiveMesh, GivesNothingWhenStoppedOrTooSmall)
{
    const std::vector<float> heights = {0.0f, 0.5f, 1.0f};
    // A relief one pixel high or wide is expected to give no mesh.
    EXPECT_FALSE(adaptiveMesh({3, 1, 1.0, 1.0, heights}, 0.01f));
    EXPECT_FALSE(adaptiveMesh({1, 3, 1.0, 1.0, heights}, 0.01f));

    const Relief relief = noise(300, 300);
    int asked = 0;
    // A stop callback that always answers true must end meshing with no result, and must have been
    // asked at least once.
    const auto mesh = adaptiveMesh(relief, 0.5f / 255.0f, [&] {
        ++asked;
        return true;
    });
    EXPECT_FALSE(mesh);
    EXPECT_GT(asked, 0);
}

// A picture's own samples, read in place through a table of their heights,
// mesh as the same heights held as floats do: 16-bit values packed in rows,
// and the green byte of 32-bit pixels in rows with padding after them.
TEST(AdaptiveMesh, SamplesMeshAsTheHeightsTheirLevelsGive)
{
    const Relief relief = smooth(700, 600);
    const int w = relief.width, h = relief.height;
    std::vector<float> levels(65536);
    for (size_t v = 0; v < levels.size(); ++v)
        levels[v] = 1.0f - float(v) / 65535.0f; // inverted, as a picture may be read
    std::vector<uint16_t> words;
    for (const float z : relief.heights)
        words.push_back(uint16_t(std::lround(z * 65535.0)));
    const size_t pixelBytes = 4, rowBytes = pixelBytes * size_t(w) + 12;
    // Each row has 12 bytes of padding, and every byte starts as 0xEE, so reading the wrong byte
    // shows up as a wrong height.
    std::vector<unsigned char> pixels(rowBytes * size_t(h), 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[size_t(y) * rowBytes + size_t(x) * pixelBytes + 1] = uint8_t(words[size_t(y) * w + x] >> 8);

    struct Sampled {
        std::string name;
        Heightmap raster;
        std::function<float(size_t)> height; // of pixel k
    };
    const auto sharedLevels = std::make_shared<const std::vector<float>>(levels);
    Heightmap wide{w, h};
    wide.samples = reinterpret_cast<const unsigned char *>(words.data());
    wide.sampleBytes = 2;
    wide.pixelStep = 2;
    wide.rowStep = 2 * size_t(w);
    wide.levels = sharedLevels;
    Heightmap green{w, h};
    // Offset by one so each pixel's sample is its byte 1; the 4-byte pixel step and the padded row
    // step then find every other pixel's.
    green.samples = pixels.data() + 1;
    green.pixelStep = pixelBytes;
    green.rowStep = rowBytes;
    green.levels = sharedLevels;
    // The floats expected for pixel k: the table entry at its 16-bit word, or at the value of its
    // green byte.
    const std::vector<Sampled> cases = {
        {"16-bit", wide, [&](size_t k) { return levels[words[k]]; }},
        {"green bytes", green, [&](size_t k) { return levels[words[k] >> 8]; }},
    };
    for (const Sampled &c : cases) {
        SCOPED_TRACE(c.name);
        Relief floats{w, h, 1.0, 1.0, {}};
        for (size_t k = 0; k < size_t(w) * size_t(h); ++k)
            floats.heights.push_back(c.height(k));
        const float bound = 0.5f / 255.0f;
        const std::optional<AdaptiveMesh> fromSamples = adaptiveMesh(c.raster, bound);
        const std::optional<AdaptiveMesh> fromFloats = adaptiveMesh(floats, bound);
        ASSERT_TRUE(fromSamples && fromFloats);
        // Meshing must not depend on how heights are stored: the same points in the same order and
        // the same index triples.
        ASSERT_EQ(fromSamples->points.size(), fromFloats->points.size());
        EXPECT_TRUE(std::equal(fromSamples->points.begin(), fromSamples->points.end(), fromFloats->points.begin(),
                               [](AdaptivePoint a, AdaptivePoint b) { return a.x == b.x && a.y == b.y; }));
        EXPECT_EQ(fromSamples->triangles, fromFloats->triangles);
        // Beyond being identical, the mesh must also keep within the bound against the float
        // heights.
        EXPECT_LE(largestError(floats, *fromSamples), double(bound));
    }
}
