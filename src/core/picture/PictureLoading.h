#pragma once

#include "picture/Picture.h"

#include <QSize>
#include <functional>

// Pictures larger than this are refused before decoding: enough for
// 50-megapixel photos, small enough that a hostile header cannot exhaust memory.
constexpr qint64 maxPicturePixels = 80'000'000;

// JPEGs of more scans than this are refused before decoding. The common
// encoder's progressive script makes 10 scans for colour, 6 for grey, 14 for
// RGB and 18 for CMYK, and no file of the picture corpus has more than 14;
// TurboJPEG refuses more than 500, which still lets a crafted file of a few
// kilobytes keep the decoder busy for seconds.
constexpr int maxJpegScans = 100;

// A progressive JPEG costs the decoder a pass over every pixel for each scan,
// so its work is bounded by scans x pixels, not by a clock: the same file
// opens, or is refused, on every machine. This admits any picture within the
// pixel limit in the scans the common encoders write (18 at most), and a
// 20-megapixel picture of the most scans taken.
constexpr qint64 maxJpegScanPixels = 2'000'000'000;

// Lets the image readers allocate a picture of maxPicturePixels, above their
// own smaller default; the limit is the process's, so this is called once at
// start-up, before any picture is read.
void setPictureReadingLimits();

// What taking in a file gave: its picture, or an empty picture (size 0 x 0,
// no pixels) and the reason in plain words ("not a JPEG, PNG or TGA
// picture"), without the file's name.
struct LoadedPicture {
    PictureRef picture;
    QString failure; // empty when the picture is the file's

    bool ok() const { return failure.isEmpty(); }
};

// Decodes a JPEG, PNG or TGA file, told apart by their first bytes. Anything
// that is not a regular file holding a readable picture gives the empty
// picture and the reason; nothing here blocks on a special file.
LoadedPicture loadPicture(const QString &path);

// Reads a whole regular file into bytes, without blocking on a special file.
// Returns why it could not, in plain words, or an empty string.
QString readPictureFile(const QString &path, QByteArray *bytes);

// How a decode may be shortened or cut short.
struct DecodeOptions {
    // Given the picture's size as it stands, the least size it must be
    // decoded at: a larger JPEG is decoded at the smallest of its coded
    // scales (1/8 to 8/8) that holds it, and the picture's size stays the
    // full one. None, or an empty size: full resolution.
    std::function<QSize(QSize)> coarseAtLeast;
    // Asked while the decoder reads; once it answers true the decoder sees
    // the end of the data and the picture is given up.
    std::function<bool()> stop;
    // A PNG of 16 bits a channel gives its heights alone (see Picture): for
    // boards and toolpaths, which never show its colours.
    bool heightsOnly = false;
};

// Decodes a picture held in memory, as loadPicture does with a file's bytes.
LoadedPicture decodePicture(const QByteArray &bytes, const DecodeOptions &options = {});

// Takes in a file as loadPicture does, decoded as `options` say.
LoadedPicture loadPicture(const QString &path, const DecodeOptions &options);

// True when the bytes are a JPEG, the one kind that has a coarse decode.
bool isJpeg(const QByteArray &bytes);

// A picture with a nominal size and no content.
PictureRef makeEmptyPicture(Size size);
