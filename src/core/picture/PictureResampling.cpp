#include "picture/PictureResampling.h"

#include "geometry/RectGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kLanes = 0x00FF00FFu;
// Source pixels per destination pixel, at least, in the level sampled. A
// level pixel that straddles a footprint's edge is blurred across it; with
// one and a half or more per footprint that error stays under a grey level
// on noise (the worst case), while a drag over a large picture reads a level
// a quarter the size of the one two per footprint would need.
constexpr double kMinFootprint = 1.5;

// One half-size level: each word the mean of a 2 x 2 block, channels summed
// two at a time in 16-bit lanes. Rounding alternates between down and up in a
// checkerboard so that repeated halving does not drift the mean.
void halveLevel(const PictureLevels::Level &src, std::vector<uint32_t> &dst, int w2, int h2)
{
    dst.resize(size_t(w2) * size_t(h2));
    const int pairs = src.width / 2;  // columns with two source words
    for (int j = 0; j < h2; ++j) {
        const uint32_t *r0 = src.words + size_t(2 * j) * size_t(src.wordsPerRow);
        const uint32_t *r1 = 2 * j + 1 < src.height ? r0 + src.wordsPerRow : r0;
        uint32_t *out = dst.data() + size_t(j) * size_t(w2);
        const auto block = [&](int i, int c0, int c1) {
            const uint32_t a = r0[c0], b = r0[c1], c = r1[c0], d = r1[c1];
            const uint32_t round = ((i ^ j) & 1) ? 0x00010001u : 0x00020002u;
            const uint32_t lo = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + round;
            const uint32_t hi = ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) +
                                ((d >> 8) & kLanes) + round;
            out[i] = ((lo >> 2) & kLanes) | (((hi >> 2) & kLanes) << 8);
        };
        for (int i = 0; i < pairs; ++i)
            block(i, 2 * i, 2 * i + 1);
        if (pairs < w2)
            block(pairs, src.width - 1, src.width - 1);
    }
}

// The same for one level of 16-bit heights.
void halveHeights(const PictureLevels::HeightLevel &src, std::vector<uint16_t> &dst, int w2, int h2)
{
    dst.resize(size_t(w2) * size_t(h2));
    for (int j = 0; j < h2; ++j) {
        const uint16_t *r0 = src.values + size_t(2 * j) * size_t(src.width);
        const uint16_t *r1 = 2 * j + 1 < src.height ? r0 + src.width : r0;
        uint16_t *out = dst.data() + size_t(j) * size_t(w2);
        for (int i = 0; i < w2; ++i) {
            const int c0 = std::min(2 * i, src.width - 1);
            const int c1 = std::min(2 * i + 1, src.width - 1);
            const uint32_t round = ((i ^ j) & 1) ? 1u : 2u;
            out[i] = uint16_t((uint32_t(r0[c0]) + r0[c1] + r1[c0] + r1[c1] + round) >> 2);
        }
    }
}

// Filter taps along one axis: destination i reads `count[i]` source indices
// from `first[i]` with the weights at `weights[offset[i]]`, summing to 1.
struct AxisTaps {
    std::vector<int> first, count, offset;
    std::vector<float> weights;
    int maxCount = 0;
};

// Destination pixel i covers [start + i*step, start + (i+1)*step) of a source
// axis of n pixels. A footprint of a pixel or more is area-averaged (box);
// a smaller one interpolates linearly between pixel centres. Footprints are
// clipped to the source, so nothing outside the picture is read.
AxisTaps makeTaps(double start, double step, int dstN, int n)
{
    AxisTaps t;
    t.first.resize(size_t(dstN));
    t.count.resize(size_t(dstN));
    t.offset.resize(size_t(dstN));
    t.weights.reserve(size_t(dstN) * size_t(std::min(std::ceil(step) + 2.0, double(n) + 1.0)));
    const double limit = double(n);
    for (int i = 0; i < dstN; ++i) {
        t.offset[size_t(i)] = int(t.weights.size());
        int first = 0;
        int count = 0;
        const auto add = [&](int c, double w) {
            if (count > 0 && first + count - 1 == c) {
                t.weights.back() += float(w);
                return;
            }
            if (count == 0)
                first = c;
            t.weights.push_back(float(w));
            ++count;
        };
        const double a = std::clamp(start + double(i) * step, 0.0, limit);
        const double b = std::clamp(start + double(i + 1) * step, 0.0, limit);
        if (step >= 1.0 && b - a > 1e-9) {
            const int c0 = std::min(int(std::floor(a)), n - 1);
            const int c1 = std::max(c0, std::min(int(std::ceil(b)) - 1, n - 1));
            const double span = b - a;
            for (int c = c0; c <= c1; ++c) {
                const double overlap = std::min(b, double(c + 1)) - std::max(a, double(c));
                if (overlap > 0.0)
                    add(c, overlap / span);
            }
            if (count == 0)
                add(c0, 1.0);
        } else {
            const double centre = std::clamp(start + (double(i) + 0.5) * step - 0.5, 0.0, limit - 1.0);
            const int c0 = int(std::floor(centre));
            const int c1 = std::min(c0 + 1, n - 1);
            const double f = centre - double(c0);
            add(c0, 1.0 - f);
            if (f > 0.0)
                add(c1, f);
        }
        t.first[size_t(i)] = first;
        t.count[size_t(i)] = count;
        t.maxCount = std::max(t.maxCount, count);
    }
    return t;
}

#if !defined(__SSE2__)
// Horizontal pass over one source row: four floats per destination pixel.
void filterSourceRow(const uint32_t *row, const AxisTaps &tx, float *out)
{
    const size_t dstW = tx.first.size();
    for (size_t i = 0; i < dstW; ++i) {
        const uint32_t *p = row + tx.first[i];
        const float *w = tx.weights.data() + tx.offset[i];
        float c[4] = {0, 0, 0, 0};
        for (int k = 0; k < tx.count[i]; ++k)
            for (int b = 0; b < 4; ++b)
                c[b] += w[k] * float((p[k] >> (8 * b)) & 0xFF);
        for (int b = 0; b < 4; ++b)
            out[4 * i + size_t(b)] = c[b];
    }
}
#endif

#if defined(__SSE2__)
// Vertical weights in 16-bit fixed point (2^14 for one), in pairs: each
// 32-bit lane holds the weights of rows 2k and 2k + 1 (0 past the last row).
// Each weight is the step between rounded running sums, so together they make
// exactly one (a flat area stays flat) and no weight is off by more than one
// part in 2^14.
constexpr int kWeightBits = 14;
// With more rows than this the float path keeps the rounding error smaller.
constexpr int kMaxFixedRows = 32;

// `count` is at most kMaxFixedRows; `pairs` has room for half of that.
void pairFixedWeights(const float *weights, int count, __m128i *pairs)
{
    int fixed[kMaxFixedRows + 1] = {};
    double running = 0.0, total = 0.0;
    for (int k = 0; k < count; ++k)
        total += double(weights[k]);
    int previous = 0;
    for (int k = 0; k < count; ++k) {
        running += double(weights[k]);
        const int next = k + 1 == count ? 1 << kWeightBits : int(std::lround(running / total * (1 << kWeightBits)));
        fixed[size_t(k)] = next - previous;
        previous = next;
    }
    for (int k = 0; k < count; k += 2)
        pairs[k / 2] = _mm_set1_epi32(fixed[k] | (fixed[k + 1] << 16));
}

// Columns [first, first + n) of `count` source rows, weighed together by
// `pairs`: four floats per column, 2^14 times the mean.
void filterColumns(const uint32_t *const *rows, const __m128i *pairs, int count, int first, int n, float *out)
{
    const __m128i zero = _mm_setzero_si128();
    int c = 0;
    for (; c + 4 <= n; c += 4) {
        __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
        for (int k = 0; k < count; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + first + c));
            const __m128i b =
                k + 1 < count ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k + 1] + first + c)) : zero;
            const __m128i w = pairs[k / 2];
            const __m128i aLo = _mm_unpacklo_epi8(a, zero), aHi = _mm_unpackhi_epi8(a, zero);
            const __m128i bLo = _mm_unpacklo_epi8(b, zero), bHi = _mm_unpackhi_epi8(b, zero);
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(aLo, bLo), w));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(aLo, bLo), w));
            acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(aHi, bHi), w));
            acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(aHi, bHi), w));
        }
        _mm_storeu_ps(out + 4 * c, _mm_cvtepi32_ps(acc0));
        _mm_storeu_ps(out + 4 * c + 4, _mm_cvtepi32_ps(acc1));
        _mm_storeu_ps(out + 4 * c + 8, _mm_cvtepi32_ps(acc2));
        _mm_storeu_ps(out + 4 * c + 12, _mm_cvtepi32_ps(acc3));
    }
    for (; c < n; ++c) {
        __m128i acc = zero;
        for (int k = 0; k < count; ++k) {
            // The word's channels in 32-bit lanes, against this row's weight alone.
            const __m128i word = _mm_cvtsi32_si128(int(rows[k][first + c]));
            const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(word, zero), zero);
            const int shift = (k % 2) * 16;
            const __m128i weight = _mm_and_si128(_mm_srli_epi32(pairs[k / 2], shift), _mm_set1_epi32(0xFFFF));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(lanes, weight));
        }
        _mm_storeu_ps(out + 4 * c, _mm_cvtepi32_ps(acc));
    }
}

// Columns [first, first + n) of one source row as four floats each, so
// that the horizontal pass widens every pixel once however many taps read it.
void widenColumns(const uint32_t *row, int first, int n, float *out)
{
    const __m128i zero = _mm_setzero_si128();
    int c = 0;
    for (; c + 4 <= n; c += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + first + c));
        const __m128i lo = _mm_unpacklo_epi8(words, zero), hi = _mm_unpackhi_epi8(words, zero);
        _mm_storeu_ps(out + 4 * c, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(out + 4 * c + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(out + 4 * c + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(out + 4 * c + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
    for (; c < n; ++c) {
        const __m128i word = _mm_cvtsi32_si128(int(row[first + c]));
        _mm_storeu_ps(out + 4 * c, _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(word, zero), zero)));
    }
}

// Each destination pixel's horizontal weights padded with zeros to the most
// any pixel has: the pass then runs the same number of taps for every pixel,
// which the processor predicts, where varying counts cost a misprediction
// at nearly every pixel. A zero tap adds exactly nothing.
std::vector<float> paddedWeights(const AxisTaps &tx)
{
    std::vector<float> padded(tx.first.size() * size_t(tx.maxCount), 0.0f);
    for (size_t i = 0; i < tx.first.size(); ++i)
        std::copy_n(tx.weights.begin() + tx.offset[i], tx.count[i], padded.begin() + ptrdiff_t(i) * tx.maxCount);
    return padded;
}

// The horizontal pass over four floats a column, columns starting at source
// column `first` and followed by tx.maxCount zero columns, each destination
// pixel scaled by `scale`.
void filterColumnsRow(const float *columns, int first, const AxisTaps &tx, const std::vector<float> &padded,
                      float scale, float *out)
{
    const __m128 unit = _mm_set1_ps(scale);
    const size_t dstW = tx.first.size();
    const auto pass = [&](auto taps) {
        for (size_t i = 0; i < dstW; ++i) {
            const float *p = columns + 4 * (tx.first[i] - first);
            const float *w = padded.data() + i * size_t(taps);
            __m128 acc = _mm_mul_ps(_mm_set1_ps(w[0]), _mm_loadu_ps(p));
            for (int k = 1; k < int(taps); ++k)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(p + 4 * k)));
            _mm_storeu_ps(out + 4 * i, _mm_mul_ps(acc, unit));
        }
    };
    // Two taps, an enlargement's, unrolled by the compiler.
    if (tx.maxCount == 2)
        pass(std::integral_constant<int, 2>());
    else
        pass(tx.maxCount);
}
#endif

// One destination row: the sum of `count` filtered source rows (four floats
// a pixel) by their weights, rounded; bytes alpha, red, green, blue whatever
// the host order.
void finishRow(const float *const *rows, const float *weights, int count, size_t dstW, uint8_t *out)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f);
    const auto pass = [&](auto rowCount) {
        for (; i + 4 <= dstW; i += 4) {
            __m128i n[4];
            for (size_t q = 0; q < 4; ++q) {
                const size_t at = 4 * (i + q);
                __m128 sum = _mm_mul_ps(_mm_set1_ps(weights[0]), _mm_loadu_ps(rows[0] + at));
                for (int k = 1; k < int(rowCount); ++k)
                    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weights[k]), _mm_loadu_ps(rows[k] + at)));
                n[q] = _mm_cvttps_epi32(_mm_add_ps(sum, half));
            }
            // Saturating packs clamp at 255; each 32-bit lane is then one
            // word, whose bytes are reversed (16-bit halves, then bytes in
            // each half) to run alpha, red, green, blue.
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(n[0], n[1]), _mm_packs_epi32(n[2], n[3]));
            const __m128i halves = _mm_shufflehi_epi16(_mm_shufflelo_epi16(packed, 0xB1), 0xB1);
            const __m128i bytes = _mm_or_si128(_mm_slli_epi16(halves, 8), _mm_srli_epi16(halves, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * i), bytes);
        }
    };
    // One row (weighed already) and two (an enlargement's) unrolled.
    if (count == 1)
        pass(std::integral_constant<int, 1>());
    else if (count == 2)
        pass(std::integral_constant<int, 2>());
    else
        pass(count);
#endif
    for (; i < dstW; ++i) {
        uint32_t word = 0;  // blue in the low byte, alpha in the high
        for (size_t b = 0; b < 4; ++b) {
            float sum = weights[0] * rows[0][4 * i + b];
            for (int k = 1; k < count; ++k)
                sum += weights[k] * rows[k][4 * i + b];
            word |= uint32_t(std::min(255.0f, sum + 0.5f)) << (8 * b);
        }
        out[4 * i + 0] = uint8_t(word >> 24);
        out[4 * i + 1] = uint8_t(word >> 16);
        out[4 * i + 2] = uint8_t(word >> 8);
        out[4 * i + 3] = uint8_t(word);
    }
}

// The vertical pass: for each destination row j, finish(j, rows) gets the
// source rows it reads, each filtered once by filterRow(r, out) into
// rowFloats floats and kept in a ring (the rows a destination row needs are
// consecutive and only move forward).
template <typename FilterRow, typename Finish>
void forEachDestinationRow(const AxisTaps &ty, int height, size_t rowFloats, FilterRow &&filterRow, Finish &&finish)
{
    const int ringSize = ty.maxCount;
    std::vector<float> cache(rowFloats * size_t(ringSize));
    std::vector<int> cachedRow(size_t(ringSize), -1);
    std::vector<const float *> rows(cachedRow.size());
    for (int j = 0; j < height; ++j) {
        const int count = ty.count[size_t(j)];
        for (int k = 0; k < count; ++k) {
            const int r = ty.first[size_t(j)] + k;
            float *filtered = cache.data() + rowFloats * size_t(r % ringSize);
            if (cachedRow[size_t(r % ringSize)] != r) {
                filterRow(r, filtered);
                cachedRow[size_t(r % ringSize)] = r;
            }
            rows[size_t(k)] = filtered;
        }
        finish(j, rows.data());
    }
}

// The pixels of one level through the taps, into the bitmap's words.
void drawWords(const PictureLevels::Level &lv, const AxisTaps &tx, const AxisTaps &ty, Bitmap &dst)
{
    const size_t rowFloats = size_t(dst.width) * 4;
#if defined(__SSE2__)
    // The source columns the horizontal taps read.
    int firstColumn = tx.first.front(), endColumn = 0;
    for (size_t i = 0; i < tx.first.size(); ++i) {
        firstColumn = std::min(firstColumn, tx.first[i]);
        endColumn = std::max(endColumn, tx.first[i] + tx.count[i]);
    }
    const int columnCount = endColumn - firstColumn;
    std::vector<float> columns(size_t(columnCount + tx.maxCount) * 4);
    const std::vector<float> padded = paddedWeights(tx);
    const auto filterRow = [&](const uint32_t *row, float *out) {
        widenColumns(row, firstColumn, columnCount, columns.data());
        filterColumnsRow(columns.data(), firstColumn, tx, padded, 1.0f, out);
    };

    // Where the destination has fewer rows than it reads, weighing the rows
    // together first leaves the costlier horizontal pass a row per
    // destination row instead of one per source row.
    const int rowsRead = ty.first.back() + ty.count.back() - ty.first.front();
    if (rowsRead > dst.height && ty.maxCount <= kMaxFixedRows) {
        std::vector<float> filtered(rowFloats);
        std::vector<const uint32_t *> rows(size_t(ty.maxCount));
        __m128i weightPairs[kMaxFixedRows / 2];
        for (int j = 0; j < dst.height; ++j) {
            const int count = ty.count[size_t(j)];
            for (int k = 0; k < count; ++k)
                rows[size_t(k)] = lv.words + size_t(ty.first[size_t(j)] + k) * size_t(lv.wordsPerRow);
            pairFixedWeights(ty.weights.data() + ty.offset[size_t(j)], count, weightPairs);
            filterColumns(rows.data(), weightPairs, count, firstColumn, columnCount, columns.data());
            filterColumnsRow(columns.data(), firstColumn, tx, padded, 1.0f / float(1 << kWeightBits), filtered.data());
            const float *row = filtered.data();
            const float one = 1.0f;
            finishRow(&row, &one, 1, size_t(dst.width), dst.pixel(0, j));
        }
        return;
    }
#else
    const auto filterRow = [&](const uint32_t *row, float *out) { filterSourceRow(row, tx, out); };
#endif
    forEachDestinationRow(
        ty, dst.height, rowFloats,
        [&](int r, float *out) { filterRow(lv.words + size_t(r) * size_t(lv.wordsPerRow), out); },
        [&](int j, const float *const *rows) {
            finishRow(rows, ty.weights.data() + ty.offset[size_t(j)], ty.count[size_t(j)], size_t(dst.width),
                      dst.pixel(0, j));
        });
}

// The heights of one level through the same taps, in single precision:
// a tap's rounding error stays far under one of 65536 levels.
void drawHeights(const PictureLevels::HeightLevel &lv, const AxisTaps &tx, const AxisTaps &ty, Bitmap &dst)
{
    const size_t dstW = size_t(dst.width);
    const auto filterRow = [&](const uint16_t *row, float *out) {
        for (size_t i = 0; i < dstW; ++i) {
            const uint16_t *p = row + tx.first[i];
            const float *w = tx.weights.data() + tx.offset[i];
            float sum = 0.0f;
            for (int k = 0; k < tx.count[i]; ++k)
                sum += w[k] * float(p[k]);
            out[i] = sum;
        }
    };
    forEachDestinationRow(
        ty, dst.height, dstW, [&](int r, float *out) { filterRow(lv.values + size_t(r) * size_t(lv.width), out); },
        [&](int j, const float *const *rows) {
            const int count = ty.count[size_t(j)];
            const float *weights = ty.weights.data() + ty.offset[size_t(j)];
            uint16_t *out = dst.heights.data() + size_t(j) * dstW;
            for (size_t i = 0; i < dstW; ++i) {
                float sum = 0.0f;
                for (int k = 0; k < count; ++k)
                    sum += weights[k] * rows[k][i];
                out[i] = uint16_t(std::min(65535.0f, sum + 0.5f));
            }
        });
}

// Draws the source rectangle (level-0 pixels, y down from the top row) over
// the whole bitmap.
void drawLevels(const PictureLevels &pl, double sx, double sy, double sw, double sh, Bitmap &dst)
{
    const PictureLevels::Level &base = pl.levels.front();
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sw) || !std::isfinite(sh))
        return;
    if (sw < 0)
        sx += sw, sw = -sw;
    if (sh < 0)
        sy += sh, sh = -sh;
    const size_t level = sampledLevel(pl, sw, sh, dst.width, dst.height);
    const PictureLevels::Level &lv = pl.levels[level];
    const double scale = std::ldexp(1.0, -int(level));
    // Keep positions finite and modest before they become indices.
    const double bound = 4.0 * double(std::max(base.width, base.height));
    sx = std::clamp(sx, -bound, bound);
    sy = std::clamp(sy, -bound, bound);
    sw = std::min(sw, bound);
    sh = std::min(sh, bound);

    const AxisTaps tx = makeTaps(sx * scale, sw * scale / dst.width, dst.width, lv.width);
    const AxisTaps ty = makeTaps(sy * scale, sh * scale / dst.height, dst.height, lv.height);
    if (!dst.heights.empty())
        drawHeights(pl.heightLevels[level], tx, ty, dst);
    if (lv.words) {
        drawWords(lv, tx, ty, dst);
        return;
    }
    // Heights alone: opaque, in their grey.
    for (int j = 0; j < dst.height; ++j) {
        const uint16_t *heights = dst.heights.data() + size_t(j) * size_t(dst.width);
        uint8_t *out = dst.pixel(0, j);
        for (int i = 0; i < dst.width; ++i, out += 4) {
            const uint8_t grey = greyOfHeight(heights[i]);
            out[0] = 255;
            out[1] = out[2] = out[3] = grey;
        }
    }
}

BitmapPtr makeBitmap(int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width > INT_MAX / 4)
        return nullptr;
    try {
        auto bitmap = std::make_unique<Bitmap>();
        bitmap->width = width;
        bitmap->height = height;
        bitmap->bytesPerRow = width * 4;
        bitmap->data.assign(size_t(bitmap->bytesPerRow) * size_t(height), 0);
        return bitmap;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// The picture's rectangle `src` (picture units, origin bottom-left) into a
// new bitmap. A picture without content draws as transparent black.
BitmapPtr drawPicture(const PictureLevels &levels, Rect src, int width, int height)
{
    BitmapPtr bitmap = makeBitmap(width, height);
    if (!bitmap || levels.levels.empty())
        return bitmap;
    if (!levels.heightLevels.empty()) {
        try {
            bitmap->heights.assign(size_t(bitmap->width) * size_t(bitmap->height), 0);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }
    const PictureLevels::Level &base = levels.levels.front();
    // The nominal size may differ from the pixel count (a picture with a
    // resolution); an unusable one falls back to the pixels.
    const double nominalW = levels.size.width > 0 ? double(levels.size.width) : double(base.width);
    const double nominalH = levels.size.height > 0 ? double(levels.size.height) : double(base.height);
    const double kx = double(base.width) / nominalW;
    const double ky = double(base.height) / nominalH;
    const double top = nominalH - (double(src.y) + double(src.height));
    drawLevels(levels, double(src.x) * kx, top * ky, double(src.width) * kx, double(src.height) * ky, *bitmap);
    return bitmap;
}

} // namespace

std::shared_ptr<const PictureLevels> buildPictureLevels(const Picture &picture)
{
    const QImage &pixels = picture.pixels;
    const HeightPlane *heights = picture.heights.get();
    auto pl = std::make_shared<PictureLevels>();
    pl->size = picture.size;
    PictureLevels::Level level;
    if (pixels.isNull() && heights) {
        // Heights alone: levels of their size, without words.
        level.width = heights->width;
        level.height = heights->height;
    } else {
        pl->base = pixels.format() == QImage::Format_ARGB32_Premultiplied
                       ? pixels
                       : pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (pl->base.isNull())
            return pl;
        level.width = pl->base.width();
        level.height = pl->base.height();
        level.wordsPerRow = int(pl->base.bytesPerLine() / 4);
        level.words = reinterpret_cast<const uint32_t *>(pl->base.constBits());
    }
    if (level.width < 1 || level.height < 1)
        return pl;
    // Sized up front: the levels point into these buffers.
    int count = 0;
    for (int w = level.width, h = level.height; w > 1 || h > 1; w = (w + 1) / 2, h = (h + 1) / 2)
        ++count;
    pl->storage.resize(size_t(count));
    pl->levels.push_back(level);
    for (int k = 0; k < count; ++k) {
        const PictureLevels::Level &prev = pl->levels.back();
        PictureLevels::Level next;
        next.width = (prev.width + 1) / 2;
        next.height = (prev.height + 1) / 2;
        if (prev.words) {
            next.wordsPerRow = next.width;
            halveLevel(prev, pl->storage[size_t(k)], next.width, next.height);
            next.words = pl->storage[size_t(k)].data();
        }
        pl->levels.push_back(next);
    }
    if (!heights || heights->width != level.width || heights->height != level.height)
        return pl;
    pl->heightBase = picture.heights;
    pl->heightStorage.resize(size_t(count));
    pl->heightLevels.push_back(PictureLevels::HeightLevel{heights->width, heights->height, heights->values.data()});
    for (int k = 0; k < count; ++k) {
        const PictureLevels::HeightLevel &prev = pl->heightLevels.back();
        const PictureLevels::Level &pixelLevel = pl->levels[size_t(k) + 1];
        halveHeights(prev, pl->heightStorage[size_t(k)], pixelLevel.width, pixelLevel.height);
        pl->heightLevels.push_back(
            PictureLevels::HeightLevel{pixelLevel.width, pixelLevel.height, pl->heightStorage[size_t(k)].data()});
    }
    return pl;
}

size_t sampledLevel(const PictureLevels &levels, double sourceWidth, double sourceHeight, int width, int height)
{
    size_t level = 0;
    while (level + 1 < levels.levels.size() &&
           sourceWidth / std::ldexp(1.0, int(level) + 1) >= kMinFootprint * width &&
           sourceHeight / std::ldexp(1.0, int(level) + 1) >= kMinFootprint * height)
        ++level;
    return level;
}

int nextPowerOf2(int x)
{
    const uint32_t v = uint32_t(x) & 0x7FFFFFFFu;
    uint32_t p = 1;
    while (p < v && p < (1u << 30))
        p <<= 1;
    return int(p);
}

BitmapPtr bitmapFromImage(const PictureLevels &levels, int width, int height)
{
    constexpr size_t keptResamples = 4;
    // A picture without content keeps no resamples.
    const bool keeping = !levels.levels.empty();
    try {
        if (keeping) {
            const std::lock_guard<std::mutex> lock(levels.wholePicturesLock);
            for (const Bitmap &kept : levels.wholePictures) {
                if (kept.width == std::max(width, 1) && kept.height == std::max(height, 1))
                    return std::make_unique<Bitmap>(kept);
            }
        }
        BitmapPtr bitmap = drawPicture(levels, Rect{0, 0, levels.size.width, levels.size.height}, width, height);
        if (keeping && bitmap) {
            const std::lock_guard<std::mutex> lock(levels.wholePicturesLock);
            if (levels.wholePictures.size() == keptResamples)
                levels.wholePictures.erase(levels.wholePictures.begin());
            levels.wholePictures.push_back(*bitmap);
        }
        return bitmap;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

BitmapPtr bitmapFromPartialImage(const PictureLevels &levels, Rect unitPartial, int width, int height)
{
    const Rect src = mapRangeRect(unitPartial, unitRect, Rect{0, 0, levels.size.width, levels.size.height});
    return drawPicture(levels, src, width, height);
}

namespace {

GridSize powerOf2Sides(Size picture, int maxEdge)
{
    const auto side = [](float v) { return std::isfinite(v) && v > 0 ? int(std::min(v, float(INT_MAX / 2))) : 0; };
    int dstWidth = nextPowerOf2(side(picture.width));
    int dstHeight = nextPowerOf2(side(picture.height));
    while ((dstWidth > maxEdge || dstHeight > maxEdge) && (dstWidth > 1 || dstHeight > 1)) {
        dstWidth /= 2;
        dstHeight /= 2;
    }
    return GridSize{std::max(dstWidth, 1), std::max(dstHeight, 1)};
}

} // namespace

BitmapPtr powerOf2BitmapFromImage(const PictureLevels &levels, int maxEdge)
{
    const GridSize sides = powerOf2Sides(levels.size, maxEdge);
    return bitmapFromImage(levels, sides.width, sides.height);
}

QSize sourceSizeForFirstFrame(QSize standing, int budget)
{
    const Size picture{float(standing.width()), float(standing.height())};
    const GridSize heightmap = mainMeshGrid(picture, budget);
    const GridSize thumbnail = powerOf2Sides(picture, thumbnailMaxEdge);
    const auto need = [](int side) { return int(std::ceil(double(side) * kMinFootprint)); };
    return QSize(need(std::max(heightmap.width, thumbnail.width)), need(std::max(heightmap.height, thumbnail.height)));
}
