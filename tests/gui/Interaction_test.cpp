/*
 * Drives a board view with mouse presses, drags and wheel steps sent straight to the widget, then
 * checks which gesture each input chooses and how it moves the zoom, tilt and detail region
 * settings. Before each test the fixture starts the controller and opens an 80 x 60 picture in a
 * 400 x 270 view, so all the points below are measured against a thumbnail at (10, 200). The
 * helpers turn view points into widget coordinates and give each event the button state that a
 * real press, move or release carries.
 */
#include "ControllerFixture.h"
#include "TestSupport.h"

#include "app/widgets/FloatSlider.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

using MouseDrag = BoardView::MouseDrag;

// Events go through the widget as the window system delivers them; points
// are given in view coordinates (origin bottom-left) and may be fractional.
class InteractionTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        start();
        // A 4:3 picture: a frame lays out its thumbnail, a fifth of the
        // view wide, at (10, 200) from the bottom-left, 80 x 60 points.
        takeIn(controller, writePicture(QStringLiteral("board.png"), 80, 60));
        view->resize(400, 270);
        // Grabbing a frame makes the view lay itself out, so the thumbnail rectangle asserted next
        // is already set.
        view->grabFramebuffer();
        ASSERT_EQ(view->thumbnailRectInPoints(), (Rect{10.0f, 200.0f, 80.0f, 60.0f}));
    }

    // The widget's origin is top-left: in a view 270 high, point (10, 230) becomes (10, 40).
    QPointF local(Point p) const { return QPointF(p.x, view->height() - p.y); }

    void send(QEvent::Type type, Point p, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // QApplication::sendEvent delivers synchronously, so the view's state can be checked as
        // soon as each helper returns.
        QMouseEvent event(type, local(p), view->mapToGlobal(local(p)), button, held, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    void press(Point p, Qt::MouseButton button = Qt::LeftButton) { send(QEvent::MouseButtonPress, p, button, button); }
    // A move names no button of its own but reports the held one.
    void drag(Point p, Qt::MouseButton button = Qt::LeftButton) { send(QEvent::MouseMove, p, Qt::NoButton, button); }
    void release(Point p, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonRelease, p, button, Qt::NoButton);
    }

    // Every wheel event lands at the view centre; angle is the vertical delta in eighths of a
    // degree, where 120 is one standard step.
    void wheel(int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButtons held = Qt::NoButton)
    {
        const QPointF at(200, 150);
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, angle), held, modifiers, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view, &event);
    }

    FloatSlider *slider(int tag) const
    {
        // The cast assumes the widget carrying the tag is a FloatSlider.
        return static_cast<FloatSlider *>(viewWithTag(parts->window->centralWidget(), tag));
    }
};

} // namespace

// The thumbnail holds its left edge x = 10 and bottom edge y = 200 but not x = 90 or y = 260.
// (89.5, 259.5) still selects, while a press outside stays Undecided until a drag picks an axis.
TEST_F(InteractionTest, ThumbnailEdgesAreHalfOpen)
{
    struct Case {
        Point p;
        bool selects;
    } cases[] = {
        {{10.0f, 230.0f}, true},  {{50.0f, 200.0f}, true},  {{90.0f, 230.0f}, false},
        {{50.0f, 260.0f}, false}, {{9.5f, 230.0f}, false}, {{89.5f, 259.5f}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        press(c.p);
        EXPECT_EQ(view->mouseDrag(), c.selects ? MouseDrag::Selecting : MouseDrag::Undecided);
        release(c.p);
        EXPECT_EQ(view->mouseDrag(), MouseDrag::None);
    }
    // The other button selects just as well.
    press(Point{20.0f, 210.0f}, Qt::RightButton);
    EXPECT_EQ(view->mouseDrag(), MouseDrag::Selecting);
    EXPECT_TRUE(view->otherButtonDragging());
    release(Point{20.0f, 210.0f}, Qt::RightButton);
    EXPECT_FALSE(view->otherButtonDragging());
}

TEST_F(InteractionTest, SelectionDragLeftAndDownIsNormalised)
{
    // Dragging left and down still stores the lower-left corner: x 30..50 maps to (20/80)·2−1 =
    // −0.5 through 0, and y 215..230 maps to (15/60)·2−1 = −0.5 through 0.
    press(Point{50.0f, 230.0f});
    drag(Point{30.0f, 215.0f});
    // (30..50, 215..230) of the thumbnail (10..90, 200..260) in -1..1.
    EXPECT_FLOAT_EQ(view->detailRegion().x, -0.5f);
    EXPECT_FLOAT_EQ(view->detailRegion().y, -0.5f);
    EXPECT_FLOAT_EQ(view->detailRegion().width, 0.5f);
    EXPECT_FLOAT_EQ(view->detailRegion().height, 0.5f);
}

TEST_F(InteractionTest, DragChoosesItsAxisPastTenPoints)
{
    const float tilt = pref(Tag::Tilt);
    const float zoom = pref(Tag::Zoom);

    press(Point{200.0f, 100.0f});
    drag(Point{210.0f, 100.0f});
    EXPECT_EQ(view->mouseDrag(), MouseDrag::Undecided) << "exactly 10 points chooses nothing";
    drag(Point{210.5f, 100.0f});
    EXPECT_EQ(view->mouseDrag(), MouseDrag::Zooming);
    EXPECT_EQ(pref(Tag::Zoom), zoom) << "the choosing event changes nothing";
    drag(Point{210.5f, 400.0f});
    EXPECT_EQ(pref(Tag::Tilt), tilt) << "after zoom is chosen, vertical motion does nothing";
    drag(Point{240.5f, 100.0f});
    // Zoom grows by horizontal travel over 300 from the point where the axis was chosen: 240.5 −
    // 210.5 = 30 points adds 0.1.
    EXPECT_FLOAT_EQ(pref(Tag::Zoom), zoom + 30.0f / 300.0f);
    release(Point{240.5f, 100.0f});

    press(Point{200.0f, 100.0f});
    drag(Point{211.0f, 111.0f});
    EXPECT_EQ(view->mouseDrag(), MouseDrag::Zooming) << "both thresholds at once: zoom wins";
    release(Point{211.0f, 111.0f});

    controller->setSliderFloatValue(Tag::Tilt, 0.6f);
    press(Point{200.0f, 100.0f});
    // Moving down 10.5 points passes the threshold on the vertical axis alone, so tilting is
    // chosen.
    drag(Point{200.0f, 90.0f - 0.5f});
    EXPECT_EQ(view->mouseDrag(), MouseDrag::Tilting);
    drag(Point{200.0f, 89.5f + 40.0f});
    // Moving up 40 points lowers the tilt by 40/200 = 0.2.
    EXPECT_FLOAT_EQ(pref(Tag::Tilt), 0.6f - 40.0f / 200.0f);
    release(Point{200.0f, 129.5f});
}

// A drag down the view tilts the board, and the next frame shows it tilted:
// real pixels, on whichever window system the tests run.
TEST_F(InteractionTest, ADragDownTiltsTheDrawnBoard)
{
    controller->setSliderFloatValue(Tag::Spin, 0.5f); // the turntable at rest
    const QImage before = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(frameDifference(view->grabFramebuffer().convertToFormat(QImage::Format_RGB32), before)
                    .within(before.size()))
        << "the turntable turns on";
    const float tilt = pref(Tag::Tilt);
    press(Point{200.0f, 150.0f});
    drag(Point{200.0f, 139.0f}); // past ten points: chooses tilting
    drag(Point{200.0f, 90.0f});
    release(Point{200.0f, 90.0f});
    // The drag moved down 60 points in all, so the tilt must have risen.
    ASSERT_GT(pref(Tag::Tilt), tilt);
    const QImage after = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // More than a fiftieth of the pixels must change for the tilt to count as drawn.
    EXPECT_GT(frameDifference(after, before).farPixels, before.width() * before.height() / 50)
        << "the board is drawn as it was";
}

TEST_F(InteractionTest, WheelZoomsOrTilts)
{
    slider(Tag::Zoom)->setFloatRange(0.0f, 3.0f); // room to see both wheel speeds
    struct Case {
        float zoom;
        float want;
    } cases[] = {{1.9f, 1.9f - 1.0f / 200.0f}, {2.0f, 2.0f - 1.0f / 100.0f}, {0.5f, 0.5f - 1.0f / 200.0f}};
    for (const Case &c : cases) {
        controller->setSliderFloatValue(Tag::Zoom, c.zoom);
        wheel(120);
        EXPECT_FLOAT_EQ(pref(Tag::Zoom), c.want);
    }

    controller->setSliderFloatValue(Tag::Zoom, 0.5f);
    controller->setSliderFloatValue(Tag::Tilt, 0.6f);
    // With Alt, a step down raises the tilt by 0.01 and leaves the zoom alone.
    wheel(-120, Qt::AltModifier);
    EXPECT_FLOAT_EQ(pref(Tag::Tilt), 0.61f);
    press(Point{200.0f, 100.0f}, Qt::MiddleButton);
    // While the middle button is held, the wheel changes neither zoom nor tilt.
    wheel(120, Qt::NoModifier, Qt::MiddleButton);
    release(Point{200.0f, 100.0f}, Qt::MiddleButton);
    EXPECT_FLOAT_EQ(pref(Tag::Tilt), 0.6f);
    EXPECT_EQ(pref(Tag::Zoom), 0.5f);
}
