/*
 * Reads a file URL's modification time through stat on the name's exact bytes, in seconds since
 * 2001 with nanoseconds as the fraction.
 */
#include "system/FileTimes.h"

#include "system/FileNames.h"

#include <sys/stat.h>

double getFileMod(const QUrl &url)
{
    if (!url.isLocalFile())
        return 0.0;
    struct stat status;
    if (::stat(fileNameToBytes(url.toLocalFile()).constData(), &status) != 0)
        return 0.0;
    return (double(status.st_mtim.tv_sec) - referenceDateOffset) + double(status.st_mtim.tv_nsec) * 1e-9;
}
