#include "solid/SolidEdges.h"

#include <array>

namespace {

struct Direction {
    double x, y, z;
};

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

// One side of the board: the relief's edge vertices along it from corner to
// corner, and the rim's and the bottom's corners at its ends.
struct Side {
    std::vector<uint64_t> edge;
    Direction outward;
    uint64_t outerFirst = 0, outerLast = 0;
    uint64_t footFirst = 0, footLast = 0;
};

constexpr Direction up{0, 0, 1}, down{0, 0, -1};

} // namespace

bool closeSolidEdges(BoardSolid &solid, SolidEdgeKind kind)
{
    EdgeBuilder edges(solid);
    const uint64_t width = solid.columnX.size();
    const uint64_t height = solid.rowY.size();

    // The sides in turn round the board, counter-clockwise seen from above;
    // rows run down the picture, so row height - 1 is the front.
    std::array<Side, 4> sides{Side{{}, {0, -1, 0}}, Side{{}, {1, 0, 0}}, Side{{}, {0, 1, 0}}, Side{{}, {-1, 0, 0}}};
    for (uint64_t i = 0; i < width; ++i) {
        sides[0].edge.push_back((height - 1) * width + i);
        sides[2].edge.push_back(width - 1 - i);
    }
    for (uint64_t j = 0; j < height; ++j) {
        sides[1].edge.push_back((height - 1 - j) * width + width - 1);
        sides[3].edge.push_back(j * width);
    }

    // Corners round the board from the front left, at the rim's outer edge
    // or, without a rim, under the relief's corners.
    const bool rim = kind == SolidEdgeKind::Rim;
    std::array<SolidPoint, 4> corners;
    for (size_t k = 0; k < 4; ++k)
        corners[k] = edges.point(sides[k].edge.front());
    if (rim) {
        const float x1 = solid.size.x, y1 = solid.size.y, top = float(solid.top);
        corners = {SolidPoint{0, 0, top}, SolidPoint{x1, 0, top}, SolidPoint{x1, y1, top}, SolidPoint{0, y1, top}};
        std::array<uint64_t, 4> outer;
        for (size_t k = 0; k < 4; ++k)
            outer[k] = edges.addPoint(corners[k].x, corners[k].y, corners[k].z);
        for (size_t k = 0; k < 4; ++k)
            sides[k].outerFirst = outer[k], sides[k].outerLast = outer[(k + 1) % 4];
    }
    std::array<uint64_t, 4> feet;
    for (size_t k = 0; k < 4; ++k)
        feet[k] = edges.addPoint(corners[k].x, corners[k].y, 0.0f);
    for (size_t k = 0; k < 4; ++k)
        sides[k].footFirst = feet[k], sides[k].footLast = feet[(k + 1) % 4];

    // A relief edge that rises and falls gets a foot under every vertex:
    // walls of upright strips, and a bottom fanned from its centre.
    const uint64_t centre =
        kind == SolidEdgeKind::Relief ? edges.addPoint(solid.size.x / 2.0f, solid.size.y / 2.0f, 0.0f) : 0;

    for (const Side &side : sides) {
        const std::vector<uint64_t> &edge = side.edge;
        const size_t last = edge.size() - 1;
        switch (kind) {
        case SolidEdgeKind::Rim: {
            // The rim's outer corners share the edge between them, each
            // fanning to its half of the relief's edge.
            const size_t middle = edge.size() / 2;
            for (size_t k = 0; k < last; ++k) {
                const uint64_t corner = k < middle ? side.outerFirst : side.outerLast;
                if (!edges.add(corner, edge[k], edge[k + 1], up))
                    return false;
            }
            if (!edges.add(side.outerFirst, edge[middle], side.outerLast, up) ||
                !edges.add(side.footFirst, side.outerFirst, side.outerLast, side.outward) ||
                !edges.add(side.footFirst, side.outerLast, side.footLast, side.outward))
                return false;
            break;
        }
        case SolidEdgeKind::FlatEdge:
            // The relief's edge lies level with the top face: one fan from
            // the foot at the side's start.
            for (size_t k = 0; k < last; ++k) {
                if (!edges.add(side.footFirst, edge[k], edge[k + 1], side.outward))
                    return false;
            }
            if (!edges.add(side.footFirst, edge[last], side.footLast, side.outward))
                return false;
            break;
        case SolidEdgeKind::Relief: {
            uint64_t foot = side.footFirst;
            for (size_t k = 0; k < last; ++k) {
                uint64_t nextFoot = side.footLast;
                if (k + 1 < last) {
                    const SolidPoint above = edges.point(edge[k + 1]);
                    nextFoot = edges.addPoint(above.x, above.y, 0.0f);
                }
                if (!edges.add(foot, nextFoot, edge[k + 1], side.outward) ||
                    !edges.add(foot, edge[k + 1], edge[k], side.outward) ||
                    !edges.add(centre, foot, nextFoot, down))
                    return false;
                foot = nextFoot;
            }
            break;
        }
        }
    }
    if (kind == SolidEdgeKind::Relief)
        return true;
    return edges.add(feet[0], feet[1], feet[2], down) && edges.add(feet[0], feet[2], feet[3], down);
}
