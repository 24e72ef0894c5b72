/*
 * Checks the board view's main mesh. makeMainMesh(budget) resamples the picture into a heightmap
 * that keeps the picture's aspect and stays within the budget of pixels, then builds a mesh one
 * vertex larger on every side. Each test wraps a synthetic picture in a BoardViewRig, calls
 * makeMainMesh, and reads back the heightmap, mesh, levels and thumbnail the view keeps. The mesh
 * spans a board centred on the origin. Its outer ring follows plankview. A placeholder picture, or
 * a budget of zero or below, still yields a mesh.
 */
#include "picture/PictureResampling.h"
#include "BoardViewRig.h"
#include "picture/PictureLoading.h"

#include <gtest/gtest.h>

namespace {

TEST(MainMeshTest, HeightmapFollowsTheBudgetInThePicturesAspect)
{
    struct Case {
        int pictureWidth, pictureHeight, budget;
        int heightmapWidth, heightmapHeight;
    };
    // The expected sizes match the long side at sqrt(budget × aspect), truncated. For 640 × 480 at
    // 11300 that is sqrt(11300 × 4/3) ≈ 122.7, giving 122, and 122.7 × 3/4 ≈ 92.0, giving 92. That
    // is 11224 pixels, within the budget. At 1000 the same steps give 36.5 and 27.4, so 36 × 27.
    const Case cases[] = {
        {640, 480, 11300, 122, 92},
        {640, 480, 1000, 36, 27},
        {300, 300, 10000, 100, 100},
        // So elongated that the short side truncates to 0: kept at one pixel,
        // the long side held to the budget.
        {10000, 1, 11300, 10630, 1},
        {100000, 1, 1000, 1000, 1},
        {1, 100000, 1000, 1, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pictureWidth << " x " << c.pictureHeight << " at " << c.budget);
        BoardViewRig rig(makeGreyPicture(c.pictureWidth, c.pictureHeight, 128));
        rig.view.makeMainMesh(c.budget);
        ASSERT_TRUE(rig.view.mainHeightmap());
        EXPECT_EQ(rig.view.mainHeightmap()->width, c.heightmapWidth);
        EXPECT_EQ(rig.view.mainHeightmap()->height, c.heightmapHeight);
        ASSERT_NE(rig.view.mainMesh(), nullptr);
        // The mesh adds one ring of vertices around the heightmap, so each side gains two.
        EXPECT_EQ(rig.view.mainMesh()->width, c.heightmapWidth + 2);
        EXPECT_EQ(rig.view.mainMesh()->height, c.heightmapHeight + 2);
        EXPECT_EQ(rig.view.meshedPicture(), rig.view.picture());
        // Meshed from the levels held beside the picture, made once for it.
        ASSERT_TRUE(rig.view.pictureLevels());
        EXPECT_EQ(rig.view.meshedLevels(), rig.view.pictureLevels());
        // The meshed size is the picture's size in pixels, not the heightmap's.
        EXPECT_EQ(rig.view.meshedPictureSize(), (Size{float(c.pictureWidth), float(c.pictureHeight)}));
        ASSERT_TRUE(rig.view.thumbnailBitmap());
        EXPECT_GE(rig.view.thumbnailBitmap()->width, 1);
        EXPECT_GE(rig.view.thumbnailBitmap()->height, 1);
    }
}

TEST(MainMeshTest, MeshCoversTheBoardCentredOnTheOrigin)
{
    BoardViewRig rig(makeGreyPicture(640, 480, 128), Size{6.0f, 4.0f});
    rig.view.makeMainMesh(11300);
    EXPECT_EQ(rig.view.boardRect(), (Rect{-3.0f, -2.0f, 6.0f, 4.0f}));
    GridVertex corners[4];
    // corners[0] is expected at the board's lower-left (-3, -2) and corners[2] at the opposite
    // corner (3, 2).
    getMeshCorners(rig.view.mainMesh(), corners);
    EXPECT_FLOAT_EQ(corners[0].x, -3.0f);
    EXPECT_FLOAT_EQ(corners[0].y, -2.0f);
    EXPECT_NEAR(corners[2].x, 3.0f, 1e-5);
    EXPECT_NEAR(corners[2].y, 2.0f, 1e-5);
    // Inner vertices at the pixel centres: cells 6 / 122 by 4 / 92.
    const GridVertex &inner = rig.view.mainMesh()->vertices()[rig.view.mainMesh()->width + 1];
    EXPECT_NEAR(inner.x, -3.0f + 0.5f * 6.0f / 122.0f, 1e-5);
    EXPECT_NEAR(inner.y, -2.0f + 0.5f * 4.0f / 92.0f, 1e-5);
}

TEST(MainMeshTest, RingMeetsTheSlabTopOnlyWhenTheSlabIsShown)
{
    for (const bool plankview : {true, false}) {
        for (const bool invert : {false, true}) {
            SCOPED_TRACE(testing::Message() << "plankview " << plankview << ", invert " << invert);
            // A grey level of 51 is 51 / 255 = 0.2 of full height; inverting turns it into 1 - 0.2
            // = 0.8.
            BoardViewRig rig(makeGreyPicture(40, 30, 51)); // height 0.2
            rig.view.setBoardPlankview(plankview);
            rig.view.setBoardInvert(invert);
            rig.view.makeMainMesh(600);
            const GridMesh *mesh = rig.view.mainMesh();
            ASSERT_NE(mesh, nullptr);
            const float inner = invert ? 0.8f : 0.2f;
            // With plankview the ring sits at the slab top, 1.0. Without it the ring takes the
            // inner height, so the relief has no wall.
            const float ring = plankview ? 1.0f : inner;
            const GridVertex *v = mesh->vertices();
            for (int i = 0; i < mesh->width; ++i) {
                EXPECT_FLOAT_EQ(v[i].z, ring);
                EXPECT_FLOAT_EQ(v[(mesh->height - 1) * mesh->width + i].z, ring);
            }
            for (int j = 0; j < mesh->height; ++j) {
                EXPECT_FLOAT_EQ(v[j * mesh->width].z, ring);
                EXPECT_FLOAT_EQ(v[j * mesh->width + mesh->width - 1].z, ring);
            }
            // Only the first inner vertex is checked against the picture's height; the loops above
            // cover every ring vertex.
            EXPECT_NEAR(v[mesh->width + 1].z, inner, 1e-6);
        }
    }
}

TEST(MainMeshTest, PlaceholderAndUnusableBudgetsStillGiveAMesh)
{
    // The placeholder has a nominal size and no pixels: a flat relief at the
    // bottom of the cut. A budget of 0 (before the limits arrive) gives 1 x 1.
    struct Case {
        const char *name;
        PictureRef picture;
        int budget;
        int heightmapWidth, heightmapHeight;
    };
    // The placeholder's 128 × 128 nominal size is square, so it gets sqrt(11300) ≈ 106.3, giving
    // 106 × 106. A budget of 0 or below is floored to a 1 × 1 heightmap, which makes a 3 × 3 mesh.
    const Case cases[] = {
        {"placeholder", makeEmptyPicture(Size{128.0f, 128.0f}), 11300, 106, 106},
        {"budget 0", makeGreyPicture(64, 48, 128), 0, 1, 1},
        {"budget -5", makeGreyPicture(64, 48, 128), -5, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoardViewRig rig(c.picture);
        rig.view.makeMainMesh(c.budget);
        ASSERT_NE(rig.view.mainMesh(), nullptr);
        EXPECT_EQ(rig.view.mainMesh()->width, c.heightmapWidth + 2);
        EXPECT_EQ(rig.view.mainMesh()->height, c.heightmapHeight + 2);
    }
}

} // namespace
