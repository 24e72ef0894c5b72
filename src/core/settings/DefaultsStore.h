#pragma once

#include "settings/KeyedValues.h"

#include <QObject>
#include <QTimer>

// The per-user defaults store. Fallback values are registered apart from the
// stored ones and are never saved; a read answers with the stored value
// first. Writes are collected and saved atomically (write a new file, then
// rename it over the old one, through a symbolic link to it) shortly after a
// change and when the store goes, so a crash loses at most the last moment
// and never leaves half a file.
//
// The file is used only when it is a regular file of at most
// maxFileBytes, or missing. Anything else (a FIFO, a device, a socket, a
// folder, a file too large or unreadable) is neither read nor written: the
// store runs on the fallback values, says once in the log why, and leaves
// the file exactly as it is. A stored value stays text until its key is
// registered and is then read as the fallback's type; a value that is not
// of that type leaves the key at its fallback, and the values of keys
// never registered are never decoded at all.
class DefaultsStore : public QObject, public KeyedValues {
public:
    // Delay between the first unsaved change and the save.
    static constexpr int saveDelayMs = 500;
    // The program's own file holds a few kilobytes.
    static constexpr qint64 maxFileBytes = qint64(4) << 20;

    explicit DefaultsStore(const QString &filePath, QObject *parent = nullptr);
    ~DefaultsStore() override;

    // The file of this user's store: $XDG_CONFIG_HOME/ReliefView/ReliefView.conf
    // (~/.config by default).
    static QString standardPath();

    void registerDefaults(const QVariantMap &fallbackValues);
    QVariant objectForKey(const QString &key) const override;
    void setObjectForKey(const QVariant &value, const QString &key) override;
    // Drops the stored value: reads answer with the fallback again, and the
    // key leaves the file at the next save.
    void removeObjectForKey(const QString &key);

    // Saves pending changes now. Returns false when the file could not be
    // written or is not in use.
    bool synchronize();

    const QString &filePath() const { return filePath_; }
    const QVariantMap &storedValues() const { return stored_; }
    const QVariantMap &fallbackValues() const { return fallback_; }

private:
    void load();
    // Says why the file is not used, and stops using it.
    void stopUsingFile(const QString &reason);
    void markChanged();

    QString filePath_;
    bool fileInUse_ = true;
    QMap<QString, QByteArray> fileText_; // the file's values not yet decoded
    QVariantMap stored_;
    QVariantMap fallback_;
    bool dirty_ = false;
    bool reportedWriteFailure_ = false;
    QTimer saveTimer_;
};
