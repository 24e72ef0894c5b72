#include "mesh/ReliefStrips.h"

#include <cstddef>

namespace {

// Half-open in both directions, so neighbouring rectangles never share a cell.
bool cellOmitted(bool omitting, const Rect &r, int column, int row)
{
    if (!omitting)
        return false;
    const float x = float(column);
    const float y = float(row);
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

} // namespace

Color tintedColor(float red, float green, float blue)
{
    // Towards a brick red, keeping some of the shading so the relief still reads.
    const float shade = (red + green + blue) / 3.0f;
    return Color{0.3f + 0.7f * shade, 0.25f * shade, 0.15f * shade, 1.0f};
}

ReliefStrips buildReliefStrips(const GridMesh *mesh, ReliefShading shading, float depth, Rect omissionRect,
                               const uint8_t *tinted)
{
    ReliefStrips strips;
    if (!mesh || mesh->width < 1 || mesh->height < 2)
        return strips;

    // Written so that NaN sides count as "no omission".
    const bool omitting = omissionRect.width > 0.0f && omissionRect.height > 0.0f;
    const bool offsets = shading.brighter;
    const bool separateUpperGrey = shading.separateUpperGrey;
    const int width = mesh->width;
    const GridVertex *vertices = mesh->vertices();
    strips.vertices.reserve(size_t(width) * size_t(mesh->height - 1) * 2);

    // The mesh's normal is (-dz/dx, -dz/dy, 1) normalised for heights of 0 to
    // 1; drawn, the heights span `depth`, so the true normal scales the
    // slopes by it. Unlit styles send the normal as the view always has.
    const bool lit = shading.lit;
    const Color base = lit ? shading.litColor : Color{};
    const auto add = [&](const GridVertex &v, float grey) {
        Color c = lit ? base : Color{grey, grey, grey, 1.0f};
        if (tinted && tinted[&v - vertices])
            c = tintedColor(c.red, c.green, c.blue);
        if (lit)
            strips.vertices.push_back(ReliefVertex{v.x, v.z * depth - depth, v.y, c.red, c.green, c.blue,
                                                   v.normalX * depth, v.normalZ, v.normalY * depth});
        else
            strips.vertices.push_back(ReliefVertex{v.x, v.z * depth - depth, v.y, c.red, c.green, c.blue,
                                                   v.normalX, v.normalZ * depth, v.normalY});
    };
    for (int j = 0; j + 1 < mesh->height; ++j) {
        const GridVertex *lower = vertices + j * width;
        const GridVertex *upper = lower + width;
        int first = -1;
        const auto closeStrip = [&] {
            strips.firsts.push_back(first);
            strips.counts.push_back(int(strips.vertices.size()) - first);
            first = -1;
        };
        for (int i = 0; i < width; ++i) {
            const bool omitted = cellOmitted(omitting, omissionRect, i, j);
            if (first < 0 && !omitted)
                first = int(strips.vertices.size());

            float g1 = lower[i].z;
            float g2 = upper[i].z;
            if (offsets) {
                g1 += 0.25f;
                g2 += 0.15f;
            }
            if (omitting) {
                g1 /= 3.0f;
                g2 /= 3.0f;
            }
            // The first omitted column still closes the strip, so the last
            // cell before the omission is drawn whole.
            if (first >= 0) {
                add(lower[i], g1);
                add(upper[i], separateUpperGrey ? g2 : g1);
            }
            if (omitted && first >= 0)
                closeStrip();
        }
        if (first >= 0)
            closeStrip();
    }
    return strips;
}
