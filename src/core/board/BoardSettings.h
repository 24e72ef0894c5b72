#pragma once

#include "settings/Settings.h"
#include "solid/BoardSolid.h"

// The board the settings describe, as the view draws it after a settings
// pass: width and height, thickness, border, relief depth 1 - the depth
// setting, invert, slab shown (plankview), how the heights are prepared and
// the resolution the outputs sample them at.
BoardShape boardShapeFromSettings(const Settings &settings);

// The polygon budget the export meshes at by default: the maximum polygon
// count.
int exportPolygonBudget(const Settings &settings);

// The carving the settings describe, its lengths in inches like the board's.
struct CarvingSettings {
    Bit finishing;
    std::optional<Bit> roughing; // flat or ball
    // A second finishing bit, and its stepover as a share of its diameter.
    std::optional<Bit> detail;
    double detailStepover = 0.1;
    double tolerance = 0.0;      // material left beyond this is shown
    bool asCarved = false;       // the view shows the board as carved
    LengthUnit unit = LengthUnit::Millimetres; // the unit the settings give lengths in
};
CarvingSettings carvingFromSettings(const Settings &settings);

// A bit of the carving with its lengths in the carving's unit, as the user
// gives them.
Bit bitAsGiven(const Bit &bit, LengthUnit unit);
