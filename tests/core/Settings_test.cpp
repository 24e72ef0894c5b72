/*
 * Tests the table that ties each control tag and file key to a member of Settings, and the store
 * that reads and writes the file. settingsFromStore reads a DefaultsStore and registers every
 * default as its fallback, writeSettings and readSettings copy every row between a Settings and a
 * key-value store, and synchronize writes the file. Each test works in its own config home from
 * ScopedConfigHome, writes raw file content, opens a store at standardPath, and checks row by row
 * against defaultsTable, which lists the rows in the same order as settingRows.
 */
#include "settings/Settings.h"
#include "TestSupport.h"
#include "settings/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <iterator>
#include <gtest/gtest.h>

namespace {

// One expected row; the variant's alternative must be the member's own type, since variant
// equality first compares which alternative is held.
struct Expected {
    int tag;
    const char *key;
    std::variant<float, int, Color, QString> value;
};

// The control tags and keys users' files hold, with the defaults.
const Expected defaultsTable[] = {
    {Tag::Zoom, "KQPV_ZOOM", 0.5f},
    {Tag::Detail, "KQPV_DETAIL", 0.5f},
    {Tag::Depth, "KQRV_DEPTH", 0.5f},
    {Tag::Tilt, "KQPV_TILT", 0.6f},
    {Tag::Spin, "KQPV_SPIN", 0.55f},
    {Tag::Invert, "KQPV_INVERT", 0},
    {Tag::Plankview, "KQPV_PLANKVIEW", 1},
    {Tag::DotsPerInch, "KQPV_DPI", 144.0f},
    {Tag::Thickness, "KQPV_THICKNESS", 0.75f},
    {Tag::Border, "KQPV_BORDER", 1.0f},
    {Tag::Width, "KQPV_WIDTH", 6.0f},
    {Tag::Height, "KQPV_HEIGHT", 6.0f},
    {Tag::NoTag, "KQPV_IMAGEPATH", QString()}, // the field shows the name, not the path
    {Tag::ThumbnailSize, "KQPV_THUMBNAILSIZE", 0.2f},
    {Tag::MinPolygons, "KQPV_MINPOLYS", 600},
    {Tag::MaxPolygons, "KQPV_MAXPOLYS", 22000},
    {Tag::BackgroundColor, "KQPV_BGCOLOR", Color{0.1f, 0.2f, 0.0f, 1.0f}},
    {Tag::WoodColor, "KQPV_WOODCOLOR", Color{0.5f, 0.5f, 0.2f, 1.0f}},
    {Tag::BitShape, "KQPV_BIT", 0},
    {Tag::BitDiameter, "KQPV_BITDIAMETER", 3.175f},
    {Tag::BitAngle, "KQPV_BITANGLE", 60.0f},
    {Tag::BitTip, "KQPV_BITTIP", 0.0f},
    {Tag::BitInches, "KQPV_BITINCHES", 0},
    {Tag::RoughingBit, "KQPV_ROUGHBIT", 0},
    {Tag::RoughingDiameter, "KQPV_ROUGHDIAMETER", 6.35f},
    {Tag::DetailBit, "KQPV_DETAILBIT", 0},
    {Tag::DetailDiameter, "KQPV_DETAILDIAMETER", 1.0f},
    {Tag::DetailAngle, "KQPV_DETAILANGLE", 60.0f},
    {Tag::DetailTip, "KQPV_DETAILTIP", 0.0f},
    {Tag::DetailStepover, "KQPV_DETAILSTEPOVER", 10.0f},
    {Tag::CarvingTolerance, "KQPV_TOLERANCE", 0.05f},
    {Tag::AsCarved, "KQPV_ASCARVED", 0},
    {Tag::LevelsAuto, "KQPV_AUTOLEVELS", 0},
    {Tag::LevelsLow, "KQPV_LEVELLOW", 0.0f},
    {Tag::LevelsHigh, "KQPV_LEVELHIGH", 1.0f},
    {Tag::Gamma, "KQPV_GAMMA", 1.0f},
    {Tag::Smoothing, "KQPV_SMOOTH", 0.2f},
    {Tag::KeepEdges, "KQPV_KEEPEDGES", 0},
    {Tag::KeepTerraces, "KQPV_KEEPTERRACES", 0},
    {Tag::Resolution, "KQPV_RESOLUTION", 0.1f},
};
// The table and the program's rows must have the same count; expectDefaults also pairs them by
// position, so a row added to the program needs one here at the same place.
static_assert(std::size(defaultsTable) == tableKeyCount);

// A setting's value, whatever its type.
std::variant<float, int, Color, QString> valueOf(const Settings &settings, const SettingRow &row)
{
    // Visits the row's member pointer, reads that member of settings and wraps it in the four-type
    // variant, so rows of any type compare alike.
    return std::visit([&](auto field) { return std::variant<float, int, Color, QString>(settings.*field); },
                      row.field);
}

void expectDefaults(const Settings &settings)
{
    // Asserted first so the loop below cannot index past either array; in a helper an ASSERT only
    // leaves the helper, and the test goes on.
    ASSERT_EQ(settingRows().size(), size_t(tableKeyCount));
    for (int n = 0; n < tableKeyCount; n++) {
        const SettingRow &row = settingRows()[n];
        const Expected &want = defaultsTable[n];
        SCOPED_TRACE(want.key);
        EXPECT_EQ(row.tag, want.tag);
        EXPECT_EQ(row.key, QString::fromLatin1(want.key));
        EXPECT_TRUE(valueOf(settings, row) == want.value);
    }
}

void writeSettingsFile(const ScopedConfigHome &home, const QByteArray &content)
{
    // Makes the program's folder under the config home; the file is flushed and closed when it
    // goes out of scope at the end of the helper, before any store reads it.
    QDir().mkpath(home.path() + "/ReliefView");
    QFile file(home.settingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A new start reads back exactly the settings that were saved.
void expectStoredSettingsEqual(const Settings &settings)
{
    // A new store reads the file as a fresh start would, and every row, whatever its type, must
    // match.
    DefaultsStore store(DefaultsStore::standardPath());
    const Settings reread = settingsFromStore(&store);
    for (const SettingRow &row : settingRows()) {
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_TRUE(valueOf(reread, row) == valueOf(settings, row));
    }
}

} // namespace


TEST(SettingsTable, EmptyStoreGivesDefaultsAndRegistersThemAsFallbacks)
{
    ScopedConfigHome home;
    DefaultsStore store(DefaultsStore::standardPath());
    expectDefaults(settingsFromStore(&store));
    expectDefaults(Settings{});
    // Every row is registered as a fallback while nothing counts as stored.
    EXPECT_EQ(store.fallbackValues().size(), tableKeyCount);
    EXPECT_TRUE(store.storedValues().isEmpty());
    EXPECT_EQ(store.fallbackValues().value("KQPV_MAXPOLYS"), QVariant(22000));
}

TEST(SettingsTable, StoredValueOverridesOnlyItsOwnKey)
{
    ScopedConfigHome home;
    writeSettingsFile(home, "[General]\nKQPV_DPI=300\n");
    DefaultsStore store(DefaultsStore::standardPath());
    Settings settings = settingsFromStore(&store);
    EXPECT_EQ(settings.dotsPerInch, 300.0f);
    // Setting DPI back to its default lets expectDefaults show that no other row took a value from
    // the file.
    settings.dotsPerInch = 144.0f;
    expectDefaults(settings);
}

// Each control's tag finds the row of its setting; commands, fields only and
// no tag find none.
TEST(SettingsTable, TagsFindTheirRows)
{
    Settings settings;
    // Values no default has, so a row found through the wrong member would show.
    settings.maxPolygons = 31337;
    settings.zoom = 0.25f;
    for (const auto &[tag, want] : {std::pair{int(Tag::MaxPolygons), std::variant<float, int, Color, QString>(31337)},
                                    std::pair{int(Tag::Zoom), std::variant<float, int, Color, QString>(0.25f)}}) {
        const SettingRow *row = settingRowWithTag(tag);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(valueOf(settings, *row) == want);
    }
    const int unused = Tag::Zoom + 1; // neither a setting nor a command
    for (int tag : {unused, int(Tag::Open), int(Tag::ImagePath), int(Tag::ImageSize), int(Tag::NoTag)})
        EXPECT_EQ(settingRowWithTag(tag), nullptr) << tag;
}

// Writing sets exactly the table's keys and leaves every other key as it
// is; reading takes every key of the table back.
TEST(SettingsTable, WritesAndReadsOnlyTheTablesKeys)
{
    Settings settings;
    settings.zoom = 1.5f;
    settings.backgroundColor = Color{0.1f, 0.7f, 0.3f, 1.0f};
    Dictionary dict;
    dict.values.insert("A", 2.5f);
    // Writing adds a key for every row and leaves A untouched, hence the count of the table plus
    // one.
    writeSettings(settings, &dict);
    EXPECT_EQ(dict.values.size(), tableKeyCount + 1);
    EXPECT_EQ(dict.values.value("A"), QVariant(2.5f));
    ASSERT_TRUE(dict.values.contains("KQPV_BGCOLOR"));

    dict.values.insert("KQPV_ZOOM", 2.5f);
    Settings reread;
    // readSettings takes the changed KQPV_ZOOM from the dictionary, and the colour comes back as
    // it was written.
    readSettings(&reread, &dict);
    EXPECT_EQ(reread.zoom, 2.5f);
    EXPECT_EQ(reread.backgroundColor, (Color{0.1f, 0.7f, 0.3f, 1.0f}));
}

TEST(SettingsTable, EveryValueRoundTripsThroughTheSettingsFile)
{
    ScopedConfigHome home;
    Settings settings;
    {
        DefaultsStore store(DefaultsStore::standardPath());
        settings = settingsFromStore(&store);
        // Values whose decimal forms run long, such as a third, so a round trip through text that
        // dropped digits would not compare equal.
        settings.tilt = 0.1f + 0.2f;
        settings.maxPolygons = 31337;
        settings.backgroundColor = Color{1.0f / 3.0f, 0.123456789f, 0.0f, 0.75f};
        settings.picturePath = QStringLiteral("/tmp/ünïcödé picture=1;2.png");
        settings.detailBit = 3;
        settings.detailDiameter = 0.8f;
        settings.detailAngle = 30.0f;
        settings.detailTip = 0.1f;
        settings.detailStepover = 12.5f;
        writeSettings(settings, &store);
        // The inner scope ends this store before the file is checked, and a fresh store reads it
        // back.
        ASSERT_TRUE(store.synchronize());
    }
    QSettings file(home.settingsFile(), QSettings::IniFormat);
    // The saved file holds exactly the table's keys, no more.
    EXPECT_EQ(file.allKeys().size(), tableKeyCount);

    expectStoredSettingsEqual(settings);
}

// No picture is an empty path in the file; older versions wrote the text
// the picture's field shows, which reads as no picture too.
TEST(SettingsTable, NoPictureIsAnEmptyPath)
{
    for (const QByteArray &stored : {QByteArray(), QByteArray("[General]\nKQPV_IMAGEPATH=(Open A Picture)\n")}) {
        SCOPED_TRACE(stored.toStdString());
        ScopedConfigHome home;
        writeSettingsFile(home, stored);
        {
            DefaultsStore store(DefaultsStore::standardPath());
            const Settings settings = settingsFromStore(&store);
            EXPECT_TRUE(settings.picturePath.isEmpty());
            // Saving the empty path writes an empty value, which QSettings reads as an empty
            // string.
            writeSettings(settings, &store);
            ASSERT_TRUE(store.synchronize());
        }
        EXPECT_EQ(QSettings(home.settingsFile(), QSettings::IniFormat).value("KQPV_IMAGEPATH").toString(), QString());
    }
}

// A hand-edited or damaged file: a number is kept as written, whatever its
// range (the settings pass pins what it must); a value that is no number the
// key can hold (text, NaN, infinities, beyond the type) leaves its key at the
// default; every other key keeps its stored value.
TEST(SettingsTable, EachValueThatIsNoNumberFallsBackToItsDefault)
{
    struct Case {
        const char *key;
        const char *text;
        // A double holds both the float and the int expectations; each is cast to the row's own
        // type when compared.
        double want;
    };
    // Worked edges: 1e39 lies beyond the float range, so DPI stays at 144; 2147483648 is one past
    // the largest int, so MAXPOLYS stays at 22000; 0x10 is not read as a decimal number; and
    // spaces around a value are trimmed, so " 0.75 " gives 0.75.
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
        {"KQPV_GAMMA", "-2", -2.0},
        {"KQPV_LEVELLOW", "0.75", 0.75},
        {"KQPV_RESOLUTION", "nan", 0.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        ScopedConfigHome home;
        // The picture path after the tested key shows that a bad value spoils only its own key.
        writeSettingsFile(home, QByteArray("[General]\n") + c.key + "=" + c.text + "\nKQPV_IMAGEPATH=/tmp/kept.png\n");
        DefaultsStore store(DefaultsStore::standardPath());
        const Settings settings = settingsFromStore(&store);
        EXPECT_EQ(settings.picturePath, QStringLiteral("/tmp/kept.png"));
        for (int n = 0; n < tableKeyCount; n++) {
            const SettingRow &row = settingRows()[n];
            const bool isCase = row.key == QLatin1String(c.key);
            const auto value = valueOf(settings, row);
            // Only float and int rows are compared; the colour rows are left out and the path is
            // checked above.
            if (const float *f = std::get_if<float>(&value)) {
                EXPECT_EQ(*f, isCase ? float(c.want) : std::get<float>(defaultsTable[n].value)) << row.key.toStdString();
            } else if (const int *i = std::get_if<int>(&value)) {
                EXPECT_EQ(*i, isCase ? int(c.want) : std::get<int>(defaultsTable[n].value)) << row.key.toStdString();
            }
        }
    }
}

// Everything bad at once, with junk the program does not know: the colours
// and the path fall back too, and the next save writes a clean file that
// reads back to the same settings.
TEST(SettingsTable, DamagedFileIsWrittenCleanAtTheNextSave)
{
    ScopedConfigHome home;
    // Besides the bad values, the file has a key with spaces, a line of control and high bytes,
    // and a group whose DPI must not be taken.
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
    Settings settings;
    {
        DefaultsStore store(DefaultsStore::standardPath());
        settings = settingsFromStore(&store);
        EXPECT_EQ(settings.zoom, 0.5f);
        EXPECT_EQ(settings.invert, 1);
        EXPECT_EQ(settings.dotsPerInch, 144.0f);
        EXPECT_EQ(settings.thickness, 0.25f);
        EXPECT_EQ(settings.backgroundColor, (Color{0.1f, 0.2f, 0.0f, 1.0f}));
        EXPECT_EQ(settings.woodColor, (Color{0.5f, 0.5f, 0.2f, 1.0f}));
        EXPECT_EQ(settings.picturePath, QString());
        writeSettings(settings, &store);
        ASSERT_TRUE(store.synchronize());
    }
    QSettings file(home.settingsFile(), QSettings::IniFormat);
    // The save drops the [Other] group and every unknown key, leaving only the table's keys.
    EXPECT_EQ(file.childGroups(), QStringList());
    EXPECT_EQ(file.allKeys().size(), tableKeyCount);
    // The NaN zoom is written back as its default's text.
    EXPECT_EQ(file.value("KQPV_ZOOM").toString(), QStringLiteral("0.5"));

    expectStoredSettingsEqual(settings);
}

// Empty, cut short, binary, 10 MB: every setting is at its default, and the
// next save leaves a file of the table's keys; a file beyond the
// size a settings file may be is not read and is left as it is.
TEST(SettingsTable, UnreadableOrHugeFilesNeverStopStartUp)
{
    // 64 KiB of noise from a fixed-seed linear congruential step, keeping the top byte of each
    // state, so every run sees the same bytes.
    QByteArray noise(64 * 1024, '\0');
    quint32 state = 12345;
    for (char &byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    // Empty, a good file cut short before its last newline, a header cut short, 10 MB of one byte,
    // NULs, noise, and a group header followed by 10 MB of equals signs.
    for (const QByteArray &content :
         {QByteArray(), QByteArray("[General]\nKQPV_DPI=3"), QByteArray("[Gener"), QByteArray(10 * 1024 * 1024, 'x'),
          QByteArray(4096, '\0'), noise, QByteArray("[General]\n") + QByteArray(10 * 1024 * 1024, '=')}) {
        SCOPED_TRACE(content.left(16).toHex().toStdString());
        ScopedConfigHome home;
        writeSettingsFile(home, content);
        DefaultsStore store(DefaultsStore::standardPath());
        Settings settings = settingsFromStore(&store);
        settings.dotsPerInch = 144.0f; // 3 is a good value in the file cut short
        expectDefaults(settings);
        writeSettings(settings, &store);
        // A file larger than maxFileBytes is not read, so synchronize fails and its bytes stay as
        // they were; the key count check is skipped.
        if (content.size() > DefaultsStore::maxFileBytes) {
            EXPECT_FALSE(store.synchronize());
            QFile file(home.settingsFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll() == content);
            continue;
        }
        ASSERT_TRUE(store.synchronize());
        // Every smaller file is replaced by one holding just the table's keys.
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
    // The value set in memory is still answered after the write fails, so it lasts for the
    // session.
    store.setObjectForKey(3.5f, "KQPV_DPI");
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(store.objectForKey("KQPV_DPI"), QVariant(3.5f));
}

TEST(DefaultsStore, StoredValueAnswersBeforeFallback)
{
    ScopedConfigHome home;
    DefaultsStore store(DefaultsStore::standardPath());
    store.registerDefaults({{"K", 1}});
    EXPECT_EQ(store.objectForKey("K"), QVariant(1));
    store.setObjectForKey(2, "K");
    EXPECT_EQ(store.objectForKey("K"), QVariant(2));
    // Registering a fallback again does not displace a stored value, and a key never registered
    // nor set gives an invalid QVariant.
    store.registerDefaults({{"K", 3}});
    EXPECT_EQ(store.objectForKey("K"), QVariant(2));
    EXPECT_FALSE(store.objectForKey("other").isValid());
}
