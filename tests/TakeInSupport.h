#pragma once

// Pictures are taken in on a worker thread; these wait for the controller to
// finish, turning the event loop meanwhile.

#include "app/SlidersController.h"

#include <QTest>
#include <gtest/gtest.h>

inline bool waitForTakeIn(const SlidersController *controller, int milliseconds = 30000)
{
    return QTest::qWaitFor([controller] { return !controller->isTakingIn(); }, milliseconds);
}

inline void takeIn(SlidersController *controller, const QString &path)
{
    controller->setImagePath(path);
    EXPECT_TRUE(waitForTakeIn(controller)) << path.toStdString();
}
