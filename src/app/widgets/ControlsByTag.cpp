/*
 * Finds widgets and menu items by their integer "tag" property and sets or reads their values
 * whatever their Qt class. Lookups walk widget children or menu actions depth first and return the
 * first match. The setters try one control kind after another with qobject_cast and do nothing for
 * a kind they do not handle; the getters return 0 or a default Color for such controls. Callers
 * hold the tag, find the control with viewWithTag, then pass it to a setter or getter.
 */
#include "app/widgets/ControlsByTag.h"

#include "app/widgets/ColorWell.h"
#include "app/widgets/FloatSlider.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <cmath>

// A property that is missing gives NoTag; one that holds something other than a number gives
// whatever toInt makes of it, usually 0.
int tagOf(const QObject *object)
{
    const QVariant tag = object->property("tag");
    return tag.isValid() ? tag.toInt() : int(Tag::NoTag);
}

QWidget *viewWithTag(QWidget *root, int tag)
{
    if (!root)
        return nullptr;
    // tagOf alone cannot tell an untagged widget from one tagged NoTag, so the property must also
    // exist.
    if (tagOf(root) == tag && root->property("tag").isValid())
        return root;
    // children() holds every QObject; only widgets are searched, each fully before its next
    // sibling.
    for (QObject *child : root->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child)) {
            if (QWidget *found = viewWithTag(widget, tag))
                return found;
        }
    }
    return nullptr;
}

namespace {

QAction *findInActions(const QList<QAction *> &actions, int tag)
{
    for (QAction *item : actions) {
        // The same existence check as in viewWithTag, so untagged items never match a NoTag
        // search.
        if (item->property("tag").isValid() && tagOf(item) == tag)
            return item;
        // A submenu is searched right after its item, before the item's later siblings.
        if (QMenu *submenu = item->menu()) {
            if (QAction *found = findInActions(submenu->actions(), tag))
                return found;
        }
    }
    return nullptr;
}

// Unlike the search, this keeps going after a match, so duplicate tags are all set.
void enableInActions(const QList<QAction *> &actions, int tag, bool enabled)
{
    for (QAction *item : actions) {
        if (item->property("tag").isValid() && tagOf(item) == tag)
            item->setEnabled(enabled);
        if (QMenu *submenu = item->menu())
            enableInActions(submenu->actions(), tag, enabled);
    }
}

} // namespace

QAction *findMenuItemByTag(QMenuBar *menu, int tag)
{
    return menu ? findInActions(menu->actions(), tag) : nullptr;
}

QAction *findMenuItemByTag(QMenu *menu, int tag)
{
    return menu ? findInActions(menu->actions(), tag) : nullptr;
}

void setEnabledByTag(QMenuBar *menu, int tag, bool enabled)
{
    if (menu)
        enableInActions(menu->actions(), tag, enabled);
}

void setEnabledByTag(QMenu *menu, int tag, bool enabled)
{
    if (menu)
        enableInActions(menu->actions(), tag, enabled);
}

// Values shown from code never count as the user's edits, so the controls'
// own change signals are blocked while they are set.
void setFloatValue(QWidget *control, float value)
{
    const QSignalBlocker blocker(control);
    if (auto *slider = qobject_cast<FloatSlider *>(control))
        slider->setFloatValue(value);
    else if (auto *field = qobject_cast<QDoubleSpinBox *>(control))
        field->setValue(double(value));
    else if (auto *field = qobject_cast<QSpinBox *>(control))
        field->setValue(std::isfinite(value) ? int(value) : 0);
    else if (auto *check = qobject_cast<QCheckBox *>(control))
        check->setChecked(value != 0.0f);
    else if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(QString::number(double(value)));
    else if (auto *line = qobject_cast<QLineEdit *>(control))
        line->setText(QString::number(double(value)));
}

void setIntValue(QWidget *control, int value)
{
    const QSignalBlocker blocker(control);
    if (auto *field = qobject_cast<QSpinBox *>(control))
        field->setValue(value);
    else if (auto *choice = qobject_cast<QComboBox *>(control))
        choice->setCurrentIndex(value >= 0 && value < choice->count() ? value : 0);
    else if (auto *check = qobject_cast<QCheckBox *>(control))
        check->setChecked(value != 0);
    else if (auto *button = qobject_cast<QAbstractButton *>(control); button && button->isCheckable())
        button->setChecked(value != 0);
    else
        setFloatValue(control, float(value));
}

void setColorValue(QWidget *control, const Color &color)
{
    if (auto *well = qobject_cast<ColorWell *>(control))
        well->setColor(color);
}

void setStringValue(QWidget *control, const QString &text)
{
    const QSignalBlocker blocker(control);
    if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
    else if (auto *line = qobject_cast<QLineEdit *>(control))
        line->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setText(text);
}

void setState(QWidget *control, int state)
{
    const QSignalBlocker blocker(control);
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        // Made checkable first, as setChecked has no effect on a button that is not.
        button->setCheckable(true);
        button->setChecked(state != 0);
    }
}

void setRange(QWidget *control, double minimum, double maximum)
{
    const QSignalBlocker blocker(control);
    if (auto *slider = qobject_cast<FloatSlider *>(control))
        slider->setFloatRange(float(minimum), float(maximum));
    else if (auto *field = qobject_cast<QDoubleSpinBox *>(control))
        field->setRange(minimum, maximum);
    else if (auto *field = qobject_cast<QSpinBox *>(control))
        field->setRange(int(minimum), int(maximum));
}

void setState(QAction *item, int state)
{
    const QSignalBlocker blocker(item);
    item->setCheckable(true);
    item->setChecked(state != 0);
}

float floatValue(const QWidget *control)
{
    if (auto *slider = qobject_cast<const FloatSlider *>(control))
        return slider->floatValue();
    if (auto *field = qobject_cast<const QDoubleSpinBox *>(control))
        return float(field->value());
    if (auto *field = qobject_cast<const QSpinBox *>(control))
        return float(field->value());
    if (auto *check = qobject_cast<const QCheckBox *>(control))
        return check->isChecked() ? 1.0f : 0.0f;
    return 0.0f;
}

int intValue(const QWidget *control)
{
    if (auto *field = qobject_cast<const QSpinBox *>(control))
        return field->value();
    // A choice gives its index, -1 when nothing is selected.
    if (auto *choice = qobject_cast<const QComboBox *>(control))
        return choice->currentIndex();
    if (auto *check = qobject_cast<const QCheckBox *>(control))
        return check->isChecked() ? 1 : 0;
    const float value = floatValue(control);
    // Sliders and decimal fields arrive here; values that are not finite, or of size 2e9 or more,
    // give 0, since converting them to int would be undefined; 3.9 gives 3.
    return std::isfinite(value) && std::fabs(value) < 2.0e9f ? int(value) : 0;
}

Color colorValue(const QWidget *control)
{
    if (auto *well = qobject_cast<const ColorWell *>(control))
        return well->color();
    return Color{};
}
