#include "carve/CarvedRelief.h"
#include "mesh/ReliefMesh.h"
#include "picture/PictureLoading.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

static bool operator==(GridSize a, GridSize b)
{
    return a.width == b.width && a.height == b.height;
}

namespace {

// Rough grey with a groove one pixel wide down the middle: what a bit
// cannot follow. Its resampling levels, which is all the carving reads.
std::shared_ptr<const PictureLevels> groovedPictureLevels(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grey(120, 250);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int g = x == width / 2 ? 10 : grey(random);
            image.setPixel(x, y, qRgb(g, g, g));
        }
    Picture picture;
    picture.pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    picture.size = Size{float(width), float(height)};
    return buildPictureLevels(picture);
}

ReliefCarving carvingOf(Rect board, bool rim)
{
    ReliefCarving carving;
    carving.board = board;
    carving.depth = 0.25;
    carving.rim = rim;
    carving.bit = Bit{BitKind::Ball, 0.25, 0.0, 0.0}; // reaches 2.5 pixels of 0.05
    return carving;
}

float valueAt(const CarvedArea &area, const std::vector<float> &values, float x, float y)
{
    const int column = int(std::floor((x - area.area.x) / float(area.relief.cellWidth)));
    const int row = int(std::floor((y - area.area.y) / float(area.relief.cellHeight)));
    return values[size_t(row) * size_t(area.relief.width) + size_t(column)];
}

} // namespace

// Over the whole board, at the picture's pixels, the carving is the
// compensated surface of the picture's heights with the top face as the rim;
// a part of the board, with the margin it takes, gives the same heights as
// the whole, whether it meets the board's edge or not.
TEST(CarvedRelief, WholeBoardAndItsPartsAgree)
{
    const std::shared_ptr<const PictureLevels> picture = groovedPictureLevels(120, 80);
    const Rect board{-3.0f, -2.0f, 6.0f, 4.0f};
    for (bool rim : {true, false}) {
        SCOPED_TRACE(rim ? "rim" : "no rim");
        const ReliefCarving carving = carvingOf(board, rim);
        const std::optional<CarvedArea> whole = carveArea(*picture, carving, board, GridSize{120, 80});
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->area, board);
        GridSurround surround;
        if (rim)
            surround.rimHeight = 0.0f;
        const std::vector<float> expected = compensatedSurface(whole->relief, carving.bit, surround);
        for (size_t k = 0; k < expected.size(); ++k)
            ASSERT_NEAR(whole->carved[k], expected[k], 1e-6) << k;
        // Heights as the meshes read them: a groove pixel of 10 is 245/255 of
        // the depth down.
        EXPECT_FLOAT_EQ(valueAt(*whole, whole->relief.heights, 0.025f, 0.0f), float((10.0 / 255.0 - 1.0) * 0.25));
        EXPECT_GT(valueAt(*whole, whole->carved, 0.025f, 0.0f), valueAt(*whole, whole->relief.heights, 0.025f, 0.0f));

        // Whole cells of the board: one inside, one against the left and top edges.
        for (const Rect part : {Rect{-1.0f, -1.0f, 2.0f, 1.5f}, Rect{-3.0f, 1.0f, 1.5f, 1.0f}}) {
            const std::optional<CarvedArea> carved =
                carveArea(*picture, carving, part, GridSize{int(part.width / 0.05f + 0.5f), int(part.height / 0.05f + 0.5f)});
            ASSERT_TRUE(carved);
            for (float y = part.y + 0.025f; y < part.y + part.height; y += 0.05f)
                for (float x = part.x + 0.025f; x < part.x + part.width; x += 0.05f)
                    ASSERT_NEAR(valueAt(*carved, carved->carved, x, y), valueAt(*whole, whole->carved, x, y), 1e-6)
                        << x << ", " << y;
        }
    }
}

// Laid onto a mesh, the carving raises vertices and never lowers one: on
// the picture's own grid to the carved heights exactly, on a coarser grid to
// at least what the mesh had; the groove is flagged, and the normals follow
// the new heights.
TEST(CarvedRelief, MeshesRiseToTheCarvingAndFlagWhatIsLeft)
{
    const std::shared_ptr<const PictureLevels> picture = groovedPictureLevels(120, 80);
    const Rect board{-3.0f, -2.0f, 6.0f, 4.0f};
    const ReliefCarving carving = carvingOf(board, true);
    const std::optional<CarvedArea> whole = carveArea(*picture, carving, board, GridSize{120, 80});
    ASSERT_TRUE(whole);

    ReliefMesh fine = createReliefMesh(*picture, std::nullopt, GridSize{120, 80}, board, false, MeshEdge::Constant);
    MeshPtr mesh(fine.mesh);
    const MeshPtr before = copyMesh(mesh.get());
    const MeshCarving result = carveMeshFrom(mesh.get(), *whole, carving.depth, 0.01, MeshEdge::Constant);
    ASSERT_EQ(result.overTolerance.size(), size_t(122 * 82));
    const GridVertex *v = mesh->vertices();
    const GridVertex *old = before->vertices();
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            const size_t k = size_t(y + 1) * 122 + size_t(x + 1);
            const float carvedZ = float(1.0 + double(whole->carved[size_t(y) * 120 + size_t(x)]) / carving.depth);
            ASSERT_NEAR(v[k].z, carvedZ, 1e-6);
            EXPECT_EQ(result.overTolerance[k] != 0, (double(v[k].z) - double(old[k].z)) * carving.depth > 0.01);
        }
    // The groove's middle is filled well beyond the tolerance; the ring stays
    // on the top face.
    EXPECT_EQ(result.overTolerance[size_t(41) * 122 + 61], 1);
    EXPECT_EQ(v[0].z, 1.0f);
    EXPECT_NE(v[size_t(41) * 122 + 60].normalX, old[size_t(41) * 122 + 60].normalX);

    ReliefMesh coarse = createReliefMesh(*picture, std::nullopt, GridSize{37, 23}, board, false, MeshEdge::Nearest);
    MeshPtr coarseMesh(coarse.mesh);
    const MeshPtr coarseBefore = copyMesh(coarseMesh.get());
    carveMeshFrom(coarseMesh.get(), *whole, carving.depth, 0.01, MeshEdge::Nearest);
    for (int k = 0; k < 39 * 25; ++k)
        ASSERT_GE(coarseMesh->vertices()[k].z, coarseBefore->vertices()[k].z);
}

// The view's carving of the whole board is no finer than a quarter of the
// bit's reach, and never finer than the picture.
TEST(CarvedRelief, PreviewGridFollowsTheBitNotThePicture)
{
    const Bit ball{BitKind::Ball, 0.125, 0.0, 0.0}; // 1/8": a quarter of its reach is 1/64"
    EXPECT_EQ(carvingGrid(Size{6000.0f, 4000.0f}, Size{6.0f, 4.0f}, ball), (GridSize{384, 256}));
    EXPECT_EQ(carvingGrid(Size{300.0f, 200.0f}, Size{6.0f, 4.0f}, ball), (GridSize{300, 200}));
    EXPECT_EQ(carvingGrid(Size{6000.0f, 4000.0f}, Size{6.0f, 4.0f}, Bit{BitKind::Ball, 0.5, 0.0, 0.0}),
              (GridSize{96, 64}));
}

// A preview asked to stop comes back unfinished and without meshes.
TEST(CarvedRelief, StoppedPreviewIsNotDone)
{
    const std::shared_ptr<const PictureLevels> picture = groovedPictureLevels(60, 40);
    CarvingPreviewRequest request;
    request.levels = picture;
    request.carving = carvingOf(Rect{-3.0f, -2.0f, 6.0f, 4.0f}, true);
    request.tolerance = 0.002;
    request.main.reset(createReliefMesh(*picture, std::nullopt, GridSize{60, 40}, request.carving.board, false,
                                        MeshEdge::Constant)
                           .mesh);
    const CarvingPreview stopped = carvePreview(CarvingPreviewRequest{request.levels, request.carving, request.tolerance,
                                                                      copyMesh(request.main.get()), MeshEdge::Constant,
                                                                      nullptr, Rect{}},
                                                [] { return true; });
    EXPECT_FALSE(stopped.done);
    EXPECT_FALSE(stopped.main);
    const CarvingPreview finished = carvePreview(std::move(request), [] { return false; });
    EXPECT_TRUE(finished.done);
    ASSERT_TRUE(finished.main);
    EXPECT_LT(finished.fit.withinTolerance, 1.0);
    EXPECT_GT(finished.fit.mostLeft, 0.1); // the groove, 0.24 deep, is mostly left
}

// The bit works on a depth map's 16-bit heights, not on their top 8 bits.
TEST(CarvedRelief, SixteenBitPicturesAreCarvedAtSixteenBits)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(greyRamp16(1024, 4).save(&buffer, "PNG"));
    const PictureRef decoded = decodePicture(png).picture;
    ASSERT_TRUE(decoded->heights);
    const std::shared_ptr<const PictureLevels> picture = buildPictureLevels(*decoded);
    const Rect board{-25.6f, -0.1f, 51.2f, 0.2f};
    const ReliefCarving carving = carvingOf(board, false);
    const std::optional<CarvedArea> carved = carveArea(*picture, carving, board, GridSize{1024, 4});
    ASSERT_TRUE(carved);
    std::set<float> heights(carved->relief.heights.begin(), carved->relief.heights.end());
    EXPECT_GT(heights.size(), 256u);
    for (int x = 0; x < 1024; ++x)
        ASSERT_NEAR(carved->relief.heights[size_t(x)], (rampLevel(x, 1024) / 65535.0 - 1.0) * carving.depth,
                    carving.depth / 65535.0)
            << x;
}

// With a detail bit the carving is, cell by cell, the lower of what each bit
// leaves: the narrow vee follows the groove the wide ball fills, and the
// margin round an area of the board is the wider bit's, so an area still
// agrees with the whole.
TEST(CarvedRelief, DetailBitLeavesTheLowerOfTheTwoSurfaces)
{
    const std::shared_ptr<const PictureLevels> picture = groovedPictureLevels(120, 80);
    const Rect board{-3.0f, -2.0f, 6.0f, 4.0f};
    ReliefCarving carving = carvingOf(board, true);
    const Bit detail{BitKind::Vee, 0.05, 60.0, 0.0};
    carving.detailBit = detail;
    const std::optional<CarvedArea> whole = carveArea(*picture, carving, board, GridSize{120, 80});
    ASSERT_TRUE(whole);
    const GridSurround rim{0.0f};
    const std::vector<float> finishing = compensatedSurface(whole->relief, carving.bit, rim);
    const std::vector<float> detailed = compensatedSurface(whole->relief, detail, rim);
    for (size_t k = 0; k < finishing.size(); ++k)
        ASSERT_NEAR(whole->carved[k], std::min(finishing[k], detailed[k]), 1e-6) << k;
    const float groove = valueAt(*whole, whole->carved, 0.025f, 0.0f);
    EXPECT_LT(groove, valueAt(*whole, finishing, 0.025f, 0.0f));
    EXPECT_NEAR(groove, valueAt(*whole, whole->relief.heights, 0.025f, 0.0f), 1e-6);

    const Rect area{-1.0f, -1.0f, 2.0f, 1.5f};
    const std::optional<CarvedArea> carved = carveArea(*picture, carving, area, GridSize{40, 30});
    ASSERT_TRUE(carved);
    for (float y = area.y + 0.025f; y < area.y + area.height; y += 0.05f)
        for (float x = area.x + 0.025f; x < area.x + area.width; x += 0.05f)
            ASSERT_NEAR(valueAt(*carved, carved->carved, x, y), valueAt(*whole, whole->carved, x, y), 1e-6)
                << x << ", " << y;
}
