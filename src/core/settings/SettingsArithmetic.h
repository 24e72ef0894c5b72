#pragma once

struct Prefs;

// Raises x to low, then lowers it to high: high wins when low > high.
int pinInt(int x, int low, int high);

// Keeps dots per inch (tag 9), width (12) and height (13) consistent with the
// picture's pixel size after the setting `tag` changed; tag 0 keeps the width.
void deriveSizeSettings(Prefs *prefs, int tag, int wi, int hi);

// Pulls the polygon limits (tags 52, 53) back into range.
void pinPolygonLimits(Prefs *prefs);

// The polygon budget of the main mesh for the detail setting (tag 3) between
// the polygon limits (tags 52, 53) as the settings pass pins them.
int mainPolygonBudget(const Prefs *prefs);
