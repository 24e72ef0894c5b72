#pragma once

#include "picture/PictureLoading.h"

#include <QFuture>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>

struct PictureLevels;

// One stage of taking in a picture file on a worker thread.
struct IntakeStage {
    LoadedPicture loaded; // a finished picture, or why there is none
    std::shared_ptr<const PictureLevels> levels; // the finished picture's resampling levels
    bool final = false;   // nothing follows
};

// Starts taking in the picture file at `path` on a worker thread. A JPEG
// larger than what `coarseAtLeast` asks of a picture of its size comes first
// as a coarse decode that holds that many pixels (its nominal size the full
// one), then at full resolution; other pictures, and failures, come as one
// final stage. Cancelling the future abandons the decode at its next read of
// the data. No clock cuts a decode short: the pixel and JPEG work limits
// (PictureLoading.h) bound it, so a file opens or is refused alike on a fast
// machine and a slow one.
QFuture<IntakeStage> takeInPictureInStages(const QString &path, std::function<QSize(QSize)> coarseAtLeast);

// Lets go of a picture or its levels on a worker thread: the last reference
// to a large picture frees a hundred megabytes or more, which takes the
// interface thread several milliseconds.
template <typename Held>
void releaseInBackground(std::shared_ptr<Held> held)
{
    if (held.use_count() == 1)
        QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}
