#pragma once

struct Prefs;

// Raises x to low, then lowers it to high: high wins when low > high.
int pinInt(int x, int low, int high);

// Keeps dots per inch, width and height (Tag::DotsPerInch, Tag::Width,
// Tag::Height) consistent with the picture's pixel size after the setting
// `tag` changed; Tag::NoTag keeps the width.
void deriveSizeSettings(Prefs *prefs, int tag, int wi, int hi);

// Pulls the polygon limits (Tag::MinPolygons, Tag::MaxPolygons) back into range.
void pinPolygonLimits(Prefs *prefs);

// The polygon budget of the main mesh for the detail setting (Tag::Detail)
// between the polygon limits as the settings pass pins them.
int mainPolygonBudget(const Prefs *prefs);

// After the carving unit (Tag::BitInches) changed, converts the carving
// lengths into the new unit, so the bits and the tolerance keep their size;
// pins the carving choices into their ranges either way.
void settleCarvingSettings(Prefs *prefs, int tag);
