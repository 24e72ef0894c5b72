#pragma once

#include "MeshManager/MeshManager.h"
#include "platform/Geometry.h"

// Draws a height-field mesh as grey quad strips, one strip per unbroken run
// of cells in a row, with the relief pushed `depth` units below the board's
// top face (mesh x -> GL x, mesh y -> GL z, height -> GL y).
//
// `meshDisplayStyle` is the raw display style (201 to 204, or 0 before the
// first choice) and `style` is meshDisplayStyle - 201. A positive
// `omissionRect`, in (column, row) index coordinates, leaves out the cells
// whose lower-left vertex lies inside it and dims everything else drawn.
//
// Needs a current GL context with the matrices set; changes only the current
// colour and normal. A null mesh draws nothing.
void drawMesh(const KQMesh *mesh, int style, float depth, int meshDisplayStyle, Rect omissionRect);
