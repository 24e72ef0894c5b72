/*
 * Turns stored preferences into the board's shape, the export polygon budget and the carving
 * settings, each value read through getPrefsFloat or getPrefsInt; carving lengths are taken to
 * inches as they are read, and bitAsGiven takes a bit back to the unit the settings name.
 */
#include "settings/BoardSettings.h"

#include "settings/Prefs.h"

#include <algorithm>

BoardShape boardShapeFromPrefs(const Prefs *prefs)
{
    BoardShape shape;
    shape.relief = Size{getPrefsFloat(prefs, Tag::Width), getPrefsFloat(prefs, Tag::Height)};
    shape.thickness = getPrefsFloat(prefs, Tag::Thickness);
    shape.border = getPrefsFloat(prefs, Tag::Border);
    // The relief depth is the complement of the setting: a setting of 0.25 gives a depth of 0.75.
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

CarvingSettings carvingFromPrefs(const Prefs *prefs)
{
    CarvingSettings carving;
    carving.unit = getPrefsInt(prefs, Tag::BitInches) ? LengthUnit::Inches : LengthUnit::Millimetres;
    // A length in the chosen unit is divided by unitsPerInch, so every carving length below is
    // held in inches whichever unit is set.
    const double toInches = 1.0 / unitsPerInch(carving.unit);
    const auto length = [&](int tag) { return double(getPrefsFloat(prefs, tag)) * toInches; };
    static constexpr BitKind shapes[] = {BitKind::Ball, BitKind::Flat, BitKind::Vee, BitKind::TaperedBall};
    // An index out of range is clamped, not refused: 7 gives TaperedBall and -1 gives Ball.
    carving.finishing.kind = shapes[std::clamp(getPrefsInt(prefs, Tag::BitShape), 0, 3)];
    carving.finishing.diameter = length(Tag::BitDiameter);
    carving.finishing.angle = double(getPrefsFloat(prefs, Tag::BitAngle));
    carving.finishing.tip = length(Tag::BitTip);
    const int roughing = getPrefsInt(prefs, Tag::RoughingBit);
    // 1 means a flat roughing bit and 2 a ball; any other value leaves carving.roughing as it was
    // default-constructed.
    if (roughing == 1 || roughing == 2)
        carving.roughing = Bit{roughing == 1 ? BitKind::Flat : BitKind::Ball, length(Tag::RoughingDiameter), 0.0, 0.0};
    carving.tolerance = length(Tag::CarvingTolerance);
    carving.asCarved = getPrefsInt(prefs, Tag::AsCarved) != 0;
    return carving;
}

// The inverse of the conversion in carvingFromPrefs: diameter and tip in inches are multiplied
// back into the chosen unit, while the angle is left unchanged.
Bit bitAsGiven(const Bit &bit, LengthUnit unit)
{
    Bit given = bit;
    given.diameter *= unitsPerInch(unit);
    given.tip *= unitsPerInch(unit);
    return given;
}
