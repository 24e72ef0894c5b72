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

namespace {

// Whether a grid of width x height pixels, rows pixelsPerRow apart, can be
// meshed: callers index vertices with int arithmetic, so the count must fit
// an int, the allocation must be expressible, and the last pixel read must be
// addressable in the caller's buffer.
bool meshableGrid(int width, int height, int pixelsPerRow)
{
    if (width < 1 || height < 1 || pixelsPerRow < width)
        return false;
    if (width > INT_MAX - 2 || height > INT_MAX - 2)
        return false;
    const int meshWidth = width + 2;
    const int meshHeight = height + 2;
    if (meshHeight > INT_MAX / meshWidth)
        return false;
    const size_t count = size_t(meshWidth) * size_t(meshHeight);
    if (count > (SIZE_MAX - sizeof(GridMesh)) / sizeof(GridVertex))
        return false;
    return size_t(height - 1) <= (SIZE_MAX / 4 - size_t(width)) / size_t(pixelsPerRow);
}

// What a mesh is built from a row at a time: every column's x and its
// reciprocal neighbour span, every row's y, three rows of heights and pixels
// (the row being written and its neighbours) and one row of normals.
struct RowScratch {
    size_t width = 0; // vertices a row, the ring's included
    std::vector<float> xs, invDx, ys;
    std::vector<float> z, nx, ny, nz;
    std::vector<uint32_t> argb;

    float *zRow(int yi) { return z.data() + size_t(yi % 3) * width; }
    uint32_t *argbRow(int yi) { return argb.data() + size_t(yi % 3) * width; }
};

// Throws std::bad_alloc when there is not memory enough.
RowScratch rowScratch(int width, int height, float originX, float originY, float cellsizeX, float cellsizeY)
{
    RowScratch s;
    s.xs = ringedPositions(originX, cellsizeX, width);
    s.ys = ringedPositions(originY, cellsizeY, height);
    s.width = s.xs.size();
    const size_t w = s.width;
    s.invDx.resize(w);
    s.z.resize(3 * w);
    s.nx.resize(w);
    s.ny.resize(w);
    s.nz.resize(w);
    s.argb.resize(3 * w);
    s.invDx[0] = reciprocalOr0(s.xs[1] - s.xs[0]);
    for (size_t xi = 1; xi + 1 < w; ++xi)
        s.invDx[xi] = reciprocalOr0(s.xs[xi + 1] - s.xs[xi - 1]);
    s.invDx[w - 1] = reciprocalOr0(s.xs[w - 1] - s.xs[w - 2]);
    return s;
}

// Reads mesh row yi into its scratch slot: the pixels of picture row yi - 1,
// the ring repeating the pixels next to it.
void readRow(const uint8_t *bytes, size_t rowBytes, const Heightmap &relief, int yi, RowScratch &s)
{
    const int width = relief.width, height = relief.height;
    const int yPixel = yi - 1 < 0 ? 0 : (yi - 1 >= height ? height - 1 : yi - 1);
    const uint8_t *src = bytes + size_t(yPixel) * rowBytes;
    float *z = s.zRow(yi);
    uint32_t *argb = s.argbRow(yi);
    for (int i = 0; i < width; ++i)
        argb[i + 1] = readArgb(src + size_t(i) * 4);
    rowHeights(relief, yPixel, 0, width, z + 1);
    const size_t last = s.width - 1;
    argb[0] = argb[1];
    z[0] = z[1];
    argb[last] = argb[last - 1];
    z[last] = z[last - 1];
}

// Writes mesh row yi, whose neighbour rows (or itself at the ends) are in
// scratch. Normals follow the pixel heights; a constant ring only sets the
// ring's z.
void writeRow(RowScratch &s, int yi, GridVertex *v, bool constantRing, float edgeConstant)
{
    const int meshWidth = int(s.width), meshHeight = int(s.ys.size());
    const float *z = s.zRow(yi);
    const float *zUp = yi > 0 ? s.zRow(yi - 1) : z;
    const float *zDown = yi < meshHeight - 1 ? s.zRow(yi + 1) : z;
    const float *invDx = s.invDx.data();
    float *nx = s.nx.data(), *ny = s.ny.data(), *nz = s.nz.data();
    const float invDy = reciprocalOr0(s.ys[size_t(std::min(yi + 1, meshHeight - 1))] - s.ys[size_t(std::max(yi - 1, 0))]);
    innerNormals(z, zUp, zDown, invDx, invDy, meshWidth, nx, ny, nz);
    const int last = meshWidth - 1;
    edgeNormal((z[1] - z[0]) * invDx[0], (zDown[0] - zUp[0]) * invDy, nx, ny, nz);
    edgeNormal((z[last] - z[last - 1]) * invDx[last], (zDown[last] - zUp[last]) * invDy, nx + last, ny + last,
               nz + last);

    writeVertices(v, meshWidth, s.xs.data(), s.ys[size_t(yi)], z, s.argbRow(yi), nx, ny, nz);
    if (constantRing) {
        if (yi == 0 || yi == meshHeight - 1) {
            for (int i = 0; i < meshWidth; ++i)
                v[i].z = edgeConstant;
        } else {
            v[0].z = edgeConstant;
            v[last].z = edgeConstant;
        }
    }
}

} // namespace

GridMesh *createMesh(const void *argbPixels, int width, int height, int pixelsPerRow,
                     float originX, float originY, float cellsizeX, float cellsizeY,
                     int invert, MeshEdge edge, float edgeConstant, const uint16_t *heights)
{
    if (!argbPixels || !meshableGrid(width, height, pixelsPerRow))
        return nullptr;
    RowScratch scratch;
    try {
        scratch = rowScratch(width, height, originX, originY, cellsizeX, cellsizeY);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    const Heightmap relief = pixelHeightmap(argbPixels, width, height, pixelsPerRow, heights, invert != 0);
    if (isEmpty(relief))
        return nullptr;

    // One allocation for header and vertices. Every byte of it is written
    // below (the vertex has no padding), so zero-filling it first would only
    // double the memory traffic.
    const int meshWidth = width + 2;
    const int meshHeight = height + 2;
    const size_t count = size_t(meshWidth) * size_t(meshHeight);
    auto *mesh = static_cast<GridMesh *>(std::malloc(sizeof(GridMesh) + count * sizeof(GridVertex)));
    if (!mesh)
        return nullptr;
    mesh->width = meshWidth;
    mesh->height = meshHeight;

    // Rows are read one ahead of writing, so each row's normals see the row
    // below it.
    const auto *bytes = static_cast<const uint8_t *>(argbPixels);
    const size_t rowBytes = size_t(pixelsPerRow) * 4;
    const bool constantRing = edge == MeshEdge::Constant;
    readRow(bytes, rowBytes, relief, 0, scratch);
    for (int yi = 1; yi < meshHeight; ++yi) {
        readRow(bytes, rowBytes, relief, yi, scratch);
        writeRow(scratch, yi - 1, mesh->vertices() + size_t(yi - 1) * size_t(meshWidth), constantRing, edgeConstant);
    }
    writeRow(scratch, meshHeight - 1, mesh->vertices() + size_t(meshHeight - 1) * size_t(meshWidth), constantRing,
             edgeConstant);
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
