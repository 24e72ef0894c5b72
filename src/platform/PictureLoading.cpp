/*
 * Turns a file or bytes into a picture in premultiplied ARGB32, choosing the decoder from the
 * first bytes. JPEG and PNG go through Qt's image reader, and anything else is tried as TGA with
 * the bundled decoder once its header checks out. Sizes are checked against the pixel limit before
 * pixels are decoded. loadPicture reads the file itself and hands the bytes to decodePicture;
 * failures give a fresh empty picture rather than null.
 */
#include "platform/PictureLoading.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_THREAD_LOCALS
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// The largest file read into memory; no picture within the pixel limit needs more.
constexpr qint64 maxFileBytes = qint64(1) << 30;

PictureRef notAPicture()
{
    // Each call makes a new empty picture, so callers never get a null pointer.
    return std::make_shared<const Picture>();
}

PictureRef pictureFromImage(QImage image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return notAPicture();
    auto picture = std::make_shared<Picture>();
    // One pixel layout for every picture, whatever format the decoder produced.
    picture->pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (picture->pixels.isNull()) // out of memory while converting
        return notAPicture();
    picture->size = Size{float(picture->pixels.width()), float(picture->pixels.height())};
    return picture;
}

bool withinPixelLimit(qint64 width, qint64 height)
{
    // Multiplied in 64 bits, so large sides cannot overflow: 10000 x 9000 = 90,000,000 is over
    // 80,000,000 and is refused.
    return width > 0 && height > 0 && width * height <= maxPicturePixels;
}

bool startsWith(const QByteArray &bytes, const char *magic, int length)
{
    return bytes.size() >= length && std::memcmp(bytes.constData(), magic, size_t(length)) == 0;
}

PictureRef decodeWithReader(const QByteArray &bytes, const char *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The limit is in megabytes and process-wide: 80,000,000 x 4 / 1,048,576 is 305 in integer
    // division, plus 64 gives 369.
    QImageReader::setAllocationLimit(int(maxPicturePixels * 4 / (1024 * 1024)) + 64);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    // Decoding is held to the format chosen from the magic bytes.
    reader.setDecideFormatFromContent(false);
    // The size comes from the header alone, so an oversized or unreadable picture (size -1) is
    // refused before any pixels are allocated.
    const QSize size = reader.size();
    if (!withinPixelLimit(size.width(), size.height()))
        return notAPicture();
    return pictureFromImage(reader.read());
}

// TGA has no signature: its 18-byte header has to make sense before the
// decoder sees it.
struct TgaHeader {
    int idLength, colorMapType, imageType;
    int colorMapLength, colorMapEntryBits;
    int width, height, bitsPerPixel, descriptor;
};

bool readTgaHeader(const QByteArray &bytes, TgaHeader &header)
{
    if (bytes.size() < 18)
        return false;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    // Fields are little-endian: width bytes 0x80 0x02 give 640.
    header = TgaHeader{b[0], b[1], b[2], b[5] | b[6] << 8, b[7], b[12] | b[13] << 8, b[14] | b[15] << 8, b[16], b[17]};
    // Clearing bit 3 folds the run-length types 9, 10 and 11 onto 1, 2 and 3.
    const int baseType = header.imageType & ~8;
    if (header.colorMapType > 1 || (baseType != 1 && baseType != 2 && baseType != 3))
        return false;
    if (baseType == 1 && (header.colorMapType != 1 || header.bitsPerPixel != 8 || header.colorMapLength == 0))
        return false;
    if (baseType == 2 && header.bitsPerPixel != 15 && header.bitsPerPixel != 16 && header.bitsPerPixel != 24 &&
        header.bitsPerPixel != 32)
        return false;
    if (baseType == 3 && header.bitsPerPixel != 8 && header.bitsPerPixel != 16)
        return false;
    // Two-byte sides reach 65535 at most; zero sides fail here too.
    return withinPixelLimit(header.width, header.height);
}

PictureRef decodeTga(const QByteArray &bytes)
{
    TgaHeader header;
    if (!readTgaHeader(bytes, header))
        return notAPicture();
    int width = 0, height = 0, channels = 0;
    // Four channels are asked for, so the output is RGBA whatever the file's depth; channels
    // receives the file's own count.
    stbi_uc *pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(bytes.constData()), int(bytes.size()),
                                            &width, &height, &channels, 4);
    if (!pixels)
        return notAPicture();
    // If this allocation fails, the image stays null and the copy is skipped. The decoder's buffer
    // is still freed, and pictureFromImage then gives the empty picture.
    QImage image(width, height, QImage::Format_RGBA8888);
    if (!image.isNull()) {
        for (int y = 0; y < height; y++)
            std::memcpy(image.scanLine(y), pixels + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    }
    stbi_image_free(pixels);
    // The decoder turns bottom-up files upright but ignores a right-to-left origin.
    if (header.descriptor & 0x10)
        image = image.mirrored(true, false);
    return pictureFromImage(std::move(image));
}

} // namespace

PictureRef decodePicture(const QByteArray &bytes)
{
    if (startsWith(bytes, "\xFF\xD8\xFF", 3))
        return decodeWithReader(bytes, "jpeg");
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n", 8))
        return decodeWithReader(bytes, "png");
    return decodeTga(bytes);
}

PictureRef loadPicture(const QString &path)
{
    // Opened without blocking and read only when it is a regular file: a
    // FIFO or a device must never stall the event loop, and a directory has
    // nothing to read.
    if (path.isEmpty())
        return notAPicture();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return notAPicture();
    QByteArray bytes;
    struct stat status;
    // Type and size come from the open descriptor, so they describe the very file that is read.
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= maxFileBytes;
    if (ok) {
        bytes.resize(qsizetype(status.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            // A read interrupted by a signal is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            // End of file (0) or any other error ends the read with what has arrived so far.
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(done); // a file cut short while we read it
    }
    ::close(fd);
    // Decoding starts only after the descriptor is closed.
    return ok ? decodePicture(bytes) : notAPicture();
}

PictureRef makeEmptyPicture(Size size)
{
    // No pixels are allocated; the size is only nominal.
    auto picture = std::make_shared<Picture>();
    picture->size = size;
    return picture;
}
