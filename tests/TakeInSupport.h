#pragma once

// Pictures are taken in on a worker thread; these wait for the controller to
// finish, turning the event loop meanwhile.

#include "app/Controller.h"
#include "app/PictureWatch.h"

#include <QTest>
#include <gtest/gtest.h>

inline bool waitForTakeIn(const Controller *controller, int milliseconds = 30000)
{
    return QTest::qWaitFor([controller] { return !controller->pictureWatch().isTakingIn(); }, milliseconds);
}

inline void takeIn(Controller *controller, const QString &path)
{
    controller->setImagePath(path);
    EXPECT_TRUE(waitForTakeIn(controller)) << path.toStdString();
}
