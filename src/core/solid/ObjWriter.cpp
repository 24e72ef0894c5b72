/*
 * Streams a board solid as OBJ text through a ChunkedOutput: a heading, the relief's vertices
 * piece by piece, then the corner points, then one face line per triangle. Vertices are written in
 * index order, relief first and corner points after, so the face indices line up with them.
 * Progress covers 0 to 0.4 for the vertices and 0.4 to 1 for the faces.
 */
#include "ChunkedOutput.h"

#include <charconv>
#include <cstring>

namespace {

// Longest line: "v" and three floats at their shortest exact text, or "f"
// and three 64-bit indices.
constexpr size_t lineBytes = 80;
// The vertex lines take about this share of the writing.
constexpr double vertexShare = 0.4;

void putVertex(ChunkedOutput &out, const SolidPoint &point)
{
    // Reserving a whole line keeps to_chars within the buffer's bound.
    char *const start = out.room(lineBytes);
    char *p = start;
    *p++ = 'v';
    for (float value : {point.x, point.y, point.z}) {
        *p++ = ' ';
        p = std::to_chars(p, start + lineBytes, value).ptr;
    }
    *p++ = '\n';
    out.advance(size_t(p - start));
}

} // namespace

WriteOutcome writeObj(const BoardSolid &solid, QIODevice &device, const WriteProgress &progress)
{
    ChunkedOutput out(device);
    const QByteArray heading = "# ReliefView board in " +
                               (solid.unit == LengthUnit::Inches ? QByteArray("inches") : QByteArray("millimetres")) +
                               ": x across the picture, y up it, z up\n";
    // The heading must fit within the output's capacity.
    std::memcpy(out.room(size_t(heading.size())), heading.constData(), size_t(heading.size()));
    out.advance(size_t(heading.size()));

    const int pieces = reliefPieces(solid);
    std::vector<SolidPoint> piece;
    for (int k = 0; k < pieces; ++k) {
        reliefPiece(solid, k, piece);
        for (const SolidPoint &point : piece)
            putVertex(out, point);
        // With 10 pieces, finishing piece k = 4 reports 0.4 × 5 / 10 = 0.2.
        if (!keepWriting(out, progress, vertexShare * double(k + 1) / double(pieces)))
            return finishWriting(out, false);
    }
    for (const SolidPoint &point : solid.cornerPoints)
        putVertex(out, point);

    // OBJ counts vertices from 1.
    const auto face = [&out](const auto &a, const auto &b, const auto &c) {
        char *const start = out.room(lineBytes);
        char *p = start;
        *p++ = 'f';
        for (uint64_t index : {a.index, b.index, c.index}) {
            *p++ = ' ';
            // Index 0 is written as "1".
            p = std::to_chars(p, start + lineBytes, index + 1).ptr;
        }
        *p++ = '\n';
        out.advance(size_t(p - start));
    };
    // The fraction from forEachTriangle is mapped onto 0.4 to 1; a false return ends the walk, and
    // the result is reported as cancelled unless flushing fails.
    const bool walked = forEachTriangle(solid, face, [&](double fraction) {
        return keepWriting(out, progress, vertexShare + (1.0 - vertexShare) * fraction);
    });
    return finishWriting(out, walked);
}
