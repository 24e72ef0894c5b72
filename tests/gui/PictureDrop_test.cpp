// Pictures dragged onto the window with the real pointer (xdotool moves it
// and presses and releases the button; the window answers the drag through
// the toolkit's own drag and drop protocol).

#include "ControllerFixture.h"

#include <QDrag>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

class PictureDropTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        start();
        showActive();
    }

    // Drags `data` from a spot off the window to `target` (in the window's
    // coordinates), drops it there and returns the action the window took:
    // Qt::IgnoreAction when it refused the drag.
    Qt::DropAction dragOnto(QWidget *target, QMimeData *data)
    {
        const QPoint to = target->mapToGlobal(target->rect().center());
        xdotool({"mousemove", "1200", "1000"});
        xdotool({"mousedown", "1"});
        auto *drag = new QDrag(parts->window.get());
        drag->setMimeData(data);
        // The pointer moves once the drag runs its own event loop.
        QTimer::singleShot(100, [to] {
            xdotool({"mousemove", QString::number(to.x() - 10), QString::number(to.y() - 10)});
            QTimer::singleShot(100, [to] {
                xdotool({"mousemove", QString::number(to.x()), QString::number(to.y())});
                QTimer::singleShot(100, [] { xdotool({"mouseup", "1"}); });
            });
        });
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
        // The window opens a dropped picture in a call it queues during the
        // drop: wait for that call, then for the take-in it starts.
        EXPECT_TRUE(waitForQueuedWork());
        EXPECT_TRUE(waitForTakeIn(controller));
        return action;
    }

    // As file managers send files: the URLs, and as text too.
    static QMimeData *urls(const QList<QUrl> &list)
    {
        auto *data = new QMimeData;
        data->setUrls(list);
        QStringList lines;
        for (const QUrl &url : list)
            lines.append(url.toString());
        data->setText(lines.join('\n'));
        return data;
    }
};

} // namespace

// Like the open panel, the window takes only a local file with a picture
// extension, and of several the first; whatever it refuses leaves the
// current picture as it was.
TEST_F(PictureDropTest, APictureFileOpensAndAnythingElseIsRefused)
{
    const QString shown = writePicture("shown.png", 30, 10);
    const QString first = writePicture("first.png", 40, 20);
    const QString second = writePicture("second.png", 50, 20);
    const QString shouting = writePicture("SHOUT.PNG", 60, 20);
    QFile notes(pictures.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    ASSERT_TRUE(QDir(pictures.path()).mkdir("folder.png"));
    auto *text = new QMimeData;
    text->setText(first);

    QWidget *numberField = viewWithTag(parts->window->centralWidget(), Tag::DotsPerInch);
    const struct {
        const char *what;
        QWidget *target;
        QMimeData *data;
        QString opens; // empty: refused
    } cases[] = {
        {"a picture on the view", view, urls({QUrl::fromLocalFile(first)}), first},
        {"a picture on a number field", numberField, urls({QUrl::fromLocalFile(second)}), second},
        {"two pictures", view, urls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}), first},
        {"upper-case extension", view, urls({QUrl::fromLocalFile(shouting)}), shouting},
        {"another kind of file first", view, urls({QUrl::fromLocalFile(notes.fileName()), QUrl::fromLocalFile(first)}),
         QString()},
        {"a folder", view, urls({QUrl::fromLocalFile(pictures.filePath("folder.png"))}), QString()},
        {"a remote picture", view, urls({QUrl("https://example.org/picture.png")}), QString()},
        {"text naming a picture", view, text, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        takeIn(controller, shown);
        const Qt::DropAction action = dragOnto(c.target, c.data);
        if (c.opens.isEmpty()) {
            EXPECT_EQ(action, Qt::IgnoreAction);
            EXPECT_EQ(controller->settings.picturePath, shown);
        } else {
            EXPECT_EQ(action, Qt::CopyAction);
            EXPECT_EQ(controller->settings.picturePath, c.opens);
            EXPECT_EQ(controller->pictureWatch().recentPictures().value(0), c.opens);
        }
    }
}
