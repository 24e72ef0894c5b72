// The window on a display scaled by 2 (run with QT_SCALE_FACTOR=2, see
// tests/CMakeLists.txt): the info overlay scales with everything else. At
// scale 1 its box's top-left corner is 10 units from the view's left and 500
// below its top, and the box is its frame size; here both are twice that in
// device pixels.

#include "TakeInSupport.h"
#include "app/AppStartup.h"
#include "view/BoardView.h"
#include "app/Controller.h"
#include "view/StringTexture.h"
#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

TEST(ScaledDisplay, OverlayIsPlacedInViewUnitsAndRenderedAtTheDisplaysScale)
{
    ScopedConfigHome home;
    auto parts = buildMainWindow();
    BoardView *view = parts->boardView;
    Controller *controller = parts->controller;
    takeIn(controller, QStringLiteral(SAMPLES_DIR "/sample.png"));
    // A black background and the board far away: nothing but the overlay
    // lights the view's lower left.
    controller->settings.backgroundColor = Color{0.0f, 0.0f, 0.0f, 1.0f};
    controller->settings.zoom = 0.0f;
    controller->revalidateSettings(Tag::NoTag);
    parts->window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parts->window.get()));
    view->setFixedSize(400, 640);
    for (int pass = 0; pass < 3; ++pass)
        QApplication::processEvents();
    ASSERT_EQ(view->devicePixelRatioF(), 2.0);

    const QImage frame = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(frame.size(), QSize(800, 1280));
    ASSERT_NE(view->overlayText(), nullptr);
    const Size box = view->overlayText()->frameSize();
    EXPECT_EQ(view->overlayText()->pixelRatio(), 2.0f);

    // The border: 0.8 grey at 0.8 alpha over black. The far edges are where
    // the frame's fractional size ends, give or take a pixel.
    const auto isBorder = [&](int x, int y) { return std::abs(qRed(frame.pixel(x, y)) - 163) <= 3; };
    const int left = 20, top = 1000;
    const int right = left + int(std::lround(2.0f * box.width)) - 1;
    const int bottom = top + int(std::lround(2.0f * box.height)) - 1;
    EXPECT_TRUE(isBorder(left, top));
    EXPECT_TRUE(isBorder(left, (top + bottom) / 2));
    EXPECT_TRUE(isBorder((left + right) / 2, top));
    EXPECT_TRUE(isBorder(right, top) || isBorder(right - 1, top));
    EXPECT_TRUE(isBorder(left, bottom) || isBorder(left, bottom - 1));
    EXPECT_EQ(qRed(frame.pixel(left - 1, top)), 0);
    EXPECT_EQ(qRed(frame.pixel(left, top - 1)), 0);
    EXPECT_EQ(qRed(frame.pixel(right + 2, top + 4)), 0);
    EXPECT_EQ(qRed(frame.pixel(left + 4, bottom + 2)), 0);
}
