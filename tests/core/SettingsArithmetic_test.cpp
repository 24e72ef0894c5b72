#include "settings/Settings.h"
#include "geometry/MeshGrid.h"
#include "settings/SettingsArithmetic.h"
#include "board/BoardSettings.h"
#include "settings/DefaultsStore.h"
#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// A value typed into the control with the tag.
void enter(Settings *settings, int tag, float value)
{
    if (const SettingRow *row = settingRowWithTag(tag)) {
        if (const auto *field = std::get_if<float Settings::*>(&row->field))
            settings->**field = value;
        else if (const auto *field = std::get_if<int Settings::*>(&row->field))
            settings->**field = int(value);
    }
}

} // namespace

// A 600 x 450 picture with the default width of 6.
TEST(SettingsPass, SizeDerivation)
{
    struct Case {
        int tag;
        float entered;
        float dpi, width, height;
    } cases[] = {
        {Tag::NoTag, 0.0f, 100.0f, 6.0f, 4.5f},
        {Tag::DotsPerInch, 300.0f, 300.0f, 2.0f, 1.5f},
        {Tag::DotsPerInch, 0.5f, 1.0f, 600.0f, 450.0f},
        {Tag::Height, 3.0f, 150.0f, 4.0f, 3.0f},
        {Tag::Width, 0.5f, 600.0f, 1.0f, 0.75f},
        {Tag::Invert, 1.0f, 144.0f, 6.0f, 6.0f},
        {Tag::MinPolygons, 700.0f, 144.0f, 6.0f, 6.0f},
        {Tag::Open, 0.0f, 144.0f, 6.0f, 6.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        Settings settings;
        enter(&settings, c.tag, c.entered);
        deriveSizeSettings(&settings, c.tag, 600, 450);
        EXPECT_EQ(settings.dotsPerInch, c.dpi);
        EXPECT_EQ(settings.width, c.width);
        EXPECT_EQ(settings.height, c.height);
    }
}

TEST(SettingsPass, PolygonLimitsArePinned)
{
    struct Case {
        int min, max, wantMin, wantMax;
    } cases[] = {{600, 50, 100, 100}, {600, 200000, 600, 100000}, {50, 22000, 100, 22000}, {30000, 22000, 22000, 22000}};
    for (const Case &c : cases) {
        Settings settings;
        settings.minPolygons = c.min;
        settings.maxPolygons = c.max;
        pinPolygonLimits(&settings);
        EXPECT_EQ(settings.minPolygons, c.wantMin);
        EXPECT_EQ(settings.maxPolygons, c.wantMax);
    }
    EXPECT_EQ(pinInt(5, 10, 3), 3);
}

TEST(SettingsPass, PictureSizesRoundHalfUp)
{
    EXPECT_EQ(roundedPixels(640.4f), 640);
    EXPECT_EQ(roundedPixels(480.5f), 481);
    EXPECT_EQ(roundedPixels(0.4f), 0);
}

// The budget the view will mesh with, from the settings alone (before the view
// has been handed any limits): the detail setting between the pinned limits.
TEST(SettingsPass, MainPolygonBudget)
{
    struct Case {
        float detail;
        int min, max, budget;
    } cases[] = {{0.5f, 600, 22000, 11300}, {0.0f, 600, 22000, 600},   {1.0f, 600, 22000, 22000},
                 {2.0f, 600, 22000, 22000}, {-1.0f, 600, 22000, 600}, {NAN, 600, 22000, 600},
                 {1.0f, 50, 200000, 100000}, {0.5f, 30000, 22000, 22000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detail);
        Settings settings;
        settings.detail = c.detail;
        settings.minPolygons = c.min;
        settings.maxPolygons = c.max;
        EXPECT_EQ(mainPolygonBudget(settings), c.budget);
    }
}

// Switching the carving unit converts its lengths, so the bits (the detail
// bit's too, but not its stepover, a share) and the tolerance keep their
// size, and the carving settings read back in inches either way;
// out-of-range choices are pinned.
TEST(SettingsPass, CarvingUnitKeepsTheBitsSize)
{
    ScopedConfigHome home;
    DefaultsStore store(DefaultsStore::standardPath());
    Settings settings = settingsFromStore(&store);
    settings.roughingBit = 2;
    settings.detailBit = 4;
    settings.detailTip = 0.5f;
    settings.detailStepover = 20.0f;
    const CarvingSettings millimetres = carvingFromSettings(settings);
    EXPECT_NEAR(millimetres.finishing.diameter, 0.125, 1e-7);
    EXPECT_NEAR(millimetres.tolerance, 0.05 / 25.4, 1e-8);
    ASSERT_TRUE(millimetres.roughing);
    EXPECT_EQ(millimetres.roughing->kind, BitKind::Ball);
    ASSERT_TRUE(millimetres.detail);
    EXPECT_EQ(millimetres.detail->kind, BitKind::TaperedBall);
    EXPECT_NEAR(millimetres.detail->diameter, 1.0 / 25.4, 1e-8);
    EXPECT_NEAR(millimetres.detail->tip, 0.5 / 25.4, 1e-8);
    EXPECT_EQ(millimetres.detail->angle, 60.0);
    EXPECT_NEAR(millimetres.detailStepover, 0.2, 1e-8);

    settings.bitInches = 1;
    settleCarvingSettings(&settings, Tag::BitInches);
    EXPECT_NEAR(settings.bitDiameter, 0.125f, 1e-6f);
    EXPECT_NEAR(settings.roughingDiameter, 0.25f, 1e-6f);
    EXPECT_NEAR(settings.detailDiameter, 1.0f / 25.4f, 1e-6f);
    EXPECT_EQ(settings.detailStepover, 20.0f) << "a share of the diameter, in no unit";
    const CarvingSettings inches = carvingFromSettings(settings);
    EXPECT_NEAR(inches.detail->diameter, millimetres.detail->diameter, 1e-7);
    EXPECT_NEAR(inches.detail->tip, millimetres.detail->tip, 1e-7);
    EXPECT_EQ(inches.unit, LengthUnit::Inches);
    EXPECT_NEAR(inches.finishing.diameter, millimetres.finishing.diameter, 1e-7);
    EXPECT_NEAR(inches.tolerance, millimetres.tolerance, 1e-8);
    EXPECT_EQ(bitAsGiven(inches.finishing, inches.unit).diameter, inches.finishing.diameter);

    // Only a change of unit converts; choices beyond the lists are pinned.
    settings.bitShape = 9;
    settings.roughingBit = -1;
    settings.detailBit = 7;
    settleCarvingSettings(&settings, Tag::BitDiameter);
    EXPECT_NEAR(settings.bitDiameter, 0.125f, 1e-6f);
    EXPECT_EQ(settings.bitShape, 3);
    EXPECT_EQ(settings.detailBit, 4);
    EXPECT_FALSE(carvingFromSettings(settings).roughing);
    settings.detailBit = -2;
    settleCarvingSettings(&settings, Tag::DetailBit);
    EXPECT_FALSE(carvingFromSettings(settings).detail);
}

// The heights' numbers are pinned into their controls' ranges, and the high
// level is kept above the low one: the level just edited stays and the
// other makes room, on a step the fields show; a stored pair keeps its high
// level.
TEST(SettingsPass, HeightsSettingsArePinned)
{
    struct Case {
        int tag;
        float low, high, gamma, smoothing, resolution;
        float wantLow, wantHigh, wantGamma, wantSmoothing, wantResolution;
    } cases[] = {
        {Tag::NoTag, 0.0f, 1.0f, 1.0f, 0.0f, 0.1f, 0.0f, 1.0f, 1.0f, 0.0f, 0.1f},
        {Tag::NoTag, 0.2f, 0.7f, -2.0f, -1.0f, -5.0f, 0.2f, 0.7f, 0.1f, 0.0f, 0.0f},
        {Tag::NoTag, 0.0f, 1.0f, 1e30f, 80.0f, 1000.0f, 0.0f, 1.0f, 10.0f, 50.0f, 100.0f},
        {Tag::NoTag, 0.8f, 0.2f, 1.0f, 0.0f, 0.1f, 0.199f, 0.2f, 1.0f, 0.0f, 0.1f},
        {Tag::Width, 0.5f, 0.5f, 1.0f, 0.0f, 0.1f, 0.499f, 0.5f, 1.0f, 0.0f, 0.1f},
        {Tag::NoTag, -1.0f, -0.5f, 1.0f, 0.0f, 0.1f, 0.0f, 0.001f, 1.0f, 0.0f, 0.1f},
        {Tag::NoTag, 2.0f, 3.0f, 1.0f, 0.0f, 0.1f, 0.999f, 1.0f, 1.0f, 0.0f, 0.1f},
        {Tag::LevelsLow, 0.8f, 0.6f, 1.0f, 0.0f, 0.1f, 0.8f, 0.801f, 1.0f, 0.0f, 0.1f},
        {Tag::LevelsLow, 1.0f, 1.0f, 1.0f, 0.0f, 0.1f, 0.999f, 1.0f, 1.0f, 0.0f, 0.1f},
        {Tag::LevelsHigh, 0.5f, 0.3f, 1.0f, 0.0f, 0.1f, 0.299f, 0.3f, 1.0f, 0.0f, 0.1f},
        {Tag::LevelsHigh, 0.0f, 0.0f, 1.0f, 0.0f, 0.1f, 0.0f, 0.001f, 1.0f, 0.0f, 0.1f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << ": " << c.low << ".." << c.high);
        Settings settings;
        settings.levelsLow = c.low;
        settings.levelsHigh = c.high;
        settings.gamma = c.gamma;
        settings.smoothing = c.smoothing;
        settings.resolution = c.resolution;
        pinHeightsSettings(&settings, c.tag);
        EXPECT_EQ(settings.levelsLow, c.wantLow);
        EXPECT_EQ(settings.levelsHigh, c.wantHigh);
        EXPECT_GT(settings.levelsHigh, settings.levelsLow);
        EXPECT_EQ(settings.gamma, c.wantGamma);
        EXPECT_EQ(settings.smoothing, c.wantSmoothing);
        EXPECT_EQ(settings.resolution, c.wantResolution);
    }
}

// The board takes the heights' settings as they were typed: a float's 0.1
// is 0.1 again, so that the outputs count cells of the resolution asked for.
TEST(SettingsPass, BoardShapeTakesTheHeightsAsTyped)
{
    const BoardShape byDefault = boardShapeFromSettings(Settings{});
    EXPECT_EQ(byDefault.resolutionMillimetres, defaultResolutionMillimetres);
    EXPECT_FALSE(byDefault.heights.autoLevels || byDefault.heights.keepEdges);
    EXPECT_TRUE(byDefault.heights.removeTerraces);
    EXPECT_EQ(byDefault.heights.low, 0.0);
    EXPECT_EQ(byDefault.heights.high, 1.0);
    EXPECT_EQ(byDefault.heights.gamma, 1.0);
    EXPECT_EQ(byDefault.heights.smoothMillimetres, 0.2); // as typed, not 0.2f widened

    Settings settings;
    settings.levelsAuto = 1;
    settings.levelsLow = 0.1f;
    settings.levelsHigh = 0.9f;
    settings.gamma = 2.2f;
    settings.smoothing = 0.3f;
    settings.keepEdges = 1;
    settings.keepTerraces = 1;
    settings.resolution = 0.05f;
    const BoardShape shape = boardShapeFromSettings(settings);
    EXPECT_TRUE(shape.heights.autoLevels && shape.heights.keepEdges && !shape.heights.removeTerraces);
    EXPECT_EQ(shape.heights.low, 0.1);
    EXPECT_EQ(shape.heights.high, 0.9);
    EXPECT_EQ(shape.heights.gamma, 2.2);
    EXPECT_EQ(shape.heights.smoothMillimetres, 0.3);
    EXPECT_EQ(shape.resolutionMillimetres, 0.05);
}
