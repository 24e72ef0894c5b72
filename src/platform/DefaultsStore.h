#pragma once

#include "platform/KeyedValues.h"

#include <QObject>
#include <QTimer>

// The per-user defaults store. Fallback values are registered apart from the
// stored ones and are never saved; a read answers with the stored value
// first. Writes are collected and saved atomically (write a new file, then
// rename it over the old one) shortly after a change and when the store goes,
// so a crash loses at most the last moment and never leaves half a file.
class DefaultsStore : public QObject, public KeyedValues {
public:
    // Delay between the first unsaved change and the save.
    static constexpr int saveDelayMs = 500;

    explicit DefaultsStore(const QString &filePath, QObject *parent = nullptr);
    ~DefaultsStore() override;

    // The store of this user: $XDG_CONFIG_HOME/ReliefView/ReliefView.conf
    // (~/.config by default). Made again when that location changes.
    static DefaultsStore *standard();
    static QString standardPath();

    void registerDefaults(const QVariantMap &fallbackValues);
    QVariant objectForKey(const QString &key) const override;
    void setObjectForKey(const QVariant &value, const QString &key) override;
    // Drops the stored value: reads answer with the fallback again, and the
    // key leaves the file at the next save.
    void removeObjectForKey(const QString &key);

    // Saves pending changes now. Returns false when the file could not be written.
    bool synchronize();

    const QString &filePath() const { return filePath_; }
    const QVariantMap &storedValues() const { return stored_; }
    const QVariantMap &fallbackValues() const { return fallback_; }

private:
    void load();
    void markChanged();

    QString filePath_;
    QVariantMap stored_;
    QVariantMap fallback_;
    bool dirty_ = false;
    bool reportedWriteFailure_ = false;
    QTimer saveTimer_;
};
