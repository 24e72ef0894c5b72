/*
 * A modal dialog that collects an export's file, format, unit, meshing, largest error, cell count,
 * resolution and carved choice, and turns them into an ExportRequest. The path and the format
 * choice follow each other: choosing a format changes the path's suffix, and a path with a known
 * suffix selects its format. The format decides the unit the file is in, and the error is held in
 * inches in errorInches_ and shown again in that unit. When the setup has an estimator, every
 * change runs it through the estimate label on the request as it stands.
 */
#include "app/ExportDialog.h"

#include "app/widgets/EstimateLabel.h"
#include "app/widgets/FileRow.h"
#include "app/widgets/ResolutionField.h"
#include "solid/SolidWriters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

struct FormatEntry {
    SolidFormat format;
    const char *name;   // for the format choice
    const char *filter; // for the file dialog
};

// The order here is both the format choice's index and the file panel's filter index.
const FormatEntry formats[] = {
    {SolidFormat::Stl, QT_TRANSLATE_NOOP("ExportDialog", "Binary STL (.stl)"),
     QT_TRANSLATE_NOOP("ExportDialog", "Binary STL (*.stl)")},
    {SolidFormat::Obj, QT_TRANSLATE_NOOP("ExportDialog", "Wavefront OBJ (.obj)"),
     QT_TRANSLATE_NOOP("ExportDialog", "Wavefront OBJ (*.obj)")},
    {SolidFormat::ThreeMf, QT_TRANSLATE_NOOP("ExportDialog", "3MF (.3mf)"),
     QT_TRANSLATE_NOOP("ExportDialog", "3MF (*.3mf)")},
};

QString withSuffix(const QString &path, const QString &suffix)
{
    const QFileInfo info(path);
    // A suffix that names a known format is replaced: board.obj with stl gives board.stl.
    // Otherwise one is added: board.v1 gives board.v1.stl.
    if (solidFormatForName(path))
        return path.left(path.size() - info.suffix().size()) + suffix;
    return path + QLatin1Char('.') + suffix;
}

} // namespace

ExportDialog::ExportDialog(const ExportDialogSetup &setup, QWidget *parent) : QDialog(parent), setup_(setup)
{
    setWindowTitle(tr("Export Board"));

    fileRow = new FileRow(setup.path);

    formatChoice = new QComboBox;
    for (const FormatEntry &entry : formats)
        formatChoice->addItem(tr(entry.name), int(entry.format));
    unitChoice = new QComboBox;
    unitChoice->addItem(tr("Millimetres"), int(LengthUnit::Millimetres));
    unitChoice->addItem(tr("Inches"), int(LengthUnit::Inches));
    // Index 1 is Inches, as added above.
    unitChoice->setCurrentIndex(setup.unit == LengthUnit::Inches ? 1 : 0);

    meshChoice = new QComboBox;
    meshChoice->addItem(tr("Within a largest error"));
    meshChoice->addItem(tr("On a grid of cells"));
    errorField = new QDoubleSpinBox;
    errorField->setRange(0.0, 1e6);
    errorField->setDecimals(6);
    errorField->setValue(setup.halfGreyLevel);
    errorInches_ = setup.halfGreyLevel;
    // Edits convert back to inches in the field's current unit: 0.254 mm gives 0.01 in.
    connect(errorField, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { errorInches_ = value / unitsPerInch(errorUnit_); });
    auto *errorNote = new QLabel(tr("As few triangles as stay this close to the picture's relief at every pixel. "
                                    "The error offered, half a grey level of the depth, cannot be told from the "
                                    "picture."));
    errorNote->setWordWrap(true);
    cellsField = new QSpinBox;
    // The maximum is the larger of the pixel count and the default grid, so the default always
    // fits.
    cellsField->setRange(1, std::max(setup.pixelCells, setup.defaultCells));
    cellsField->setGroupSeparatorShown(true);
    cellsField->setValue(setup.defaultCells);
    auto *cellsNote = new QLabel(tr("%L1 is the grid the view draws at the maximum polygon count; at most one "
                                    "cell per picture pixel (%L2).")
                                     .arg(setup.defaultCells)
                                     .arg(setup.pixelCells));
    cellsNote->setWordWrap(true);
    // What a bit leaves is worked out at the picture's pixels, so a carved
    // board is offered at one cell per pixel.
    carvedCheck = new QCheckBox(setup.bitUsable ? tr("As carved by the %1").arg(setup.finishingBit)
                                                : tr("As carved (%1)").arg(setup.finishingBit));
    carvedCheck->setEnabled(setup.bitUsable);
    connect(carvedCheck, &QCheckBox::toggled, this, [this](bool carved) {
        // Toggling the carved choice resets the cell count: one cell per pixel when carved, the
        // default grid when not.
        cellsField->setValue(carved ? setup_.pixelCells : setup_.defaultCells);
    });
    // Set after the connection, so a carved start also sets the cells to one per pixel; an
    // unchecked box emits nothing.
    carvedCheck->setChecked(setup.bitUsable && setup.asCarved);
    resolutionField = makeResolutionField(setup.resolution);
    sizeLabel = new QLabel;
    auto *detailNote = new QLabel(tr("A detail region is not part of the export: the whole board is meshed alike."));
    detailNote->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(tr("File:"), fileRow);
    form->addRow(tr("Format:"), formatChoice);
    form->addRow(tr("Unit:"), unitChoice);
    form->addRow(tr("Mesh:"), meshChoice);
    form->addRow(tr("Largest error:"), errorField);
    form->addRow(QString(), errorNote);
    form->addRow(tr("Cells:"), cellsField);
    form->addRow(QString(), cellsNote);
    form->addRow(tr("Resolution:"), resolutionField);
    form->addRow(tr("Relief:"), carvedCheck);
    form->addRow(tr("Size:"), sizeLabel);
    // The estimate row exists only when the setup has an estimator; estimate() uses it unchecked.
    if (setup.estimate) {
        estimateLabel = new EstimateLabel;
        form->addRow(tr("Writes:"), estimateLabel);
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Export"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(detailNote);
    layout->addWidget(buttons);

    QStringList filters;
    for (const FormatEntry &entry : formats)
        filters << tr(entry.filter);
    // The panel's filter follows the current format choice.
    fileRow->setPanelFilters(filters, [this] { return formatChoice->currentIndex(); });
    fileRow->setChosenNameCompletion([](const QString &chosen, int filter) {
        // A name chosen in the panel with no known suffix gets the suffix of the filter it was
        // chosen under.
        return solidFormatForName(chosen) ? chosen : withSuffix(chosen, formatSuffix(formats[filter].format));
    });
    connect(formatChoice, &QComboBox::currentIndexChanged, this, &ExportDialog::formatChosen);
    connect(fileRow, &FileRow::pathEdited, this, &ExportDialog::pathEdited);
    connect(unitChoice, &QComboBox::currentIndexChanged, this, &ExportDialog::showSize);
    connect(meshChoice, &QComboBox::currentIndexChanged, this, &ExportDialog::showMeshing);
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExportDialog::reject);
    // Matches the format to the starting path and shows the unit and size, before the estimate
    // connections exist.
    pathEdited();
    showMeshing();
    if (estimateLabel) {
        // Connected only now, so the setup above runs no estimates; a single estimate follows.
        for (QComboBox *choice : {formatChoice, unitChoice, meshChoice})
            connect(choice, &QComboBox::currentIndexChanged, this, &ExportDialog::estimate);
        connect(errorField, &QDoubleSpinBox::valueChanged, this, &ExportDialog::estimate);
        connect(cellsField, &QSpinBox::valueChanged, this, &ExportDialog::estimate);
        connect(resolutionField, &QDoubleSpinBox::valueChanged, this, &ExportDialog::estimate);
        connect(carvedCheck, &QCheckBox::toggled, this, &ExportDialog::estimate);
        estimate();
    }
}

void ExportDialog::estimate()
{
    ExportRequest asked = request();
    // The suffix is completed first, so the estimator's format from the name matches the format
    // chosen.
    if (!solidFormatForName(asked.path))
        asked.path = withSuffix(asked.path, formatSuffix(chosenFormat()));
    // The estimate runs on a copy of the request made now.
    estimateLabel->workOut(
        [estimate = setup_.estimate, asked](const std::function<bool()> &stopped) { return estimate(asked, stopped); });
}

ExportRequest ExportDialog::request() const
{
    ExportRequest request;
    request.path = fileRow->path();
    request.unit = LengthUnit(unitChoice->currentData().toInt());
    request.carved = carvedCheck->isChecked();
    request.resolution = resolutionField->value();
    // On a grid only the cell count is set. Otherwise maxError is set only when the error was
    // changed, in the request's unit; left at 0, it makes the export use half a grey level in its
    // own unit.
    if (meshChoice->currentIndex() == 1) {
        request.cells = cellsField->value();
        return request;
    }
    // Untouched, the field stands for half a grey level exactly, whatever it
    // rounds it to.
    if (errorInches_ != setup_.halfGreyLevel)
        request.maxError = errorInches_ * unitsPerInch(request.unit);
    return request;
}

void ExportDialog::accept()
{
    QString path = fileRow->path();
    // An empty path keeps the dialog open and moves focus to the file row.
    if (path.isEmpty()) {
        fileRow->setFocus();
        return;
    }
    // The suffix is completed before the replace check, so that check sees the final name.
    if (!solidFormatForName(path)) {
        path = withSuffix(path, formatSuffix(chosenFormat()));
        fileRow->setPath(path);
    }
    // The dialog closes only when mayReplace agrees.
    if (fileRow->mayReplace({path}))
        QDialog::accept();
}

void ExportDialog::formatChosen()
{
    const QString path = fileRow->path();
    const QString suffix = formatSuffix(chosenFormat());
    // The suffix is compared in lower case, so Board.STL is left as it is with STL chosen.
    if (!path.isEmpty() && QFileInfo(path).suffix().toLower() != suffix)
        fileRow->setPath(withSuffix(path, suffix));
    showUnit();
}

void ExportDialog::pathEdited()
{
    const std::optional<SolidFormat> format = solidFormatForName(fileRow->path());
    if (format) {
        // Blocked so formatChosen does not rewrite the path that was just typed.
        const QSignalBlocker quiet(formatChoice);
        formatChoice->setCurrentIndex(formatChoice->findData(int(*format)));
    }
    showUnit();
}

SolidFormat ExportDialog::chosenFormat() const
{
    return SolidFormat(formatChoice->currentData().toInt());
}

void ExportDialog::showUnit()
{
    // A 3MF file is in millimetres whatever the unit: the choice stays as it
    // was for the next STL or OBJ file.
    const bool fixed = fileUnit(chosenFormat(), LengthUnit::Inches) == LengthUnit::Millimetres;
    unitChoice->setEnabled(!fixed);
    unitChoice->setToolTip(fixed ? tr("A 3MF file is always in millimetres; slicers misread one in inches.")
                                 : QString());
    showSize();
}

LengthUnit ExportDialog::shownUnit() const
{
    // The unit the file will be written in.
    return fileUnit(chosenFormat(), LengthUnit(unitChoice->currentData().toInt()));
}

void ExportDialog::showMeshing()
{
    const bool onGrid = meshChoice->currentIndex() == 1;
    errorField->setEnabled(!onGrid);
    cellsField->setEnabled(onGrid);
}

void ExportDialog::showSize()
{
    const LengthUnit unit = shownUnit();
    // Only when the unit changes, and with signals blocked, so errorInches_ is not recomputed from
    // the rounded display: 0.01 in becomes 0.25400 mm.
    if (unit != errorUnit_) {
        const QSignalBlocker quiet(errorField);
        errorField->setDecimals(unit == LengthUnit::Inches ? 6 : 5);
        errorField->setSuffix(QLatin1Char(' ') + unitSymbol(unit));
        errorField->setValue(errorInches_ * unitsPerInch(unit));
        errorUnit_ = unit;
    }
    const double scale = unitsPerInch(unit);
    // The setup's outer sizes are in inches: a width of 4 shows as 101.60 in millimetres.
    const auto number = [scale](double inches) { return QLocale().toString(inches * scale, 'f', 2); };
    sizeLabel->setText(tr("%1 x %2 x %3 %4")
                           .arg(number(setup_.outerWidth), number(setup_.outerHeight), number(setup_.thickness),
                                unitSymbol(unit)));
}
