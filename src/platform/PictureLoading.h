#pragma once

#include "platform/Picture.h"

// Pictures larger than this are refused before decoding: enough for
// 50-megapixel photos, small enough that a hostile header cannot exhaust memory.
constexpr qint64 maxPicturePixels = 80'000'000;

// Decodes a JPEG, PNG or TGA file, told apart by their first bytes. Anything
// that is not a regular file holding a readable picture gives a picture of
// size 0 x 0 and no pixels; nothing here blocks on a special file.
PictureRef loadPicture(const QString &path);

// Decodes a picture held in memory, as loadPicture does with a file's bytes.
PictureRef decodePicture(const QByteArray &bytes);

// A picture with a nominal size and no content.
PictureRef makeEmptyPicture(Size size);
