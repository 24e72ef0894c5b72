/*
 * Turns the stored settings record into what the rest of the program works with: a board shape
 * with its height preparation, a carving setup, and the export polygon budget. Float settings pass
 * through asTyped first, so later arithmetic sees the decimal that was typed. Carving lengths are
 * divided by unitsPerInch of the chosen unit, and bitAsGiven multiplies a bit's lengths back by
 * it.
 */
#include "board/BoardSettings.h"

#include <algorithm>
#include <charconv>

namespace {

// The number a float setting was typed or stored as (its shortest text, as
// the settings file writes it): 0.1, not 0.100000001, so that the outputs
// count cells of the resolution asked for.
double asTyped(float value)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    // Starts as the widened float, which from_chars leaves in place if it cannot parse; 0.1f gives
    // text "0.1" and so the double 0.1, not 0.100000001490116.
    double typed = double(value);
    std::from_chars(text, written.ptr, typed);
    return typed;
}

} // namespace

BoardShape boardShapeFromSettings(const Settings &settings)
{
    BoardShape shape;
    shape.relief = Size{settings.width, settings.height};
    shape.thickness = settings.thickness;
    shape.border = settings.border;
    // Stored inverted: a depth setting of 0.25 gives 0.75.
    shape.depth = 1.0f - settings.depth;
    // Flags reach the view as 8-bit booleans.
    shape.invert = static_cast<signed char>(settings.invert) != 0;
    shape.slab = static_cast<signed char>(settings.plankview) != 0;
    HeightsPreparation &heights = shape.heights;
    heights.autoLevels = settings.levelsAuto != 0;
    heights.low = asTyped(settings.levelsLow);
    heights.high = asTyped(settings.levelsHigh);
    heights.gamma = asTyped(settings.gamma);
    heights.smoothMillimetres = asTyped(settings.smoothing);
    heights.keepEdges = settings.keepEdges != 0;
    // Terraces are removed exactly when keepTerraces is zero.
    heights.removeTerraces = settings.keepTerraces == 0;
    shape.resolutionMillimetres = asTyped(settings.resolution);
    return shape;
}

int exportPolygonBudget(const Settings &settings)
{
    return settings.maxPolygons;
}

CarvingSettings carvingFromSettings(const Settings &settings)
{
    CarvingSettings carving;
    carving.unit = settings.bitInches ? LengthUnit::Inches : LengthUnit::Millimetres;
    const double toInches = 1.0 / unitsPerInch(carving.unit);
    const auto length = [&](float value) { return double(value) * toInches; };
    static constexpr BitKind shapes[] = {BitKind::Ball, BitKind::Flat, BitKind::Vee, BitKind::TaperedBall};
    // Out-of-range indexes clamp to the nearest shape: 7 gives TaperedBall, -1 gives Ball.
    carving.finishing.kind = shapes[std::clamp(settings.bitShape, 0, 3)];
    carving.finishing.diameter = length(settings.bitDiameter);
    carving.finishing.angle = double(settings.bitAngle);
    carving.finishing.tip = length(settings.bitTip);
    const int roughing = settings.roughingBit;
    // 1 is a flat bit, 2 a ball; any other value leaves roughing at its default.
    if (roughing == 1 || roughing == 2)
        carving.roughing = Bit{roughing == 1 ? BitKind::Flat : BitKind::Ball, length(settings.roughingDiameter), 0.0, 0.0};
    // The detail bit's choices are the finishing bit's shapes after "none".
    const int detail = settings.detailBit;
    // Choice 2 picks shapes[1], Flat; 0 or anything above 4 leaves detail at its default.
    if (detail >= 1 && detail <= 4)
        carving.detail = Bit{shapes[detail - 1], length(settings.detailDiameter), double(settings.detailAngle),
                             length(settings.detailTip)};
    // A percentage: 40 becomes 0.4.
    carving.detailStepover = double(settings.detailStepover) / 100.0;
    carving.tolerance = length(settings.carvingTolerance);
    carving.asCarved = settings.asCarved != 0;
    return carving;
}

Bit bitAsGiven(const Bit &bit, LengthUnit unit)
{
    Bit given = bit;
    // Undoes the division in carvingFromSettings; the angle has no unit and is left as it is.
    given.diameter *= unitsPerInch(unit);
    given.tip *= unitsPerInch(unit);
    return given;
}
