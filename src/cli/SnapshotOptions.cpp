/*
 * Reads --snapshot's PNG path and optional --size into the command line, then requires exactly one
 * picture.
 */
#include "cli/ModeOptions.h"
#include "cli/OptionNames.h"

#include <QRegularExpression>

namespace {

// The largest snapshot side; OpenGL drivers render at least this much.
constexpr int largestSnapshotSide = 8192;

} // namespace

QString parseSnapshotOptions(const QCommandLineParser &parser, CommandLine *commandLine)
{
    commandLine->mode = RunMode::Snapshot;
    commandLine->snapshotPath = parser.value(snapshotName);
    // The match ignores case, so 'Shot.PNG' passes.
    if (!commandLine->snapshotPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return QStringLiteral("--snapshot needs a file name ending in .png, not '%1'").arg(commandLine->snapshotPath);
    if (parser.isSet(sizeName)) {
        // At most five digits a side keeps toInt within an int; ' 1200 X 800 ' passes as 1200 by
        // 800.
        static const QRegularExpression sizePattern(QStringLiteral("^\\s*(\\d{1,5})\\s*[xX]\\s*(\\d{1,5})\\s*$"));
        const QRegularExpressionMatch match = sizePattern.match(parser.value(sizeName));
        // Without a match the captures are empty and toInt gives 0, but hasMatch refuses the value
        // before those numbers count.
        const int width = match.captured(1).toInt();
        const int height = match.captured(2).toInt();
        if (!match.hasMatch() || width < 1 || height < 1 || width > largestSnapshotSide ||
            height > largestSnapshotSide)
            return QStringLiteral("--size must be WIDTHxHEIGHT in pixels, each 1 to %1, not '%2'")
                .arg(largestSnapshotSide)
                .arg(parser.value(sizeName));
        commandLine->snapshotSize = QSize(width, height);
    }
    if (commandLine->pictures.size() != 1)
        return QStringLiteral("--snapshot needs one picture");
    return {};
}
