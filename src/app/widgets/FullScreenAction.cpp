/*
 * Ties a checkable action to a window's full-screen state both ways: triggering it sets or clears
 * the flag, and a filter parented to the window re-reads the state on each state change.
 */
#include "app/widgets/FullScreenAction.h"

#include <QAction>
#include <QEvent>
#include <QWidget>

namespace {

class FullScreenMark : public QObject {
public:
    FullScreenMark(QAction *action, QWidget *window) : QObject(window), action_(action) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange)
            action_->setChecked(static_cast<QWidget *>(watched)->isFullScreen());
        return QObject::eventFilter(watched, event);
    }

private:
    QAction *action_;
};

} // namespace

void bindFullScreenAction(QAction *action, QWidget *window)
{
    action->setCheckable(true);
    action->setChecked(window->isFullScreen());
    window->installEventFilter(new FullScreenMark(action, window));
    QObject::connect(action, &QAction::triggered, window, [window](bool on) {
        const Qt::WindowStates state = window->windowState();
        // Only the full-screen flag changes, so e.g. a maximized flag the window had stays set.
        window->setWindowState(on ? state | Qt::WindowFullScreen : state & ~Qt::WindowFullScreen);
    });
}
