#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A resampled picture: 32-bit pixels whose bytes in memory are alpha, red,
// green, blue (whatever the host's byte order), colour premultiplied by
// alpha, rows top first, `bytesPerRow` apart. A picture of 16 bits a channel
// adds its heights, resampled alike: width x height of them, rows top first.
struct Bitmap {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<uint8_t> data;
    std::vector<uint16_t> heights; // empty for an 8-bit picture

    const uint8_t *pixel(int x, int y) const { return data.data() + size_t(y) * bytesPerRow + size_t(x) * 4; }
    uint8_t *pixel(int x, int y) { return data.data() + size_t(y) * bytesPerRow + size_t(x) * 4; }
};

using BitmapPtr = std::unique_ptr<Bitmap>;
