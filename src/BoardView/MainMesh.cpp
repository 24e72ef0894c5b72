/*
 * Rebuilds the board's main relief from the controller's current picture. The picture is resampled
 * into a heightmap bitmap sized by mainMeshGrid and into a power-of-two thumbnail. The old mesh is
 * then freed, the relief is marked stale, and a new mesh is laid over a workpiece rectangle
 * centred on the origin. Without a picture, the bitmaps and mesh are cleared instead.
 */
#include "BoardView/BoardView.h"

#include "BoardView/PictureResampling.h"
#include "SlidersController/SlidersController.h"

void BoardView::makeMainMesh(int polygonCount)
{
    srcImage = controller->image;
    if (!srcImage) {
        srcImageSize = Size{};
        heightmapBitmap.reset();
        thumbnail.reset();
        freeMeshAt(&mesh);
    mainRelief.stale = true;
        return;
    }
    const Picture &picture = *srcImage;
    srcImageSize = picture.size;

    const GridSize grid = mainMeshGrid(picture.size, polygonCount);
    heightmapBitmap.reset();
    heightmapBitmap = bitmapFromImage(picture, grid.width, grid.height);
    thumbnail.reset();
    thumbnail = bitmap2FromImage(picture, thumbnailMaxEdge);
    freeMeshAt(&mesh);
    mainRelief.stale = true;

    const float boardWidth = workpieceSize.width;
    const float boardHeight = workpieceSize.height;
    workpieceRect = Rect{boardWidth / -2.0f, boardHeight / -2.0f, boardWidth, boardHeight};
    if (!heightmapBitmap)
        return;

    const int w = heightmapBitmap->width;
    const int h = heightmapBitmap->height;
    const float cellSizeX = boardWidth / float(w);
    const float cellSizeY = boardHeight / float(h);
    // bytesPerRow counts bytes, but createMesh takes its stride in 4-byte pixels, so 4000 bytes
    // per row becomes 1000.
    const int rowLongs = heightmapBitmap->bytesPerRow / 4;
    // With the slab shown the ring sits on the slab's top face, so the relief
    // meets the board all round; without it the ring follows the edge pixels.
    const int edgeState = plankview ? KQ_MESH_EDGE_CONSTANT : KQ_MESH_EDGE_NEAREST;
    mesh = createMesh(heightmapBitmap->data.data(), w, h, rowLongs, workpieceRect.x, workpieceRect.y, cellSizeX,
                      cellSizeY, invert, edgeState, 1.0f);
}
