#pragma once

#include <QUrl>

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr double referenceDateOffset = 978307200.0;

// The modification time of the file a URL names, following symbolic links,
// in seconds since 2001-01-01 00:00:00 UTC; 0.0 for a URL that is not a
// file URL and for a file that is missing or cannot be examined.
double getFileMod(const QUrl &url);
