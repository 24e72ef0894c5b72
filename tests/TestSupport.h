#pragma once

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

// Runs xdotool against the test's X server and returns what it printed,
// trimmed. It runs without the sanitizer's runtime that a sanitizer build
// passes on to children: its own leak report would end it before its answer.
QString xdotool(const QStringList &arguments);

// A small PNG whose header claims width x height pixels (checksum right), so
// that a reader believes the size before it finds the data too short.
QByteArray pngClaimingSize(int width, int height);
