#include "ChunkedOutput.h"

#include <QTemporaryFile>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>
#include <zip.h>

namespace {

const char contentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    "<Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n"
    "</Types>\n";

const char relationships[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>\n"
    "</Relationships>\n";

// Millimetres and an identity transform whatever unit was asked for: slicers
// misread a model in another unit or a scaled build item.
const char modelStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<model unit=\"millimeter\" xml:lang=\"en-US\" "
    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
    "<metadata name=\"Application\">ReliefView</metadata>\n"
    "<resources>\n<object id=\"1\" type=\"model\">\n<mesh>\n<vertices>\n";
const char modelMiddle[] = "</vertices>\n<triangles>\n";
const char modelEnd[] = "</triangles>\n</mesh>\n</object>\n</resources>\n<build>\n"
                        "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 0 0 0\"/>\n</build>\n</model>\n";

// The vertex lines take about this share of the writing.
constexpr double vertexShare = 0.4;

// A zip library failure, kept; for a zip source's callback also what it
// answers alike to any other command: the failure when asked, or that it
// cannot do that.
struct SourceError {
    SourceError() { zip_error_init(&error); }
    ~SourceError() { zip_error_fini(&error); }
    SourceError(const SourceError &) = delete;
    SourceError &operator=(const SourceError &) = delete;

    zip_int64_t answer(zip_source_cmd_t command, void *data, zip_uint64_t length)
    {
        if (command == ZIP_SOURCE_ERROR)
            return zip_error_to_data(&error, data, length);
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }

    zip_error_t error;
};

// The model's text, made a relief row (or a run of an adaptive relief) at a time as the zip library asks for
// it, so that no more than a row of it is ever held.
class ModelText {
public:
    ModelText(const BoardSolid &solid, const WriteProgress &progress)
        : solid_(solid), progress_(progress), lower_(solid.columnX.size())
    {
    }

    bool cancelled() const { return cancelled_; }

    // The zip source's callback: the text from its start at each opening.
    static zip_int64_t command(void *self, void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto *text = static_cast<ModelText *>(self);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            text->restart();
            return 0;
        case ZIP_SOURCE_READ:
            return text->read(static_cast<char *>(data), length);
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            // Its length is not known before it is made.
            zip_stat_init(static_cast<zip_stat_t *>(data));
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            return text->error_.answer(command, data, length);
        }
    }

private:
    enum class Part { Start, Vertices, Corners, Middle, Cells, Runs, Edges, End, Done };

    void restart()
    {
        part_ = Part::Start;
        row_ = 0;
        text_.clear();
        taken_ = 0;
    }

    zip_int64_t read(char *data, zip_uint64_t length)
    {
        zip_uint64_t given = 0;
        while (given < length) {
            if (taken_ == text_.size()) {
                text_.clear();
                taken_ = 0;
                if (part_ == Part::Done)
                    break;
                if (!makeMore()) {
                    cancelled_ = true;
                    zip_error_set(&error_.error, ZIP_ER_CANCELLED, 0);
                    return -1;
                }
                continue;
            }
            const size_t n = std::min(size_t(length - given), text_.size() - taken_);
            std::memcpy(data + given, text_.data() + taken_, n);
            taken_ += n;
            given += n;
        }
        return zip_int64_t(given);
    }

    void put(const char *text) { text_.append(text); }

    // An element of three attributes, such as <vertex x="1" y="2" z="3"/>:
    // `starts` holds the text before each value.
    template <typename Value>
    void putElement(const char *const (&starts)[3], const Value (&values)[3])
    {
        char line[128];
        char *p = line;
        for (int k = 0; k < 3; ++k) {
            p = std::copy(starts[k], starts[k] + std::strlen(starts[k]), p);
            p = std::to_chars(p, line + sizeof line, values[k]).ptr;
        }
        p = std::copy_n("\"/>\n", 4, p);
        text_.append(line, size_t(p - line));
    }

    void putVertex(const SolidPoint &point)
    {
        static const char *const starts[] = {"<vertex x=\"", "\" y=\"", "\" z=\""};
        const float values[] = {point.x, point.y, point.z};
        putElement(starts, values);
    }

    void putTriangle(const SolidCorner &a, const SolidCorner &b, const SolidCorner &c)
    {
        static const char *const starts[] = {"<triangle v1=\"", "\" v2=\"", "\" v3=\""};
        const uint64_t values[] = {a.index, b.index, c.index};
        putElement(starts, values);
    }

    // The next piece of the text; false when progress says to stop.
    bool makeMore()
    {
        const int rows = int(solid_.rowY.size());
        const auto triangle = [this](const SolidCorner &a, const SolidCorner &b, const SolidCorner &c) {
            putTriangle(a, b, c);
        };
        switch (part_) {
        case Part::Start:
            put(modelStart);
            part_ = Part::Vertices;
            return true;
        case Part::Vertices: {
            const int pieces = reliefPieces(solid_);
            reliefPiece(solid_, row_, upper_);
            for (const SolidPoint &point : upper_)
                putVertex(point);
            if (++row_ == pieces)
                part_ = Part::Corners;
            return goOn(vertexShare * double(row_) / double(pieces));
        }
        case Part::Corners:
            for (const SolidPoint &point : solid_.cornerPoints)
                putVertex(point);
            part_ = Part::Middle;
            return true;
        case Part::Middle:
            put(modelMiddle);
            row_ = 0;
            if (!solid_.relief) {
                part_ = solid_.reliefTriangles.empty() ? Part::Edges : Part::Runs;
                return true;
            }
            upper_.resize(solid_.columnX.size());
            reliefRow(solid_, 0, upper_.data());
            part_ = rows > 1 ? Part::Cells : Part::Edges;
            return true;
        case Part::Runs: {
            const size_t triangles = solid_.reliefTriangles.size() / 3;
            const size_t first = size_t(row_) * adaptiveRun;
            const size_t count = std::min(adaptiveRun, triangles - first);
            forEachAdaptiveTriangle(solid_, first, count, triangle);
            ++row_;
            if (first + count == triangles)
                part_ = Part::Edges;
            return goOn(vertexShare + (1.0 - vertexShare) * double(first + count) / double(triangles));
        }
        case Part::Cells:
            reliefRow(solid_, row_ + 1, lower_.data());
            forEachCellTriangle(solid_, row_, upper_.data(), lower_.data(), triangle);
            upper_.swap(lower_);
            if (++row_ + 1 == rows)
                part_ = Part::Edges;
            return goOn(vertexShare + (1.0 - vertexShare) * double(row_) / double(rows - 1));
        case Part::Edges:
            forEachEdgeTriangle(solid_, triangle);
            part_ = Part::End;
            return true;
        case Part::End:
            put(modelEnd);
            part_ = Part::Done;
            return true;
        case Part::Done:
            break;
        }
        return true;
    }

    bool goOn(double fraction) const { return !progress_ || progress_(fraction); }

    const BoardSolid &solid_;
    const WriteProgress &progress_;
    std::vector<SolidPoint> upper_, lower_;
    Part part_ = Part::Start;
    int row_ = 0;
    std::string text_;
    size_t taken_ = 0;
    bool cancelled_ = false;
    SourceError error_;
};

// The zip library's view of the device: a new, empty archive written from
// its start. Seeks stay within what was written, to fill in each entry's
// header once the entry is done.
class DeviceArchive {
public:
    explicit DeviceArchive(QIODevice &device) : device_(device), out_(device) {}

    const QString &failure() const { return out_.failure(); }

    static zip_int64_t command(void *self, void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto *archive = static_cast<DeviceArchive *>(self);
        switch (command) {
        case ZIP_SOURCE_STAT: {
            // Nothing is read: the archive is made anew.
            auto *stat = static_cast<zip_stat_t *>(data);
            zip_stat_init(stat);
            stat->size = 0;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        // The device is open and empty, and what went into it is taken back
        // by the caller (QSaveFile) on a failure.
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_TELL:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_WRITE:
            return archive->write(static_cast<const char *>(data), length);
        case ZIP_SOURCE_COMMIT_WRITE:
            return archive->flushed() ? 0 : -1;
        case ZIP_SOURCE_TELL_WRITE:
            return archive->flushed() ? archive->device_.pos() : -1;
        case ZIP_SOURCE_SEEK_WRITE: {
            if (!archive->flushed())
                return -1;
            const zip_int64_t to = zip_source_seek_compute_offset(
                zip_uint64_t(archive->device_.pos()), zip_uint64_t(archive->device_.size()), data, length,
                &archive->error_.error);
            if (to < 0)
                return -1;
            if (!archive->device_.seek(to)) {
                zip_error_set(&archive->error_.error, ZIP_ER_SEEK, 0);
                return -1;
            }
            return 0;
        }
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            return archive->error_.answer(command, data, length);
        }
    }

private:
    zip_int64_t write(const char *data, zip_uint64_t length)
    {
        for (zip_uint64_t done = 0; done < length;) {
            const size_t n = size_t(std::min<zip_uint64_t>(length - done, zip_uint64_t(1) << 16));
            std::memcpy(out_.room(n), data + done, n);
            out_.advance(n);
            done += n;
        }
        return out_.ok() ? zip_int64_t(length) : failed();
    }

    bool flushed()
    {
        if (out_.flush())
            return true;
        failed();
        return false;
    }

    zip_int64_t failed()
    {
        zip_error_set(&error_.error, ZIP_ER_WRITE, 0);
        return -1;
    }

    QIODevice &device_;
    ChunkedOutput out_;
    SourceError error_;
};

// Entries carry a fixed date, so that the same board gives the same bytes
// whenever it is written: a day into 1980, the zip format's first year, so
// that it stays in that year in any time zone.
constexpr time_t entryTime = 315532800 + 86400;

bool addEntry(zip_t *zip, const char *name, zip_source_t *source, zip_uint32_t level)
{
    const zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    return zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, level) == 0 &&
           zip_file_set_mtime(zip, zip_uint64_t(index), entryTime, 0) == 0;
}

// The package written into a device that can seek.
WriteOutcome writePackage(const BoardSolid &solid, QIODevice &device, const WriteProgress &progress)
{
    DeviceArchive archive(device);
    ModelText model(solid, progress);
    SourceError error;
    zip_source_t *target = zip_source_function_create(&DeviceArchive::command, &archive, &error.error);
    zip_t *zip = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error.error) : nullptr;
    if (!zip) {
        if (target)
            zip_source_free(target);
        return WriteOutcome{WriteStatus::Failed, QString::fromUtf8(zip_error_strerror(&error.error))};
    }
    // The model is most of the package and mostly digits: the fastest
    // compression keeps nearly all of the saving at a fraction of the time.
    const auto buffer = [zip](const char *text, size_t length) {
        return zip_source_buffer(zip, text, length, 0);
    };
    const bool added = addEntry(zip, "[Content_Types].xml", buffer(contentTypes, sizeof contentTypes - 1), 9) &&
                       addEntry(zip, "_rels/.rels", buffer(relationships, sizeof relationships - 1), 9) &&
                       addEntry(zip, "3D/3dmodel.model", zip_source_function(zip, &ModelText::command, &model), 1);
    if (added && zip_close(zip) == 0)
        return WriteOutcome{};
    const QString reason = QString::fromUtf8(zip_strerror(zip));
    zip_discard(zip);
    if (model.cancelled())
        return WriteOutcome{WriteStatus::Cancelled, QString()};
    return WriteOutcome{WriteStatus::Failed, archive.failure().isEmpty() ? reason : archive.failure()};
}

} // namespace

WriteOutcome writeThreeMf(const BoardSolid &solid, QIODevice &device, const WriteProgress &progress)
{
    if (!device.isSequential())
        return writePackage(solid, device, progress);
    // A zip file's headers are filled in after their entries: a pipe gets
    // the package made in a temporary file first.
    QTemporaryFile package;
    if (!package.open())
        return WriteOutcome{WriteStatus::Failed, package.errorString()};
    const WriteOutcome made = writePackage(solid, package, progress);
    if (made.status != WriteStatus::Written)
        return made;
    package.seek(0);
    ChunkedOutput out(device);
    constexpr qint64 block = qint64(1) << 20;
    for (qint64 got = 1; got > 0 && out.ok();) {
        got = package.read(out.room(size_t(block)), block);
        if (got < 0)
            return WriteOutcome{WriteStatus::Failed, package.errorString()};
        out.advance(size_t(got));
    }
    return finishWriting(out, true);
}
