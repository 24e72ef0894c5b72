/*
 * Checks the table of preference entries that buildPrefsFromStore fills from a DefaultsStore, and
 * the store itself. Each test points the config home at a fresh folder with ScopedConfigHome, may
 * write a settings file there, then builds a Prefs and compares it with defaultsTable, which gives
 * the expected tag, key, kind and default of each entry in table order. Values move between the
 * table and a store through prefsToDict and dictToPrefs, and reach the file only when synchronize
 * is called. Later tests feed hand-edited, damaged, binary and oversized files, check that bad
 * values fall back to their defaults, and check that the next save writes only the table's keys.
 */
#include "settings/Prefs.h"
#include "TestSupport.h"
#include "settings/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <iterator>
#include <gtest/gtest.h>

namespace {

// One expected row: a float entry keeps its default in f with i at zero, an int entry the reverse,
// and colour and string entries have both at zero because their defaults are checked through their
// getters instead.
struct Expected {
    int tag;
    const char *key;
    int kind;
    float f;
    int i;
};

// Order matters: the tests index this array with the same n as prefs.prefs, so each row must sit
// at the position buildPrefsFromStore gives its entry.
const Expected defaultsTable[] = {
    {Tag::Zoom, "KQPV_ZOOM", KIND_FLOAT, 0.5f, 0},
    {Tag::Detail, "KQPV_DETAIL", KIND_FLOAT, 0.5f, 0},
    {Tag::Depth, "KQRV_DEPTH", KIND_FLOAT, 0.5f, 0},
    {Tag::Tilt, "KQPV_TILT", KIND_FLOAT, 0.6f, 0},
    {Tag::Spin, "KQPV_SPIN", KIND_FLOAT, 0.55f, 0},
    {Tag::Invert, "KQPV_INVERT", KIND_INT, 0.0f, 0},
    {Tag::Plankview, "KQPV_PLANKVIEW", KIND_INT, 0.0f, 1},
    {Tag::DotsPerInch, "KQPV_DPI", KIND_FLOAT, 144.0f, 0},
    {Tag::Thickness, "KQPV_THICKNESS", KIND_FLOAT, 0.75f, 0},
    {Tag::Border, "KQPV_BORDER", KIND_FLOAT, 1.0f, 0},
    {Tag::Width, "KQPV_WIDTH", KIND_FLOAT, 6.0f, 0},
    {Tag::Height, "KQPV_HEIGHT", KIND_FLOAT, 6.0f, 0},
    {Tag::ImagePath, "KQPV_IMAGEPATH", KIND_STRING, 0.0f, 0},
    {Tag::ThumbnailSize, "KQPV_THUMBNAILSIZE", KIND_FLOAT, 0.2f, 0},
    {Tag::MinPolygons, "KQPV_MINPOLYS", KIND_INT, 0.0f, 600},
    {Tag::MaxPolygons, "KQPV_MAXPOLYS", KIND_INT, 0.0f, 22000},
    {Tag::BackgroundColor, "KQPV_BGCOLOR", KIND_COLOR, 0.0f, 0},
    {Tag::WoodColor, "KQPV_WOODCOLOR", KIND_COLOR, 0.0f, 0},
    {Tag::BitShape, "KQPV_BIT", KIND_INT, 0.0f, 0},
    {Tag::BitDiameter, "KQPV_BITDIAMETER", KIND_FLOAT, 3.175f, 0},
    {Tag::BitAngle, "KQPV_BITANGLE", KIND_FLOAT, 60.0f, 0},
    {Tag::BitTip, "KQPV_BITTIP", KIND_FLOAT, 0.0f, 0},
    {Tag::BitInches, "KQPV_BITINCHES", KIND_INT, 0.0f, 0},
    {Tag::RoughingBit, "KQPV_ROUGHBIT", KIND_INT, 0.0f, 0},
    {Tag::RoughingDiameter, "KQPV_ROUGHDIAMETER", KIND_FLOAT, 6.35f, 0},
    {Tag::CarvingTolerance, "KQPV_TOLERANCE", KIND_FLOAT, 0.05f, 0},
    {Tag::AsCarved, "KQPV_ASCARVED", KIND_INT, 0.0f, 0},
};
// Fails the build if a row is added or removed without changing tableKeyCount, so loops that run
// up to tableKeyCount stay inside the array.
static_assert(std::size(defaultsTable) == tableKeyCount);

// Checks each entry field by field against the table, then the three defaults the table cannot
// hold; each entry must be marked for writing to the store, and all but the image path for
// updating the controller.
void expectDefaults(const Prefs &prefs)
{
    // ASSERT rather than EXPECT, so a table of the wrong size stops here instead of the loop
    // reading entries that were never filled.
    ASSERT_EQ(prefs.prefsCount, tableKeyCount);
    for (int n = 0; n < tableKeyCount; n++) {
        const PrefsEntry &entry = prefs.prefs[n];
        const Expected &want = defaultsTable[n];
        SCOPED_TRACE(want.key);
        EXPECT_EQ(entry.tag, want.tag);
        EXPECT_EQ(entry.key, QString::fromLatin1(want.key));
        EXPECT_EQ(entry.kind, want.kind);
        EXPECT_EQ(entry.f, want.f);
        EXPECT_EQ(entry.i, want.i);
        EXPECT_EQ(entry.doWriteToDefaults, 1);
        EXPECT_EQ(entry.doUpdateController, want.tag == Tag::ImagePath ? 0 : 1);
    }
    EXPECT_EQ(getPrefsString(&prefs, Tag::ImagePath), QStringLiteral("(Open A Picture)"));
    EXPECT_EQ(getPrefsColor(&prefs, Tag::BackgroundColor), (Color{0.1f, 0.2f, 0.0f, 1.0f}));
    EXPECT_EQ(getPrefsColor(&prefs, Tag::WoodColor), (Color{0.5f, 0.5f, 0.2f, 1.0f}));
}

// Lays down raw bytes as the settings file, making the folder first; the QFile closes when it
// leaves scope, before any store opens the file.
void writeSettingsFile(const ScopedConfigHome &home, const QByteArray &content)
{
    QDir().mkpath(home.path() + "/ReliefView");
    QFile file(home.settingsFile());
    // In a void helper a failed ASSERT only returns from the helper, so the calling test carries
    // on with no file written.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A new start reads back exactly the table that was saved.
void expectStoredTableEquals(const Prefs &prefs)
{
    // A new store at the standard path stands for the next start and reads what the last
    // synchronize left in the file.
    DefaultsStore store(DefaultsStore::standardPath());
    auto reread = std::make_unique<Prefs>();
    buildPrefsFromStore(reread.get(), &store);
    // All four value fields are compared at each index, so an entry that is written from one field
    // and read back into another shows up.
    for (int n = 0; n < tableKeyCount; n++) {
        SCOPED_TRACE(prefs.prefs[n].key.toStdString());
        EXPECT_EQ(reread->prefs[n].f, prefs.prefs[n].f);
        EXPECT_EQ(reread->prefs[n].i, prefs.prefs[n].i);
        EXPECT_EQ(reread->prefs[n].color, prefs.prefs[n].color);
        EXPECT_EQ(reread->prefs[n].string, prefs.prefs[n].string);
    }
}

} // namespace


// With no file, each entry holds its default, every default is registered as a fallback (22000 for
// the polygon maximum, for one), and nothing counts as stored until a value is set.
TEST(PrefsTable, EmptyStoreGivesDefaultsAndRegistersThemAsFallbacks)
{
    ScopedConfigHome home;
    DefaultsStore store(DefaultsStore::standardPath());
    auto prefs = std::make_unique<Prefs>();
    buildPrefsFromStore(prefs.get(), &store);
    expectDefaults(*prefs);
    EXPECT_EQ(store.fallbackValues().size(), tableKeyCount);
    EXPECT_TRUE(store.storedValues().isEmpty());
    EXPECT_EQ(store.fallbackValues().value("KQPV_MAXPOLYS"), QVariant(22000));
}

// Only the DPI key is in the file; setting it back to 144 lets expectDefaults show that every
// other key kept its default.
TEST(PrefsTable, StoredValueOverridesOnlyItsOwnKey)
{
    ScopedConfigHome home;
    writeSettingsFile(home, "[General]\nKQPV_DPI=300\n");
    DefaultsStore store(DefaultsStore::standardPath());
    auto prefs = std::make_unique<Prefs>();
    buildPrefsFromStore(prefs.get(), &store);
    EXPECT_EQ(getPrefsFloat(prefs.get(), Tag::DotsPerInch), 300.0f);
    setPrefsFloat(prefs.get(), Tag::DotsPerInch, 144.0f);
    expectDefaults(*prefs);
}

TEST(PrefsTable, LookupsOfMissingTagsAndOtherKinds)
{
    ScopedConfigHome home;
    DefaultsStore store(DefaultsStore::standardPath());
    auto prefs = std::make_unique<Prefs>();
    // A Prefs that has not been built has no entries, so the lookup finds nothing.
    EXPECT_EQ(findPref(prefs.get(), Tag::Zoom), nullptr);
    buildPrefsFromStore(prefs.get(), &store);

    // An int entry comes back converted to float (22000 becomes 22000.0) and a float entry as it
    // is; a colour entry, a tag with no entry and Tag::Open all give 0.
    EXPECT_EQ(getPrefsFloatOrInt(prefs.get(), Tag::MaxPolygons), 22000.0f);
    EXPECT_EQ(getPrefsFloatOrInt(prefs.get(), Tag::Zoom), 0.5f);
    EXPECT_EQ(getPrefsFloatOrInt(prefs.get(), Tag::BackgroundColor), 0.0f);
    const int unused = Tag::Zoom + 1; // neither a setting nor a command
    EXPECT_EQ(getPrefsFloatOrInt(prefs.get(), unused), 0.0f);
    EXPECT_EQ(getPrefsFloatOrInt(prefs.get(), Tag::Open), 0.0f);
    EXPECT_EQ(getPrefsInt(prefs.get(), unused), 0);
    // Setting a tag that has no entry adds nothing: the count stays at tableKeyCount and the tag
    // is still not found.
    setPrefsInt(prefs.get(), unused, 5);
    EXPECT_EQ(prefs->prefsCount, tableKeyCount);
    EXPECT_EQ(findPref(prefs.get(), unused), nullptr);

    // A second entry with a tag already in the table is appended, but the lookup still returns the
    // earlier one, which is Invert's row at index 5.
    addPrefsInt(prefs.get(), Tag::Invert, "SECOND_INVERT", 9);
    EXPECT_EQ(findPref(prefs.get(), Tag::Invert), &prefs->prefs[5]);
}

// Builds a two-entry table with no store; the flag keeps an entry out of prefsToDict, yet
// dictToPrefs still reads a value into it.
TEST(PrefsTable, WriteFlagSkipsOnlyTheWrite)
{
    auto prefs = std::make_unique<Prefs>();
    addPrefsFloat(prefs.get(), Tag::Zoom, "A", 1.5f)->doWriteToDefaults = 0;
    addPrefsRgb(prefs.get(), Tag::BackgroundColor, "B", 0.1f, 0.7f, 0.3f);
    Dictionary dict;
    prefsToDict(prefs.get(), &dict);
    EXPECT_FALSE(dict.values.contains("A"));
    ASSERT_TRUE(dict.values.contains("B"));

    dict.values.insert("A", 2.5f);
    // The colour is cleared so that only dictToPrefs can bring back the saved values, alpha 1
    // included.
    setPrefsColor(prefs.get(), Tag::BackgroundColor, Color{});
    dictToPrefs(prefs.get(), &dict);
    EXPECT_EQ(getPrefsFloat(prefs.get(), Tag::Zoom), 2.5f);
    EXPECT_EQ(getPrefsColor(prefs.get(), Tag::BackgroundColor), (Color{0.1f, 0.7f, 0.3f, 1.0f}));
}

// Uses values that a short decimal form would lose: 0.1f + 0.2f in float, a third, a nine-digit
// fraction, and a path with non-ASCII letters, '=' and ';', which the INI format treats specially.
TEST(PrefsTable, EveryValueRoundTripsThroughTheSettingsFile)
{
    ScopedConfigHome home;
    auto prefs = std::make_unique<Prefs>();
    {
        DefaultsStore store(DefaultsStore::standardPath());
        buildPrefsFromStore(prefs.get(), &store);
        setPrefsFloat(prefs.get(), Tag::Tilt, 0.1f + 0.2f);
        setPrefsInt(prefs.get(), Tag::MaxPolygons, 31337);
        setPrefsColor(prefs.get(), Tag::BackgroundColor, Color{1.0f / 3.0f, 0.123456789f, 0.0f, 0.75f});
        setPrefsString(prefs.get(), Tag::ImagePath, QStringLiteral("/tmp/ünïcödé picture=1;2.png"));
        prefsToDict(prefs.get(), &store);
        ASSERT_TRUE(store.synchronize());
    }
    QSettings file(home.settingsFile(), QSettings::IniFormat);
    // One key per table entry, since each entry is marked for writing.
    EXPECT_EQ(file.allKeys().size(), tableKeyCount);

    expectStoredTableEquals(*prefs);
}

// A hand-edited or damaged file: a number is kept as written, whatever its
// range (the settings pass pins what it must); a value that is no number the
// key can hold (text, NaN, infinities, beyond the type) leaves its key at the
// default; every other key keeps its stored value.
TEST(PrefsTable, EachValueThatIsNoNumberFallsBackToItsDefault)
{
    // Each case writes one key with the given text; want is the value expected after the build,
    // held as a double so it can serve both kinds before the cast.
    struct Case {
        const char *key;
        const char *text;
        double want;
    };
    // For example, 1e39 is beyond float, so DPI stays at 144; 2147483648 is one past the int
    // maximum, so the polygon maximum stays at 22000; 0x10 is not taken as sixteen; text padded
    // with spaces reads as 0.75; an empty value falls back.
    const Case cases[] = {
        {"KQPV_ZOOM", "0.25", 0.25},
        {"KQPV_ZOOM", "1", 1.0},
        {"KQPV_ZOOM", "nan", 0.5},
        {"KQPV_ZOOM", "-0.01", -0.01},
        {"KQPV_DETAIL", "inf", 0.5},
        {"KQPV_DETAIL", "1.5", 1.5},
        {"KQRV_DEPTH", "-inf", 0.5},
        {"KQRV_DEPTH", "0", 0.0},
        {"KQPV_TILT", "1e300", 0.6},
        {"KQPV_TILT", "-1", -1.0},
        {"KQPV_SPIN", "fast", 0.55},
        {"KQPV_SPIN", "", 0.55},
        {"KQPV_SPIN", " 0.75 ", 0.75},
        {"KQPV_INVERT", "1", 1},
        {"KQPV_INVERT", "2", 2},
        {"KQPV_INVERT", "-1", -1},
        {"KQPV_PLANKVIEW", "99999999999999", 1},
        {"KQPV_PLANKVIEW", "0", 0},
        {"KQPV_DPI", "300", 300.0},
        {"KQPV_DPI", "-72", -72.0},
        {"KQPV_DPI", "0", 0.0},
        {"KQPV_DPI", "1e39", 144.0},
        {"KQPV_THICKNESS", "0", 0.0},
        {"KQPV_THICKNESS", "-0.5", -0.5},
        {"KQPV_THICKNESS", "1e6", 1e6},
        {"KQPV_BORDER", "-1", -1.0},
        {"KQPV_WIDTH", "0.02", 0.02},
        {"KQPV_WIDTH", "0", 0.0},
        {"KQPV_WIDTH", "-6", -6.0},
        {"KQPV_HEIGHT", "1e30", 1e30},
        {"KQPV_HEIGHT", "-inf", 6.0},
        {"KQPV_THUMBNAILSIZE", "0.5", 0.5},
        {"KQPV_THUMBNAILSIZE", "1.5", 1.5},
        {"KQPV_MINPOLYS", "1000", 1000},
        {"KQPV_MINPOLYS", "-600", -600},
        {"KQPV_MINPOLYS", "50", 50},
        {"KQPV_MAXPOLYS", "100000", 100000},
        {"KQPV_MAXPOLYS", "200000", 200000},
        {"KQPV_MAXPOLYS", "2147483648", 22000},
        {"KQPV_MAXPOLYS", "0x10", 22000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        // A fresh config home for each case, so no file from an earlier case is read.
        ScopedConfigHome home;
        // The image path follows the case's key, so reading it back shows that the rest of the
        // file was still read.
        writeSettingsFile(home, QByteArray("[General]\n") + c.key + "=" + c.text + "\nKQPV_IMAGEPATH=/tmp/kept.png\n");
        DefaultsStore store(DefaultsStore::standardPath());
        auto prefs = std::make_unique<Prefs>();
        buildPrefsFromStore(prefs.get(), &store);
        EXPECT_EQ(getPrefsString(prefs.get(), Tag::ImagePath), QStringLiteral("/tmp/kept.png"));
        // Colour and string entries are skipped; float and int entries are compared by index with
        // defaultsTable, which relies on the table order that expectDefaults checks.
        for (int n = 0; n < prefs->prefsCount; n++) {
            const PrefsEntry &entry = prefs->prefs[n];
            const bool isCase = entry.key == QLatin1String(c.key);
            if (entry.kind == KIND_FLOAT) {
                EXPECT_EQ(entry.f, isCase ? float(c.want) : defaultsTable[n].f) << entry.key.toStdString();
            } else if (entry.kind == KIND_INT) {
                EXPECT_EQ(entry.i, isCase ? int(c.want) : defaultsTable[n].i) << entry.key.toStdString();
            }
        }
    }
}

// Everything bad at once, with junk the program does not know: the colours
// and the path fall back too, and the next save writes a clean file that
// reads back to the same table.
TEST(PrefsTable, DamagedFileIsWrittenCleanAtTheNextSave)
{
    ScopedConfigHome home;
    // The DPI value lies in another group, so the General DPI key is unset and stays at 144; lines
    // that are not key=value pairs, and unknown keys, must not stop the read.
    writeSettingsFile(home, "[General]\n"
                            "KQPV_ZOOM=nan\n"
                            "KQPV_INVERT=1\n"
                            "KQPV_THICKNESS=0.25\n"
                            "KQPV_BGCOLOR=red\n"
                            "KQPV_WOODCOLOR=@ByteArray(abc)\n"
                            "KQPV_IMAGEPATH=@ByteArray(\\x1\\x2)\n"
                            "junk key with spaces=1\n"
                            "\x01\x02\xff\xfe garbage\n"
                            "[Other]\nKQPV_DPI=3\n");
    auto prefs = std::make_unique<Prefs>();
    {
        DefaultsStore store(DefaultsStore::standardPath());
        buildPrefsFromStore(prefs.get(), &store);
        EXPECT_EQ(getPrefsFloat(prefs.get(), Tag::Zoom), 0.5f);
        EXPECT_EQ(getPrefsInt(prefs.get(), Tag::Invert), 1);
        EXPECT_EQ(getPrefsFloat(prefs.get(), Tag::DotsPerInch), 144.0f);
        EXPECT_EQ(getPrefsFloat(prefs.get(), Tag::Thickness), 0.25f);
        EXPECT_EQ(getPrefsColor(prefs.get(), Tag::BackgroundColor), (Color{0.1f, 0.2f, 0.0f, 1.0f}));
        EXPECT_EQ(getPrefsColor(prefs.get(), Tag::WoodColor), (Color{0.5f, 0.5f, 0.2f, 1.0f}));
        EXPECT_EQ(getPrefsString(prefs.get(), Tag::ImagePath), QStringLiteral("(Open A Picture)"));
        prefsToDict(prefs.get(), &store);
        ASSERT_TRUE(store.synchronize());
    }
    QSettings file(home.settingsFile(), QSettings::IniFormat);
    // After the save there are no groups, so the foreign group is gone and only the table's keys
    // remain.
    EXPECT_EQ(file.childGroups(), QStringList());
    EXPECT_EQ(file.allKeys().size(), tableKeyCount);
    // The zoom written out is the default, not the NaN that was read.
    EXPECT_EQ(file.value("KQPV_ZOOM").toString(), QStringLiteral("0.5"));

    expectStoredTableEquals(*prefs);
}

// Empty, cut short, binary, 10 MB: the table is built, every entry at its
// default, and the next save leaves a file of the table's keys; a file beyond the
// size a settings file may be is not read and is left as it is.
TEST(PrefsTable, UnreadableOrHugeFilesNeverStopStartUp)
{
    // Fills 64 KiB from a linear congruential generator with a fixed seed, taking the top byte of
    // each state, so the same noise is written on every run.
    QByteArray noise(64 * 1024, '\0');
    quint32 state = 12345;
    for (char &byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    // Empty, cut short with no final newline, a half header, ten megabytes of one letter, NUL
    // bytes, the noise, and a header followed by ten megabytes of '='.
    for (const QByteArray &content :
         {QByteArray(), QByteArray("[General]\nKQPV_DPI=3"), QByteArray("[Gener"), QByteArray(10 * 1024 * 1024, 'x'),
          QByteArray(4096, '\0'), noise, QByteArray("[General]\n") + QByteArray(10 * 1024 * 1024, '=')}) {
        // Only the first 16 bytes, as hex, because the content may be binary or huge.
        SCOPED_TRACE(content.left(16).toHex().toStdString());
        ScopedConfigHome home;
        writeSettingsFile(home, content);
        DefaultsStore store(DefaultsStore::standardPath());
        auto prefs = std::make_unique<Prefs>();
        buildPrefsFromStore(prefs.get(), &store);
        setPrefsFloat(prefs.get(), Tag::DotsPerInch, 144.0f); // 3 is a good value in the file cut short
        expectDefaults(*prefs);
        prefsToDict(prefs.get(), &store);
        // Above the store's size limit the file is not read, the save fails and the bytes on disk
        // stay exactly as written.
        if (content.size() > DefaultsStore::maxFileBytes) {
            EXPECT_FALSE(store.synchronize());
            QFile file(home.settingsFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll() == content);
            continue;
        }
        // Below the limit the save replaces whatever was there with one key per table entry.
        ASSERT_TRUE(store.synchronize());
        EXPECT_EQ(QSettings(home.settingsFile(), QSettings::IniFormat).allKeys().size(), tableKeyCount);
    }
}

// The settings folder cannot be made (a file stands in its place; root
// ignores permission bits, so a read-only folder would not show this).
TEST(DefaultsStore, UnwritableFolderKeepsValuesForTheSession)
{
    ScopedConfigHome home;
    QFile blocker(home.path() + "/ReliefView");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DefaultsStore store(DefaultsStore::standardPath());
    store.registerDefaults({{"KQPV_DPI", 144.0f}});
    store.setObjectForKey(3.5f, "KQPV_DPI");
    // The save fails, yet the set value still answers for the rest of the session.
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(store.objectForKey("KQPV_DPI"), QVariant(3.5f));
}

// A stored value wins over a fallback, even one registered after it, and a key with neither gives
// an invalid QVariant.
TEST(DefaultsStore, StoredValueAnswersBeforeFallback)
{
    ScopedConfigHome home;
    DefaultsStore store(DefaultsStore::standardPath());
    store.registerDefaults({{"K", 1}});
    EXPECT_EQ(store.objectForKey("K"), QVariant(1));
    store.setObjectForKey(2, "K");
    EXPECT_EQ(store.objectForKey("K"), QVariant(2));
    store.registerDefaults({{"K", 3}});
    EXPECT_EQ(store.objectForKey("K"), QVariant(2));
    EXPECT_FALSE(store.objectForKey("other").isValid());
}
