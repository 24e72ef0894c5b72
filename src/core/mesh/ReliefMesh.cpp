/*
 * Resamples a picture's levels, whole or a part, into a heightmap, then meshes it over the given
 * area with one grid cell per pixel.
 */
#include "mesh/ReliefMesh.h"

#include "picture/PictureResampling.h"

ReliefMesh createReliefMesh(const PictureLevels &levels, const std::optional<Rect> &unitPart, GridSize grid, Rect area,
                            bool invert, MeshEdge edge)
{
    ReliefMesh relief;
    relief.heightmap = unitPart ? bitmapFromPartialImage(levels, *unitPart, grid.width, grid.height)
                                : bitmapFromImage(levels, grid.width, grid.height);
    // Resampling failed: the relief goes back with a null mesh.
    if (!relief.heightmap)
        return relief;
    const Bitmap &heightmap = *relief.heightmap;
    const int w = heightmap.width;
    const int h = heightmap.height;
    // Cell size is area over pixels (width 100 over 50 pixels gives 2); the stride is in 4-byte
    // pixels; the ring stays at the uncut height 1.0.
    relief.mesh = createMesh(heightmap.data.data(), w, h, heightmap.bytesPerRow / 4, area.x, area.y,
                             area.width / float(w), area.height / float(h), invert, edge, 1.0f,
                             heightmap.heights.empty() ? nullptr : heightmap.heights.data());
    return relief;
}
