/*
 * Writes a board solid as binary STL. It writes an 80-byte header, then the triangle count as a
 * little-endian 32-bit integer, then one 50-byte record per triangle. Each block is reserved with
 * room and committed with advance on the chunked output. forEachTriangle feeds the facet lambda,
 * and keepWriting may stop the walk.
 */
#include "ChunkedOutput.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr size_t headerBytes = 80;
constexpr size_t facetBytes = 50;

// Copies the float's bits unchanged into an integer, so its four bytes go out little-endian
// whatever the host's byte order.
char *putFloat(char *p, float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, 4);
    qToLittleEndian(bits, p);
    return p + 4;
}

char *putPoint(char *p, const SolidPoint &point)
{
    p = putFloat(p, point.x);
    p = putFloat(p, point.y);
    return putFloat(p, point.z);
}

} // namespace

WriteOutcome writeStl(const BoardSolid &solid, QIODevice &device, const WriteProgress &progress)
{
    const uint64_t triangles = triangleCount(solid);
    // The count field holds 32 bits, so a larger solid is refused before any byte is written.
    if (triangles > std::numeric_limits<quint32>::max())
        return WriteOutcome{WriteStatus::Failed,
                            QStringLiteral("an STL file holds at most 4294967295 triangles; ask for fewer cells")};
    ChunkedOutput out(device);
    // Never starting with "solid", which marks a text STL file.
    QByteArray header = "ReliefView board in " +
                        (solid.unit == LengthUnit::Inches ? QByteArray("inches") : QByteArray("millimetres"));
    // Padded with spaces, or cut, to exactly 80 bytes, the header's fixed size.
    header = header.leftJustified(int(headerBytes), ' ', true);
    char *p = out.room(headerBytes + 4);
    std::memcpy(p, header.constData(), headerBytes);
    qToLittleEndian(quint32(triangles), p + headerBytes);
    out.advance(headerBytes + 4);

    const auto facet = [&out](const auto &a, const auto &b, const auto &c) {
        const SolidPoint &p0 = a.point, &p1 = b.point, &p2 = c.point;
        const float ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
        const float vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
        // Cross product of p1−p0 and p2−p0, so the normal follows the corners' order. A degenerate
        // triangle has length 0 and keeps the zero normal rather than dividing by zero.
        SolidPoint normal{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
        if (length > 0.0f)
            normal = SolidPoint{normal.x / length, normal.y / length, normal.z / length};
        char *q = out.room(facetBytes);
        q = putPoint(q, normal);
        q = putPoint(q, p0);
        q = putPoint(q, p1);
        q = putPoint(q, p2);
        q[0] = q[1] = 0; // attribute bytes
        out.advance(facetBytes);
    };
    const bool walked =
        forEachTriangle(solid, facet, [&](double fraction) { return keepWriting(out, progress, fraction); });
    return finishWriting(out, walked);
}
