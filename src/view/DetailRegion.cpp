#include "view/BoardView.h"

#include "geometry/RectGeometry.h"
#include "mesh/ReliefMesh.h"

namespace {

// While a selection exists the whole budget goes to the detail mesh and the
// rest of the board is meshed coarsely.
constexpr int coarseBudget = 1000;
constexpr float selectionThreshold = 0.001f;
// A detail grid needs more than this many pixels a side to be worth meshing.
constexpr double minDetailSide = 3.0;

} // namespace

void BoardView::computeDetailRects()
{
    const Rect selection = selectionUnitRect;
    const bool coarse = selection.width > selectionThreshold && selection.height > selectionThreshold;
    makeMainMesh(coarse ? coarseBudget : mainPolygonCount);

    if (mesh) {
        omissionRect = getCellRect(selection, mesh->width, mesh->height);
        selectionRect = fixUpRect(quantizeRectCellwise(selection, workpieceRect, mesh->width, mesh->height));
    } else {
        omissionRect = Rect{};
        selectionRect = Rect{};
    }
    freeMeshAt(&detailMesh);
    detailRelief.stale = true;

    if (mesh && selection.width > 0.0f && selection.height > 0.0f) {
        const Rect detailUnitRect = mapRangeRect(selectionRect, workpieceRect, invertedUnitRect);
        const float aspect = detailUnitRect.width / detailUnitRect.height;
        const GridSides sides = gridSidesForBudget(mainPolygonCount, aspect);
        // Written so that a region snapped to nothing (0 / 0 gives NaN) builds
        // no mesh. Both sides at least 4 also bounds each by the budget / 4.
        if (sides.width >= minDetailSide + 1.0 && sides.height >= minDetailSide + 1.0) {
            heightmapDetailBitmap.reset();
            ReliefMesh relief = createReliefMesh(*imageLevels, detailUnitRect, GridSize{int(sides.width), int(sides.height)},
                                                 selectionRect, invert, MeshEdge::Nearest);
            heightmapDetailBitmap = std::move(relief.heightmap);
            detailMesh = relief.mesh;
        }
    }
    requestCarving();
    updateMessageText();
}
