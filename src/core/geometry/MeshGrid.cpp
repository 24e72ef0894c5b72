#include "geometry/MeshGrid.h"

#include <cmath>

namespace {

// A heightmap side: truncated, but never below one pixel (a very elongated
// picture would otherwise give an empty heightmap) and never above the whole
// budget (which also catches an infinite side).
int heightmapSide(double side, int polygonCount)
{
    if (!(side >= 1.0))
        return 1;
    return side < double(polygonCount) ? int(side) : polygonCount;
}

} // namespace

GridSides gridSidesForBudget(int polygonCount, float aspect)
{
    const double width = std::sqrt(double(polygonCount) * double(aspect));
    return GridSides{width, width / double(aspect)};
}

GridSize mainMeshGrid(Size pictureSize, int polygonCount)
{
    const float aspect = pictureSize.width / pictureSize.height;
    const GridSides sides = gridSidesForBudget(polygonCount, aspect);
    const int budget = polygonCount > 1 ? polygonCount : 1;
    return GridSize{heightmapSide(sides.width, budget), heightmapSide(sides.height, budget)};
}

int roundedPixels(float size)
{
    return int(double(size) + 0.5);
}
