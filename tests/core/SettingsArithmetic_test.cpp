#include "settings/Prefs.h"
#include "geometry/MeshGrid.h"
#include "settings/SettingsArithmetic.h"
#include "settings/BoardSettings.h"
#include "settings/DefaultsStore.h"
#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<Prefs> defaultTable()
{
    auto prefs = std::make_unique<Prefs>();
    addPrefsFloat(prefs.get(), Tag::Detail, "KQPV_DETAIL", 0.5f);
    addPrefsInt(prefs.get(), Tag::Invert, "KQPV_INVERT", 0);
    addPrefsFloat(prefs.get(), Tag::DotsPerInch, "KQPV_DPI", 144.0f);
    addPrefsFloat(prefs.get(), Tag::Width, "KQPV_WIDTH", 6.0f);
    addPrefsFloat(prefs.get(), Tag::Height, "KQPV_HEIGHT", 6.0f);
    addPrefsInt(prefs.get(), Tag::MinPolygons, "KQPV_MINPOLYS", 600);
    addPrefsInt(prefs.get(), Tag::MaxPolygons, "KQPV_MAXPOLYS", 22000);
    return prefs;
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
        auto prefs = defaultTable();
        if (PrefsEntry *entry = findPref(prefs.get(), c.tag))
            entry->kind == KIND_FLOAT ? void(entry->f = c.entered) : void(entry->i = int(c.entered));
        deriveSizeSettings(prefs.get(), c.tag, 600, 450);
        EXPECT_EQ(getPrefsFloat(prefs.get(), Tag::DotsPerInch), c.dpi);
        EXPECT_EQ(getPrefsFloat(prefs.get(), Tag::Width), c.width);
        EXPECT_EQ(getPrefsFloat(prefs.get(), Tag::Height), c.height);
    }
}

TEST(SettingsPass, PolygonLimitsArePinned)
{
    struct Case {
        int min, max, wantMin, wantMax;
    } cases[] = {{600, 50, 100, 100}, {600, 200000, 600, 100000}, {50, 22000, 100, 22000}, {30000, 22000, 22000, 22000}};
    for (const Case &c : cases) {
        auto prefs = defaultTable();
        setPrefsInt(prefs.get(), Tag::MinPolygons, c.min);
        setPrefsInt(prefs.get(), Tag::MaxPolygons, c.max);
        pinPolygonLimits(prefs.get());
        EXPECT_EQ(getPrefsInt(prefs.get(), Tag::MinPolygons), c.wantMin);
        EXPECT_EQ(getPrefsInt(prefs.get(), Tag::MaxPolygons), c.wantMax);
    }
    EXPECT_EQ(pinInt(5, 10, 3), 3);
}

TEST(SettingsPass, PictureSizesRoundHalfUp)
{
    EXPECT_EQ(roundedPixels(640.4f), 640);
    EXPECT_EQ(roundedPixels(480.5f), 481);
    EXPECT_EQ(roundedPixels(0.4f), 0);
}

// The budget the view will mesh with, from the table alone (before the view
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
        auto prefs = defaultTable();
        setPrefsFloat(prefs.get(), Tag::Detail, c.detail);
        setPrefsInt(prefs.get(), Tag::MinPolygons, c.min);
        setPrefsInt(prefs.get(), Tag::MaxPolygons, c.max);
        EXPECT_EQ(mainPolygonBudget(prefs.get()), c.budget);
    }
}

// Switching the carving unit converts its lengths, so the bits and the
// tolerance keep their size, and the carving settings read back in inches
// either way; out-of-range choices are pinned.
TEST(SettingsPass, CarvingUnitKeepsTheBitsSize)
{
    ScopedConfigHome home;
    DefaultsStore store(DefaultsStore::standardPath());
    auto prefs = std::make_unique<Prefs>();
    buildPrefsFromStore(prefs.get(), &store);
    setPrefsInt(prefs.get(), Tag::RoughingBit, 2);
    const CarvingSettings millimetres = carvingFromPrefs(prefs.get());
    EXPECT_NEAR(millimetres.finishing.diameter, 0.125, 1e-7);
    EXPECT_NEAR(millimetres.tolerance, 0.05 / 25.4, 1e-8);
    ASSERT_TRUE(millimetres.roughing);
    EXPECT_EQ(millimetres.roughing->kind, BitKind::Ball);

    setPrefsInt(prefs.get(), Tag::BitInches, 1);
    settleCarvingSettings(prefs.get(), Tag::BitInches);
    EXPECT_NEAR(getPrefsFloat(prefs.get(), Tag::BitDiameter), 0.125f, 1e-6f);
    EXPECT_NEAR(getPrefsFloat(prefs.get(), Tag::RoughingDiameter), 0.25f, 1e-6f);
    const CarvingSettings inches = carvingFromPrefs(prefs.get());
    EXPECT_EQ(inches.unit, LengthUnit::Inches);
    EXPECT_NEAR(inches.finishing.diameter, millimetres.finishing.diameter, 1e-7);
    EXPECT_NEAR(inches.tolerance, millimetres.tolerance, 1e-8);
    EXPECT_EQ(bitAsGiven(inches.finishing, inches.unit).diameter, inches.finishing.diameter);

    // Only a change of unit converts; choices beyond the lists are pinned.
    setPrefsInt(prefs.get(), Tag::BitShape, 9);
    setPrefsInt(prefs.get(), Tag::RoughingBit, -1);
    settleCarvingSettings(prefs.get(), Tag::BitDiameter);
    EXPECT_NEAR(getPrefsFloat(prefs.get(), Tag::BitDiameter), 0.125f, 1e-6f);
    EXPECT_EQ(getPrefsInt(prefs.get(), Tag::BitShape), 3);
    EXPECT_FALSE(carvingFromPrefs(prefs.get()).roughing);
}
