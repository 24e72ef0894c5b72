#pragma once

#include "geometry/Bitmap.h"
#include "geometry/Geometry.h"
#include "geometry/MeshGrid.h"
#include "mesh/MeshManager.h"
#include "picture/PictureResampling.h"

#include <optional>
#include <vector>

// A picture's relief: the heightmap it was resampled into and the mesh of
// one vertex per heightmap pixel made from it. The mesh is the caller's to
// free (freeMeshAt); it is null when either could not be allocated.
struct ReliefMesh {
    BitmapPtr heightmap;
    KQMesh *mesh = nullptr;
};

// The one way the program turns a picture into a relief mesh: the main mesh,
// the detail mesh and the exported solid are all made here. The whole
// picture, or the part `unitPart` of it (unit coordinates with y upward, as
// bitmapFromPartialImage takes them), is resampled from its levels into a
// heightmap of grid.width x grid.height and meshed over `area`, in the
// board's units.
ReliefMesh createReliefMesh(const PictureLevels &levels, const std::optional<Rect> &unitPart, GridSize grid, Rect area,
                            bool invert, int edgeState);

// Pixel (x, y) of a heightmap as createMesh reads it (reliefHeight): its
// 16-bit height where it has them, else its green byte.
float heightmapHeight(const Bitmap &heightmap, int x, int y, bool invert);

// The heights a relief mesh of `grid` gives its vertices inside the ring,
// one per heightmap pixel, row-major from the picture's top; without the
// mesh's positions, colours and normals. Empty when there is not memory
// enough.
std::vector<float> reliefHeights(const PictureLevels &levels, GridSize grid, bool invert);
