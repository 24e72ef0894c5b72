#pragma once

#include "heights/HeightsPreparation.h"
#include "toolpath/GCode.h"
#include "toolpath/Toolpath.h"

#include <QDialog>
#include <QString>
#include <array>
#include <functional>

class EstimateLabel;
class FileRow;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

// What the user chose.
struct ToolpathRequest {
    QString path;
    GCodeDialect dialect = GCodeDialect::Grbl;
    ToolpathOptions options;
    double resolution = defaultResolutionMillimetres;
};

// What the Export Toolpath dialog starts from: the bits come from the
// carving settings, the rest from the last toolpath written (or the
// defaults), all in the job's unit.
struct ToolpathDialogSetup {
    QString path;
    GCodeDialect dialect = GCodeDialect::Grbl;
    ToolpathOptions options;
    QString finishingBit; // its description
    QString roughingBit;  // its description; empty without roughing
    QString detailBit;    // its description; empty without a detail bit
    // How finely the heights are sampled: millimetres on the board, in any
    // unit; 0 one sample a picture pixel.
    double resolution = defaultResolutionMillimetres;
    // What the toolpath would come to as asked, in words (none: not shown);
    // run in the background, asked now and then whether to stop.
    std::function<QString(const ToolpathRequest &, const std::function<bool()> &)> estimate;
};

// The file, the dialect and how the bits cut: stepover, pattern, finish, tolerance,
// roughing layers, the detail bit's stepover, feeds, spindle and safe height, and the machine's limits
// the time is worked out for.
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
    QDoubleSpinBox *finishField = nullptr; // 0: the stepover's own ridge
    QDoubleSpinBox *toleranceField = nullptr;
    QDoubleSpinBox *resolutionField = nullptr;
    QDoubleSpinBox *depthPerPassField = nullptr;
    QDoubleSpinBox *stockField = nullptr;
    QDoubleSpinBox *detailStepoverField = nullptr;
    QComboBox *detailStepoverKind = nullptr;
    QDoubleSpinBox *feedField = nullptr;
    QDoubleSpinBox *plungeField = nullptr;
    QDoubleSpinBox *spindleField = nullptr;
    QDoubleSpinBox *safeZField = nullptr;
    std::array<QDoubleSpinBox *, 3> rateFields{};         // X, Y, Z
    std::array<QDoubleSpinBox *, 3> accelerationFields{}; // X, Y, Z
    QDoubleSpinBox *junctionField = nullptr;
    EstimateLabel *estimateLabel = nullptr; // none without an estimate

    void accept() override;

private:
    void estimate();

    ToolpathDialogSetup setup_;
};
