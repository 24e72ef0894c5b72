#include "TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <cstdlib>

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

QByteArray pngClaimingSize(int width, int height)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(1, 1, QImage::Format_RGB32).save(&buffer, "PNG");
    for (int n = 0; n < 4; n++) {
        png[16 + n] = char(quint32(width) >> (24 - 8 * n));
        png[20 + n] = char(quint32(height) >> (24 - 8 * n));
    }
    // The IHDR chunk's CRC-32 over its type and data.
    quint32 crc = 0xFFFFFFFFu;
    for (int n = 12; n < 29; n++) {
        crc ^= quint8(png[n]);
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc = ~crc;
    for (int n = 0; n < 4; n++)
        png[29 + n] = char(crc >> (24 - 8 * n));
    return png;
}
