#include "picture/StagedIntake.h"

#include "picture/PictureResampling.h"
#include "picture/JpegScans.h"

#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A smooth picture, so that a coarse decode and a full one agree closely.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            image.setPixel(x, y, qRgb(255 * x / width, 255 * y / height, 128));
    return image;
}

std::vector<IntakeStage> takeInAll(const QString &path, QSize coarse)
{
    QFuture<IntakeStage> future = takeInPictureInStages(path, [coarse](QSize) { return coarse; });
    future.waitForFinished();
    const QList<IntakeStage> results = future.results();
    return std::vector<IntakeStage>(results.begin(), results.end());
}

} // namespace

// A JPEG comes coarse first, at the smallest coded scale that holds what was
// asked for and with the full size as its nominal size, then whole.
TEST(StagedIntake, JpegComesCoarseFirstThenWhole)
{
    QTemporaryDir dir;
    const QString straight = dir.filePath("straight.jpg");
    ASSERT_TRUE(gradient(1600, 1200).save(straight, "JPEG", 90));
    // The same picture stored lying on its side, turned upright by EXIF.
    const QString turned = dir.filePath("turned.jpg");
    QImageWriter writer(turned, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(gradient(1200, 1600).transformed(QTransform().rotate(-90))));

    for (const QString &path : {straight, turned}) {
        SCOPED_TRACE(path.toStdString());
        const std::vector<IntakeStage> stages = takeInAll(path, QSize(150, 100));
        ASSERT_EQ(stages.size(), 2u);
        const Picture &coarse = *stages[0].loaded.picture;
        const Picture &whole = *stages[1].loaded.picture;
        EXPECT_FALSE(stages[0].final);
        EXPECT_TRUE(stages[1].final);
        const Size standing = path == straight ? Size{1600, 1200} : Size{1200, 1600};
        EXPECT_EQ(coarse.size, standing);
        EXPECT_EQ(whole.size, standing);
        // 1/8 of 1600 x 1200 is 200 x 150: enough for 150 x 100 either way up.
        EXPECT_EQ(coarse.pixels.size(), path == straight ? QSize(200, 150) : QSize(150, 200));
        EXPECT_EQ(whole.pixels.size(), QSize(int(standing.width), int(standing.height)));
        ASSERT_TRUE(stages[0].levels && stages[1].levels) << "levels are built before handing over";
        EXPECT_TRUE(whole.pixels == loadPicture(path).picture->pixels);

        // Both give nearly the same heightmap: what the first frame shows
        // differs from the final one by a grey level or two at most.
        const BitmapPtr fromCoarse = bitmapFromImage(*stages[0].levels, 60, 45);
        const BitmapPtr fromWhole = bitmapFromImage(*stages[1].levels, 60, 45);
        int largest = 0;
        for (size_t n = 0; n < fromWhole->data.size(); n++)
            largest = std::max(largest, std::abs(int(fromCoarse->data[n]) - int(fromWhole->data[n])));
        EXPECT_LE(largest, 3);
    }
}

// Everything else, and anything asked for that is no smaller than the picture,
// comes as one final stage; a file that gives no picture says why.
TEST(StagedIntake, OtherFilesComeInOneFinalStage)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("picture.png");
    ASSERT_TRUE(gradient(300, 200).save(png, "PNG"));
    const QString smallJpeg = dir.filePath("small.jpg");
    ASSERT_TRUE(gradient(300, 200).save(smallJpeg, "JPEG"));
    const struct {
        QString path;
        QSize coarse;
        QString failure;
        Size size;
    } cases[] = {
        {png, QSize(20, 20), QString(), Size{300, 200}},
        {smallJpeg, QSize(290, 190), QString(), Size{300, 200}},
        {smallJpeg, QSize(), QString(), Size{300, 200}},
        {dir.filePath("missing.png"), QSize(20, 20), QStringLiteral("no such file"), Size{}},
        {dir.path(), QSize(20, 20), QStringLiteral("a folder, not a picture"), Size{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::vector<IntakeStage> stages = takeInAll(c.path, c.coarse);
        ASSERT_EQ(stages.size(), 1u);
        EXPECT_TRUE(stages[0].final);
        EXPECT_EQ(stages[0].loaded.failure, c.failure);
        EXPECT_EQ(stages[0].loaded.picture->size, c.size);
        EXPECT_EQ(bool(stages[0].levels), c.failure.isEmpty());
    }
}

// The decoding work a JPEG asks for is bounded by its scans over its pixels,
// never by a clock: a file past the bound is refused whole, before any
// decoding and with no coarse stage first, on any machine. The file is a
// 5000 x 5000 grey gradient of 90 scans (65 spectral, 25 refinement) written
// with cjpeg -scans: under the scan limit, past the work limit.
TEST(StagedIntake, JpegPastTheWorkBoundIsRefusedWhole)
{
    const QString path = QStringLiteral(SOURCE_DIR "/tests/data/scans90-5000x5000.jpg");
    QByteArray bytes;
    ASSERT_TRUE(readPictureFile(path, &bytes).isEmpty());
    ASSERT_EQ(countJpegScans(bytes), 90);
    ASSERT_GT(90 * qint64(5000 * 5000), maxJpegScanPixels);
    const std::vector<IntakeStage> stages = takeInAll(path, QSize(150, 100));
    ASSERT_EQ(stages.size(), 1u);
    EXPECT_TRUE(stages[0].final);
    EXPECT_EQ(stages[0].loaded.failure, QStringLiteral("a JPEG of 90 scans over 25.0 megapixels is more decoding "
                                                       "work than the program takes (2000 megapixel-scans)"));
    EXPECT_TRUE(stages[0].loaded.picture->pixels.isNull());
}

// A decoder told to stop sees the end of the data at its next read.
TEST(StagedIntake, StoppedDecodeGivesNoPicture)
{
    QTemporaryDir dir;
    for (const char *format : {"PNG", "JPEG"}) {
        SCOPED_TRACE(format);
        const QString path = dir.filePath(QStringLiteral("picture.") + format);
        ASSERT_TRUE(gradient(400, 300).save(path, format));
        QByteArray bytes;
        ASSERT_TRUE(readPictureFile(path, &bytes).isEmpty());
        DecodeOptions options;
        options.stop = [] { return true; };
        const LoadedPicture stopped = decodePicture(bytes, options);
        EXPECT_FALSE(stopped.ok());
        EXPECT_TRUE(stopped.picture->pixels.isNull());
    }
}
