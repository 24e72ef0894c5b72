/*
 * Declares the whole command line to QCommandLineParser: the program description, the positional
 * pictures and each option with its help text. Names come from the shared constants, so the table
 * and the parsers spell them alike. No option gets a default value here, so an unset option's
 * value reads as an empty string, and the parsers compare against that and take real defaults from
 * their own defaults functions. The defaults named in the help texts are plain words, kept in step
 * with those functions only by hand.
 */
#include "cli/ModeOptions.h"
#include "cli/OptionNames.h"

// Must run before the arguments are processed, since QCommandLineParser reports any undeclared
// option as unknown.
void addOptions(QCommandLineParser &parser)
{
    // Shown above the option list in help. It states the exit statuses 0, 1 and 2 and says sizes
    // are in inches, while the --gcode option texts give G-code lengths in the file's unit.
    parser.setApplicationDescription(QStringLiteral(
        "Shows a picture as a carved relief board, or exports the board as a solid.\n"
        "Without --export, --carved or --snapshot it opens the window, with the picture if one is named.\n"
        "Sizes are in inches, as in the settings (smoothing and resolution in millimetres);\n"
        "settings not given are the stored ones, and the stored settings are never changed from here.\n"
        "Exit status: 0 done, 1 a picture or a file failed, 2 a usage error."));
    // The third string only sets how pictures appear in the usage line. Any count is accepted at
    // parsing; --gcode and --snapshot later refuse anything but one.
    parser.addPositionalArgument(QStringLiteral("pictures"), QStringLiteral("JPEG, PNG or TGA pictures."),
                                 QStringLiteral("[pictures...]"));
    // An entry with a third string, its value name, takes a value; one without is a flag read only
    // through isSet, such as --one-way, --inches or --invert. Help and version are plain options
    // here rather than addHelpOption or addVersionOption, so acting on them falls to the code that
    // reads the parsed options. Help lists options in this order. Texts beginning '--gcode:' mark
    // options that only that mode reads.
    parser.addOptions({
        {{QStringLiteral("h"), helpName}, QStringLiteral("Show this help and exit.")},
        {versionName, QStringLiteral("Show the program's version and exit.")},
        {exportName,
         QStringLiteral("Write the board of the picture to FILE (.stl: binary STL, .obj: Wavefront OBJ, .3mf: 3MF, "
                        "always in millimetres) and exit; no display is needed. FILE - writes to the standard "
                        "output; a pipe or a device is written into. With --output-dir, FILE only names the format "
                        "(stl, obj or 3mf)."),
         QStringLiteral("FILE")},
        {formatName, QStringLiteral("Write FORMAT (stl, obj or 3mf) whatever the file's name ends in."),
         QStringLiteral("FORMAT")},
        {carvedName,
         QStringLiteral("As --export, with the relief as the bit (--bit, --diameter, --angle, --tip) would carve it: "
                        "never below the picture's relief, more where the bit cannot reach. Worked out at the picture's own "
                        "pixels and meshed like the plain relief."),
         QStringLiteral("FILE")},
        {gcodeName,
         QStringLiteral("Write G-code that cuts the board's relief to FILE and exit: a raster finish with the bit "
                        "(--bit ...), never below the relief, and with --rough-bit a roughing in layers written "
                        "beside it as NAME-roughing.EXT (FILE must then be a regular file). X and Y from the board's lower-left corner, Z 0 on its top "
                        "face, as the exported solid; lengths and feeds in the file's unit. Prints the estimated "
                        "cutting time."),
         QStringLiteral("FILE")},
        {bitName, QStringLiteral("The finishing bit for --carved and --gcode: ball, flat, vee or tapered (default: ball)."),
         QStringLiteral("KIND")},
        {stepoverName,
         QStringLiteral("--gcode: the distance between raster lines, a length or a share of the bit's diameter as "
                        "N% (default: 10%); rounded to whole cells, and refused when that changes it by more than a "
                        "quarter."),
         QStringLiteral("S")},
        {patternName, QStringLiteral("--gcode: raster along rows, columns or both (default: rows)."),
         QStringLiteral("P")},
        {oneWayName, QStringLiteral("--gcode: cut every raster line the same way, lifting between them (default: "
                                    "back and forth).")},
        {finishName,
         QStringLiteral("--gcode: the largest ridge the finishing may leave above what its bit can reach, in "
                        "the file's unit (default: the ridge the stepover leaves on a flat floor); where a "
                        "slope or a groove would leave more, the finishing cuts across or between its lines "
                        "there."),
         QStringLiteral("MM")},
        {toleranceName,
         QStringLiteral("--gcode: how far a joined move may stand above the surface (default: 0.005 mm), at most the "
                        "bit's radius; LinuxCNC's G64 P."),
         QStringLiteral("E")},
        {roughBitName, QStringLiteral("--gcode: rough first with this bit, flat or ball."), QStringLiteral("KIND")},
        {roughDiameterName, QStringLiteral("The roughing bit's diameter (default: 6 mm)."), QStringLiteral("D")},
        {depthPerPassName, QStringLiteral("The roughing's depth per layer (default: 2 mm), at most its bit's diameter."), QStringLiteral("P")},
        {stockName, QStringLiteral("What the roughing leaves above the relief (default: 0.5 mm)."),
         QStringLiteral("S")},
        {detailBitName,
         QStringLiteral("--gcode: after the finish, cut with this smaller bit (ball, flat, vee or tapered) only "
                        "where the finishing bit leaves more than the finish above what it can reach; written "
                        "beside the file as NAME-detail.EXT."),
         QStringLiteral("KIND")},
        {detailDiameterName,
         QStringLiteral("The detail bit's diameter, in millimetres or with --inches in inches (default: 1 mm, "
                        "with --inches 1/32 inch)."),
         QStringLiteral("D")},
        {detailAngleName, QStringLiteral("A vee or tapered detail bit's included angle in degrees (default: 60 vee, "
                                         "10 tapered)."),
         QStringLiteral("A")},
        {detailTipName, QStringLiteral("A vee detail bit's flat tip or a tapered one's ball tip diameter (default: 0)."),
         QStringLiteral("T")},
        {detailStepoverName,
         QStringLiteral("The detail's distance between raster lines, a length or a share of its bit's diameter as "
                        "N% (default: 10%)."),
         QStringLiteral("S")},
        {feedName,
         QStringLiteral("--gcode: the cutting feed in the file's unit per minute (default: 1000 mm/min, with "
                        "--inches 39.37 in/min)."),
         QStringLiteral("F")},
        {plungeName,
         QStringLiteral("--gcode: the plunging feed in the file's unit per minute (default: 300 mm/min, with "
                        "--inches 11.81 in/min)."),
         QStringLiteral("F")},
        {spindleName, QStringLiteral("--gcode: the spindle speed in rpm (default: 12000)."), QStringLiteral("RPM")},
        {safeZName, QStringLiteral("--gcode: the height above the top face for moves between cuts (default: 5 mm)."),
         QStringLiteral("Z")},
        {dialectName, QStringLiteral("--gcode: grbl (GRBL 1.1) or linuxcnc (default: grbl)."), QStringLiteral("D")},
        {maxRateName,
         QStringLiteral("--gcode: the machine's fastest rate along X, Y and Z in mm/min, as GRBL's $110-$112, for "
                        "the time estimate (default: 3000,3000,1000)."),
         QStringLiteral("X,Y,Z")},
        {accelName,
         QStringLiteral("--gcode: the machine's acceleration along X, Y and Z in mm/s², as GRBL's $120-$122, for "
                        "the time estimate (default: 200,200,100)."),
         QStringLiteral("X,Y,Z")},
        {junctionDeviationName,
         QStringLiteral("--gcode: how far in mm the machine may cut a corner at speed, as GRBL's $11, for the time "
                        "estimate (default: 0.01)."),
         QStringLiteral("MM")},
        {diameterName,
         QStringLiteral("The bit's diameter, in millimetres or with --inches in inches (default: 1/8 inch). A vee "
                        "or tapered bit's is the widest it cuts."),
         QStringLiteral("D")},
        {angleName, QStringLiteral("A vee or tapered bit's included angle in degrees (default: 60 vee, 10 tapered)."),
         QStringLiteral("A")},
        {tipName,
         QStringLiteral("A vee bit's flat tip or a tapered bit's ball tip diameter, in millimetres or with --inches "
                        "in inches (default: 0; a tapered bit needs one)."),
         QStringLiteral("T")},
        {outputDirName,
         QStringLiteral("Export every picture into FOLDER, named after the picture; a picture that fails does not "
                        "stop the others."),
         QStringLiteral("FOLDER")},
        {maxErrorName,
         QStringLiteral("Mesh the relief with as few triangles as keep it within E of the picture's relief at every "
                        "pixel, measured upright, in millimetres or with --inches in inches (default: half a grey "
                        "level of the relief's depth)."),
         QStringLiteral("E")},
        {cellsName,
         QStringLiteral("Mesh the relief on a grid of about N cells, at most one per picture pixel, instead."),
         QStringLiteral("N")},
        {inchesName, QStringLiteral("Write the file in inches (default: millimetres). A 3MF file is always in "
                                    "millimetres, since slicers misread one in inches: the board is converted.")},
        {keepFloorName,
         QStringLiteral("When the relief would leave less than a 1 mm floor, lower the bottom to leave it "
                        "(default: refuse).")},
        {dpiName, QStringLiteral("Size the board at D picture pixels per inch."), QStringLiteral("D")},
        {widthName, QStringLiteral("Make the relief W inches wide."), QStringLiteral("W")},
        {heightName, QStringLiteral("Make the relief H inches high."), QStringLiteral("H")},
        {thicknessName, QStringLiteral("Make the board T inches thick."), QStringLiteral("T")},
        {borderName, QStringLiteral("Put a border B inches wide around the relief."), QStringLiteral("B")},
        {depthName, QStringLiteral("Cut the relief D inches deep (1 - the depth setting)."), QStringLiteral("D")},
        {invertName, QStringLiteral("Swap dark and light.")},
        {levelsName,
         QStringLiteral("Stretch the greys from LOW to HIGH, fractions of full scale (0 black, 1 white), over the "
                        "relief's depth: greys at or below LOW are cut to full depth, at or above HIGH left at the "
                        "top face (the other way round with --invert). auto: the picture's own darkest and "
                        "lightest greys, but for half a percent of its pixels at each end."),
         QStringLiteral("LOW:HIGH|auto")},
        {gammaName,
         QStringLiteral("Raise the stretched heights to the power G, 0.1 to 10: above 1 the middle heights sink, "
                        "below 1 they rise."),
         QStringLiteral("G")},
        {smoothName,
         QStringLiteral("Smooth the heights with a Gaussian blur of standard deviation MM millimetres on the board, "
                        "0 to 50 (0: none)."),
         QStringLiteral("MM")},
        {keepEdgesName, QStringLiteral("With smoothing, flatten the grain but keep the steps of lettering and "
                                       "outlines.")},
        {keepTerracesName, QStringLiteral("Keep an 8-bit picture's grey steps as terraces on its gentle slopes "
                                          "(default: each slope made smooth within its grey levels).")},
        {resolutionName,
         QStringLiteral("--export, --carved, --gcode: sample the heights no finer than MM millimetres on the board, "
                        "nor finer than the picture's pixels (the setting's default: 0.1); pixels: one sample a "
                        "pixel."),
         QStringLiteral("MM|pixels")},
        {snapshotName,
         QStringLiteral("Render the first frame the window would show into the PNG file FILE and exit, showing no "
                        "window (needs a display)."),
         QStringLiteral("FILE")},
        {sizeName, QStringLiteral("The snapshot's size in pixels (default: 1200x800)."), QStringLiteral("WxH")},
    });
}
