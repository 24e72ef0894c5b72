#include "BoardExport/SolidEdges.h"

#include <array>

namespace {

struct Direction {
    double x, y, z;
};

// A point of a wall in the wall's own plane: u along the side, h up.
struct WallPoint {
    double u, h;
};

// Triangulates a wall: the polygon under a chain of points with rising u,
// closed by the feet of its first and last points on h = 0. Local indices:
// 0 .. n-1 are the chain's points, n the foot under the first, n + 1 the foot
// under the last. A monotone sweep along the chain cuts off a triangle at
// every strictly convex corner, so no triangle is flat, and n triangles
// result. Returns false when the chain does not close that way (a point not
// above the bottom).
bool triangulateWall(const std::vector<WallPoint> &chain, std::vector<std::array<int, 3>> &out)
{
    const int n = int(chain.size());
    const auto point = [&](int k) {
        if (k < n)
            return chain[size_t(k)];
        return WallPoint{chain[k == n ? 0 : size_t(n - 1)].u, 0.0};
    };
    // Walking left to right along the top with the wall below, a right turn
    // at q is a convex corner.
    const auto convex = [&](int p, int q, int v) {
        const WallPoint a = point(p), b = point(q), c = point(v);
        return (b.u - a.u) * (c.h - b.h) - (b.h - a.h) * (c.u - b.u) < 0.0;
    };
    std::vector<int> stack{n, 0};
    const auto add = [&](int v) {
        while (stack.size() >= 2 && convex(stack[stack.size() - 2], stack.back(), v)) {
            out.push_back({stack[stack.size() - 2], stack.back(), v});
            stack.pop_back();
        }
        stack.push_back(v);
    };
    for (int k = 1; k < n; ++k)
        add(k);
    add(n + 1);
    return stack.size() == 2;
}

class EdgeBuilder {
public:
    explicit EdgeBuilder(BoardSolid &solid) : solid_(solid), reliefVertices_(reliefVertexCount(solid)) {}

    uint64_t addPoint(float x, float y, float z)
    {
        solid_.cornerPoints.push_back(SolidPoint{x, y, z});
        return reliefVertices_ + solid_.cornerPoints.size() - 1;
    }

    SolidPoint point(uint64_t index) const
    {
        return index < reliefVertices_ ? reliefPoint(solid_, index)
                                       : solid_.cornerPoints[size_t(index - reliefVertices_)];
    }

    // Adds the triangle facing `outward`; false when it is flat.
    bool add(uint64_t a, uint64_t b, uint64_t c, Direction outward)
    {
        const SolidPoint p = point(a), q = point(b), r = point(c);
        const double ux = double(q.x) - p.x, uy = double(q.y) - p.y, uz = double(q.z) - p.z;
        const double vx = double(r.x) - p.x, vy = double(r.y) - p.y, vz = double(r.z) - p.z;
        const double facing =
            (uy * vz - uz * vy) * outward.x + (uz * vx - ux * vz) * outward.y + (ux * vy - uy * vx) * outward.z;
        if (facing == 0.0)
            return false;
        solid_.edgeTriangles.push_back(facing > 0.0 ? SolidTriangle{a, b, c} : SolidTriangle{a, c, b});
        return true;
    }

private:
    BoardSolid &solid_;
    uint64_t reliefVertices_;
};

// One side of the board: the relief's edge vertices along it with rising u,
// where u is x or y, and the corners at its ends.
struct Side {
    std::vector<uint64_t> edge;
    bool alongX;
    Direction outward;
    uint64_t outerFirst = 0, outerLast = 0; // the rim's outer corners
    uint64_t footFirst = 0, footLast = 0;   // the bottom's corners
};

} // namespace

bool closeSolidEdges(BoardSolid &solid, bool rim)
{
    EdgeBuilder edges(solid);
    const uint64_t width = solid.columnX.size();
    const uint64_t height = solid.rowY.size();
    const float top = float(solid.top);

    // Rows run down the picture, so a column's edge read bottom row first
    // has rising y.
    Side front{{}, true, {0, -1, 0}}, back{{}, true, {0, 1, 0}};
    Side left{{}, false, {-1, 0, 0}}, right{{}, false, {1, 0, 0}};
    for (uint64_t i = 0; i < width; ++i) {
        front.edge.push_back((height - 1) * width + i);
        back.edge.push_back(i);
    }
    for (uint64_t j = height; j-- > 0;) {
        left.edge.push_back(j * width);
        right.edge.push_back(j * width + width - 1);
    }

    const float x0 = 0.0f, y0 = 0.0f;
    const float x1 = solid.size.x, y1 = solid.size.y;
    if (rim) {
        const uint64_t o00 = edges.addPoint(x0, y0, top), o10 = edges.addPoint(x1, y0, top);
        const uint64_t o11 = edges.addPoint(x1, y1, top), o01 = edges.addPoint(x0, y1, top);
        front.outerFirst = o00, front.outerLast = o10;
        back.outerFirst = o01, back.outerLast = o11;
        left.outerFirst = o00, left.outerLast = o01;
        right.outerFirst = o10, right.outerLast = o11;
    }
    const SolidPoint low = edges.point(front.edge.front()), high = edges.point(back.edge.back());
    const float footX0 = rim ? x0 : low.x, footY0 = rim ? y0 : low.y;
    const float footX1 = rim ? x1 : high.x, footY1 = rim ? y1 : high.y;
    const uint64_t f00 = edges.addPoint(footX0, footY0, 0.0f), f10 = edges.addPoint(footX1, footY0, 0.0f);
    const uint64_t f11 = edges.addPoint(footX1, footY1, 0.0f), f01 = edges.addPoint(footX0, footY1, 0.0f);
    front.footFirst = f00, front.footLast = f10;
    back.footFirst = f01, back.footLast = f11;
    left.footFirst = f00, left.footLast = f01;
    right.footFirst = f10, right.footLast = f11;

    constexpr Direction up{0, 0, 1}, down{0, 0, -1};
    for (const Side *side : {&front, &back, &left, &right}) {
        const std::vector<uint64_t> &edge = side->edge;
        if (rim) {
            // The outer corners share the edge between them, each fanning to
            // its half of the relief's edge.
            const size_t middle = edge.size() / 2;
            for (size_t k = 0; k + 1 < edge.size(); ++k) {
                const uint64_t corner = k < middle ? side->outerFirst : side->outerLast;
                if (!edges.add(corner, edge[k], edge[k + 1], up))
                    return false;
            }
            if (!edges.add(side->outerFirst, edge[middle], side->outerLast, up))
                return false;
        }
        const std::vector<uint64_t> wallTop =
            rim ? std::vector<uint64_t>{side->outerFirst, side->outerLast} : edge;
        std::vector<WallPoint> chain;
        for (uint64_t index : wallTop) {
            const SolidPoint p = edges.point(index);
            chain.push_back(WallPoint{side->alongX ? p.x : p.y, p.z});
        }
        std::vector<std::array<int, 3>> wall;
        if (!triangulateWall(chain, wall))
            return false;
        const auto global = [&](int k) {
            if (k < int(wallTop.size()))
                return wallTop[size_t(k)];
            return k == int(wallTop.size()) ? side->footFirst : side->footLast;
        };
        for (const auto &t : wall) {
            if (!edges.add(global(t[0]), global(t[1]), global(t[2]), side->outward))
                return false;
        }
    }
    return edges.add(f00, f10, f11, down) && edges.add(f00, f11, f01, down);
}
