/*
 * Pins and derives numeric settings after an edit: the dots per inch, width and height from the
 * picture's pixel size, the polygon limits and the budget between them, the carving choices and
 * lengths, and the heights' levels and ranges. Each function except mainPolygonBudget changes the
 * Settings it is given in place. mainPolygonBudget pins a copy of the limits the same way
 * pinPolygonLimits does, so it gives the same budget whether or not the limits were pinned first.
 */
#include "settings/SettingsArithmetic.h"

#include "settings/Settings.h"

#include <algorithm>
#include <cmath>

// Example: pinInt(50, 100, 80) raises 50 to 100, then lowers it to 80.
int pinInt(int x, int low, int high)
{
    if (x < low)
        x = low;
    if (x > high)
        x = high;
    return x;
}

void deriveSizeSettings(Settings *settings, int tag, int wi, int hi)
{
    const float w = float(wi);
    const float h = float(hi);
    // The edited field is kept, floored at 1, and the other two follow from the pixel size; 1000
    // by 500 pixels at 100 dpi gives a width of 10 and a height of 5.
    if (tag == Tag::DotsPerInch) {
        float value = settings->dotsPerInch;
        if (value < 1.0f)
            value = 1.0f;
        settings->dotsPerInch = value;
        settings->width = w / value;
        settings->height = h / value;
    } else if (tag == Tag::Width || tag == Tag::NoTag) {
        float width = settings->width;
        if (width < 1.0f)
            width = 1.0f;
        settings->dotsPerInch = w / width;
        settings->width = width;
        // Height keeps the picture's aspect: 1000 by 500 pixels with width 8 gives 125 dpi and
        // height 4.
        settings->height = (h * width) / w;
    } else if (tag == Tag::Height) {
        float value = settings->height;
        if (value < 1.0f)
            value = 1.0f;
        settings->dotsPerInch = h / value;
        settings->width = (w * value) / h;
        settings->height = value;
    }
}

void pinPolygonLimits(Settings *settings)
{
    settings->maxPolygons = pinInt(settings->maxPolygons, 100, 100000);
    // Min is pinned after max so that its upper bound is the pinned max, keeping min no larger
    // than max.
    settings->minPolygons = pinInt(settings->minPolygons, 100, settings->maxPolygons);
}

int mainPolygonBudget(const Settings &settings)
{
    const int maxPolys = pinInt(settings.maxPolygons, 100, 100000);
    const int minPolys = pinInt(settings.minPolygons, 100, maxPolys);
    // Detail moves the budget linearly between the limits: limits 100 and 10000 with detail 0.5
    // give 0.5 * 9900 + 100 = 5050.
    const float budget = settings.detail * float(maxPolys - minPolys) + float(minPolys);
    // Written so that NaN takes the minimum.
    if (!(budget >= float(minPolys)))
        return minPolys;
    // int() truncates toward zero, so a budget of 5050.7 gives 5050.
    return budget > float(maxPolys) ? maxPolys : int(budget);
}

void settleCarvingSettings(Settings *settings, int tag)
{
    settings->bitShape = pinInt(settings->bitShape, 0, 3);
    settings->roughingBit = pinInt(settings->roughingBit, 0, 2);
    settings->detailBit = pinInt(settings->detailBit, 0, 4);
    // Normalised to 0 or 1, so the unit choice below depends only on whether the flag is set.
    settings->bitInches = settings->bitInches != 0 ? 1 : 0;
    if (tag != Tag::BitInches)
        return;
    const float millimetresPerInch = 25.4f;
    // A set flag means the lengths were in millimetres and become inches (6.35 becomes 0.25); a
    // clear flag multiplies them by 25.4.
    const float factor = settings->bitInches ? 1.0f / millimetresPerInch : millimetresPerInch;
    for (float *length : {&settings->bitDiameter, &settings->bitTip, &settings->roughingDiameter,
                          &settings->detailDiameter, &settings->detailTip, &settings->carvingTolerance})
        *length = *length * factor;
}

namespace {

// NaN cannot reach here: a stored NaN leaves its setting at the default.
float pinnedToRange(float value, int tag)
{
    // settingRowWithTag must return a row with a range for every tag passed here; the range's ends
    // are converted to float for the clamp.
    const SettingRange range = *settingRowWithTag(tag)->range;
    return std::clamp(value, float(range.minimum), float(range.maximum));
}

// `level` on its nearest whole step of the levels' gap, moved by `steps`
// of them.
float levelSteppedFrom(float level, int steps)
{
    // Level 0.4996 with one step up: round(499.6) is 500, plus 1 is 501 steps, giving 0.501.
    return float((std::round(double(level) / smallestLevelsGap) + steps) * smallestLevelsGap);
}

} // namespace

void pinHeightsSettings(Settings *settings, int tag)
{
    for (const auto &[field, fieldTag] : {std::pair{&Settings::levelsLow, int(Tag::LevelsLow)},
                                          std::pair{&Settings::levelsHigh, int(Tag::LevelsHigh)},
                                          std::pair{&Settings::gamma, int(Tag::Gamma)},
                                          std::pair{&Settings::smoothing, int(Tag::Smoothing)},
                                          std::pair{&Settings::resolution, int(Tag::Resolution)}})
        settings->*field = pinnedToRange(settings->*field, fieldTag);
    float &low = settings->levelsLow;
    float &high = settings->levelsHigh;
    // The levels are already in range here, so only their order is left to fix.
    if (high > low)
        return;
    if (tag == Tag::LevelsLow) {
        low = std::min(low, float(1.0 - smallestLevelsGap));
        // Low is kept at most one gap below 1, so high, one step above it, stays within 1; low 0.7
        // with high 0.5 gives high 0.701.
        high = levelSteppedFrom(low, 1);
    } else {
        high = std::max(high, float(smallestLevelsGap));
        // High is kept at least one gap, so low, one step below it, is not negative; high 0.3 with
        // low 0.6 gives low 0.299.
        low = levelSteppedFrom(high, -1);
    }
}
