/*
 * Resamples the picture's levels over an area of the board into a grid of heights below the top
 * face, works out what one or two bits leave there, and lays that surface onto grid meshes.
 * carveArea does the resampling and carving, adding margin cells round the area and a ring at the
 * top face's height where the area meets the board's edge. carveMeshFrom then raises each mesh
 * vertex to the carved surface, sampled between cell centres, and flags every vertex left more
 * than the tolerance high. carvePreview runs these steps for the whole board and then the detail
 * area, asking `stop` between them.
 */
#include "carve/CarvedRelief.h"

#include "geometry/RectGeometry.h"
#include "mesh/ReliefMesh.h"
#include "picture/PictureResampling.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Cells on each side of an area that lie within the board, up to `wanted`.
int cellsWithin(float room, float cell, int wanted)
{
    // A hair of slack: an area laid out in whole cells of the board ends a
    // rounding error short of the board's edge.
    return std::clamp(int(std::floor(double(room) / double(cell) + 1e-3)), 0, wanted);
}

// Bilinear between cell centres, clamped to the grid's outer centres.
float sampleAt(const std::vector<float> &values, int width, int height, double column, double row)
{
    // Positions outside the grid take the nearest outer centre's value: column -0.5 becomes 0.
    column = std::clamp(column, 0.0, double(width - 1));
    row = std::clamp(row, 0.0, double(height - 1));
    const int i = std::min(int(column), width - 1);
    const int j = std::min(int(row), height - 1);
    const int i1 = std::min(i + 1, width - 1);
    const int j1 = std::min(j + 1, height - 1);
    const double fx = column - i;
    const double fy = row - j;
    const auto at = [&](int x, int y) { return double(values[size_t(y) * size_t(width) + size_t(x)]); };
    const double top = at(i, j) + (at(i1, j) - at(i, j)) * fx;
    const double bottom = at(i, j1) + (at(i1, j1) - at(i, j1)) * fx;
    return float(top + (bottom - top) * fy);
}

} // namespace

GridSize carvingGrid(Size pictureSize, Size board, const Bit &bit)
{
    // For a 6 mm ball the reach is 3 and the cell 0.75, so a 300 long board wants 400 cells, but a
    // 200 pixel picture caps it at 200.
    const double cell = bitReach(bit) / 4.0;
    const auto cells = [cell](float pixels, float length) {
        // A zero reach, or a quotient that overflows to infinity, falls back to the picture's
        // pixels.
        const double wanted = cell > 0.0 ? std::ceil(double(length) / cell) : double(pixels);
        return std::max(1, int(std::min(double(pixels), std::isfinite(wanted) ? wanted : double(pixels))));
    };
    return GridSize{cells(pictureSize.width, board.width), cells(pictureSize.height, board.height)};
}

std::optional<CarvedArea> carveArea(const PictureLevels &levels, const ReliefCarving &carving, Rect area, GridSize grid)
{
    const Rect &board = carving.board;
    // The negated comparisons also turn away NaN sizes and depths.
    if (grid.width < 1 || grid.height < 1 || !(area.width > 0.0f && area.height > 0.0f) || !(carving.depth > 0.0))
        return std::nullopt;
    const float cellW = area.width / float(grid.width);
    const float cellH = area.height / float(grid.height);
    const double reach = std::max(bitReach(carving.bit), carving.detailBit ? bitReach(*carving.detailBit) : 0.0);
    // A tip within reach of a cell sees cells within reach of itself.
    const int marginX = int(std::ceil(2.0 * reach / double(cellW))) + 1;
    // With reach 3 and cells 0.75 wide, the margin is ceil(8) + 1 = 9 cells each side, taken from
    // the larger reach of the two bits.
    const int marginY = int(std::ceil(2.0 * reach / double(cellH))) + 1;
    // Each margin is cut to the cells that fit between the area and the board's edge, so an area
    // on the edge gets none there.
    const int left = cellsWithin(area.x - board.x, cellW, marginX);
    const int right = cellsWithin(board.x + board.width - (area.x + area.width), cellW, marginX);
    const int below = cellsWithin(area.y - board.y, cellH, marginY);
    const int above = cellsWithin(board.y + board.height - (area.y + area.height), cellH, marginY);

    CarvedArea out;
    // The grown rectangle is exactly what the width x height cells below cover.
    out.area = Rect{area.x - float(left) * cellW, area.y - float(below) * cellH,
                    area.width + float(left + right) * cellW, area.height + float(below + above) * cellH};
    const int width = grid.width + left + right;
    const int height = grid.height + below + above;
    try {
        // Only the whole board with no margins resamples the full picture; anything else resamples
        // the grown area, mapped from the board into invertedUnitRect.
        const bool whole = left + right + below + above == 0 && area.x == board.x && area.y == board.y &&
                           area.width == board.width && area.height == board.height;
        BitmapPtr heightmap = whole ? bitmapFromImage(levels, width, height)
                                    : bitmapFromPartialImage(levels, mapRangeRect(out.area, board, invertedUnitRect),
                                                             width, height);
        if (!heightmap)
            return std::nullopt;

        // Where the area meets the board's edge and the top face goes on
        // round it, the bit must keep off that face: a ring of cells at its
        // height, as wide as the bit reaches.
        const int rimX = carving.rim ? int(std::ceil(reach / double(cellW))) + 1 : 0;
        const int rimY = carving.rim ? int(std::ceil(reach / double(cellH))) + 1 : 0;
        // A ring is added only on sides where the board's edge cut the margin short.
        const int padLeft = left < marginX ? rimX : 0;
        const int padRight = right < marginX ? rimX : 0;
        const int padBelow = below < marginY ? rimY : 0;
        const int padAbove = above < marginY ? rimY : 0;
        Heightmap padded;
        padded.width = width + padLeft + padRight;
        padded.height = height + padBelow + padAbove;
        padded.cellWidth = double(cellW);
        padded.cellHeight = double(cellH);
        // Zero is the top face's height, so ring cells left at zero hold the bit off it.
        padded.heights.assign(size_t(padded.width) * size_t(padded.height), 0.0f);
        out.relief.width = width;
        out.relief.height = height;
        out.relief.cellWidth = double(cellW);
        out.relief.cellHeight = double(cellH);
        out.relief.heights.resize(size_t(width) * size_t(height));
        const Heightmap resampled = bitmapHeightmap(*heightmap, carving.invert);
        if (isEmpty(resampled))
            return std::nullopt;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double z = heightAt(resampled, x, y);
                // A level of 1 is the top face; a level of 0.25 with depth 8 gives -6.
                const float h = float((z - 1.0) * carving.depth);
                out.relief.heights[size_t(y) * size_t(width) + size_t(x)] = h;
                // The padded copy sits inside its ring, offset by padLeft and padBelow; the relief
                // itself keeps no ring.
                padded.heights[size_t(y + padBelow) * size_t(padded.width) + size_t(x + padLeft)] = h;
            }
        }
        // The bitmap is released before the two surface passes, so it is not held while they run.
        heightmap.reset();
        std::vector<float> carved = compensatedSurface(padded, carving.bit);
        if (carving.detailBit) {
            const std::vector<float> detail = compensatedSurface(padded, *carving.detailBit);
            // Where either bit reaches lower, its surface wins.
            std::transform(carved.begin(), carved.end(), detail.begin(), carved.begin(),
                           [](float finished, float detailed) { return std::min(finished, detailed); });
        }
        out.carved.resize(out.relief.heights.size());
        // Only the unpadded window goes back, so carved lines up cell for cell with relief.
        for (int y = 0; y < height; ++y)
            std::copy_n(carved.begin() + std::ptrdiff_t(y + padBelow) * padded.width + padLeft, width,
                        out.carved.begin() + std::ptrdiff_t(y) * width);
    } catch (const std::bad_alloc &) {
        // Any allocation failing above gives nothing rather than a partial area.
        return std::nullopt;
    }
    return out;
}

MeshCarving carveMeshFrom(GridMesh *mesh, const CarvedArea &carved, double depth, double tolerance, MeshEdge edge)
{
    MeshCarving result;
    if (!mesh || carved.relief.width < 1 || carved.relief.height < 1 || !(depth > 0.0))
        return result;
    const int width = mesh->width;
    const int height = mesh->height;
    GridVertex *vertices = mesh->vertices();
    result.overTolerance.assign(size_t(width) * size_t(height), 0);
    const double cellW = carved.relief.cellWidth;
    const double cellH = carved.relief.cellHeight;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const bool ring = i == 0 || j == 0 || i == width - 1 || j == height - 1;
            // These ring vertices stay on the top face and keep a zero flag.
            if (ring && edge == MeshEdge::Constant)
                continue;
            const size_t k = size_t(j) * size_t(width) + size_t(i);
            GridVertex &v = vertices[k];
            // Values sit at cell centres, hence the half cell: a vertex 1.5 cells into the area
            // lands exactly on cell 1.
            const double column = (double(v.x) - double(carved.area.x)) / cellW - 0.5;
            const double row = (double(v.y) - double(carved.area.y)) / cellH - 0.5;
            const float surface =
                sampleAt(carved.carved, carved.relief.width, carved.relief.height, column, row);
            // A surface of -2 with depth 8 gives height 0.75; the max means a vertex is never
            // lowered.
            const float z = std::max(v.z, float(1.0 + double(surface) / depth));
            // The rise is turned back into board lengths before it is compared with the tolerance.
            result.overTolerance[k] = (double(z) - double(v.z)) * depth > tolerance ? 1 : 0;
            v.z = z;
        }
    }
    // Normals are set again only once every height has changed.
    recomputeMeshNormals(mesh);
    return result;
}

CarvingPreview carvePreview(CarvingPreviewRequest request, const std::function<bool()> &stop)
{
    CarvingPreview preview;
    if (!request.levels || !request.main)
        return preview;
    const PictureLevels &levels = *request.levels;
    const ReliefCarving &carving = request.carving;
    const Size board{carving.board.width, carving.board.height};
    // The bit with the smaller reach gives the finer grid.
    const Bit &narrower = carving.detailBit && bitReach(*carving.detailBit) < bitReach(carving.bit)
                              ? *carving.detailBit
                              : carving.bit;
    const std::optional<CarvedArea> whole =
        carveArea(levels, carving, carving.board, carvingGrid(levels.size, board, narrower));
    // A stop or a failure here returns the preview with no mesh and done false.
    if (!whole || stop())
        return preview;
    preview.fit = carvingFit(whole->relief, whole->carved, request.tolerance);
    preview.mainTinted =
        carveMeshFrom(request.main.get(), *whole, carving.depth, request.tolerance, request.mainEdge)
            .overTolerance;
    preview.main = std::move(request.main);
    if (request.detail) {
        const Rect &area = request.detailArea;
        // The detail area's share of the picture's pixels: 50 of a 200 long board over 800 pixels
        // gives 200 cells, and never fewer than 1.
        const auto pixels = [](float part, float of, float pixels) {
            return std::max(1, int(std::lround(double(part) / double(of) * double(pixels))));
        };
        const GridSize grid{pixels(area.width, board.width, levels.size.width),
                            pixels(area.height, board.height, levels.size.height)};
        if (stop())
            return preview;
        const std::optional<CarvedArea> detail = carveArea(levels, carving, area, grid);
        // A failed detail carve keeps the carved main mesh but leaves done false.
        if (!detail)
            return preview;
        preview.detailTinted = carveMeshFrom(request.detail.get(), *detail, carving.depth, request.tolerance,
                                             MeshEdge::Nearest)
                                   .overTolerance;
        preview.detail = std::move(request.detail);
    }
    // Set only once every requested mesh has been carved.
    preview.done = true;
    return preview;
}
