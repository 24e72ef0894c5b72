#include "picture/StagedIntake.h"

#include "picture/PictureResampling.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A stage hands over only what the interface thread can use at once: the
// resampling levels are built here, not on the first frame.
IntakeStage finished(LoadedPicture loaded, bool final)
{
    std::shared_ptr<const PictureLevels> levels;
    if (loaded.ok())
        levels = buildPictureLevels(*loaded.picture);
    return IntakeStage{std::move(loaded), std::move(levels), final};
}

void takeIn(QPromise<IntakeStage> &promise, const QString &path, const std::function<QSize(QSize)> &coarseAtLeast)
{
    DecodeOptions options;
    options.stop = [&promise] { return promise.isCanceled(); };
    const auto decodeStage = [&](const QByteArray &bytes, const std::function<QSize(QSize)> &atLeast) {
        options.coarseAtLeast = atLeast;
        return decodePicture(bytes, options);
    };

    QByteArray bytes;
    const QString failure = readPictureFile(path, &bytes);
    if (!failure.isEmpty()) {
        promise.addResult(IntakeStage{LoadedPicture{makeEmptyPicture(Size{}), failure}, nullptr, true});
        return;
    }
    if (isJpeg(bytes) && coarseAtLeast) {
        LoadedPicture coarse = decodeStage(bytes, coarseAtLeast);
        if (promise.isCanceled())
            return;
        // A picture no larger than what was asked for is already the whole picture.
        const bool whole = !coarse.ok() || coarse.picture->pixels.size() ==
                                               QSize(int(coarse.picture->size.width), int(coarse.picture->size.height));
        promise.addResult(finished(std::move(coarse), whole));
        if (whole)
            return;
    }
    LoadedPicture full = decodeStage(bytes, nullptr);
    bytes.clear();
    if (promise.isCanceled())
        return;
    promise.addResult(finished(std::move(full), true));
}

} // namespace

QFuture<IntakeStage> takeInPictureInStages(const QString &path, std::function<QSize(QSize)> coarseAtLeast)
{
    return QtConcurrent::run(takeIn, path, std::move(coarseAtLeast));
}
