#include "app/ExportDialog.h"

#include "solid/SolidWriters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const QString stlSuffix = QStringLiteral("stl");
const QString objSuffix = QStringLiteral("obj");

QString withSuffix(const QString &path, const QString &suffix)
{
    const QFileInfo info(path);
    if (solidFormatForName(path))
        return path.left(path.size() - info.suffix().size()) + suffix;
    return path + QLatin1Char('.') + suffix;
}

} // namespace

ExportDialog::ExportDialog(const ExportDialogSetup &setup, QWidget *parent) : QDialog(parent), setup_(setup)
{
    setWindowTitle(tr("Export Board"));

    pathField = new QLineEdit(QDir::toNativeSeparators(setup.path));
    pathField->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    auto *choose = new QPushButton(tr("Choose…"));
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(pathField, 1);
    pathRow->addWidget(choose);

    formatChoice = new QComboBox;
    formatChoice->addItem(tr("Binary STL (.stl)"), stlSuffix);
    formatChoice->addItem(tr("Wavefront OBJ (.obj)"), objSuffix);
    unitChoice = new QComboBox;
    unitChoice->addItem(tr("Millimetres"), int(LengthUnit::Millimetres));
    unitChoice->addItem(tr("Inches"), int(LengthUnit::Inches));
    unitChoice->setCurrentIndex(setup.unit == LengthUnit::Inches ? 1 : 0);

    cellsField = new QSpinBox;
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
        cellsField->setValue(carved ? setup_.pixelCells : setup_.defaultCells);
    });
    carvedCheck->setChecked(setup.bitUsable && setup.asCarved);
    sizeLabel = new QLabel;
    auto *detailNote = new QLabel(tr("A detail region is not part of the export: the whole board is meshed at this "
                                     "cell count."));
    detailNote->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(tr("File:"), pathRow);
    form->addRow(tr("Format:"), formatChoice);
    form->addRow(tr("Unit:"), unitChoice);
    form->addRow(tr("Cells:"), cellsField);
    form->addRow(QString(), cellsNote);
    form->addRow(tr("Relief:"), carvedCheck);
    form->addRow(tr("Size:"), sizeLabel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Export"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(detailNote);
    layout->addWidget(buttons);

    connect(choose, &QPushButton::clicked, this, &ExportDialog::choosePath);
    connect(formatChoice, &QComboBox::currentIndexChanged, this, &ExportDialog::formatChosen);
    connect(pathField, &QLineEdit::textEdited, this, &ExportDialog::pathEdited);
    connect(unitChoice, &QComboBox::currentIndexChanged, this, &ExportDialog::showSize);
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExportDialog::reject);
    pathEdited();
    showSize();
}

ExportRequest ExportDialog::request() const
{
    ExportRequest request;
    request.path = QDir::fromNativeSeparators(pathField->text().trimmed());
    request.unit = LengthUnit(unitChoice->currentData().toInt());
    request.cells = cellsField->value() == setup_.defaultCells ? 0 : cellsField->value();
    request.carved = carvedCheck->isChecked();
    return request;
}

void ExportDialog::accept()
{
    QString path = QDir::fromNativeSeparators(pathField->text().trimmed());
    if (path.isEmpty()) {
        pathField->setFocus();
        return;
    }
    if (!solidFormatForName(path)) {
        path = withSuffix(path, formatChoice->currentData().toString());
        pathField->setText(QDir::toNativeSeparators(path));
    }
    if (QFileInfo(path).isFile() && path != confirmedPath_) {
        const auto answer = QMessageBox::question(
            this, windowTitle(), tr("%1 already exists. Replace it?").arg(QFileInfo(path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    QDialog::accept();
}

void ExportDialog::choosePath()
{
    const QString filters = tr("Binary STL (*.stl);;Wavefront OBJ (*.obj)");
    QString filter = formatChoice->currentIndex() == 0 ? tr("Binary STL (*.stl)") : tr("Wavefront OBJ (*.obj)");
    QString chosen = QFileDialog::getSaveFileName(this, windowTitle(), request().path, filters, &filter);
    if (chosen.isEmpty())
        return;
    if (!solidFormatForName(chosen))
        chosen = withSuffix(chosen, filter.contains(QLatin1String("*.obj")) ? objSuffix : stlSuffix);
    // The file dialog has asked about replacing it.
    confirmedPath_ = chosen;
    pathField->setText(QDir::toNativeSeparators(chosen));
    pathEdited();
}

void ExportDialog::formatChosen()
{
    const QString path = QDir::fromNativeSeparators(pathField->text().trimmed());
    const QString suffix = formatChoice->currentData().toString();
    if (!path.isEmpty() && QFileInfo(path).suffix().toLower() != suffix)
        pathField->setText(QDir::toNativeSeparators(withSuffix(path, suffix)));
}

void ExportDialog::pathEdited()
{
    const std::optional<SolidFormat> format = solidFormatForName(pathField->text().trimmed());
    if (format) {
        const QSignalBlocker quiet(formatChoice);
        formatChoice->setCurrentIndex(*format == SolidFormat::Obj ? 1 : 0);
    }
}

void ExportDialog::showSize()
{
    const LengthUnit unit = LengthUnit(unitChoice->currentData().toInt());
    const double scale = unitsPerInch(unit);
    const auto number = [scale](double inches) { return QLocale().toString(inches * scale, 'f', 2); };
    sizeLabel->setText(tr("%1 x %2 x %3 %4")
                           .arg(number(setup_.outerWidth), number(setup_.outerHeight), number(setup_.thickness),
                                unitSymbol(unit)));
}
