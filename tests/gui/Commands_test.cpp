/*
 * Checks the controller's commands and panel controls against the real main window, through the
 * ControllerTest fixture, which SetUp starts. Commands are run by tag through doActionByIndex,
 * through menu actions, or by real clicks and key presses. Each test then checks the stored
 * setting, the view's state and the control that shows the setting. Controls are found by tag in
 * the central widget, and the helper controlWithTag falls back to the preferences view. Several
 * tests also sync the settings store to disk and read the file back, to check what was written.
 */
#include "ControllerFixture.h"

#include "app/widgets/ColorWell.h"
#include "app/widgets/FloatSlider.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenuBar>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

class CommandsTest : public ControllerTest {
protected:
    void SetUp() override
    {
        // The base fixture must set up before start builds the controller and window.
        ControllerTest::SetUp();
        start();
    }

    QWidget *control(int tag) const { return viewWithTag(parts->window->centralWidget(), tag); }
    // Some fields, such as the polygon limits, live in the preferences view rather than the main
    // window.
    QWidget *controlWithTag(int tag) const
    {
        QWidget *found = control(tag);
        return found ? found : viewWithTag(controller->prefsView, tag);
    }

    // Relies on the style tags being consecutive from SmoothStyle to BrightBandsStyle, each one a
    // checkable button.
    int styleControlsOn() const
    {
        int on = 0;
        for (int tag = Tag::SmoothStyle; tag <= Tag::BrightBandsStyle; tag++)
            on += static_cast<QAbstractButton *>(control(tag))->isChecked() ? 1 : 0;
        return on;
    }
};

// Types a number into a field as a user does, ending with Return.
void type(QWidget *control, const char *text)
{
    // Assumes the control is a double spin box; any other widget type breaks this cast.
    auto *field = static_cast<QDoubleSpinBox *>(control);
    field->setFocus();
    // Selecting everything first makes the typed text replace the old value instead of adding to
    // it.
    field->selectAll();
    QTest::keyClicks(field, text);
    // Return finishes the edit, which is when a numeric field applies its value.
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

// Spin steps by 0.03 and tilt by 0.02, clamped to the 0 to 1 range (0.99 up gives 1.0, 0.01 down
// gives 0.0). Steps that pass the middle land at 0.47 from 0.55 and at 0.53 from 0.4, and Spin
// Stop sets 0.5.
TEST_F(CommandsTest, SpinAndTiltSteps)
{
    struct Case {
        int tag;
        float from;
        float to;
    } cases[] = {
        {Tag::SpinDown, 0.55f, 0.47f}, {Tag::SpinDown, 0.47f, 0.44f}, {Tag::SpinUp, 0.55f, 0.58f},
        {Tag::SpinUp, 0.4f, 0.53f},    {Tag::SpinDown, 0.4f, 0.37f},  {Tag::SpinStop, 0.9f, 0.5f},
        {Tag::TiltDown, 0.6f, 0.58f},  {Tag::TiltUp, 0.6f, 0.62f},    {Tag::SpinUp, 0.99f, 1.0f},
        {Tag::TiltDown, 0.01f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // Tilt commands change the Tilt setting; every other case changes Spin.
        const int settingTag = c.tag == Tag::TiltDown || c.tag == Tag::TiltUp ? Tag::Tilt : Tag::Spin;
        controller->setSliderFloatValue(settingTag, c.from);
        controller->doActionByIndex(c.tag);
        EXPECT_FLOAT_EQ(pref(settingTag), c.to);
        // The slider must show the stored value exactly after the command.
        EXPECT_EQ(static_cast<FloatSlider *>(control(settingTag))->floatValue(), pref(settingTag));
    }
}

TEST_F(CommandsTest, DisplayStylesCycleAndShowOneControl)
{
    // From the starting style, Next Style goes to Banded; after BrightBands it wraps round to
    // Smooth.
    controller->doActionByIndex(Tag::NextStyle);
    EXPECT_EQ(view->displayStyle(), Tag::BandedStyle);
    for (int tag : {Tag::SmoothStyle, Tag::BandedStyle, Tag::BrightSeamsStyle, Tag::BrightBandsStyle}) {
        controller->doActionByIndex(tag);
        EXPECT_EQ(view->displayStyle(), tag);
        // Choosing a style leaves exactly one style control checked.
        EXPECT_EQ(styleControlsOn(), 1);
        EXPECT_TRUE(static_cast<QAbstractButton *>(control(tag))->isChecked());
    }
    controller->doActionByIndex(Tag::NextStyle);
    EXPECT_EQ(view->displayStyle(), Tag::SmoothStyle);
}

TEST_F(CommandsTest, UnknownCommandsOnlyRefreshTheStyleControls)
{
    const float spin = pref(Tag::Spin);
    const Picture *picture = controller->getImage();
    // No tag, and numbers next to the commands' that name none.
    for (int tag : {int(Tag::NoTag), Tag::Zoom + 1, Tag::Reload + 1, Tag::NextStyle - 1, Tag::BrightBandsStyle + 1}) {
        controller->doActionByIndex(tag);
        EXPECT_EQ(styleControlsOn(), 1);
        // No style command has run here, so the view's style stays NoTag while one control stays
        // checked.
        EXPECT_EQ(view->displayStyle(), Tag::NoTag);
    }
    EXPECT_EQ(pref(Tag::Spin), spin);
    EXPECT_EQ(controller->getImage(), picture);
}

TEST_F(CommandsTest, TogglesFlipToZeroOrOne)
{
    // Any nonzero value counts as on, so the first toggle gives 0 and the next gives 1.
    controller->settings.invert = 5;
    controller->doActionByIndex(Tag::Invert);
    EXPECT_EQ(controller->settings.invert, 0);
    controller->doActionByIndex(Tag::Invert);
    EXPECT_EQ(controller->settings.invert, 1);
    EXPECT_TRUE(view->inverted());
    // Plank view starts on in this fixture, so one toggle hides the slab.
    controller->doActionByIndex(Tag::Plankview);
    EXPECT_FALSE(view->showsSlab());
}

TEST_F(CommandsTest, CancelledOpenChangesNothingAndPausesThePoll)
{
    const QString path = writePicture("first.png", 20, 10);
    takeIn(controller, path);
    bool pollRanDuringPanel = true;
    // Stands in for the file panel: records whether the file poll runs while the panel is up, and
    // returns an empty path, which means cancel.
    controller->runOpenPanel = [&] {
        pollRanDuringPanel = controller->pictureWatch().filePollTimer()->isActive();
        return QString();
    };
    controller->doActionByIndex(Tag::Open);
    EXPECT_FALSE(pollRanDuringPanel);
    // The poll runs again once the panel closes.
    EXPECT_TRUE(controller->pictureWatch().filePollTimer()->isActive());
    EXPECT_EQ(controller->settings.picturePath, path);

    const QString second = writePicture("second.png", 30, 10);
    controller->runOpenPanel = [&] { return second; };
    controller->doActionByIndex(Tag::Open);
    // Taking in the picture finishes asynchronously, so the label is read only after waiting for
    // it.
    EXPECT_TRUE(waitForTakeIn(controller));
    // The label shows the file name without its folder.
    EXPECT_EQ(text(Tag::ImagePath), QStringLiteral("second.png"));
}

TEST_F(CommandsTest, ControlsWriteTheirSettingBack)
{
    auto *detail = static_cast<FloatSlider *>(control(Tag::Detail));
    // End moves the slider to its maximum of 1.0, which gives the main mesh a budget of 22000.
    QTest::keyClick(detail, Qt::Key_End);
    EXPECT_EQ(pref(Tag::Detail), 1.0f);
    EXPECT_EQ(view->mainMeshBudget(), 22000);

    // A numeric field applies when editing finishes, not on each keystroke.
    auto *dpi = static_cast<QDoubleSpinBox *>(control(Tag::DotsPerInch));
    parts->window->show();
    dpi->setFocus();
    dpi->selectAll();
    QTest::keyClicks(dpi, "300");
    EXPECT_NE(pref(Tag::DotsPerInch), 300.0f);
    QTest::keyClick(dpi, Qt::Key_Return);
    EXPECT_EQ(pref(Tag::DotsPerInch), 300.0f);
    // The width follows from the new dots-per-inch setting as 128 / 300.
    EXPECT_EQ(pref(Tag::Width), 128.0f / 300.0f);

    // A colour chosen in a well reaches the table and the view exactly.
    auto *well = static_cast<ColorWell *>(viewWithTag(controller->prefsView, Tag::BackgroundColor));
    const Color chosen{0.25f, 0.5f, 0.125f, 1.0f};
    well->setColor(chosen);
    // The signal is emitted by hand so the controller's handler runs with the chosen colour.
    emit well->colorChanged(chosen);
    EXPECT_EQ(controller->settings.backgroundColor, chosen);
    EXPECT_EQ(view->preferences().bgColor, chosen);

    // Controls with a tag that has no setting still run the pass.
    controller->sliderChanged(control(Tag::ImageSize));
    EXPECT_EQ(pref(Tag::DotsPerInch), 300.0f);
}

TEST_F(CommandsTest, MenuItemsRunTheirCommands)
{
    // Spin Up from the starting spin gives 0.58, the same step as the 0.55 case above.
    findMenuItemByTag(controller->menu, Tag::SpinUp)->trigger();
    EXPECT_FLOAT_EQ(pref(Tag::Spin), 0.58f);
    findMenuItemByTag(controller->menu, Tag::Plankview)->trigger();
    EXPECT_EQ(controller->settings.plankview, 0);
    EXPECT_FALSE(findMenuItemByTag(controller->menu, Tag::Plankview)->isChecked());
}

// Real clicks and keys between fields whose value the settings pass changes:
// the pinned minimum must not count as a new edit when focus leaves it, and
// focus goes where the user clicked.
TEST_F(CommandsTest, FocusFollowsTheClickBetweenFieldsTheSettingsPassChanges)
{
    parts->window->resize(1100, 720);
    parts->window->show();
    // The window must be active for real clicks and keys sent to its QWindow to reach the fields.
    parts->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(parts->window.get()));
    QWindow *window = parts->window->windowHandle();
    const auto click = [&](QWidget *field) {
        // Clicks the field's centre, mapped into the window's coordinates.
        const QPoint at = field->mapTo(parts->window.get(), field->rect().center());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
    };
    const auto typeAndReturn = [&](const char *text) {
        // Ctrl+A selects the field's text so the typed digits replace it.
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
    } pairs[] = {{Tag::MinPolygons, "50", Tag::MaxPolygons, "22000"},
                 {Tag::DotsPerInch, "0.5", Tag::Thickness, "0.5"},
                 {Tag::Width, "0.5", Tag::Border, "0.25"}};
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
    // 50 was typed into the minimum, but the settings pass pins it at 100.
    EXPECT_EQ(controller->settings.minPolygons, 100);
    EXPECT_EQ(controller->settings.maxPolygons, 22000);
    EXPECT_EQ(pref(Tag::Thickness), 0.5f);
    EXPECT_EQ(pref(Tag::Border), 0.25f);

    // An edit left by a click elsewhere applies, and the click keeps the focus.
    QWidget *thickness = controlWithTag(Tag::Thickness);
    QWidget *border = controlWithTag(Tag::Border);
    // Types 2 without Return; the click on Border must both apply it and take the focus.
    click(thickness);
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(thickness, "2");
    click(border);
    EXPECT_TRUE(border->hasFocus());
    EXPECT_EQ(pref(Tag::Thickness), 2.0f);
}

// A name outside the filter typed into the real panel: the panel says why
// and stays open; the current picture stays.
TEST_F(CommandsTest, OpenPanelRefusesANameOutsideItsFilter)
{
    const QString picture = writePicture("kept.png", 20, 10);
    takeIn(controller, picture);
    QFile bmp(pictures.filePath("drawing.bmp"));
    ASSERT_TRUE(bmp.open(QIODevice::WriteOnly));
    // A file with a BMP header and zero bytes after it, whose name falls outside the panel's
    // filter.
    bmp.write(QByteArray("BM") + QByteArray(60, '\0'));
    bmp.close();

    QString refusal;
    bool panelStayedOpen = false;
    // The open panel blocks inside its own event loop, so the checks run from timers. This one
    // types the name and presses Return. The inner timer, queued just before Return, fires inside
    // the message box's loop, reads the refusal and closes it. The innermost timer checks the
    // panel is still visible, then rejects it so the command returns. An ASSERT failure in a
    // lambda ends only that lambda.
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
    controller->doActionByIndex(Tag::Open);
    EXPECT_EQ(refusal, QStringLiteral("drawing.bmp: not a JPEG, PNG or TGA picture"));
    EXPECT_TRUE(panelStayedOpen);
    EXPECT_EQ(controller->settings.picturePath, picture);
}

// The carving panel: a choice of bit enables the fields it uses, a change of
// unit shows the same bit in the new unit, and View > As Carved and the
// panel's check box set one setting that reaches the view.
TEST_F(CommandsTest, CarvingPanelAndAsCarved)
{
    auto *shape = qobject_cast<QComboBox *>(control(Tag::BitShape));
    auto *unit = qobject_cast<QComboBox *>(control(Tag::BitInches));
    auto *diameter = qobject_cast<QDoubleSpinBox *>(control(Tag::BitDiameter));
    ASSERT_TRUE(shape && unit && diameter);
    EXPECT_FALSE(control(Tag::BitAngle)->isEnabled());
    // Shape index 2 is the vee, which needs the angle field.
    shape->setCurrentIndex(2);
    emit shape->activated(2);
    EXPECT_EQ(controller->settings.bitShape, 2);
    EXPECT_TRUE(control(Tag::BitAngle)->isEnabled());
    EXPECT_EQ(view->carvingSettings().finishing.kind, BitKind::Vee);

    EXPECT_EQ(diameter->suffix(), QStringLiteral(" mm"));
    // Index 1 shows the bit in inches; the view's diameter is in inches either way, so it reads
    // 0.125 in both units.
    unit->setCurrentIndex(1);
    emit unit->activated(1);
    EXPECT_EQ(diameter->suffix(), QStringLiteral(" in"));
    EXPECT_NEAR(diameter->value(), 0.125, 1e-4);
    EXPECT_NEAR(view->carvingSettings().finishing.diameter, 0.125, 1e-6);

    QAction *asCarved = findMenuItemByTag(parts->window->menuBar(), Tag::AsCarved);
    ASSERT_TRUE(asCarved);
    // The same action toggles the setting on and off; the menu check and the panel's check box
    // follow it.
    asCarved->trigger();
    EXPECT_EQ(controller->settings.asCarved, 1);
    EXPECT_TRUE(asCarved->isChecked());
    EXPECT_TRUE(qobject_cast<QCheckBox *>(control(Tag::AsCarved))->isChecked());
    EXPECT_TRUE(view->carvingSettings().asCarved);
    asCarved->trigger();
    EXPECT_FALSE(view->carvingSettings().asCarved);
}

// The carving panel's detail bit: its fields wait for a bit, the angle and
// tip for a vee or tapered ball; what is typed reaches the settings file and
// the view in the panel's unit, and the overlay names the detail after the
// finishing bit. One that cannot cut is said, and left out of the view.
TEST_F(CommandsTest, CarvingPanelDetailBit)
{
    parts->window->show();
    auto *kind = qobject_cast<QComboBox *>(control(Tag::DetailBit));
    auto *unit = qobject_cast<QComboBox *>(control(Tag::BitInches));
    auto *diameter = qobject_cast<QDoubleSpinBox *>(control(Tag::DetailDiameter));
    ASSERT_TRUE(kind && unit && diameter);
    const auto choose = [](QComboBox *choice, int index) {
        choice->setCurrentIndex(index);
        emit choice->activated(index);
    };
    const auto enabled = [this](int tag) { return control(tag)->isEnabled(); };
    // With no detail bit chosen, the view has none and all four detail fields are disabled.
    EXPECT_FALSE(view->carvingSettings().detail);
    for (int tag : {Tag::DetailDiameter, Tag::DetailAngle, Tag::DetailTip, Tag::DetailStepover})
        EXPECT_FALSE(enabled(tag)) << tag;

    // Index 1 is a ball, which uses only the diameter and the stepover.
    choose(kind, 1);
    EXPECT_EQ(controller->settings.detailBit, 1);
    EXPECT_TRUE(enabled(Tag::DetailDiameter) && enabled(Tag::DetailStepover));
    EXPECT_FALSE(enabled(Tag::DetailAngle) || enabled(Tag::DetailTip));
    ASSERT_TRUE(view->carvingSettings().detail);
    EXPECT_EQ(view->carvingSettings().detail->kind, BitKind::Ball);
    // The default detail diameter of 1 mm reaches the view as 1 / 25.4 inches.
    EXPECT_NEAR(view->carvingSettings().detail->diameter, 1.0 / 25.4, 1e-7);

    choose(kind, 3);
    EXPECT_TRUE(enabled(Tag::DetailAngle) && enabled(Tag::DetailTip));
    // Typed in millimetres, the unit the panel shows now.
    type(diameter, "0.8");
    type(control(Tag::DetailAngle), "30");
    type(control(Tag::DetailStepover), "15");
    // Writes the settings to disk so the file can be read back.
    ASSERT_TRUE(controller->defaults->synchronize());
    const QSettings file(home.settingsFile(), QSettings::IniFormat);
    // The file keeps each value as typed, in the panel's unit and in percent.
    for (const auto &[key, value] : {std::pair{"KQPV_DETAILBIT", "3"}, {"KQPV_DETAILDIAMETER", "0.8"},
                                     {"KQPV_DETAILANGLE", "30"}, {"KQPV_DETAILSTEPOVER", "15"}})
        EXPECT_EQ(file.value(key).toString(), QString::fromLatin1(value)) << key;
    const CarvingSettings carving = view->carvingSettings();
    ASSERT_TRUE(carving.detail);
    EXPECT_EQ(carving.detail->kind, BitKind::Vee);
    EXPECT_NEAR(carving.detail->diameter, 0.8 / 25.4, 1e-7);
    EXPECT_EQ(carving.detail->angle, 30.0);
    // A stepover of 15 percent reaches the view as the fraction 0.15.
    EXPECT_NEAR(carving.detailStepover, 0.15, 1e-7);

    choose(unit, 1);
    EXPECT_EQ(diameter->suffix(), QStringLiteral(" in"));
    // 0.8 mm shows as 0.8 / 25.4 ≈ 0.0315 in; the view's inch value stays the same.
    EXPECT_NEAR(diameter->value(), 0.0315, 1e-4);
    EXPECT_NEAR(view->carvingSettings().detail->diameter, 0.8 / 25.4, 1e-6);
    findMenuItemByTag(parts->window->menuBar(), Tag::AsCarved)->trigger();
    EXPECT_TRUE(view->carvingLine().startsWith(QStringLiteral("\nAs carved: 0.125 in ball with 0.0315 in 30° vee, 0 in tip detail, ")))
        << view->carvingLine().toStdString();

    // A tapered ball needs a tip.
    choose(kind, 4);
    auto *problem = parts->window->findChild<QLabel *>(QStringLiteral("bitProblemLabel"));
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->text(), QStringLiteral("Detail bit: a tapered ball bit needs a tip diameter above 0."));
    EXPECT_TRUE(view->carvingLine().startsWith(QStringLiteral("\nAs carved: 0.125 in ball, ")))
        << view->carvingLine().toStdString();
}

// The Heights panel: a field edited reaches the store and the board; Keep
// edges waits for smoothing, the levels' fields for Auto levels to be off,
// and a low level typed above the high one pushes the high one up.
TEST_F(CommandsTest, HeightsPanelReachesTheStoreAndTheView)
{
    parts->window->show();
    auto *keepEdges = qobject_cast<QCheckBox *>(control(Tag::KeepEdges));
    ASSERT_TRUE(keepEdges);
    // With smoothing at 0 there is nothing for Keep edges to act on, so it is disabled.
    type(control(Tag::Smoothing), "0");
    EXPECT_FALSE(keepEdges->isEnabled());
    type(control(Tag::Smoothing), "0.5");
    EXPECT_EQ(controller->settings.smoothing, 0.5f);
    EXPECT_EQ(boardShapeFromSettings(controller->settings).heights.smoothMillimetres, 0.5);
    ASSERT_TRUE(controller->defaults->synchronize());
    EXPECT_EQ(QSettings(home.settingsFile(), QSettings::IniFormat).value("KQPV_SMOOTH").toString(),
              QStringLiteral("0.5"));
    ASSERT_TRUE(keepEdges->isEnabled());
    keepEdges->click();
    EXPECT_TRUE(boardShapeFromSettings(controller->settings).heights.keepEdges);

    // A low level of 0.9 typed above the high level of 0.6 pushes the high level to 0.9 + 0.001 =
    // 0.901, and the field shows it.
    type(control(Tag::LevelsHigh), "0.6");
    type(control(Tag::LevelsLow), "0.9");
    EXPECT_EQ(boardShapeFromSettings(controller->settings).heights.low, 0.9);
    EXPECT_EQ(boardShapeFromSettings(controller->settings).heights.high, 0.901);
    EXPECT_EQ(static_cast<QDoubleSpinBox *>(control(Tag::LevelsHigh))->text(), QStringLiteral("0.901"));

    // Turning on Auto levels disables both level fields.
    static_cast<QCheckBox *>(control(Tag::LevelsAuto))->click();
    EXPECT_TRUE(boardShapeFromSettings(controller->settings).heights.autoLevels);
    EXPECT_FALSE(control(Tag::LevelsLow)->isEnabled());
    EXPECT_FALSE(control(Tag::LevelsHigh)->isEnabled());
}
