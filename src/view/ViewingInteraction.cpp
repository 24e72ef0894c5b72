/*
 * Turns the widget's mouse and wheel events into thumbnail selection and into tilt and zoom
 * requests for the board. A left press inside the thumbnail starts a selection rectangle that
 * follows the pointer. A press anywhere else records the start point and the current tilt and
 * zoom. Once the drag has moved far enough along one axis, it locks into zooming (horizontal) or
 * tilting (vertical). Other buttons drive the same drag logic, but while one is held the wheel
 * tilts instead of zooming.
 */
#include "view/BoardView.h"

#include "geometry/RectGeometry.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

namespace {

// Points a drag must travel before it locks to an axis; x is tested first, so a diagonal drag past
// both locks to zoom.
constexpr float axisThreshold = 10.0f;
// Negative because y grows upwards: dragging 100 points up lowers the tilt by 0.5 from its value
// at press.
constexpr float tiltDragDivisor = -200.0f;
// Dragging 300 points to the right raises the zoom by 1 from its value at press.
constexpr float zoomDragDivisor = 300.0f;
constexpr float wheelTiltScaler = 100.0f;

// Half-open: the left and bottom edges are inside, the right and top are not.
bool pointInRect(Point p, Rect r)
{
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

} // namespace

// The frame lays out the thumbnail in device pixels; the mouse works in
// points, as the motion constants do.
Rect BoardView::thumbnailRectInPoints() const
{
    // With a ratio of 2, a thumbnail at x = 200 device pixels starts at 100 points.
    const float ratio = float(devicePixelRatioF());
    return Rect{thumbnailRect.x / ratio, thumbnailRect.y / ratio, thumbnailRect.width / ratio,
                thumbnailRect.height / ratio};
}

BoardView::MouseDrag BoardView::mouseDrag() const
{
    // Thumbnail selection is checked first, so it wins if several flags are set.
    if (draggingThumbnail)
        return MouseDrag::Selecting;
    if (dragging)
        return MouseDrag::Undecided;
    if (draggingRise)
        return MouseDrag::Tilting;
    if (draggingDistance)
        return MouseDrag::Zooming;
    return MouseDrag::None;
}

void BoardView::mouseDown(Point p)
{
    const Rect thumbnail = thumbnailRectInPoints();
    if (pointInRect(p, thumbnail)) {
        // A zero-sized rectangle anchored at the press; dragging left or down later gives it a
        // negative width or height.
        thumbnailSelectionRect = Rect{p.x, p.y, 0.0f, 0.0f};
        selectionUnitRect = rangeRect(thumbnailSelectionRect, thumbnail);
        draggingThumbnail = 1;
        computeDetailRects();
        return;
    }
    // Later requests are computed from these start values, so drag steps never accumulate.
    dragStart = p;
    dragging = 1;
    riseAngleStart = viewing.tilt;
    distanceStart = viewing.zoom;
}

void BoardView::mouseDragged(Point p)
{
    float xDist = p.x - dragStart.x;
    float yDist = p.y - dragStart.y;
    if (draggingThumbnail) {
        thumbnailSelectionRect.width = p.x - thumbnailSelectionRect.x;
        thumbnailSelectionRect.height = p.y - thumbnailSelectionRect.y;
        selectionUnitRect = rangeRect(thumbnailSelectionRect, thumbnailRectInPoints());
        computeDetailRects();
    } else if (dragging) {
        xDist = std::fabs(xDist);
        yDist = std::fabs(yDist);
        if (xDist > axisThreshold) {
            dragging = 0;
            draggingDistance = 1;
            // Resetting the start point at the lock keeps the threshold travel out of the value:
            // zoom then counts only movement beyond this point.
            dragStart = p;
        } else if (yDist > axisThreshold) {
            dragging = 0;
            draggingRise = 1;
            dragStart = p;
        }
    } else if (draggingRise) {
        emit tiltRequested(riseAngleStart + yDist / tiltDragDivisor);
    } else if (draggingDistance) {
        emit zoomRequested(distanceStart + xDist / zoomDragDivisor);
    }
    // Recomputed after every drag event, whatever the mode.
    selectionUnitRect = rangeRect(thumbnailSelectionRect, thumbnailRectInPoints());
}

void BoardView::mouseUp()
{
    draggingThumbnail = 0;
    dragging = 0;
    draggingRise = 0;
    draggingDistance = 0;
}

void BoardView::otherMouseDown(Point p)
{
    // Read by scrollWheel to make the wheel tilt while this button is held.
    otherMouseDragging = 1;
    mouseDown(p);
}

void BoardView::otherMouseDragged(Point p)
{
    mouseDragged(p);
}

void BoardView::otherMouseUp()
{
    otherMouseDragging = 0;
    mouseUp();
}

void BoardView::scrollWheel(float deltaY, bool optionHeld)
{
    if (!otherMouseDragging && !optionHeld) {
        const float move = deltaY;
        const float distance = viewing.zoom;
        // Below zoom 2 the step is halved: a delta of 1 changes zoom by 0.005 rather than 0.01.
        const float scaler = distance < 2.0f ? 200.0f : 100.0f;
        emit zoomRequested(viewing.zoom + move / -scaler);
    } else {
        emit tiltRequested(viewing.tilt + deltaY / -wheelTiltScaler);
    }
}

namespace {

// Device-independent pixels with the origin at the bottom-left corner.
Point viewPoint(const QWidget *view, const QPointF &position)
{
    // Flips Qt's top-left origin, so y grows upwards.
    return Point{float(position.x()), float(view->height() - position.y())};
}

} // namespace

void BoardView::mousePressEvent(QMouseEvent *event)
{
    const Point p = viewPoint(this, event->position());
    if (event->button() == Qt::LeftButton)
        mouseDown(p);
    else
        otherMouseDown(p);
}

void BoardView::mouseMoveEvent(QMouseEvent *event)
{
    const Point p = viewPoint(this, event->position());
    // buttons() is a mask; the left button takes precedence over any other held with it.
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(p);
    else if (event->buttons() != Qt::NoButton)
        otherMouseDragged(p);
}

void BoardView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mouseUp();
    else
        otherMouseUp();
}

void BoardView::wheelEvent(QWheelEvent *event)
{
    // One notch is 1.0; a touchpad's pixel deltas are scaled alike. With Alt
    // held the toolkit turns a vertical wheel into a horizontal one, so take
    // whichever axis moved.
    const bool optionHeld = event->modifiers() & Qt::AltModifier;
    QPoint delta = event->angleDelta();
    if (delta.isNull())
        delta = event->pixelDelta();
    // A vertical delta is used unless it is zero and Alt is held.
    const int steps = delta.y() != 0 || !optionHeld ? delta.y() : delta.x();
    // An angle delta of 120 counts as one step of 1.0.
    scrollWheel(float(steps) / 120.0f, optionHeld);
    event->accept();
}
