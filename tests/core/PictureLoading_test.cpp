#include "platform/PictureLoading.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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
        PictureRef picture = decodePicture(encoded(source, format));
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
    EXPECT_EQ(loadPicture(file.fileName())->size, (Size{64.0f, 32.0f}));
}

TEST(PictureLoading, TgaOriginsAllLandUpright)
{
    for (unsigned char descriptor : {0x00, 0x10, 0x20, 0x30}) {
        SCOPED_TRACE(int(descriptor));
        PictureRef picture = decodePicture(tga2x2(descriptor));
        ASSERT_FALSE(picture->pixels.isNull());
        EXPECT_EQ(picture->pixels.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(picture->pixels.pixel(1, 0), qRgb(0, 255, 0));
        EXPECT_EQ(picture->pixels.pixel(0, 1), qRgb(0, 0, 255));
        EXPECT_EQ(picture->pixels.pixel(1, 1), qRgb(255, 255, 255));
    }
}

TEST(PictureLoading, RefusesWhatIsNotAPictureFile)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile text(dir.filePath("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a picture at all");
    text.close();
    QByteArray truncatedPng = encoded(blocks(), "PNG");
    truncatedPng.truncate(30);

    for (const QString &path : {dir.path(), fifo, QStringLiteral("/dev/zero"), text.fileName(),
                                dir.filePath("missing.jpg"), QString(), QStringLiteral("(Open A Picture)")}) {
        SCOPED_TRACE(path.toStdString());
        PictureRef picture = loadPicture(path); // returns at once, even for the FIFO
        EXPECT_EQ(picture->size, (Size{0.0f, 0.0f}));
        EXPECT_TRUE(picture->pixels.isNull());
    }
    EXPECT_EQ(decodePicture(truncatedPng)->size, (Size{0.0f, 0.0f}));
}

TEST(PictureLoading, HeadersBeyondThePixelLimitAreRefusedBeforeDecoding)
{
    // A PNG header claiming 60000 x 60000 pixels, with no data behind it.
    QByteArray png = encoded(QImage(1, 1, QImage::Format_RGB32), "PNG");
    const unsigned char side[4] = {0x00, 0x00, 0xEA, 0x60};
    png.replace(16, 4, reinterpret_cast<const char *>(side), 4);
    png.replace(20, 4, reinterpret_cast<const char *>(side), 4);
    EXPECT_EQ(decodePicture(png)->size, (Size{0.0f, 0.0f}));

    QByteArray tga = tga2x2(0);
    tga[12] = char(0xFF);
    tga[13] = char(0xFF);
    tga[14] = char(0xFF);
    tga[15] = char(0xFF);
    EXPECT_EQ(decodePicture(tga)->size, (Size{0.0f, 0.0f}));
}

TEST(PictureLoading, EmptyPictureHasSizeAndNoContent)
{
    PictureRef picture = makeEmptyPicture(Size{128.0f, 128.0f});
    EXPECT_EQ(picture->size, (Size{128.0f, 128.0f}));
    EXPECT_TRUE(picture->pixels.isNull());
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
        decoded[n] = decodePicture(bytes)->pixels;
        mallopt(M_PERTURB, 0);
    }
    ASSERT_EQ(decoded[0].size(), QSize(32, 32));
    EXPECT_TRUE(decoded[0] == decoded[1]);
}
