#pragma once

#include "mesh/MeshManager.h"
#include "geometry/Geometry.h"

#include <vector>

// The display style that lights the relief in the wood colour by a low
// light instead of shading it grey by height; its strips carry the surface's
// true normals (the mesh's, with the height scaled by the depth) and their
// greys go unused.
constexpr int litDisplayStyle = 206;

// One vertex of a strip, as the view uploads it.
struct ReliefVertex {
    float x, y, z;
    float red, green, blue;
    float normalX, normalY, normalZ;
};

struct ReliefStrips {
    std::vector<ReliefVertex> vertices;
    std::vector<int> firsts; // the first vertex of each strip
    std::vector<int> counts; // its number of vertices
};

// A height-field mesh as the relief is drawn: rows of quad strips, one strip
// per unbroken run of cells in a row, each strip's vertices alternating
// between the row's lower and upper vertex of a column, in grey by height.
// mesh x goes to GL x, mesh y to GL z and the height, pushed `depth` units
// below the board's top face, to GL y.
//
// `meshDisplayStyle` is the raw display style (201 to 204, or 0 before the
// first choice) and `style` is meshDisplayStyle - 201: styles above 1 brighten
// the greys (row j's vertex by 0.25, row j+1's by 0.15), even styles give a
// column's upper vertex its lower one's grey so each row of cells shows as a
// band. A positive `omissionRect`, in (column, row) index coordinates, leaves
// out the cells whose lower-left vertex lies in it (half-open) and dims
// every grey to a third.
ReliefStrips buildReliefStrips(const KQMesh *mesh, int style, float depth, int meshDisplayStyle, Rect omissionRect);
