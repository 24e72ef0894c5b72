#pragma once

#include "geometry/Geometry.h"
#include "settings/SettingTag.h"

#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class QObject;

// Controls and menu items are addressed by the int property "tag" that the
// interface file gives them (see settings/SettingTag.h); Tag::NoTag for an
// object without one.
int tagOf(const QObject *object);

// The first widget with the tag, depth first in pre-order, `root` included.
QWidget *viewWithTag(QWidget *root, int tag);

// The first item with the tag, depth first through the submenus; null if none.
QAction *findMenuItemByTag(QMenuBar *menu, int tag);
QAction *findMenuItemByTag(QMenu *menu, int tag);

// Enables or disables every item with the tag at every depth.
void setEnabledByTag(QMenuBar *menu, int tag, bool enabled);
void setEnabledByTag(QMenu *menu, int tag, bool enabled);

// Values of the controls, whatever their kind: sliders, numeric fields,
// check boxes, choices (by index), colour wells, text fields and on/off
// buttons.
void setFloatValue(QWidget *control, float value);
void setIntValue(QWidget *control, int value);
void setColorValue(QWidget *control, const Color &color);
void setStringValue(QWidget *control, const QString &text);
void setState(QWidget *control, int state);
// The numbers a slider or a numeric field offers; other controls have
// theirs in their items or states.
void setRange(QWidget *control, double minimum, double maximum);
void setState(QAction *item, int state);
float floatValue(const QWidget *control);
int intValue(const QWidget *control);
Color colorValue(const QWidget *control);
