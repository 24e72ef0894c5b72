#pragma once

#include "solid/BoardSolid.h"

struct Prefs;

// The board the settings describe, as the view draws it after a settings
// pass: width and height (tags 12, 13), thickness (10), border (11), relief
// depth 1 - the depth setting (4), invert (7), slab shown (8).
BoardShape boardShapeFromPrefs(const Prefs *prefs);

// The polygon budget the export meshes at by default: the maximum polygon
// count (tag 53).
int exportPolygonBudget(const Prefs *prefs);
