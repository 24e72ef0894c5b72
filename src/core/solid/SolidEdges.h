#pragma once

#include "solid/BoardSolid.h"

#include <array>
#include <vector>

// How the relief's edge meets the rest of the board.
enum class SolidEdgeKind {
    Rim,    // a border rim at the top face's height, stepping down to the edge
    Relief, // no rim: the walls rise to the relief's edge
};

// The relief's edge vertices, side by side round the relief counter-
// clockwise seen from above, from the front (the picture's bottom) on, each
// side from corner to corner: a side's last vertex is the next one's first.
using ReliefEdge = std::array<std::vector<uint64_t>, 4>;

// The edge of a grid relief of width x height vertices (ring included).
ReliefEdge gridEdge(uint64_t width, uint64_t height);

// Closes a board solid whose relief, heights and size are set, along the
// relief's edge: adds the corner points and the rim, wall and bottom triangles. The
// relief's edge keeps its own heights: a rim meets it in an upright step
// whose top is a copy of the edge at the top face's height. No
// triangle is flat or a sliver: a wall under a rising and falling edge is
// made of upright strips rather than long triangles between nearly
// collinear points. Returns false when a triangle would be flat (the edge
// does not stand above the bottom).
bool closeSolidEdges(BoardSolid &solid, SolidEdgeKind kind, const ReliefEdge &edge);
