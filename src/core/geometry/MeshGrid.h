#pragma once

#include "geometry/Geometry.h"

// The grid rule of the main mesh: how many heightmap pixels a polygon budget
// gives a picture. Shared by the view and the board export.

// The side lengths, before truncation, of a grid of about polygonCount cells
// with the given width-to-height ratio.
struct GridSides {
    double width;
    double height;
};
GridSides gridSidesForBudget(int polygonCount, float aspect);

// A heightmap's size in pixels.
struct GridSize {
    int width = 0;
    int height = 0;
};

// The main mesh's heightmap for a picture of the given nominal size: about
// polygonCount pixels (never more) in the picture's aspect ratio, each side
// truncated but at least 1.
GridSize mainMeshGrid(Size pictureSize, int polygonCount);

// A nominal picture size in whole pixels, rounded half up.
int roundedPixels(float size);
