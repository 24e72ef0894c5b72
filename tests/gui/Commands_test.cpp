#include "ControllerFixture.h"

#include "app/widgets/ColorWell.h"
#include "app/widgets/FloatSlider.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

class CommandsTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        start();
    }

    QWidget *control(int tag) const { return viewWithTag(parts->window->centralWidget(), tag); }
    QWidget *controlWithTag(int tag) const
    {
        QWidget *found = control(tag);
        return found ? found : viewWithTag(controller->prefsView, tag);
    }

    int styleControlsOn() const
    {
        int on = 0;
        for (int tag = 201; tag <= 204; tag++)
            on += static_cast<QAbstractButton *>(control(tag))->isChecked() ? 1 : 0;
        return on;
    }
};

} // namespace

TEST_F(CommandsTest, SpinAndTiltSteps)
{
    struct Case {
        int tag;
        float from;
        float to;
    } cases[] = {
        {102, 0.55f, 0.47f}, {102, 0.47f, 0.44f}, {104, 0.55f, 0.58f}, {104, 0.4f, 0.53f},
        {102, 0.4f, 0.37f},  {103, 0.9f, 0.5f},   {105, 0.6f, 0.58f},  {106, 0.6f, 0.62f},
        {104, 0.99f, 1.0f},  {105, 0.01f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        const int settingTag = c.tag >= 105 ? 5 : 6;
        controller->setSliderFloatValue(settingTag, c.from);
        controller->doActionByIndex(c.tag);
        EXPECT_FLOAT_EQ(controller->settingValue(settingTag), c.to);
        EXPECT_EQ(static_cast<FloatSlider *>(control(settingTag))->floatValue(), controller->settingValue(settingTag));
    }
}

TEST_F(CommandsTest, DisplayStylesCycleAndShowOneControl)
{
    controller->doActionByIndex(200);
    EXPECT_EQ(view->meshDisplayStyle, 202);
    for (int tag : {201, 202, 203, 204}) {
        controller->doActionByIndex(tag);
        EXPECT_EQ(view->meshDisplayStyle, tag);
        EXPECT_EQ(styleControlsOn(), 1);
        EXPECT_TRUE(static_cast<QAbstractButton *>(control(tag))->isChecked());
    }
    controller->doActionByIndex(200);
    EXPECT_EQ(view->meshDisplayStyle, 201);
}

TEST_F(CommandsTest, UnknownCommandsOnlyRefreshTheStyleControls)
{
    const float spin = controller->settingValue(6);
    const Picture *picture = controller->getImage();
    for (int tag : {0, 2, 108, 199, 205}) {
        controller->doActionByIndex(tag);
        EXPECT_EQ(styleControlsOn(), 1);
        EXPECT_EQ(view->meshDisplayStyle, 0);
    }
    EXPECT_EQ(controller->settingValue(6), spin);
    EXPECT_EQ(controller->getImage(), picture);
}

TEST_F(CommandsTest, TogglesFlipToZeroOrOne)
{
    setPrefsInt(&controller->prefs, 7, 5);
    controller->doActionByIndex(7);
    EXPECT_EQ(getPrefsInt(&controller->prefs, 7), 0);
    controller->doActionByIndex(7);
    EXPECT_EQ(getPrefsInt(&controller->prefs, 7), 1);
    EXPECT_TRUE(view->invert);
    controller->doActionByIndex(8);
    EXPECT_FALSE(view->plankview);
}

TEST_F(CommandsTest, CancelledOpenChangesNothingAndPausesThePoll)
{
    const QString path = writePicture("first.png", 20, 10);
    takeIn(controller, path);
    bool pollRanDuringPanel = true;
    controller->runOpenPanel = [&] {
        pollRanDuringPanel = controller->filePollTimer->isActive();
        return QString();
    };
    controller->doActionByIndex(101);
    EXPECT_FALSE(pollRanDuringPanel);
    EXPECT_TRUE(controller->filePollTimer->isActive());
    EXPECT_EQ(getPrefsString(&controller->prefs, 14), path);

    const QString second = writePicture("second.png", 30, 10);
    controller->runOpenPanel = [&] { return second; };
    controller->doActionByIndex(101);
    EXPECT_TRUE(waitForTakeIn(controller));
    EXPECT_EQ(text(14), QStringLiteral("second.png"));
}

TEST_F(CommandsTest, ControlsWriteTheirSettingBack)
{
    auto *detail = static_cast<FloatSlider *>(control(3));
    QTest::keyClick(detail, Qt::Key_End);
    EXPECT_EQ(controller->settingValue(3), 1.0f);
    EXPECT_EQ(view->mainPolygonCount, 22000);

    // A numeric field applies when editing finishes, not on each keystroke.
    auto *dpi = static_cast<QDoubleSpinBox *>(control(9));
    parts->window->show();
    dpi->setFocus();
    dpi->selectAll();
    QTest::keyClicks(dpi, "300");
    EXPECT_NE(controller->settingValue(9), 300.0f);
    QTest::keyClick(dpi, Qt::Key_Return);
    EXPECT_EQ(controller->settingValue(9), 300.0f);
    EXPECT_EQ(controller->settingValue(12), 128.0f / 300.0f);

    // A colour chosen in a well reaches the table and the view exactly.
    auto *well = static_cast<ColorWell *>(viewWithTag(controller->prefsView, 54));
    const Color chosen{0.25f, 0.5f, 0.125f, 1.0f};
    well->setColor(chosen);
    emit well->colorChanged(chosen);
    EXPECT_EQ(getPrefsColor(&controller->prefs, 54), chosen);
    EXPECT_EQ(view->prefsValues.bgColor, chosen);

    // Controls with a tag that has no setting still run the pass.
    controller->sliderChanged(control(15));
    EXPECT_EQ(controller->settingValue(9), 300.0f);
}

TEST_F(CommandsTest, MenuItemsRunTheirCommands)
{
    findMenuItemByTag(controller->menu, 104)->trigger();
    EXPECT_FLOAT_EQ(controller->settingValue(6), 0.58f);
    findMenuItemByTag(controller->menu, 8)->trigger();
    EXPECT_EQ(getPrefsInt(&controller->prefs, 8), 0);
    EXPECT_FALSE(findMenuItemByTag(controller->menu, 8)->isChecked());
}

// Real clicks and keys between fields whose value the settings pass changes:
// the pinned minimum must not count as a new edit when focus leaves it, and
// focus goes where the user clicked.
TEST_F(CommandsTest, FocusFollowsTheClickBetweenFieldsTheSettingsPassChanges)
{
    parts->window->resize(1100, 720);
    parts->window->show();
    parts->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(parts->window.get()));
    QWindow *window = parts->window->windowHandle();
    const auto click = [&](QWidget *field) {
        const QPoint at = field->mapTo(parts->window.get(), field->rect().center());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
    };
    const auto typeAndReturn = [&](const char *text) {
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window, *c);
        QTest::keyClick(window, Qt::Key_Return);
    };
    struct Pair {
        int first;
        const char *firstText;
        int second;
        const char *secondText;
    } pairs[] = {{52, "50", 53, "22000"}, {9, "0.5", 10, "0.5"}, {12, "0.5", 11, "0.25"}};
    for (const Pair &pair : pairs) {
        SCOPED_TRACE(pair.first);
        QWidget *first = controlWithTag(pair.first);
        QWidget *second = controlWithTag(pair.second);
        click(first);
        ASSERT_TRUE(first->hasFocus());
        typeAndReturn(pair.firstText);
        click(second);
        EXPECT_TRUE(second->hasFocus());
        typeAndReturn(pair.secondText);
        EXPECT_TRUE(second->hasFocus());
    }
    EXPECT_EQ(getPrefsInt(&controller->prefs, 52), 100);
    EXPECT_EQ(getPrefsInt(&controller->prefs, 53), 22000);
    EXPECT_EQ(controller->settingValue(10), 0.5f);
    EXPECT_EQ(controller->settingValue(11), 0.25f);

    // An edit left by a click elsewhere applies, and the click keeps the focus.
    QWidget *thickness = controlWithTag(10);
    QWidget *border = controlWithTag(11);
    click(thickness);
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(thickness, "2");
    click(border);
    EXPECT_TRUE(border->hasFocus());
    EXPECT_EQ(controller->settingValue(10), 2.0f);
}

// A name outside the filter typed into the real panel: the panel says why
// and stays open; the current picture stays.
TEST_F(CommandsTest, OpenPanelRefusesANameOutsideItsFilter)
{
    const QString picture = writePicture("kept.png", 20, 10);
    takeIn(controller, picture);
    QFile bmp(pictures.filePath("drawing.bmp"));
    ASSERT_TRUE(bmp.open(QIODevice::WriteOnly));
    bmp.write(QByteArray("BM") + QByteArray(60, '\0'));
    bmp.close();

    QString refusal;
    bool panelStayedOpen = false;
    QTimer::singleShot(0, [&] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(panel, nullptr);
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        QTimer::singleShot(0, [&, panel] {
            auto *message = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(message, nullptr);
            refusal = message->text();
            message->accept();
            QTimer::singleShot(0, [&, panel] {
                panelStayedOpen = panel->isVisible();
                panel->reject();
            });
        });
        name->setText(bmp.fileName());
        QTest::keyClick(name, Qt::Key_Return);
    });
    controller->doActionByIndex(101);
    EXPECT_EQ(refusal, QStringLiteral("drawing.bmp: not a JPEG, PNG or TGA picture"));
    EXPECT_TRUE(panelStayedOpen);
    EXPECT_EQ(getPrefsString(&controller->prefs, 14), picture);
}
