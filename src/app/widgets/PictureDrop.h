#pragma once

#include <QString>
#include <functional>

class QMimeData;
class QWidget;

// The picture file a drag carries: the path of its first URL when that is a
// local file with a picture extension (as the open panel takes); otherwise
// an empty string, and the drag is refused.
QString pictureInDrag(const QMimeData *data);

// Lets `window` take a picture file dropped anywhere on it: the drag is
// accepted or refused (the pointer shows which) by pictureInDrag, and `open`
// gets the file's path once the drop has finished. The number fields' text
// boxes take no drops of their own, so a picture dropped on them opens too.
void acceptPictureDrops(QWidget *window, std::function<void(const QString &)> open);
