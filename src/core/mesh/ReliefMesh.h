#pragma once

#include "geometry/Bitmap.h"
#include "geometry/Geometry.h"
#include "geometry/MeshGrid.h"
#include "mesh/GridMesh.h"
#include "picture/PictureResampling.h"

#include <optional>

// A picture's relief: the heightmap it was resampled into and the mesh of
// one vertex per heightmap pixel made from it. The mesh is the caller's to
// free (freeMeshAt); it is null when either could not be allocated.
struct ReliefMesh {
    BitmapPtr heightmap;
    GridMesh *mesh = nullptr;
};

// How the program turns a picture into a relief mesh: the main mesh, the
// detail mesh and the exported grid solid are all made here. The whole
// picture, or the part `unitPart` of it (unit coordinates with y upward, as
// bitmapFromPartialImage takes them), is resampled from its levels into a
// heightmap of grid.width x grid.height and meshed over `area`, in the
// board's units.
ReliefMesh createReliefMesh(const PictureLevels &levels, const std::optional<Rect> &unitPart, GridSize grid, Rect area,
                            bool invert, MeshEdge edge);
