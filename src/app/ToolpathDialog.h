#pragma once

#include "heights/HeightsPreparation.h"
#include "toolpath/GCode.h"
#include "toolpath/Toolpath.h"

#include <QDialog>
#include <QString>

class FileRow;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

// What the Export Toolpath dialog starts from: the bits come from the
// carving settings, the rest from the last toolpath written (or the
// defaults), all in the job's unit.
struct ToolpathDialogSetup {
    QString path;
    GCodeDialect dialect = GCodeDialect::Grbl;
    ToolpathOptions options;
    QString finishingBit; // its description
    QString roughingBit;  // its description; empty without roughing
    // How finely the heights are sampled: millimetres on the board, in any
    // unit; 0 one sample a picture pixel.
    double resolution = defaultResolutionMillimetres;
};

struct ToolpathRequest {
    QString path;
    GCodeDialect dialect = GCodeDialect::Grbl;
    ToolpathOptions options;
    double resolution = defaultResolutionMillimetres;
};

// The file, the dialect and how the bits cut: stepover, pattern, tolerance,
// roughing layers, feeds, spindle and safe height.
class ToolpathDialog : public QDialog {
    Q_OBJECT
public:
    explicit ToolpathDialog(const ToolpathDialogSetup &setup, QWidget *parent = nullptr);

    ToolpathRequest request() const;

    FileRow *fileRow = nullptr;
    QComboBox *dialectChoice = nullptr;
    QDoubleSpinBox *stepoverField = nullptr;
    QComboBox *stepoverKind = nullptr;
    QComboBox *patternChoice = nullptr;
    QCheckBox *oneWayCheck = nullptr;
    QDoubleSpinBox *toleranceField = nullptr;
    QDoubleSpinBox *resolutionField = nullptr;
    QDoubleSpinBox *depthPerPassField = nullptr;
    QDoubleSpinBox *stockField = nullptr;
    QDoubleSpinBox *feedField = nullptr;
    QDoubleSpinBox *plungeField = nullptr;
    QDoubleSpinBox *spindleField = nullptr;
    QDoubleSpinBox *safeZField = nullptr;

    void accept() override;

private:
    ToolpathDialogSetup setup_;
};
