/*
 * Checks the text layer under the settings file against QSettings itself. settingsFileText turns a
 * map of values into INI text, which must match byte for byte a file QSettings writes from the
 * same map. topLevelSettings splits file text into the raw values of keys outside any group, and
 * readSettingsValue turns one raw value into a QVariant of the asked type or refuses it by giving
 * no value; readBack chains the two as the program does.
 */
#include "system/FileNames.h"
#include "settings/SettingsText.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each of the 256 byte values once, in order, so the BYTES entry makes the writer escape every
// byte that needs it.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int n = 0; n < 256; n++)
        bytes += char(n);
    return bytes;
}

// Values of each type the program stores, with every character that needs
// care in the file.
QVariantMap storedKinds()
{
    // The literal is split after \0 so the 1 and 2 are not read into an octal escape; sizeof minus
    // one drops only the closing NUL, and the explicit length keeps the embedded one.
    static const char control[] = "tab\there\nnew\0" "12 del\x7f";
    return {
        {"PATH", QStringLiteral("/home/user/pictures/board picture.png")},
        {"UNICODE", QStringLiteral("/tmp/ünïcödé picture=1;2.png")},
        {"EMOJI", QStringLiteral("/tmp/\U0001F600/\U00010080.png")},
        {"AT", QStringLiteral("@ByteArray(not bytes)")},
        {"SPACES", QStringLiteral("  both ends  ")},
        {"QUOTES", QStringLiteral("say \"hi\" \\ back\\slash, or; not")},
        {"CONTROL", QString::fromLatin1(control, sizeof control - 1)},
        {"EMPTY", QString()},
        {"BYTES", everyByte()},
        {"COLOR", QByteArray::fromHex("3dcccccd3e4ccccd000000003f800000")},
        {"LIST", QStringList{"/a, b.png", "", " c ", "@d", "é"}},
        {"ONE", QStringList{"/only.png"}},
        {"NONE", QStringList{}},
        {"INT", 22000},
        {"NEGATIVE", -600},
        {"DOUBLE", 0.1},
        {"BOOL", true},
    };
}

QByteArray writtenByQSettings(const QVariantMap &values)
{
    // The inner scope destroys the QSettings, which writes the file, before it is read; the
    // temporary directory is removed only when the function returns.
    QTemporaryDir dir;
    const QString path = dir.filePath("reference.conf");
    {
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
    }
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The value as the program reads it back: its text, list or bytes.
std::optional<QVariant> readBack(const QByteArray &fileText, const QString &key, int typeId)
{
    // An absent key and a refused value both come back as no value.
    const QMap<QString, QByteArray> values = topLevelSettings(fileText);
    if (!values.contains(key))
        return std::nullopt;
    return readSettingsValue(values.value(key), typeId);
}

} // namespace

// The program's file stays what QSettings writes and reads: people and other
// tools read it with QSettings.
TEST(SettingsText, WritesEachValueAsQSettingsDoes)
{
    const QVariantMap values = storedKinds();
    EXPECT_EQ(settingsFileText(values), writtenByQSettings(values));
    // An empty map writes no text at all, not even a group header, and a float is written in its
    // short form, 0.6.
    EXPECT_EQ(settingsFileText({}), QByteArray());
    EXPECT_EQ(settingsFileText({{"KQPV_TILT", 0.6f}}), QByteArray("[General]\nKQPV_TILT=0.6\n"));
}

TEST(SettingsText, ReadsBackWhatQSettingsWrites)
{
    const QVariantMap values = storedKinds();
    const QByteArray text = writtenByQSettings(values);
    for (auto it = values.begin(); it != values.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const int type = it.value().typeId();
        // Only byte arrays and string lists are asked for as their own type; every other value is
        // asked for as text, so INT 22000 must read back as the string 22000 and BOOL true as the
        // string true.
        const auto value = readBack(text, it.key(), type == QMetaType::QByteArray || type == QMetaType::QStringList
                                                        ? type
                                                        : int(QMetaType::QString));
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, type == QMetaType::QByteArray || type == QMetaType::QStringList ? it.value()
                                                                                          : it.value().toString());
    }
}

// A name that is no UTF-8 is kept byte for byte, as an escape QSettings
// reads back to the same text.
TEST(SettingsText, KeepsTheBytesOfANameThatIsNoUtf8)
{
    const QString path = fileNameFromBytes("/tmp/caf\xe9" "1/\xff\xfe.png");
    const QByteArray text = settingsFileText({{"KQPV_IMAGEPATH", path}, {"LIST", QStringList{path, "b"}}});
    // Each byte that is no UTF-8 shows as \xdc and that byte in hex; the 1 after the first is
    // escaped as \x31, as a hex digit straight after an escape would be read into it.
    EXPECT_EQ(text, QByteArray("[General]\nKQPV_IMAGEPATH=/tmp/caf\\xdce9\\x31/\\xdcff\\xdcfe.png\n"
                               "LIST=/tmp/caf\\xdce9\\x31/\\xdcff\\xdcfe.png, b\n"));
    EXPECT_EQ(readBack(text, "KQPV_IMAGEPATH", QMetaType::QString), QVariant(path));
    EXPECT_EQ(readBack(text, "LIST", QMetaType::QStringList), QVariant(QStringList{path, "b"}));

    QTemporaryDir dir;
    QFile file(dir.filePath("names.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    // QSettings reads the escaped form back to the very same QString, so other tools see the name
    // unchanged.
    EXPECT_EQ(QSettings(file.fileName(), QSettings::IniFormat).value("KQPV_IMAGEPATH").toString(), path);

    // Raw bytes written by another tool are kept too.
    EXPECT_EQ(readBack("KQPV_IMAGEPATH=/tmp/caf\xe9.png", "KQPV_IMAGEPATH", QMetaType::QString),
              QVariant(fileNameFromBytes("/tmp/caf\xe9.png")));
}

// Only the value types the program stores are ever made from the file's text.
TEST(SettingsText, NeverTurnsTextIntoObjects)
{
    // Forms QSettings would turn into objects, the same disguised by an escaped @, quotes or a
    // list, broken byte arrays, and text of the wrong shape for the asked type.
    const struct {
        const char *text;
        int type;
    } refused[] = {
        {"@Variant(\\0\\0\\0\\t\\0\\0\\0\\0)", QMetaType::QString},
        {"@Variant(\\0\\0\\0\\t\\0\\0\\0\\0)", QMetaType::QStringList},
        {"@Variant(\\0\\0\\0\\t\\0\\0\\0\\0)", QMetaType::QByteArray},
        {"@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)", QMetaType::Int},
        {"\\x40Variant(\\0\\0\\0\\t\\0\\0\\0\\0)", QMetaType::QString},
        {"\"@Variant(\\0\\0\\0\\t\\0\\0\\0\\0)\"", QMetaType::QString},
        {"a, @Variant(\\0\\0\\0\\t\\0\\0\\0\\0)", QMetaType::QStringList},
        {"@Rect(1 2 3 4)", QMetaType::QString},
        {"@DateTime(\\0\\0\\0\\x10\\0)", QMetaType::QString},
        {"@Invalid()", QMetaType::QString},
        {"@ByteArray(abc)", QMetaType::QString},
        {"@ByteArray(ab)c)x", QMetaType::QByteArray},
        {"@ByteArray(\\x100)", QMetaType::QByteArray},
        {"plain text", QMetaType::QByteArray},
        {"a, b", QMetaType::QString},
        {"a, b", QMetaType::QByteArray},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(readSettingsValue(c.text, c.type).has_value());
    }
    // A doubled @ stands for a literal one, @Invalid() asked as a list is the empty list, and a
    // number asked for comes back as trimmed text for the caller to convert.
    EXPECT_EQ(readSettingsValue("@@Variant(x)", QMetaType::QString), QVariant(QStringLiteral("@Variant(x)")));
    EXPECT_EQ(readSettingsValue("@Invalid()", QMetaType::QStringList), QVariant(QStringList()));
    EXPECT_EQ(readSettingsValue(" 0.25 ", QMetaType::Float), QVariant(QStringLiteral("0.25")));
    // An empty value is an empty string, never a null one (the table's
    // strings are never null).
    for (const char *empty : {"", "  ", "\"\""}) {
        const auto value = readSettingsValue(empty, QMetaType::QString);
        ASSERT_TRUE(value.has_value());
        EXPECT_TRUE(value->toString().isEmpty() && !value->toString().isNull()) << empty;
    }
    EXPECT_FALSE(readSettingsValue("a,", QMetaType::QStringList)->toStringList().at(1).isNull());
}

// Only keys outside any group count; comments, blank lines, quoted line ends
// and repeated keys are read as QSettings reads them.
TEST(SettingsText, FindsTheKeysOutsideAnyGroup)
{
    // The lower-case [general] counts as outside any group, while [%General] and [Other] are
    // groups; the line with no equals sign is skipped, %5F decodes to an underscore, and the later
    // FIRST replaces the earlier.
    const QByteArray text = "; a comment\n"
                            "FIRST = one ; trailing comment\n"
                            "\n[Other]\nFIRST=other\nSECOND=other\n"
                            "[general]\nSECOND=\"two\nlines\"\nTHIRD=a\\\ncontinued\n"
                            "[%General]\nFOURTH=grouped\n"
                            "[General]\nFIRST=last wins\nno equals sign\nKQPV%5FZOOM=0.7\n";
    const QMap<QString, QByteArray> values = topLevelSettings(text);
    EXPECT_EQ(values.keys(), (QStringList{"FIRST", "KQPV_ZOOM", "SECOND", "THIRD"}));
    QTemporaryDir dir;
    QFile file(dir.filePath("keys.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QSettings reference(file.fileName(), QSettings::IniFormat);
    for (const QString &key : values.keys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(readSettingsValue(values.value(key), QMetaType::QString), reference.value(key));
    }
}
