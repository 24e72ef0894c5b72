#include "SolidEdges.h"

#include <array>
#include <unordered_map>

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

    // The point above a relief edge vertex at the top face's height: the
    // vertex itself where it lies there, so a step of no height has no
    // triangles. One per vertex, shared by the two sides at a corner.
    uint64_t lipOf(uint64_t edgeVertex)
    {
        const auto found = lips_.find(edgeVertex);
        if (found != lips_.end())
            return found->second;
        const SolidPoint below = point(edgeVertex);
        const float top = float(solid_.top);
        const uint64_t lip = below.z >= top ? edgeVertex : addPoint(below.x, below.y, top);
        lips_.emplace(edgeVertex, lip);
        return lip;
    }

    // As add, but a triangle with a corner twice (a step of no height at
    // that corner) is left out.
    bool addUnlessFolded(uint64_t a, uint64_t b, uint64_t c, Direction outward)
    {
        if (a == b || b == c || a == c)
            return true;
        return add(a, b, c, outward);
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
    std::unordered_map<uint64_t, uint64_t> lips_;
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

// The step under a rim faces the relief, away from the side's wall.
Direction inward(const Side &side)
{
    return Direction{-side.outward.x, -side.outward.y, -side.outward.z};
}

} // namespace

ReliefEdge gridEdge(uint64_t width, uint64_t height)
{
    // Rows run down the picture, so row height - 1 is the front.
    ReliefEdge edge;
    for (uint64_t i = 0; i < width; ++i) {
        edge[0].push_back((height - 1) * width + i);
        edge[2].push_back(width - 1 - i);
    }
    for (uint64_t j = 0; j < height; ++j) {
        edge[1].push_back((height - 1 - j) * width + width - 1);
        edge[3].push_back(j * width);
    }
    return edge;
}

bool closeSolidEdges(BoardSolid &solid, SolidEdgeKind kind, const ReliefEdge &reliefEdge)
{
    EdgeBuilder edges(solid);
    std::array<Side, 4> sides{Side{reliefEdge[0], {0, -1, 0}}, Side{reliefEdge[1], {1, 0, 0}},
                              Side{reliefEdge[2], {0, 1, 0}}, Side{reliefEdge[3], {-1, 0, 0}}};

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
            // The rim's outer corners share the lip between them, each
            // fanning to its half of it; the step joins the lip to the edge.
            std::vector<uint64_t> lip(edge.size());
            for (size_t k = 0; k < edge.size(); ++k)
                lip[k] = edges.lipOf(edge[k]);
            const size_t middle = edge.size() / 2;
            for (size_t k = 0; k < last; ++k) {
                const uint64_t corner = k < middle ? side.outerFirst : side.outerLast;
                if (!edges.add(corner, lip[k], lip[k + 1], up) ||
                    !edges.addUnlessFolded(edge[k], edge[k + 1], lip[k + 1], inward(side)) ||
                    !edges.addUnlessFolded(edge[k], lip[k + 1], lip[k], inward(side)))
                    return false;
            }
            if (!edges.add(side.outerFirst, lip[middle], side.outerLast, up) ||
                !edges.add(side.footFirst, side.outerFirst, side.outerLast, side.outward) ||
                !edges.add(side.footFirst, side.outerLast, side.footLast, side.outward))
                return false;
            break;
        }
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
