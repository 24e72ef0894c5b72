#include "settings/BoardSettings.h"

#include "settings/Prefs.h"

BoardShape boardShapeFromPrefs(const Prefs *prefs)
{
    BoardShape shape;
    shape.relief = Size{getPrefsFloat(prefs, Tag::Width), getPrefsFloat(prefs, Tag::Height)};
    shape.thickness = getPrefsFloat(prefs, Tag::Thickness);
    shape.border = getPrefsFloat(prefs, Tag::Border);
    shape.depth = 1.0f - getPrefsFloat(prefs, Tag::Depth);
    // Flags reach the view as 8-bit booleans.
    shape.invert = static_cast<signed char>(getPrefsInt(prefs, Tag::Invert)) != 0;
    shape.slab = static_cast<signed char>(getPrefsInt(prefs, Tag::Plankview)) != 0;
    return shape;
}

int exportPolygonBudget(const Prefs *prefs)
{
    return getPrefsInt(prefs, Tag::MaxPolygons);
}
