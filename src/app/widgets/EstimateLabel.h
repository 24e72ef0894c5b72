#pragma once

#include <QFutureWatcher>
#include <QLabel>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// A label that shows what a long piece of work, run in the background, comes
// to: "Working out…" meanwhile. A newer piece of work asks the running one to
// stop and takes its place, so the label follows a dialog's options as they
// change.
class EstimateLabel : public QLabel {
    Q_OBJECT
public:
    // The work: its result's text, asked now and then whether to stop.
    using Work = std::function<QString(const std::function<bool()> &stopped)>;

    explicit EstimateLabel(QWidget *parent = nullptr);
    ~EstimateLabel() override;

    void workOut(Work work);
    bool isWorking() const { return running_ != nullptr; }

private:
    void start(Work work);
    void finished();

    QFutureWatcher<QString> watcher_;
    std::shared_ptr<std::atomic<bool>> running_; // the running work's stop flag
    std::optional<Work> waiting_;
};
