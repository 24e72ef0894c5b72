#pragma once

#include "carve/Carving.h"
#include "toolpath/MotionPlanning.h"

#include <deque>
#include <optional>
#include <vector>

// Toolpaths that cut a relief from its tool-compensated surface.
//
// Every tip the paths stand on is at or above the lowest tip of the bit at
// that cell (bitTips), so no move cuts below the relief at any sample: runs
// follow the grid's rows or columns through cell centres, a step too steep
// for a straight move is climbed before the move across it (or crossed before
// the drop), and runs are joined only where the straight move stays above
// every tip it passes and within the tolerance of them. Lengths are in the
// job's unit (millimetres or inches), feeds in that unit per minute.

enum class RasterPattern { Rows, Columns, Both };

struct RoughingOptions {
    Bit bit{BitKind::Flat, 6.0, 90.0, 0.0};
    double stepoverShare = 0.4; // of the roughing bit's diameter
    double depthPerPass = 2.0;
    double stock = 0.5; // left above the relief for the finish
};

// A second, smaller finishing bit that cuts only where the finishing bit
// leaves more than its own finish above what it can reach: into corners,
// grooves and lettering the finishing bit is too wide for.
struct DetailOptions {
    Bit bit{BitKind::Ball, 1.0, 90.0, 0.0};
    double stepover = 0.1;                   // a share of the bit's diameter, or a length
    bool stepoverIsLength = false;
};

struct ToolpathOptions {
    bool inches = false;                     // the job's unit: inches, or millimetres
    Bit bit;                                 // the finishing bit
    double stepover = 0.1;                   // a share of the bit's diameter, or a length
    bool stepoverIsLength = false;
    RasterPattern pattern = RasterPattern::Rows;
    bool alternate = true;                   // back and forth, or every run the same way
    // The largest ridge the finishing may leave above what its bit can
    // reach; none: the ridge the stepover leaves on a flat floor.
    std::optional<double> finish;
    double tolerance = 0.005;                // how far a joined move may stand above the tips
    std::optional<RoughingOptions> roughing;
    std::optional<DetailOptions> detail;
    double feed = 1000.0;      // the job's unit per minute
    double plungeFeed = 300.0;
    double spindle = 12000.0; // revolutions per minute
    double safeZ = 5.0;       // above the board's top face
    MachineSettings machine;                 // in millimetres, as the machine holds it
};

// The options with every length and feed in millimetres, or in inches: the
// same feeds either way, as the file writes them.
ToolpathOptions toolpathDefaults(bool inches);

// The options in inches, or in millimetres: every length and feed
// converted; the machine's limits, always in millimetres, as they are.
ToolpathOptions toolpathInUnit(ToolpathOptions options, bool inches);

// Roughing with a 6 mm flat bit, or a 1/4" one in inches.
RoughingOptions roughingDefaults(bool inches);

// Detail with a 1 mm ball, or a 1/32" one in inches, at a tenth of its
// diameter.
DetailOptions detailDefaults(bool inches);

// Places after the point of a feed in the file: a tenth of a millimetre, a
// hundredth of an inch, a minute.
int feedDecimals(bool inches);

// The bounds of the options that follow from the others: a joined move
// stands off by at most the bit's radius, a roughing layer is at most its
// bit's diameter deep, a feed is at least what the file can write, and the
// spindle turns when it cuts.
struct ToolpathLimits {
    double mostTolerance = 0.0;
    double mostDepthPerPass = 0.0; // with roughing
    double leastFeed = 0.0;
    double leastSpindle = 1.0;
};
ToolpathLimits toolpathLimits(const ToolpathOptions &options);

// What is wrong with the options, in plain words, or an empty string.
QString toolpathProblem(const ToolpathOptions &options);

enum class MoveKind { Rapid, Plunge, Cut };

// A straight move to a point of the board's frame: x and y from the board's
// lower-left corner, z up with 0 on the top face.
struct Move {
    MoveKind kind = MoveKind::Cut;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// One bit's moves, from the safe height back to it.
struct Operation {
    Bit bit;
    double stepover = 0.0; // between runs, as cut
    // The largest ridge a finishing leaves above what its bit can reach.
    std::optional<double> finish;
    double feed = 0.0;
    double plungeFeed = 0.0;
    // A deque, not a vector: a fine relief's path runs to tens of millions
    // of moves, which a growing vector would copy whole, holding both copies
    // (and room for as many again) meanwhile.
    std::deque<Move> moves;
};

// The relief to cut: heights at or below the top face (z 0) on a grid whose
// first row is the board's farthest from the origin, and where the grid's
// lower-left cell centre stands in the board's frame.
struct ReliefPlacement {
    Heightmap relief;
    double originX = 0.0;
    double originY = 0.0;
    GridSurround surround; // a rim at the top face when the board has one
};

struct Toolpath {
    std::optional<Operation> roughing;
    Operation finishing;
    std::optional<Operation> detail; // with a detail bit; none where it has nothing to cut
};

// The roughing (when asked for) and the finishing of the relief. Runs on all
// cores.
Toolpath makeToolpath(const ReliefPlacement &placement, const ToolpathOptions &options);

// The height of the ridge a bit leaves between runs `stepover` apart on a
// flat floor.
double scallopHeight(const Bit &bit, double stepover);

// The stepover a raster cuts on cells `cell` apart for the one asked: a whole
// number of cells, at least one.
double stepoverOnCells(double stepover, double cell);

// The finishing's stepover as a length, and the size of the cells its
// raster steps across (the coarser, with rows and columns both).
double stepoverLength(const ToolpathOptions &options);
double rasterCell(const ToolpathOptions &options, double cellWidth, double cellHeight);

// Whether the cells cut the finishing's stepover within a quarter of it.
bool stepoverFitsCells(const ToolpathOptions &options, double cellWidth, double cellHeight);

// The stepovers cells `cell` apart cut within a quarter: from `low` to
// `high` (one cell apart), and from `beyond` on (two cells and more).
struct StepoverFit {
    double low = 0.0;
    double high = 0.0;
    double beyond = 0.0;
};
StepoverFit stepoverFit(double cell);

// Seconds a GRBL machine takes for the file of the moves (see
// MotionPlanning.h): from the work origin on the top face up to the first
// move's height, the spindle's dwell, then the moves, in inches or not.
double operationSeconds(const Operation &operation, const MachineSettings &machine, bool inches);
