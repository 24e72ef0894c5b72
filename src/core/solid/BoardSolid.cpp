#include "solid/BoardSolid.h"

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

// Carves the relief mesh as the shape's bit would: worked out at the
// picture's own pixels over the board, whatever grid the mesh has, then laid
// onto the mesh. False when there is not memory enough.
bool carveRelief(const Picture &picture, const BoardShape &shape, KQMesh *relief)
{
    ReliefCarving carving;
    carving.board = Rect{shape.relief.width / -2.0f, shape.relief.height / -2.0f, shape.relief.width, shape.relief.height};
    carving.depth = double(shape.depth);
    carving.invert = shape.invert;
    carving.rim = shape.slab;
    carving.bit = *shape.carvedBy;
    const GridSize pixels{std::max(1, int(std::lround(picture.size.width))),
                          std::max(1, int(std::lround(picture.size.height)))};
    const std::optional<CarvedArea> carved = carveArea(picture, carving, carving.board, pixels);
    if (!carved)
        return false;
    carveMeshFrom(relief, *carved, carving.depth, 0.0, KQ_MESH_EDGE_NEAREST);
    return true;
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

BoardSolidResult makeBoardSolid(const Picture &picture, const BoardShape &shape, GridSize grid, LengthUnit unit,
                                FloorRule floorRule)
{
    BoardSolidResult result;
    if (picture.pixels.isNull()) {
        result.failure = QStringLiteral("there is no picture to make a board of");
        return result;
    }
    result.failure = shapeFailure(shape);
    if (!result.failure.isEmpty())
        return result;

    // As the view's main mesh is made, over the whole board.
    const float boardWidth = shape.relief.width;
    const float boardHeight = shape.relief.height;
    BoardSolid solid;
    // The ring of vertices on the picture's edge takes its outermost
    // pixels' heights, so they stand level up to the edge, where the rim
    // (or the wall) meets them in an upright step.
    solid.relief.reset(createReliefMesh(picture, std::nullopt, grid,
                                        Rect{boardWidth / -2.0f, boardHeight / -2.0f, boardWidth, boardHeight},
                                        shape.invert, KQ_MESH_EDGE_NEAREST)
                           .mesh);
    if (solid.relief && shape.carvedBy && !carveRelief(picture, shape, solid.relief.get()))
        solid.relief.reset();
    if (!solid.relief) {
        result.failure = QStringLiteral("there is not enough memory for a relief of %1 x %2 cells")
                             .arg(grid.width)
                             .arg(grid.height);
        return result;
    }

    const double scale = unitsPerInch(unit);
    solid.unit = unit;
    solid.depth = double(shape.depth) * scale;
    solid.top = double(shape.thickness) * scale;

    // The floor rule: what is left between the relief's lowest point and the bottom.
    const KQMeshVertex *vertices = solid.relief->vertices();
    const size_t count = size_t(solid.relief->width) * size_t(solid.relief->height);
    float lowest = 1.0f, highest = 0.0f;
    for (size_t k = 0; k < count; ++k) {
        lowest = std::min(lowest, vertices[k].z);
        highest = std::max(highest, vertices[k].z);
    }
    const double deepest = (1.0 - double(lowest)) * solid.depth;
    const double minimumFloor = minimumFloorMillimetres / millimetresPerInch * scale;
    // Settings are single precision: a floor short by a millionth of the
    // board is the floor asked for.
    if (solid.top - deepest < minimumFloor - 1e-6 * std::max(std::fabs(solid.top), deepest)) {
        if (floorRule == FloorRule::Refuse) {
            const QString symbol = unitSymbol(unit);
            result.failure = QStringLiteral("the relief reaches %1 %4 below the top of a board %2 %4 thick, which "
                                            "leaves less than the %3 %4 floor a board needs under it")
                                 .arg(number(deepest), number(solid.top), number(minimumFloor), symbol);
            result.cutsThrough = true;
            return result;
        }
        solid.top = deepest + minimumFloor;
        solid.bottomLowered = true;
    }

    // A border too thin to tell apart from the relief's edge is no border.
    bool rim = shape.slab && shape.border > 0.0f;
    if (rim && !placeRelief(solid, scale, double(shape.border)))
        rim = false;
    if (!rim && !placeRelief(solid, scale, 0.0)) {
        result.failure = QStringLiteral("the cells of %1 x %2 are too small to tell apart at this board size; ask "
                                        "for fewer cells")
                             .arg(grid.width)
                             .arg(grid.height);
        return result;
    }
    // Without a rim nothing need reach the top face.
    solid.size.z = rim ? float(solid.top) : float(solid.top - (1.0 - double(highest)) * solid.depth);
    const SolidEdgeKind edgeKind = rim ? SolidEdgeKind::Rim : SolidEdgeKind::Relief;
    if (!closeSolidEdges(solid, edgeKind)) {
        result.failure = QStringLiteral("the relief's edge does not stand clear of the bottom");
        return result;
    }
    result.solid = std::move(solid);
    return result;
}

uint64_t reliefVertexCount(const BoardSolid &solid)
{
    return uint64_t(solid.columnX.size()) * uint64_t(solid.rowY.size());
}

uint64_t vertexCount(const BoardSolid &solid)
{
    return reliefVertexCount(solid) + solid.cornerPoints.size();
}

uint64_t triangleCount(const BoardSolid &solid)
{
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
    const uint64_t width = solid.columnX.size();
    const float z = solid.relief->vertices()[index].z;
    return SolidPoint{solid.columnX[size_t(index % width)], solid.rowY[size_t(index / width)],
                      float(solid.top - (1.0 - double(z)) * solid.depth)};
}
