/*
 * Drives every setting from one row table built from the RELIEFVIEW_SETTINGS macro, each row
 * pairing a store key and a control tag with a member pointer into Settings. writeSettings and
 * readSettings walk the rows and dispatch on the member's type through std::visit; a value read
 * back that does not fit leaves its field as it was. settingsFromStore uses a default Settings
 * both as the store's fallbacks and as the start of the read.
 */
#include "settings/Settings.h"

#include "settings/DefaultsStore.h"

#include <QDataStream>
#include <QIODevice>
#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

// Built once, on the first call, in the macro's order; the reference and the row pointers last for
// the rest of the program.
const std::vector<SettingRow> &settingRows()
{
    static const std::vector<SettingRow> rows = {
#define RELIEFVIEW_SETTING_ROW(type, name, key, fallback, range, tag) {QStringLiteral(key), tag, range, &Settings::name},
        RELIEFVIEW_SETTINGS(RELIEFVIEW_SETTING_ROW)
#undef RELIEFVIEW_SETTING_ROW
    };
    return rows;
}

const SettingRow *settingRowWithTag(int tag)
{
    // The picture path's row carries NoTag, so without this a control that has no tag would find
    // that row.
    if (tag == Tag::NoTag)
        return nullptr;
    for (const SettingRow &row : settingRows()) {
        if (row.tag == tag)
            return &row;
    }
    return nullptr;
}

// Four big-endian IEEE floats: red, green, blue, alpha.
QByteArray encodeColor(const Color &color)
{
    // The same 16-byte layout that decodeColor reads back.
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << color.red << color.green << color.blue << color.alpha;
    return data;
}

std::optional<Color> decodeColor(const QVariant &value)
{
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray data = value.toByteArray();
    if (data.size() != 16)
        return std::nullopt;
    QDataStream in(data);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    Color color;
    in >> color.red >> color.green >> color.blue >> color.alpha;
    for (float component : {color.red, color.green, color.blue, color.alpha}) {
        if (!(component >= 0.0f && component <= 1.0f))
            return std::nullopt;
    }
    return color;
}

namespace {

// A number as the store gives it back: a number object, or the text of one
// when it comes from the settings file.
std::optional<double> numberValue(const QVariant &value)
{
    double number = 0.0;
    switch (value.typeId()) {
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        number = value.toDouble();
        break;
    case QMetaType::QString: {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}


std::optional<int> intValue(const QVariant &value)
{
    const auto number = numberValue(value);
    // The bound is exactly 2147483648, so 2147483647.5 passes and truncates.
    if (!number || *number < double(std::numeric_limits<int>::min()) ||
        *number >= double(std::numeric_limits<int>::max()) + 1.0)
        return std::nullopt;
    return int(*number);
}

} // namespace

std::optional<float> storedFloat(const QVariant &value)
{
    const auto number = numberValue(value);
    if (!number || std::fabs(*number) > double(FLT_MAX))
        return std::nullopt;
    return float(*number);
}

void writeSettings(const Settings &settings, KeyedValues *values)
{
    // Every row is written, an empty picture path too, so each key gets a fallback of its field's
    // type.
    for (const SettingRow &row : settingRows()) {
        std::visit(
            [&](auto field) {
                using Value = std::decay_t<decltype(settings.*field)>;
                // Colours go in as their encoded bytes, the only form decodeColor accepts.
                if constexpr (std::is_same_v<Value, Color>)
                    values->setObjectForKey(encodeColor(settings.*field), row.key);
                else
                    values->setObjectForKey(QVariant(settings.*field), row.key);
            },
            row.field);
    }
}

namespace {

// What older versions kept as the path when there was no picture: the text
// the picture's field shows.
const QString oldNoPicturePath = QStringLiteral("(Open A Picture)");

} // namespace

void readSettings(Settings *settings, const KeyedValues *values)
{
    for (const SettingRow &row : settingRows()) {
        const QVariant value = values->objectForKey(row.key);
        std::visit(
            [&](auto field) {
                using Value = std::decay_t<decltype(settings->*field)>;
                // Only the branch for the member's type is compiled for each row, so a row is
                // always decoded as its own type.
                if constexpr (std::is_same_v<Value, float>) {
                    if (const auto f = storedFloat(value))
                        settings->*field = *f;
                } else if constexpr (std::is_same_v<Value, int>) {
                    if (const auto i = intValue(value))
                        settings->*field = *i;
                } else if constexpr (std::is_same_v<Value, Color>) {
                    if (const auto color = decodeColor(value))
                        settings->*field = *color;
                } else if (value.typeId() == QMetaType::QString) {
                    settings->*field = value.toString();
                }
            },
            row.field);
    }
    // The old placeholder becomes empty, which now means no picture.
    if (settings->picturePath == oldNoPicturePath)
        settings->picturePath.clear();
}

Settings settingsFromStore(DefaultsStore *store)
{
    Settings settings;
    Dictionary fallbacks;
    // A default Settings holds every fallback from the table, so this gives exactly the values to
    // register.
    writeSettings(settings, &fallbacks);
    store->registerDefaults(fallbacks.values);
    readSettings(&settings, store);
    return settings;
}
