#include "settings/SettingsArithmetic.h"

#include "settings/Prefs.h"

int pinInt(int x, int low, int high)
{
    if (x < low)
        x = low;
    if (x > high)
        x = high;
    return x;
}

void deriveSizeSettings(Prefs *prefs, int tag, int wi, int hi)
{
    const float w = float(wi);
    const float h = float(hi);
    float value = getPrefsFloatOrInt(prefs, tag);
    if (tag == Tag::DotsPerInch) {
        if (value < 1.0f)
            value = 1.0f;
        setPrefsFloat(prefs, Tag::DotsPerInch, value);
        setPrefsFloat(prefs, Tag::Width, w / value);
        setPrefsFloat(prefs, Tag::Height, h / value);
    } else if (tag == Tag::Width || tag == Tag::NoTag) {
        float width = getPrefsFloat(prefs, Tag::Width);
        if (width < 1.0f)
            width = 1.0f;
        setPrefsFloat(prefs, Tag::DotsPerInch, w / width);
        setPrefsFloat(prefs, Tag::Width, width);
        setPrefsFloat(prefs, Tag::Height, (h * width) / w);
    } else if (tag == Tag::Height) {
        if (value < 1.0f)
            value = 1.0f;
        setPrefsFloat(prefs, Tag::DotsPerInch, h / value);
        setPrefsFloat(prefs, Tag::Width, (w * value) / h);
        setPrefsFloat(prefs, Tag::Height, value);
    }
}

void pinPolygonLimits(Prefs *prefs)
{
    setPrefsInt(prefs, Tag::MaxPolygons, pinInt(getPrefsInt(prefs, Tag::MaxPolygons), 100, 100000));
    setPrefsInt(prefs, Tag::MinPolygons,
                pinInt(getPrefsInt(prefs, Tag::MinPolygons), 100, getPrefsInt(prefs, Tag::MaxPolygons)));
}

int mainPolygonBudget(const Prefs *prefs)
{
    const int maxPolys = pinInt(getPrefsInt(prefs, Tag::MaxPolygons), 100, 100000);
    const int minPolys = pinInt(getPrefsInt(prefs, Tag::MinPolygons), 100, maxPolys);
    const float budget = getPrefsFloat(prefs, Tag::Detail) * float(maxPolys - minPolys) + float(minPolys);
    // Written so that NaN takes the minimum.
    if (!(budget >= float(minPolys)))
        return minPolys;
    return budget > float(maxPolys) ? maxPolys : int(budget);
}

void settleCarvingSettings(Prefs *prefs, int tag)
{
    setPrefsInt(prefs, Tag::BitShape, pinInt(getPrefsInt(prefs, Tag::BitShape), 0, 3));
    setPrefsInt(prefs, Tag::RoughingBit, pinInt(getPrefsInt(prefs, Tag::RoughingBit), 0, 2));
    setPrefsInt(prefs, Tag::BitInches, getPrefsInt(prefs, Tag::BitInches) != 0 ? 1 : 0);
    if (tag != Tag::BitInches)
        return;
    const float millimetresPerInch = 25.4f;
    const float factor = getPrefsInt(prefs, Tag::BitInches) ? 1.0f / millimetresPerInch : millimetresPerInch;
    for (int length : {Tag::BitDiameter, Tag::BitTip, Tag::RoughingDiameter, Tag::CarvingTolerance})
        setPrefsFloat(prefs, length, getPrefsFloat(prefs, length) * factor);
}
