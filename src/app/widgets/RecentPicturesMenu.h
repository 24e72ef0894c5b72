#pragma once

#include <QStringList>
#include <functional>

class QAction;
class QMenu;

// Fills the Open Recent menu, newest first: one item per picture, numbered
// for the keyboard (1 to 9, then 10), showing the file's name (and its folder
// where two names are alike), greyed out when the file is gone; then the clear
// item, greyed out when there is nothing to clear. A picture item carries its
// path as data and is handed to `choose` when it is triggered.
void fillRecentPicturesMenu(QMenu *menu, const QStringList &paths, QAction *clearItem,
                            const std::function<void(QAction *)> &choose);
