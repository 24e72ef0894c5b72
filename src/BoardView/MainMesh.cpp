#include "BoardView/BoardView.h"

#include "BoardView/PictureResampling.h"
#include "SlidersController/SlidersController.h"

#include <cmath>

namespace {

// A heightmap side: truncated, but never below one pixel (a very elongated
// picture would otherwise give an empty heightmap) and never above the whole
// budget (which also catches an infinite side).
int heightmapSide(double side, int polygonCount)
{
    if (!(side >= 1.0))
        return 1;
    return side < double(polygonCount) ? int(side) : polygonCount;
}

} // namespace

GridSides gridSidesForBudget(int polygonCount, float aspect)
{
    const double width = std::sqrt(double(polygonCount) * double(aspect));
    return GridSides{width, width / double(aspect)};
}

void BoardView::makeMainMesh(int polygonCount)
{
    srcImage = controller->image;
    if (!srcImage) {
        srcImageSize = Size{};
        heightmapBitmap.reset();
        thumbnail.reset();
        freeMeshAt(&mesh);
        return;
    }
    const Picture &picture = *srcImage;
    srcImageSize = picture.size;

    const float aspect = picture.size.width / picture.size.height;
    const GridSides sides = gridSidesForBudget(polygonCount, aspect);
    const int budget = polygonCount > 1 ? polygonCount : 1;
    const int heightmapWidth = heightmapSide(sides.width, budget);
    const int heightmapHeight = heightmapSide(sides.height, budget);

    heightmapBitmap.reset();
    heightmapBitmap = bitmapFromImage(picture, heightmapWidth, heightmapHeight);
    thumbnail.reset();
    thumbnail = bitmap2FromImage(picture, 256);
    freeMeshAt(&mesh);

    const float boardWidth = workpieceSize.width;
    const float boardHeight = workpieceSize.height;
    workpieceRect = Rect{boardWidth / -2.0f, boardHeight / -2.0f, boardWidth, boardHeight};
    if (!heightmapBitmap)
        return;

    const int w = heightmapBitmap->width;
    const int h = heightmapBitmap->height;
    const float cellSizeX = boardWidth / float(w);
    const float cellSizeY = boardHeight / float(h);
    const int rowLongs = heightmapBitmap->bytesPerRow / 4;
    // With the slab shown the ring sits on the slab's top face, so the relief
    // meets the board all round; without it the ring follows the edge pixels.
    const int edgeState = plankview ? KQ_MESH_EDGE_CONSTANT : KQ_MESH_EDGE_NEAREST;
    mesh = createMesh(heightmapBitmap->data.data(), w, h, rowLongs, workpieceRect.x, workpieceRect.y, cellSizeX,
                      cellSizeY, invert, edgeState, 1.0f);
}
