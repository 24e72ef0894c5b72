#include "adaptive/AdaptiveMesh.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace {

constexpr uint32_t none = std::numeric_limits<uint32_t>::max();
// A triangle waiting to be scanned carries this in place of its error.
constexpr float pendingMark = -1.0f;
// The rectangle is cut into tiles, meshed on all cores. Their shared edges
// are simplified first, alone, so the tiles meet. A tile's triangles and heap
// must stay in the processor's caches (a noisy photo meshes over twice as
// fast in tiles of 256 pixels as in tiles of 1024) but each edge between
// tiles costs triangles where they are large (3 % on a smooth relief in
// tiles of 256): tiles of at most about this many triangles, no smaller than
// the least side, no larger than the largest.
constexpr double tileTriangles = 1 << 17;
constexpr int leastTileSide = 256;
constexpr int largestTileSide = 1024;

// A pixel in a tile's own coordinates, x in the low half.
uint32_t pack(int x, int y) { return uint32_t(x) | uint32_t(y) << 16; }
int xOf(uint32_t p) { return int(p & 0xffffu); }
int yOf(uint32_t p) { return int(p >> 16); }

// floor(v) for v well above -2^20, without a library call.
int floorOf(double v) { return int(v + 1048576.0) - 1048576; }

// A tile of the heights, in its own coordinates.
struct TileRaster {
    const float *origin = nullptr; // the tile's (0, 0)
    size_t stride = 0;
    int width = 0; // the last column and row
    int height = 0;

    float at(int x, int y) const { return origin[size_t(y) * stride + size_t(x)]; }
};

struct Worst {
    float error = 0.0f;
    uint32_t where = 0;
};

using Lanes = float __attribute__((vector_size(32)));
using Rows = int32_t __attribute__((vector_size(32)));

// |h[k] - (z0 + g k)| over a run of n >= 8 pixels of a row, its largest in
// each of eight lanes: eight pixels a step, the last step overlapping the one
// before.
inline void runMaxErrors(const float *h, int n, float z0, float g, Lanes &most)
{
    most = Lanes{};
    const Lanes eight = {8, 8, 8, 8, 8, 8, 8, 8};
    Lanes k = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto step = [&](int i, Lanes at) {
        Lanes height;
        std::memcpy(&height, h + i, sizeof height);
        Lanes e = height - (z0 + g * at);
        e = e < 0 ? -e : e;
        most = most > e ? most : e;
    };
    int i = 0;
    for (; i + 8 <= n; i += 8, k += eight)
        step(i, k);
    if (i < n)
        step(n - 8, k - float(i + 8 - n));
}

// A triangle's worst pixel off the tile's edges (those were made good
// before): by rows, each row's run inside the triangle from its edges'
// lines, its plane in single precision from the row's start; the worst row
// first, the pixel within it after. Corners a, b, c clockwise in row-down
// coordinates. Built for wide vector units too, chosen as the program starts.
__attribute__((target_clones("avx2", "default"))) Worst worstPixel(const TileRaster &tile, uint32_t pa, uint32_t pb,
                                                                   uint32_t pc)
{
    const int ax = xOf(pa), ay = yOf(pa), bx = xOf(pb), by = yOf(pb), cx = xOf(pc), cy = yOf(pc);
    const double za = tile.at(ax, ay), zb = tile.at(bx, by), zc = tile.at(cx, cy);
    const double det = double(bx - ax) * (cy - ay) - double(by - ay) * (cx - ax);
    const double gx = ((zb - za) * (cy - ay) - (by - ay) * (zc - za)) / det;
    const double gy = ((bx - ax) * (zc - za) - (zb - za) * (cx - ax)) / det;
    const int y0 = std::max(1, std::min({ay, by, cy}));
    const int y1 = std::min(tile.height - 1, std::max({ay, by, cy}));
    // Inside: dy (x - px) - dx (y - py) >= 0 along every edge (p, d), so an
    // edge going down bounds the run's start, one going up its end (a level
    // one holds over the triangle's rows). A bound that is not a whole pixel
    // is at least 1/|dy| from one, far more than the rounding of
    // px + (dx / dy) (y - py); a whole one is kept.
    struct Bound {
        double x, y, slope;
        bool start;
    };
    Bound bounds[3];
    int count = 0;
    const int corner[3][2] = {{ax, ay}, {bx, by}, {cx, cy}};
    for (int k = 0; k < 3; ++k) {
        const int px = corner[k][0], py = corner[k][1];
        const int dx = corner[(k + 1) % 3][0] - px, dy = corner[(k + 1) % 3][1] - py;
        if (dy != 0)
            bounds[count++] = {double(px), double(py), double(dx) / dy, dy > 0};
    }
    constexpr double slack = 1e-7;
    const int xMin = std::max(1, std::min({ax, bx, cx}));
    const int xMax = std::min(tile.width - 1, std::max({ax, bx, cx}));
    const float g = float(gx);
    // A row's run and its plane's height at the run's start.
    const auto run = [&](int y, int *lo, int *hi) {
        *lo = xMin;
        *hi = xMax;
        for (int k = 0; k < count; ++k) {
            const double x = bounds[k].x + bounds[k].slope * (y - bounds[k].y);
            if (bounds[k].start)
                *lo = std::max(*lo, -floorOf(slack - x));
            else
                *hi = std::min(*hi, floorOf(x + slack));
        }
        return float(za + gx * double(*lo - ax) + gy * double(y - ay));
    };
    // Each lane keeps its worst and the row it came from; short runs, one
    // worst of their own.
    Lanes most = {};
    Rows mostRow = {};
    float shortMost = 0.0f;
    int shortRow = 0;
    for (int y = y0; y <= y1; ++y) {
        int lo, hi;
        const float z0 = run(y, &lo, &hi);
        const float *h = tile.origin + size_t(y) * tile.stride + size_t(lo);
        const int n = hi - lo + 1;
        if (n >= 8) {
            Lanes e;
            runMaxErrors(h, n, z0, g, e);
            const Rows better = e > most;
            most = better ? e : most;
            mostRow = better ? Rows{} + y : mostRow;
        } else {
            for (int k = 0; k < n; ++k) {
                const float e = std::fabs(h[k] - (z0 + g * float(k)));
                if (e > shortMost) {
                    shortMost = e;
                    shortRow = y;
                }
            }
        }
    }
    float largest = shortMost;
    int y = shortRow;
    for (int l = 0; l < 8; ++l)
        if (most[l] > largest) {
            largest = most[l];
            y = mostRow[l];
        }
    if (!(largest > 0.0f))
        return {0.0f, pa};
    Worst worst;
    int lo, hi;
    const float z0 = run(y, &lo, &hi);
    const float *row = tile.origin + size_t(y) * tile.stride + size_t(lo);
    for (int k = 0; k <= hi - lo; ++k) {
        const float e = std::fabs(row[k] - (z0 + g * float(k)));
        if (e > worst.error) {
            worst.error = e;
            worst.where = pack(lo + k, y);
        }
    }
    // A corner's own rounding is no error.
    if (worst.where == pa || worst.where == pb || worst.where == pc)
        worst.error = 0.0f;
    return worst;
}

struct HeapEntry {
    float error;
    uint32_t triangle;
    bool operator<(const HeapEntry &other) const { return error < other.error; }
};

// One tile's points in order: its four corners, then the simplified points of
// its sides, in the order the hull runs (down the left side, along the
// bottom, up the right side, back along the top).
struct TileBoundary {
    std::vector<uint32_t> local;  // packed tile coordinates
    std::vector<uint32_t> global; // the same points' indices in the whole mesh
    int sideStarts[5] = {};       // where each side's points begin in `local`, and the end
};

// What a finished tile hands back.
struct TileMesh {
    std::vector<uint32_t> points;    // packed tile coordinates; the boundary's first
    std::vector<uint32_t> triangles; // tile point indices
};

// Greedy insertion over one tile: a Delaunay triangulation in half-edges
// (halfedge e runs from corners[e] to the next corner of its triangle;
// halfedges[e] is its twin or none), a heap of triangles by their worst
// pixel, lazily cleaned: an entry counts while it still names its
// triangle's current error.
struct TileMesher {
    TileRaster tile;
    float bound = 0.0f;

    std::vector<uint32_t> points;
    std::vector<uint32_t> corners;
    std::vector<uint32_t> halfedges;
    std::vector<uint32_t> candidates;
    std::vector<float> errors;
    std::vector<uint32_t> pending;
    std::vector<HeapEntry> heap;
    std::vector<uint32_t> flips;
    // While the boundary goes in: each boundary point's outgoing hull halfedge.
    std::vector<uint32_t> hullOut;
    bool trackHull = false;

    uint32_t addPoint(uint32_t p)
    {
        points.push_back(p);
        return uint32_t(points.size() - 1);
    }

    // Writes a triangle into slot e (a new one when none) and links its twins.
    uint32_t addTriangle(uint32_t a, uint32_t b, uint32_t c, uint32_t ab, uint32_t bc, uint32_t ca, uint32_t e)
    {
        if (e == none) {
            e = uint32_t(corners.size());
            corners.insert(corners.end(), {a, b, c});
            halfedges.insert(halfedges.end(), {ab, bc, ca});
            candidates.push_back(0);
            errors.push_back(0.0f);
        } else {
            corners[e] = a;
            corners[e + 1] = b;
            corners[e + 2] = c;
            halfedges[e] = ab;
            halfedges[e + 1] = bc;
            halfedges[e + 2] = ca;
        }
        if (ab != none)
            halfedges[ab] = e;
        if (bc != none)
            halfedges[bc] = e + 1;
        if (ca != none)
            halfedges[ca] = e + 2;
        // Every caller links a triangle's first halfedge right after; its
        // second and third, when twinless, are on the hull.
        if (trackHull) {
            if (bc == none)
                hullOut[b] = e + 1;
            if (ca == none)
                hullOut[c] = e + 2;
        }
        const uint32_t t = e / 3;
        if (errors[t] != pendingMark) {
            errors[t] = pendingMark;
            pending.push_back(t);
        }
        return e;
    }

    static bool inCircle(uint32_t a, uint32_t b, uint32_t c, uint32_t p)
    {
        const int64_t dx = xOf(a) - xOf(p), dy = yOf(a) - yOf(p);
        const int64_t ex = xOf(b) - xOf(p), ey = yOf(b) - yOf(p);
        const int64_t fx = xOf(c) - xOf(p), fy = yOf(c) - yOf(p);
        const int64_t ap = dx * dx + dy * dy, bp = ex * ex + ey * ey, cp = fx * fx + fy * fy;
        return dx * (ey * cp - bp * fy) - dy * (ex * cp - bp * fx) + ap * (ex * fy - ey * fx) < 0;
    }

    // Flips edges until the triangles about them are Delaunay again.
    void legalize(uint32_t first)
    {
        flips.push_back(first);
        while (!flips.empty()) {
            const uint32_t a = flips.back();
            flips.pop_back();
            const uint32_t b = halfedges[a];
            if (b == none)
                continue;
            const uint32_t a0 = a - a % 3, b0 = b - b % 3;
            const uint32_t al = a0 + (a + 1) % 3, ar = a0 + (a + 2) % 3;
            const uint32_t bl = b0 + (b + 2) % 3, br = b0 + (b + 1) % 3;
            const uint32_t p0 = corners[ar], pr = corners[a], pl = corners[al], p1 = corners[bl];
            if (!inCircle(points[p0], points[pr], points[pl], points[p1]))
                continue;
            const uint32_t hal = halfedges[al], har = halfedges[ar], hbl = halfedges[bl], hbr = halfedges[br];
            const uint32_t t0 = addTriangle(p0, p1, pl, none, hbl, hal, a0);
            const uint32_t t1 = addTriangle(p1, p0, pr, t0, har, hbr, b0);
            flips.push_back(t1 + 2);
            flips.push_back(t0 + 1);
        }
    }

    // Puts point pn on halfedge a, splitting the triangles either side.
    void splitEdge(uint32_t pn, uint32_t a)
    {
        const uint32_t a0 = a - a % 3;
        const uint32_t al = a0 + (a + 1) % 3, ar = a0 + (a + 2) % 3;
        const uint32_t p0 = corners[ar], pr = corners[a], pl = corners[al];
        const uint32_t hal = halfedges[al], har = halfedges[ar];
        const uint32_t b = halfedges[a];
        if (b == none) {
            const uint32_t t0 = addTriangle(pn, p0, pr, none, har, none, a0);
            const uint32_t t1 = addTriangle(p0, pn, pl, t0, none, hal, none);
            legalize(t0 + 1);
            legalize(t1 + 2);
            return;
        }
        const uint32_t b0 = b - b % 3;
        const uint32_t bl = b0 + (b + 2) % 3, br = b0 + (b + 1) % 3;
        const uint32_t p1 = corners[bl];
        const uint32_t hbl = halfedges[bl], hbr = halfedges[br];
        const uint32_t t0 = addTriangle(p0, pr, pn, har, none, none, a0);
        const uint32_t t1 = addTriangle(pr, p1, pn, hbr, none, t0 + 1, b0);
        const uint32_t t2 = addTriangle(p1, pl, pn, hbl, none, t1 + 1, none);
        const uint32_t t3 = addTriangle(pl, p0, pn, hal, t0 + 2, t2 + 1, none);
        legalize(t0);
        legalize(t1);
        legalize(t2);
        legalize(t3);
    }

    // Inserts triangle t's worst pixel.
    void insertWorst(uint32_t t)
    {
        const uint32_t e0 = 3 * t, e1 = e0 + 1, e2 = e0 + 2;
        const uint32_t p0 = corners[e0], p1 = corners[e1], p2 = corners[e2];
        const uint32_t p = candidates[t];
        const uint32_t pn = addPoint(p);
        const auto collinear = [](uint32_t a, uint32_t b, uint32_t c) {
            return int64_t(yOf(b) - yOf(a)) * (xOf(c) - xOf(b)) == int64_t(yOf(c) - yOf(b)) * (xOf(b) - xOf(a));
        };
        if (collinear(points[p0], points[p1], p))
            splitEdge(pn, e0);
        else if (collinear(points[p1], points[p2], p))
            splitEdge(pn, e1);
        else if (collinear(points[p2], points[p0], p))
            splitEdge(pn, e2);
        else {
            const uint32_t h0 = halfedges[e0], h1 = halfedges[e1], h2 = halfedges[e2];
            const uint32_t t0 = addTriangle(p0, p1, pn, h0, none, none, e0);
            const uint32_t t1 = addTriangle(p1, p2, pn, h1, none, t0 + 1, none);
            const uint32_t t2 = addTriangle(p2, p0, pn, h2, t0 + 2, t1 + 1, none);
            legalize(t0);
            legalize(t1);
            legalize(t2);
        }
    }

    void scan(uint32_t t)
    {
        const Worst worst = worstPixel(tile, points[corners[3 * t]], points[corners[3 * t + 1]], points[corners[3 * t + 2]]);
        candidates[t] = worst.where;
        errors[t] = worst.error;
    }

    void flush()
    {
        for (const uint32_t t : pending) {
            scan(t);
            if (errors[t] > bound) {
                heap.push_back({errors[t], t});
                std::push_heap(heap.begin(), heap.end());
            }
        }
        pending.clear();
    }

    // The boundary's points go in along the hull, each on the hull edge that
    // starts at the one before.
    void insertBoundary(const TileBoundary &boundary)
    {
        for (const uint32_t p : boundary.local)
            addPoint(p);
        hullOut.assign(points.size(), none);
        trackHull = true;
        // Corners 0..3: top left, top right, bottom left, bottom right.
        const uint32_t t0 = addTriangle(3, 0, 2, none, none, none, none);
        addTriangle(0, 3, 1, t0, none, none, none);
        const uint32_t sideFirst[4] = {0, 2, 3, 1};
        for (int side = 0; side < 4; ++side) {
            uint32_t previous = sideFirst[side];
            for (int k = boundary.sideStarts[side]; k < boundary.sideStarts[side + 1]; ++k) {
                splitEdge(uint32_t(k), hullOut[previous]);
                previous = uint32_t(k);
            }
        }
        trackHull = false;
        hullOut = {};
    }

    // Meshes the tile; false when told to stop.
    bool run(const TileBoundary &boundary, const std::function<bool()> &stopNow)
    {
        insertBoundary(boundary);
        flush();
        for (uint32_t steps = 1; !heap.empty(); ++steps) {
            if (steps % 1024 == 0 && stopNow())
                return false;
            std::pop_heap(heap.begin(), heap.end());
            const HeapEntry top = heap.back();
            heap.pop_back();
            if (errors[top.triangle] != top.error)
                continue;
            insertWorst(top.triangle);
            flush();
        }
        return true;
    }
};

// The points of a line of pixels that a polyline through them needs so that
// every pixel between two of them is within bound of the straight line
// between those two: split at the worst pixel until none is out. Ascending,
// ends excluded.
std::vector<int> simplifiedLine(const std::vector<float> &line, float bound)
{
    const int last = int(line.size()) - 1;
    std::vector<int> kept;
    std::vector<std::pair<int, int>> spans{{0, last}};
    while (!spans.empty()) {
        const auto [i, j] = spans.back();
        spans.pop_back();
        const double hi = line[size_t(i)], hj = line[size_t(j)];
        double worst = bound;
        int where = -1;
        for (int k = i + 1; k < j; ++k) {
            const double e = std::fabs(double(line[size_t(k)]) - (hi + (hj - hi) * (k - i) / (j - i)));
            if (e > worst) {
                worst = e;
                where = k;
            }
        }
        if (where < 0)
            continue;
        kept.push_back(where);
        spans.push_back({i, where});
        spans.push_back({where, j});
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Where the tiles' edges fall along a side of n pixels.
std::vector<int> cuts(int n, int side)
{
    const int tiles = (n - 1 + side - 1) / side;
    std::vector<int> at;
    for (int i = 0; i <= tiles; ++i)
        at.push_back(int(int64_t(i) * (n - 1) / tiles));
    return at;
}

// `n` heights from pixel (x, y) on, each `dx`, `dy` from the one before.
std::vector<float> heightsAlong(const Heightmap &raster, int x, int y, int dx, int dy, int n)
{
    std::vector<float> out(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        out[size_t(k)] = heightAt(raster, x + k * dx, y + k * dy);
    return out;
}

// The tiles' side for the picture's detail, judged from how far apart the
// points of simplified lines through it are, every least tile side across
// and down: a mesh whose points are s apart has about 2 (side / s)^2
// triangles in a tile. Still a few tiles a core where the picture allows.
int tileSideFor(const Heightmap &heights, float bound)
{
    const int w = heights.width, h = heights.height;
    int64_t length = 0, points = 1;
    for (int y = 0; y < h; y += leastTileSide) {
        points += int64_t(simplifiedLine(heightsAlong(heights, 0, y, 1, 0, w), bound).size());
        length += w - 1;
    }
    for (int x = 0; x < w; x += leastTileSide) {
        points += int64_t(simplifiedLine(heightsAlong(heights, x, 0, 0, 1, h), bound).size());
        length += h - 1;
    }
    const double spacing = double(length) / double(points);
    int side = leastTileSide;
    while (side < largestTileSide && 2.0 * (2 * side / spacing) * (2 * side / spacing) <= tileTriangles &&
           (cuts(w, 2 * side).size() - 1) * (cuts(h, 2 * side).size() - 1) >= 8)
        side *= 2;
    return side;
}

// Room for the rounding of the planes here and of the caller's placement: a
// few units in the last place of the largest height.
float errorBound(const Heightmap &heights, float maxError)
{
    float largest = 1.0f;
    for (int y = 0; y < heights.height; ++y)
        for (int x = 0; x < heights.width; ++x)
            largest = std::max(largest, std::fabs(heightAt(heights, x, y)));
    return std::max(0.0f, maxError - 8.0f * std::numeric_limits<float>::epsilon() * largest);
}

// Where the tiles' edges fall; tile k is column k % nx, row k / nx.
struct TileLayout {
    std::vector<int> xs, ys;
    int nx = 0, ny = 0;

    int count() const { return nx * ny; }
    uint32_t corner(int i, int j) const { return uint32_t(j * (nx + 1) + i); }
};

TileLayout tileLayout(const Heightmap &heights, float bound)
{
    const int side = tileSideFor(heights, bound);
    TileLayout layout;
    layout.xs = cuts(heights.width, side);
    layout.ys = cuts(heights.height, side);
    layout.nx = int(layout.xs.size()) - 1;
    layout.ny = int(layout.ys.size()) - 1;
    return layout;
}

// A tile edge's simplified points.
struct Edge {
    std::vector<int> at; // positions along the edge's line, ascending
    uint32_t first = 0;  // the global index of at[0]
};

// The edges between tiles, simplified once so that the tiles on either side
// meet: the rows' edges (nx a line), then the columns' (nx + 1 a line).
struct SharedEdges {
    std::vector<Edge> rows, columns;

    const Edge &row(const TileLayout &layout, int i, int j) const { return rows[size_t(j) * layout.nx + i]; }
    const Edge &column(const TileLayout &layout, int i, int j) const
    {
        return columns[size_t(j) * (layout.nx + 1) + i];
    }
};

// Puts the grid's corners, then the simplified points of each tile edge, into
// `points`.
SharedEdges sharedEdges(const Heightmap &heights, const TileLayout &layout, float bound,
                        std::vector<AdaptivePoint> &points)
{
    const std::vector<int> &xs = layout.xs, &ys = layout.ys;
    const int nx = layout.nx, ny = layout.ny;
    for (const int y : ys)
        for (const int x : xs)
            points.push_back({uint32_t(x), uint32_t(y)});
    SharedEdges edges;
    edges.rows.resize(size_t(nx) * size_t(ny + 1));
    edges.columns.resize(size_t(nx + 1) * size_t(ny));
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i < nx; ++i) {
            Edge &edge = edges.rows[size_t(j) * nx + i];
            for (const int k : simplifiedLine(heightsAlong(heights, xs[i], ys[j], 1, 0, xs[i + 1] - xs[i] + 1), bound))
                edge.at.push_back(xs[i] + k);
            edge.first = uint32_t(points.size());
            for (const int x : edge.at)
                points.push_back({uint32_t(x), uint32_t(ys[j])});
        }
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            Edge &edge = edges.columns[size_t(j) * (nx + 1) + i];
            for (const int k : simplifiedLine(heightsAlong(heights, xs[i], ys[j], 0, 1, ys[j + 1] - ys[j] + 1), bound))
                edge.at.push_back(ys[j] + k);
            edge.first = uint32_t(points.size());
            for (const int y : edge.at)
                points.push_back({uint32_t(xs[i]), uint32_t(y)});
        }
    return edges;
}

// Tile (i, j)'s corners and the points of its four edges, in the order its
// hull runs.
TileBoundary tileBoundary(const TileLayout &layout, const SharedEdges &edges, int i, int j)
{
    TileBoundary b;
    const int x0 = layout.xs[i], y0 = layout.ys[j], tw = layout.xs[i + 1] - x0, th = layout.ys[j + 1] - y0;
    b.local = {pack(0, 0), pack(tw, 0), pack(0, th), pack(tw, th)};
    b.global = {layout.corner(i, j), layout.corner(i + 1, j), layout.corner(i, j + 1), layout.corner(i + 1, j + 1)};
    const auto add = [&](const Edge &edge, bool vertical, bool backwards, int fixed) {
        const int n = int(edge.at.size());
        for (int k = 0; k < n; ++k) {
            const int m = backwards ? n - 1 - k : k;
            const int along = edge.at[m] - (vertical ? y0 : x0);
            b.local.push_back(vertical ? pack(fixed, along) : pack(along, fixed));
            b.global.push_back(edge.first + uint32_t(m));
        }
    };
    b.sideStarts[0] = int(b.local.size());
    add(edges.column(layout, i, j), true, false, 0);
    b.sideStarts[1] = int(b.local.size());
    add(edges.row(layout, i, j + 1), false, false, th);
    b.sideStarts[2] = int(b.local.size());
    add(edges.column(layout, i + 1, j), true, true, tw);
    b.sideStarts[3] = int(b.local.size());
    add(edges.row(layout, i, j), false, true, 0);
    b.sideStarts[4] = int(b.local.size());
    return b;
}

// Meshes tile k within its boundary; none when `stopNow` said stop.
std::optional<TileMesh> meshTile(const Heightmap &heights, const TileLayout &layout, int k,
                                 const TileBoundary &boundary, float bound, const std::function<bool()> &stopNow)
{
    const int i = k % layout.nx, j = k / layout.nx;
    const int x0 = layout.xs[i], y0 = layout.ys[j];
    const int tw = layout.xs[i + 1] - x0, th = layout.ys[j + 1] - y0;
    TileMesher mesher;
    // Samples become heights a tile at a time.
    std::vector<float> own;
    if (!heights.samples) {
        mesher.tile = {heights.heights.data() + size_t(y0) * heights.width + x0, size_t(heights.width), tw, th};
    } else {
        own.resize(size_t(tw + 1) * size_t(th + 1));
        for (int y = 0; y <= th; ++y)
            for (int x = 0; x <= tw; ++x)
                own[size_t(y) * size_t(tw + 1) + size_t(x)] = heightAt(heights, x0 + x, y0 + y);
        mesher.tile = {own.data(), size_t(tw + 1), tw, th};
    }
    mesher.bound = bound;
    if (!mesher.run(boundary, stopNow))
        return std::nullopt;
    return TileMesh{std::move(mesher.points), std::move(mesher.corners)};
}

// Runs doOne(k, stopNow) for every k below `count`, taken in turn by this
// thread and by helpers from the pool; only this thread asks `stop`. False
// when doOne said stop, `stop` did, or memory ran out.
bool onAllCores(int count, const std::function<bool()> &stop,
                const std::function<bool(int, const std::function<bool()> &)> &doOne)
{
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false}, failed{false};
    const auto work = [&](const std::function<bool()> &stopNow) {
        for (int k; (k = next++) < count && !stopped;) {
            try {
                if (!doOne(k, stopNow)) {
                    stopped = true;
                    return;
                }
            } catch (const std::bad_alloc &) {
                failed = true;
                stopped = true;
            }
        }
    };
    const auto asked = [&] {
        if (stop && !stopped && stop())
            stopped = true;
        return bool(stopped);
    };
    // Helpers only from the pool's idle threads: one queued behind other
    // work would keep this waiting for that work.
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    for (int k = 1; k < std::min(count, QThreadPool::globalInstance()->maxThreadCount()); ++k) {
        const std::lock_guard lock(mutex);
        if (!QThreadPool::globalInstance()->tryStart([&] {
                work([&] { return bool(stopped); });
                const std::lock_guard lock(mutex);
                --running;
                finished.notify_all();
            }))
            break;
        ++running;
    }
    work(asked);
    // The helpers' last tiles: keep answering `stop` meanwhile.
    std::unique_lock lock(mutex);
    while (running > 0)
        if (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; }))
            asked();
    lock.unlock();
    return !stopped && !failed;
}

// Every tile's own points after the shared ones; its triangles renumbered
// into the whole mesh. Each tile is let go once it is in.
void stitchTiles(const TileLayout &layout, const std::vector<TileBoundary> &boundaries, std::vector<TileMesh> &tiles,
                 AdaptiveMesh &mesh)
{
    const int tileCount = layout.count();
    size_t pointCount = mesh.points.size(), triangleCount = 0;
    for (int k = 0; k < tileCount; ++k) {
        pointCount += tiles[size_t(k)].points.size() - boundaries[size_t(k)].local.size();
        triangleCount += tiles[size_t(k)].triangles.size();
    }
    mesh.points.reserve(pointCount);
    mesh.triangles.reserve(triangleCount);
    for (int k = 0; k < tileCount; ++k) {
        TileMesh &tile = tiles[size_t(k)];
        const TileBoundary &boundary = boundaries[size_t(k)];
        const uint32_t x0 = uint32_t(layout.xs[k % layout.nx]), y0 = uint32_t(layout.ys[k / layout.nx]);
        const uint32_t shared = uint32_t(boundary.local.size());
        const uint32_t base = uint32_t(mesh.points.size()) - shared;
        for (size_t p = shared; p < tile.points.size(); ++p)
            mesh.points.push_back({x0 + uint32_t(xOf(tile.points[p])), y0 + uint32_t(yOf(tile.points[p]))});
        for (const uint32_t p : tile.triangles)
            mesh.triangles.push_back(p < shared ? boundary.global[p] : base + p);
        tile = {};
    }
}

} // namespace

std::optional<AdaptiveMesh> adaptiveMesh(const Heightmap &heights, float maxError,
                                         const std::function<bool()> &stop)
{
    if (heights.width < 2 || heights.height < 2 || !(heights.samples ? bool(heights.levels) : !heights.heights.empty()))
        return std::nullopt;
    try {
        const float bound = errorBound(heights, maxError);
        const TileLayout layout = tileLayout(heights, bound);
        AdaptiveMesh mesh;
        const SharedEdges edges = sharedEdges(heights, layout, bound, mesh.points);
        const int tileCount = layout.count();
        std::vector<TileBoundary> boundaries(static_cast<size_t>(tileCount));
        for (int k = 0; k < tileCount; ++k)
            boundaries[size_t(k)] = tileBoundary(layout, edges, k % layout.nx, k / layout.nx);
        std::vector<TileMesh> tiles(static_cast<size_t>(tileCount));
        const bool done = onAllCores(tileCount, stop, [&](int k, const std::function<bool()> &stopNow) {
            std::optional<TileMesh> tile = meshTile(heights, layout, k, boundaries[size_t(k)], bound, stopNow);
            if (tile)
                tiles[size_t(k)] = std::move(*tile);
            return bool(tile);
        });
        if (!done)
            return std::nullopt;
        stitchTiles(layout, boundaries, tiles, mesh);
        return mesh;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}
