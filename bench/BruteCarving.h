#pragma once

// The tool-compensated surface by brute force, the reference the carving
// benches set their figures beside: every offset under the bit over every
// cell, both passes, on all cores, its inner loops over whole rows so the
// compiler vectorises them.

#include "carve/Carving.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

// Both passes by brute force: for each offset under the bit, each row at once.
inline std::vector<float> bruteForce(const Heightmap &relief, const Bit &bit)
{
    const int w = relief.width, h = relief.height;
    const double reach = bitReach(bit);
    const int rx = int(reach / relief.cellWidth), ry = int(reach / relief.cellHeight);
    struct Offset {
        int dx, dy;
        float rise;
    };
    std::vector<Offset> offsets;
    for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) {
            const double d = std::hypot(dx * relief.cellWidth, dy * relief.cellHeight);
            if (d <= reach)
                offsets.push_back({dx, dy, float(bitProfile(bit, d))});
        }
    const auto pass = [&](const std::vector<float> &source, bool envelope) {
        std::vector<float> out(source);
        std::vector<int> rows(static_cast<size_t>(h));
        std::iota(rows.begin(), rows.end(), 0);
        QtConcurrent::blockingMap(rows, [&](int y) {
            float *to = out.data() + size_t(y) * size_t(w);
            for (const Offset &o : offsets) {
                const int sy = y + o.dy;
                if (sy < 0 || sy >= h)
                    continue;
                const float *from = source.data() + size_t(sy) * size_t(w);
                const int x0 = std::max(0, -o.dx), x1 = std::min(w, w - o.dx);
                if (envelope)
                    for (int x = x0; x < x1; ++x)
                        to[x] = std::min(to[x], from[x + o.dx] + o.rise);
                else
                    for (int x = x0; x < x1; ++x)
                        to[x] = std::max(to[x], from[x + o.dx] - o.rise);
            }
        });
        return out;
    };
    return pass(pass(relief.heights, false), true);
}
