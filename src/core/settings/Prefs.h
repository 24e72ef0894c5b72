#pragma once

#include "geometry/Geometry.h"
#include "settings/KeyedValues.h"
#include "settings/SettingTag.h"

#include <QString>
#include <optional>

struct Picture;
class DefaultsStore;

enum KINDS : int {
    KIND_FLOAT = 1,
    KIND_INT = 2,
    KIND_COLOR = 3,
    KIND_STRING = 4,
};

// One setting, addressed by the tag it shares with its control.
struct PrefsEntry {
    int tag = 0;
    QString key;
    int doWriteToDefaults = 0;
    int doUpdateController = 0;
    int kind = 0;
    float f = 0.0f;
    int i = 0;
    std::optional<Color> color; // empty in entries of other kinds
    QString string;             // null in entries of other kinds
};

constexpr int maxPrefsEntries = 400;

struct Prefs {
    int prefsCount = 0;
    PrefsEntry prefs[maxPrefsEntries];
};

// The settings the board view keeps a copy of.
struct PrefsValues {
    std::optional<Color> bgColor;
    std::optional<Color> woodColor;
    int minPolys = 0;
    int maxPolys = 0;
    float thumbnailSize = 0.0f;
};

PrefsEntry *addPrefs(Prefs *prefs, int tag, const QString &key, int kind, float f, int i,
                     std::optional<Color> color, const QString &string);
PrefsEntry *addPrefsFloat(Prefs *prefs, int tag, const QString &key, float value);
PrefsEntry *addPrefsInt(Prefs *prefs, int tag, const QString &key, int value);
PrefsEntry *addPrefsRgb(Prefs *prefs, int tag, const QString &key, float r, float g, float b);
PrefsEntry *addPrefsString(Prefs *prefs, int tag, const QString &key, const char *s);

PrefsEntry *findPref(Prefs *prefs, int tag);
const PrefsEntry *findPref(const Prefs *prefs, int tag);

float getPrefsFloat(const Prefs *prefs, int tag);
int getPrefsInt(const Prefs *prefs, int tag);
std::optional<Color> getPrefsColor(const Prefs *prefs, int tag);
QString getPrefsString(const Prefs *prefs, int tag);
float getPrefsFloatOrInt(const Prefs *prefs, int tag);

void setPrefsFloat(Prefs *prefs, int tag, float value);
void setPrefsInt(Prefs *prefs, int tag, int value);
void setPrefsColor(Prefs *prefs, int tag, std::optional<Color> value);
void setPrefsString(Prefs *prefs, int tag, const QString &value);

void prefsToDict(const Prefs *prefs, KeyedValues *dict);
void dictToPrefs(Prefs *prefs, const KeyedValues *dict);

// Builds the table of all settings with their defaults, registers those as
// the store's fallback values and loads the stored values over them. A
// stored number is kept as written, whatever its range (the settings pass pins
// what must be pinned); a value that is no number the entry can hold (text,
// NaN, an infinity, beyond the type) leaves that entry at its default.
void buildPrefsFromStore(Prefs *prefs, DefaultsStore *store);

// A stored number as a float: a number object, or the text of one as the
// settings file gives it back; nothing for anything else, NaN, infinities
// and numbers beyond a float.
std::optional<float> storedFloat(const QVariant &value);

// How a colour is kept in the defaults store: a data value that gives back
// red, green, blue and alpha exactly.
QByteArray encodeColor(const Color &color);
std::optional<Color> decodeColor(const QVariant &value);
