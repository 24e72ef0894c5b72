#include "SlidersController/Prefs.h"
#include "TestSupport.h"
#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

struct Expected {
    int tag;
    const char *key;
    int kind;
    float f;
    int i;
};

const Expected defaultsTable[] = {
    {1, "KQPV_ZOOM", KIND_FLOAT, 0.5f, 0},        {3, "KQPV_DETAIL", KIND_FLOAT, 0.5f, 0},
    {4, "KQRV_DEPTH", KIND_FLOAT, 0.5f, 0},       {5, "KQPV_TILT", KIND_FLOAT, 0.6f, 0},
    {6, "KQPV_SPIN", KIND_FLOAT, 0.55f, 0},       {7, "KQPV_INVERT", KIND_INT, 0.0f, 0},
    {8, "KQPV_PLANKVIEW", KIND_INT, 0.0f, 1},     {9, "KQPV_DPI", KIND_FLOAT, 144.0f, 0},
    {10, "KQPV_THICKNESS", KIND_FLOAT, 0.75f, 0}, {11, "KQPV_BORDER", KIND_FLOAT, 1.0f, 0},
    {12, "KQPV_WIDTH", KIND_FLOAT, 6.0f, 0},      {13, "KQPV_HEIGHT", KIND_FLOAT, 6.0f, 0},
    {14, "KQPV_IMAGEPATH", KIND_STRING, 0.0f, 0}, {51, "KQPV_THUMBNAILSIZE", KIND_FLOAT, 0.2f, 0},
    {52, "KQPV_MINPOLYS", KIND_INT, 0.0f, 600},   {53, "KQPV_MAXPOLYS", KIND_INT, 0.0f, 22000},
    {54, "KQPV_BGCOLOR", KIND_COLOR, 0.0f, 0},    {55, "KQPV_WOODCOLOR", KIND_COLOR, 0.0f, 0},
};

void expectDefaults(const Prefs &prefs)
{
    ASSERT_EQ(prefs.prefsCount, 18);
    for (int n = 0; n < 18; n++) {
        const PrefsEntry &entry = prefs.prefs[n];
        const Expected &want = defaultsTable[n];
        SCOPED_TRACE(want.key);
        EXPECT_EQ(entry.tag, want.tag);
        EXPECT_EQ(entry.key, QString::fromLatin1(want.key));
        EXPECT_EQ(entry.kind, want.kind);
        EXPECT_EQ(entry.f, want.f);
        EXPECT_EQ(entry.i, want.i);
        EXPECT_EQ(entry.doWriteToDefaults, 1);
        EXPECT_EQ(entry.doUpdateController, want.tag == 14 ? 0 : 1);
    }
    EXPECT_EQ(getPrefsString(&prefs, 14), QStringLiteral("(Open A Picture)"));
    EXPECT_EQ(getPrefsColor(&prefs, 54), (Color{0.1f, 0.2f, 0.0f, 1.0f}));
    EXPECT_EQ(getPrefsColor(&prefs, 55), (Color{0.5f, 0.5f, 0.2f, 1.0f}));
}

void writeSettingsFile(const ScopedConfigHome &home, const QByteArray &content)
{
    QDir().mkpath(home.path() + "/ReliefView");
    QFile file(home.settingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(PrefsTable, EmptyStoreGivesDefaultsAndRegistersThemAsFallbacks)
{
    ScopedConfigHome home;
    DefaultsStore store(DefaultsStore::standardPath());
    auto prefs = std::make_unique<Prefs>();
    buildPrefsFromStore(prefs.get(), &store);
    expectDefaults(*prefs);
    EXPECT_EQ(store.fallbackValues().size(), 18);
    EXPECT_TRUE(store.storedValues().isEmpty());
    EXPECT_EQ(store.fallbackValues().value("KQPV_MAXPOLYS"), QVariant(22000));
}

TEST(PrefsTable, StoredValueOverridesOnlyItsOwnKey)
{
    ScopedConfigHome home;
    writeSettingsFile(home, "[General]\nKQPV_DPI=300\n");
    DefaultsStore store(DefaultsStore::standardPath());
    auto prefs = std::make_unique<Prefs>();
    buildPrefsFromStore(prefs.get(), &store);
    EXPECT_EQ(getPrefsFloat(prefs.get(), 9), 300.0f);
    setPrefsFloat(prefs.get(), 9, 144.0f);
    expectDefaults(*prefs);
}

TEST(PrefsTable, LookupsOfMissingTagsAndOtherKinds)
{
    ScopedConfigHome home;
    DefaultsStore store(DefaultsStore::standardPath());
    auto prefs = std::make_unique<Prefs>();
    EXPECT_EQ(findPref(prefs.get(), 1), nullptr);
    buildPrefsFromStore(prefs.get(), &store);

    EXPECT_EQ(getPrefsFloatOrInt(prefs.get(), 53), 22000.0f);
    EXPECT_EQ(getPrefsFloatOrInt(prefs.get(), 1), 0.5f);
    EXPECT_EQ(getPrefsFloatOrInt(prefs.get(), 54), 0.0f);
    EXPECT_EQ(getPrefsFloatOrInt(prefs.get(), 2), 0.0f);
    EXPECT_EQ(getPrefsFloatOrInt(prefs.get(), 101), 0.0f);
    EXPECT_EQ(getPrefsInt(prefs.get(), 2), 0);
    setPrefsInt(prefs.get(), 2, 5);
    EXPECT_EQ(prefs->prefsCount, 18);
    EXPECT_EQ(findPref(prefs.get(), 2), nullptr);

    addPrefsInt(prefs.get(), 7, "SECOND_INVERT", 9);
    EXPECT_EQ(findPref(prefs.get(), 7), &prefs->prefs[5]);
}

TEST(PrefsTable, WriteFlagSkipsOnlyTheWrite)
{
    auto prefs = std::make_unique<Prefs>();
    addPrefsFloat(prefs.get(), 1, "A", 1.5f)->doWriteToDefaults = 0;
    addPrefsRgb(prefs.get(), 2, "B", 0.1f, 0.7f, 0.3f);
    Dictionary dict;
    prefsToDict(prefs.get(), &dict);
    EXPECT_FALSE(dict.values.contains("A"));
    ASSERT_TRUE(dict.values.contains("B"));

    dict.values.insert("A", 2.5f);
    setPrefsColor(prefs.get(), 2, Color{});
    dictToPrefs(prefs.get(), &dict);
    EXPECT_EQ(getPrefsFloat(prefs.get(), 1), 2.5f);
    EXPECT_EQ(getPrefsColor(prefs.get(), 2), (Color{0.1f, 0.7f, 0.3f, 1.0f}));
}

TEST(PrefsTable, EveryValueRoundTripsThroughTheSettingsFile)
{
    ScopedConfigHome home;
    auto prefs = std::make_unique<Prefs>();
    {
        DefaultsStore store(DefaultsStore::standardPath());
        buildPrefsFromStore(prefs.get(), &store);
        setPrefsFloat(prefs.get(), 5, 0.1f + 0.2f);
        setPrefsInt(prefs.get(), 53, 31337);
        setPrefsColor(prefs.get(), 54, Color{1.0f / 3.0f, 0.123456789f, 0.0f, 0.75f});
        setPrefsString(prefs.get(), 14, QStringLiteral("/tmp/ünïcödé picture=1;2.png"));
        prefsToDict(prefs.get(), &store);
        ASSERT_TRUE(store.synchronize());
    }
    QSettings file(home.settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.allKeys().size(), 18);

    DefaultsStore store(DefaultsStore::standardPath());
    auto reread = std::make_unique<Prefs>();
    buildPrefsFromStore(reread.get(), &store);
    for (int n = 0; n < 18; n++) {
        SCOPED_TRACE(prefs->prefs[n].key.toStdString());
        EXPECT_EQ(reread->prefs[n].f, prefs->prefs[n].f);
        EXPECT_EQ(reread->prefs[n].i, prefs->prefs[n].i);
        EXPECT_EQ(reread->prefs[n].color, prefs->prefs[n].color);
        EXPECT_EQ(reread->prefs[n].string, prefs->prefs[n].string);
    }
}

// A hand-edited or damaged file: each bad key falls back to its default,
// each good key is kept, and the next save writes a clean file.
TEST(PrefsTable, DamagedValuesFallBackKeyByKey)
{
    ScopedConfigHome home;
    writeSettingsFile(home, "[General]\n"
                            "KQPV_ZOOM=nan\n"
                            "KQPV_DETAIL=inf\n"
                            "KQRV_DEPTH=-inf\n"
                            "KQPV_TILT=1e300\n"
                            "KQPV_SPIN=fast\n"
                            "KQPV_INVERT=1\n"
                            "KQPV_PLANKVIEW=99999999999999\n"
                            "KQPV_DPI=-72\n"
                            "KQPV_THICKNESS=0.25\n"
                            "KQPV_BGCOLOR=red\n"
                            "KQPV_WOODCOLOR=@ByteArray(abc)\n"
                            "KQPV_IMAGEPATH=@ByteArray(\\x1\\x2)\n"
                            "junk key with spaces=1\n"
                            "\x01\x02\xff\xfe garbage\n");
    DefaultsStore store(DefaultsStore::standardPath());
    auto prefs = std::make_unique<Prefs>();
    buildPrefsFromStore(prefs.get(), &store);
    EXPECT_EQ(getPrefsFloat(prefs.get(), 1), 0.5f);
    EXPECT_EQ(getPrefsFloat(prefs.get(), 3), 0.5f);
    EXPECT_EQ(getPrefsFloat(prefs.get(), 4), 0.5f);
    EXPECT_EQ(getPrefsFloat(prefs.get(), 5), 0.6f);
    EXPECT_EQ(getPrefsFloat(prefs.get(), 6), 0.55f);
    EXPECT_EQ(getPrefsInt(prefs.get(), 7), 1);
    EXPECT_EQ(getPrefsInt(prefs.get(), 8), 1);
    EXPECT_EQ(getPrefsFloat(prefs.get(), 9), -72.0f);
    EXPECT_EQ(getPrefsFloat(prefs.get(), 10), 0.25f);
    EXPECT_EQ(getPrefsColor(prefs.get(), 54), (Color{0.1f, 0.2f, 0.0f, 1.0f}));
    EXPECT_EQ(getPrefsColor(prefs.get(), 55), (Color{0.5f, 0.5f, 0.2f, 1.0f}));
    EXPECT_EQ(getPrefsString(prefs.get(), 14), QStringLiteral("(Open A Picture)"));

    prefsToDict(prefs.get(), &store);
    ASSERT_TRUE(store.synchronize());
    QSettings file(home.settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.allKeys().size(), 18);
    EXPECT_EQ(file.value("KQPV_ZOOM").toString(), QStringLiteral("0.5"));
}

TEST(PrefsTable, UnreadableOrHugeFilesNeverStopStartUp)
{
    for (const QByteArray &content : {QByteArray(), QByteArray("[General]\nKQPV_DPI=3"),
                                      QByteArray(10 * 1024 * 1024, 'x'), QByteArray(4096, '\0')}) {
        ScopedConfigHome home;
        writeSettingsFile(home, content);
        DefaultsStore store(DefaultsStore::standardPath());
        auto prefs = std::make_unique<Prefs>();
        buildPrefsFromStore(prefs.get(), &store);
        EXPECT_EQ(prefs->prefsCount, 18);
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
    store.registerDefaults({{"K", 3}});
    EXPECT_EQ(store.objectForKey("K"), QVariant(2));
    EXPECT_FALSE(store.objectForKey("other").isValid());
}
