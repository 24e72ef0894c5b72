#pragma once

// An independent look at a surface made of triangles: the height of the
// highest triangle over given points, in double precision, and a reader of
// binary STL files into triangles. Meant for meshes and exported files alike.

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

struct Vertex3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

struct Triangle3 {
    Vertex3 a, b, c;
};

// A binary STL's triangles; empty when the file cannot be read or its size
// does not match its count.
inline std::optional<std::vector<Triangle3>> readBinaryStl(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 84)
        return std::nullopt;
    uint32_t count = 0;
    std::memcpy(&count, bytes.constData() + 80, 4);
    if (uint64_t(bytes.size()) != 84 + uint64_t(count) * 50)
        return std::nullopt;
    std::vector<Triangle3> triangles(count);
    for (uint32_t t = 0; t < count; ++t) {
        float v[9];
        std::memcpy(v, bytes.constData() + 84 + size_t(t) * 50 + 12, sizeof v);
        triangles[t] = {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}};
    }
    return triangles;
}

// For each point (xs[k], ys[k]), the height of the highest triangle covering
// it seen from above (on an edge, within a small tolerance, it covers it), or
// NaN where none does. Triangles seen edge-on cover nothing. A uniform grid of
// buckets over the triangles' bounds keeps the lookups short.
inline std::vector<double> topSurfaceAt(const std::vector<Triangle3> &triangles, const std::vector<double> &xs,
                                        const std::vector<double> &ys)
{
    std::vector<double> top(xs.size(), std::numeric_limits<double>::quiet_NaN());
    if (triangles.empty())
        return top;
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const Triangle3 &t : triangles)
        for (const Vertex3 &v : {t.a, t.b, t.c}) {
            x0 = std::min(x0, v.x);
            x1 = std::max(x1, v.x);
            y0 = std::min(y0, v.y);
            y1 = std::max(y1, v.y);
        }
    const int side = std::max(1, int(std::sqrt(double(triangles.size()))));
    const double cellW = std::max((x1 - x0) / side, 1e-9), cellH = std::max((y1 - y0) / side, 1e-9);
    const auto cellOf = [&](double v, double origin, double cell) {
        return std::clamp(int(std::floor((v - origin) / cell)), 0, side - 1);
    };
    constexpr double slack = 1e-6;
    std::vector<std::vector<uint32_t>> buckets(size_t(side) * size_t(side));
    for (uint32_t k = 0; k < triangles.size(); ++k) {
        const Triangle3 &t = triangles[k];
        const int i0 = cellOf(std::min({t.a.x, t.b.x, t.c.x}) - slack, x0, cellW);
        const int i1 = cellOf(std::max({t.a.x, t.b.x, t.c.x}) + slack, x0, cellW);
        const int j0 = cellOf(std::min({t.a.y, t.b.y, t.c.y}) - slack, y0, cellH);
        const int j1 = cellOf(std::max({t.a.y, t.b.y, t.c.y}) + slack, y0, cellH);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                buckets[size_t(j) * side + i].push_back(k);
    }
    for (size_t p = 0; p < xs.size(); ++p) {
        const double x = xs[p], y = ys[p];
        if (x < x0 - slack || x > x1 + slack || y < y0 - slack || y > y1 + slack)
            continue;
        for (const uint32_t k : buckets[size_t(cellOf(y, y0, cellH)) * side + cellOf(x, x0, cellW)]) {
            const Triangle3 &t = triangles[k];
            const double area = (t.b.x - t.a.x) * (t.c.y - t.a.y) - (t.b.y - t.a.y) * (t.c.x - t.a.x);
            if (std::fabs(area) < 1e-12)
                continue;
            // Barycentric weights, each the share of the sub-triangle facing its corner.
            const double wa = ((t.b.x - x) * (t.c.y - y) - (t.b.y - y) * (t.c.x - x)) / area;
            const double wb = ((t.c.x - x) * (t.a.y - y) - (t.c.y - y) * (t.a.x - x)) / area;
            const double wc = 1.0 - wa - wb;
            const double tolerance = 1e-9;
            if (wa < -tolerance || wb < -tolerance || wc < -tolerance)
                continue;
            const double z = wa * t.a.z + wb * t.b.z + wc * t.c.z;
            if (!(top[p] >= z))
                top[p] = z;
        }
    }
    return top;
}
