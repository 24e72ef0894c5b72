#pragma once

#include "platform/Picture.h"

// Pictures larger than this are refused before decoding: enough for
// 50-megapixel photos, small enough that a hostile header cannot exhaust memory.
constexpr qint64 maxPicturePixels = 80'000'000;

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

// Decodes a picture held in memory, as loadPicture does with a file's bytes.
LoadedPicture decodePicture(const QByteArray &bytes);

// A picture with a nominal size and no content.
PictureRef makeEmptyPicture(Size size);
