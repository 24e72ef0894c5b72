#include "TestSupport.h"
#include "picture/PictureLoading.h"
#include "picture/PictureResampling.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <malloc.h>
#include <sys/stat.h>

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Four columns and two rows of flat blocks, 16 pixels each, so that even a
// lossy coding keeps the middle of each block.
QImage blocks()
{
    QImage image(64, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
            image.setPixel(x, y, qRgb(x / 16 * 60, y / 16 * 200, 30));
    return image;
}

// An uncompressed 24-bit TGA of 2 x 2 pixels, red green / blue white as seen.
QByteArray tga2x2(unsigned char descriptor)
{
    QByteArray bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 2;
    bytes[14] = 2;
    bytes[16] = 24;
    bytes[17] = char(descriptor);
    const bool topFirst = descriptor & 0x20, rightFirst = descriptor & 0x10;
    const unsigned char seen[2][2][3] = {{{0, 0, 255}, {0, 255, 0}}, {{255, 0, 0}, {255, 255, 255}}}; // BGR
    for (int row = 0; row < 2; row++) {
        const int y = topFirst ? row : 1 - row;
        for (int col = 0; col < 2; col++) {
            const int x = rightFirst ? 1 - col : col;
            bytes.append(reinterpret_cast<const char *>(seen[y][x]), 3);
        }
    }
    return bytes;
}

} // namespace

TEST(PictureLoading, DecodesByContentNotByName)
{
    const QImage source = blocks();
    for (const char *format : {"PNG", "JPG"}) {
        SCOPED_TRACE(format);
        PictureRef picture = decodePicture(encoded(source, format)).picture;
        ASSERT_FALSE(picture->pixels.isNull());
        EXPECT_EQ(picture->size, (Size{64.0f, 32.0f}));
        EXPECT_EQ(picture->pixels.format(), QImage::Format_ARGB32_Premultiplied);
        const QRgb pixel = picture->pixels.pixel(56, 24);
        EXPECT_NEAR(qRed(pixel), 180, 4);
        EXPECT_NEAR(qGreen(pixel), 200, 4);
    }
    // A PNG named .tga is still a PNG.
    QTemporaryDir dir;
    QFile file(dir.filePath("really-a-png.tga"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encoded(source, "PNG"));
    file.close();
    EXPECT_EQ(loadPicture(file.fileName()).picture->size, (Size{64.0f, 32.0f}));
}

TEST(PictureLoading, TgaOriginsAllLandUpright)
{
    for (unsigned char descriptor : {0x00, 0x10, 0x20, 0x30}) {
        SCOPED_TRACE(int(descriptor));
        PictureRef picture = decodePicture(tga2x2(descriptor)).picture;
        ASSERT_FALSE(picture->pixels.isNull());
        EXPECT_EQ(picture->pixels.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(picture->pixels.pixel(1, 0), qRgb(0, 255, 0));
        EXPECT_EQ(picture->pixels.pixel(0, 1), qRgb(0, 0, 255));
        EXPECT_EQ(picture->pixels.pixel(1, 1), qRgb(255, 255, 255));
    }
}

// Each kind of file that gives no picture, with the reason the user is told.
TEST(PictureLoading, RefusesWhatIsNotAPictureFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QByteArray truncatedPng = encoded(blocks(), "PNG");
    truncatedPng.truncate(30);
    QByteArray brokenJpeg = encoded(blocks(), "JPG").left(4);
    QByteArray shortTga = tga2x2(0);
    shortTga.chop(4);
    const QString locked = write("locked.png", encoded(blocks(), "PNG"));
    ::chmod(QFile::encodeName(locked).constData(), 0);
    const bool rootReadsAnything = QFile(locked).open(QIODevice::ReadOnly);

    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {dir.filePath("missing.jpg"), "no such file"},
        {QStringLiteral("(Open A Picture)"), "no such file"},
        {QString(), "no file named"},
        {dir.path(), "a folder, not a picture"},
        {fifo, "not a regular file"},
        {QStringLiteral("/dev/zero"), "not a regular file"},
        {write("notes.png", "this is not a picture at all"), "not a JPEG, PNG or TGA picture"},
        {write("empty.jpg", QByteArray()), "not a JPEG, PNG or TGA picture"},
        {write("cut.png", truncatedPng), "damaged or unsupported PNG data"},
        {write("cut.jpg", brokenJpeg), "damaged or unsupported JPEG data"},
        {write("cut.tga", shortTga), "damaged or unsupported TGA data"},
        {locked, rootReadsAnything ? QString() : QStringLiteral("cannot be read (Permission denied)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const LoadedPicture loaded = loadPicture(c.path); // returns at once, even for the FIFO
        EXPECT_EQ(loaded.failure, c.reason);
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(loaded.picture->size, (Size{0.0f, 0.0f}));
            EXPECT_TRUE(loaded.picture->pixels.isNull());
        }
    }
}

TEST(PictureLoading, HeadersBeyondThePixelLimitAreRefusedBeforeDecoding)
{
    // A PNG header claiming 12000 x 10000 pixels, with no data behind it.
    const QByteArray png = pngClaimingSize(12000, 10000);
    const LoadedPicture big = decodePicture(png);
    EXPECT_EQ(big.picture->size, (Size{0.0f, 0.0f}));
    EXPECT_EQ(big.failure, QStringLiteral("120 megapixels is more than the 80 the program takes"));

    QByteArray tga = tga2x2(0);
    tga[12] = char(0xFF);
    tga[13] = char(0xFF);
    tga[14] = char(0xFF);
    tga[15] = char(0xFF);
    const LoadedPicture huge = decodePicture(tga);
    EXPECT_EQ(huge.picture->size, (Size{0.0f, 0.0f}));
    EXPECT_EQ(huge.failure, QStringLiteral("4294.8 megapixels is more than the 80 the program takes"));
}

// Each scan makes the decoder walk the whole picture again: a JPEG of more
// scans than any encoder makes is refused before decoding, with the count.
TEST(PictureLoading, JpegsOfFarMoreScansThanEncodersMakeAreRefused)
{
    const LoadedPicture ten = decodePicture(progressiveJpeg(10));
    ASSERT_EQ(ten.failure, QString());
    EXPECT_EQ(ten.picture->size, (Size{1024.0f, 1024.0f}));
    EXPECT_EQ(ten.picture->pixels.pixel(512, 512), qRgb(128, 128, 128)); // the generator's file is a real one
    EXPECT_EQ(decodePicture(progressiveJpeg(maxJpegScans)).failure, QString());

    const LoadedPicture many = decodePicture(progressiveJpeg(3000));
    EXPECT_EQ(many.failure, QStringLiteral("a JPEG of 3000 scans is more than the 100 the program takes"));
    EXPECT_EQ(many.picture->size, (Size{0.0f, 0.0f}));
    EXPECT_EQ(decodePicture(progressiveJpeg(maxJpegScans + 1)).failure,
              QStringLiteral("a JPEG of 101 scans is more than the 100 the program takes"));
}

TEST(PictureLoading, EmptyPictureHasSizeAndNoContent)
{
    PictureRef picture = makeEmptyPicture(Size{128.0f, 128.0f});
    EXPECT_EQ(picture->size, (Size{128.0f, 128.0f}));
    EXPECT_TRUE(picture->pixels.isNull());
}

// A PNG of 16 bits a channel, of every colour type, interlaced or not:
// the colours Qt's own reader gives, and the green channel premultiplied by
// alpha at 16 bits as the heights. Qt's reader leaves pixels of a 16-bit
// file with a transparent colour unwritten; here that colour is transparent,
// as in an 8-bit file. An 8-bit PNG has no heights.
TEST(PictureLoading, SixteenBitPngsKeepSixteenBitHeights)
{
    const QDir suite(QStringLiteral(CORPUS_DIR "/png/pngsuite"));
    const QStringList names = suite.entryList({QStringLiteral("[^x]*16.png")});
    ASSERT_GE(names.size(), 30);
    DecodeOptions heightsOnly;
    heightsOnly.heightsOnly = true;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const LoadedPicture loaded = loadPicture(suite.filePath(name));
        ASSERT_TRUE(loaded.ok()) << loaded.failure.toStdString();
        ASSERT_TRUE(loaded.picture->heights);
        const HeightPlane &heights = *loaded.picture->heights;
        // Taken in for the heights alone: the same heights, no pixels.
        const LoadedPicture alone = loadPicture(suite.filePath(name), heightsOnly);
        ASSERT_TRUE(alone.ok() && alone.picture->heights);
        EXPECT_TRUE(alone.picture->pixels.isNull());
        EXPECT_EQ(alone.picture->heights->values, heights.values);
        EXPECT_EQ(alone.picture->size, loaded.picture->size);
        if (name.startsWith(QLatin1String("tb"))) {
            // The transparent colour fills the corners; each height rounds
            // to its pixel's green.
            EXPECT_EQ(loaded.picture->pixels.pixel(0, 0), 0u);
            for (int y = 0; y < heights.height; ++y)
                for (int x = 0; x < heights.width; ++x)
                    ASSERT_NEAR(heights.at(x, y) / 257.0, qGreen(loaded.picture->pixels.pixel(x, y)), 0.5);
            continue;
        }
        QImage qt(suite.filePath(name));
        qt.setColorSpace(QColorSpace()); // a gamma the pixels are not converted by
        const QImage qtPixels = qt.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage wide = qt.convertToFormat(QImage::Format_RGBA64_Premultiplied);
        bool opaqueGrey = true;
        for (int y = 0; y < wide.height(); ++y)
            for (int x = 0; x < wide.width(); ++x) {
                const QRgba64 p = reinterpret_cast<const QRgba64 *>(wide.constScanLine(y))[x];
                opaqueGrey = opaqueGrey && p.red() == p.green() && p.green() == p.blue() && p.isOpaque();
            }
        EXPECT_EQ(loaded.picture->pixels.isNull(), opaqueGrey);
        if (opaqueGrey) {
            // Opaque grey is held as its heights, and resamples to the
            // colours Qt gives.
            const BitmapPtr own = bitmapFromImage(*buildPictureLevels(*loaded.picture), qt.width(), qt.height());
            ASSERT_TRUE(own);
            for (int y = 0; y < qt.height(); ++y)
                for (int x = 0; x < qt.width(); ++x) {
                    const uint8_t *p = own->pixel(x, y);
                    ASSERT_EQ(qRgba(p[1], p[2], p[3], p[0]), qtPixels.pixel(x, y)) << x << "," << y;
                }
        } else {
            EXPECT_TRUE(loaded.picture->pixels == qtPixels);
        }
        ASSERT_EQ(QSize(heights.width, heights.height), wide.size());
        for (int y = 0; y < wide.height(); ++y)
            for (int x = 0; x < wide.width(); ++x)
                ASSERT_EQ(heights.at(x, y), reinterpret_cast<const QRgba64 *>(wide.constScanLine(y))[x].green())
                    << x << "," << y;
    }
    EXPECT_FALSE(loadPicture(suite.filePath("basn6a08.png")).picture->heights);
    // An 8-bit picture keeps its pixels.
    EXPECT_FALSE(loadPicture(suite.filePath("basn6a08.png"), heightsOnly).picture->pixels.isNull());
    // Grey in a colour file is held as its heights too; one pixel of colour
    // keeps the pixels.
    QImage rgb = greyRamp16(40, 30).convertToFormat(QImage::Format_RGBX64);
    EXPECT_TRUE(decodePicture(encoded(rgb, "PNG")).picture->pixels.isNull());
    rgb.setPixelColor(39, 29, QColor(200, 100, 50));
    EXPECT_FALSE(decodePicture(encoded(rgb, "PNG")).picture->pixels.isNull());
}

// A damaged or cut short 16-bit PNG, a header beyond the pixel limit and a
// decode told to stop give the reasons an 8-bit one does.
TEST(PictureLoading, DamagedSixteenBitPngsAreRefusedAsOthersAre)
{
    const QByteArray whole = encoded(greyRamp16(300, 200), "PNG");
    ASSERT_EQ(whole[24], 16);
    QByteArray crc = whole;
    crc[crc.size() - 20] = char(crc[crc.size() - 20] ^ 0x55); // inside the last data chunk
    QByteArray big = pngClaimingSize(12000, 10000);
    big[24] = 16;
    const std::function<bool()> never = [] { return false; };
    const std::function<bool()> stopped = [] { return true; };
    const struct {
        const char *what;
        QByteArray bytes;
        std::function<bool()> stop;
        QString reason;
    } cases[] = {
        {"whole", whole, never, QString()},
        {"header only", whole.left(40), never, "damaged or unsupported PNG data"},
        {"half", whole.left(whole.size() / 2), never, "damaged or unsupported PNG data"},
        {"no end chunk", whole.left(whole.size() - 12), never, "damaged or unsupported PNG data"},
        {"damaged data", crc, never, "damaged or unsupported PNG data"},
        {"too large", big, never, "120 megapixels is more than the 80 the program takes"},
        {"stopped", whole, stopped, "damaged or unsupported PNG data"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DecodeOptions options;
        options.stop = c.stop;
        const LoadedPicture loaded = decodePicture(c.bytes, options);
        EXPECT_EQ(loaded.failure, c.reason);
        EXPECT_EQ(bool(loaded.picture->heights), c.reason.isEmpty());
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(loaded.picture->pixels.isNull());
        }
    }
}

// The PNG decoder leaves some pixels of a 16-bit file with a transparent
// colour unwritten: whatever fresh memory holds, the picture must be the same.
TEST(PictureLoading, PixelsNeverDependOnWhatMemoryHeld)
{
    QFile file(QStringLiteral(CORPUS_DIR "/png/pngsuite/tbbn2c16.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QImage decoded[2];
    const int patterns[2] = {0x5A, 0xA5};
    for (int n = 0; n < 2; n++) {
        mallopt(M_PERTURB, patterns[n]);
        decoded[n] = decodePicture(bytes).picture->pixels;
        mallopt(M_PERTURB, 0);
    }
    ASSERT_EQ(decoded[0].size(), QSize(32, 32));
    EXPECT_TRUE(decoded[0] == decoded[1]);
}
