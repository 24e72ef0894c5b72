/*
 * Keeps the program's settings in memory and in a text file. The constructor reads the file once
 * into raw text for each key, and registerDefaults turns a key's text into a typed value when its
 * fallback is registered. Setters mark the store changed, so that a single-shot timer writes it
 * back later. A file found to be anything but a regular, readable file is dropped for the rest of
 * the session, with changes kept in memory only. Reads prefer a stored value over the registered
 * fallback.
 */
#include "settings/DefaultsStore.h"

#include "system/Log.h"
#include "system/RegularFile.h"
#include "settings/SettingsText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Why a file the store does not use is not used; empty for a missing one.
QString notUsedReason(const FileCheck &check)
{
    // A regular or missing file gives no reason, so the store keeps using it; a missing one is
    // created by the first save.
    switch (check.kind) {
    case FileKind::Regular:
    case FileKind::Missing:
        return QString();
    case FileKind::Folder:
        return QStringLiteral("it is a folder");
    case FileKind::Fifo:
        return QStringLiteral("it is a FIFO, not a regular file");
    case FileKind::Device:
        return QStringLiteral("it is a device, not a regular file");
    case FileKind::Socket:
        return QStringLiteral("it is a socket, not a regular file");
    case FileKind::TooLarge:
        return QStringLiteral("it is larger than the %1 a settings file may be")
            .arg(sizeInWords(DefaultsStore::maxFileBytes));
    case FileKind::Unreadable:
        break;
    }
    return QStringLiteral("it cannot be read (%1)").arg(check.systemError);
}

} // namespace

DefaultsStore::DefaultsStore(const QString &filePath, QObject *parent) : QObject(parent), filePath_(filePath)
{
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(saveDelayMs);
    connect(&saveTimer_, &QTimer::timeout, this, [this] { synchronize(); });
    // Loaded here, before any registerDefaults call, so fileText_ is ready when keys are
    // registered.
    load();
}

DefaultsStore::~DefaultsStore()
{
    // Pending changes are written at destruction, and also when the timer never ran.
    synchronize();
}

QString DefaultsStore::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/ReliefView/ReliefView.conf");
}

void DefaultsStore::load()
{
    QByteArray text;
    const FileCheck check = readRegularFile(filePath_, maxFileBytes, &text);
    if (const QString reason = notUsedReason(check); !reason.isEmpty())
        stopUsingFile(reason);
    else
        fileText_ = topLevelSettings(text);
}

void DefaultsStore::stopUsingFile(const QString &reason)
{
    fileInUse_ = false;
    logMessage(QStringLiteral("Settings file %1 is not used: %2. The program runs on its defaults and leaves "
                              "the file as it is; changes are kept for this session only.")
                   .arg(filePath_, reason));
}

void DefaultsStore::registerDefaults(const QVariantMap &fallbackValues)
{
    // The file text is read with the type of the fallback's value. Text that does not parse is
    // dropped. A value already set before registration wins over the file. Either way the text is
    // erased, so a later registration does not read it again.
    for (auto it = fallbackValues.begin(); it != fallbackValues.end(); ++it) {
        fallback_.insert(it.key(), it.value());
        const auto text = fileText_.constFind(it.key());
        if (text == fileText_.constEnd())
            continue;
        if (const auto value = readSettingsValue(*text, it.value().typeId()); value && !stored_.contains(it.key()))
            stored_.insert(it.key(), *value);
        fileText_.erase(text);
    }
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
    // Equal values of different types still count as a change, so the stored type follows the
    // setter.
    if (stored != stored_.constEnd() && *stored == value && stored->typeId() == value.typeId())
        return;
    stored_.insert(key, value);
    markChanged();
}

void DefaultsStore::removeObjectForKey(const QString &key)
{
    fileText_.remove(key); // not to be read when the key is registered later
    if (stored_.remove(key) > 0)
        markChanged();
}

void DefaultsStore::markChanged()
{
    dirty_ = true;
    // Without an application there is no event loop to fire the timer, and changes wait for
    // synchronize. The timer is not restarted while it runs, so the delay counts from the first
    // change, not the last.
    if (QCoreApplication::instance() && !saveTimer_.isActive())
        saveTimer_.start();
}

bool DefaultsStore::synchronize()
{
    saveTimer_.stop();
    if (!dirty_)
        return true;
    // False when changes exist but the file has been dropped; they stay in memory.
    if (!fileInUse_)
        return false;
    // The file may have been replaced since it was read.
    if (const QString reason = notUsedReason(checkRegularFile(filePath_, maxFileBytes)); !reason.isEmpty()) {
        stopUsingFile(reason);
        return false;
    }
    // Cleared before writing and set again if the write fails, so a failed save is retried on the
    // next change or on destruction.
    dirty_ = false;

    // Only keys this program knows are written back: whatever else a damaged
    // file held is dropped, so the next save leaves a clean file.
    QVariantMap known;
    for (auto it = stored_.begin(); it != stored_.end(); ++it) {
        if (fallback_.contains(it.key()))
            known.insert(it.key(), it.value());
    }
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    QSaveFile file(filePath_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(settingsFileText(known));
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // save leaves the earlier file whole.
        if (file.commit()) {
            reportedWriteFailure_ = false;
            return true;
        }
    }
    dirty_ = true; // try again with the next change
    // The failure is logged once, until a save succeeds again.
    if (!reportedWriteFailure_) {
        logMessage(QStringLiteral("Settings cannot be saved to %1; changes are kept for this session only.")
                       .arg(filePath_));
        reportedWriteFailure_ = true;
    }
    return false;
}
