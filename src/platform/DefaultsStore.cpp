#include "platform/DefaultsStore.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <charconv>

namespace {

// Floats are saved as the shortest text that reads back to the same float,
// so the file says 0.6 rather than 0.60000002384185791.
QVariant fileValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Float) {
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value.toFloat());
        return QString::fromLatin1(text, int(result.ptr - text));
    }
    return value;
}

} // namespace

DefaultsStore::DefaultsStore(const QString &filePath, QObject *parent) : QObject(parent), filePath_(filePath)
{
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(saveDelayMs);
    connect(&saveTimer_, &QTimer::timeout, this, [this] { synchronize(); });
    load();
}

DefaultsStore::~DefaultsStore()
{
    synchronize();
}

QString DefaultsStore::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/ReliefView/ReliefView.conf");
}

DefaultsStore *DefaultsStore::standard()
{
    static QPointer<DefaultsStore> store;
    static DefaultsStore *orphan = nullptr; // made without an application object
    const QString path = standardPath();
    DefaultsStore *current = store ? store.data() : orphan;
    if (current && current->filePath() == path)
        return current;
    delete current; // saves what it holds
    orphan = nullptr;
    current = new DefaultsStore(path, QCoreApplication::instance());
    if (QCoreApplication::instance())
        store = current;
    else
        orphan = current;
    return current;
}

void DefaultsStore::load()
{
    // A file that is missing, unreadable or damaged gives what can be read
    // of it; the values themselves are checked where they are used.
    const QFileInfo info(filePath_);
    if (!info.exists())
        return;
    if (!info.isFile() || !info.isReadable()) {
        logMessage(QStringLiteral("Settings file %1 cannot be read; using defaults.").arg(filePath_));
        return;
    }
    QSettings file(filePath_, QSettings::IniFormat);
    for (const QString &key : file.allKeys())
        stored_.insert(key, file.value(key));
}

void DefaultsStore::registerDefaults(const QVariantMap &fallbackValues)
{
    for (auto it = fallbackValues.begin(); it != fallbackValues.end(); ++it)
        fallback_.insert(it.key(), it.value());
}

QVariant DefaultsStore::objectForKey(const QString &key) const
{
    const auto stored = stored_.constFind(key);
    if (stored != stored_.constEnd())
        return *stored;
    return fallback_.value(key);
}

void DefaultsStore::setObjectForKey(const QVariant &value, const QString &key)
{
    const auto stored = stored_.constFind(key);
    if (stored != stored_.constEnd() && *stored == value && stored->typeId() == value.typeId())
        return;
    stored_.insert(key, value);
    markChanged();
}

void DefaultsStore::removeObjectForKey(const QString &key)
{
    if (stored_.remove(key) > 0)
        markChanged();
}

void DefaultsStore::markChanged()
{
    dirty_ = true;
    if (QCoreApplication::instance() && !saveTimer_.isActive())
        saveTimer_.start();
}

bool DefaultsStore::synchronize()
{
    saveTimer_.stop();
    if (!dirty_)
        return true;
    dirty_ = false;

    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    QSettings file(filePath_, QSettings::IniFormat);
    file.clear();
    // Only keys this program knows are written back: whatever else a damaged
    // file held is dropped, so the next save leaves a clean file.
    for (auto it = stored_.begin(); it != stored_.end(); ++it) {
        if (fallback_.contains(it.key()))
            file.setValue(it.key(), fileValue(it.value()));
    }
    file.sync();
    if (file.status() == QSettings::NoError) {
        reportedWriteFailure_ = false;
        return true;
    }
    dirty_ = true; // try again with the next change
    if (!reportedWriteFailure_) {
        logMessage(QStringLiteral("Settings cannot be saved to %1; changes are kept for this session only.")
                       .arg(filePath_));
        reportedWriteFailure_ = true;
    }
    return false;
}
