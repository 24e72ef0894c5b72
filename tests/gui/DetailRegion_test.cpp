#include "picture/PictureResampling.h"
#include "BoardViewRig.h"
#include "view/StringTexture.h"

#include <gtest/gtest.h>

namespace {

TEST(DetailRegionTest, NoSelectionMeshesTheWholeBudgetWithoutDetail)
{
    BoardViewRig rig(makeGreyPicture(640, 480, 128));
    rig.view.computeDetailRects();
    ASSERT_NE(rig.view.mainMesh(), nullptr);
    EXPECT_EQ(rig.view.mainMesh()->width, 124);
    EXPECT_EQ(rig.view.mainMesh()->height, 94);
    EXPECT_EQ(rig.view.omittedCells().width, 0.0f);
    EXPECT_EQ(rig.view.detailRect().width, 0.0f);
    EXPECT_EQ(rig.view.detailRegionMesh(), nullptr);
    EXPECT_NE(rig.view.overlayText(), nullptr);
}

TEST(DetailRegionTest, WholePictureSelectionPutsTheBudgetIntoASquareDetailGrid)
{
    BoardViewRig rig(makeGreyPicture(640, 480, 128), Size{6.0f, 4.0f});
    rig.view.setDetailRegion(Rect{-1.0f, -1.0f, 2.0f, 2.0f});

    const GridMesh *mesh = rig.view.mainMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->width, 38); // 36 x 27 cells: about 1000
    EXPECT_EQ(mesh->height, 29);
    EXPECT_EQ(rig.view.omittedCells(), (Rect{0.0f, 0.0f, 37.0f, 28.0f}));
    EXPECT_EQ(rig.view.detailRect(), rig.view.boardRect());
    // The aspect is taken in unit coordinates, so the grid is square.
    ASSERT_TRUE(rig.view.detailHeightmap());
    EXPECT_EQ(rig.view.detailHeightmap()->width, 106);
    EXPECT_EQ(rig.view.detailHeightmap()->height, 106);
    const GridMesh *detail = rig.view.detailRegionMesh();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->width, 108);
    EXPECT_EQ(detail->height, 108);
    GridVertex corners[4];
    getMeshCorners(detail, corners);
    EXPECT_FLOAT_EQ(corners[0].x, -3.0f);
    EXPECT_FLOAT_EQ(corners[0].y, -2.0f);
    EXPECT_NEAR(corners[2].x, 3.0f, 1e-5);
    EXPECT_NEAR(corners[2].y, 2.0f, 1e-5);
    // Its ring follows the edge pixels even with the slab shown.
    rig.view.setBoardPlankview(true);
    rig.view.computeDetailRects();
    EXPECT_NEAR(rig.view.detailRegionMesh()->vertices()[0].z, 128.0f / 255.0f, 1e-6);
}

TEST(DetailRegionTest, DetailSamplesOnlyTheSelectedPartOfThePicture)
{
    // Left half black, right half white; select the right half.
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::black);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            image.setPixel(x, y, 0xFFFFFFFFu);
    BoardViewRig rig(makePicture(image), Size{4.0f, 2.0f});
    rig.view.setDetailRegion(Rect{0.0f, -1.0f, 1.0f, 2.0f});

    // Snapped to the coarse mesh's vertices (pixel centres) at the midline,
    // and to the board's edges elsewhere.
    const Rect region = rig.view.detailRect();
    EXPECT_GE(region.x, 0.0f);
    EXPECT_LT(region.x, 4.0f / 44.0f);
    EXPECT_FLOAT_EQ(region.x + region.width, 2.0f);
    EXPECT_EQ(region.y, -1.0f);
    EXPECT_EQ(region.height, 2.0f);
    const GridMesh *detail = rig.view.detailRegionMesh();
    ASSERT_NE(detail, nullptr);
    const GridVertex *v = detail->vertices();
    for (int k = 0; k < detail->width * detail->height; ++k)
        ASSERT_FLOAT_EQ(v[k].z, 1.0f) << "vertex " << k;
}

TEST(DetailRegionTest, DetailGridNeedsMoreThanThreePixelsASide)
{
    // One coarse row of cells (27 rows over the picture) across the whole
    // width: a unit aspect of 27, so the detail grid is sqrt(budget / 27)
    // pixels high.
    struct Case {
        const char *name;
        Rect selection;
        int budget;
        bool coarse;      // main mesh at about 1000 cells
        bool openRegion;  // omissionRect not empty
        bool detail;
    };
    const Case cases[] = {
        // Above 0 but not above 0.001: full budget, snapped to one vertex
        // column, so both rectangles have no width (0 / 0 aspect).
        {"hairline", {0.1f, -0.5f, 0.0005f, 1.0f}, 11300, false, false, false},
        {"one row, 94 x 3", {-1.0f, 0.0f, 2.0f, 0.07f}, 331, true, true, false},
        {"one row, 116 x 4", {-1.0f, 0.0f, 2.0f, 0.07f}, 500, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoardViewRig rig(makeGreyPicture(640, 480, 128));
        rig.view.setMainPolygonCount(c.budget);
        rig.view.setDetailRegion(c.selection);
        ASSERT_NE(rig.view.mainMesh(), nullptr);
        const int cells = (rig.view.mainMesh()->width - 2) * (rig.view.mainMesh()->height - 2);
        EXPECT_EQ(cells <= 1000, c.coarse) << cells << " cells";
        const Rect omission = rig.view.omittedCells();
        EXPECT_EQ(omission.width > 0 && omission.height > 0, c.openRegion);
        EXPECT_EQ(rig.view.detailRegionMesh() != nullptr, c.detail);
    }
}

TEST(DetailRegionTest, OverlayTextFollowsEachRecomputation)
{
    BoardViewRig rig(makeGreyPicture(640, 480, 128));
    rig.view.computeDetailRects();
    EXPECT_TRUE(rig.view.overlayText()->string().string.startsWith(QStringLiteral("Mesh: 124 x 94\n")));
    rig.view.setDetailRegion(Rect{-1.0f, -1.0f, 2.0f, 2.0f});
    EXPECT_TRUE(rig.view.overlayText()->string().string.startsWith(QStringLiteral("Mesh: 38 x 29\n")));
}

} // namespace
