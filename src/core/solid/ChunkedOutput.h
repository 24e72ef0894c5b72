#pragma once

#include "solid/SolidWriters.h"

#include <QFileDevice>
#include <QIODevice>
#include <QString>
#include <cstddef>
#include <vector>
#if defined(__linux__)
#include <fcntl.h>
#endif

// Collects a writer's bytes and hands them to the device in large blocks.
// After the first failed write it keeps the reason and writes nothing more.
class ChunkedOutput {
public:
    explicit ChunkedOutput(QIODevice &device, size_t capacity = size_t(1) << 20)
        : device_(device), buffer_(capacity)
    {
    }

    // Space for at most n more bytes (n no more than the capacity); say how
    // many were used with advance().
    char *room(size_t n)
    {
        if (buffer_.size() - used_ < n)
            flush();
        return buffer_.data() + used_;
    }
    void advance(size_t n) { used_ += n; }

    bool flush()
    {
        if (used_ > 0 && failure_.isEmpty()) {
            const qint64 written = device_.write(buffer_.data(), qint64(used_));
            if (written != qint64(used_))
                failure_ = device_.errorString().isEmpty() ? QStringLiteral("the file could not be written")
                                                           : device_.errorString();
            startWriteback(written);
        }
        used_ = 0;
        return failure_.isEmpty();
    }

    bool ok() const { return failure_.isEmpty(); }
    const QString &failure() const { return failure_; }

private:
    // Hands what is written to the disk while the rest is being made, so
    // that the final sync has little left to wait for.
    void startWriteback(qint64 written)
    {
#if defined(__linux__)
        auto *file = qobject_cast<QFileDevice *>(&device_);
        if (!file || file->handle() < 0 || written <= 0)
            return;
        pending_ += written;
        if (pending_ >= writebackBytes) {
            ::sync_file_range(file->handle(), flushedTo_, pending_, SYNC_FILE_RANGE_WRITE);
            flushedTo_ += pending_;
            pending_ = 0;
        }
#else
        (void)written;
#endif
    }
    static constexpr qint64 writebackBytes = qint64(8) << 20;
    qint64 flushedTo_ = 0;
    qint64 pending_ = 0;

    QIODevice &device_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    QString failure_;
};

// How a writer that walked the solid (to the end, or stopped when its
// progress said no) came out, once its last bytes are handed over.
inline WriteOutcome finishWriting(ChunkedOutput &out, bool walkedToTheEnd)
{
    if (!out.flush())
        return WriteOutcome{WriteStatus::Failed, out.failure()};
    return walkedToTheEnd ? WriteOutcome{} : WriteOutcome{WriteStatus::Cancelled, QString()};
}

// A progress call that also stops a writer whose output failed.
inline bool keepWriting(const ChunkedOutput &out, const WriteProgress &progress, double fraction)
{
    return out.ok() && (!progress || progress(fraction));
}
