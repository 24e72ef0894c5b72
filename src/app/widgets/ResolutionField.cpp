/*
 * Builds a millimetre spin box for the resolution setting, taking its range from the settings row
 * with that tag; at the range's minimum it shows the text "Pixels" in place of a number.
 */
#include "app/widgets/ResolutionField.h"

#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>

QDoubleSpinBox *makeResolutionField(double millimetres)
{
    auto *field = new QDoubleSpinBox;
    field->setProperty("tag", int(Tag::Resolution));
    // Precondition: the Resolution row exists and has a range, as both are dereferenced here.
    const SettingRange range = *settingRowWithTag(Tag::Resolution)->range;
    field->setRange(range.minimum, range.maximum);
    field->setDecimals(2);
    field->setSingleStep(0.05);
    field->setSuffix(QStringLiteral(" mm"));
    field->setSpecialValueText(QCoreApplication::translate("ResolutionField", "Pixels"));
    field->setToolTip(QCoreApplication::translate("ResolutionField",
                                                  "The heights are sampled no finer than this on the board, nor finer "
                                                  "than the picture's pixels; Pixels: one sample a pixel"));
    field->setValue(millimetres);
    return field;
}
