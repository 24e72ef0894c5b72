#pragma once

#include "app/WindowOutlets.h"
#include "board/BoardSettings.h"
#include "settings/Settings.h"

#include <QString>

// Settings to and from the controls that show them: the window's content
// and the preferences panel, found by their table rows' tags.

// The window's content: the board's settings and the commands' buttons.
QWidget *contentView(const WindowOutlets &outlets);

// The control with the tag, in the window's content or the preferences.
QWidget *controlWithTag(const WindowOutlets &outlets, int tag);

// Shows every setting in its control, and an on/off one in its menu item too.
void showSettings(const WindowOutlets &outlets, const Settings &settings);

// Reads the control's value into the setting its tag stands for.
void readControl(const QWidget *control, Settings *settings);

// Shows the carving lengths in their unit, enables the fields the bits use
// and says what is wrong with a bit; returns the finishing bit's
// description for the view, with the detail bit's when that can cut, or what
// is wrong with the finishing bit.
QString showCarvingSettings(const WindowOutlets &outlets, const CarvingSettings &carving);

// Enables the levels' fields unless the levels are automatic, and Keep edges
// only while there is smoothing for it to hold back.
void showHeightsSettings(const WindowOutlets &outlets, const HeightsPreparation &heights);

// Marks the style control of the shown mesh style as on, the others off.
void showMeshStyle(const WindowOutlets &outlets, int style);

// Shows the direction, wrapped into 0 to 360, in the light's slider;
// returns it wrapped.
float showLightAzimuth(const WindowOutlets &outlets, float degrees);

// Shows the picture's name and size in their fields.
void showPictureFields(const WindowOutlets &outlets, const QString &name, const QString &size);
