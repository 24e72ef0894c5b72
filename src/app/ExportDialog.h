#pragma once

#include "heights/HeightsPreparation.h"
#include "solid/SolidWriters.h"

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class EstimateLabel;
class FileRow;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

// What the user chose.
struct ExportRequest {
    QString path;
    LengthUnit unit = LengthUnit::Millimetres;
    int cells = 0; // a grid of about this many cells; 0: meshed within maxError
    bool carved = false; // the relief as the finishing bit would leave it
    double maxError = 0.0; // in `unit`; 0: half a grey level of the relief's depth
    double resolution = defaultResolutionMillimetres; // millimetres on the board; 0 one sample a pixel
};

// What the Export dialog starts from.
struct ExportDialogSetup {
    QString path;           // the file offered
    LengthUnit unit = LengthUnit::Millimetres;
    int defaultCells = 1;   // the cells of the maximum polygon budget's grid
    int pixelCells = 1;     // one cell per picture pixel
    double halfGreyLevel = 0; // of the relief's depth, inches: the error offered
    double outerWidth = 0;  // the board's outer size, inches
    double outerHeight = 0;
    double thickness = 0;
    // The finishing bit as the carving settings give it, or what is wrong
    // with it, and whether the view shows the board as carved.
    QString finishingBit;
    bool bitUsable = false;
    bool asCarved = false;
    // How finely the heights are sampled: millimetres on the board; 0 one
    // sample a picture pixel.
    double resolution = defaultResolutionMillimetres;
    // What the export would write as asked, in words (none: not shown); run
    // in the background, asked now and then whether to stop.
    std::function<QString(const ExportRequest &, const std::function<bool()> &)> estimate;
};


// File, format, unit, and how the relief is meshed (within a largest error,
// or on a grid of cells) of an export. The format follows the
// file's extension and the other way round.
class ExportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportDialog(const ExportDialogSetup &setup, QWidget *parent = nullptr);

    ExportRequest request() const;

    FileRow *fileRow = nullptr;
    QComboBox *formatChoice = nullptr;
    QComboBox *unitChoice = nullptr;
    QComboBox *meshChoice = nullptr; // within a largest error, or on a grid
    QDoubleSpinBox *errorField = nullptr;
    QSpinBox *cellsField = nullptr;
    QCheckBox *carvedCheck = nullptr;
    QDoubleSpinBox *resolutionField = nullptr;
    QLabel *sizeLabel = nullptr;
    EstimateLabel *estimateLabel = nullptr; // none without an estimate

    void accept() override;

private:
    void formatChosen();
    SolidFormat chosenFormat() const;
    void showUnit(); // and the size in it
    void pathEdited();
    void showSize();
    LengthUnit shownUnit() const; // the file's: a 3MF file's is millimetres
    void showMeshing();
    void estimate();

    ExportDialogSetup setup_;
    LengthUnit errorUnit_ = LengthUnit::Inches; // the error field's
    double errorInches_ = 0.0;                  // the error as given, unrounded
};
