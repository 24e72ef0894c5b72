#pragma once

#include "app/AppStartup.h"
#include "view/BoardView.h"
#include "app/Controller.h"
#include "TakeInSupport.h"
#include "TestSupport.h"
#include "app/widgets/ControlsByTag.h"
#include "settings/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

// The real window, built from the interface file with its own settings
// folder, and a folder for pictures.
class ControllerTest : public testing::Test {
protected:
    void start()
    {
        parts = buildMainWindow();
        controller = parts->controller;
        view = parts->boardView;
        EXPECT_TRUE(waitForTakeIn(controller));
    }

    // Shows the window at the screen's top left in the interface file's
    // size and waits until it has the keyboard focus.
    void showActive()
    {
        parts->window->move(0, 0);
        parts->window->resize(1100, 720);
        parts->window->show();
        parts->window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(parts->window.get()));
    }

    QString writePicture(const QString &name, int width, int height, Qt::GlobalColor color = Qt::gray)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        const QString path = pictures.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // A 16-bit grey ramp (greyRamp16) taken in, dated in the past so that no
    // reading of it again comes mid-test.
    void takeInRamp16(int width, int height)
    {
        const QString path = pictures.filePath(QStringLiteral("ramp.png"));
        ASSERT_TRUE(greyRamp16(width, height).save(path, "PNG"));
        setModificationTime(path, 1700000000);
        takeIn(controller, path);
        ASSERT_TRUE(controller->getImage()->heights);
    }

    static void setModificationTime(const QString &path, time_t seconds)
    {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    QString text(int tag) const
    {
        const QWidget *field = viewWithTag(parts->window->centralWidget(), tag);
        return field ? field->property("text").toString() : QString();
    }

    // The number setting whose control has the tag.
    float pref(int tag) const
    {
        const SettingRow *row = settingRowWithTag(tag);
        if (!row)
            return 0.0f;
        if (const auto *field = std::get_if<float Settings::*>(&row->field))
            return controller->settings.**field;
        if (const auto *field = std::get_if<int Settings::*>(&row->field))
            return float(controller->settings.**field);
        return 0.0f;
    }

    ScopedConfigHome home;
    QTemporaryDir pictures;
    std::unique_ptr<MainWindowParts> parts;
    Controller *controller = nullptr;
    BoardView *view = nullptr;
};
