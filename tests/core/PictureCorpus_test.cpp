// Every file of the third-party picture corpus through decoding, resampling
// and the mesh builder, against the expectations of CorpusExpectations.h.

#include "picture/PictureResampling.h"
#include "CorpusExpectations.h"
#include "mesh/GridMesh.h"
#include "picture/PictureLoading.h"

#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

QByteArray fileBytes(const QString &name)
{
    QFile file(corpusPath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned byteAt(const QByteArray &bytes, int at)
{
    return static_cast<unsigned char>(bytes.at(at));
}

// The pixel size a PNG or TGA header declares; invalid for other files.
QSize declaredSize(const QString &name)
{
    const QByteArray bytes = fileBytes(name);
    if (name.endsWith(QLatin1String(".png")) && bytes.size() >= 24) {
        const auto big32 = [&](int at) {
            return int(byteAt(bytes, at) << 24 | byteAt(bytes, at + 1) << 16 | byteAt(bytes, at + 2) << 8 |
                       byteAt(bytes, at + 3));
        };
        return QSize(big32(16), big32(20));
    }
    if (name.endsWith(QLatin1String(".tga")) && bytes.size() >= 18)
        return QSize(int(byteAt(bytes, 12) | byteAt(bytes, 13) << 8), int(byteAt(bytes, 14) | byteAt(bytes, 15) << 8));
    return QSize();
}

QImage turned(const QImage &image, Turn turn)
{
    switch (turn) {
    case Turn::Mirror:
        return image.mirrored(true, false);
    case Turn::Flip:
        return image.mirrored(false, true);
    case Turn::HalfTurn:
        return image.mirrored(true, true);
    case Turn::None:
        break;
    }
    return image;
}

// Largest and mean difference over the four premultiplied channels.
struct Difference {
    int largest = 0;
    double mean = 0.0;
};

Difference difference(const QImage &a, const QImage &b)
{
    Difference result;
    double sum = 0.0;
    for (int y = 0; y < a.height(); y++) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); x++) {
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = std::abs(int(p[x] >> shift & 0xFF) - int(q[x] >> shift & 0xFF));
                result.largest = std::max(result.largest, d);
                sum += d;
            }
        }
    }
    result.mean = sum / (4.0 * a.width() * a.height());
    return result;
}

// What the rebuild makes of a picture: heightmap, thumbnail, a detail part
// and the mesh, every height a number between the deepest cut and the top.
void expectResamplesAndMeshes(const Picture &picture)
{
    const std::shared_ptr<const PictureLevels> levels = buildPictureLevels(picture);
    const BitmapPtr heightmap = bitmapFromImage(*levels, 48, 32);
    ASSERT_TRUE(heightmap);
    EXPECT_TRUE(powerOf2BitmapFromImage(*levels, 256));
    EXPECT_TRUE(bitmapFromPartialImage(*levels, Rect{0.0f, 0.0f, 1.0f, 1.0f}, 16, 16));
    GridMesh *mesh = createMesh(heightmap->data.data(), heightmap->width, heightmap->height,
                              heightmap->bytesPerRow / 4, -3.0f, -2.0f, 0.125f, 0.125f, 0, MeshEdge::Nearest, 1.0f);
    ASSERT_NE(mesh, nullptr);
    for (int n = 0; n < mesh->width * mesh->height; n++) {
        const float z = mesh->vertices()[n].z;
        if (!(z >= 0.0f && z <= 1.0f)) {
            ADD_FAILURE() << "vertex " << n << " height " << z;
            break;
        }
    }
    freeMeshAt(&mesh);
}

// The colours a picture shows at its own size: its pixels, or the grey the
// resampler gives heights held alone.
QImage shownPixels(const Picture &picture)
{
    if (!picture.pixels.isNull() || !picture.heights)
        return picture.pixels;
    const int w = picture.heights->width, h = picture.heights->height;
    const BitmapPtr own = bitmapFromImage(*buildPictureLevels(picture), w, h);
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = own->pixel(x, y);
            image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
        }
    return image;
}

} // namespace

TEST(PictureCorpus, EveryFileGivesItsExpectedPicture)
{
    const QStringList names = corpusPictures();
    ASSERT_GE(names.size(), 323) << "corpus not found at " << corpusDir().toStdString();
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const Expectation expectation = expectationFor(name);
        ASSERT_NE(expectation.rule, nullptr) << "no expectation for this file";
        const PictureRef picture = loadPicture(corpusPath(name)).picture;
        const QImage pixels = shownPixels(*picture);

        switch (expectation.rule->outcome) {
        case Outcome::Placeholder:
            EXPECT_EQ(picture->size, (Size{0.0f, 0.0f}));
            EXPECT_TRUE(pixels.isNull());
            continue;
        case Outcome::Either:
            if (pixels.isNull()) {
                EXPECT_EQ(picture->size, (Size{0.0f, 0.0f}));
                continue;
            }
            break;
        case Outcome::Picture:
            ASSERT_FALSE(pixels.isNull());
            break;
        }
        EXPECT_EQ(pixels.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(picture->size, (Size{float(pixels.width()), float(pixels.height())}));
        const QSize declared = declaredSize(name);
        if (declared.isValid() && expectation.rule->outcome == Outcome::Picture) {
            EXPECT_EQ(pixels.size(), declared);
        }
        expectResamplesAndMeshes(*picture);

        if (expectation.reference.isEmpty())
            continue;
        const Expectation ofReference = expectationFor(expectation.reference);
        ASSERT_TRUE(ofReference.rule && ofReference.rule->outcome == Outcome::Picture)
            << "reference " << expectation.reference.toStdString();
        const PictureRef reference = loadPicture(corpusPath(expectation.reference)).picture;
        const QImage want = turned(shownPixels(*reference), expectation.rule->turn);
        ASSERT_EQ(pixels.size(), want.size()) << "reference " << expectation.reference.toStdString();
        const Difference d = difference(pixels, want);
        EXPECT_LE(d.largest, expectation.rule->maxDifference) << "against " << expectation.reference.toStdString();
        EXPECT_LE(d.mean, expectation.rule->meanDifference) << "against " << expectation.reference.toStdString();
    }
}

// The kinds named by the headers of the TGA files whose pixels the table
// checks against another file: every kind a TGA may be must be among them.
TEST(PictureCorpus, TableChecksThePixelsOfEveryTgaKind)
{
    std::set<std::string> kinds;
    for (const QString &name : corpusPictures()) {
        if (!name.endsWith(QLatin1String(".tga")) || expectationFor(name).reference.isEmpty())
            continue;
        const QByteArray header = fileBytes(name).left(18);
        ASSERT_EQ(header.size(), 18);
        const unsigned type = byteAt(header, 2);
        const unsigned bits = byteAt(header, 16);
        const unsigned descriptor = byteAt(header, 17);
        kinds.insert(type & 8 ? "run-length" : "raw");
        kinds.insert((type & 3) == 1 ? "colour-mapped" : (type & 3) == 2 ? "true colour" : "grey");
        if ((type & 3) == 1)
            kinds.insert("map of " + std::to_string(byteAt(header, 7)) + " bits");
        else
            kinds.insert(std::to_string(bits) + " bits");
        kinds.insert(std::string(descriptor & 0x20 ? "top" : "bottom") + (descriptor & 0x10 ? " right" : " left"));
        if (byteAt(header, 0) > 0)
            kinds.insert("image ID");
        if (byteAt(header, 1) == 1 && (type & 3) != 1)
            kinds.insert("unused colour map");
    }
    for (const char *kind : {"raw", "run-length", "colour-mapped", "true colour", "grey", "map of 15 bits",
                             "map of 16 bits", "map of 24 bits", "8 bits", "16 bits", "24 bits", "32 bits",
                             "bottom left", "bottom right", "top left", "top right", "image ID",
                             "unused colour map"})
        EXPECT_TRUE(kinds.count(kind)) << kind;
}

// Relations between files cannot show which way up a picture is: these
// files show it by their content.
TEST(PictureCorpus, PicturesStandTheRightWayUp)
{
    // Quadrants labelled Red, Green, Blue and Black, stored from the bottom left.
    const PictureRef quadrants = loadPicture(corpusPath("tga/pillow/rgb32rle.tga")).picture;
    ASSERT_FALSE(quadrants->pixels.isNull());
    const QImage &q = quadrants->pixels;
    EXPECT_EQ(q.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(q.pixel(q.width() - 5, 5), qRgb(0, 255, 0));
    EXPECT_EQ(q.pixel(5, q.height() - 5), qRgb(0, 0, 255));

    // Grey run-length packets running across rows: stored bottom row first
    // as 00 FF | FF 00.
    const PictureRef packets = loadPicture(corpusPath("tga/pillow/cross_scan_line.tga")).picture;
    ASSERT_EQ(packets->pixels.size(), QSize(2, 2));
    EXPECT_EQ(packets->pixels.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(packets->pixels.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(packets->pixels.pixel(0, 1), qRgb(0, 0, 0));
    EXPECT_EQ(packets->pixels.pixel(1, 1), qRgb(255, 255, 255));

    // Stored 2 x 1 with EXIF orientation 8 (turned a quarter).
    EXPECT_EQ(loadPicture(corpusPath("jpeg/pillow/orientation_rectangle.jpg")).picture->size, (Size{1.0f, 2.0f}));
}

// Pixels index a map whose first entry is number 39: a permutation of its 72
// entries, which make a smooth gradient.
TEST(PictureCorpus, ColourMapStartingAtAnOffset)
{
    const PictureRef picture = loadPicture(corpusPath("tga/truevision-suite/cmap_offset.tga")).picture;
    ASSERT_EQ(picture->pixels.size(), QSize(12, 6));
    const QImage &image = picture->pixels;
    std::set<QRgb> colours;
    for (int y = 0; y < 6; y++) {
        for (int x = 0; x < 12; x++) {
            colours.insert(image.pixel(x, y));
            for (const QPoint next : {QPoint(x + 1, y), QPoint(x, y + 1)}) {
                if (image.valid(next)) {
                    EXPECT_LE(difference(image.copy(x, y, 1, 1), image.copy(next.x(), next.y(), 1, 1)).largest, 64)
                        << x << "," << y;
                }
            }
        }
    }
    EXPECT_EQ(colours.size(), 72u);
}

// A 16-bit pixel's top bit is its alpha when the descriptor counts one
// attribute bit: set is opaque, clear is transparent.
TEST(PictureCorpus, SixteenBitTgaAlphaBit)
{
    const PictureRef withAlpha = loadPicture(corpusPath("tga/truevision-suite/b5-attrib.tga")).picture;
    const PictureRef opaque = loadPicture(corpusPath("tga/truevision-suite/b5-noattrib.tga")).picture;
    ASSERT_EQ(withAlpha->pixels.size(), QSize(4, 4));
    ASSERT_EQ(opaque->pixels.size(), QSize(4, 4));
    int shown = 0;
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            const QRgb pixel = withAlpha->pixels.pixel(x, y);
            EXPECT_EQ(qAlpha(opaque->pixels.pixel(x, y)), 255);
            if (qAlpha(pixel) == 255) {
                EXPECT_EQ(pixel, opaque->pixels.pixel(x, y));
                shown++;
            } else {
                EXPECT_EQ(pixel, 0u) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(shown, 8); // the file sets the bit in half of its pixels

    // 0x541F (bit clear) and 0x83EA (bit set, 0 / 31 / 10 in five bits).
    const PictureRef pair = loadPicture(corpusPath("tga/pillow/rgba16.tga")).picture;
    ASSERT_EQ(pair->pixels.size(), QSize(2, 1));
    EXPECT_EQ(pair->pixels.pixel(0, 0), 0u);
    EXPECT_EQ(pair->pixels.pixel(1, 0), qRgb(0, 255, 82));
}
