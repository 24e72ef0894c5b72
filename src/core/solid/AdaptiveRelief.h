#pragma once

#include "adaptive/AdaptiveMesh.h"
#include "SolidEdges.h"

#include <functional>
#include <optional>
#include <vector>

// Where the relief lies in the solid's frame: its lower-left corner and its
// size, in the solid's unit.
struct ReliefFrame {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// Whether the pixel centres and the frame's edges stay apart in single
// precision.
bool pixelsApart(const ReliefFrame &frame, GridSize pixels);

// Meshes `heights` (at least 2 x 2) within `maxError` in the solid's unit and
// lays the mesh into the solid as its adaptive relief, over `frame`, at the
// solid's top and depth. The outermost pixels stand level out to the frame's
// edge, where the returned edge runs. Empty when there is not memory enough
// or `stop` said stop.
std::optional<ReliefEdge> layAdaptiveRelief(BoardSolid &solid, const Heightmap &heights, double maxError,
                                            const ReliefFrame &frame, const std::function<bool()> &stop);
