/*
 * Rebuilds a recent-pictures menu from a list of paths in the list's order, labelling each item
 * with a keyboard number and its shown file name, and hands the triggered item to the caller's
 * function.
 */
#include "app/widgets/RecentPicturesMenu.h"

#include "system/FileNames.h"
#include "system/RegularFile.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace {

QString itemText(int number, const QString &path, const QStringList &names)
{
    const QFileInfo file(shownPath(path));
    QString label = file.fileName();
    // A name shown for more than one path gets its native folder appended, so two "a.png" items
    // can be told apart.
    if (names.count(label) > 1)
        label += QStringLiteral(" — ") + QDir::toNativeSeparators(file.path());
    // Doubled so an '&' in a name is shown, not taken as an access key.
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The last digit is the item's access key: &1 … &9, then 1&0.
    const QString digits = QString::number(number);
    // E.g. 3 gives "&3 a.png" and 12 gives "1&2 a.png".
    return digits.left(digits.size() - 1) + QLatin1Char('&') + digits.right(1) + QLatin1Char(' ') + label;
}

} // namespace

void fillRecentPicturesMenu(QMenu *menu, const QStringList &paths, QAction *clearItem,
                            const std::function<void(QAction *)> &choose)
{
    menu->clear(); // deletes the old picture items, which the menu owns
    menu->setToolTipsVisible(true);
    QStringList names;
    for (const QString &path : paths)
        names.append(shownFileName(path));
    for (int n = 0; n < paths.size(); n++) {
        const QString &path = paths.at(n);
        QAction *item = menu->addAction(itemText(n + 1, path, names));
        item->setData(path);
        item->setToolTip(QDir::toNativeSeparators(shownPath(path)));
        // Checked only when the menu is filled.
        item->setEnabled(isRegularFile(path));
        QObject::connect(item, &QAction::triggered, menu, [item, choose] { choose(item); });
    }
    if (!paths.isEmpty())
        menu->addSeparator();
    menu->addAction(clearItem);
    clearItem->setEnabled(!paths.isEmpty());
}
