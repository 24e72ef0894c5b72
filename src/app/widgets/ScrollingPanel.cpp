/*
 * Bounds a scroll area's width by its panel's minimum and maximum plus room for the frame and a
 * vertical scroll bar, and installs a filter that on each resize caps the panel at the area's
 * width less that room, never above the panel's maximum as first found.
 */
#include "app/widgets/ScrollingPanel.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

namespace {

class PanelWidthKeeper : public QObject {
public:
    PanelWidthKeeper(QScrollArea *scroll, int room)
        : QObject(scroll), room_(room), panelMaximum_(scroll->widget()->maximumWidth())
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *scroll = static_cast<QScrollArea *>(watched);
            // E.g. an area 300 wide with room 20 caps the panel at 280, whether or not the bar
            // shows.
            scroll->widget()->setMaximumWidth(qMin(panelMaximum_, scroll->width() - room_));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int room_;
    int panelMaximum_;
};

} // namespace

void makeScrollingPanel(QScrollArea *scroll)
{
    const QWidget *panel = scroll->widget();
    const int room = 2 * scroll->frameWidth() +
                     scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll->verticalScrollBar());
    scroll->setMinimumWidth(qMax(panel->minimumWidth(), panel->minimumSizeHint().width()) + room);
    if (panel->maximumWidth() < QWIDGETSIZE_MAX)
        scroll->setMaximumWidth(panel->maximumWidth() + room);
    scroll->installEventFilter(new PanelWidthKeeper(scroll, room));
}
