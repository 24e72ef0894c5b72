// The window made low, as on a small screen: the panels scroll, every
// control keeps the size it has in a tall window and is reached with Tab,
// and the window at its minimum size still shows the view.

#include "ControllerFixture.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QScrollArea>
#include <QTest>
#include <QWindow>

namespace {

class SmallWindowTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        start();
        showActive();
        ASSERT_TRUE(waitUntil(layoutAtRest));
    }

    // The window's layout has come to rest: nothing it posted for later (the
    // layout requests a change of size sets off one after another, and the
    // repaints they ask for) is left to handle.
    static bool layoutAtRest()
    {
        struct Counter : QObject {
            int delivered = 0;
            bool eventFilter(QObject *, QEvent *) override
            {
                delivered++;
                return false;
            }
        } counter;
        QCoreApplication::instance()->installEventFilter(&counter);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::instance()->removeEventFilter(&counter);
        return counter.delivered == 0;
    }

    // Every control the user works: the tagged widgets but the read-only
    // text, and the group boxes that hold them.
    QList<QWidget *> controls() const
    {
        QList<QWidget *> found;
        for (QWidget *widget : parts->window->findChildren<QWidget *>()) {
            const bool control = widget->property("tag").isValid() && !qobject_cast<QLabel *>(widget);
            if (control || qobject_cast<QGroupBox *>(widget))
                found.append(widget);
        }
        return found;
    }

    static QString nameOf(const QWidget *widget) { return widget->objectName(); }

    // Sizes the window as a window manager would, past the toolkit.
    void resizeWindow(int width, int height)
    {
        const QString id = QString::number(parts->window->winId());
        xdotool({"windowsize", "--sync", id, QString::number(width), QString::number(height)});
        EXPECT_TRUE(waitUntil([&] { return parts->window->height() == height && layoutAtRest(); }));
    }

    // The control holding the keyboard focus (a number field's text box
    // belongs to its field).
    QWidget *focusedControl() const
    {
        for (QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
            if (controls().contains(widget))
                return widget;
        }
        return nullptr;
    }

    static bool wholeInView(QWidget *control)
    {
        for (QWidget *up = control->parentWidget(); up; up = up->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                const QRect where(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
                return scroll->viewport()->rect().contains(where);
            }
        }
        return false;
    }
};

} // namespace

TEST_F(SmallWindowTest, ControlsKeepTheirSizeScrollIntoViewAndAreReachedWithTab)
{
    QMap<QString, QSize> tall;
    for (QWidget *control : controls()) {
        tall.insert(nameOf(control), control->size());
        EXPECT_GE(control->height(), control->sizeHint().height()) << nameOf(control).toStdString();
    }
    ASSERT_GE(tall.size(), 27);

    for (int height : {480, 100}) {
        SCOPED_TRACE(height);
        resizeWindow(1100, height);
        ASSERT_EQ(parts->window->height(), height);
        for (QWidget *control : controls())
            EXPECT_EQ(control->size(), tall.value(nameOf(control))) << nameOf(control).toStdString();

        // Tab from the first control visits every one, each scrolled whole
        // into view as it gets the focus.
        QSet<QString> reached;
        viewWithTag(parts->window->centralWidget(), Tag::Open)->setFocus(Qt::TabFocusReason);
        for (int press = 0; press < 60; press++) {
            QTest::keyClick(parts->window->windowHandle(), Qt::Key_Tab);
            QWidget *control = focusedControl();
            if (control && !qobject_cast<QGroupBox *>(control)) {
                reached.insert(nameOf(control));
                EXPECT_TRUE(wholeInView(control)) << nameOf(control).toStdString();
            }
        }
        // A field the chosen bit does not use is disabled, and out of the
        // Tab order with it.
        for (QWidget *control : controls()) {
            if (!qobject_cast<QGroupBox *>(control) && control->isEnabled()) {
                EXPECT_TRUE(reached.contains(nameOf(control))) << nameOf(control).toStdString();
            }
        }
    }
}

TEST_F(SmallWindowTest, TheSmallestWindowStillShowsTheView)
{
    const QSize before = parts->window->size();
    parts->window->resize(1, 1); // the toolkit keeps the window's minimum size
    ASSERT_TRUE(waitUntil([&] { return parts->window->size() != before && layoutAtRest(); }));
    EXPECT_EQ(parts->window->size(), parts->window->minimumSize());
    EXPECT_GE(view->width(), view->minimumWidth());
    EXPECT_GE(view->height(), view->minimumHeight());
    EXPECT_GE(view->minimumHeight(), 240);
    // Nothing but the view asks for that much height: the panels scroll.
    EXPECT_LT(parts->window->minimumHeight(), 240 + 100);
}
