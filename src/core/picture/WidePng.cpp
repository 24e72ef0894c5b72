#include "WidePng.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The file's bytes as libpng reads them. Once `stop` says so, or the data
// runs out, the read fails as a file cut short does.
struct Source {
    const unsigned char *data;
    size_t size;
    size_t at;
    const std::function<bool()> *stop;
};

void readBytes(png_structp png, png_bytep out, size_t length)
{
    auto *source = static_cast<Source *>(png_get_io_ptr(png));
    if ((*source->stop && (*source->stop)()) || source->size - source->at < length)
        png_error(png, "cut short");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

[[noreturn]] void fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// libpng reports an error by a long jump back to the setjmp of the function
// that called it. The two functions that call it hold nothing with a
// destructor: every buffer lives in decodeWidePng, which no jump leaves.

// Reads the header and asks for four channels of 16 bits (alpha from a
// transparent colour, or opaque), whatever the file's colour type.
bool readHeader(png_structp png, png_infop info, png_uint_32 *width, png_uint_32 *height, bool *interlaced)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, width, height, &depth, &colour, &interlace, nullptr, nullptr);
    if (depth != 16)
        return false;
    const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparentColour)
        png_set_tRNS_to_alpha(png);
    if (!(colour & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    if (!(colour & PNG_COLOR_MASK_ALPHA) && !transparentColour)
        png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    *interlaced = interlace != PNG_INTERLACE_NONE;
    return png_get_channels(png, info) == 4 && png_get_rowbytes(png, info) == size_t(*width) * 8;
}

// Big-endian 16-bit samples, as the file stores them.
inline uint32_t sample(const unsigned char *p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

// x / 65535 and x / 257, rounded, the way Qt premultiplies a 16-bit colour
// and takes it to 8 bits: so a picture's colours are those Qt's own reader
// gives.
inline uint32_t over65535(uint32_t x)
{
    return (x + (x >> 16) + 0x8000u) >> 16;
}

inline uint32_t over257(uint32_t x)
{
    x += 0x80u;
    return (x - (x >> 8)) >> 8;
}

struct Target {
    QImage *image; // where the 8-bit pixels go; none when only the heights are wanted
    uint16_t *heights;
    png_uint_32 width;
    png_uint_32 height;
    bool interlaced;
    uint32_t *pixels = nullptr; // the image's, once a pixel not opaque grey has come
    bool noMemory = false;
};

bool opaqueGrey(const unsigned char *in)
{
    return std::memcmp(in, in + 2, 2) == 0 && std::memcmp(in, in + 4, 2) == 0 && in[6] == 0xFF && in[7] == 0xFF;
}

// The 8-bit pixels, begun at the first pixel not opaque grey: every pixel
// put before it was, and takes its colour from its height.
bool startPixels(Target &to)
{
    *to.image = QImage(int(to.width), int(to.height), QImage::Format_ARGB32_Premultiplied);
    if (to.image->isNull())
        return false;
    for (png_uint_32 y = 0; y < to.height; ++y) {
        auto *line = reinterpret_cast<uint32_t *>(to.image->scanLine(int(y)));
        const uint16_t *heights = to.heights + size_t(y) * size_t(to.width);
        for (png_uint_32 x = 0; x < to.width; ++x) {
            const uint32_t grey = greyOfHeight(heights[x]);
            line[x] = 0xFF000000u | grey << 16 | grey << 8 | grey;
        }
    }
    to.pixels = reinterpret_cast<uint32_t *>(to.image->bits());
    return true;
}

// `count` RGBA pixels of 16 bits into row y, from column x0 every `step`.
void putRow(const unsigned char *in, png_uint_32 count, Target &to, png_uint_32 y, png_uint_32 x0,
            png_uint_32 step)
{
    uint16_t *heights = to.heights + size_t(y) * size_t(to.width);
    png_uint_32 n = 0, x = x0;
    if (!to.pixels) {
        // Opaque grey is its own height, until pixels are wanted.
        for (; n < count && (!to.image || opaqueGrey(in)); ++n, x += step, in += 8)
            heights[x] = uint16_t(over65535(sample(in + 2) * sample(in + 6)));
        if (n == count)
            return;
        if (!startPixels(to)) {
            to.noMemory = true;
            return;
        }
    }
    const size_t wordsPerRow = size_t(to.image->bytesPerLine()) / 4;
    uint32_t *pixels = to.pixels + size_t(y) * wordsPerRow;
    for (; n < count; ++n, x += step, in += 8) {
        const uint32_t a = sample(in + 6);
        const uint32_t r = over65535(sample(in) * a);
        const uint32_t g = over65535(sample(in + 2) * a);
        const uint32_t b = over65535(sample(in + 4) * a);
        pixels[x] = over257(a) << 24 | over257(r) << 16 | over257(g) << 8 | over257(b);
        heights[x] = uint16_t(g);
    }
}

// Every row, pass by pass for an interlaced file (each pass's pixels put
// where they stand, so no whole 16-bit picture is held), then the end.
bool readRows(png_structp png, png_infop info, unsigned char *row, Target &to)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int passes = to.interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const png_uint_32 columns = to.interlaced ? PNG_PASS_COLS(to.width, pass) : to.width;
        const png_uint_32 rows = to.interlaced ? PNG_PASS_ROWS(to.height, pass) : to.height;
        if (columns == 0 || rows == 0)
            continue; // an empty pass has no data
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(png, row, nullptr);
            if (to.interlaced)
                putRow(row, columns, to, PNG_ROW_FROM_PASS_ROW(r, pass), PNG_COL_FROM_PASS_COL(0, pass),
                       png_uint_32(1) << PNG_PASS_COL_SHIFT(pass));
            else
                putRow(row, columns, to, r, 0, 1);
            if (to.noMemory)
                return false;
        }
    }
    png_read_end(png, info);
    return true;
}

struct ReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

uint32_t big32(const QByteArray &bytes, int at)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData()) + at;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

} // namespace

QSize widePngSize(const QByteArray &bytes)
{
    // The signature, then the header chunk, which must come first: its
    // width, height and bit depth.
    if (bytes.size() < 33 || std::memcmp(bytes.constData(), "\x89PNG\r\n\x1A\n", 8) != 0 ||
        std::memcmp(bytes.constData() + 12, "IHDR", 4) != 0 || bytes[24] != 16)
        return QSize();
    const uint32_t width = big32(bytes, 16);
    const uint32_t height = big32(bytes, 20);
    if (width > uint32_t(PNG_UINT_31_MAX) || height > uint32_t(PNG_UINT_31_MAX))
        return QSize();
    return QSize(int(width), int(height));
}

WidePngOutcome decodeWidePng(const QByteArray &bytes, const std::function<bool()> &stop, QImage *pixels,
                             std::shared_ptr<const HeightPlane> *heights)
{
    Source source{reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()), 0, &stop};
    ReadStruct read;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignoreWarning);
    if (!read.png)
        return WidePngOutcome::NoMemory;
    read.info = png_create_info_struct(read.png);
    if (!read.info)
        return WidePngOutcome::NoMemory;
    png_set_read_fn(read.png, &source, readBytes);

    png_uint_32 width = 0, height = 0;
    bool interlaced = false;
    if (!readHeader(read.png, read.info, &width, &height, &interlaced))
        return WidePngOutcome::Damaged;
    auto plane = std::make_shared<HeightPlane>();
    std::vector<unsigned char> row;
    try {
        plane->values.resize(size_t(width) * size_t(height));
        row.resize(size_t(width) * 8);
    } catch (const std::bad_alloc &) {
        return WidePngOutcome::NoMemory;
    }
    plane->width = int(width);
    plane->height = int(height);
    QImage image;
    Target target{pixels ? &image : nullptr, plane->values.data(), width, height, interlaced};
    if (!readRows(read.png, read.info, row.data(), target))
        return target.noMemory ? WidePngOutcome::NoMemory : WidePngOutcome::Damaged;
    if (stop && stop())
        return WidePngOutcome::Damaged;
    if (pixels)
        *pixels = std::move(image);
    *heights = std::move(plane);
    return WidePngOutcome::Decoded;
}
