/*
 * Helpers shared by the test programs: waiting on the event loop with spaced-out looks, a private
 * settings folder, removal of folders holding byte-named files, pictures built byte by byte (a
 * flat PNG, a progressive JPEG, a 16-bit ramp, a PNG with a forged size), and checks made by
 * running xdotool and admesh or by comparing frames. The waits here all go through waitUntil,
 * which turns the event loop between looks, so they need the application object the test main
 * creates. Each outside tool runs to its end with LD_PRELOAD removed, and its standard output is
 * parsed afterwards.
 */
#include "TestSupport.h"

#include "SurfaceRaster.h"
#include "picture/PictureLoading.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// Every test program reads pictures under the limits the program sets at
// start-up, before any test runs.
class PictureReadingLimits : public testing::Environment {
public:
    // Runs once before the first test, so every test reads pictures under the same limits.
    void SetUp() override { setPictureReadingLimits(); }
};

// Registering during static initialisation is what installs the environment; googletest owns it
// from then on, and this pointer is never read.
[[maybe_unused]] testing::Environment *const pictureReadingLimits =
    testing::AddGlobalTestEnvironment(new PictureReadingLimits);

} // namespace

bool waitUntil(const std::function<bool()> &condition, int capMs, int everyMs)
{
    // The event loop turns all the while; the condition is looked at no more
    // often than every everyMs (some ask another program).
    QElapsedTimer sinceLook;
    // The first look comes at once, so a condition that already holds returns without turning the
    // event loop at all.
    bool holds = condition();
    // The clock starts after that look, so everyMs counts from the end of a look: with lookMs, an
    // xdotool search taking 30 ms is followed by at least 50 ms without one.
    sinceLook.start();
    if (holds)
        return true;
    return QTest::qWaitFor(
        [&] {
            // Between looks the predicate answers false cheaply, while qWaitFor keeps handling
            // events until capMs runs out.
            if (!sinceLook.hasExpired(everyMs))
                return false;
            sinceLook.restart();
            return condition();
        },
        capMs);
}

bool waitForQueuedWork(int capMs)
{
    // Held by a shared pointer so the queued call still has its flag if the wait gives up and this
    // function returns before the timer fires.
    auto ran = std::make_shared<bool>(false);
    // A zero-delay timer queues behind the events already posted, so it runs only after them.
    QTimer::singleShot(0, QCoreApplication::instance(), [ran] { *ran = true; });
    return waitUntil([ran] { return *ran; }, capMs);
}

ScopedConfigHome::ScopedConfigHome()
    : previous_(qgetenv("XDG_CONFIG_HOME")), hadPrevious_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    // Lookups of the XDG config home made after this, in this process and in programs it starts,
    // land in the temporary folder.
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
}

ScopedConfigHome::~ScopedConfigHome()
{
    // hadPrevious_ tells an unset variable from one set to empty, which qgetenv alone cannot, so
    // the old environment comes back exactly.
    if (hadPrevious_)
        qputenv("XDG_CONFIG_HOME", previous_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString ScopedConfigHome::settingsFile() const
{
    return dir_.path() + "/ReliefView/ReliefView.conf";
}

BytesNamedTemporaryDir::~BytesNamedTemporaryDir()
{
    std::error_code ignored;
    // encodeName gives the bytes the file system holds, so entries whose names are not UTF-8 are
    // reached; the error_code overload keeps a failure from throwing out of the destructor.
    std::filesystem::remove_all(QFile::encodeName(path()).toStdString(), ignored);
}

void writeFileNamedInBytes(const QByteArray &path, const QByteArray &content)
{
    // The POSIX call takes the bytes unchanged as the name; an existing file is truncated, and a
    // new one gets mode 0644.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT returns from this helper only; the hex of the path keeps names that are not
    // UTF-8 readable in the message.
    ASSERT_GE(fd, 0) << path.toHex().toStdString();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(-1);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString waitForWindowOf(QProcess &program, int capMs)
{
    const QString pid = QString::number(program.processId());
    QString window;
    (void)waitUntil(
        [&] {
            // Only the first window id is kept when the search lists several.
            window = xdotool({"search", "--onlyvisible", "--pid", pid}).section('\n', 0, 0);
            // A program that has ended also stops the wait, leaving window empty.
            return !window.isEmpty() || program.state() != QProcess::Running;
        },
        capMs, lookMs);
    return window;
}

QByteArray progressiveJpeg(int scans)
{
    const auto segment = [](unsigned char marker, const QByteArray &body) {
        // A segment's length counts its own two bytes and the body, high byte first: the 65-byte
        // quantisation body gives 67.
        const int length = int(body.size()) + 2;
        return QByteArray("\xFF") + char(marker) + char(length >> 8) + char(length & 0xFF) + body;
    };
    // One-code Huffman tables: a 1-bit code "0" for DC difference 0, and
    // for an end-of-band run of 2^14 blocks (symbol 0xE0).
    const auto oneCodeTable = [](char tableClass, char symbol) {
        // Table class and id, sixteen counts of codes per length (one code of length 1, none
        // longer), then the single symbol.
        return QByteArray(1, tableClass) + char(1) + QByteArray(15, '\0') + symbol;
    };
    const QByteArray dcScan = QByteArray::fromHex("010100000000"); // component 1, tables 0, band 0..0
    const QByteArray acScan = QByteArray::fromHex("010100013F00"); // band 1..63
    QByteArray jpeg("\xFF\xD8");
    jpeg += segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));      // quantisation by 1
    jpeg += segment(0xC2, QByteArray::fromHex("080400040001011100"));       // progressive, 1024 x 1024, grey
    jpeg += segment(0xC4, oneCodeTable(0x00, 0x00) + oneCodeTable(0x10, char(0xE0)));
    // 1024 x 1024 in 8 x 8 blocks is 128 x 128 = 16,384 blocks, so 16,384 zero bits fill 2,048
    // bytes.
    jpeg += segment(0xDA, dcScan) + QByteArray(16384 / 8, '\0'); // "0" for each block
    // The DC scan is the first of the `scans`; every further one is an AC scan, so 3 gives one DC
    // and two AC scans.
    for (int n = 1; n < scans; n++)
        jpeg += segment(0xDA, acScan) + QByteArray::fromHex("0001"); // "0", 14 zero bits, one bit of padding
    return jpeg + "\xFF\xD9";
}

int rampLevel(int x, int width)
{
    // Spreads 0 to 65535 evenly over the columns: for width 3, x = 0, 1, 2 give 0, 32768 (32767.5
    // rounded away from zero) and 65535. Width 1 divides by 1, not 0.
    return int(std::lround(double(x) * 65535.0 / double(std::max(width - 1, 1))));
}

QImage greyRamp16(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale16);
    for (int y = 0; y < height; ++y) {
        // Rows go through scanLine because a row's bytes may be padded beyond twice the width.
        auto *row = reinterpret_cast<quint16 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = quint16(rampLevel(x, width));
    }
    return image;
}

RampFit rampFitOfStl(const QString &path, int pixelsWide, int pixelsHigh, double depth)
{
    const std::optional<std::vector<Triangle3>> triangles = readBinaryStl(path);
    // An unreadable file fails this expectation but carries on with no corners, giving a fit of
    // zeros.
    EXPECT_TRUE(triangles);
    std::vector<std::array<float, 3>> corners;
    for (const Triangle3 &t : triangles.value_or(std::vector<Triangle3>{}))
        for (const Vertex3 &v : {t.a, t.b, t.c})
            corners.push_back({float(v.x), float(v.y), float(v.z)});
    // Starting at 0, these become the largest x, y and z over all corners; the pixel grid is then
    // measured from 0 to width and 0 to height.
    float width = 0, height = 0, top = 0;
    for (const auto &c : corners) {
        width = std::max(width, c[0]);
        height = std::max(height, c[1]);
        top = std::max(top, c[2]);
    }
    // Only the relief's own vertices stand over pixel centres on both axes:
    // its ring, the walls and the bottom lie on the edges.
    const auto centre = [](float at, float length, int pixels, int *index) {
        // A cell is length / pixels wide; taking off half a cell puts a centre on a whole number.
        // For width 10 over 10 pixels, x = 3.5 gives 3.0, index 3, kept; x = 3.0 gives 2.5 and is
        // dropped as an edge.
        const double cell = double(at) / (double(length) / pixels) - 0.5;
        *index = int(std::lround(cell));
        return std::fabs(cell - *index) < 1e-3 && *index >= 0 && *index < pixels;
    };
    std::set<std::pair<int, int>> seen;
    std::set<float> heights;
    RampFit fit;
    for (const auto &c : corners) {
        int i = 0, j = 0;
        if (!centre(c[0], width, pixelsWide, &i) || !centre(c[1], height, pixelsHigh, &j))
            continue;
        seen.insert({i, j});
        heights.insert(c[2]);
        // Level 65535 stands at top and level 0 at depth below it; the error is then counted in
        // levels of depth / 65535 each.
        const double expected = double(top) - (1.0 - rampLevel(i, pixelsWide) / 65535.0) * depth;
        fit.worstLevels = std::max(fit.worstLevels, std::fabs(double(c[2]) - expected) / (depth / 65535.0));
    }
    // Pairs, not corners, are counted, since one centre vertex appears once in each triangle that
    // uses it.
    fit.centres = int(seen.size());
    fit.distinctHeights = int(heights.size());
    return fit;
}

QByteArray pngClaimingSize(int width, int height)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(1, 1, QImage::Format_RGB32).save(&buffer, "PNG");
    for (int n = 0; n < 4; n++) {
        // After the 8-byte signature and the IHDR length and type, width takes bytes 16 to 19 and
        // height 20 to 23, high byte first.
        png[16 + n] = char(quint32(width) >> (24 - 8 * n));
        png[20 + n] = char(quint32(height) >> (24 - 8 * n));
    }
    // The IHDR chunk's CRC-32 over its type and data.
    quint32 crc = 0xFFFFFFFFu;
    // The CRC runs over the chunk type and its 13 data bytes, bytes 12 to 28, a bit at a time.
    for (int n = 12; n < 29; n++) {
        crc ^= quint8(png[n]);
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc = ~crc;
    // Written at bytes 29 to 32, high byte first; the image data after it still holds one pixel.
    for (int n = 0; n < 4; n++)
        png[29 + n] = char(crc >> (24 - 8 * n));
    return png;
}

AdmeshReport runAdmesh(const QString &stlPath)
{
    AdmeshReport report;
    QProcess admesh;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    admesh.setProcessEnvironment(environment);
    admesh.start(QStringLiteral("admesh"), {stlPath});
    admesh.waitForFinished(-1);
    report.text = QString::fromUtf8(admesh.readAllStandardOutput());
    // The first occurrence of the label counts; no match gives -1, which fails clean().
    const auto number = [&](const QString &label) {
        const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral("\\s*:\\s*(-?[0-9.]+)"));
        const QRegularExpressionMatch match = pattern.match(report.text);
        return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
    };
    // With no match the captures are empty and read as 0, so a missing range leaves both bounds at
    // 0.
    const auto range = [&](const QString &axis, double *low, double *high) {
        const QRegularExpression pattern(QStringLiteral("Min %1 =\\s*(-?[0-9.]+), Max %1 =\\s*(-?[0-9.]+)").arg(axis));
        const QRegularExpressionMatch match = pattern.match(report.text);
        *low = match.captured(1).toDouble();
        *high = match.captured(2).toDouble();
    };
    range(QStringLiteral("X"), &report.minX, &report.maxX);
    range(QStringLiteral("Y"), &report.minY, &report.maxY);
    range(QStringLiteral("Z"), &report.minZ, &report.maxZ);
    report.volume = number(QStringLiteral("Volume"));
    report.facets = int(number(QStringLiteral("Number of facets")));
    report.parts = int(number(QStringLiteral("Number of parts")));
    report.degenerateFacets = int(number(QStringLiteral("Degenerate facets")));
    report.edgesFixed = int(number(QStringLiteral("Edges fixed")));
    report.facetsRemoved = int(number(QStringLiteral("Facets removed")));
    report.facetsAdded = int(number(QStringLiteral("Facets added")));
    report.facetsReversed = int(number(QStringLiteral("Facets reversed")));
    report.backwardsEdges = int(number(QStringLiteral("Backwards edges")));
    report.normalsFixed = int(number(QStringLiteral("Normals fixed")));
    return report;
}

FrameDifference frameDifference(const QImage &actual, const QImage &expected)
{
    // Both frames are compared as 32-bit RGB whatever their format; the loop walks actual's size,
    // so expected must be at least as large.
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    FrameDifference difference;
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = e.pixel(x, y);
            const int dr = std::abs(qRed(p) - qRed(q));
            const int dg = std::abs(qGreen(p) - qGreen(q));
            const int db = std::abs(qBlue(p) - qBlue(q));
            sum += dr + dg + db;
            // A pixel is far if any channel is off by more than 24: (30, 0, 0) adds 30 to the sum
            // and one far pixel.
            difference.farPixels += std::max({dr, dg, db}) > 24 ? 1 : 0;
        }
    }
    // Averaged over every channel of every pixel: a 100 x 100 frame summing to 15,000 has a mean
    // of 0.5.
    difference.meanDifference = sum / (3.0 * double(a.width()) * double(a.height()));
    return difference;
}

void signalProgram(const QProcess &program, int signal)
{
    if (program.processId() > 0)
        ::kill(pid_t(program.processId()), signal);
}
