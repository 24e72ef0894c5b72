#include "ControllerFixture.h"
#include "app/ExportCommand.h"
#include "app/ExportDialog.h"
#include "app/widgets/FileRow.h"
#include "settings/Settings.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTest>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>

#include <random>

// File > Export Board… in the real window.
class ExportCommandTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        start();
        command = parts->exportCommand;
        parts->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parts->window.get()));
        command->runDialog = [this](const ExportDialogSetup &setup) -> std::optional<ExportRequest> {
            offered = setup;
            return request;
        };
        command->reportFailure = [this](const QString &message) { failures.append(message); };
    }

    // A picture of random greys, so that the file's size follows its cells,
    // dated in the past: a file written just now is read again once its time
    // settles, and that take-in would disable the command mid-test.
    QString noisePicture(const QString &name, int width, int height)
    {
        std::mt19937 random(3);
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int grey = int(random() % 256);
                image.setPixel(x, y, qRgb(grey, grey, grey));
            }
        const QString path = pictures.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        setModificationTime(path, 1700000000);
        return path;
    }

    // The command run to its end.
    WriteStatus exportNow()
    {
        QSignalSpy finished(command, &ExportCommand::finished);
        command->run();
        if (finished.isEmpty() && !finished.wait(60000))
            return WriteStatus::Failed;
        return finished.last().at(0).value<WriteStatus>();
    }

    // Waits for a frame drawn from now on: its swap refreshes the command's
    // state.
    bool drawFrame()
    {
        QSignalSpy swapped(view, &QOpenGLWidget::frameSwapped);
        view->update();
        return waitUntil([&] { return !swapped.isEmpty(); });
    }

    ExportCommand *command = nullptr;
    std::optional<ExportRequest> request;
    ExportDialogSetup offered;
    QStringList failures;
};

TEST_F(ExportCommandTest, IsInTheFileMenuAndOnlyWhileAPictureIsShown)
{
    QAction *action = command->action();
    const QMenu *fileMenu = parts->window->findChild<QMenu *>(QStringLiteral("fileMenu"));
    ASSERT_TRUE(fileMenu);
    EXPECT_TRUE(fileMenu->actions().contains(action));
    EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    EXPECT_FALSE(action->property("tag").isValid()) << "not a command of the tag table";
    ASSERT_TRUE(drawFrame());
    EXPECT_FALSE(action->isEnabled()) << "the placeholder is shown";

    takeIn(controller, writePicture("grey.png", 30, 20));
    ASSERT_TRUE(drawFrame());
    EXPECT_TRUE(action->isEnabled());

    bool asked = false;
    command->runDialog = [&](const ExportDialogSetup &) -> std::optional<ExportRequest> {
        asked = true;
        return std::nullopt;
    };
    // Not while a picture is being read: what shows may be its coarse first
    // look, and the board written must be the whole picture's.
    controller->setImagePath(noisePicture("photo.png", 900, 600));
    ASSERT_TRUE(controller->pictureWatch().isTakingIn());
    action->trigger();
    EXPECT_FALSE(asked);
    EXPECT_FALSE(action->isEnabled());
    ASSERT_TRUE(waitForTakeIn(controller));
    ASSERT_TRUE(drawFrame());
    EXPECT_TRUE(action->isEnabled());

    takeIn(controller, pictures.filePath("missing.png"));
    ASSERT_TRUE(drawFrame());
    EXPECT_FALSE(action->isEnabled());
    action->trigger();
    EXPECT_FALSE(asked);
}

// The board shown, with the window's settings, written on a worker: the
// command returns at once and the window goes on.
TEST_F(ExportCommandTest, WritesTheBoardShownInTheBackground)
{
    takeIn(controller, noisePicture("photo.png", 600, 400));
    controller->setSliderFloatValue(Tag::Width, 3.0f); // 3 x 2 in
    controller->settings.thickness = 0.75f;
    controller->settings.border = 0.25f;
    controller->revalidateSettings(Tag::NoTag);
    const QString path = pictures.filePath("board.stl");
    request = ExportRequest{path, LengthUnit::Millimetres, 0};

    QSignalSpy finished(command, &ExportCommand::finished);
    command->run();
    EXPECT_TRUE(command->busy());
    EXPECT_FALSE(command->action()->isEnabled());
    EXPECT_FALSE(QFile::exists(path)) << "written on a worker";
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished.first().at(0).value<WriteStatus>(), WriteStatus::Written);
    EXPECT_FALSE(command->busy());
    ASSERT_TRUE(drawFrame());
    EXPECT_TRUE(command->action()->isEnabled());

    // The dialog offered half a grey level of the relief's depth, the view's
    // grid at the maximum polygon count up to one cell per pixel, and the
    // board's outer size.
    EXPECT_NEAR(offered.halfGreyLevel, 0.5 / 255 * (1.0 - controller->settings.depth), 1e-9);
    EXPECT_EQ(offered.defaultCells, 181 * 121);
    EXPECT_EQ(offered.pixelCells, 600 * 400);
    EXPECT_NEAR(offered.outerWidth, 3.5, 1e-6);
    EXPECT_NEAR(offered.outerHeight, 2.5, 1e-6);
    EXPECT_TRUE(offered.path.endsWith("/photo.stl"));

    const AdmeshReport report = runAdmesh(path);
    EXPECT_TRUE(report.clean()) << report.text.toStdString();
    EXPECT_NEAR(report.maxX, 3.5 * 25.4, 3.5 * 25.4 * 1e-4);
    EXPECT_NEAR(report.maxY, 2.5 * 25.4, 2.5 * 25.4 * 1e-4);
    EXPECT_NEAR(report.maxZ, 0.75 * 25.4, 0.75 * 25.4 * 1e-4);
}

// The window hands its 16-bit picture's heights to the export: one cell a
// pixel, the heights as they are, gives every level of a 16-bit ramp.
TEST_F(ExportCommandTest, WritesSixteenBitHeights)
{
    takeInRamp16(2048, 8);
    controller->setSliderFloatValue(Tag::Width, 8.0f);
    controller->setSliderFloatValue(Tag::Depth, 0.5f); // a relief 0.5 in deep
    controller->settings.border = 0.0f;
    controller->settings.smoothing = 0.0f;
    controller->revalidateSettings(Tag::NoTag);
    const QString path = pictures.filePath("ramp.stl");
    request = ExportRequest{path, LengthUnit::Millimetres, 2048 * 8};
    request->resolution = 0.0;
    ASSERT_EQ(exportNow(), WriteStatus::Written) << failures.join('\n').toStdString();
    const RampFit fit = rampFitOfStl(path, 2048, 8, 0.5 * 25.4);
    EXPECT_EQ(fit.centres, 2048 * 8);
    EXPECT_GT(fit.distinctHeights, 256);
    EXPECT_LE(fit.worstLevels, 1.0);
}

// Exported as carved: the finishing bit of the carving settings, the relief
// meshed at one cell per pixel where the bit's surface is worked out, and a
// solid as clean as the plain one.
TEST_F(ExportCommandTest, WritesTheBoardAsTheFinishingBitLeavesIt)
{
    takeIn(controller, noisePicture("photo.png", 120, 80));
    controller->setSliderFloatValue(Tag::Width, 3.0f);
    controller->settings.asCarved = 1;
    controller->revalidateSettings(Tag::NoTag);
    const QString path = pictures.filePath("carved.stl");
    request = ExportRequest{path, LengthUnit::Millimetres, 120 * 80, true};

    QSignalSpy finished(command, &ExportCommand::finished);
    command->run();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished.first().at(0).value<WriteStatus>(), WriteStatus::Written);
    EXPECT_TRUE(offered.bitUsable);
    EXPECT_TRUE(offered.asCarved);
    EXPECT_EQ(offered.finishingBit, QStringLiteral("3.175 mm ball"));

    const AdmeshReport report = runAdmesh(path);
    EXPECT_TRUE(report.clean()) << report.text.toStdString();
    // As the plain board, but the step is left out where the bit leaves
    // the edge on the top face.
    const int edgeCells = 2 * 121 + 2 * 81;
    EXPECT_LE(report.facets, 2 * 121 * 81 + edgeCells + 4 + 2 * edgeCells + 10);
    EXPECT_GT(report.facets, 2 * 121 * 81 + edgeCells + 4 + 10);

    // A bit that cannot be made is offered for no carving.
    controller->settings.bitDiameter = 0.0f;
    controller->revalidateSettings(Tag::NoTag);
    request = std::nullopt;
    command->run();
    EXPECT_FALSE(offered.bitUsable);
    EXPECT_EQ(offered.finishingBit, QStringLiteral("the bit's diameter must be above 0"));
}

TEST_F(ExportCommandTest, ADeepReliefAsksWhetherToLowerTheBottom)
{
    takeIn(controller, noisePicture("photo.png", 60, 40));
    controller->setSliderFloatValue(Tag::Depth, 0.0f); // a relief 1 in deep in a board 0.75 in thick
    const QString path = pictures.filePath("deep.stl");
    request = ExportRequest{path, LengthUnit::Inches, 0};
    QStringList questions;
    bool lower = false;
    command->askToLowerBottom = [&](const QString &why) {
        questions.append(why);
        return lower;
    };

    EXPECT_EQ(exportNow(), WriteStatus::Cancelled);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains("floor")) << questions.first().toStdString();
    EXPECT_FALSE(QFile::exists(path));

    lower = true;
    EXPECT_EQ(exportNow(), WriteStatus::Written);
    const AdmeshReport report = runAdmesh(path);
    EXPECT_TRUE(report.clean()) << report.text.toStdString();
    EXPECT_GT(report.maxZ, 0.75);
    EXPECT_LE(report.maxZ, 1.0 + 1.0 / 25.4 + 1e-4);
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(ExportCommandTest, SaysWhyAFileCannotBeWritten)
{
    takeIn(controller, writePicture("grey.png", 30, 20));
    request = ExportRequest{pictures.filePath("gone/board.stl"), LengthUnit::Millimetres, 0};
    EXPECT_EQ(exportNow(), WriteStatus::Failed);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains("gone/board.stl")) << failures.first().toStdString();
    EXPECT_TRUE(failures.first().contains("does not exist")) << failures.first().toStdString();
}

// Cancel in the progress dialog, or closing the window, stops the export:
// no file, the old one as it was.
TEST_F(ExportCommandTest, CancelLeavesTheOldFile)
{
    takeIn(controller, noisePicture("photo.png", 1500, 1000));
    const QString path = pictures.filePath("board.obj");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("yesterday's board");
    old.close();
    const auto unchanged = [&] {
        EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files), (QStringList{"board.obj", "photo.png"}));
        EXPECT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("yesterday's board"));
        old.close();
    };
    request = ExportRequest{path, LengthUnit::Millimetres, 1500 * 1000};

    QSignalSpy finished(command, &ExportCommand::finished);
    command->run();
    ASSERT_TRUE(command->progressDialog());
    QPushButton *cancel = command->progressDialog()->findChild<QPushButton *>();
    ASSERT_TRUE(cancel);
    cancel->click();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished.first().at(0).value<WriteStatus>(), WriteStatus::Cancelled);
    EXPECT_FALSE(command->progressDialog());
    unchanged();

    command->run();
    parts.reset(); // the window closes while it writes
    unchanged();
    EXPECT_TRUE(failures.isEmpty());
}

// The dialog offers the resolution setting, and the one chosen is kept for
// the next export and the command line.
TEST_F(ExportCommandTest, KeepsTheResolutionChosen)
{
    takeIn(controller, noisePicture("photo.png", 60, 40));
    controller->settings.resolution = 0.25f;
    controller->revalidateSettings(Tag::NoTag);
    request = ExportRequest{pictures.filePath("board.stl"), LengthUnit::Millimetres, 0, false, 0.0, 0.0};
    ASSERT_EQ(exportNow(), WriteStatus::Written);
    EXPECT_EQ(offered.resolution, 0.25);
    EXPECT_EQ(controller->settings.resolution, 0.0f);
    ASSERT_TRUE(controller->defaults->synchronize());
    EXPECT_EQ(QSettings(home.settingsFile(), QSettings::IniFormat).value("KQPV_RESOLUTION").toString(),
              QStringLiteral("0"));
}

// The dialog's format follows the name's extension and the other way round;
// the relief is meshed within half a grey level unless another error or a
// grid is chosen, and the error is shown in the file's unit.
TEST(ExportDialog, FormatNameAndMeshing)
{
    ExportDialogSetup setup;
    setup.path = QStringLiteral("/boards/photo.stl");
    setup.defaultCells = 21901;
    setup.pixelCells = 540000;
    setup.outerWidth = 8;
    setup.outerHeight = 6;
    setup.thickness = 0.75;
    setup.halfGreyLevel = 0.5 / 255 * 0.5;
    ExportDialog dialog(setup);
    EXPECT_EQ(dialog.formatChoice->currentIndex(), 0);
    EXPECT_EQ(dialog.request().cells, 0);
    EXPECT_EQ(dialog.request().maxError, 0.0);
    EXPECT_EQ(dialog.errorField->text(), QStringLiteral("0.02490 mm"));
    EXPECT_FALSE(dialog.cellsField->isEnabled());
    EXPECT_EQ(dialog.sizeLabel->text(), QStringLiteral("203.20 x 152.40 x 19.05 mm"));

    dialog.formatChoice->setCurrentIndex(1);
    EXPECT_EQ(dialog.request().path, QStringLiteral("/boards/photo.obj"));
    dialog.fileRow->field->setText(QStringLiteral("/boards/other.STL"));
    emit dialog.fileRow->field->textEdited(dialog.fileRow->field->text());
    EXPECT_EQ(dialog.formatChoice->currentIndex(), 0);

    dialog.unitChoice->setCurrentIndex(1);
    EXPECT_EQ(dialog.request().unit, LengthUnit::Inches);
    EXPECT_EQ(dialog.sizeLabel->text(), QStringLiteral("8.00 x 6.00 x 0.75 in"));
    EXPECT_EQ(dialog.errorField->text(), QStringLiteral("0.000980 in"));
    EXPECT_EQ(dialog.request().maxError, 0.0);

    // A 3MF file is in millimetres: the unit waits for the next STL or OBJ.
    dialog.formatChoice->setCurrentIndex(2);
    EXPECT_EQ(dialog.request().path, QStringLiteral("/boards/other.3mf"));
    EXPECT_FALSE(dialog.unitChoice->isEnabled());
    EXPECT_EQ(dialog.sizeLabel->text(), QStringLiteral("203.20 x 152.40 x 19.05 mm"));
    dialog.errorField->setValue(0.1);
    EXPECT_NEAR(dialog.request().maxError, 0.1 / 25.4, 1e-12); // in the unit asked for
    dialog.fileRow->field->setText(QStringLiteral("/boards/other.obj"));
    emit dialog.fileRow->field->textEdited(dialog.fileRow->field->text());
    EXPECT_TRUE(dialog.unitChoice->isEnabled());
    EXPECT_EQ(dialog.request().unit, LengthUnit::Inches);
    EXPECT_EQ(dialog.sizeLabel->text(), QStringLiteral("8.00 x 6.00 x 0.75 in"));

    EXPECT_NEAR(dialog.errorField->value(), 0.1 / 25.4, 1e-6);

    dialog.meshChoice->setCurrentIndex(1);
    EXPECT_FALSE(dialog.errorField->isEnabled());
    EXPECT_EQ(dialog.cellsField->maximum(), 540000);
    dialog.cellsField->setValue(540000);
    EXPECT_EQ(dialog.request().cells, 540000);

    // The resolution in millimetres on the board whatever the unit; its
    // least is one sample a pixel.
    EXPECT_EQ(dialog.resolutionField->text(), QStringLiteral("0.10 mm"));
    dialog.resolutionField->setValue(0.0);
    EXPECT_EQ(dialog.resolutionField->text(), QStringLiteral("Pixels"));
    EXPECT_EQ(dialog.request().resolution, 0.0);
}

// The dialog's estimate is what the export then writes: its triangles (a
// binary STL file holds 50 bytes each) and the file's size.
TEST_F(ExportCommandTest, EstimateIsWhatTheExportWrites)
{
    takeIn(controller, noisePicture("noise.png", 60, 40));
    ASSERT_TRUE(drawFrame());
    qint64 triangles = 0;
    for (const char *name : {"board.stl", "board.3mf"}) {
        SCOPED_TRACE(name);
        request = ExportRequest{};
        request->path = pictures.filePath(QLatin1String(name));
        ASSERT_EQ(exportNow(), WriteStatus::Written);
        ASSERT_TRUE(offered.estimate);
        const QString said = offered.estimate(*request, [] { return false; });
        const QFileInfo written(request->path);
        if (triangles == 0)
            triangles = (written.size() - 84) / 50;
        EXPECT_TRUE(said.startsWith(QLocale().toString(triangles) + QLatin1Char(' '))) << said.toStdString();
        EXPECT_TRUE(said.endsWith(QLocale().formattedDataSize(written.size()))) << said.toStdString();
    }
}
