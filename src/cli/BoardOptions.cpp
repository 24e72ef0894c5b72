#include "cli/CommandLine.h"

#include "geometry/MeshGrid.h"
#include "settings/Settings.h"
#include "settings/SettingsArithmetic.h"
#include "settings/DefaultsStore.h"

#include <tuple>

void applyBoardOptions(Settings *settings, const BoardOptions &options, Size pictureSize)
{
    // The size setting given is the one the others follow, as when it is
    // typed into its field; with none the stored width is kept.
    int sizeTag = Tag::NoTag;
    if (options.dotsPerInch) {
        settings->dotsPerInch = *options.dotsPerInch;
        sizeTag = Tag::DotsPerInch;
    } else if (options.width) {
        settings->width = *options.width;
        sizeTag = Tag::Width;
    } else if (options.height) {
        settings->height = *options.height;
        sizeTag = Tag::Height;
    }
    if (options.thickness)
        settings->thickness = *options.thickness;
    if (options.border)
        settings->border = *options.border;
    if (options.depth)
        settings->depth = 1.0f - *options.depth;
    if (options.invert)
        settings->invert = 1;
    if (options.autoLevels)
        settings->levelsAuto = 1;
    if (options.levels) {
        settings->levelsAuto = 0;
        std::tie(settings->levelsLow, settings->levelsHigh) = *options.levels;
    }
    if (options.gamma)
        settings->gamma = *options.gamma;
    if (options.smoothing)
        settings->smoothing = *options.smoothing;
    if (options.keepEdges)
        settings->keepEdges = 1;
    if (options.keepTerraces)
        settings->keepTerraces = 1;
    if (options.resolution)
        settings->resolution = *options.resolution;
    deriveSizeSettings(settings, sizeTag, roundedPixels(pictureSize.width), roundedPixels(pictureSize.height));
    pinPolygonLimits(settings);
    pinHeightsSettings(settings, Tag::NoTag);
}

Settings readStoredSettings()
{
    // The store saves only what is set in it, and nothing is.
    DefaultsStore store(DefaultsStore::standardPath());
    return settingsFromStore(&store);
}
