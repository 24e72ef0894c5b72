// A damaged settings file through the store and the table: whatever the file
// holds, every setting ends up usable, and what the program then writes reads
// back to the very same values, both here and through QSettings. Keys of
// each other type the program stores (a string list, bytes) go along.

#include "settings/Settings.h"
#include "settings/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace {

QTemporaryDir *folder;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Every setting of the two is the same.
bool sameSettings(const Settings &a, const Settings &b)
{
    bool same = true;
    for (const SettingRow &row : settingRows())
        std::visit([&](auto field) { same = same && a.*field == b.*field; }, row.field);
    return same;
}

const QVariantMap otherKinds{{"FUZZ_LIST", QStringList{"/a.png"}}, {"FUZZ_BYTES", QByteArray("\x01\x02", 2)}};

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
    Settings settings;
    QVariantMap others;
    {
        DefaultsStore store(path);
        settings = settingsFromStore(&store);
        store.registerDefaults(otherKinds);
        // The board's 18 settings and the carving's 9.
        check(settingRows().size() == 27);
        for (const SettingRow &row : settingRows()) {
            std::visit(
                [&](auto field) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(settings.*field)>, float>)
                        check(std::isfinite(settings.*field));
                },
                row.field);
        }
        for (auto it = otherKinds.begin(); it != otherKinds.end(); ++it) {
            others.insert(it.key(), store.objectForKey(it.key()));
            check(others.value(it.key()).typeId() == it.value().typeId());
        }
        writeSettings(settings, &store);
        store.setObjectForKey(others.value("FUZZ_LIST"), "FUZZ_LIST"); // written even when it is the fallback
        store.setObjectForKey(others.value("FUZZ_BYTES"), "FUZZ_BYTES");
        check(store.synchronize());
    }
    DefaultsStore reread(path);
    const Settings again = settingsFromStore(&reread);
    reread.registerDefaults(otherKinds);
    check(sameSettings(settings, again));
    // The file the program writes holds no object QSettings could choke on,
    // and QSettings reads the same values from it.
    QSettings byQt(path, QSettings::IniFormat);
    for (auto it = others.begin(); it != others.end(); ++it) {
        check(reread.objectForKey(it.key()) == it.value());
        check(it.value().typeId() == QMetaType::QByteArray ? byQt.value(it.key()).toByteArray() == it.value()
                                                            : byQt.value(it.key()).toStringList() == it.value());
    }
    check(byQt.value("KQPV_IMAGEPATH").toString() == settings.picturePath);
    return 0;
}
