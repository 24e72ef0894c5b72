#include "solid/BoardSolid.h"

#include "solid/AdaptiveRelief.h"
#include "solid/SolidEdges.h"
#include "carve/CarvedRelief.h"
#include "mesh/ReliefMesh.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double millimetresPerInch = 25.4;

QString number(double value)
{
    return QString::number(value, 'g', 4);
}

QString shapeFailure(const BoardShape &shape)
{
    if (!(std::isfinite(shape.relief.width) && std::isfinite(shape.relief.height) && shape.relief.width > 0.0f &&
          shape.relief.height > 0.0f))
        return QStringLiteral("the board's width and height must be more than 0");
    if (!std::isfinite(shape.thickness))
        return QStringLiteral("the board's thickness is not a number");
    if (!(shape.border >= 0.0f) || !std::isfinite(shape.border))
        return QStringLiteral("the border must be 0 or more");
    if (!(shape.depth >= 0.0f) || !std::isfinite(shape.depth))
        return QStringLiteral("the relief's depth must be 0 or more");
    return QString();
}

// Places the relief's columns and rows in the solid's frame, with the border
// (none when `border` is 0) between them and the bounding box. False when
// neighbouring columns or rows, or the border, fall together in single
// precision.
bool placeRelief(BoardSolid &solid, double scale, double border)
{
    const KQMesh &mesh = *solid.relief;
    const KQMeshVertex *v = mesh.vertices();
    const double minX = double(v[0].x) - border;
    const double maxY = double(v[size_t(mesh.height - 1) * size_t(mesh.width)].y) + border;
    solid.columnX.resize(size_t(mesh.width));
    solid.rowY.resize(size_t(mesh.height));
    for (int i = 0; i < mesh.width; ++i)
        solid.columnX[size_t(i)] = float((double(v[i].x) - minX) * scale);
    for (int j = 0; j < mesh.height; ++j)
        solid.rowY[size_t(j)] = float((maxY - double(v[size_t(j) * size_t(mesh.width)].y)) * scale);
    const float lastX = v[mesh.width - 1].x;
    const float firstY = v[0].y;
    solid.size.x = float((double(lastX) + border - minX) * scale);
    solid.size.y = float((maxY - (double(firstY) - border)) * scale);

    const auto rising = [](const std::vector<float> &values) {
        return std::adjacent_find(values.begin(), values.end(), std::greater_equal<float>()) == values.end();
    };
    const auto falling = [](const std::vector<float> &values) {
        return std::adjacent_find(values.begin(), values.end(), std::less_equal<float>()) == values.end();
    };
    if (!rising(solid.columnX) || !falling(solid.rowY))
        return false;
    if (border == 0.0)
        return true;
    return solid.columnX.front() > 0.0f && solid.columnX.back() < solid.size.x && solid.rowY.back() > 0.0f &&
           solid.rowY.front() < solid.size.y;
}

// What the shape's bit leaves of the relief, worked out at the picture's
// own pixels over the board whatever the relief is meshed at. Empty when
// there is not memory enough.
std::optional<CarvedArea> carvedSurface(const PictureLevels &levels, const BoardShape &shape)
{
    ReliefCarving carving;
    carving.board = Rect{shape.relief.width / -2.0f, shape.relief.height / -2.0f, shape.relief.width, shape.relief.height};
    carving.depth = double(shape.depth);
    carving.invert = shape.invert;
    carving.rim = shape.slab;
    carving.bit = *shape.carvedBy;
    return carveArea(levels, carving, carving.board, exportGrid(levels.size, cellsOnePerPixel, 0));
}

QString memoryFailure(GridSize grid)
{
    return QStringLiteral("there is not enough memory for a relief of %1 x %2 cells").arg(grid.width).arg(grid.height);
}

// Sets the solid's top and depth in `unit` for a relief whose heights run
// from `lowest` to `highest`, by the floor rule; the failure, if any.
QString settleHeights(BoardSolid &solid, const BoardShape &shape, LengthUnit unit, FloorRule floorRule,
                      float lowest, float highest, bool *cutsThrough)
{
    const double scale = unitsPerInch(unit);
    solid.unit = unit;
    solid.depth = double(shape.depth) * scale;
    solid.top = double(shape.thickness) * scale;

    // The floor rule: what is left between the relief's lowest point and the bottom.
    const double deepest = (1.0 - double(lowest)) * solid.depth;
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
        solid.top = deepest + minimumFloor;
        solid.bottomLowered = true;
    }
    solid.size.z = float(solid.top - (1.0 - double(highest)) * solid.depth);
    return QString();
}

// Closes the solid round its relief: a rim where the slab is shown with a
// border that stands clear of the relief (`clear`), walls up to the relief's
// edge otherwise.
QString closeBoard(BoardSolid &solid, const BoardShape &shape, bool clear, const ReliefEdge &edge)
{
    const bool rim = clear && shape.slab && shape.border > 0.0f;
    if (rim)
        solid.size.z = float(solid.top);
    if (!closeSolidEdges(solid, rim ? SolidEdgeKind::Rim : SolidEdgeKind::Relief, edge))
        return QStringLiteral("the relief's edge does not stand clear of the bottom");
    return QString();
}

BoardSolidResult gridSolid(const PictureLevels &levels, const BoardShape &shape, GridSize grid, LengthUnit unit,
                           FloorRule floorRule)
{
    BoardSolidResult result;
    // As the view's main mesh is made, over the whole board. The ring of
    // vertices on the picture's edge takes its outermost pixels' heights,
    // so they stand level up to the edge, where the rim (or the wall) meets
    // them in an upright step.
    const float boardWidth = shape.relief.width;
    const float boardHeight = shape.relief.height;
    BoardSolid solid;
    solid.relief.reset(createReliefMesh(levels, std::nullopt, grid,
                                        Rect{boardWidth / -2.0f, boardHeight / -2.0f, boardWidth, boardHeight},
                                        shape.invert, KQ_MESH_EDGE_NEAREST)
                           .mesh);
    if (solid.relief && shape.carvedBy) {
        const std::optional<CarvedArea> carved = carvedSurface(levels, shape);
        if (carved)
            carveMeshFrom(solid.relief.get(), *carved, double(shape.depth), 0.0, KQ_MESH_EDGE_NEAREST);
        else
            solid.relief.reset();
    }
    if (!solid.relief) {
        result.failure = memoryFailure(grid);
        return result;
    }

    const KQMeshVertex *vertices = solid.relief->vertices();
    const size_t count = size_t(solid.relief->width) * size_t(solid.relief->height);
    float lowest = 1.0f, highest = 0.0f;
    for (size_t k = 0; k < count; ++k) {
        lowest = std::min(lowest, vertices[k].z);
        highest = std::max(highest, vertices[k].z);
    }
    result.failure = settleHeights(solid, shape, unit, floorRule, lowest, highest, &result.cutsThrough);
    if (!result.failure.isEmpty())
        return result;

    // A border too thin to tell apart from the relief's edge is no border.
    const double scale = unitsPerInch(unit);
    const bool clear = shape.slab && shape.border > 0.0f && placeRelief(solid, scale, double(shape.border));
    if (!clear && !placeRelief(solid, scale, 0.0)) {
        result.failure = QStringLiteral("the cells of %1 x %2 are too small to tell apart at this board size; ask "
                                        "for fewer cells")
                             .arg(grid.width)
                             .arg(grid.height);
        return result;
    }
    result.failure = closeBoard(solid, shape, clear,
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
    std::vector<float> levels, resampled, carvedHeights;
    HeightRaster heights = pictureHeights(picture, shape.invert, &levels);
    // Made only if the picture is resampled, then once for both resamples.
    std::shared_ptr<const PictureLevels> pictureLevels;
    const auto resampling = [&]() -> const PictureLevels & {
        if (!pictureLevels)
            pictureLevels = buildPictureLevels(picture);
        return *pictureLevels;
    };
    if (heights.width != pixels.width || heights.height != pixels.height) {
        // A picture held coarser than its size is resampled to it.
        resampled = reliefHeights(resampling(), pixels, shape.invert);
        if (resampled.empty()) {
            result.failure = memoryFailure(pixels);
            return result;
        }
        heights = HeightRaster{pixels.width, pixels.height, resampled.data()};
    }
    if (shape.carvedBy) {
        const std::optional<CarvedArea> carved = carvedSurface(resampling(), shape);
        try {
            if (carved)
                carvedHeights.resize(size_t(pixels.width) * size_t(pixels.height));
        } catch (const std::bad_alloc &) {
        }
        if (carvedHeights.empty()) {
            result.failure = memoryFailure(pixels);
            return result;
        }
        // The carving is worked out on these very pixels: its cells are theirs.
        const double depth = double(shape.depth);
        for (int y = 0, k = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x, ++k)
                carvedHeights[size_t(k)] =
                    std::max(heightAt(heights, x, y), float(1.0 + double(carved->carved[size_t(k)]) / depth));
        heights = HeightRaster{pixels.width, pixels.height, carvedHeights.data()};
    }
    float lowest = 1.0f, highest = 0.0f;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const float z = heightAt(heights, x, y);
            lowest = std::min(lowest, z);
            highest = std::max(highest, z);
        }
    BoardSolid solid;
    result.failure = settleHeights(solid, shape, unit, floorRule, lowest, highest, &result.cutsThrough);
    if (!result.failure.isEmpty())
        return result;

    const double scale = unitsPerInch(unit);
    const bool clear = shape.slab && shape.border > 0.0f;
    const double border = clear ? double(shape.border) * scale : 0.0;
    const ReliefFrame frame{border, border, double(shape.relief.width) * scale, double(shape.relief.height) * scale};
    if (!pixelsApart(frame, pixels)) {
        result.failure = QStringLiteral("the picture's %1 x %2 pixels are too small to tell apart at this board "
                                        "size; ask for fewer cells")
                             .arg(pixels.width)
                             .arg(pixels.height);
        return result;
    }
    const std::optional<ReliefEdge> edge = layAdaptiveRelief(solid, heights, bound.maxError, frame, stop);
    if (!edge) {
        result.stopped = stop && stop();
        if (!result.stopped)
            result.failure = memoryFailure(pixels);
        return result;
    }
    solid.size.x = float(frame.width + 2.0 * border);
    solid.size.y = float(frame.height + 2.0 * border);
    result.failure = closeBoard(solid, shape, clear, *edge);
    if (result.failure.isEmpty())
        result.solid = std::move(solid);
    return result;
}

} // namespace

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
    if (cells <= 0)
        return mainMeshGrid(pictureSize, maxPolys);
    const int pixelsWide = roundedPixels(pictureSize.width);
    const int pixelsHigh = roundedPixels(pictureSize.height);
    if (double(cells) >= double(pixelsWide) * double(pixelsHigh))
        return GridSize{std::max(pixelsWide, 1), std::max(pixelsHigh, 1)};
    return mainMeshGrid(pictureSize, cells);
}

ErrorBound halfGreyLevel(const BoardShape &shape, LengthUnit unit)
{
    return ErrorBound{0.5 / 255.0 * double(shape.depth) * unitsPerInch(unit)};
}

BoardSolidResult makeBoardSolid(const Picture &picture, const BoardShape &shape, const ReliefMeshing &meshing,
                                LengthUnit unit, FloorRule floorRule, const std::function<bool()> &stop)
{
    BoardSolidResult result;
    if (!hasContent(picture)) {
        result.failure = QStringLiteral("there is no picture to make a board of");
        return result;
    }
    result.failure = shapeFailure(shape);
    if (!result.failure.isEmpty())
        return result;
    if (const ErrorBound *bound = std::get_if<ErrorBound>(&meshing)) {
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
    return gridSolid(*buildPictureLevels(picture), shape, std::get<GridSize>(meshing), unit, floorRule);
}

int reliefPieces(const BoardSolid &solid)
{
    if (solid.relief)
        return int(solid.rowY.size());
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
    if (!solid.relief)
        return solid.reliefTriangles.size() / 3 + solid.edgeTriangles.size();
    const uint64_t cells = uint64_t(solid.columnX.size() - 1) * uint64_t(solid.rowY.size() - 1);
    return 2 * cells + solid.edgeTriangles.size();
}

void reliefRow(const BoardSolid &solid, int row, SolidPoint *out)
{
    const size_t width = solid.columnX.size();
    const KQMeshVertex *v = solid.relief->vertices() + size_t(row) * width;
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
    return SolidPoint{solid.columnX[size_t(index % width)], solid.rowY[size_t(index / width)],
                      float(solid.top - (1.0 - double(z)) * solid.depth)};
}
