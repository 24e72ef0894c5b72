#include "system/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <unistd.h>

namespace {

// A byte b that is no UTF-8 (always 0x80 or above) stands as escapeBase + b.
constexpr char16_t escapeBase = 0xDC00;

bool isEscapedByte(char16_t c)
{
    return c >= escapeBase + 0x80 && c <= escapeBase + 0xFF;
}

// The length of the valid UTF-8 sequence that starts at p (1 to 4), or 0
// when none does: a stray continuation byte, an overlong form, a surrogate,
// a code point beyond U+10FFFF or a sequence cut short.
int utf8SequenceLength(const unsigned char *p, qsizetype left)
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (left < length || p[1] < low || p[1] > high)
        return 0;
    for (int n = 2; n < length; n++) {
        if (p[n] < 0x80 || p[n] > 0xBF)
            return 0;
    }
    return length;
}

bool isUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype n = 0; n < bytes.size();) {
        const int length = utf8SequenceLength(p + n, bytes.size() - n);
        if (length == 0)
            return false;
        n += length;
    }
    return true;
}

} // namespace

QString fileNameFromBytes(QByteArrayView bytes)
{
    // Decoded here rather than by Qt, which drops a leading byte-order mark.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    QString text;
    text.reserve(bytes.size());
    for (qsizetype n = 0; n < bytes.size();) {
        const int length = utf8SequenceLength(p + n, bytes.size() - n);
        if (length == 0) {
            text += QChar(char16_t(escapeBase + p[n++]));
            continue;
        }
        static const unsigned char leadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        char32_t code = p[n] & leadBits[length];
        for (int k = 1; k < length; k++)
            code = code << 6 | (p[n + k] & 0x3F);
        text += QStringView(QChar::fromUcs4(code));
        n += length;
    }
    return text;
}

QByteArray fileNameToBytes(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype runStart = 0; // the text not yet appended
    for (qsizetype n = 0; n < path.size(); n++) {
        // A low surrogate after a high one is half of a character, not a byte.
        if (!isEscapedByte(path.at(n).unicode()) || (n > 0 && path.at(n - 1).isHighSurrogate()))
            continue;
        bytes += QStringView(path).sliced(runStart, n - runStart).toUtf8();
        bytes += char(path.at(n).unicode() - escapeBase);
        runStart = n + 1;
    }
    bytes += QStringView(path).sliced(runStart).toUtf8();
    return bytes;
}

QString fileNameFromUrl(const QUrl &url)
{
    const QString path = url.toLocalFile();
    if (!path.contains(QChar::ReplacementCharacter))
        return path;
    return fileNameFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString shownPath(const QString &path)
{
    return QFile::decodeName(fileNameToBytes(path));
}

QString shownFileName(const QString &path)
{
    return QFileInfo(shownPath(path)).fileName();
}

QString absoluteFileName(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    const QString base = folder ? fileNameFromBytes(folder.get()) : QDir::currentPath();
    return QDir::cleanPath(base + QLatin1Char('/') + path);
}

QStringList entriesNamedInOtherBytes(const QString &folder)
{
    QStringList paths;
    DIR *dir = ::opendir(fileNameToBytes(folder).constData());
    if (!dir)
        return paths;
    while (const dirent *entry = ::readdir(dir)) {
        if (!isUtf8(entry->d_name))
            paths.append(folder + QLatin1Char('/') + fileNameFromBytes(entry->d_name));
    }
    ::closedir(dir);
    std::sort(paths.begin(), paths.end(),
              [](const QString &a, const QString &b) { return shownFileName(a) < shownFileName(b); });
    return paths;
}
