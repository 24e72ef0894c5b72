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
