#pragma once

#include "BoardExport/BoardSolid.h"

// Closes a board solid whose relief, columns, rows and heights are set: adds
// the corner points and the rim (when `rim`), wall and bottom triangles.
// Returns false when a wall cannot be closed without a flat triangle (the
// relief's edge does not stand above the bottom).
bool closeSolidEdges(BoardSolid &solid, bool rim);
