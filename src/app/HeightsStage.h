#pragma once

#include "picture/Picture.h"
#include "solid/BoardSolid.h"

#include <QFutureWatcher>
#include <QObject>
#include <memory>

struct PictureLevels;

// A picture as the view shows it: prepared for the board, with its levels.
struct ShownPicture {
    PictureRef picture;
    std::shared_ptr<const PictureLevels> levels;
};

// The picture prepared as `shape` says, with its colours, and its levels; the
// picture as it is when that changes nothing, there are no levels to prepare
// it from or memory runs out.
ShownPicture preparedForView(const PictureRef &picture, const std::shared_ptr<const PictureLevels> &levels,
                             const BoardShape &shape);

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
        BoardShape shape; // what of it the preparation reads: see sameRequest
    };
    static bool sameRequest(const Request &a, const Request &b);
    void start(Request request);
    void finished();

    QFutureWatcher<ShownPicture> watcher_;
    std::optional<Request> running_;
    std::optional<Request> waiting_;
    std::optional<Request> shown_;
};
