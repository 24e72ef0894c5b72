#include "mesh/GridMesh.h"

#include "heights/Heightmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A pixel's four bytes (alpha, red, green, blue in memory) as 0xAARRGGBB.
inline uint32_t readArgb(const uint8_t *p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(word);
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return word;
#else
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
#endif
}

// Normals from central differences, (-dz/dx, -dz/dy, 1) normalised, for the
// inner columns 1 .. n-2 of a row; z, zUp and zDown are that row and its
// neighbours, invDx the reciprocal x distance between each column's
// neighbours.
void innerNormals(const float *z, const float *zUp, const float *zDown, const float *invDx, float invDy,
                  int n, float *nx, float *ny, float *nz)
{
    int i = 1;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 dy = _mm_set1_ps(invDy);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 three = _mm_set1_ps(3.0f);
    for (; i + 4 <= n - 1; i += 4) {
        const __m128 gx = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(z + i + 1), _mm_loadu_ps(z + i - 1)), _mm_loadu_ps(invDx + i));
        const __m128 gy = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(zDown + i), _mm_loadu_ps(zUp + i)), dy);
        // Reciprocal square root estimate refined by one Newton step.
        const __m128 sq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(gx, gx), _mm_mul_ps(gy, gy)), one);
        const __m128 est = _mm_rsqrt_ps(sq);
        const __m128 inv = _mm_mul_ps(_mm_mul_ps(half, est),
                                      _mm_sub_ps(three, _mm_mul_ps(_mm_mul_ps(sq, est), est)));
        _mm_storeu_ps(nx + i, _mm_xor_ps(_mm_mul_ps(gx, inv), sign));
        _mm_storeu_ps(ny + i, _mm_xor_ps(_mm_mul_ps(gy, inv), sign));
        _mm_storeu_ps(nz + i, inv);
    }
#endif
    for (; i < n - 1; ++i) {
        const float gx = (z[i + 1] - z[i - 1]) * invDx[i];
        const float gy = (zDown[i] - zUp[i]) * invDy;
        const float inv = 1.0f / std::sqrt(gx * gx + gy * gy + 1.0f);
        nx[i] = -(gx * inv);
        ny[i] = -(gy * inv);
        nz[i] = inv;
    }
}

void edgeNormal(float gx, float gy, float *nx, float *ny, float *nz)
{
    const float inv = 1.0f / std::sqrt(gx * gx + gy * gy + 1.0f);
    *nx = -(gx * inv);
    *ny = -(gy * inv);
    *nz = inv;
}

// One row of vertices from its fields held column by column.
void writeVertices(GridVertex *__restrict v, int n, const float *__restrict xs, float y,
                   const float *__restrict z, const uint32_t *__restrict argb, const float *__restrict nx,
                   const float *__restrict ny, const float *__restrict nz)
{
    static_assert(sizeof(GridVertex) == 7 * sizeof(float), "seven packed 32-bit fields");
    int i = 0;
#if defined(__SSE2__)
    // Four vertices at a time: transpose (x, y, z, argb) and the normals into
    // per-vertex vectors. Each normal store spills one float into the next
    // vertex, which a later store overwrites, so the last group stays one
    // vertex short of the row's end.
    auto *out = reinterpret_cast<float *>(v);
    const __m128 yv = _mm_set1_ps(y);
    for (; i + 4 < n; i += 4) {
        __m128 a0 = _mm_loadu_ps(xs + i);
        __m128 a1 = yv;
        __m128 a2 = _mm_loadu_ps(z + i);
        __m128 a3 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(argb + i)));
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        __m128 b0 = _mm_loadu_ps(nx + i);
        __m128 b1 = _mm_loadu_ps(ny + i);
        __m128 b2 = _mm_loadu_ps(nz + i);
        __m128 b3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        float *o = out + size_t(i) * 7;
        _mm_storeu_ps(o + 0, a0);
        _mm_storeu_ps(o + 4, b0);
        _mm_storeu_ps(o + 7, a1);
        _mm_storeu_ps(o + 11, b1);
        _mm_storeu_ps(o + 14, a2);
        _mm_storeu_ps(o + 18, b2);
        _mm_storeu_ps(o + 21, a3);
        _mm_storeu_ps(o + 25, b3);
    }
#endif
    for (; i < n; ++i) {
        v[i].x = xs[i];
        v[i].y = y;
        v[i].z = z[i];
        v[i].argb = int32_t(argb[i]);
        v[i].normalX = nx[i];
        v[i].normalY = ny[i];
        v[i].normalZ = nz[i];
    }
}

inline float reciprocalOr0(float d)
{
    return d != 0.0f ? 1.0f / d : 0.0f;
}

} // namespace

std::vector<float> ringedPositions(float origin, float cellSize, int cells)
{
    const int count = cells + 2;
    std::vector<float> positions(static_cast<size_t>(count));
    // A running sum, with half cells into and out of the ring.
    const float half = cellSize / 2.0f;
    double at = origin;
    for (int k = 0; k < count; ++k) {
        if (k == 1 || k == count - 1)
            at += half;
        else if (k > 0)
            at += cellSize;
        positions[size_t(k)] = float(at);
    }
    return positions;
}

GridMesh *createMesh(const void *argbPixels, int width, int height, int pixelsPerRow,
                   float originX, float originY, float cellsizeX, float cellsizeY,
                   int invert, MeshEdge edge, float edgeConstant, const uint16_t *heights)
{
    if (!argbPixels || width < 1 || height < 1 || pixelsPerRow < width)
        return nullptr;
    if (width > INT_MAX - 2 || height > INT_MAX - 2)
        return nullptr;
    const int meshWidth = width + 2;
    const int meshHeight = height + 2;
    // Callers index vertices with int arithmetic, so the count must fit an int.
    if (meshHeight > INT_MAX / meshWidth)
        return nullptr;
    const size_t count = size_t(meshWidth) * size_t(meshHeight);
    if (count > (SIZE_MAX - sizeof(GridMesh)) / sizeof(GridVertex))
        return nullptr;
    // The last pixel read must be addressable in the caller's buffer.
    if (size_t(height - 1) > (SIZE_MAX / 4 - size_t(width)) / size_t(pixelsPerRow))
        return nullptr;

    // One allocation for header and vertices. Every byte of it is written
    // below (the vertex has no padding), so zero-filling it first would only
    // double the memory traffic.
    auto *mesh = static_cast<GridMesh *>(std::malloc(sizeof(GridMesh) + count * sizeof(GridVertex)));
    if (!mesh)
        return nullptr;
    mesh->width = meshWidth;
    mesh->height = meshHeight;
    GridVertex *verts = mesh->vertices();

    // Scratch: x positions and their reciprocal neighbour spans, three rows
    // of heights and pixels (the row being written and its neighbours), and
    // one row of normals.
    const size_t w = size_t(meshWidth);
    std::vector<float> floats;
    std::vector<uint32_t> words;
    try {
        floats.resize(w * 8);
        words.resize(w * 3);
    } catch (const std::bad_alloc &) {
        std::free(mesh);
        return nullptr;
    }
    float *xs = floats.data();
    float *invDx = xs + w;
    float *zRows = invDx + w;  // three rows
    float *nx = zRows + 3 * w, *ny = nx + w, *nz = ny + w;
    uint32_t *argbRows = words.data();

    // Every row has the same x positions.
    std::vector<float> columns, rows;
    try {
        columns = ringedPositions(originX, cellsizeX, width);
        rows = ringedPositions(originY, cellsizeY, height);
    } catch (const std::bad_alloc &) {
        std::free(mesh);
        return nullptr;
    }
    std::copy(columns.begin(), columns.end(), xs);
    invDx[0] = reciprocalOr0(xs[1] - xs[0]);
    for (int xi = 1; xi < meshWidth - 1; ++xi)
        invDx[xi] = reciprocalOr0(xs[xi + 1] - xs[xi - 1]);
    invDx[meshWidth - 1] = reciprocalOr0(xs[meshWidth - 1] - xs[meshWidth - 2]);

    const Heightmap relief = pixelHeightmap(argbPixels, width, height, pixelsPerRow, heights, invert != 0);
    if (isEmpty(relief)) {
        std::free(mesh);
        return nullptr;
    }
    const bool constantRing = edge == MeshEdge::Constant;
    const auto *bytes = static_cast<const uint8_t *>(argbPixels);
    const size_t rowBytes = size_t(pixelsPerRow) * 4;

    // Reads mesh row yi into scratch slot yi % 3.
    const auto readRow = [&](int yi) {
        const int yPixel = yi - 1 < 0 ? 0 : (yi - 1 >= height ? height - 1 : yi - 1);
        const uint8_t *src = bytes + size_t(yPixel) * rowBytes;
        float *z = zRows + size_t(yi % 3) * w;
        uint32_t *argb = argbRows + size_t(yi % 3) * w;
        for (int i = 0; i < width; ++i) {
            argb[i + 1] = readArgb(src + size_t(i) * 4);
            z[i + 1] = heightAt(relief, i, yPixel);
        }
        argb[0] = argb[1];
        z[0] = z[1];
        argb[meshWidth - 1] = argb[meshWidth - 2];
        z[meshWidth - 1] = z[meshWidth - 2];
    };

    // Writes mesh row yi, whose neighbour rows (or itself at the ends) are
    // in scratch. Normals follow the pixel heights; a constant ring only
    // sets the ring's z.
    float yPrev = 0, yCur = 0, yNext = 0;
    const auto writeRow = [&](int yi) {
        const float *z = zRows + size_t(yi % 3) * w;
        const float *zUp = yi > 0 ? zRows + size_t((yi - 1) % 3) * w : z;
        const float *zDown = yi < meshHeight - 1 ? zRows + size_t((yi + 1) % 3) * w : z;
        const uint32_t *argb = argbRows + size_t(yi % 3) * w;
        const float invDy = reciprocalOr0((yi < meshHeight - 1 ? yNext : yCur) - (yi > 0 ? yPrev : yCur));
        innerNormals(z, zUp, zDown, invDx, invDy, meshWidth, nx, ny, nz);
        const int last = meshWidth - 1;
        edgeNormal((z[1] - z[0]) * invDx[0], (zDown[0] - zUp[0]) * invDy, nx, ny, nz);
        edgeNormal((z[last] - z[last - 1]) * invDx[last], (zDown[last] - zUp[last]) * invDy, nx + last, ny + last,
                   nz + last);

        GridVertex *v = verts + size_t(yi) * w;
        writeVertices(v, meshWidth, xs, yCur, z, argb, nx, ny, nz);
        if (constantRing) {
            if (yi == 0 || yi == meshHeight - 1) {
                for (int i = 0; i < meshWidth; ++i)
                    v[i].z = edgeConstant;
            } else {
                v[0].z = edgeConstant;
                v[last].z = edgeConstant;
            }
        }
    };

    // Rows are read one ahead of writing, so each row's normals see the row
    // below it.
    for (int yi = 0; yi < meshHeight; ++yi) {
        readRow(yi);
        if (yi == 0) {
            yCur = rows[0];
            continue;
        }
        yNext = rows[size_t(yi)];
        writeRow(yi - 1);
        yPrev = yCur;
        yCur = yNext;
    }
    writeRow(meshHeight - 1);
    return mesh;
}

void getMeshCorners(const GridMesh *mesh, GridVertex cornerXyzOut[4])
{
    if (!mesh || !cornerXyzOut)
        return;
    const GridVertex *v = mesh->vertices();
    const size_t w = size_t(mesh->width);
    const size_t h = size_t(mesh->height);
    cornerXyzOut[0] = v[0];
    cornerXyzOut[1] = v[w - 1];
    cornerXyzOut[2] = v[w * h - 1];
    cornerXyzOut[3] = v[w * (h - 1)];
}

void freeMeshAt(GridMesh **mesh)
{
    if (!mesh)
        return;
    std::free(*mesh);
    *mesh = nullptr;
}

void recomputeMeshNormals(GridMesh *mesh)
{
    if (!mesh || mesh->width < 3 || mesh->height < 3)
        return;
    const int width = mesh->width;
    const int height = mesh->height;
    GridVertex *v = mesh->vertices();
    const auto at = [&](int i, int j) -> const GridVertex & { return v[size_t(j) * size_t(width) + size_t(i)]; };
    // Heights as createMesh takes them for normals: the ring repeats the
    // pixel next to it, whatever height the ring itself was given.
    const auto pixelZ = [&](int i, int j) { return at(std::clamp(i, 1, width - 2), std::clamp(j, 1, height - 2)).z; };
    std::vector<float> nx(size_t(width) * size_t(height)), ny(nx.size()), nz(nx.size());
    for (int j = 0; j < height; ++j) {
        const int up = std::max(j - 1, 0), down = std::min(j + 1, height - 1);
        const float invDy = reciprocalOr0(at(0, down).y - at(0, up).y);
        for (int i = 0; i < width; ++i) {
            const int left = std::max(i - 1, 0), right = std::min(i + 1, width - 1);
            const float gx = (pixelZ(right, j) - pixelZ(left, j)) * reciprocalOr0(at(right, j).x - at(left, j).x);
            const float gy = (pixelZ(i, down) - pixelZ(i, up)) * invDy;
            const size_t k = size_t(j) * size_t(width) + size_t(i);
            edgeNormal(gx, gy, &nx[k], &ny[k], &nz[k]);
        }
    }
    for (size_t k = 0; k < nx.size(); ++k) {
        v[k].normalX = nx[k];
        v[k].normalY = ny[k];
        v[k].normalZ = nz[k];
    }
}

MeshPtr copyMesh(const GridMesh *mesh)
{
    if (!mesh)
        return nullptr;
    const size_t bytes = sizeof(GridMesh) + size_t(mesh->width) * size_t(mesh->height) * sizeof(GridVertex);
    auto *copy = static_cast<GridMesh *>(std::malloc(bytes));
    if (copy)
        std::memcpy(copy, mesh, bytes);
    return MeshPtr(copy);
}
