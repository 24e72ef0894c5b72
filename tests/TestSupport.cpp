#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

ScopedConfigHome::ScopedConfigHome()
    : previous_(qgetenv("XDG_CONFIG_HOME")), hadPrevious_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
}

ScopedConfigHome::~ScopedConfigHome()
{
    if (hadPrevious_)
        qputenv("XDG_CONFIG_HOME", previous_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString ScopedConfigHome::settingsFile() const
{
    return dir_.path() + "/ReliefView/ReliefView.conf";
}

BytesNamedTemporaryDir::~BytesNamedTemporaryDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(path()).toStdString(), ignored);
}

void writeFileNamedInBytes(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toHex().toStdString();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(-1);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QByteArray progressiveJpeg(int scans)
{
    const auto segment = [](unsigned char marker, const QByteArray &body) {
        const int length = int(body.size()) + 2;
        return QByteArray("\xFF") + char(marker) + char(length >> 8) + char(length & 0xFF) + body;
    };
    // One-code Huffman tables: a 1-bit code "0" for DC difference 0, and
    // for an end-of-band run of 2^14 blocks (symbol 0xE0).
    const auto oneCodeTable = [](char tableClass, char symbol) {
        return QByteArray(1, tableClass) + char(1) + QByteArray(15, '\0') + symbol;
    };
    const QByteArray dcScan = QByteArray::fromHex("010100000000"); // component 1, tables 0, band 0..0
    const QByteArray acScan = QByteArray::fromHex("010100013F00"); // band 1..63
    QByteArray jpeg("\xFF\xD8");
    jpeg += segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));      // quantisation by 1
    jpeg += segment(0xC2, QByteArray::fromHex("080400040001011100"));       // progressive, 1024 x 1024, grey
    jpeg += segment(0xC4, oneCodeTable(0x00, 0x00) + oneCodeTable(0x10, char(0xE0)));
    jpeg += segment(0xDA, dcScan) + QByteArray(16384 / 8, '\0'); // "0" for each block
    for (int n = 1; n < scans; n++)
        jpeg += segment(0xDA, acScan) + QByteArray::fromHex("0001"); // "0", 14 zero bits, one bit of padding
    return jpeg + "\xFF\xD9";
}
