/*
 * Keeps settings in a fixed table of tagged entries and carries them to and from any key-value
 * store; each entry holds a float, int, colour or text according to its kind. buildPrefsFromStore
 * fills the table with defaults, registers a copy of them as the store's fallbacks and reads the
 * store back over them. Getters and setters find entries by tag; an unknown tag reads as zero or
 * empty and writes nothing. Values read from a store pass through checked converters, so one of
 * the wrong type or range leaves its entry as it was.
 */
#include "settings/Prefs.h"

#include "settings/DefaultsStore.h"

#include <QDataStream>
#include <QIODevice>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <limits>

// Appends at the end of the table and returns a pointer into it, which callers use to change flags
// afterwards, as the picture path does; every new entry starts out written to the defaults and
// updating its control.
PrefsEntry *addPrefs(Prefs *prefs, int tag, const QString &key, int kind, float f, int i,
                     std::optional<Color> color, const QString &string)
{
    assert(prefs->prefsCount < maxPrefsEntries && "preference table is full");
    PrefsEntry &entry = prefs->prefs[prefs->prefsCount];
    entry.tag = tag;
    entry.key = key;
    entry.doWriteToDefaults = 1;
    entry.doUpdateController = 1;
    entry.kind = kind;
    entry.f = f;
    entry.i = i;
    entry.color = color;
    entry.string = string;
    prefs->prefsCount++;
    return &entry;
}

PrefsEntry *addPrefsFloat(Prefs *prefs, int tag, const QString &key, float value)
{
    return addPrefs(prefs, tag, key, KIND_FLOAT, value, 0, std::nullopt, QString());
}

PrefsEntry *addPrefsInt(Prefs *prefs, int tag, const QString &key, int value)
{
    return addPrefs(prefs, tag, key, KIND_INT, 0.0f, value, std::nullopt, QString());
}

PrefsEntry *addPrefsRgb(Prefs *prefs, int tag, const QString &key, float r, float g, float b)
{
    return addPrefs(prefs, tag, key, KIND_COLOR, 0.0f, 0, Color{r, g, b, 1.0f}, QString());
}

PrefsEntry *addPrefsString(Prefs *prefs, int tag, const QString &key, const char *s)
{
    return addPrefs(prefs, tag, key, KIND_STRING, 0.0f, 0, std::nullopt, QString::fromUtf8(s));
}

// Linear search in table order: with duplicate tags the first entry wins, and the result is null
// when none matches.
PrefsEntry *findPref(Prefs *prefs, int tag)
{
    for (int n = 0; n < prefs->prefsCount; n++) {
        if (prefs->prefs[n].tag == tag)
            return &prefs->prefs[n];
    }
    return nullptr;
}

const PrefsEntry *findPref(const Prefs *prefs, int tag)
{
    return findPref(const_cast<Prefs *>(prefs), tag);
}

namespace {

// Every caller passes a tag of the matching kind; anything else is a
// programming error.
const PrefsEntry *findOfKind(const Prefs *prefs, int tag, int kind)
{
    // A missing tag passes the check and yields null; only a found entry of another kind trips the
    // assertion. With assertions compiled out the kind is not checked, and the void cast keeps the
    // parameter from counting as unused.
    const PrefsEntry *entry = findPref(prefs, tag);
    assert((!entry || entry->kind == kind) && "preference of another kind");
    (void)kind;
    return entry;
}

PrefsEntry *findOfKind(Prefs *prefs, int tag, int kind)
{
    return const_cast<PrefsEntry *>(findOfKind(static_cast<const Prefs *>(prefs), tag, kind));
}

} // namespace

float getPrefsFloat(const Prefs *prefs, int tag)
{
    const PrefsEntry *entry = findOfKind(prefs, tag, KIND_FLOAT);
    return entry ? entry->f : 0.0f;
}

int getPrefsInt(const Prefs *prefs, int tag)
{
    const PrefsEntry *entry = findOfKind(prefs, tag, KIND_INT);
    return entry ? entry->i : 0;
}

std::optional<Color> getPrefsColor(const Prefs *prefs, int tag)
{
    const PrefsEntry *entry = findOfKind(prefs, tag, KIND_COLOR);
    return entry ? entry->color : std::nullopt;
}

QString getPrefsString(const Prefs *prefs, int tag)
{
    const PrefsEntry *entry = findOfKind(prefs, tag, KIND_STRING);
    return entry ? entry->string : QString();
}

// Takes either numeric kind, so an int entry of 22000 reads as 22000.0f; colour, text and unknown
// tags give 0.
float getPrefsFloatOrInt(const Prefs *prefs, int tag)
{
    const PrefsEntry *entry = findPref(prefs, tag);
    if (!entry)
        return 0.0f;
    if (entry->kind == KIND_INT)
        return float(entry->i);
    if (entry->kind == KIND_FLOAT)
        return entry->f;
    return 0.0f;
}

// Changes only the table; prefsToDict is what carries the value to a store.
void setPrefsFloat(Prefs *prefs, int tag, float value)
{
    if (PrefsEntry *entry = findOfKind(prefs, tag, KIND_FLOAT))
        entry->f = value;
}

void setPrefsInt(Prefs *prefs, int tag, int value)
{
    if (PrefsEntry *entry = findOfKind(prefs, tag, KIND_INT))
        entry->i = value;
}

void setPrefsColor(Prefs *prefs, int tag, std::optional<Color> value)
{
    if (PrefsEntry *entry = findOfKind(prefs, tag, KIND_COLOR))
        entry->color = value;
}

void setPrefsString(Prefs *prefs, int tag, const QString &value)
{
    if (PrefsEntry *entry = findOfKind(prefs, tag, KIND_STRING))
        entry->string = value;
}

// Four big-endian IEEE floats: red, green, blue, alpha.
QByteArray encodeColor(const Color &color)
{
    // QDataStream writes big-endian by default, and single precision makes each float 4 bytes, so
    // the result is always the 16 bytes decodeColor demands, bit for bit.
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
    // The negated test also catches NaN, which fails every comparison; one component such as 1.2
    // refuses the whole colour rather than being clamped.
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
        // Whitespace around the number is dropped, so " 0.5 " reads as 0.5; any other stray
        // character fails the whole text.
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
    // The upper bound is exactly 2147483648, which a double holds, so 2147483647.5 passes and
    // truncates to 2147483647 while 2147483648 is refused.
    if (!number || *number < double(std::numeric_limits<int>::min()) ||
        *number >= double(std::numeric_limits<int>::max()) + 1.0)
        return std::nullopt;
    return int(*number);
}

} // namespace

std::optional<float> storedFloat(const QVariant &value)
{
    const auto number = numberValue(value);
    // Refuses only magnitudes past the largest finite float, such as 1e39; a tiny value such as
    // 1e-50 is taken and narrows to 0.
    if (!number || std::fabs(*number) > double(FLT_MAX))
        return std::nullopt;
    return float(*number);
}

// Writes each entry flagged for the defaults under its key; keys the table does not name are left
// alone, and an entry of unknown kind writes nothing.
void prefsToDict(const Prefs *prefs, KeyedValues *dict)
{
    for (int n = 0; n < prefs->prefsCount; n++) {
        const PrefsEntry &entry = prefs->prefs[n];
        if (!entry.doWriteToDefaults)
            continue;
        switch (entry.kind) {
        case KIND_FLOAT:
            dict->setObjectForKey(QVariant(entry.f), entry.key);
            break;
        case KIND_INT:
            dict->setObjectForKey(QVariant(entry.i), entry.key);
            break;
        case KIND_COLOR:
            // A colour entry without a value writes nothing, so an earlier value under its key
            // stays.
            if (entry.color)
                dict->setObjectForKey(encodeColor(*entry.color), entry.key);
            break;
        case KIND_STRING:
            dict->setObjectForKey(entry.string, entry.key);
            break;
        default:
            break;
        }
    }
}

void dictToPrefs(Prefs *prefs, const KeyedValues *dict)
{
    // A value that cannot serve its entry (a hand-edited or damaged file)
    // leaves the entry as it is.
    for (int n = 0; n < prefs->prefsCount; n++) {
        PrefsEntry &entry = prefs->prefs[n];
        // A key with no value gives an invalid QVariant, which every branch below refuses.
        const QVariant value = dict->objectForKey(entry.key);
        switch (entry.kind) {
        case KIND_FLOAT:
            if (const auto f = storedFloat(value))
                entry.f = *f;
            break;
        case KIND_INT:
            if (const auto i = intValue(value))
                entry.i = *i;
            break;
        case KIND_COLOR:
            if (const auto color = decodeColor(value))
                entry.color = color;
            break;
        case KIND_STRING:
            // Only real text is taken; a number under a text key is refused, not converted.
            if (value.typeId() == QMetaType::QString)
                entry.string = value.toString();
            break;
        default:
            break;
        }
    }
}

void buildPrefsFromStore(Prefs *prefs, DefaultsStore *store)
{
    // Resetting the count makes each call rebuild the table rather than append duplicates.
    prefs->prefsCount = 0;
    addPrefsFloat(prefs, Tag::Zoom, QStringLiteral("KQPV_ZOOM"), 0.5f);
    addPrefsFloat(prefs, Tag::Detail, QStringLiteral("KQPV_DETAIL"), 0.5f);
    addPrefsFloat(prefs, Tag::Depth, QStringLiteral("KQRV_DEPTH"), 0.5f);
    addPrefsFloat(prefs, Tag::Tilt, QStringLiteral("KQPV_TILT"), 0.6f);
    addPrefsFloat(prefs, Tag::Spin, QStringLiteral("KQPV_SPIN"), 0.55f);
    addPrefsInt(prefs, Tag::Invert, QStringLiteral("KQPV_INVERT"), 0);
    addPrefsInt(prefs, Tag::Plankview, QStringLiteral("KQPV_PLANKVIEW"), 1);
    addPrefsFloat(prefs, Tag::DotsPerInch, QStringLiteral("KQPV_DPI"), 144.0f);
    addPrefsFloat(prefs, Tag::Thickness, QStringLiteral("KQPV_THICKNESS"), 0.75f);
    addPrefsFloat(prefs, Tag::Border, QStringLiteral("KQPV_BORDER"), 1.0f);
    addPrefsFloat(prefs, Tag::Width, QStringLiteral("KQPV_WIDTH"), 6.0f);
    addPrefsFloat(prefs, Tag::Height, QStringLiteral("KQPV_HEIGHT"), 6.0f);
    addPrefsString(prefs, Tag::ImagePath, QStringLiteral("KQPV_IMAGEPATH"), "(Open A Picture)")->doUpdateController = 0;
    addPrefsFloat(prefs, Tag::ThumbnailSize, QStringLiteral("KQPV_THUMBNAILSIZE"), 0.2f);
    addPrefsInt(prefs, Tag::MinPolygons, QStringLiteral("KQPV_MINPOLYS"), 600);
    addPrefsInt(prefs, Tag::MaxPolygons, QStringLiteral("KQPV_MAXPOLYS"), 22000);
    addPrefsRgb(prefs, Tag::BackgroundColor, QStringLiteral("KQPV_BGCOLOR"), 0.1f, 0.2f, 0.0f);
    addPrefsRgb(prefs, Tag::WoodColor, QStringLiteral("KQPV_WOODCOLOR"), 0.5f, 0.5f, 0.2f);
    // Carving, after the board's own settings. A 1/8" ball is the usual
    // finishing bit for a relief.
    addPrefsInt(prefs, Tag::BitShape, QStringLiteral("KQPV_BIT"), 0);
    addPrefsFloat(prefs, Tag::BitDiameter, QStringLiteral("KQPV_BITDIAMETER"), 3.175f);
    addPrefsFloat(prefs, Tag::BitAngle, QStringLiteral("KQPV_BITANGLE"), 60.0f);
    addPrefsFloat(prefs, Tag::BitTip, QStringLiteral("KQPV_BITTIP"), 0.0f);
    addPrefsInt(prefs, Tag::BitInches, QStringLiteral("KQPV_BITINCHES"), 0);
    addPrefsInt(prefs, Tag::RoughingBit, QStringLiteral("KQPV_ROUGHBIT"), 0);
    addPrefsFloat(prefs, Tag::RoughingDiameter, QStringLiteral("KQPV_ROUGHDIAMETER"), 6.35f);
    addPrefsFloat(prefs, Tag::CarvingTolerance, QStringLiteral("KQPV_TOLERANCE"), 0.05f);
    addPrefsInt(prefs, Tag::AsCarved, QStringLiteral("KQPV_ASCARVED"), 0);

    // Copied while the table still holds only its built-in defaults.
    Dictionary fallbacks;
    prefsToDict(prefs, &fallbacks);
    // The store decodes a stored value to the fallback's type only once its key is registered, so
    // this must come first; read before it, a colour would still be text and would be refused.
    store->registerDefaults(fallbacks.values);
    // Each entry gets its stored value when that value is usable, else the fallback, which equals
    // its own default.
    dictToPrefs(prefs, store);
}
