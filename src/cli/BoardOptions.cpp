#include "cli/CommandLine.h"

#include "geometry/MeshGrid.h"
#include "settings/Prefs.h"
#include "settings/SettingsArithmetic.h"
#include "settings/DefaultsStore.h"

void applyBoardOptions(Prefs *prefs, const BoardOptions &options, Size pictureSize)
{
    // The size setting given is the one the others follow, as when it is
    // typed into its field; with none the stored width is kept.
    int sizeTag = Tag::NoTag;
    if (options.dotsPerInch) {
        setPrefsFloat(prefs, Tag::DotsPerInch, *options.dotsPerInch);
        sizeTag = Tag::DotsPerInch;
    } else if (options.width) {
        setPrefsFloat(prefs, Tag::Width, *options.width);
        sizeTag = Tag::Width;
    } else if (options.height) {
        setPrefsFloat(prefs, Tag::Height, *options.height);
        sizeTag = Tag::Height;
    }
    if (options.thickness)
        setPrefsFloat(prefs, Tag::Thickness, *options.thickness);
    if (options.border)
        setPrefsFloat(prefs, Tag::Border, *options.border);
    if (options.depth)
        setPrefsFloat(prefs, Tag::Depth, 1.0f - *options.depth);
    if (options.invert)
        setPrefsInt(prefs, Tag::Invert, 1);
    deriveSizeSettings(prefs, sizeTag, roundedPixels(pictureSize.width), roundedPixels(pictureSize.height));
    pinPolygonLimits(prefs);
}

void readStoredSettings(Prefs *prefs)
{
    // The store saves only what is set in it, and nothing is.
    DefaultsStore store(DefaultsStore::standardPath());
    buildPrefsFromStore(prefs, &store);
}
