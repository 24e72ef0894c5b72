#pragma once

#include "solid/BoardSolid.h"

struct Prefs;

// The board the settings describe, as the view draws it after a settings
// pass: width and height, thickness, border, relief depth 1 - the depth
// setting, invert, slab shown (Tag::Plankview).
BoardShape boardShapeFromPrefs(const Prefs *prefs);

// The polygon budget the export meshes at by default: the maximum polygon
// count (Tag::MaxPolygons).
int exportPolygonBudget(const Prefs *prefs);
