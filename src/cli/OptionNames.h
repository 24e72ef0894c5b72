/*
 * Holds the option names as QString constants shared by the option table and each mode's parser,
 * so every name is spelt in one place. Being C++17 inline variables, each is a single object
 * across all files that include the header. Names carry no leading dashes; messages add '--'
 * themselves.
 */
#pragma once

#include <QString>

// The command line's option names, as the option table declares them and the
// parsers of each mode ask for them.
inline const QString exportName = QStringLiteral("export");
inline const QString formatName = QStringLiteral("format");
inline const QString carvedName = QStringLiteral("carved");
inline const QString bitName = QStringLiteral("bit");
inline const QString diameterName = QStringLiteral("diameter");
inline const QString angleName = QStringLiteral("angle");
inline const QString tipName = QStringLiteral("tip");
// Names the mode and its target: parseGCodeOptions reads the output file name from this option.
inline const QString gcodeName = QStringLiteral("gcode");
inline const QString stepoverName = QStringLiteral("stepover");
inline const QString patternName = QStringLiteral("pattern");
inline const QString oneWayName = QStringLiteral("one-way");
inline const QString toleranceName = QStringLiteral("tolerance");
inline const QString finishName = QStringLiteral("finish");
// rough-bit and detail-bit gate their companions; rough-diameter, depth-per-pass, stock or any
// detail-* option given without its bit is refused.
inline const QString roughBitName = QStringLiteral("rough-bit");
inline const QString detailBitName = QStringLiteral("detail-bit");
inline const QString detailDiameterName = QStringLiteral("detail-diameter");
inline const QString detailAngleName = QStringLiteral("detail-angle");
inline const QString detailTipName = QStringLiteral("detail-tip");
inline const QString detailStepoverName = QStringLiteral("detail-stepover");
inline const QString roughDiameterName = QStringLiteral("rough-diameter");
inline const QString depthPerPassName = QStringLiteral("depth-per-pass");
inline const QString stockName = QStringLiteral("stock");
inline const QString feedName = QStringLiteral("feed");
inline const QString plungeName = QStringLiteral("plunge");
inline const QString spindleName = QStringLiteral("spindle");
inline const QString safeZName = QStringLiteral("safe-z");
inline const QString dialectName = QStringLiteral("dialect");
// max-rate and accel each take an X,Y,Z triple, read by readAxisLimits into the machine's limits.
inline const QString maxRateName = QStringLiteral("max-rate");
inline const QString accelName = QStringLiteral("accel");
inline const QString junctionDeviationName = QStringLiteral("junction-deviation");
inline const QString outputDirName = QStringLiteral("output-dir");
inline const QString cellsName = QStringLiteral("cells");
inline const QString maxErrorName = QStringLiteral("max-error");
// Decides the file's unit, and with it the unit in which G-code lengths are read.
inline const QString inchesName = QStringLiteral("inches");
inline const QString keepFloorName = QStringLiteral("keep-floor");
inline const QString dpiName = QStringLiteral("dpi");
inline const QString widthName = QStringLiteral("width");
inline const QString heightName = QStringLiteral("height");
inline const QString thicknessName = QStringLiteral("thickness");
inline const QString borderName = QStringLiteral("border");
inline const QString depthName = QStringLiteral("depth");
inline const QString invertName = QStringLiteral("invert");
inline const QString levelsName = QStringLiteral("levels");
inline const QString gammaName = QStringLiteral("gamma");
inline const QString smoothName = QStringLiteral("smooth");
inline const QString keepEdgesName = QStringLiteral("keep-edges");
inline const QString keepTerracesName = QStringLiteral("keep-terraces");
inline const QString resolutionName = QStringLiteral("resolution");
inline const QString snapshotName = QStringLiteral("snapshot");
inline const QString sizeName = QStringLiteral("size");
// Declared in the table together with the short alias h.
inline const QString helpName = QStringLiteral("help");
inline const QString versionName = QStringLiteral("version");
