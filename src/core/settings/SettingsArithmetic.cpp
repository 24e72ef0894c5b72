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
    if (tag == 9) {
        if (value < 1.0f)
            value = 1.0f;
        setPrefsFloat(prefs, 9, value);
        setPrefsFloat(prefs, 12, w / value);
        setPrefsFloat(prefs, 13, h / value);
    } else if (tag == 12 || tag == 0) {
        float width = getPrefsFloat(prefs, 12);
        if (width < 1.0f)
            width = 1.0f;
        setPrefsFloat(prefs, 9, w / width);
        setPrefsFloat(prefs, 12, width);
        setPrefsFloat(prefs, 13, (h * width) / w);
    } else if (tag == 13) {
        if (value < 1.0f)
            value = 1.0f;
        setPrefsFloat(prefs, 9, h / value);
        setPrefsFloat(prefs, 12, (w * value) / h);
        setPrefsFloat(prefs, 13, value);
    }
}

void pinPolygonLimits(Prefs *prefs)
{
    setPrefsInt(prefs, 53, pinInt(getPrefsInt(prefs, 53), 100, 100000));
    setPrefsInt(prefs, 52, pinInt(getPrefsInt(prefs, 52), 100, getPrefsInt(prefs, 53)));
}

int mainPolygonBudget(const Prefs *prefs)
{
    const int maxPolys = pinInt(getPrefsInt(prefs, 53), 100, 100000);
    const int minPolys = pinInt(getPrefsInt(prefs, 52), 100, maxPolys);
    const float budget = getPrefsFloat(prefs, 3) * float(maxPolys - minPolys) + float(minPolys);
    // Written so that NaN takes the minimum.
    if (!(budget >= float(minPolys)))
        return minPolys;
    return budget > float(maxPolys) ? maxPolys : int(budget);
}
