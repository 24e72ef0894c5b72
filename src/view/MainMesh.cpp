#include "view/BoardView.h"

#include "mesh/ReliefMesh.h"
#include "picture/PictureResampling.h"
#include "picture/StagedIntake.h"

#include <utility>

void BoardView::makeMainMesh(int polygonCount)
{
    releaseInBackground(std::exchange(srcImage, image));
    releaseInBackground(std::exchange(srcLevels, imageLevels));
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

    heightmapBitmap.reset();
    thumbnail.reset();
    thumbnail = powerOf2BitmapFromImage(*srcLevels, thumbnailMaxEdge);
    freeMeshAt(&mesh);
    mainRelief.stale = true;

    const float boardWidth = workpieceSize.width;
    const float boardHeight = workpieceSize.height;
    workpieceRect = Rect{boardWidth / -2.0f, boardHeight / -2.0f, boardWidth, boardHeight};
    // With the slab shown the ring sits on the slab's top face, so the relief
    // meets the board all round; without it the ring follows the edge pixels.
    const MeshEdge edge = plankview ? MeshEdge::Constant : MeshEdge::Nearest;
    ReliefMesh relief = createReliefMesh(*srcLevels, std::nullopt, mainMeshGrid(picture.size, polygonCount),
                                         workpieceRect, invert, edge);
    heightmapBitmap = std::move(relief.heightmap);
    mesh = relief.mesh;
}
