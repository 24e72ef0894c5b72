#pragma once

#include <QByteArray>

// The number of scans in JPEG data, counted from its markers without
// decoding anything. Each scan costs the decoder a pass over the whole
// picture, so a few kilobytes of scans can keep it busy for a long time.
// Counting ends at the end of the first picture (EOI) or where the data is
// cut short.
int countJpegScans(const QByteArray &bytes);
