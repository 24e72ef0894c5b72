/*
 * Builds the Export Toolpath dialog from a ToolpathDialogSetup, reads it back as a ToolpathRequest
 * and checks that request before closing. The constructor fills one field per option from
 * setup.options, with lengths in inches or millimetres but the machine's limits in millimetres.
 * request() starts from a copy of setup.options and overwrites only what the fields hold. When the
 * setup carries an estimate function, each change to the connected fields reruns estimate(), which
 * hands the current request to the EstimateLabel. accept() refuses an empty path or a problem from
 * toolpathProblem, then asks the FileRow whether each file to be written may be replaced.
 */
#include "app/ToolpathDialog.h"

#include "app/BoardQuestions.h"
#include "app/widgets/EstimateLabel.h"
#include "app/widgets/FileRow.h"
#include "app/widgets/ResolutionField.h"
#include "toolpath/GCodeExport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <tuple>
#include <utility>

namespace {

// The range and the decimals are set before the value: a spin box clamps and rounds to its current
// range and decimals, so a value set first could be cut to the default range or two places. Fields
// never go below 0.
QDoubleSpinBox *numberField(double value, double maximum, int decimals, const QString &suffix)
{
    auto *field = new QDoubleSpinBox;
    field->setRange(0.0, maximum);
    field->setDecimals(decimals);
    field->setValue(value);
    field->setSuffix(suffix);
    return field;
}

// A stepover's field and whether it is a share of the bit's diameter (shown
// in percent) or a length, side by side.
// A stepover's field and its kind, a share of the bit's diameter or a
// length; switched between them, the stepover keeps its size. A place more
// than the other lengths: a share of the bit in inches and millimetres (10 %
// of 3.175 mm) shows whole.
QHBoxLayout *stepoverRow(double stepover, bool isLength, double diameter, int decimals, const QString &unit,
                         QObject *owner, QDoubleSpinBox **field, QComboBox **kind)
{
    *field = numberField(isLength ? stepover : stepover * 100.0, 1000.0, decimals + 1, QString());
    *kind = new QComboBox;
    (*kind)->addItem(ToolpathDialog::tr("% of the bit's diameter"));
    (*kind)->addItem(unit.trimmed());
    (*kind)->setCurrentIndex(isLength ? 1 : 0);
    // Switching the kind converts the shown value with the diameter captured here: with a 3.175 mm
    // bit, 10 % becomes 10 / 100 × 3.175 = 0.3175 mm, and 0.3175 mm goes back to 0.3175 / 3.175 ×
    // 100 = 10 %.
    QObject::connect(*kind, &QComboBox::currentIndexChanged, owner, [stepoverField = *field, diameter](int chosen) {
        const double value = stepoverField->value();
        stepoverField->setValue(chosen == 1 ? value / 100.0 * diameter : value / diameter * 100.0);
    });
    auto *row = new QHBoxLayout;
    row->addWidget(*field, 1);
    row->addWidget(*kind);
    return row;
}

// The stepover such a row gives: a share or a length, and which.
std::pair<double, bool> stepoverFrom(const QDoubleSpinBox *field, const QComboBox *kind)
{
    // Index 0 is a share shown in percent, so 25 in the field gives 0.25; index 1 is a length and
    // passes through unchanged. The second member tells request() which one it is.
    const bool isLength = kind->currentIndex() == 1;
    return {isLength ? field->value() : field->value() / 100.0, isLength};
}

} // namespace

ToolpathDialog::ToolpathDialog(const ToolpathDialogSetup &setup, QWidget *parent) : QDialog(parent), setup_(setup)
{
    setWindowTitle(tr("Export Toolpath"));
    const ToolpathOptions &options = setup.options;
    const QString unit = options.inches ? QStringLiteral(" in") : QStringLiteral(" mm");
    const QString perMinute = unit + tr("/min");
    // An inch is 25.4 mm, so inches get one more place: 0.0001 in is about 0.0025 mm, close to the
    // 0.001 mm of three places.
    const int decimals = options.inches ? 4 : 3;

    fileRow = new FileRow(setup.path);
    fileRow->setPanelFilters({tr("G-code (*.nc *.gcode *.ngc *.tap)"), tr("All files (*)")}, [] { return 0; });

    dialectChoice = new QComboBox;
    dialectChoice->addItem(tr("GRBL 1.1"), int(GCodeDialect::Grbl));
    dialectChoice->addItem(tr("LinuxCNC"), int(GCodeDialect::LinuxCnc));
    // Any dialect other than LinuxCnc selects the first item, GRBL; the indices follow the order
    // of the addItem calls.
    dialectChoice->setCurrentIndex(setup.dialect == GCodeDialect::LinuxCnc ? 1 : 0);

    QHBoxLayout *finishingStepover = stepoverRow(options.stepover, options.stepoverIsLength, options.bit.diameter,
                                                 decimals, unit, this, &stepoverField, &stepoverKind);

    patternChoice = new QComboBox;
    patternChoice->addItem(tr("Along rows"), int(RasterPattern::Rows));
    patternChoice->addItem(tr("Along columns"), int(RasterPattern::Columns));
    patternChoice->addItem(tr("Rows, then columns"), int(RasterPattern::Both));
    patternChoice->setCurrentIndex(patternChoice->findData(int(options.pattern)));
    oneWayCheck = new QCheckBox(tr("Cut every line the same way"));
    // The box reads the other way round from the option: checked means alternate is false.
    oneWayCheck->setChecked(!options.alternate);
    // 0 stands for the ridge the stepover leaves on a flat floor.
    finishField = numberField(options.finish.value_or(0.0), 100.0, decimals, unit);
    finishField->setSpecialValueText(tr("As the stepover leaves a flat floor"));
    finishField->setToolTip(tr("The largest ridge the finishing may leave above what its bit can reach; where a "
                               "slope or a pit would leave more, lines are added there."));
    toleranceField = numberField(options.tolerance, 100.0, decimals, unit);
    resolutionField = makeResolutionField(setup.resolution);

    // Without roughing the fields still show the defaults but stay disabled, and request() writes
    // them back only when options.roughing exists, so those values are never used.
    const RoughingOptions roughing = options.roughing.value_or(RoughingOptions{});
    depthPerPassField = numberField(roughing.depthPerPass, 1000.0, decimals, unit);
    stockField = numberField(roughing.stock, 1000.0, decimals, unit);
    depthPerPassField->setEnabled(options.roughing.has_value());
    stockField->setEnabled(options.roughing.has_value());

    // Without a detail bit, the stepover row converts with the diameter of a default DetailOptions
    // bit; its fields stay disabled and request() skips them.
    const DetailOptions detail = options.detail.value_or(DetailOptions{});
    QHBoxLayout *detailStepover = stepoverRow(detail.stepover, detail.stepoverIsLength, detail.bit.diameter,
                                              decimals, unit, this, &detailStepoverField, &detailStepoverKind);
    detailStepoverField->setEnabled(options.detail.has_value());
    detailStepoverKind->setEnabled(options.detail.has_value());

    // Feeds use the file's unit per minute with one place; the spindle takes whole rpm.
    feedField = numberField(options.feed, 100000.0, 1, perMinute);
    plungeField = numberField(options.plungeFeed, 100000.0, 1, perMinute);
    spindleField = numberField(options.spindle, 100000.0, 0, tr(" rpm"));
    safeZField = numberField(options.safeZ, 1000.0, decimals, unit);
    // The machine's limits are in millimetres whatever the file's unit, as
    // GRBL holds them ($110-$112, $120-$122, $11).
    const MachineSettings &machine = options.machine;
    auto *ratesRow = new QHBoxLayout;
    auto *accelerationsRow = new QHBoxLayout;
    // Index 0, 1 and 2 are X, Y and Z, the order request() reads them back in.
    for (int axis = 0; axis < 3; ++axis) {
        rateFields[axis] = numberField(machine.maxRate[axis], 1e6, 0, tr(" mm/min"));
        accelerationFields[axis] = numberField(machine.acceleration[axis], 1e6, 0, tr(" mm/s²"));
        ratesRow->addWidget(rateFields[axis]);
        accelerationsRow->addWidget(accelerationFields[axis]);
    }
    junctionField = numberField(machine.junctionDeviation, 10.0, 3, tr(" mm"));

    auto *form = new QFormLayout;
    form->addRow(tr("File:"), fileRow);
    form->addRow(tr("Controller:"), dialectChoice);
    form->addRow(tr("Finishing bit:"), new QLabel(setup.finishingBit));
    form->addRow(tr("Stepover:"), finishingStepover);
    form->addRow(tr("Pattern:"), patternChoice);
    form->addRow(QString(), oneWayCheck);
    form->addRow(tr("Finish:"), finishField);
    form->addRow(tr("Tolerance:"), toleranceField);
    form->addRow(tr("Resolution:"), resolutionField);
    form->addRow(tr("Roughing bit:"), new QLabel(setup.roughingBit.isEmpty() ? tr("None") : setup.roughingBit));
    form->addRow(tr("Depth per pass:"), depthPerPassField);
    form->addRow(tr("Stock to leave:"), stockField);
    form->addRow(tr("Detail bit:"), new QLabel(setup.detailBit.isEmpty() ? tr("None") : setup.detailBit));
    form->addRow(tr("Detail stepover:"), detailStepover);
    form->addRow(tr("Feed:"), feedField);
    form->addRow(tr("Plunge feed:"), plungeField);
    form->addRow(tr("Spindle:"), spindleField);
    form->addRow(tr("Safe height:"), safeZField);
    form->addRow(tr("Machine's rates (X, Y, Z):"), ratesRow);
    form->addRow(tr("Accelerations (X, Y, Z):"), accelerationsRow);
    form->addRow(tr("Junction deviation:"), junctionField);
    // estimateLabel stays null without an estimate function, and estimate() dereferences it, so it
    // is connected and called only inside the guard below.
    if (setup.estimate) {
        estimateLabel = new EstimateLabel;
        form->addRow(tr("Comes to:"), estimateLabel);
    }
    auto *note = new QLabel(tr("The bits are those of the Carving panel, in its unit. X and Y start at the board's "
                               "lower-left corner and Z = 0 is its top face, as in the exported board."));
    note->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Export"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &ToolpathDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ToolpathDialog::reject);
    if (estimateLabel) {
        // Changing a stepover kind also changes its field's value, so one switch can run the
        // estimate twice.
        for (QComboBox *choice : {dialectChoice, stepoverKind, patternChoice, detailStepoverKind})
            connect(choice, &QComboBox::currentIndexChanged, this, &ToolpathDialog::estimate);
        for (QDoubleSpinBox *field :
             {stepoverField, finishField, toleranceField, resolutionField, depthPerPassField, stockField,
              detailStepoverField, feedField, plungeField,
              spindleField, safeZField, rateFields[0], rateFields[1], rateFields[2], accelerationFields[0],
              accelerationFields[1], accelerationFields[2], junctionField})
            connect(field, &QDoubleSpinBox::valueChanged, this, &ToolpathDialog::estimate);
        connect(oneWayCheck, &QCheckBox::toggled, this, &ToolpathDialog::estimate);
        // One estimate at once, so the label shows a figure before any edit.
        estimate();
    }
}

void ToolpathDialog::estimate()
{
    // The request is read from the widgets now and captured by value with a copy of the function,
    // so the background job never touches the widgets; the stop check is passed straight through
    // to the estimate function.
    estimateLabel->workOut([estimate = setup_.estimate, asked = request()](const std::function<bool()> &stopped) {
        return estimate(asked, stopped);
    });
}

// Options without a field, such as the bits and the unit, keep their setup values; roughing and
// detail stay absent when the setup had none, since the dialog cannot add them.
ToolpathRequest ToolpathDialog::request() const
{
    ToolpathRequest request;
    request.path = fileRow->path();
    request.dialect = GCodeDialect(dialectChoice->currentData().toInt());
    request.resolution = resolutionField->value();
    ToolpathOptions &options = request.options;
    options = setup_.options;
    std::tie(options.stepover, options.stepoverIsLength) = stepoverFrom(stepoverField, stepoverKind);
    options.pattern = RasterPattern(patternChoice->currentData().toInt());
    options.alternate = !oneWayCheck->isChecked();
    // 0, shown as the special text, becomes no finish at all; any positive value is kept as it is.
    options.finish = finishField->value() > 0.0 ? std::optional<double>(finishField->value()) : std::nullopt;
    options.tolerance = toleranceField->value();
    if (options.roughing) {
        options.roughing->depthPerPass = depthPerPassField->value();
        options.roughing->stock = stockField->value();
    }
    if (options.detail)
        std::tie(options.detail->stepover, options.detail->stepoverIsLength) =
            stepoverFrom(detailStepoverField, detailStepoverKind);
    options.feed = feedField->value();
    options.plungeFeed = plungeField->value();
    options.spindle = spindleField->value();
    options.safeZ = safeZField->value();
    for (int axis = 0; axis < 3; ++axis) {
        options.machine.maxRate[axis] = rateFields[axis]->value();
        options.machine.acceleration[axis] = accelerationFields[axis]->value();
    }
    options.machine.junctionDeviation = junctionField->value();
    return request;
}

void ToolpathDialog::accept()
{
    const ToolpathRequest chosen = request();
    // Checks run in order: an empty path first, then toolpathProblem on the options; only the
    // first problem is shown, and returning without accepting keeps the dialog open with the
    // user's entries.
    QString problem = chosen.path.isEmpty() ? tr("Choose a file to write.") : QString();
    if (problem.isEmpty()) {
        problem = asSentence(toolpathProblem(chosen.options));
    }
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), problem);
        return;
    }
    // The roughing and the detail are written beside the file, replacing
    // any there too.
    QStringList written{chosen.path};
    if (chosen.options.roughing)
        written << sideFilePath(chosen.path, QStringLiteral("roughing"));
    if (chosen.options.detail)
        written << sideFilePath(chosen.path, QStringLiteral("detail"));
    // Any empty name is dropped so that it is never offered for replacing.
    written.removeAll(QString());
    // The dialog closes only when mayReplace agrees; otherwise it stays open on the same choices.
    if (fileRow->mayReplace(written))
        QDialog::accept();
}
