#include "TestSupport.h"
#include "system/FileNames.h"
#include "system/FileTimes.h"
#include "picture/PictureLoading.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Every name turns into text and back into the same bytes; a UTF-8 name
// reads as Qt reads it, and any name shows as Qt shows it.
TEST(FileNames, EveryNameRoundTripsAndValidUtf8ReadsAsBefore)
{
    const struct {
        QByteArray bytes;
        bool utf8;
    } names[] = {
        {"/plain/ascii name.png", true},
        {"/tmp/ünïcödé.png", true},
        {"\xef\xbb\xbf" "starts with a byte-order mark", true},
        {"/\xf0\x9f\x98\x80/\xf0\x90\x82\x80.png", true}, // U+1F600 and U+10080 (a pair ending in DC80)
        {"/tmp/caf\xe9.png", false},                      // Latin-1
        {"\xff\xfe\x80\xbf", false},                      // bytes that start nothing
        {"cut \xe2\x82", false},                          // a sequence cut short
        {"\xc0\xaf overlong slash", false},
        {"\xed\xa0\x80 a surrogate", false},
        {"\xf4\x90\x80\x80 beyond U+10FFFF", false},
        {"\xf0\x90\x82\x80\xe9 a pair then an odd byte", false},
    };
    for (const auto &name : names) {
        SCOPED_TRACE(name.bytes.toHex().toStdString());
        const QString text = fileNameFromBytes(name.bytes);
        EXPECT_EQ(fileNameToBytes(text), name.bytes);
        if (name.utf8)
            EXPECT_EQ(text, QString(QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom)(
                                name.bytes)));
        else
            EXPECT_NE(QFile::encodeName(text), name.bytes) << "Qt's own conversion would lose this name";
        EXPECT_EQ(shownPath(text), QFile::decodeName(name.bytes));
    }
    EXPECT_EQ(shownFileName(fileNameFromBytes("/tmp/caf\xe9.png")), QStringLiteral("caf\uFFFD.png"));
}

// A name that is no UTF-8 is read, watched and made absolute as the bytes
// it is.
TEST(FileNames, APictureNamedInBytesIsReadAndWatched)
{
    BytesNamedTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + "/d\xff\xfe";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    writeFileNamedInBytes(folder + "/caf\xe9.png", pngBytes(12, 8));
    const QString path = fileNameFromBytes(folder + "/caf\xe9.png");

    const LoadedPicture loaded = loadPicture(path);
    EXPECT_EQ(loaded.failure, QString());
    EXPECT_EQ(loaded.picture->size, (Size{12.0f, 8.0f}));
    EXPECT_NE(getFileMod(QUrl::fromLocalFile(path)), 0.0);
    // A URL as another program sends it, percent-encoded byte by byte, and
    // as this one makes it.
    const QUrl sent(QStringLiteral("file://") + QString::fromLatin1((folder + "/caf\xe9.png").toPercentEncoding("/")));
    EXPECT_EQ(fileNameFromUrl(sent), path);
    EXPECT_EQ(fileNameFromUrl(QUrl::fromLocalFile(path)), path);

    char *previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(folder.constData()), 0);
    EXPECT_EQ(absoluteFileName(fileNameFromBytes("./sub/../caf\xe9.png")), path);
    EXPECT_EQ(absoluteFileName(path), path);
    ASSERT_EQ(::chdir(previous), 0);
    std::free(previous);
}

// Qt's own listings (and so its file panel) leave out every name that is no
// UTF-8; such entries are found here, as their real paths.
TEST(FileNames, EntriesNamedInOtherBytesAreFound)
{
    BytesNamedTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    ASSERT_EQ(::mkdir(root + "/d\xff", 0755), 0);
    for (const char *name : {"/caf\xe9.png", "/b\xe9.png", "/b\xe8.png", "/plain.png", "/\xc3\xa9t\xc3\xa9.png"})
        writeFileNamedInBytes(root + name, "x");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"plain.png", QStringLiteral("\u00e9t\u00e9.png")}));

    const QStringList found = entriesNamedInOtherBytes(dir.path());
    QList<QByteArray> names;
    for (const QString &path : found) {
        ASSERT_TRUE(path.startsWith(dir.path() + '/'));
        names.append(fileNameToBytes(path).mid(root.size() + 1));
    }
    // In the order of the names as shown; the two that show alike stay apart.
    ASSERT_EQ(names.size(), 4);
    EXPECT_TRUE((QSet<QByteArray>{names[0], names[1]} == QSet<QByteArray>{"b\xe9.png", "b\xe8.png"}));
    EXPECT_EQ(names.mid(2), (QList<QByteArray>{"caf\xe9.png", "d\xff"}));
    EXPECT_EQ(entriesNamedInOtherBytes(dir.filePath("missing")), QStringList());
}
