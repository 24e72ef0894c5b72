/*
 * Moves values between the Settings struct and the widgets found by tag, searching the window's
 * central widget first and then the preferences view. showSettings writes every tagged row's field
 * into its control, picking the setter by the field's type; readControl reads one control back
 * into its row's field. The other functions keep dependent control state in step: unit suffixes,
 * decimals and enabled states of the bit fields, the bit problems label, the mesh style buttons,
 * the wrapped light azimuth, and the picture's name and size fields.
 */
#include "app/SettingsControls.h"

#include "app/widgets/ControlsByTag.h"
#include "settings/SettingsArithmetic.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMainWindow>
#include <cmath>
#include <type_traits>
#include <variant>

QWidget *contentView(const WindowOutlets &outlets)
{
    return outlets.window ? outlets.window->centralWidget() : nullptr;
}

QWidget *controlWithTag(const WindowOutlets &outlets, int tag)
{
    QWidget *control = viewWithTag(contentView(outlets), tag);
    // The content view is searched first, so a tag present in both resolves to its control there.
    return control ? control : viewWithTag(outlets.prefsView, tag);
}

void showSettings(const WindowOutlets &outlets, const Settings &settings)
{
    for (const SettingRow &row : settingRows()) {
        // Rows without a tag, and tags with no control in either view, are skipped.
        QWidget *control = row.tag == Tag::NoTag ? nullptr : controlWithTag(outlets, row.tag);
        if (!control)
            continue;
        // row.field is a member pointer; the field's type chooses the setter at compile time, and
        // any type other than float, int or Color is shown as a string.
        std::visit(
            [&](auto field) {
                using Value = std::decay_t<decltype(settings.*field)>;
                const Value &value = settings.*field;
                if constexpr (std::is_same_v<Value, float>) {
                    setFloatValue(control, value);
                } else if constexpr (std::is_same_v<Value, int>) {
                    setIntValue(control, value);
                    // An int setting also sets the state of a menu item carrying the same tag,
                    // when there is one.
                    if (QAction *item = findMenuItemByTag(outlets.menu, row.tag))
                        setState(item, value);
                } else if constexpr (std::is_same_v<Value, Color>) {
                    setColorValue(control, value);
                } else {
                    setStringValue(control, value);
                }
            },
            row.field);
    }
}

void readControl(const QWidget *control, Settings *settings)
{
    // A control whose tag belongs to no setting row changes nothing.
    const SettingRow *row = settingRowWithTag(tagOf(control));
    if (!row)
        return;
    std::visit(
        [&](auto field) {
            using Value = std::decay_t<decltype(settings->*field)>;
            if constexpr (std::is_same_v<Value, float>)
                settings->*field = floatValue(control);
            else if constexpr (std::is_same_v<Value, int>)
                settings->*field = intValue(control);
            else if constexpr (std::is_same_v<Value, Color>)
                settings->*field = colorValue(control);
            // A text setting has no control that edits it.
        },
        row->field);
}

QString showCarvingSettings(const WindowOutlets &outlets, const CarvingSettings &carving)
{
    // The bit as the user gives it: lengths in the carving unit.
    const Bit shown = bitAsGiven(carving.finishing, carving.unit);
    // An empty problem means the finishing bit is usable.
    const QString problem = bitProblem(shown);
    const QString unit = unitSymbol(carving.unit);
    const QString suffix = QLatin1Char(' ') + unit;
    for (int tag : {Tag::BitDiameter, Tag::BitTip, Tag::RoughingDiameter, Tag::DetailDiameter, Tag::DetailTip,
                    Tag::CarvingTolerance}) {
        if (auto *field = qobject_cast<QDoubleSpinBox *>(controlWithTag(outlets, tag))) {
            field->setSuffix(suffix);
            // Inches get one more decimal than millimetres.
            field->setDecimals(carving.unit == LengthUnit::Inches ? 4 : 3);
        }
    }
    // Only vee and tapered-ball bits use the angle and tip fields.
    const auto angled = [](const Bit &bit) { return bit.kind == BitKind::Vee || bit.kind == BitKind::TaperedBall; };
    const auto enable = [&](std::initializer_list<int> tags, bool enabled) {
        for (int tag : tags)
            if (QWidget *field = controlWithTag(outlets, tag))
                field->setEnabled(enabled);
    };
    enable({Tag::BitAngle, Tag::BitTip}, angled(shown));
    // The roughing and detail fields are enabled only while those bits are set.
    enable({Tag::RoughingDiameter}, carving.roughing.has_value());
    enable({Tag::DetailDiameter, Tag::DetailStepover}, carving.detail.has_value());
    enable({Tag::DetailAngle, Tag::DetailTip}, carving.detail && angled(*carving.detail));
    QString roughingProblem;
    if (carving.roughing)
        roughingProblem = bitProblem(bitAsGiven(*carving.roughing, carving.unit));
    QString detailProblem;
    if (carving.detail)
        detailProblem = bitProblem(bitAsGiven(*carving.detail, carving.unit));
    if (outlets.window) {
        // The label is looked up by object name; without it the problems are not shown, but the
        // return value still reports the finishing bit's.
        if (auto *label = outlets.window->findChild<QLabel *>(QStringLiteral("bitProblemLabel"))) {
            QStringList problems;
            if (!problem.isEmpty())
                problems << QCoreApplication::translate("SettingsControls", "Finishing bit: %1.").arg(problem);
            if (!roughingProblem.isEmpty())
                problems << QCoreApplication::translate("SettingsControls", "Roughing bit: %1.").arg(roughingProblem);
            if (!detailProblem.isEmpty())
                problems << QCoreApplication::translate("SettingsControls", "Detail bit: %1.").arg(detailProblem);
            label->setText(problems.join(QLatin1Char('\n')));
            // The label is hidden once every bit is usable.
            label->setVisible(!problems.isEmpty());
        }
    }
    // The finishing bit's problem takes the place of any description.
    if (!problem.isEmpty())
        return problem;
    // The view carves with a detail bit only when it can cut.
    if (carving.detail && detailProblem.isEmpty())
        return QCoreApplication::translate("SettingsControls", "%1 with %2 detail")
            .arg(bitDescription(shown, unit), bitDescription(bitAsGiven(*carving.detail, carving.unit), unit));
    return bitDescription(shown, unit);
}

void showHeightsSettings(const WindowOutlets &outlets, const HeightsPreparation &heights)
{
    for (int tag : {Tag::LevelsLow, Tag::LevelsHigh})
        if (QWidget *field = controlWithTag(outlets, tag))
            field->setEnabled(!heights.autoLevels);
    if (QWidget *check = controlWithTag(outlets, Tag::KeepEdges))
        check->setEnabled(heights.smoothMillimetres > 0.0);
}

void showMeshStyle(const WindowOutlets &outlets, int style)
{
    // The style value is itself a tag: the button with that tag is set on and every other style
    // button off.
    for (int i : {Tag::SmoothStyle, Tag::BandedStyle, Tag::BrightSeamsStyle, Tag::BrightBandsStyle, Tag::LitStyle}) {
        if (QWidget *control = viewWithTag(contentView(outlets), i))
            setState(control, i == style ? 1 : 0);
    }
}

float showLightAzimuth(const WindowOutlets &outlets, float degrees)
{
    // Wraps into 0 up to but not including 360: -30 gives fmod -30, plus 360 gives 330, fmod gives
    // 330; 725 gives 5; a non-finite angle becomes 0. The caller gets the wrapped value back.
    const float azimuth = std::isfinite(degrees) ? std::fmod(std::fmod(degrees, 360.0f) + 360.0f, 360.0f) : 0.0f;
    if (outlets.lightAzimuthSlider)
        setFloatValue(outlets.lightAzimuthSlider, azimuth);
    return azimuth;
}

void showPictureFields(const WindowOutlets &outlets, const QString &name, const QString &size)
{
    // Only the content view is searched, not the preferences view.
    if (QWidget *nameField = viewWithTag(contentView(outlets), Tag::ImagePath))
        setStringValue(nameField, name);
    if (QWidget *sizeField = viewWithTag(contentView(outlets), Tag::ImageSize))
        setStringValue(sizeField, size);
}
