/*
 * Checks countJpegScans, which reads a byte array's JPEG markers and counts the scans of the first
 * picture only. The cases cover a baseline picture saved by Qt, progressive pictures from the test
 * support, stuffed and restart bytes inside coded data, and input that ends early or holds no
 * markers.
 */
#include "TestSupport.h"
#include "picture/JpegScans.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

TEST(JpegScans, CountsTheScansOfTheFirstPictureFromItsMarkers)
{
    QByteArray baseline;
    QBuffer buffer(&baseline);
    buffer.open(QIODevice::WriteOnly);
    QImage(40, 24, QImage::Format_RGB32).save(&buffer, "JPG");
    // Coded data holds 0xFF only before 0x00 (a data byte), a restart marker
    // or a marker (after any number of fill bytes).
    const QByteArray scan = QByteArray::fromHex("FFDA0008010100003F00");
    // tricky holds three copies of scan yet counts 2, because the third copy lies after the bytes
    // that end the first picture.
    const QByteArray tricky = "\xFF\xD8" + scan + QByteArray::fromHex("12FF0034FFD356FFFF") + scan +
                              QByteArray::fromHex("78FFD9") + scan;
    const QByteArray ten = progressiveJpeg(10);
    const struct {
        const char *what;
        QByteArray bytes;
        int scans;
    } cases[] = {
        {"baseline", baseline, 1},
        {"progressive", ten, 10},
        {"thousands", progressiveJpeg(3000), 3000},
        {"a second picture after the first", ten + progressiveJpeg(5), 10},
        {"stuffing, restarts and fill bytes", tricky, 2},
        {"cut short after five scans", ten.left(ten.size() - 2 - 5 * 12), 5},
        {"a length running past the end", QByteArray::fromHex("FFD8FFE0FFFF00"), 0},
        {"no markers at all", QByteArray(100, 'x'), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(countJpegScans(c.bytes), c.scans);
    }
}
