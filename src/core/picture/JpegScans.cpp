#include "picture/JpegScans.h"

namespace {

enum : unsigned char {
    markerSOI = 0xD8,
    markerEOI = 0xD9,
    markerSOS = 0xDA,
    markerRST0 = 0xD0,
    markerRST7 = 0xD7,
    markerTEM = 0x01,
};

bool isRestart(unsigned char marker)
{
    return marker >= markerRST0 && marker <= markerRST7;
}

// Markers that stand alone, without a length and a segment.
bool isStandalone(unsigned char marker)
{
    return marker == markerSOI || marker == markerTEM || isRestart(marker);
}

} // namespace

int countJpegScans(const QByteArray &bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    int scans = 0;
    qsizetype at = 0;
    for (;;) {
        // A marker is 0xFF (any number of them: fill bytes) and a code.
        while (at < size && b[at] != 0xFF)
            at++;
        while (at < size && b[at] == 0xFF)
            at++;
        if (at >= size)
            break;
        const unsigned char marker = b[at++];
        if (marker == markerEOI)
            break;
        if (marker == 0x00 || isStandalone(marker))
            continue;
        if (size - at < 2)
            break;
        const qsizetype length = qsizetype(b[at]) << 8 | b[at + 1];
        if (length < 2)
            break;
        at += length;
        if (marker != markerSOS)
            continue;
        scans++;
        // The coded data runs up to the next marker; within it 0xFF is
        // followed by 0x00 (a data byte) or a restart marker.
        while (at + 1 < size && !(b[at] == 0xFF && b[at + 1] != 0x00 && !isRestart(b[at + 1])))
            at++;
    }
    return scans;
}
