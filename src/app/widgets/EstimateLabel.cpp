/*
 * Runs work on a pool thread and shows its text; a request made while work runs sets that work's
 * stop flag and waits, replacing any request already waiting, and finished starts it instead of
 * showing the stopped result.
 */
#include "app/widgets/EstimateLabel.h"

#include <QtConcurrent/QtConcurrentRun>

EstimateLabel::EstimateLabel(QWidget *parent) : QLabel(parent)
{
    setWordWrap(true);
    connect(&watcher_, &QFutureWatcher<QString>::finished, this, &EstimateLabel::finished);
}

EstimateLabel::~EstimateLabel()
{
    if (running_)
        *running_ = true;
    // Disconnected before the wait, so the ending work is not handled by a label being destroyed.
    watcher_.disconnect();
    watcher_.waitForFinished();
}

void EstimateLabel::workOut(Work work)
{
    setText(tr("Working out…"));
    if (running_) {
        *running_ = true;
        waiting_ = std::move(work);
        return;
    }
    start(std::move(work));
}

void EstimateLabel::start(Work work)
{
    running_ = std::make_shared<std::atomic<bool>>(false);
    watcher_.setFuture(QtConcurrent::run([work = std::move(work), stop = running_] {
        return work([&stop] { return stop->load(); });
    }));
}

void EstimateLabel::finished()
{
    running_.reset();
    if (waiting_) {
        Work next = std::move(*waiting_);
        waiting_.reset();
        start(std::move(next));
        return;
    }
    setText(watcher_.result());
}
