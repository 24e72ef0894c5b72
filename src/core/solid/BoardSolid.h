#pragma once

#include "geometry/Geometry.h"
#include "geometry/MeshGrid.h"
#include "carve/Carving.h"
#include "heights/HeightsPreparation.h"
#include "mesh/GridMesh.h"
#include "picture/Picture.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// The board as one closed solid, the way the view shows it: the relief on
// top (on the main mesh's grid over the whole board, or meshed within an
// error), a border rim round it at the top face's height where the slab is
// shown with a border, four side walls down the board's thickness and a flat
// bottom. The relief's edge keeps its own heights: the rim meets it in an
// upright step, or without a rim the walls rise to it. Rim, walls and bottom
// use no more triangles than that takes.
//
// Frame of the solid: x across the picture, y up the picture, z up
// (right-handed, so the relief reads correctly seen from above), in the unit
// asked for; the bounding box's minimum corner is the origin, so the bottom
// lies at z = 0 and the top face at z = thickness.

// The board as the settings give it, in inches.
struct BoardShape {
    Size relief;           // the relief's width and height
    float thickness = 0.0f;
    float border = 0.0f;   // on each side of the relief; none when the slab is hidden
    float depth = 0.0f;    // the relief's depth below the top face: 1 - the depth setting
    bool invert = false;
    bool slab = true;      // the board slab is shown; hidden, the walls rise from the relief's edge
    // The relief as this bit would carve it (its lengths in inches, like the
    // rest of the shape), or as the picture gives it.
    std::optional<Bit> carvedBy;
    // How the picture's heights are prepared, and how finely every output
    // samples them (millimetres on the board; 0: one sample a pixel). As
    // made, neither changes the picture; the settings give what users get.
    HeightsPreparation heights;
    double resolutionMillimetres = 0.0;
};

enum class LengthUnit { Millimetres, Inches };

double unitsPerInch(LengthUnit unit);
QString unitSymbol(LengthUnit unit); // "mm" or "in"

// A relief that would come closer to the bottom than this (or cut through
// it) is refused, or the bottom is lowered to leave this much.
constexpr double minimumFloorMillimetres = 1.0;

enum class FloorRule { Refuse, LowerBottom };

// The export's heightmap for a picture of the given nominal size. cells 0:
// the main mesh's grid at the polygon budget maxPolys, as the view shows the
// board at full detail. Otherwise the main mesh's grid for about `cells`
// cells, and at most one cell per picture pixel: from the picture's pixel
// count on, the picture's own pixel grid.
GridSize exportGrid(Size pictureSize, int cells, int maxPolys);

// As many cells as exportGrid can give: the picture's own pixel grid. A
// carved board is meshed there unless asked otherwise, since that is where
// what the bit leaves is worked out.
constexpr int cellsOnePerPixel = std::numeric_limits<int>::max();

// An adaptive relief: as few triangles as the mesher finds whose surface
// stays within `maxError` (in the solid's unit), measured vertically at
// every pixel centre, of the surface one vertex per picture pixel gives.
struct ErrorBound {
    double maxError = 0.0;
};

// How the relief is meshed: on a grid of cells (see exportGrid), or within
// an error bound.
using ReliefMeshing = std::variant<GridSize, ErrorBound>;

// Half a grey level of the relief's depth, in `unit`: an error no one can
// tell from the picture's own steps, and the export's bound when no cell
// count is asked for.
ErrorBound halfGreyLevel(const BoardShape &shape, LengthUnit unit);

struct SolidPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Vertex indices, counter-clockwise seen from outside the solid.
struct SolidTriangle {
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t c = 0;
};

// A grid relief: vertices 0 .. relief width x height - 1 are the relief
// mesh's, row by row from the picture's top; the rim's outer corners and the
// bottom corners follow. The relief's cells are not stored as triangles:
// each cell (column i, row j) is split along the diagonal from (i, j) to
// (i + 1, j + 1). An adaptive relief has no mesh, columns or rows: its
// points and triangles are stored, and the corners follow its points.
struct BoardSolid {
    MeshPtr relief;
    std::vector<SolidPoint> reliefPoints;
    std::vector<uint32_t> reliefTriangles; // three indices into reliefPoints each
    LengthUnit unit = LengthUnit::Millimetres;
    std::vector<float> columnX; // x of each relief column, rising
    std::vector<float> rowY;    // y of each relief row, falling
    double top = 0.0;           // z of the top face
    double depth = 0.0;         // the relief's depth below the top face
    std::vector<SolidPoint> cornerPoints;      // the vertices after the relief's
    std::vector<SolidTriangle> edgeTriangles;  // rim, walls and bottom
    SolidPoint size;                           // the bounding box's far corner
    bool bottomLowered = false;                // the floor rule lowered the bottom
};

struct BoardSolidResult {
    std::optional<BoardSolid> solid;
    QString failure;          // in plain words, when there is no solid
    bool cutsThrough = false; // the failure is the floor rule's: FloorRule::LowerBottom would make it
    bool stopped = false;     // asked to stop: no failure, no solid
};

// The relief's width and height in millimetres.
Size reliefMillimetres(const BoardShape &shape);

// The picture as the board's outputs read it: its heights prepared as the
// shape says and sampled at the shape's resolution over the relief (see
// preparedPicture). Null when there is not memory enough. The picture
// itself, not a copy, where nothing changes. The picture is taken over: a
// caller that hands in its only reference lets the decoded pixels go as
// soon as the prepared heights stand.
PictureRef boardPicture(PictureRef picture, const BoardShape &shape);

// Why no board can be made of the picture with the shape (no picture, sizes
// that are no sizes), or an empty string.
QString boardFailure(const Picture &picture, const BoardShape &shape);

// What is said when a relief of `grid` cells finds no memory.
QString reliefMemoryFailure(GridSize grid);

// Where the relief lies over the whole board, in the board's units (x across
// the picture, y up it, the board's centre at the origin), as its meshes are
// laid out.
Rect wholeBoard(const BoardShape &shape);

// How a board stands in the solid's frame, in `unit`: the top face, the
// relief's depth below it, and for a grid relief its columns and rows (the
// ring's included: x rising, y falling) and the bounding box. What the solid
// is closed round, and what a toolpath cuts in.
struct BoardPlacement {
    LengthUnit unit = LengthUnit::Millimetres;
    double top = 0.0;
    double depth = 0.0;
    bool bottomLowered = false; // the floor rule lowered the bottom
    std::vector<float> columnX;
    std::vector<float> rowY;
    SolidPoint size;            // the bounding box's far corner
    bool rim = false;           // the top face stands round the relief
};

struct PlacementResult {
    std::optional<BoardPlacement> placement;
    QString failure;          // in plain words, when there is none
    bool cutsThrough = false; // the failure is the floor rule's
};

// Places a relief of `grid` cells over the whole board, as the board's solid
// lays its grid relief, for heights (0 the deepest, 1 the top face) running
// from `lowest` to `highest`: the floor rule, and whether the cells and the
// border stand apart in single precision.
PlacementResult placeGridRelief(const BoardShape &shape, GridSize grid, float lowest, float highest, LengthUnit unit,
                                FloorRule floorRule);

// Meshes the relief as asked and closes the solid: on a grid, the picture
// resampled to it and meshed with the main mesh's code; within an error
// bound, the picture's heights at one per pixel meshed adaptively. A relief
// that leaves less than the minimum floor above the bottom is refused, or,
// with FloorRule::LowerBottom, the bottom goes down to leave that floor
// under the relief's lowest point. `stop`, when given, is asked now and then
// while an adaptive relief is meshed. The picture is taken over as by
// boardPicture.
BoardSolidResult makeBoardSolid(PictureRef picture, const BoardShape &shape, const ReliefMeshing &meshing,
                                LengthUnit unit, FloorRule floorRule, const std::function<bool()> &stop = {});

// The relief's points in pieces small enough to hold: the grid's rows, or
// runs of an adaptive relief's points. Piece k goes into `out`.
int reliefPieces(const BoardSolid &solid);
void reliefPiece(const BoardSolid &solid, int piece, std::vector<SolidPoint> &out);

uint64_t reliefVertexCount(const BoardSolid &solid);
uint64_t vertexCount(const BoardSolid &solid);
uint64_t triangleCount(const BoardSolid &solid);

// The points of one relief row, columnX.size() of them.
void reliefRow(const BoardSolid &solid, int row, SolidPoint *out);

// The point of relief vertex `index`.
SolidPoint reliefPoint(const BoardSolid &solid, uint64_t index);

struct SolidCorner {
    uint64_t index;
    SolidPoint point;
};

// The two triangles of each cell between relief rows j and j + 1, whose
// points are `upper` and `lower`, visited as visit(a, b, c).
template <typename Visit>
void forEachCellTriangle(const BoardSolid &solid, int j, const SolidPoint *upper, const SolidPoint *lower,
                         Visit &&visit)
{
    const int width = int(solid.columnX.size());
    const uint64_t upperStart = uint64_t(j) * uint64_t(width);
    const uint64_t lowerStart = upperStart + uint64_t(width);
    for (int i = 0; i + 1 < width; ++i) {
        // a and b along the upper row, d and c below them.
        const SolidCorner a{upperStart + uint64_t(i), upper[size_t(i)]};
        const SolidCorner b{upperStart + uint64_t(i) + 1, upper[size_t(i) + 1]};
        const SolidCorner c{lowerStart + uint64_t(i) + 1, lower[size_t(i) + 1]};
        const SolidCorner d{lowerStart + uint64_t(i), lower[size_t(i)]};
        visit(a, d, c);
        visit(a, c, b);
    }
}

// The rim's, the walls' and the bottom's triangles, visited as visit(a, b, c).
template <typename Visit>
void forEachEdgeTriangle(const BoardSolid &solid, Visit &&visit)
{
    const uint64_t reliefVertices = reliefVertexCount(solid);
    const auto corner = [&](uint64_t index) {
        if (index >= reliefVertices)
            return SolidCorner{index, solid.cornerPoints[size_t(index - reliefVertices)]};
        return SolidCorner{index, reliefPoint(solid, index)};
    };
    for (const SolidTriangle &t : solid.edgeTriangles)
        visit(corner(t.a), corner(t.b), corner(t.c));
}

// An adaptive relief's triangles from `first`, `count` of them.
template <typename Visit>
void forEachAdaptiveTriangle(const BoardSolid &solid, size_t first, size_t count, Visit &&visit)
{
    const uint32_t *t = solid.reliefTriangles.data() + 3 * first;
    for (size_t k = 0; k < count; ++k, t += 3)
        visit(SolidCorner{t[0], solid.reliefPoints[t[0]]}, SolidCorner{t[1], solid.reliefPoints[t[1]]},
              SolidCorner{t[2], solid.reliefPoints[t[2]]});
}

// An adaptive relief's points and triangles are walked in runs of this
// many, between progress reports.
constexpr size_t adaptiveRun = 1 << 16;

// Walks every triangle: the relief's cells row by row (or an adaptive
// relief's triangles in runs), then the edge triangles. visit(a, b, c) gets each corner's index and point. After each
// row of cells `rowDone(fraction)` is asked whether to go on; the walk stops
// and returns false when it says no.
template <typename Visit, typename RowDone>
bool forEachTriangle(const BoardSolid &solid, Visit &&visit, RowDone &&rowDone)
{
    if (!solid.relief) {
        const size_t triangles = solid.reliefTriangles.size() / 3;
        for (size_t first = 0; first < triangles; first += adaptiveRun) {
            const size_t count = std::min(adaptiveRun, triangles - first);
            forEachAdaptiveTriangle(solid, first, count, visit);
            if (!rowDone(double(first + count) / double(triangles)))
                return false;
        }
        forEachEdgeTriangle(solid, visit);
        return true;
    }
    const int height = int(solid.rowY.size());
    std::vector<SolidPoint> upper(solid.columnX.size()), lower(solid.columnX.size());
    reliefRow(solid, 0, upper.data());
    for (int j = 0; j + 1 < height; ++j) {
        reliefRow(solid, j + 1, lower.data());
        forEachCellTriangle(solid, j, upper.data(), lower.data(), visit);
        if (!rowDone(double(j + 1) / double(height - 1)))
            return false;
        upper.swap(lower);
    }
    forEachEdgeTriangle(solid, visit);
    return true;
}
