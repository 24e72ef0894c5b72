#pragma once

// Plain value types shared by every module. All single precision, as the
// geometry of the board is computed in single precision throughout.

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

struct Size {
    float width = 0.0f;
    float height = 0.0f;
};

// A rectangle may carry a negative width or height (a drag vector).
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Device RGB with alpha, kept exactly as given (no 16-bit quantisation).
struct Color {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
};

inline bool operator==(const Point &a, const Point &b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const Size &a, const Size &b) { return a.width == b.width && a.height == b.height; }
inline bool operator==(const Rect &a, const Rect &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline bool operator==(const Color &a, const Color &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}
