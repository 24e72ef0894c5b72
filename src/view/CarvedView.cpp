#include "view/BoardView.h"

#include <QtConcurrent/QtConcurrentRun>

// The board as carved is worked out on a worker from copies of the meshes,
// so the turntable keeps turning; each new request drops the one before it.
// The work runs on a pool of its own, one job at a time: the carving's own
// parallel steps use the shared pool, and would wait for ever for threads
// that jobs blocked in them were holding.

namespace {

bool sameBit(const Bit &a, const Bit &b)
{
    return a.kind == b.kind && a.diameter == b.diameter && a.angle == b.angle && a.tip == b.tip;
}

// The carving's detail bit when it can cut; the view leaves out one that
// cannot, as the Carving panel says.
std::optional<Bit> usableDetail(const CarvingSettings &carving)
{
    if (carving.detail && bitProblem(*carving.detail).isEmpty())
        return carving.detail;
    return std::nullopt;
}

} // namespace

void BoardView::setCarving(const CarvingSettings &newCarving, const QString &newBitText)
{
    const std::optional<Bit> newDetail = usableDetail(newCarving);
    const std::optional<Bit> detail = usableDetail(carving);
    const bool sameDetail = newDetail.has_value() == detail.has_value() && (!detail || sameBit(*newDetail, *detail));
    const bool same = newCarving.asCarved == carving.asCarved && newCarving.tolerance == carving.tolerance &&
                      sameBit(newCarving.finishing, carving.finishing) && sameDetail && newBitText == carvingBitText;
    carving = newCarving;
    carvingBitText = newBitText;
    if (same)
        return;
    requestCarving();
    // Before the first frame there is no overlay yet; that frame makes it.
    if (msgStringTex)
        updateMessageText();
    update();
}

bool BoardView::showsCarved() const
{
    // A finished preview always holds the main mesh.
    return carving.asCarved && carved.done;
}

void BoardView::dropCarving()
{
    if (carvingStopped)
        carvingStopped->store(true);
    carvingStopped.reset();
    if (carvingWatcher) {
        carvingWatcher->disconnect(this);
        carvingWatcher->deleteLater();
        carvingWatcher = nullptr;
    }
    carved = CarvingPreview{};
    carvingRanOut = false;
    mainRelief.stale = true;
    detailRelief.stale = true;
}

void BoardView::requestCarving()
{
    dropCarving();
    if (!carving.asCarved || !mesh || !image || !bitProblem(carving.finishing).isEmpty() ||
        !(viewing.reliefDepth > 0.0f))
        return;
    CarvingPreviewRequest request;
    request.levels = imageLevels;
    request.carving.board = workpieceRect;
    request.carving.depth = double(viewing.reliefDepth);
    request.carving.invert = invert;
    request.carving.rim = plankview;
    request.carving.bit = carving.finishing;
    request.carving.detailBit = usableDetail(carving);
    request.tolerance = carving.tolerance;
    request.main = copyMesh(mesh);
    request.mainEdge = plankview ? MeshEdge::Constant : MeshEdge::Nearest;
    request.detail = copyMesh(detailMesh);
    request.detailArea = selectionRect;
    if (!request.main)
        return;

    auto stopped = std::make_shared<std::atomic<bool>>(false);
    carvingStopped = stopped;
    carvingWatcher = new QFutureWatcher<CarvingPreview>(this);
    QFutureWatcher<CarvingPreview> *watcher = carvingWatcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (watcher != carvingWatcher)
            return;
        carved = watcher->future().takeResult();
        carvingRanOut = !carved.done;
        carvingWatcher = nullptr;
        carvingStopped.reset();
        watcher->deleteLater();
        mainRelief.stale = true;
        detailRelief.stale = true;
        updateMessageText();
        update();
        emit carvingShown();
    });
    watcher->setFuture(QtConcurrent::run(&carvingPool, [request = std::move(request), stopped]() mutable {
        return carvePreview(std::move(request), [stopped] { return stopped->load(); });
    }));
}
