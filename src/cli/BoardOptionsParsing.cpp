#include "cli/ModeOptions.h"
#include "cli/OptionNames.h"
#include "cli/OptionReader.h"

QString parseBoardOptions(const QCommandLineParser &parser, BoardOptions *board)
{
    // The same limits as the settings: a board at least an inch across.
    OptionReader reader{parser, {}};
    board->dotsPerInch = reader.number({dpiName, 1.0, true, atLeastOne});
    board->width = reader.number({widthName, 1.0, true, atLeastOne});
    board->height = reader.number({heightName, 1.0, true, atLeastOne});
    board->thickness = reader.number({thicknessName, 0.0, false, positive});
    board->border = reader.number({borderName, 0.0, true, notNegative});
    board->depth = reader.number({depthName, 0.0, true, notNegative});
    board->invert = parser.isSet(invertName);
    return reader.error;
}
