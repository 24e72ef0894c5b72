// A damaged settings file through the store and the table: whatever the file
// holds, every entry ends up usable, and what the program then writes reads
// back to the very same table.

#include "SlidersController/Prefs.h"
#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir *folder;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The toolkit warns about every odd line of a damaged file.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!folder)
        folder = new QTemporaryDir;
    const QString path = folder->filePath("ReliefView.conf");
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    auto prefs = std::make_unique<Prefs>();
    {
        DefaultsStore store(path);
        buildPrefsFromStore(prefs.get(), &store);
        check(prefs->prefsCount == 18);
        for (int n = 0; n < prefs->prefsCount; n++) {
            const PrefsEntry &entry = prefs->prefs[n];
            check(std::isfinite(entry.f));
            check(entry.kind != KIND_COLOR || entry.color.has_value());
            check(entry.kind != KIND_STRING || !entry.string.isNull());
        }
        prefsToDict(prefs.get(), &store);
        store.synchronize();
    }
    DefaultsStore reread(path);
    auto again = std::make_unique<Prefs>();
    buildPrefsFromStore(again.get(), &reread);
    for (int n = 0; n < prefs->prefsCount; n++) {
        const PrefsEntry &a = prefs->prefs[n];
        const PrefsEntry &b = again->prefs[n];
        check(a.f == b.f && a.i == b.i && a.color == b.color && a.string == b.string);
    }
    return 0;
}
