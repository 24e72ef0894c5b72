#pragma once

#include "mesh/GridMesh.h"
#include "geometry/Geometry.h"

#include <vector>

// A height-field mesh as the relief is drawn: rows of quad strips, one strip
// per unbroken run of cells in a row, each strip's vertices alternating
// between the row's lower and upper vertex of a column, in grey by height.
// mesh x goes to GL x, mesh y to GL z and the height, pushed `depth` units
// below the board's top face, to GL y.
//
// `shading` says how (the view picks it by the display style). A positive
// `omissionRect`, in (column, row) index coordinates, leaves out the cells
// whose lower-left vertex lies in it (half-open) and dims every grey to a
// third.
struct ReliefShading {
    // The greys brightened: row j's vertex by 0.25, row j+1's by 0.15.
    bool brighter = false;
    // Each vertex in its own grey; without, a column's upper vertex takes its
    // lower one's grey, so each row of cells shows as a band.
    bool separateUpperGrey = false;
    // Lit (by the caller's light, in its colour) instead of shaded grey by
    // height: the strips carry the surface's true normals (the mesh's, with
    // the height scaled by the depth) and their greys go unused.
    bool lit = false;
    // Lit, the colour of a relief drawn with tinted vertices, which then
    // carries its colours itself.
    Color litColor{1.0f, 1.0f, 1.0f, 1.0f};
};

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

// `tinted`, when given, holds one flag per mesh vertex: those shown in the
// warning colour (where a bit leaves too much material).
ReliefStrips buildReliefStrips(const GridMesh *mesh, ReliefShading shading, float depth, Rect omissionRect,
                               const uint8_t *tinted = nullptr);

// The warning colour for a vertex whose untinted colour is (r, g, b).
Color tintedColor(float red, float green, float blue);
