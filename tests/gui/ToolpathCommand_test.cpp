#include "ControllerFixture.h"
#include "app/ToolpathCommand.h"
#include "app/widgets/FileRow.h"
#include "settings/Settings.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <set>

// File > Export Toolpath… in the real window.
class ToolpathCommandTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        start();
        command = parts->toolpathCommand;
        parts->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parts->window.get()));
        command->runDialog = [this](const ToolpathDialogSetup &setup) -> std::optional<ToolpathRequest> {
            offered = setup;
            if (!path)
                return std::nullopt;
            return ToolpathRequest{*path, GCodeDialect::LinuxCnc, setup.options, setup.resolution};
        };
        command->report = [this](const QString &message, bool failed) { (failed ? failures : reports).append(message); };

        // A soft dome, dated in the past so that no reading of it again
        // disables the command mid-test.
        QImage image(90, 60, QImage::Format_RGB32);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 90; ++x) {
                const int grey = std::clamp(255 - ((x - 45) * (x - 45) + (y - 30) * (y - 30)) / 8, 0, 255);
                image.setPixel(x, y, qRgb(grey, grey, grey));
            }
        const QString picture = pictures.filePath("dome.png");
        ASSERT_TRUE(image.save(picture, "PNG"));
        setModificationTime(picture, 1700000000);
        takeIn(controller, picture);
        // Cells of 0.35 mm, which cut the default stepover (0.3175 mm) as
        // asked: the export refuses one they would change by a quarter.
        controller->setSliderFloatValue(Tag::Width, 1.25f);
    }

    WriteStatus runNow()
    {
        QSignalSpy finished(command, &ToolpathCommand::finished);
        command->run();
        if (finished.isEmpty() && !finished.wait(120000))
            return WriteStatus::Failed;
        return finished.last().at(0).value<WriteStatus>();
    }

    ToolpathCommand *command = nullptr;
    std::optional<QString> path;
    ToolpathDialogSetup offered;
    QStringList reports, failures;
};

// The carving panel's bits, in its unit, cut the board shown: the finishing
// file and the roughing beside it, and the estimated times said.
TEST_F(ToolpathCommandTest, WritesTheCarvingPanelsBitsAndSaysHowLongTheyTake)
{
    controller->settings.roughingBit = 1;
    controller->revalidateSettings(Tag::NoTag);
    path = pictures.filePath("dome.nc");
    EXPECT_EQ(runNow(), WriteStatus::Written);
    EXPECT_EQ(offered.finishingBit, QStringLiteral("3.175 mm ball"));
    EXPECT_EQ(offered.roughingBit, QStringLiteral("6.35 mm flat"));
    EXPECT_FALSE(offered.options.inches);
    ASSERT_EQ(reports.size(), 1) << failures.join('\n').toStdString();
    EXPECT_TRUE(reports.first().contains(QStringLiteral("finishing, about"))) << reports.first().toStdString();
    EXPECT_TRUE(reports.first().contains(QStringLiteral("dome-roughing.nc"))) << reports.first().toStdString();
    QFile written(*path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_TRUE(text.startsWith('(')) << "a header comment first";
    EXPECT_TRUE(text.contains("G64 P")) << "LinuxCNC's path blending";
    EXPECT_TRUE(QFile::exists(pictures.filePath("dome-roughing.nc")));

    // A second run offers the choices made, in the carving panel's unit;
    // the machine's limits are the machine's in either.
    MachineSettings slowZ;
    slowZ.maxRate[2] = 300.0;
    const auto offering = command->runDialog;
    command->runDialog = [&](const ToolpathDialogSetup &setup) -> std::optional<ToolpathRequest> {
        ToolpathRequest request{*path, GCodeDialect::Grbl, setup.options, setup.resolution};
        request.options.machine = slowZ;
        return request;
    };
    EXPECT_EQ(runNow(), WriteStatus::Written);
    command->runDialog = offering;
    path.reset();
    controller->settings.bitInches = 1;
    controller->revalidateSettings(Tag::BitInches);
    command->run();
    EXPECT_TRUE(offered.options.inches);
    EXPECT_EQ(offered.finishingBit, QStringLiteral("0.125 in ball"));
    EXPECT_EQ(offered.options.machine.maxRate, slowZ.maxRate);
    EXPECT_NEAR(offered.options.feed, 1000.0 / 25.4, 1e-9) << "1000 mm/min, converted";
    EXPECT_NEAR(offered.options.tolerance, 0.005 / 25.4, 1e-12);
    EXPECT_NEAR(offered.options.safeZ, 5.0 / 25.4, 1e-12);
}

// Switched between a share of the bit and a length, the stepover keeps its
// size.
TEST(ToolpathDialogTest, TheStepoverKeepsItsSizeInEitherKind)
{
    for (const bool inches : {false, true}) {
        SCOPED_TRACE(inches ? "inches" : "millimetres");
        ToolpathDialogSetup setup;
        setup.options = toolpathDefaults(inches);
        ToolpathDialog dialog(setup);
        EXPECT_EQ(dialog.stepoverField->value(), 10.0);
        dialog.stepoverKind->setCurrentIndex(1);
        EXPECT_DOUBLE_EQ(dialog.stepoverField->value(), 0.1 * setup.options.bit.diameter);
        EXPECT_TRUE(dialog.request().options.stepoverIsLength);
        EXPECT_DOUBLE_EQ(dialog.request().options.stepover, 0.1 * setup.options.bit.diameter);
        dialog.stepoverKind->setCurrentIndex(0);
        EXPECT_DOUBLE_EQ(dialog.stepoverField->value(), 10.0);
    }
}

// The carving panel's detail bit and its stepover reach the dialog in the
// panel's unit, the dialog shows them, and its request carries the detail
// with the stepover as the dialog leaves it; without a detail bit there is
// none.
TEST_F(ToolpathCommandTest, CarriesTheCarvingPanelsDetailBit)
{
    Settings &settings = controller->settings;
    settings.detailBit = 3;
    settings.detailDiameter = 2.0f;
    settings.detailAngle = 30.0f;
    settings.detailTip = 0.2f;
    settings.detailStepover = 20.0f;
    controller->revalidateSettings(Tag::NoTag);
    command->run();
    ASSERT_TRUE(offered.options.detail);
    const DetailOptions &detail = *offered.options.detail;
    EXPECT_EQ(detail.bit.kind, BitKind::Vee);
    EXPECT_NEAR(detail.bit.diameter, 2.0, 1e-6);
    EXPECT_EQ(detail.bit.angle, 30.0);
    EXPECT_NEAR(detail.bit.tip, 0.2, 1e-6);
    EXPECT_NEAR(detail.stepover, 0.2, 1e-7);
    EXPECT_FALSE(detail.stepoverIsLength);
    EXPECT_EQ(offered.detailBit, QStringLiteral("2 mm 30° vee, 0.2 mm tip"));

    // The dialog's own fields; its estimate is another test's.
    offered.estimate = nullptr;
    ToolpathDialog dialog(offered);
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Detail bit:")) && labels.contains(offered.detailBit))
        << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Detail stepover:")));
    EXPECT_NEAR(dialog.detailStepoverField->value(), 20.0, 1e-9);
    ASSERT_TRUE(dialog.request().options.detail);
    EXPECT_NEAR(dialog.request().options.detail->stepover, 0.2, 1e-9);
    dialog.detailStepoverKind->setCurrentIndex(1);
    dialog.detailStepoverField->setValue(0.3);
    const ToolpathRequest request = dialog.request();
    ASSERT_TRUE(request.options.detail);
    EXPECT_EQ(request.options.detail->stepover, 0.3);
    EXPECT_TRUE(request.options.detail->stepoverIsLength);
    EXPECT_EQ(request.options.detail->bit.kind, BitKind::Vee);
    EXPECT_NEAR(request.options.stepover, offered.options.stepover, 1e-12) << "the finishing stepover is its own";

    settings.bitInches = 1;
    controller->revalidateSettings(Tag::BitInches);
    command->run();
    ASSERT_TRUE(offered.options.detail);
    EXPECT_NEAR(offered.options.detail->bit.diameter, 2.0 / 25.4, 1e-6);
    EXPECT_NEAR(offered.options.detail->stepover, 0.2, 1e-7);

    settings.detailBit = 0;
    controller->revalidateSettings(Tag::DetailBit);
    command->run();
    EXPECT_FALSE(offered.options.detail);
    EXPECT_TRUE(offered.detailBit.isEmpty());
    offered.estimate = nullptr;
    ToolpathDialog without(offered);
    EXPECT_FALSE(without.detailStepoverField->isEnabled());
    EXPECT_FALSE(without.request().options.detail);
}

// With a detail bit on a picture with a groove the finishing ball cannot
// reach, the detail is written beside the finishing file and the report
// says where and how long it takes.
TEST_F(ToolpathCommandTest, WritesTheDetailBesideTheFinishing)
{
    QImage image(90, 60, QImage::Format_RGB32);
    image.fill(qRgb(220, 220, 220));
    for (int y = 10; y < 50; ++y)
        image.setPixel(45, y, qRgb(20, 20, 20));
    const QString picture = pictures.filePath("groove.png");
    ASSERT_TRUE(image.save(picture, "PNG"));
    setModificationTime(picture, 1700000000);
    takeIn(controller, picture);
    controller->settings.detailBit = 1;
    controller->settings.detailDiameter = 0.3f;
    controller->revalidateSettings(Tag::NoTag);
    path = pictures.filePath("groove.nc");
    ASSERT_EQ(runNow(), WriteStatus::Written) << failures.join('\n').toStdString();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().contains(QStringLiteral("Detail after, from ") + pictures.filePath("groove-detail.nc") +
                                         QStringLiteral(": about ")))
        << reports.first().toStdString();
    EXPECT_TRUE(QFile::exists(pictures.filePath("groove-detail.nc")));
}

// The dialog shows the machine's limits in millimetres, whatever the file's
// unit, and gives back what is typed in; a finish of 0 is the stepover's own.
TEST(ToolpathDialogTest, TakesTheMachinesLimitsAndTheFinish)
{
    ToolpathDialogSetup setup;
    setup.options = toolpathDefaults(true);
    ToolpathDialog dialog(setup);
    EXPECT_EQ(dialog.rateFields[2]->value(), 1000.0);
    EXPECT_EQ(dialog.accelerationFields[0]->value(), 200.0);
    EXPECT_EQ(dialog.junctionField->value(), 0.01);
    EXPECT_TRUE(dialog.rateFields[0]->suffix().contains(QStringLiteral("mm/min")));
    dialog.rateFields[2]->setValue(400.0);
    dialog.accelerationFields[2]->setValue(50.0);
    dialog.junctionField->setValue(0.02);
    const MachineSettings machine = dialog.request().options.machine;
    EXPECT_EQ(machine.maxRate, (Vector3{3000.0, 3000.0, 400.0}));
    EXPECT_EQ(machine.acceleration, (Vector3{200.0, 200.0, 50.0}));
    EXPECT_EQ(machine.junctionDeviation, 0.02);

    EXPECT_FALSE(dialog.request().options.finish.has_value());
    EXPECT_FALSE(dialog.finishField->text().startsWith(QLatin1Char('0')));
    dialog.finishField->setValue(0.002);
    EXPECT_EQ(dialog.request().options.finish, 0.002);
    dialog.finishField->setValue(0.0);
    EXPECT_FALSE(dialog.request().options.finish.has_value());
}

// The window hands its 16-bit picture's heights to the toolpath: cut
// column by column, a 16-bit ramp gives more depths than 8 bits hold.
TEST_F(ToolpathCommandTest, CutsSixteenBitHeights)
{
    takeInRamp16(1024, 8);
    controller->setSliderFloatValue(Tag::Width, 4.0f);
    controller->settings.bitDiameter = 0.1f;
    controller->revalidateSettings(Tag::NoTag);
    command->runDialog = [this](const ToolpathDialogSetup &setup) -> std::optional<ToolpathRequest> {
        ToolpathOptions options = setup.options;
        options.pattern = RasterPattern::Columns;
        options.stepover = 1.0; // one of the ramp's 0.1 mm cells, as wide as the bit
        return ToolpathRequest{pictures.filePath("ramp.nc"), GCodeDialect::LinuxCnc, options};
    };
    ASSERT_EQ(runNow(), WriteStatus::Written) << failures.join('\n').toStdString();
    QFile written(pictures.filePath("ramp.nc"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    std::set<QString> depths;
    const QRegularExpression depth(QStringLiteral("Z(-[0-9.]+)"));
    for (auto match = depth.globalMatch(QString::fromLatin1(written.readAll())); match.hasNext();)
        depths.insert(match.next().captured(1));
    EXPECT_GT(depths.size(), 256u);
}

// A file that cannot be written says so, naming it, and the dialog opens
// again on it; a bit that cannot cut stops the command before the dialog.
TEST_F(ToolpathCommandTest, SaysWhyNothingWasWritten)
{
    path = pictures.filePath("no such folder/dome.nc");
    int dialogs = 0;
    command->runDialog = [&](const ToolpathDialogSetup &setup) -> std::optional<ToolpathRequest> {
        offered = setup;
        if (++dialogs > 1)
            return std::nullopt; // cancelled there
        ToolpathOptions options = setup.options;
        options.stepover = 0.2;
        return ToolpathRequest{*path, GCodeDialect::LinuxCnc, options, setup.resolution};
    };
    EXPECT_EQ(runNow(), WriteStatus::Failed);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(offered.path, *path);
    EXPECT_EQ(offered.options.stepover, 0.2) << "with the choices made";
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(QStringLiteral("could not be written to"))) << failures.first().toStdString();
    EXPECT_TRUE(failures.first().contains(QStringLiteral("dome.nc")));

    offered = ToolpathDialogSetup{};
    controller->settings.bitDiameter = 0.0f;
    controller->revalidateSettings(Tag::NoTag);
    command->run();
    EXPECT_TRUE(offered.finishingBit.isEmpty()) << "no dialog";
    ASSERT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures.last().contains(QStringLiteral("diameter must be above 0")));
}

// The dialog offers the resolution setting; the one chosen is kept.
TEST_F(ToolpathCommandTest, OffersAndKeepsTheResolution)
{
    controller->settings.resolution = 0.0f;
    controller->revalidateSettings(Tag::NoTag);
    command->run();
    EXPECT_EQ(offered.resolution, 0.0);
    ToolpathDialog dialog(offered);
    EXPECT_EQ(dialog.resolutionField->text(), QStringLiteral("Pixels"));

    command->runDialog = [this](const ToolpathDialogSetup &setup) -> std::optional<ToolpathRequest> {
        ToolpathOptions options = setup.options;
        options.stepoverIsLength = true;
        options.stepover = 0.5; // one cell
        return ToolpathRequest{pictures.filePath("dome.nc"), GCodeDialect::Grbl, options, 0.5};
    };
    EXPECT_EQ(runNow(), WriteStatus::Written);
    EXPECT_EQ(controller->settings.resolution, 0.5f);
}

// Before writing over a file the dialog asks once, naming each file it would
// replace: the toolpath, and the roughing and the detail beside it when they
// are cut.
// A file chosen in the save panel, which asked already, is not asked again.
TEST(ToolpathDialogTest, AsksBeforeReplacingTheFileOrThoseBesideIt)
{
    struct Case {
        const char *name;
        bool fileExists, roughingExists, roughing, fromPanel;
        QMessageBox::StandardButton answer;
        QStringList questions; // the panel's own question shown as "panel"
        bool accepted;
        bool detailExists = false, detail = false;
    } cases[] = {
        {"nothing there", false, false, true, false, QMessageBox::No, {}, true},
        {"typed, declined", true, false, false, false, QMessageBox::No, {"dome.nc already exists. Replace it?"}, false},
        {"typed, agreed", true, false, false, false, QMessageBox::Yes, {"dome.nc already exists. Replace it?"}, true},
        {"roughing alone", false, true, true, false, QMessageBox::No,
         {"dome-roughing.nc already exists. Replace it?"}, false},
        {"roughing file unused", false, true, false, false, QMessageBox::No, {}, true},
        {"both", true, true, true, false, QMessageBox::Yes,
         {"dome.nc and dome-roughing.nc already exist. Replace them?"}, true},
        {"from the panel", true, false, true, true, QMessageBox::Yes, {"panel"}, true},
        {"from the panel, roughing there", true, true, true, true, QMessageBox::No,
         {"panel", "dome-roughing.nc already exists. Replace it?"}, false},
        {"detail alone", false, false, false, false, QMessageBox::No,
         {"dome-detail.nc already exists. Replace it?"}, false, true, true},
        {"detail file unused", false, false, false, false, QMessageBox::No, {}, true, true, false},
        {"all three", true, true, true, false, QMessageBox::Yes,
         {"dome.nc, dome-roughing.nc and dome-detail.nc already exist. Replace them?"}, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("dome.nc"));
        for (const auto &[exists, name] : {std::pair{c.fileExists, "dome.nc"}, {c.roughingExists, "dome-roughing.nc"},
                                           {c.detailExists, "dome-detail.nc"}})
            if (exists) {
                QFile made(folder.filePath(QString::fromLatin1(name)));
                ASSERT_TRUE(made.open(QIODevice::WriteOnly));
            }
        ToolpathDialogSetup setup;
        setup.options = toolpathDefaults(false);
        if (c.roughing)
            setup.options.roughing = roughingDefaults(false);
        if (c.detail)
            setup.options.detail = detailDefaults(false);
        ToolpathDialog dialog(setup);
        dialog.fileRow->setPath(file);

        // Answers whatever comes up modal: the save panel is given the file,
        // its question agreed to; the dialog's own questions get c.answer.
        QStringList questions;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *panel = qobject_cast<QFileDialog *>(modal)) {
                auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                if (name->text() != file) {
                    name->setText(file);
                    // Queued: the panel's own question waits in a loop of
                    // its own, which this timer must be free to answer.
                    QMetaObject::invokeMethod(name, [name] { QTest::keyClick(name, Qt::Key_Return); },
                                              Qt::QueuedConnection);
                }
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                const bool panelAsks = qobject_cast<QFileDialog *>(box->parentWidget()) != nullptr;
                questions << (panelAsks ? QStringLiteral("panel") : box->text());
                box->button(panelAsks ? QMessageBox::Yes : c.answer)->click();
            }
        });
        answerer.start(10);
        if (c.fromPanel) {
            dialog.fileRow->chooseButton->click();
            EXPECT_EQ(dialog.request().path, file);
        }
        dialog.accept();
        answerer.stop();
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    }
}

// The dialog's estimate is what the export then writes: the file's lines
// and the time the report gives.
TEST_F(ToolpathCommandTest, EstimateIsWhatTheExportWrites)
{
    path = pictures.filePath("dome.nc");
    ASSERT_EQ(runNow(), WriteStatus::Written) << failures.join('\n').toStdString();
    ASSERT_TRUE(offered.estimate);
    const QString said = offered.estimate(ToolpathRequest{*path, GCodeDialect::LinuxCnc, offered.options,
                                                          offered.resolution},
                                          [] { return false; });
    QFile written(*path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const qint64 lines = written.readAll().count('\n');
    EXPECT_TRUE(said.startsWith(QLocale().toString(lines) + QLatin1Char(' '))) << said.toStdString();
    ASSERT_EQ(reports.size(), 1);
    const QString time = said.section(QStringLiteral("about "), 1);
    EXPECT_TRUE(reports.first().contains(QStringLiteral("about ") + time)) << reports.first().toStdString();
}
