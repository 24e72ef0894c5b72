#pragma once

struct Settings;

// Raises x to low, then lowers it to high: high wins when low > high.
int pinInt(int x, int low, int high);

// Keeps dots per inch, width and height consistent with the picture's pixel
// size after the setting whose control has `tag` changed; Tag::NoTag keeps
// the width.
void deriveSizeSettings(Settings *settings, int tag, int wi, int hi);

// Pulls the polygon limits back into range.
void pinPolygonLimits(Settings *settings);

// The polygon budget of the main mesh for the detail setting between the
// polygon limits as the settings pass pins them.
int mainPolygonBudget(const Settings &settings);

// After the carving unit (Tag::BitInches) changed, converts the carving
// lengths into the new unit, so the bits and the tolerance keep their size;
// pins the carving choices into their ranges either way.
void settleCarvingSettings(Settings *settings, int tag);

// Pins the heights' numbers into their controls' ranges, and keeps the high
// level above the low one, as the steps that stretch the greys between them
// need: the level just edited (Tag::LevelsLow or Tag::LevelsHigh) stays
// and the other makes room; after any other change the high level stays,
// as the polygon limits' maximum does.
void pinHeightsSettings(Settings *settings, int tag);

// The least gap the pass leaves between the levels: the levels fields'
// finest step. A level it moves lands on a whole number of these steps, as
// the fields show it.
constexpr double smallestLevelsGap = 0.001;
