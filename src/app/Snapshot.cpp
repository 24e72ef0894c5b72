/*
 * Draws the board view's first frame for a picture off-screen and writes it to a PNG file, for the
 * command line's snapshot. runSnapshot loads the picture, applies the board options to the stored
 * settings and calls renderFirstFrame, which builds a throwaway controller and an unshown view in
 * a fresh OpenGL context and reads the framebuffer back. writePng writes through a save file, so a
 * failed write leaves no partial file.
 */
#include "app/Snapshot.h"

#include "view/BoardView.h"
#include "cli/CommandLine.h"
#include "app/Controller.h"
#include "app/HeightsStage.h"
#include "board/BoardSettings.h"
#include "picture/PictureResampling.h"
#include "picture/PictureLoading.h"

#include <QImageWriter>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSaveFile>
#include <cstdio>
#include <memory>

namespace {

QString writePng(const QImage &image, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        return writer.errorString();
    }
    // An empty string means success; anything else is the reason for failure.
    return file.commit() ? QString() : file.errorString();
}

} // namespace

QImage renderFirstFrame(const PictureRef &picture, const Settings &settings, QSize size, QString *failure)
{
    const QSurfaceFormat format = BoardView::basicPixelFormat();
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    // The context must be current before the framebuffer is created and bound.
    if (!context.create() || !context.makeCurrent(&surface)) {
        *failure = QStringLiteral("no OpenGL on this display");
        return QImage();
    }
    QImage frame;
    {
        QOpenGLFramebufferObjectFormat fboFormat;
        fboFormat.setAttachment(QOpenGLFramebufferObject::Depth);
        QOpenGLFramebufferObject fbo(size, fboFormat);
        if (!fbo.isValid() || !fbo.bind()) {
            *failure = QStringLiteral("OpenGL cannot draw %1 x %2 pixels").arg(size.width()).arg(size.height());
            return QImage();
        }
        // A controller that holds only the picture and the settings, and a
        // view never shown: the settings pass hands the view its parameters
        // and nothing is saved.
        auto controller = std::make_unique<Controller>();
        controller->settings = settings;
        controller->image = picture;
        BoardView view;
        controller->connectView(&view);
        // The settings pass sizes the board the heights are prepared for.
        controller->revalidateSettings(Tag::NoTag);
        const ShownPicture shown =
            preparedForView(picture, buildPictureLevels(*picture), boardShapeFromSettings(controller->settings));
        view.imageChanged(shown.picture, shown.levels);
        // Runs again once the view holds the prepared picture, so the view's parameters are set
        // against it before drawing.
        controller->revalidateSettings(Tag::NoTag);
        view.drawRect(Rect{0.0f, 0.0f, float(size.width()), float(size.height())});
        frame = fbo.toImage().convertToFormat(QImage::Format_RGB32);
        // The view is destroyed before the controller, so the controller must no longer point to
        // it.
        controller->boardView = nullptr;
    }
    context.doneCurrent();
    return frame;
}

int runSnapshot(const CommandLine &commandLine)
{
    // Only the first picture given is drawn.
    const QString &picturePath = commandLine.pictures.first();
    const LoadedPicture loaded = loadPicture(picturePath);
    if (!loaded.ok()) {
        complain(picturePath, loaded.failure);
        return exitFailed;
    }
    Settings settings = readStoredSettings();
    applyBoardOptions(&settings, commandLine.board, loaded.picture->size);

    QString failure;
    const QImage frame = renderFirstFrame(loaded.picture, settings, commandLine.snapshotSize, &failure);
    if (frame.isNull()) {
        complain(commandLine.snapshotPath, failure);
        return exitFailed;
    }
    failure = writePng(frame, commandLine.snapshotPath);
    if (!failure.isEmpty()) {
        complain(commandLine.snapshotPath, QStringLiteral("not written: %1").arg(failure));
        return exitFailed;
    }
    return exitOk;
}
