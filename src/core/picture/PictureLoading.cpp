#include "picture/PictureLoading.h"

#include "picture/JpegScans.h"
#include "WidePng.h"
#include "system/RegularFile.h"

#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The largest file read into memory; no picture within the pixel limit needs more.
constexpr qint64 maxFileBytes = qint64(1) << 30;

const QString notAPictureReason = QStringLiteral("not a JPEG, PNG or TGA picture");

LoadedPicture refused(const QString &reason)
{
    return LoadedPicture{std::make_shared<const Picture>(), reason};
}

LoadedPicture pictureFromImage(QImage image, const char *kind, QSize nominal = QSize())
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return refused(QStringLiteral("damaged or unsupported %1 data").arg(QLatin1String(kind)));
    // In place where the formats allow it (a JPEG's RGB32 does): a 24-MP
    // photo is never held twice.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return refused(QStringLiteral("not enough memory to hold the picture"));
    auto picture = std::make_shared<Picture>();
    const QSize size = nominal.isValid() ? nominal : image.size();
    picture->size = Size{float(size.width()), float(size.height())};
    picture->pixels = std::move(image);
    return LoadedPicture{picture, QString()};
}

// Empty when the pixel count is one the program takes.
QString pixelCountProblem(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        return QStringLiteral("a picture with no pixels");
    if (width * height <= maxPicturePixels)
        return QString();
    const double megapixels = double(width) * double(height) / 1e6;
    const double whole = std::round(megapixels);
    const QString count = std::fabs(megapixels - whole) < 0.05 && whole > double(maxPicturePixels) / 1e6
                              ? QString::number(whole, 'f', 0)
                              : QString::number(megapixels, 'f', 1);
    return QStringLiteral("%1 megapixels is more than the %2 the program takes")
        .arg(count, QString::number(maxPicturePixels / 1'000'000));
}

bool startsWith(const QByteArray &bytes, const char *magic, int length)
{
    return bytes.size() >= length && std::memcmp(bytes.constData(), magic, size_t(length)) == 0;
}

// The bytes of a file, read by a decoder that can be told to stop: once
// `stop` says so, every read finds the end of the data, which every decoder
// takes as a file cut short.
class InterruptibleBuffer : public QIODevice {
public:
    InterruptibleBuffer(const QByteArray &bytes, const std::function<bool()> &stop) : bytes_(bytes), stop_(stop)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (stop_ && stop_())
            return -1;
        const qint64 count = std::min(maxSize, qint64(bytes_.size()) - pos());
        if (count <= 0)
            return 0;
        std::memcpy(data, bytes_.constData() + pos(), size_t(count));
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray &bytes_;
    const std::function<bool()> &stop_;
};

// The smallest coded scale n/8 of a JPEG of `stored` pixels that gives at
// least `need` (both as stored, before any turn), or 8 for the full size.
int coarseEighths(QSize stored, QSize need)
{
    for (int n = 1; n < 8; ++n) {
        if (stored.width() * n / 8 >= need.width() && stored.height() * n / 8 >= need.height())
            return n;
    }
    return 8;
}

// scans: how many passes over the pixels the data takes (a JPEG's scans).
LoadedPicture decodeWithReader(const QByteArray &bytes, const char *format, const char *kind,
                               const DecodeOptions &options, int scans = 1)
{
    InterruptibleBuffer buffer(bytes, options.stop);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(false);
    // The size as stored; a turn by a quarter (EXIF orientation) swaps the
    // sides of the picture as it stands.
    const QSize stored = reader.size();
    if (!stored.isValid())
        return refused(QStringLiteral("damaged or unsupported %1 data").arg(QLatin1String(kind)));
    if (const QString problem = pixelCountProblem(stored.width(), stored.height()); !problem.isEmpty())
        return refused(problem);
    // The full size counts even for a coarse decode, so that a file is never
    // shown coarse only to be refused whole.
    if (qint64(scans) * stored.width() * stored.height() > maxJpegScanPixels)
        return refused(QStringLiteral("a JPEG of %1 scans over %2 megapixels is more decoding work than the program "
                                      "takes (%3 megapixel-scans)")
                           .arg(QString::number(scans),
                                QString::number(double(stored.width()) * stored.height() / 1e6, 'f', 1),
                                QString::number(maxJpegScanPixels / 1'000'000)));
    const bool quarterTurn = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize standing = quarterTurn ? stored.transposed() : stored;
    QSize decoded = stored;
    const QSize atLeast = options.coarseAtLeast ? options.coarseAtLeast(standing) : QSize();
    if (!atLeast.isEmpty()) {
        const QSize need = quarterTurn ? atLeast.transposed() : atLeast;
        const int eighths = coarseEighths(stored, need);
        if (eighths < 8) {
            // Rounded down, the decoder's own scaling gives this size exactly
            // when the sides divide evenly, and one pixel more otherwise.
            decoded = QSize(std::max(1, stored.width() * eighths / 8), std::max(1, stored.height() * eighths / 8));
            reader.setScaledSize(decoded);
            // Below 50 the decoder takes its fast paths (integer DCT, plain
            // upsampling): right for a first look that the full picture
            // replaces.
            reader.setQuality(49);
        }
    }
    // The decoder leaves some pixels unwritten (the transparent ones of a
    // 16-bit PNG with a transparent colour; the missing part of a truncated
    // file), so it decodes into a picture that starts out transparent and
    // the result never depends on what the memory held before.
    QImage image(decoded, reader.imageFormat());
    if (!image.isNull())
        image.fill(Qt::transparent);
    if (!reader.read(&image) || (options.stop && options.stop()))
        return refused(QStringLiteral("damaged or unsupported %1 data").arg(QLatin1String(kind)));
    return pictureFromImage(std::move(image), kind, standing);
}

// A PNG of 16 bits a channel, read past Qt's reader, which would hold the
// whole picture at 8 bytes a pixel: the 8-bit pixels and the 16-bit heights.
LoadedPicture decodeWide(const QByteArray &bytes, QSize size, const DecodeOptions &options)
{
    if (const QString problem = pixelCountProblem(size.width(), size.height()); !problem.isEmpty())
        return refused(problem);
    auto picture = std::make_shared<Picture>();
    switch (decodeWidePng(bytes, options.stop, options.heightsOnly ? nullptr : &picture->pixels, &picture->heights)) {
    case WidePngOutcome::Decoded:
        break;
    case WidePngOutcome::Damaged:
        return refused(QStringLiteral("damaged or unsupported PNG data"));
    case WidePngOutcome::NoMemory:
        return refused(QStringLiteral("not enough memory to hold the picture"));
    }
    picture->size = Size{float(picture->heights->width), float(picture->heights->height)};
    return LoadedPicture{picture, QString()};
}

// TGA has no signature, so the 18-byte header must describe a kind this
// reader knows, and the file must hold every byte the header promises,
// before anything is allocated.
struct TgaHeader {
    int idLength, colorMapType, imageType;
    int colorMapFirst, colorMapLength, colorMapEntryBits;
    int width, height, bitsPerPixel, descriptor;
};

enum TgaImageType { TGA_MAPPED = 1, TGA_TRUE_COLOR = 2, TGA_GREY = 3, TGA_RLE = 8 };

unsigned little16(const unsigned char *p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

bool readTgaHeader(const QByteArray &bytes, TgaHeader &header)
{
    if (bytes.size() < 18)
        return false;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    header = TgaHeader{b[0], b[1], b[2], int(little16(b + 3)), int(little16(b + 5)), b[7],
                       int(little16(b + 12)), int(little16(b + 14)), b[16], b[17]};
    const int type = header.imageType & ~TGA_RLE;
    const int bits = header.bitsPerPixel;
    if (header.colorMapType > 1 || header.imageType > (TGA_GREY | TGA_RLE))
        return false;
    switch (type) {
    case TGA_MAPPED:
        if (header.colorMapType != 1 || header.colorMapLength == 0 || (bits != 8 && bits != 16))
            return false;
        if (header.colorMapEntryBits != 15 && header.colorMapEntryBits != 16 && header.colorMapEntryBits != 24 &&
            header.colorMapEntryBits != 32)
            return false;
        break;
    case TGA_TRUE_COLOR:
        if (bits != 15 && bits != 16 && bits != 24 && bits != 32)
            return false;
        break;
    case TGA_GREY: // 16 bits are grey and alpha
        if (bits != 8 && bits != 16)
            return false;
        break;
    default:
        return false;
    }
    return true;
}

enum class TgaAlpha { None, Straight, Premultiplied };

// The descriptor counts the attribute (alpha) bits of a pixel; a version 2
// footer may add that they are not alpha after all (a writer that leaves
// them zero or undefined), or that the colours are premultiplied.
TgaAlpha tgaAlpha(const QByteArray &bytes, const TgaHeader &header)
{
    if ((header.descriptor & 0x0F) == 0)
        return TgaAlpha::None;
    static const char signature[] = "TRUEVISION-XFILE.";
    const qint64 size = bytes.size();
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    if (size < 18 + 26 || std::memcmp(b + size - 18, signature, sizeof signature) != 0)
        return TgaAlpha::Straight;
    const qint64 extension = qint64(little16(b + size - 26)) | qint64(little16(b + size - 24)) << 16;
    if (extension < 18 || extension + 495 > size - 26)
        return TgaAlpha::Straight;
    switch (b[extension + 494]) {
    case 3:
        return TgaAlpha::Straight;
    case 4:
        return TgaAlpha::Premultiplied;
    default:
        return TgaAlpha::None;
    }
}

// One stored colour: 16-bit words are A1 R5 G5 B5, wider ones B G R (A).
QRgb tgaColor(const unsigned char *p, int bytes, bool grey, bool useAlpha)
{
    if (grey)
        return qRgba(p[0], p[0], p[0], bytes == 2 && useAlpha ? p[1] : 255);
    if (bytes == 2) {
        const unsigned v = little16(p);
        const auto widen = [](unsigned c) { return int(c << 3 | c >> 2); };
        return qRgba(widen(v >> 10 & 31), widen(v >> 5 & 31), widen(v & 31), useAlpha && !(v & 0x8000) ? 0 : 255);
    }
    return qRgba(p[2], p[1], p[0], bytes == 4 && useAlpha ? p[3] : 255);
}

QImage decodeTgaPixels(const QByteArray &bytes, const TgaHeader &header)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const unsigned char *end = b + bytes.size();
    const int type = header.imageType & ~TGA_RLE;
    const bool rle = header.imageType & TGA_RLE;
    const int width = header.width;
    const int height = header.height;
    const int pixelBytes = (header.bitsPerPixel + 7) / 8;
    const int entryBytes = (header.colorMapEntryBits + 7) / 8;
    // A colour map is skipped when the pixels do not index it.
    const qint64 mapOffset = 18 + header.idLength;
    const qint64 mapBytes = header.colorMapType ? qint64(header.colorMapLength) * entryBytes : 0;
    const qint64 dataOffset = mapOffset + mapBytes;
    const qint64 pixelCount = qint64(width) * height;
    // A run-length packet gives at most 128 pixels for 1 + pixelBytes bytes.
    const qint64 leastData = rle ? (pixelCount + 127) / 128 * (1 + pixelBytes) : pixelCount * pixelBytes;
    if (dataOffset + leastData > bytes.size())
        return {};

    const TgaAlpha alpha = tgaAlpha(bytes, header);
    const bool useAlpha = alpha != TgaAlpha::None;
    std::vector<QRgb> colorMap;
    if (type == TGA_MAPPED) {
        colorMap.resize(size_t(header.colorMapLength));
        for (size_t n = 0; n < colorMap.size(); n++)
            colorMap[n] = tgaColor(b + mapOffset + qint64(n) * entryBytes, entryBytes, false, useAlpha);
    }
    // Every stored pixel is checked: an index outside the map makes the file unusable.
    const auto color = [&](const unsigned char *p, QRgb &out) {
        if (type != TGA_MAPPED) {
            out = tgaColor(p, pixelBytes, type == TGA_GREY, useAlpha);
            return true;
        }
        const qint64 index = qint64(pixelBytes == 1 ? p[0] : little16(p)) - header.colorMapFirst;
        if (index < 0 || index >= qint64(colorMap.size()))
            return false;
        out = colorMap[size_t(index)];
        return true;
    };

    QImage image(width, height, alpha == TgaAlpha::Premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                                   : QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    // Pixels are stored row by row from the origin corner the descriptor names.
    const bool topFirst = header.descriptor & 0x20;
    const bool rightFirst = header.descriptor & 0x10;
    int row = 0, column = 0;
    QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(topFirst ? 0 : height - 1));
    const auto put = [&](QRgb c) {
        line[rightFirst ? width - 1 - column : column] = c;
        if (++column == width && ++row < height) {
            column = 0;
            line = reinterpret_cast<QRgb *>(image.scanLine(topFirst ? row : height - 1 - row));
        }
    };

    const unsigned char *in = b + dataOffset;
    qint64 done = 0;
    while (done < pixelCount) {
        // Packets may run across the end of a row; one running past the last
        // pixel is cut short.
        qint64 count = pixelCount;
        bool repeat = false;
        if (rle) {
            if (in == end)
                return {};
            count = (*in & 0x7F) + 1;
            repeat = *in & 0x80;
            in++;
        }
        count = std::min(count, pixelCount - done);
        if (end - in < (repeat ? 1 : count) * pixelBytes)
            return {};
        QRgb c = 0;
        if (repeat) {
            if (!color(in, c))
                return {};
            in += pixelBytes;
            for (qint64 n = 0; n < count; n++)
                put(c);
        } else {
            for (qint64 n = 0; n < count; n++, in += pixelBytes) {
                if (!color(in, c))
                    return {};
                put(c);
            }
        }
        done += count;
    }
    if (alpha == TgaAlpha::Premultiplied) {
        // Colour above alpha is not a premultiplied colour; keep it in range.
        for (int y = 0; y < height; y++) {
            auto *p = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; x++) {
                const int a = qAlpha(p[x]);
                p[x] = qRgba(std::min(qRed(p[x]), a), std::min(qGreen(p[x]), a), std::min(qBlue(p[x]), a), a);
            }
        }
    }
    return image;
}

} // namespace

bool isJpeg(const QByteArray &bytes)
{
    return startsWith(bytes, "\xFF\xD8\xFF", 3);
}

LoadedPicture decodePicture(const QByteArray &bytes, const DecodeOptions &options)
{
    if (isJpeg(bytes)) {
        const int scans = countJpegScans(bytes);
        if (scans > maxJpegScans)
            return refused(QStringLiteral("a JPEG of %1 scans is more than the %2 the program takes")
                               .arg(QString::number(scans), QString::number(maxJpegScans)));
        return decodeWithReader(bytes, "jpeg", "JPEG", options, std::max(scans, 1));
    }
    if (const QSize wide = widePngSize(bytes); wide.isValid())
        return decodeWide(bytes, wide, options);
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n", 8))
        return decodeWithReader(bytes, "png", "PNG", options);
    // TGA has no signature: a header of no kind this reader knows means the
    // file is no picture at all.
    TgaHeader header;
    if (!readTgaHeader(bytes, header))
        return refused(notAPictureReason);
    if (const QString problem = pixelCountProblem(header.width, header.height); !problem.isEmpty())
        return refused(problem);
    return pictureFromImage(decodeTgaPixels(bytes, header), "TGA");
}

QString readPictureFile(const QString &path, QByteArray *bytes)
{
    bytes->clear();
    if (path.isEmpty())
        return QStringLiteral("no file named");
    const FileCheck check = readRegularFile(path, maxFileBytes, bytes);
    switch (check.kind) {
    case FileKind::Regular:
        return QString();
    case FileKind::Missing:
        return QStringLiteral("no such file");
    case FileKind::Folder:
        return QStringLiteral("a folder, not a picture");
    case FileKind::Fifo:
    case FileKind::Device:
    case FileKind::Socket:
        return QStringLiteral("not a regular file");
    case FileKind::TooLarge:
        return QStringLiteral("more than the %1 the program reads").arg(sizeInWords(maxFileBytes));
    case FileKind::Unreadable:
        break;
    }
    return QStringLiteral("cannot be read (%1)").arg(check.systemError);
}

LoadedPicture loadPicture(const QString &path, const DecodeOptions &options)
{
    QByteArray bytes;
    const QString failure = readPictureFile(path, &bytes);
    return failure.isEmpty() ? decodePicture(bytes, options) : refused(failure);
}

LoadedPicture loadPicture(const QString &path)
{
    return loadPicture(path, DecodeOptions());
}

PictureRef makeEmptyPicture(Size size)
{
    auto picture = std::make_shared<Picture>();
    picture->size = size;
    return picture;
}

void setPictureReadingLimits()
{
    QImageReader::setAllocationLimit(int(maxPicturePixels * 4 / (1024 * 1024)) + 64);
}
