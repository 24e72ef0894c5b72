#include "cli/CommandLine.h"

#include "geometry/MeshGrid.h"
#include "settings/Prefs.h"
#include "settings/SettingsArithmetic.h"
#include "settings/DefaultsStore.h"

void applyBoardOptions(Prefs *prefs, const BoardOptions &options, Size pictureSize)
{
    // The size setting given is the one the others follow, as when it is
    // typed into its field; with none the stored width is kept.
    int sizeTag = 0;
    if (options.dotsPerInch) {
        setPrefsFloat(prefs, 9, *options.dotsPerInch);
        sizeTag = 9;
    } else if (options.width) {
        setPrefsFloat(prefs, 12, *options.width);
        sizeTag = 12;
    } else if (options.height) {
        setPrefsFloat(prefs, 13, *options.height);
        sizeTag = 13;
    }
    if (options.thickness)
        setPrefsFloat(prefs, 10, *options.thickness);
    if (options.border)
        setPrefsFloat(prefs, 11, *options.border);
    if (options.depth)
        setPrefsFloat(prefs, 4, 1.0f - *options.depth);
    if (options.invert)
        setPrefsInt(prefs, 7, 1);
    deriveSizeSettings(prefs, sizeTag, roundedPixels(pictureSize.width), roundedPixels(pictureSize.height));
    pinPolygonLimits(prefs);
}

void readStoredSettings(Prefs *prefs)
{
    // The store saves only what is set in it, and nothing is.
    DefaultsStore store(DefaultsStore::standardPath());
    buildPrefsFromStore(prefs, &store);
}
