/*
 * Writes a board solid to disk as STL or OBJ, chosen from the file name's suffix. writeBoardFile
 * first checks the target's folder and name, then writes through QSaveFile, so the file at the
 * path is replaced only when the writer reports Written and the commit succeeds. The result is
 * either the writer's own outcome or a failure carrying a reason a person can read.
 */
#include "BoardExport/SolidWriters.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

// The suffix is taken after the last dot and lowered, so "Board.STL" gives Stl, while
// "board.stl.bak" gives "bak" and so no format.
std::optional<SolidFormat> solidFormatForName(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("stl"))
        return SolidFormat::Stl;
    if (suffix == QLatin1String("obj"))
        return SolidFormat::Obj;
    return std::nullopt;
}

WriteOutcome writeBoardFile(const BoardSolid &solid, const QString &path, const WriteProgress &progress)
{
    const std::optional<SolidFormat> format = solidFormatForName(path);
    // The name is checked before anything on disk is touched.
    if (!format)
        return WriteOutcome{WriteStatus::Failed, QStringLiteral("the name must end in .stl or .obj")};
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists())
        return WriteOutcome{WriteStatus::Failed,
                            QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder.filePath()))};
    if (!folder.isDir())
        return WriteOutcome{WriteStatus::Failed,
                            QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(folder.filePath()))};
    if (target.isDir())
        return WriteOutcome{WriteStatus::Failed, QStringLiteral("a folder of that name is in the way")};

    QSaveFile file(path);
    // Unbuffered: a full disk shows at the write that meets it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return WriteOutcome{WriteStatus::Failed, QStringLiteral("cannot write into the folder %1: %2")
                                                     .arg(QDir::toNativeSeparators(folder.filePath()),
                                                          file.errorString())};
    const WriteOutcome outcome =
        *format == SolidFormat::Stl ? writeStl(solid, file, progress) : writeObj(solid, file, progress);
    // On any status other than Written the temporary file is dropped, so a file already at the
    // path stays as it was.
    if (outcome.status != WriteStatus::Written) {
        file.cancelWriting();
        return outcome;
    }
    // Committing can still fail after a good write; the save file's error is reported then.
    if (!file.commit())
        return WriteOutcome{WriteStatus::Failed, file.errorString()};
    return outcome;
}
