/*
 * Tests the recent-pictures list in three ways: withRecentPicture updating a list in memory,
 * readRecentPictures checking what a store holds under recentPicturesKey, and the list saved to
 * the settings file beside the preference table without disturbing the table's keys.
 */
#include "settings/Settings.h"
#include "settings/RecentPictures.h"
#include "TestSupport.h"
#include "settings/DefaultsStore.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace {

// Paths for each number from from to to, both ends included, so numbered(1, 10) gives ten paths.
QStringList numbered(int from, int to)
{
    QStringList paths;
    for (int n = from; n <= to; n++)
        paths.append(QStringLiteral("/pictures/%1.png").arg(n));
    return paths;
}

} // namespace

TEST(RecentPictures, NewestFirstWithoutRepeatsAndAtMostTen)
{
    // The opened path goes first and any earlier copy of it is removed, then the list is cut to
    // ten; with twelve entries, opening the twelfth gives it first, followed by 1 through 9.
    const struct {
        const char *what;
        QStringList before;
        QString opened;
        QStringList after;
    } cases[] = {
        {"first", {}, "/a.png", {"/a.png"}},
        {"new goes first", {"/a.png", "/b.png"}, "/c.png", {"/c.png", "/a.png", "/b.png"}},
        {"again moves to the front", {"/a.png", "/b.png", "/c.png"}, "/c.png", {"/c.png", "/a.png", "/b.png"}},
        {"the front stays", {"/a.png", "/b.png"}, "/a.png", {"/a.png", "/b.png"}},
        {"the oldest drops out", numbered(1, 10), "/new.png", QStringList{"/new.png"} + numbered(1, 9)},
        {"a list too long is cut", numbered(1, 12), "/pictures/12.png",
         QStringList{"/pictures/12.png"} + numbered(1, 9)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(withRecentPicture(c.before, c.opened), c.after);
    }
}

// Whatever a hand-edited or damaged file holds under the key, only absolute
// paths come back, once each, ten at most.
TEST(RecentPictures, StoredValuesAreChecked)
{
    // A lone string is read as a one-entry list, bytes and a number give an empty list, and
    // relative paths, empty paths and repeats are dropped.
    const struct {
        const char *what;
        QVariant stored;
        QStringList read;
    } cases[] = {
        {"nothing", QVariant(), {}},
        {"one, read back as a string", QStringLiteral("/a.png"), {"/a.png"}},
        {"relative, empty and repeated entries", QStringList{"a.png", "", "/b.png", "/b.png", "../c.png"}, {"/b.png"}},
        {"more than ten", numbered(1, 14), numbered(1, 10)},
        {"bytes", QByteArray("/a.png"), {}},
        {"a number", 42, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Dictionary store;
        // In the case with nothing stored the key is left out entirely, rather than stored as an
        // invalid value.
        if (c.stored.isValid())
            store.values.insert(recentPicturesKey, c.stored);
        EXPECT_EQ(readRecentPictures(&store), c.read);
    }
}

// Paths with the characters the settings file treats specially come back as
// they were; an empty list leaves no key; the table's keys are untouched.
TEST(RecentPictures, RoundTripThroughTheSettingsFileBesideTheTable)
{
    ScopedConfigHome home;
    const QStringList stored = {"/pictures/a, b.png", "/pictures/say \"cheese\".jpg", "/@at.png",
                                "/ünï/cödé;=1.tga", "/back\\slash.png", "/new\nline.png"};
    Settings settings;
    // As the program opens the store: the table's keys, then this one.
    const auto open = [&settings] {
        auto store = std::make_unique<DefaultsStore>(DefaultsStore::standardPath());
        settings = settingsFromStore(store.get());
        registerRecentPictures(store.get());
        return store;
    };
    {
        auto store = open();
        writeSettings(settings, store.get());
        writeRecentPictures(store.get(), stored);
    }
    {
        auto store = open();
        EXPECT_EQ(readRecentPictures(store.get()), stored);
        writeRecentPictures(store.get(), {"/only.png"});
    }
    {
        auto store = open();
        EXPECT_EQ(readRecentPictures(store.get()), QStringList{"/only.png"});
        // Writing an empty list leaves no key in the file, rather than an empty value.
        writeRecentPictures(store.get(), {});
    }
    QSettings file(home.settingsFile(), QSettings::IniFormat);
    EXPECT_FALSE(file.contains(recentPicturesKey));
    EXPECT_EQ(file.allKeys().size(), tableKeyCount);
    // Every settings row's key must still be in the file after the list has been written and
    // removed.
    for (const SettingRow &row : settingRows())
        EXPECT_TRUE(file.contains(row.key)) << row.key.toStdString();
    EXPECT_EQ(file.value("KQPV_IMAGEPATH").toString(), QString());
}
