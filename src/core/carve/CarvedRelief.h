#pragma once

#include "carve/Carving.h"
#include "geometry/Geometry.h"
#include "geometry/MeshGrid.h"
#include "mesh/GridMesh.h"
#include "picture/PictureResampling.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// A picture's relief as a bit carves it, laid onto the meshes the view draws
// and the solid the export writes. All lengths are the board's (the meshes'
// coordinates), the bit's included.

// The board a carving is worked out for.
struct ReliefCarving {
    Rect board;          // the whole relief, as the meshes are laid out over it
    double depth = 0.0;  // the relief's depth below the top face
    bool invert = false;
    bool rim = true;     // the top face round the relief stays: the bit must not cut it
    Bit bit;
    // A second finishing bit: what it leaves is taken where it is lower than
    // what the first left, so the carving is what the two leave together.
    std::optional<Bit> detailBit;
};

// Carved heights over part of the board, on a regular grid of cells.
struct CarvedArea {
    Rect area;                 // what the grid's cells cover
    Heightmap relief;         // the picture's heights below the top face, 0 down to -depth
    std::vector<float> carved; // what the bit leaves, on the same grid
};

// Resamples the picture, from its levels, over `area` (part of the board or
// all of it) into `grid` cells, with as many cells again round it as the bit
// can reach from inside the area (so the bit sees what lies beyond it), and
// carves them. Nothing when memory runs out or the board is empty.
std::optional<CarvedArea> carveArea(const PictureLevels &levels, const ReliefCarving &carving, Rect area,
                                    GridSize grid);

// The cells a carving of the whole board needs: no finer than the picture's
// own pixels, nor than a quarter of the bit's reach, which is all a bit's
// envelope can show.
GridSize carvingGrid(Size pictureSize, Size board, const Bit &bit);

// How a mesh came out once carved: one flag per vertex where more than the
// tolerance is left above the relief.
struct MeshCarving {
    std::vector<uint8_t> overTolerance;
};

// Raises each vertex of a relief mesh made over (part of) the same board
// (heights 0 .. 1, 1 the top face) to the carved surface where that stands
// above it, between the area's cell centres, and sets the normals again.
// The ring of a mesh whose ring stands on the top face stays there.
MeshCarving carveMeshFrom(GridMesh *mesh, const CarvedArea &carved, double depth, double tolerance, MeshEdge edge);

// What the view needs to show the board as carved: copies of its meshes to
// carve, and where and how finely to work the carving out.
struct CarvingPreviewRequest {
    std::shared_ptr<const PictureLevels> levels; // the picture's
    ReliefCarving carving;
    double tolerance = 0.0;
    MeshPtr main;            // made over the whole board
    MeshEdge mainEdge = MeshEdge::Constant;
    MeshPtr detail;          // made over detailArea, or none
    Rect detailArea;
};

struct CarvingPreview {
    MeshPtr main;
    MeshPtr detail;
    std::vector<uint8_t> mainTinted;   // per vertex: more than the tolerance left
    std::vector<uint8_t> detailTinted;
    CarvingFit fit;                    // over the whole board
    bool done = false;                 // false: stopped, or out of memory
};

// Carves the request's meshes: the whole board at carvingGrid's cells for the
// narrower of its bits, so the cost follows the bits and the board, and the detail area at the picture's
// own pixels. `stop` is asked between the steps; when it says so, the
// preview comes back unfinished.
CarvingPreview carvePreview(CarvingPreviewRequest request, const std::function<bool()> &stop);
