#pragma once

#include <QIODevice>

#include <algorithm>
#include <cstdint>

// A device that keeps nothing and counts the bytes and lines written into
// it: what a writer would put in a file, without the file. It cannot seek,
// as a pipe cannot, so a writer writes there what it writes to any stream.
class CountingDevice : public QIODevice {
public:
    CountingDevice() { open(QIODevice::WriteOnly); }
    uint64_t bytes() const { return bytes_; }
    uint64_t lines() const { return lines_; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        bytes_ += uint64_t(length);
        lines_ += uint64_t(std::count(data, data + length, '\n'));
        return length;
    }

private:
    uint64_t bytes_ = 0;
    uint64_t lines_ = 0;
};
