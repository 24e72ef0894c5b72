#pragma once

// The least any resampler of a region must spend: reading each of its words
// once and doing nothing else with them. Benchmarks set their figures beside
// this floor.

#include "picture/PictureResampling.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Seconds to read once, sixteen bytes at a time, the part of a pyramid level
// that covers the rectangle (level-0 pixels, top-left origin).
inline double plainReadSeconds(const PictureLevels::Level &level, int levelIndex, int sx, int sy, int sw, int sh)
{
    const int x0 = std::clamp(sx >> levelIndex, 0, level.width), y0 = std::clamp(sy >> levelIndex, 0, level.height);
    const int x1 = std::clamp((sx + sw + (1 << levelIndex) - 1) >> levelIndex, x0, level.width);
    const int y1 = std::clamp((sy + sh + (1 << levelIndex) - 1) >> levelIndex, y0, level.height);
    const int width = x1 - x0;
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t total = 0;
    for (int y = y0; y < y1; ++y) {
        const uint32_t *row = level.words + size_t(y) * size_t(level.wordsPerRow) + x0;
        int x = 0;
#if defined(__SSE2__)
        __m128i acc = _mm_setzero_si128();
        for (; x + 4 <= width; x += 4)
            acc = _mm_add_epi32(acc, _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x)));
        acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 8));
        acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 4));
        total += uint32_t(_mm_cvtsi128_si32(acc));
#endif
        for (; x < width; ++x)
            total += row[x];
    }
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The same for the level a resample of the rectangle into dw x dh reads.
inline double plainReadSeconds(const PictureLevels &levels, int sx, int sy, int sw, int sh, int dw, int dh)
{
    const size_t index = sampledLevel(levels, sw, sh, dw, dh);
    return plainReadSeconds(levels.levels[index], int(index), sx, sy, sw, sh);
}
