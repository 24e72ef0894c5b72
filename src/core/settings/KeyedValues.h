/*
 * Lets the settings code read and write the defaults store and a plain Dictionary alike, through
 * two virtual calls.
 */
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// A key-to-object store: the per-user defaults store, or a plain dictionary.
class KeyedValues {
public:
    virtual ~KeyedValues() = default;
    virtual QVariant objectForKey(const QString &key) const = 0;
    virtual void setObjectForKey(const QVariant &value, const QString &key) = 0;
};

class Dictionary : public KeyedValues {
public:
    // A missing key gives an invalid QVariant, which the readers refuse.
    QVariant objectForKey(const QString &key) const override { return values.value(key); }
    void setObjectForKey(const QVariant &value, const QString &key) override { values.insert(key, value); }

    QVariantMap values;
};
