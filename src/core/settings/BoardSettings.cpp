#include "settings/BoardSettings.h"

#include "settings/Prefs.h"

BoardShape boardShapeFromPrefs(const Prefs *prefs)
{
    BoardShape shape;
    shape.relief = Size{getPrefsFloat(prefs, 12), getPrefsFloat(prefs, 13)};
    shape.thickness = getPrefsFloat(prefs, 10);
    shape.border = getPrefsFloat(prefs, 11);
    shape.depth = 1.0f - getPrefsFloat(prefs, 4);
    // Flags reach the view as 8-bit booleans.
    shape.invert = static_cast<signed char>(getPrefsInt(prefs, 7)) != 0;
    shape.slab = static_cast<signed char>(getPrefsInt(prefs, 8)) != 0;
    return shape;
}

int exportPolygonBudget(const Prefs *prefs)
{
    return getPrefsInt(prefs, 53);
}
