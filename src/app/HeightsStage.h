#pragma once

#include "picture/Picture.h"
#include "solid/BoardSolid.h"

#include <QFutureWatcher>
#include <QObject>
#include <memory>

struct PictureLevels;

// Prepares the picture the view shows, as the exports will read it, off the
// interface thread. A request while one is worked on waits for it and then
// replaces any other waiting: only the newest is shown. A request that would
// give what is already shown or on its way is dropped.
class HeightsStage : public QObject {
    Q_OBJECT
public:
    explicit HeightsStage(QObject *parent = nullptr);
    ~HeightsStage() override;

    void prepare(const PictureRef &picture, const std::shared_ptr<const PictureLevels> &levels,
                 const BoardShape &shape);
    // Whether a preparation is being worked on or waits.
    bool isBusy() const;

signals:
    void prepared(PictureRef picture, std::shared_ptr<const PictureLevels> levels);

private:
    struct Request {
        PictureRef picture;
        std::shared_ptr<const PictureLevels> levels;
        HeightsPreparation preparation;
        bool invert = false;
        Size relief;
        double resolution = 0.0;
    };
    struct Result {
        PictureRef picture;
        std::shared_ptr<const PictureLevels> levels;
    };
    static bool sameRequest(const Request &a, const Request &b);
    void start(Request request);
    void finished();

    QFutureWatcher<Result> watcher_;
    std::optional<Request> running_;
    std::optional<Request> waiting_;
    std::optional<Request> shown_;
};
