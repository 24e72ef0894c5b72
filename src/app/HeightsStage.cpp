#include "app/HeightsStage.h"

#include "picture/PictureResampling.h"

#include <QtConcurrent/QtConcurrentRun>

HeightsStage::HeightsStage(QObject *parent) : QObject(parent)
{
    connect(&watcher_, &QFutureWatcher<Result>::finished, this, &HeightsStage::finished);
}

HeightsStage::~HeightsStage()
{
    // The work holds nothing of this object, but its result would land here.
    watcher_.disconnect();
    watcher_.waitForFinished();
}

bool HeightsStage::sameRequest(const Request &a, const Request &b)
{
    const HeightsPreparation &p = a.preparation;
    const HeightsPreparation &q = b.preparation;
    return a.picture == b.picture && a.levels == b.levels && a.invert == b.invert &&
           a.relief.width == b.relief.width && a.relief.height == b.relief.height && a.resolution == b.resolution &&
           p.autoLevels == q.autoLevels && p.low == q.low && p.high == q.high && p.gamma == q.gamma &&
           p.smoothMillimetres == q.smoothMillimetres && p.keepEdges == q.keepEdges && p.removeTerraces == q.removeTerraces;
}

void HeightsStage::prepare(const PictureRef &picture, const std::shared_ptr<const PictureLevels> &levels,
                           const BoardShape &shape)
{
    Request request{picture, levels, shape.heights, shape.invert, reliefMillimetres(shape),
                    shape.resolutionMillimetres};
    const std::optional<Request> &latest = waiting_ ? waiting_ : running_ ? running_ : shown_;
    if (latest && sameRequest(*latest, request))
        return;
    if (running_) {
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
    watcher_.setFuture(QtConcurrent::run([r]() {
        Result result{r.picture, r.levels};
        if (!r.picture || !r.levels)
            return result;
        const PictureRef prepared =
            preparedPicture(r.picture, *r.levels, r.preparation, r.invert, r.relief, r.resolution, true);
        // Out of memory: the picture as it is, rather than nothing.
        if (!prepared || prepared == r.picture)
            return result;
        const std::shared_ptr<const PictureLevels> levels = buildPictureLevels(*prepared);
        if (levels)
            result = Result{prepared, levels};
        return result;
    }));
}

void HeightsStage::finished()
{
    const Result result = watcher_.result();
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
