// Which module may include which. The build stops an include that climbs
// from one library to a higher one; this also covers the edges within a
// library (the application and its widgets) and includes that reach
// around the include path with "../".

#include <QDirIterator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QStringList core = {"geometry", "system", "picture", "heights", "mesh", "carve", "adaptive", "solid", "toolpath",
                          "settings", "board"};

// Each module and the modules it may include, lowest first.
QHash<QString, QSet<QString>> allowedEdges()
{
    const auto set = [](const QStringList &names) { return QSet<QString>(names.begin(), names.end()); };
    QHash<QString, QSet<QString>> allowed;
    allowed["geometry"] = {};
    allowed["system"] = {};
    allowed["picture"] = set({"geometry", "system"});
    allowed["heights"] = set({"geometry", "system", "picture"});
    allowed["mesh"] = set({"geometry", "system", "picture", "heights"});
    allowed["carve"] = set({"geometry", "system", "picture", "heights", "mesh"});
    allowed["adaptive"] = set({"geometry", "system", "heights"});
    allowed["solid"] = set({"geometry", "system", "picture", "heights", "mesh", "carve", "adaptive"});
    allowed["toolpath"] = set({"geometry", "system", "picture", "heights", "mesh", "carve", "adaptive", "solid"});
    allowed["settings"] = set({"geometry", "system"});
    allowed["board"] = set({"geometry", "system", "picture", "heights", "mesh", "carve", "adaptive", "solid", "settings"});
    allowed["cli"] = set(core);
    allowed["view"] = set(core);
    allowed["widgets"] = set({"geometry", "system", "settings"});
    allowed["app"] = set(core + QStringList{"cli", "view", "widgets"});
    allowed["main"] = set(core + QStringList{"cli", "view", "app"});
    return allowed;
}

// The module of a source file, from its path under src/.
QString moduleOfFile(const QString &relative)
{
    const QStringList parts = relative.split('/');
    if (parts.size() == 1)
        return QStringLiteral("main");
    if (parts[0] == QLatin1String("core"))
        return parts[1];
    if (parts[0] == QLatin1String("app") && parts.size() > 2 && parts[1] == QLatin1String("widgets"))
        return QStringLiteral("widgets");
    return parts[0];
}

// The module an include names ("mesh/GridMesh.h", "app/widgets/ColorWell.h").
QString moduleOfInclude(const QString &include)
{
    if (include.startsWith(QLatin1String("app/widgets/")))
        return QStringLiteral("widgets");
    return include.section('/', 0, 0);
}

} // namespace

TEST(Layering, EveryIncludeFollowsTheAllowedEdges)
{
    const QHash<QString, QSet<QString>> allowed = allowedEdges();
    const QString sourceRoot = QStringLiteral(SOURCE_DIR "/src/");
    static const QRegularExpression includeLine(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                                QRegularExpression::MultilineOption);
    QStringList offending;
    int files = 0;
    QDirIterator it(sourceRoot, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(sourceRoot.size());
        const QString from = moduleOfFile(relative);
        ASSERT_TRUE(allowed.contains(from)) << "a module with no entry in the table: " << relative.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        ++files;
        for (auto match = includeLine.globalMatch(text); match.hasNext();) {
            const QString include = match.next().captured(1);
            // The interface file's generated header is the application's own.
            if (include == QLatin1String("ui_MainWindow.h") && from == QLatin1String("app"))
                continue;
            // A library's private headers are off the include path: its own
            // sources name them bare, from the same folder.
            if (!include.contains('/') && QFileInfo::exists(QFileInfo(path).dir().filePath(include)))
                continue;
            const QString to = moduleOfInclude(include);
            const bool named = include.contains('/') && !include.contains(QLatin1String(".."));
            if (!named || (to != from && !allowed[from].contains(to)))
                offending << QStringLiteral("%1 (%2) includes \"%3\"").arg(relative, from, include);
        }
    }
    EXPECT_GT(files, 0);
    EXPECT_TRUE(offending.isEmpty()) << offending.join('\n').toStdString();
}
