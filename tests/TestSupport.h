#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

// The keys a saved settings file holds for the settings table: the board's
// 18, the carving's 9 and the heights' 8.
constexpr int tableKeyCount = 40;

class QProcess;

// Turns the event loop until `condition` holds, looking every `everyMs`, and
// says whether it did. The cap only ends a wait that a fault would make
// endless; no test relies on it. A condition that runs a program (xdotool)
// is looked at every lookMs, so as not to load the machine it waits for.
constexpr int lookMs = 50;
bool waitUntil(const std::function<bool()> &condition, int capMs = 30000, int everyMs = 10);

// Turns the event loop until all it had been given so far (posted events,
// calls queued with no delay) has been handled: a call queued now runs after
// them. Says whether that call ran.
bool waitForQueuedWork(int capMs = 30000);

// A private settings folder for one test: points XDG_CONFIG_HOME at a fresh
// temporary directory and restores the old value afterwards.
class ScopedConfigHome {
public:
    ScopedConfigHome();
    ~ScopedConfigHome();
    QString path() const { return dir_.path(); }
    QString settingsFile() const;

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

// A temporary folder whose removal also takes the entries named in bytes
// that are no UTF-8, which QTemporaryDir's own removal cannot see.
class BytesNamedTemporaryDir : public QTemporaryDir {
public:
    ~BytesNamedTemporaryDir();
};

// Writes a file whose path is given as bytes (Qt's own file functions would
// read them as UTF-8).
void writeFileNamedInBytes(const QByteArray &path, const QByteArray &content);

// A PNG of one flat colour.
QByteArray pngBytes(int width, int height);

// Runs xdotool against the test's X server and returns what it printed,
// trimmed. It runs without the sanitizer's runtime that a sanitizer build
// passes on to children: its own leak report would end it before its answer.
QString xdotool(const QStringList &arguments);

// Waits for the window of a program started with `program` to show; returns
// its id, or nothing when the program ended first (or the cap passed).
QString waitForWindowOf(QProcess &program, int capMs = 30000);

// A progressive greyscale JPEG of 1024 x 1024 mid-grey pixels in `scans`
// scans (at least 2): one pass that sets every block's DC to zero, then
// passes that code every block's AC band as empty. Each pass is a few bytes
// and makes the decoder walk all 16,384 blocks.
QByteArray progressiveJpeg(int scans);

// A grey picture of 16 bits a channel (a depth map) rising from black in
// the first column to white in the last: column x holds rampLevel(x, width).
QImage greyRamp16(int width, int height);
int rampLevel(int x, int width);

// How the relief of an STL exported from greyRamp16 (one cell a pixel, no
// border) follows the ramp at the pixel centres: how many centres it has,
// how many distinct heights, and the largest error in 16-bit levels of
// `depth` (the relief's depth in the file's unit).
struct RampFit {
    int centres = 0;
    int distinctHeights = 0;
    double worstLevels = 0.0;
};
RampFit rampFitOfStl(const QString &path, int pixelsWide, int pixelsHigh, double depth);

// A small PNG whose header claims width x height pixels (checksum right), so
// that a reader believes the size before it finds the data too short.
QByteArray pngClaimingSize(int width, int height);

// What the mesh checker admesh reports on an STL file. Every count is -1
// when admesh could not be run or its report lacked the line.
struct AdmeshReport {
    QString text; // the whole report, for failure messages
    double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    double volume = 0;
    int facets = -1, parts = -1, degenerateFacets = -1, edgesFixed = -1, facetsRemoved = -1, facetsAdded = -1,
        facetsReversed = -1, backwardsEdges = -1, normalsFixed = -1;

    // A closed, consistently outward-oriented manifold in one piece, with
    // correct facet normals: admesh had nothing to repair.
    bool clean() const
    {
        return parts == 1 && degenerateFacets == 0 && edgesFixed == 0 && facetsRemoved == 0 && facetsAdded == 0 &&
               facetsReversed == 0 && backwardsEdges == 0 && normalsFixed == 0 && volume > 0;
    }
};
AdmeshReport runAdmesh(const QString &stlPath);

// How far two frames of the same size are apart: the mean difference per
// channel, and the pixels off by more than 24 levels in some channel.
struct FrameDifference {
    double meanDifference = 0.0;
    int farPixels = 0;

    // Edges and glyphs may rasterise a little differently: at most half a
    // level on average, and at most 0.2 % of the pixels far off.
    bool within(QSize size) const
    {
        return meanDifference <= 0.5 && farPixels <= int(0.002 * size.width() * size.height());
    }
};
FrameDifference frameDifference(const QImage &actual, const QImage &expected);

class QProcess;
// Sends `signal` to the program while it runs. A program that has already
// ended has no process id (0), and kill(0) would signal the whole process
// group, the test runner with it.
void signalProgram(const QProcess &program, int signal);
