#pragma once

#include "geometry/Geometry.h"
#include "settings/KeyedValues.h"
#include "settings/SettingTag.h"

#include <QString>
#include <optional>
#include <variant>
#include <vector>

class DefaultsStore;

// The numbers a setting's control offers, ends included. The settings pass
// pins some more narrowly (see SettingsArithmetic.h); a stored number is kept
// as written either way.
struct SettingRange {
    double minimum = 0.0;
    double maximum = 0.0;
};

// Every setting, one row each: the field's type and name, the key the
// settings file keeps it under (users' files hold these keys: they never
// change), its default, the range its control offers (a choice's indices, an
// on/off setting's 0 and 1), and the tag of the control that shows and edits
// it (Tag::NoTag: none). Board lengths are in inches; carving lengths in the
// unit bitInches chooses; sliders run from 0 to 1.
#define RELIEFVIEW_SETTINGS(SETTING)                                                                                     \
    SETTING(float, zoom, "KQPV_ZOOM", 0.5f, (SettingRange{0, 1}), Tag::Zoom)                                             \
    SETTING(float, detail, "KQPV_DETAIL", 0.5f, (SettingRange{0, 1}), Tag::Detail)                                       \
    SETTING(float, depth, "KQRV_DEPTH", 0.5f, (SettingRange{0, 1}), Tag::Depth)                                          \
    SETTING(float, tilt, "KQPV_TILT", 0.6f, (SettingRange{0, 1}), Tag::Tilt)                                             \
    SETTING(float, spin, "KQPV_SPIN", 0.55f, (SettingRange{0, 1}), Tag::Spin)                                            \
    SETTING(int, invert, "KQPV_INVERT", 0, (SettingRange{0, 1}), Tag::Invert)                                            \
    SETTING(int, plankview, "KQPV_PLANKVIEW", 1, (SettingRange{0, 1}), Tag::Plankview)                                   \
    SETTING(float, dotsPerInch, "KQPV_DPI", 144.0f, (SettingRange{0, 1000000}), Tag::DotsPerInch)                        \
    SETTING(float, thickness, "KQPV_THICKNESS", 0.75f, (SettingRange{0, 1000}), Tag::Thickness)                          \
    SETTING(float, border, "KQPV_BORDER", 1.0f, (SettingRange{0, 1000}), Tag::Border)                                    \
    SETTING(float, width, "KQPV_WIDTH", 6.0f, (SettingRange{0, 100000}), Tag::Width)                                     \
    SETTING(float, height, "KQPV_HEIGHT", 6.0f, (SettingRange{0, 100000}), Tag::Height)                                  \
    /* Empty when there is none. The picture's field (Tag::ImagePath) shows */                                           \
    /* its name, which the picture's intake sets: the path has no control. */                                            \
    SETTING(QString, picturePath, "KQPV_IMAGEPATH", QString(), std::nullopt, Tag::NoTag)                                 \
    SETTING(float, thumbnailSize, "KQPV_THUMBNAILSIZE", 0.2f, (SettingRange{0, 1}), Tag::ThumbnailSize)                  \
    SETTING(int, minPolygons, "KQPV_MINPOLYS", 600, (SettingRange{0, 1000000}), Tag::MinPolygons)                        \
    SETTING(int, maxPolygons, "KQPV_MAXPOLYS", 22000, (SettingRange{0, 1000000}), Tag::MaxPolygons)                      \
    SETTING(Color, backgroundColor, "KQPV_BGCOLOR", (Color{0.1f, 0.2f, 0.0f, 1.0f}), std::nullopt, Tag::BackgroundColor) \
    SETTING(Color, woodColor, "KQPV_WOODCOLOR", (Color{0.5f, 0.5f, 0.2f, 1.0f}), std::nullopt, Tag::WoodColor)           \
    /* Carving, after the board's own settings. A 1/8" ball is the usual */                                              \
    /* finishing bit for a relief. */                                                                                    \
    SETTING(int, bitShape, "KQPV_BIT", 0, (SettingRange{0, 3}), Tag::BitShape)                                           \
    SETTING(float, bitDiameter, "KQPV_BITDIAMETER", 3.175f, (SettingRange{0, 1000}), Tag::BitDiameter)                   \
    SETTING(float, bitAngle, "KQPV_BITANGLE", 60.0f, (SettingRange{0, 179.9}), Tag::BitAngle) /* degrees */              \
    SETTING(float, bitTip, "KQPV_BITTIP", 0.0f, (SettingRange{0, 1000}), Tag::BitTip)                                    \
    SETTING(int, bitInches, "KQPV_BITINCHES", 0, (SettingRange{0, 1}), Tag::BitInches)                                   \
    SETTING(int, roughingBit, "KQPV_ROUGHBIT", 0, (SettingRange{0, 2}), Tag::RoughingBit)                                \
    SETTING(float, roughingDiameter, "KQPV_ROUGHDIAMETER", 6.35f, (SettingRange{0, 1000}), Tag::RoughingDiameter)        \
    /* A second, smaller finishing bit for what the first cannot reach. */                                            \
    SETTING(int, detailBit, "KQPV_DETAILBIT", 0, (SettingRange{0, 4}), Tag::DetailBit)                                   \
    SETTING(float, detailDiameter, "KQPV_DETAILDIAMETER", 1.0f, (SettingRange{0, 1000}), Tag::DetailDiameter)            \
    SETTING(float, detailAngle, "KQPV_DETAILANGLE", 60.0f, (SettingRange{0, 179.9}), Tag::DetailAngle) /* degrees */     \
    SETTING(float, detailTip, "KQPV_DETAILTIP", 0.0f, (SettingRange{0, 1000}), Tag::DetailTip)                           \
    SETTING(float, detailStepover, "KQPV_DETAILSTEPOVER", 10.0f, (SettingRange{0.1, 100}), Tag::DetailStepover)          \
    SETTING(float, carvingTolerance, "KQPV_TOLERANCE", 0.05f, (SettingRange{0, 1000}), Tag::CarvingTolerance)            \
    SETTING(int, asCarved, "KQPV_ASCARVED", 0, (SettingRange{0, 1}), Tag::AsCarved)                                      \
    /* How the heights are prepared. Levels are fractions of full scale; */                                              \
    /* smoothing and resolution are millimetres on the board. */                                                         \
    SETTING(int, levelsAuto, "KQPV_AUTOLEVELS", 0, (SettingRange{0, 1}), Tag::LevelsAuto)                                \
    SETTING(float, levelsLow, "KQPV_LEVELLOW", 0.0f, (SettingRange{0, 1}), Tag::LevelsLow)                               \
    SETTING(float, levelsHigh, "KQPV_LEVELHIGH", 1.0f, (SettingRange{0, 1}), Tag::LevelsHigh)                            \
    SETTING(float, gamma, "KQPV_GAMMA", 1.0f, (SettingRange{0.1, 10}), Tag::Gamma)                                       \
    SETTING(float, smoothing, "KQPV_SMOOTH", 0.2f, (SettingRange{0, 50}), Tag::Smoothing)                                \
    SETTING(int, keepEdges, "KQPV_KEEPEDGES", 0, (SettingRange{0, 1}), Tag::KeepEdges)                                   \
    SETTING(int, keepTerraces, "KQPV_KEEPTERRACES", 0, (SettingRange{0, 1}), Tag::KeepTerraces)                          \
    SETTING(float, resolution, "KQPV_RESOLUTION", 0.1f, (SettingRange{0, 100}), Tag::Resolution)

// All settings, each at its default until read or changed.
struct Settings {
#define RELIEFVIEW_SETTING_FIELD(type, name, key, fallback, range, tag) type name = fallback;
    RELIEFVIEW_SETTINGS(RELIEFVIEW_SETTING_FIELD)
#undef RELIEFVIEW_SETTING_FIELD
};

// A row of the table: the code that stores, reads, shows and takes back
// settings goes through these, whatever the setting.
using SettingField = std::variant<float Settings::*, int Settings::*, Color Settings::*, QString Settings::*>;
struct SettingRow {
    QString key;
    int tag = Tag::NoTag;
    std::optional<SettingRange> range; // none for a text or a colour
    SettingField field;
};
const std::vector<SettingRow> &settingRows();

// The row of the setting a control with this tag shows; null for a command,
// a field only, or no tag.
const SettingRow *settingRowWithTag(int tag);

// The settings the board view keeps a copy of.
struct PrefsValues {
    std::optional<Color> bgColor;
    std::optional<Color> woodColor;
    int minPolys = 0;
    int maxPolys = 0;
    float thumbnailSize = 0.0f;
};

// Every setting under its key; keys outside the table are left alone.
void writeSettings(const Settings &settings, KeyedValues *values);
// Every setting the values hold one that it can take (a hand-edited or
// damaged file may hold anything); the others stay as they are.
void readSettings(Settings *settings, const KeyedValues *values);

// Registers the defaults as the store's fallback values and reads the stored
// values over them. A stored number is kept as written, whatever its range
// (the settings pass pins what must be pinned); a value that is no number the
// setting can hold (text, NaN, an infinity, beyond the type) leaves that
// setting at its default.
Settings settingsFromStore(DefaultsStore *store);

// A stored number as a float: a number object, or the text of one as the
// settings file gives it back; nothing for anything else, NaN, infinities
// and numbers beyond a float.
std::optional<float> storedFloat(const QVariant &value);

// How a colour is kept in the defaults store: a data value that gives back
// red, green, blue and alpha exactly.
QByteArray encodeColor(const Color &color);
std::optional<Color> decodeColor(const QVariant &value);
