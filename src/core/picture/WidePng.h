#pragma once

#include "picture/Picture.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <functional>
#include <memory>

// PNG files of 16 bits a channel, read row by row: a depth map keeps its
// 16-bit heights, and no 8-byte-a-pixel copy of the picture is ever held.

// The width and height a PNG of 16 bits a channel states, or an invalid size
// when the bytes are no such PNG (an 8-bit one, or no PNG at all).
QSize widePngSize(const QByteArray &bytes);

enum class WidePngOutcome { Decoded, Damaged, NoMemory };

// Decodes such a PNG into the 8-bit premultiplied pixels (the 16-bit
// premultiplied colour rounded to 8 bits) and the heights: the green channel
// premultiplied by alpha, at 16 bits. The heights alone when `pixels` is
// null or every pixel is opaque grey: its colour is then their grey (see
// Picture), so a depth map is held at two bytes a pixel. Damaged when the
// data is, or when `stop` (if given) says so while it reads.
WidePngOutcome decodeWidePng(const QByteArray &bytes, const std::function<bool()> &stop, QImage *pixels,
                             std::shared_ptr<const HeightPlane> *heights);
