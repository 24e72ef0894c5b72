/*
 * Formats one stamped log line and writes it to stderr in the local encoding, flushed at once.
 */
#include "system/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

void logMessage(const QString &message)
{
    QString name = QCoreApplication::applicationName();
    // Falls back to a fixed name when the application set none.
    if (name.isEmpty())
        name = QStringLiteral("reliefview");
    QString text = message;
    // Trailing newlines are dropped, so each entry ends with exactly the one newline that the
    // format adds.
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const QString line = QStringLiteral("%1 %2[%3] %4\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                  name, QString::number(getpid()), text);
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
