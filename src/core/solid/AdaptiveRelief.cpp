#include "AdaptiveRelief.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// A side of the relief: its boundary points in order along it, and their
// copies on the frame's edge.
struct Band {
    std::vector<uint32_t> inner;
    std::vector<uint32_t> outer;
};

class ReliefLayer {
public:
    explicit ReliefLayer(BoardSolid &solid) : solid_(solid) {}

    uint32_t add(float x, float y, float z)
    {
        solid_.reliefPoints.push_back(SolidPoint{x, y, z});
        return uint32_t(solid_.reliefPoints.size() - 1);
    }

    // The triangle counter-clockwise seen from above, whichever way it is given.
    void addFacingUp(uint32_t a, uint32_t b, uint32_t c)
    {
        const SolidPoint &p = solid_.reliefPoints[a], &q = solid_.reliefPoints[b], &r = solid_.reliefPoints[c];
        const double turn = (double(q.x) - p.x) * (double(r.y) - p.y) - (double(q.y) - p.y) * (double(r.x) - p.x);
        solid_.reliefTriangles.insert(solid_.reliefTriangles.end(), {a, turn > 0.0 ? b : c, turn > 0.0 ? c : b});
    }

    // The strip between a side's boundary points and their copies.
    void addBand(const Band &band)
    {
        for (size_t k = 0; k + 1 < band.inner.size(); ++k) {
            addFacingUp(band.inner[k], band.inner[k + 1], band.outer[k + 1]);
            addFacingUp(band.inner[k], band.outer[k + 1], band.outer[k]);
        }
    }

private:
    BoardSolid &solid_;
};

} // namespace

bool pixelsApart(const ReliefFrame &frame, GridSize pixels)
{
    // The first and last pixel centres and the frame's edges around them, in
    // single precision as the points are laid.
    const auto apart = [](double start, double length, int count) {
        const double pitch = length / count;
        const float edge = float(start), first = float(start + pitch / 2), second = float(start + pitch * 1.5);
        const float last = float(start + length - pitch / 2), end = float(start + length);
        return edge < first && first < second && float(start + length - pitch * 1.5) < last && last < end;
    };
    return apart(frame.x, frame.width, pixels.width) && apart(frame.y, frame.height, pixels.height);
}

std::optional<ReliefEdge> layAdaptiveRelief(BoardSolid &solid, const Heightmap &heights, double maxError,
                                            const ReliefFrame &frame, const std::function<bool()> &stop)
{
    const int w = heights.width, h = heights.height;
    // The bound in heights (1 the top face, 0 the deepest), a little inside
    // so that the points' single-precision positions cannot take a pixel
    // beyond it.
    const double heightError = solid.depth > 0.0 ? maxError / solid.depth : double(std::numeric_limits<float>::max());
    const float bound = float(std::min(heightError * 0.98, double(std::numeric_limits<float>::max())));
    std::optional<AdaptiveMesh> mesh = adaptiveMesh(heights, bound, stop);
    if (!mesh)
        return std::nullopt;

    try {
        std::vector<float> xs(static_cast<size_t>(w)), ys(static_cast<size_t>(h));
        for (int i = 0; i < w; ++i)
            xs[size_t(i)] = float(frame.x + (i + 0.5) * frame.width / w);
        for (int j = 0; j < h; ++j)
            ys[size_t(j)] = float(frame.y + frame.height - (j + 0.5) * frame.height / h);
        const auto zOf = [&](uint32_t x, uint32_t y) {
            return float(solid.top - (1.0 - double(heightAt(heights, int(x), int(y)))) * solid.depth);
        };

        // Round the relief from the front (the picture's bottom row), each
        // side's boundary points in order along it.
        const size_t count = mesh->points.size();
        std::array<Band, 4> bands;
        for (uint32_t k = 0; k < count; ++k) {
            const AdaptivePoint p = mesh->points[k];
            if (p.y == uint32_t(h - 1))
                bands[0].inner.push_back(k);
            if (p.x == uint32_t(w - 1))
                bands[1].inner.push_back(k);
            if (p.y == 0)
                bands[2].inner.push_back(k);
            if (p.x == 0)
                bands[3].inner.push_back(k);
        }
        const auto along = [&](Band &band, auto key) {
            std::sort(band.inner.begin(), band.inner.end(),
                      [&](uint32_t a, uint32_t b) { return key(mesh->points[a]) < key(mesh->points[b]); });
        };
        along(bands[0], [](AdaptivePoint p) { return int64_t(p.x); });
        along(bands[1], [](AdaptivePoint p) { return -int64_t(p.y); });
        along(bands[2], [](AdaptivePoint p) { return -int64_t(p.x); });
        along(bands[3], [](AdaptivePoint p) { return int64_t(p.y); });

        size_t ring = 4;
        for (const Band &band : bands)
            ring += band.inner.size();
        solid.reliefPoints.reserve(count + ring);
        solid.reliefTriangles.reserve(mesh->triangles.size() + 3 * 2 * ring);
        ReliefLayer layer(solid);
        for (const AdaptivePoint &p : mesh->points)
            layer.add(xs[p.x], ys[p.y], zOf(p.x, p.y));
        solid.reliefTriangles.insert(solid.reliefTriangles.end(), mesh->triangles.begin(), mesh->triangles.end());
        mesh.reset();

        const float left = float(frame.x), right = float(frame.x + frame.width);
        const float front = float(frame.y), back = float(frame.y + frame.height);
        for (size_t s = 0; s < 4; ++s) {
            for (const uint32_t k : bands[s].inner) {
                const SolidPoint p = solid.reliefPoints[k];
                const float x = s == 1 ? right : s == 3 ? left : p.x;
                const float y = s == 0 ? front : s == 2 ? back : p.y;
                bands[s].outer.push_back(layer.add(x, y, p.z));
            }
            layer.addBand(bands[s]);
        }
        // The frame's corners, level with the corner pixels; each fills the
        // square between its two sides' bands.
        ReliefEdge edge;
        const float cornerX[4] = {left, right, right, left}, cornerY[4] = {front, front, back, back};
        std::array<uint32_t, 4> corners;
        for (size_t s = 0; s < 4; ++s) {
            const uint32_t pixel = bands[s].inner.front();
            corners[s] = layer.add(cornerX[s], cornerY[s], solid.reliefPoints[pixel].z);
            const uint32_t before = bands[(s + 3) % 4].outer.back();
            layer.addFacingUp(corners[s], bands[s].outer.front(), pixel);
            layer.addFacingUp(corners[s], pixel, before);
        }
        for (size_t s = 0; s < 4; ++s) {
            edge[s].push_back(corners[s]);
            edge[s].insert(edge[s].end(), bands[s].outer.begin(), bands[s].outer.end());
            edge[s].push_back(corners[(s + 1) % 4]);
        }
        return edge;
    } catch (const std::bad_alloc &) {
        solid.reliefPoints = {};
        solid.reliefTriangles = {};
        return std::nullopt;
    }
}
