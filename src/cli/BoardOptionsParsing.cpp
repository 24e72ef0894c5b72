#include "cli/ModeOptions.h"
#include "cli/OptionNames.h"
#include "cli/OptionReader.h"
#include "settings/Settings.h"

namespace {

// A number option for the setting whose control has `tag`: the numbers that
// control offers, ends included unless `leastIncluded` says otherwise.
NumberRule settingRule(const QString &name, int tag, bool leastIncluded, const QString &unit)
{
    const SettingRange range = *settingRowWithTag(tag)->range;
    return {name, range.minimum, leastIncluded, range.maximum, unit};
}

// --levels LOW:HIGH or --levels auto.
QString parseLevels(const QCommandLineParser &parser, BoardOptions *board)
{
    if (!parser.isSet(levelsName))
        return {};
    const QString text = parser.value(levelsName).trimmed();
    if (text.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        board->autoLevels = true;
        return {};
    }
    const QStringList parts = text.split(QLatin1Char(':'));
    bool lowOk = false;
    bool highOk = false;
    const double low = parts.size() == 2 ? parts[0].trimmed().toDouble(&lowOk) : 0.0;
    const double high = parts.size() == 2 ? parts[1].trimmed().toDouble(&highOk) : 0.0;
    // Written so that NaN fails.
    if (!lowOk || !highOk || !(low >= 0.0 && low < high && high <= 1.0))
        return QStringLiteral("--levels takes LOW:HIGH, fractions of full scale with 0 <= LOW < HIGH <= 1, or "
                              "auto, not '%1'")
            .arg(parser.value(levelsName));
    board->levels = std::pair{float(low), float(high)};
    return {};
}

} // namespace

QString parseBoardOptions(const QCommandLineParser &parser, BoardOptions *board)
{
    // The same limits as the settings: a board at least an inch across.
    OptionReader reader{parser, {}};
    board->dotsPerInch = reader.number({dpiName, 1.0, true});
    board->width = reader.number({widthName, 1.0, true});
    board->height = reader.number({heightName, 1.0, true});
    board->thickness = reader.number({thicknessName, 0.0, false});
    board->border = reader.number({borderName, 0.0, true});
    board->depth = reader.number({depthName, 0.0, true});
    board->invert = parser.isSet(invertName);
    // The heights: the same limits as their controls.
    board->gamma = reader.number(settingRule(gammaName, Tag::Gamma, true, QString()));
    board->smoothing = reader.number(settingRule(smoothName, Tag::Smoothing, true, QStringLiteral(" millimetres")));
    board->keepEdges = parser.isSet(keepEdgesName);
    board->keepTerraces = parser.isSet(keepTerracesName);
    if (!reader.error.isEmpty())
        return reader.error;
    if (const QString problem = parseLevels(parser, board); !problem.isEmpty())
        return problem;
    if (parser.value(resolutionName).trimmed().compare(QLatin1String("pixels"), Qt::CaseInsensitive) == 0)
        board->resolution = 0.0f;
    else
        board->resolution =
            reader.number(settingRule(resolutionName, Tag::Resolution, false, QStringLiteral(" millimetres, or pixels")));
    if (!reader.error.isEmpty())
        return reader.error;
    // Without --smooth the edges are kept in the stored smoothing; --smooth 0
    // leaves none to keep them in.
    if (board->keepEdges && board->smoothing == 0.0f)
        return QStringLiteral("--keep-edges needs smoothing, and --smooth 0 gives none");
    return {};
}
