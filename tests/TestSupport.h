#pragma once

#include <QString>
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
