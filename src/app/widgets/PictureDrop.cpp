/*
 * Installs an event filter, parented to the window, that answers each drag reaching the window by
 * whether pictureInDrag finds a picture in it, and on an accepted drop hands that path to the
 * caller's function from the event loop.
 */
#include "app/widgets/PictureDrop.h"

#include "system/FileNames.h"
#include "app/widgets/OpenPanel.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

class PictureDropFilter : public QObject {
public:
    PictureDropFilter(QWidget *window, std::function<void(const QString &)> open)
        : QObject(window), open_(std::move(open))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            answer(static_cast<QDropEvent *>(event));
            // Handled here whatever the answer; the event's accept or ignore is what tells the
            // drag whether a drop may follow.
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (answer(drop)) {
                // Opened after the drop returns, so the program the file came
                // from is not kept waiting while the picture is taken in.
                QTimer::singleShot(0, this, [this, path = pictureInDrag(drop->mimeData())] { open_(path); });
            }
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    static bool answer(QDropEvent *event)
    {
        if (pictureInDrag(event->mimeData()).isEmpty()) {
            event->ignore();
            return false;
        }
        // Offered as a copy, so the source keeps its file.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }

    std::function<void(const QString &)> open_;
};

} // namespace

QString pictureInDrag(const QMimeData *data)
{
    // Only the first URL is looked at; any further files in the same drag are ignored.
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return QString();
    const QUrl url = data->urls().first();
    if (!url.isLocalFile())
        return QString();
    const QString path = fileNameFromUrl(url);
    const QFileInfo file(path);
    // A folder is refused even when named like a picture, e.g. "holiday.png".
    if (file.isDir() || !hasPictureExtension(file.fileName()))
        return QString();
    return absoluteFileName(path);
}

void acceptPictureDrops(QWidget *window, std::function<void(const QString &)> open)
{
    window->setAcceptDrops(true);
    window->installEventFilter(new PictureDropFilter(window, std::move(open)));
    // Only line edits already present are changed; ones added later keep their own drop handling.
    for (QLineEdit *text : window->findChildren<QLineEdit *>())
        text->setAcceptDrops(false);
}
