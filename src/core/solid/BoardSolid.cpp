/*
 * Builds a board's closed solid from a picture and a BoardShape. It checks the shape, prepares the
 * picture's heights, then meshes the relief either on a grid (gridSolid) or adaptively within an
 * error bound (adaptiveSolid). Both paths find the relief's lowest and highest normalised heights
 * and settle the top and depth by the floor rule in settleHeights. They then place the relief in
 * the solid's frame and close it with a rim or with walls. The remaining functions read a finished
 * solid for the writers: counts, grid rows, runs of adaptive points and single points, each at z =
 * top − (1 − height) × depth.
 */
#include "solid/BoardSolid.h"

#include "AdaptiveRelief.h"
#include "SolidEdges.h"
#include "carve/CarvedRelief.h"
#include "mesh/ReliefMesh.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double millimetresPerInch = 25.4;

QString number(double value)
{
    // Four significant digits: 25.4 shows as "25.4" and 12.345678 as "12.35".
    return QString::number(value, 'g', 4);
}

QString shapeFailure(const BoardShape &shape)
{
    // The test is negated so that a NaN, which fails every comparison, is refused along with zero,
    // negative and infinite sizes.
    if (!(std::isfinite(shape.relief.width) && std::isfinite(shape.relief.height) && shape.relief.width > 0.0f &&
          shape.relief.height > 0.0f))
        return QStringLiteral("the board's width and height must be more than 0");
    // Thickness only has to be finite here; whether it leaves room for the relief is settled later
    // by the floor rule.
    if (!std::isfinite(shape.thickness))
        return QStringLiteral("the board's thickness is not a number");
    // !(border >= 0) is false for NaN as well as for negatives, so both are refused.
    if (!(shape.border >= 0.0f) || !std::isfinite(shape.border))
        return QStringLiteral("the border must be 0 or more");
    if (!(shape.depth >= 0.0f) || !std::isfinite(shape.depth))
        return QStringLiteral("the relief's depth must be 0 or more");
    return QString();
}

// Places the relief's columns and rows (at `xs` and `ys` across the board,
// as its mesh lays them) in the solid's frame, with the border (none when
// `border` is 0) between them and the bounding box. False when neighbouring
// columns or rows, or the border, fall together in single precision.
bool placeRelief(BoardPlacement &placement, const std::vector<float> &xs, const std::vector<float> &ys,
                 double scale, double border)
{
    // minX and maxY put the bounding box one border beyond the outermost column and row, so that
    // column lands at x = border × scale. For example, xs {−1, 0, 1}, border 0.5 and scale 25.4
    // give columnX {12.7, 38.1, 63.5} and size.x 76.2.
    const double minX = double(xs.front()) - border;
    const double maxY = double(ys.back()) + border;
    placement.columnX.resize(xs.size());
    placement.rowY.resize(ys.size());
    for (size_t i = 0; i < xs.size(); ++i)
        placement.columnX[i] = float((double(xs[i]) - minX) * scale);
    for (size_t j = 0; j < ys.size(); ++j)
        placement.rowY[j] = float((maxY - double(ys[j])) * scale);
    placement.size.x = float((double(xs.back()) + border - minX) * scale);
    placement.size.y = float((maxY - (double(ys.front()) - border)) * scale);

    // Strictly rising after the round to float: two columns that round to the same float would
    // make a cell of zero width.
    const auto rising = [](const std::vector<float> &values) {
        return std::adjacent_find(values.begin(), values.end(), std::greater_equal<float>()) == values.end();
    };
    const auto falling = [](const std::vector<float> &values) {
        return std::adjacent_find(values.begin(), values.end(), std::less_equal<float>()) == values.end();
    };
    if (!rising(placement.columnX) || !falling(placement.rowY))
        return false;
    if (border == 0.0)
        return true;
    // With a border, the outermost column and row must also stay strictly inside the box, or the
    // rim between them and the box would have no width.
    return placement.columnX.front() > 0.0f && placement.columnX.back() < placement.size.x &&
           placement.rowY.back() > 0.0f && placement.rowY.front() < placement.size.y;
}

// What the shape's bit leaves of the relief, worked out at the picture's
// own pixels over the board whatever the relief is meshed at. Empty when
// there is not memory enough.
std::optional<CarvedArea> carvedSurface(const PictureLevels &levels, const BoardShape &shape)
{
    ReliefCarving carving;
    carving.board = wholeBoard(shape);
    carving.depth = double(shape.depth);
    carving.invert = shape.invert;
    carving.rim = shape.slab;
    // Callers reach this only when carvedBy is set.
    carving.bit = *shape.carvedBy;
    // The carving grid is always one cell per picture pixel over the whole board, whatever grid
    // the relief is meshed on.
    return carveArea(levels, carving, carving.board, exportGrid(levels.size, cellsOnePerPixel, 0));
}

} // namespace

QString reliefMemoryFailure(GridSize grid)
{
    return QStringLiteral("there is not enough memory for a relief of %1 x %2 cells").arg(grid.width).arg(grid.height);
}

namespace {

// Sets the board's top and depth in `unit` for a relief whose heights run
// from `lowest` to `highest`, by the floor rule; the failure, if any.
QString settleHeights(BoardPlacement &solid, const BoardShape &shape, LengthUnit unit, FloorRule floorRule,
                      float lowest, float highest, bool *cutsThrough)
{
    const double scale = unitsPerInch(unit);
    solid.unit = unit;
    // Shape lengths are in inches, so multiplying by unitsPerInch gives the unit; for example,
    // depth 0.25 in becomes 6.35 mm.
    solid.depth = double(shape.depth) * scale;
    solid.top = double(shape.thickness) * scale;

    // The floor rule: what is left between the relief's lowest point and the bottom.
    const double deepest = (1.0 - double(lowest)) * solid.depth;
    // 1 mm in the unit: 1 in millimetres, about 0.03937 in inches.
    const double minimumFloor = minimumFloorMillimetres / millimetresPerInch * scale;
    // Settings are single precision: a floor short by a millionth of the
    // board is the floor asked for.
    if (solid.top - deepest < minimumFloor - 1e-6 * std::max(std::fabs(solid.top), deepest)) {
        if (floorRule == FloorRule::Refuse) {
            const QString symbol = unitSymbol(unit);
            *cutsThrough = true;
            return QStringLiteral("the relief reaches %1 %4 below the top of a board %2 %4 thick, which "
                                  "leaves less than the %3 %4 floor a board needs under it")
                .arg(number(deepest), number(solid.top), number(minimumFloor), symbol);
        }
        // The bottom stays at z = 0, so lowering it means raising the top by the shortfall. For
        // example, top 6, deepest 5.5 and floor 1 give a new top of 6.5.
        solid.top = deepest + minimumFloor;
        solid.bottomLowered = true;
    }
    // size.z is the relief's highest point; a rim, which stands at the top face, later replaces it
    // with the top.
    solid.size.z = float(solid.top - (1.0 - double(highest)) * solid.depth);
    return QString();
}

// Closes the solid round its relief: a rim, or walls up to the relief's edge.
QString closeBoard(BoardSolid &solid, SolidEdgeKind kind, const ReliefEdge &edge)
{
    // Any failure from closeSolidEdges is reported with this one reason.
    if (!closeSolidEdges(solid, kind, edge))
        return QStringLiteral("the relief's edge does not stand clear of the bottom");
    return QString();
}

// Whether the board has a rim round the relief at the top face: the slab
// shown with a border that stands clear of the relief (`clear`).
bool hasRim(const BoardShape &shape, bool clear)
{
    return clear && shape.slab && shape.border > 0.0f;
}

BoardSolidResult gridSolid(const PictureLevels &levels, const BoardShape &shape, GridSize grid, LengthUnit unit,
                           FloorRule floorRule)
{
    BoardSolidResult result;
    // As the view's main mesh is made, over the whole board. The ring of
    // vertices on the picture's edge takes its outermost pixels' heights,
    // so they stand level up to the edge, where the rim (or the wall) meets
    // them in an upright step.
    BoardSolid solid;
    // MeshEdge::Nearest gives the edge ring its outermost pixels' heights, which the closing code
    // relies on for the upright step.
    solid.relief.reset(createReliefMesh(levels, std::nullopt, grid, wholeBoard(shape), shape.invert,
                                        MeshEdge::Nearest)
                           .mesh);
    // The carving is applied only to a mesh that was made. A carving that finds no memory drops
    // the mesh, so both cases end in the memory failure below.
    if (solid.relief && shape.carvedBy) {
        const std::optional<CarvedArea> carved = carvedSurface(levels, shape);
        if (carved)
            carveMeshFrom(solid.relief.get(), *carved, double(shape.depth), 0.0, MeshEdge::Nearest);
        else
            solid.relief.reset();
    }
    if (!solid.relief) {
        result.failure = reliefMemoryFailure(grid);
        return result;
    }

    const GridVertex *vertices = solid.relief->vertices();
    const size_t count = size_t(solid.relief->width) * size_t(solid.relief->height);
    // The seeds 1 and 0 mean lowest never exceeds 1 and highest never drops below 0, whatever the
    // vertices hold.
    float lowest = 1.0f, highest = 0.0f;
    for (size_t k = 0; k < count; ++k) {
        lowest = std::min(lowest, vertices[k].z);
        highest = std::max(highest, vertices[k].z);
    }
    // placeGridRelief applies the floor rule and the single-precision spacing checks. Its failure
    // and cutsThrough pass straight through.
    PlacementResult placed = placeGridRelief(shape, grid, lowest, highest, unit, floorRule);
    result.failure = placed.failure;
    result.cutsThrough = placed.cutsThrough;
    if (!placed.placement)
        return result;
    BoardPlacement &placement = *placed.placement;
    solid.unit = placement.unit;
    solid.top = placement.top;
    solid.depth = placement.depth;
    solid.bottomLowered = placement.bottomLowered;
    solid.size = placement.size;
    solid.columnX = std::move(placement.columnX);
    solid.rowY = std::move(placement.rowY);
    // The edge follows the mesh's own vertex width and height, which the row and column counts
    // match.
    result.failure = closeBoard(solid, placement.rim ? SolidEdgeKind::Rim : SolidEdgeKind::Relief,
                                gridEdge(uint64_t(solid.relief->width), uint64_t(solid.relief->height)));
    if (result.failure.isEmpty())
        result.solid = std::move(solid);
    return result;
}

BoardSolidResult adaptiveSolid(const Picture &picture, const BoardShape &shape, GridSize pixels, ErrorBound bound,
                               LengthUnit unit, FloorRule floorRule, const std::function<bool()> &stop)
{
    BoardSolidResult result;
    // The picture's own heights, or else those the bit leaves of them.
    Heightmap heights = pictureHeightmap(picture, shape.invert);
    // Made only if the picture is resampled, then once for both resamples.
    std::shared_ptr<const PictureLevels> pictureLevels;
    // The levels are built lazily and kept, so resampling and carving share one build. Carving
    // needs them even when the heights were not resampled.
    const auto resampling = [&]() -> const PictureLevels & {
        if (!pictureLevels)
            pictureLevels = buildPictureLevels(picture);
        return *pictureLevels;
    };
    if (heights.width != pixels.width || heights.height != pixels.height) {
        // A picture held coarser than its size is resampled to it.
        heights = resampledHeightmap(resampling(), pixels, shape.invert);
        if (isEmpty(heights)) {
            result.failure = reliefMemoryFailure(pixels);
            return result;
        }
    }
    if (shape.carvedBy) {
        const std::optional<CarvedArea> carved = carvedSurface(resampling(), shape);
        Heightmap carvedHeights;
        try {
            // A failed allocation leaves the heights empty, as does a carving that found no
            // memory. Both are reported below as a lack of memory.
            if (carved)
                carvedHeights.heights.resize(size_t(pixels.width) * size_t(pixels.height));
        } catch (const std::bad_alloc &) {
        }
        if (carvedHeights.heights.empty()) {
            result.failure = reliefMemoryFailure(pixels);
            return result;
        }
        carvedHeights.width = pixels.width;
        carvedHeights.height = pixels.height;
        // The carving is worked out on these very pixels: its cells are theirs.
        const double depth = double(shape.depth);
        // k runs row by row alongside (x, y), so it indexes the carving's cells and the new
        // heights alike.
        for (int y = 0, k = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x, ++k)
                carvedHeights.heights[size_t(k)] =
                    std::max(heightAt(heights, x, y), float(1.0 + double(carved->carved[size_t(k)]) / depth));
        heights = std::move(carvedHeights);
    }
    float lowest = 1.0f, highest = 0.0f;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const float z = heightAt(heights, x, y);
            lowest = std::min(lowest, z);
            highest = std::max(highest, z);
        }
    BoardPlacement settled;
    result.failure = settleHeights(settled, shape, unit, floorRule, lowest, highest, &result.cutsThrough);
    if (!result.failure.isEmpty())
        return result;
    BoardSolid solid;
    solid.unit = settled.unit;
    solid.top = settled.top;
    solid.depth = settled.depth;
    solid.bottomLowered = settled.bottomLowered;
    solid.size.z = settled.size.z;

    const double scale = unitsPerInch(unit);
    const bool clear = shape.slab && shape.border > 0.0f;
    // The border enters the frame only when a rim will stand round the relief; otherwise the
    // relief starts at the origin.
    const double border = clear ? double(shape.border) * scale : 0.0;
    const ReliefFrame frame{border, border, double(shape.relief.width) * scale, double(shape.relief.height) * scale};
    // Unlike the grid path, there is no falling back to no border here: pixels too close together
    // are refused outright.
    if (!pixelsApart(frame, pixels)) {
        result.failure = QStringLiteral("the picture's %1 x %2 pixels are too small to tell apart at this board "
                                        "size; ask for fewer cells")
                             .arg(pixels.width)
                             .arg(pixels.height);
        return result;
    }
    const std::optional<ReliefEdge> edge = layAdaptiveRelief(solid, heights, bound.maxError, frame, stop);
    if (!edge) {
        // An empty edge comes from either a stop or a lack of memory. Asking `stop` again tells
        // the two apart.
        result.stopped = stop && stop();
        if (!result.stopped)
            result.failure = reliefMemoryFailure(pixels);
        return result;
    }
    // Relief plus a border on each side: a 4 in relief with a 0.5 in border in millimetres gives
    // 101.6 + 25.4 = 127.
    solid.size.x = float(frame.width + 2.0 * border);
    solid.size.y = float(frame.height + 2.0 * border);
    const bool rim = hasRim(shape, clear);
    if (rim)
        solid.size.z = float(solid.top);
    result.failure = closeBoard(solid, rim ? SolidEdgeKind::Rim : SolidEdgeKind::Relief, *edge);
    if (result.failure.isEmpty())
        result.solid = std::move(solid);
    return result;
}

} // namespace

QString boardFailure(const Picture &picture, const BoardShape &shape)
{
    // The picture is checked before the shape, so an empty picture is reported even when the sizes
    // are bad too.
    if (!hasContent(picture))
        return QStringLiteral("there is no picture to make a board of");
    return shapeFailure(shape);
}

Rect wholeBoard(const BoardShape &shape)
{
    // Centred on the origin: a relief 4 wide runs from x = −2 to 2.
    return Rect{shape.relief.width / -2.0f, shape.relief.height / -2.0f, shape.relief.width, shape.relief.height};
}

PlacementResult placeGridRelief(const BoardShape &shape, GridSize grid, float lowest, float highest, LengthUnit unit,
                                FloorRule floorRule)
{
    PlacementResult result;
    BoardPlacement placement;
    result.failure = settleHeights(placement, shape, unit, floorRule, lowest, highest, &result.cutsThrough);
    if (!result.failure.isEmpty())
        return result;
    // Where the relief mesh lays its columns and rows over the whole board.
    const Rect board = wholeBoard(shape);
    // Positions for grid.width equal cells from the board's left edge, including the ring that
    // BoardPlacement describes.
    const std::vector<float> xs = ringedPositions(board.x, board.width / float(grid.width), grid.width);
    const std::vector<float> ys = ringedPositions(board.y, board.height / float(grid.height), grid.height);

    // A border too thin to tell apart from the relief's edge is no border.
    const double scale = unitsPerInch(unit);
    // The border is tried first. If it cannot be told apart, the relief is placed again with no
    // border and no rim; the second call overwrites the first's columns, rows and size.
    const bool clear = shape.slab && shape.border > 0.0f && placeRelief(placement, xs, ys, scale, double(shape.border));
    if (!clear && !placeRelief(placement, xs, ys, scale, 0.0)) {
        result.failure = QStringLiteral("the cells of %1 x %2 are too small to tell apart at this board size; ask "
                                        "for fewer cells")
                             .arg(grid.width)
                             .arg(grid.height);
        return result;
    }
    placement.rim = hasRim(shape, clear);
    if (placement.rim)
        placement.size.z = float(placement.top);
    result.placement = std::move(placement);
    return result;
}

double unitsPerInch(LengthUnit unit)
{
    return unit == LengthUnit::Inches ? 1.0 : millimetresPerInch;
}

QString unitSymbol(LengthUnit unit)
{
    return unit == LengthUnit::Inches ? QStringLiteral("in") : QStringLiteral("mm");
}

GridSize exportGrid(Size pictureSize, int cells, int maxPolys)
{
    // Zero or fewer cells means the view's polygon budget decides the grid.
    if (cells <= 0)
        return mainMeshGrid(pictureSize, maxPolys);
    const int pixelsWide = roundedPixels(pictureSize.width);
    const int pixelsHigh = roundedPixels(pictureSize.height);
    // The product is taken in double so large pictures do not overflow int. cellsOnePerPixel, the
    // largest int, always takes this branch. For an 800 × 600 picture, asking 500000 cells gives
    // the 800 × 600 pixel grid.
    if (double(cells) >= double(pixelsWide) * double(pixelsHigh))
        return GridSize{std::max(pixelsWide, 1), std::max(pixelsHigh, 1)};
    return mainMeshGrid(pictureSize, cells);
}

ErrorBound halfGreyLevel(const BoardShape &shape, LengthUnit unit)
{
    // For example, depth 0.25 in written in millimetres gives 0.5 / 255 × 0.25 × 25.4 ≈ 0.0125 mm.
    return ErrorBound{0.5 / 255.0 * double(shape.depth) * unitsPerInch(unit)};
}

Size reliefMillimetres(const BoardShape &shape)
{
    return Size{float(double(shape.relief.width) * millimetresPerInch),
                float(double(shape.relief.height) * millimetresPerInch)};
}

PictureRef boardPicture(PictureRef picture, const BoardShape &shape)
{
    if (!picture)
        return nullptr;
    const std::shared_ptr<const PictureLevels> levels = buildPictureLevels(*picture);
    if (!levels)
        return nullptr;
    return preparedPicture(picture, *levels, shape.heights, shape.invert, reliefMillimetres(shape),
                           shape.resolutionMillimetres, false);
}

BoardSolidResult makeBoardSolid(PictureRef givenPicture, const BoardShape &shape, const ReliefMeshing &meshing,
                                LengthUnit unit, FloorRule floorRule, const std::function<bool()> &stop)
{
    BoardSolidResult result;
    // A null picture is checked as an empty Picture, so boardFailure reports that there is no
    // picture.
    result.failure = givenPicture ? boardFailure(*givenPicture, shape) : boardFailure(Picture{}, shape);
    if (!result.failure.isEmpty())
        return result;
    // The pixel grid is read before givenPicture is moved on the next line.
    const GridSize pictureGrid = exportGrid(givenPicture->size, cellsOnePerPixel, 0);
    const PictureRef prepared = boardPicture(std::move(givenPicture), shape);
    if (!prepared) {
        result.failure = reliefMemoryFailure(pictureGrid);
        return result;
    }
    const Picture &picture = *prepared;
    if (const ErrorBound *bound = std::get_if<ErrorBound>(&meshing)) {
        // The negated test refuses NaN along with zero and negative bounds.
        if (!(bound->maxError > 0.0) || !std::isfinite(bound->maxError)) {
            result.failure = QStringLiteral("the largest error must be more than 0");
            return result;
        }
        // A picture one pixel wide or high has no area to mesh adaptively:
        // its own pixels are the exact mesh.
        const GridSize pixels = exportGrid(picture.size, cellsOnePerPixel, 0);
        if (pixels.width < 2 || pixels.height < 2)
            return gridSolid(*buildPictureLevels(picture), shape, pixels, unit, floorRule);
        return adaptiveSolid(picture, shape, pixels, *bound, unit, floorRule, stop);
    }
    // No more cells than the prepared heights have.
    GridSize grid = std::get<GridSize>(meshing);
    const GridSize finest = exportGrid(picture.size, cellsOnePerPixel, 0);
    // If either dimension is too fine, both are replaced. Asking 1000 × 100 of an 800 × 600
    // picture gives 800 × 600, not 800 × 100.
    if (grid.width > finest.width || grid.height > finest.height)
        grid = finest;
    return gridSolid(*buildPictureLevels(picture), shape, grid, unit, floorRule);
}

int reliefPieces(const BoardSolid &solid)
{
    if (solid.relief)
        return int(solid.rowY.size());
    // Rounded up: 100000 points make 2 runs of adaptiveRun (65536).
    return int((solid.reliefPoints.size() + adaptiveRun - 1) / adaptiveRun);
}

void reliefPiece(const BoardSolid &solid, int piece, std::vector<SolidPoint> &out)
{
    if (solid.relief) {
        out.resize(solid.columnX.size());
        reliefRow(solid, piece, out.data());
        return;
    }
    const size_t first = size_t(piece) * adaptiveRun;
    // The last run holds the rest; for 100000 points the second run has 34464.
    const size_t count = std::min(adaptiveRun, solid.reliefPoints.size() - first);
    out.assign(solid.reliefPoints.begin() + std::ptrdiff_t(first),
               solid.reliefPoints.begin() + std::ptrdiff_t(first + count));
}

uint64_t reliefVertexCount(const BoardSolid &solid)
{
    if (!solid.relief)
        return solid.reliefPoints.size();
    return uint64_t(solid.columnX.size()) * uint64_t(solid.rowY.size());
}

uint64_t vertexCount(const BoardSolid &solid)
{
    return reliefVertexCount(solid) + solid.cornerPoints.size();
}

uint64_t triangleCount(const BoardSolid &solid)
{
    // An adaptive relief stores three indices per triangle.
    if (!solid.relief)
        return solid.reliefTriangles.size() / 3 + solid.edgeTriangles.size();
    // Two triangles per grid cell: 3 columns by 3 rows make 4 cells and 8 triangles.
    const uint64_t cells = uint64_t(solid.columnX.size() - 1) * uint64_t(solid.rowY.size() - 1);
    return 2 * cells + solid.edgeTriangles.size();
}

void reliefRow(const BoardSolid &solid, int row, SolidPoint *out)
{
    const size_t width = solid.columnX.size();
    // The mesh's vertices are stored row by row, so a row starts at row × width.
    const GridVertex *v = solid.relief->vertices() + size_t(row) * width;
    const float y = solid.rowY[size_t(row)];
    for (size_t i = 0; i < width; ++i)
        out[i] = SolidPoint{solid.columnX[i], y, float(solid.top - (1.0 - double(v[i].z)) * solid.depth)};
}

SolidPoint reliefPoint(const BoardSolid &solid, uint64_t index)
{
    if (!solid.relief)
        return solid.reliefPoints[size_t(index)];
    const uint64_t width = solid.columnX.size();
    const float z = solid.relief->vertices()[index].z;
    // The index runs row by row: with width 5, index 12 is column 2 of row 2.
    return SolidPoint{solid.columnX[size_t(index % width)], solid.rowY[size_t(index / width)],
                      float(solid.top - (1.0 - double(z)) * solid.depth)};
}
