#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private settings folder for one test: points XDG_CONFIG_HOME at a fresh
// temporary directory and restores the old value afterwards.
class ScopedConfigHome {
public:
    ScopedConfigHome();
    ~ScopedConfigHome();
    QString path() const { return dir_.path(); }
    QString settingsFile() const;

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

// A temporary folder whose removal also takes the entries named in bytes
// that are no UTF-8, which QTemporaryDir's own removal cannot see.
class BytesNamedTemporaryDir : public QTemporaryDir {
public:
    ~BytesNamedTemporaryDir();
};

// Writes a file whose path is given as bytes (Qt's own file functions would
// read them as UTF-8).
void writeFileNamedInBytes(const QByteArray &path, const QByteArray &content);

// A PNG of one flat colour.
QByteArray pngBytes(int width, int height);

// Runs xdotool against the test's X server and returns what it printed,
// trimmed. It runs without the sanitizer's runtime that a sanitizer build
// passes on to children: its own leak report would end it before its answer.
QString xdotool(const QStringList &arguments);

// A progressive greyscale JPEG of 1024 x 1024 mid-grey pixels in `scans`
// scans (at least 2): one pass that sets every block's DC to zero, then
// passes that code every block's AC band as empty. Each pass is a few bytes
// and makes the decoder walk all 16,384 blocks.
QByteArray progressiveJpeg(int scans);
