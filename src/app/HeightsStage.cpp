/*
 * Prepares the picture the view shows on a worker thread through QtConcurrent, with at most one
 * request running and one waiting. prepare drops a request equal to the newest one known, parks it
 * in waiting_ while one runs, and otherwise starts it. When the worker ends, finished moves the
 * running request to shown_ and either starts the waiting one or emits the result, so results
 * overtaken by a newer request are never emitted.
 */
#include "app/HeightsStage.h"

#include "picture/PictureResampling.h"

#include <QtConcurrent/QtConcurrentRun>

ShownPicture preparedForView(const PictureRef &picture, const std::shared_ptr<const PictureLevels> &levels,
                             const BoardShape &shape)
{
    const ShownPicture asItIs{picture, levels};
    // Without a picture or its levels there is nothing to prepare from.
    if (!picture || !levels)
        return asItIs;
    const PictureRef prepared = preparedPicture(picture, *levels, shape.heights, shape.invert,
                                                reliefMillimetres(shape), shape.resolutionMillimetres, true);
    // A null result or the very same picture means preparation changed nothing or failed, so the
    // original levels still fit.
    if (!prepared || prepared == picture)
        return asItIs;
    // The prepared pixels differ from the original, so their levels are rebuilt rather than
    // reused.
    std::shared_ptr<const PictureLevels> preparedLevels = buildPictureLevels(*prepared);
    if (!preparedLevels)
        return asItIs;
    return ShownPicture{prepared, std::move(preparedLevels)};
}

HeightsStage::HeightsStage(QObject *parent) : QObject(parent)
{
    connect(&watcher_, &QFutureWatcher<ShownPicture>::finished, this, &HeightsStage::finished);
}

HeightsStage::~HeightsStage()
{
    // The work holds nothing of this object, but its result would land here.
    watcher_.disconnect();
    // After the disconnect the worker's end no longer calls finished, and the wait keeps the
    // running future from outliving the watcher.
    watcher_.waitForFinished();
}

bool HeightsStage::sameRequest(const Request &a, const Request &b)
{
    const HeightsPreparation &p = a.shape.heights;
    const HeightsPreparation &q = b.shape.heights;
    // The relief is compared as computed millimetres, so shapes that differ only in fields that
    // give the same relief size count as the same request.
    const Size r = reliefMillimetres(a.shape), s = reliefMillimetres(b.shape);
    return a.picture == b.picture && a.levels == b.levels && a.shape.invert == b.shape.invert &&
           r.width == s.width && r.height == s.height &&
           a.shape.resolutionMillimetres == b.shape.resolutionMillimetres && p.autoLevels == q.autoLevels &&
           p.low == q.low && p.high == q.high && p.gamma == q.gamma && p.smoothMillimetres == q.smoothMillimetres &&
           p.keepEdges == q.keepEdges && p.removeTerraces == q.removeTerraces;
}

void HeightsStage::prepare(const PictureRef &picture, const std::shared_ptr<const PictureLevels> &levels,
                           const BoardShape &shape)
{
    Request request{picture, levels, shape};
    // Compared against the newest request known, waiting before running before shown: with A shown
    // and B running, a new A is not dropped but waits.
    const std::optional<Request> &latest = waiting_ ? waiting_ : running_ ? running_ : shown_;
    if (latest && sameRequest(*latest, request))
        return;
    if (running_) {
        // Overwrites any request already waiting, so only the newest runs next.
        waiting_ = std::move(request);
        return;
    }
    start(std::move(request));
}

bool HeightsStage::isBusy() const
{
    return running_.has_value() || waiting_.has_value();
}

void HeightsStage::start(Request request)
{
    running_ = std::move(request);
    const Request &r = *running_;
    // The lambda holds its own copy of the request, so the worker reads no member of this object.
    watcher_.setFuture(QtConcurrent::run([r]() { return preparedForView(r.picture, r.levels, r.shape); }));
}

void HeightsStage::finished()
{
    const ShownPicture result = watcher_.result();
    // shown_ takes the finished request even when a waiting one follows and this result is dropped
    // below.
    shown_ = std::move(running_);
    running_.reset();
    if (waiting_) {
        Request next = std::move(*waiting_);
        waiting_.reset();
        start(std::move(next));
        return;
    }
    emit prepared(result.picture, result.levels);
}
