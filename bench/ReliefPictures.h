#pragma once

// Pictures to mesh for the adaptive mesher's benches: a smooth relief and a
// fractal terrain in 16-bit grey, and a grainy 8-bit photo enlarged from the
// test corpus. And true reliefs in 16-bit grey for the fidelity bench, which
// it hands over as 8-bit pictures with grain: hills with raised lettering,
// sharp steps, and a gentle ramp.

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

inline QImage smoothPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_Grayscale16);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<uint16_t *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            const double z = 0.5 + 0.3 * std::sin(9.0 * u) * std::cos(7.0 * v) + 0.15 * std::sin(13.0 * (u + v));
            row[x] = uint16_t(std::lround(65535.0 * z));
        }
    }
    return picture;
}

inline QImage photoPicture(int width, int height)
{
    const QImage small(QStringLiteral(CORPUS_DIR "/jpeg/go/video-001.png"));
    const QImage large = small.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    // A camera's grain, which enlarging a small picture does not make.
    std::mt19937 random(11);
    std::normal_distribution<double> grain(0.0, 1.0);
    QImage picture(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(large.constScanLine(y));
        uchar *out = picture.scanLine(y);
        for (int x = 0; x < width; ++x)
            out[x] = uchar(std::clamp(std::lround(qGreen(in[x]) + grain(random)), 0L, 255L));
    }
    return picture;
}

// Value noise: octaves of a random lattice, each twice as fine and half as strong.
inline QImage terrainPicture(int width, int height)
{
    const auto lattice = [](uint32_t i, uint32_t j, uint32_t octave) {
        uint32_t h = i * 0x8da6b343u ^ j * 0xd8163841u ^ octave * 0xcb1ab31fu;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return double(h) / 4294967295.0;
    };
    const auto fade = [](double t) { return t * t * (3.0 - 2.0 * t); };
    QImage picture(width, height, QImage::Format_Grayscale16);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<uint16_t *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double z = 0.0, amplitude = 0.5, cell = 1024.0;
            for (uint32_t octave = 0; octave < 9; ++octave, amplitude *= 0.5, cell *= 0.5) {
                const double u = x / cell, v = y / cell;
                const auto i = uint32_t(u), j = uint32_t(v);
                const double fu = fade(u - i), fv = fade(v - j);
                const double top = lattice(i, j, octave) + (lattice(i + 1, j, octave) - lattice(i, j, octave)) * fu;
                const double bottom =
                    lattice(i, j + 1, octave) + (lattice(i + 1, j + 1, octave) - lattice(i, j + 1, octave)) * fu;
                z += amplitude * (top + (bottom - top) * fv);
            }
            row[x] = uint16_t(std::lround(65535.0 * std::clamp(z, 0.0, 1.0)));
        }
    }
    return picture;
}

// Grey levels (of 255) into a 16-bit picture.
template <typename Level>
QImage levelsPicture(int width, int height, Level level)
{
    QImage picture(width, height, QImage::Format_Grayscale16);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<uint16_t *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = uint16_t(std::lround(65535.0 / 255.0 * std::clamp(level(x, y), 0.0, 255.0)));
    }
    return picture;
}

// Rolling hills from 30 to 170 grey levels, with block capitals raised 60
// levels over them: strokes with sharp sides along every direction.
inline QImage hillsPicture(int width, int height)
{
    struct Stroke {
        double x0, y0, x1, y1; // in a letter's cell, 0 to 1 across and down
    };
    // "MAZE KIT": letters of straight strokes only.
    const std::vector<std::vector<Stroke>> letters = {
        {{0, 1, 0, 0}, {0, 0, 0.5, 0.6}, {0.5, 0.6, 1, 0}, {1, 0, 1, 1}},
        {{0, 1, 0.5, 0}, {0.5, 0, 1, 1}, {0.22, 0.55, 0.78, 0.55}},
        {{0, 0, 1, 0}, {1, 0, 0, 1}, {0, 1, 1, 1}},
        {{0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0.5, 0.75, 0.5}, {0, 1, 1, 1}},
        {},
        {{0, 0, 0, 1}, {1, 0, 0, 0.55}, {0.3, 0.4, 1, 1}},
        {{0.5, 0, 0.5, 1}, {0.2, 0, 0.8, 0}, {0.2, 1, 0.8, 1}},
        {{0, 0, 1, 0}, {0.5, 0, 0.5, 1}},
    };
    // A large line of lettering and a small one, strokes a tenth of a letter's height wide.
    struct Line {
        double top, letterHeight;
    };
    const double cell = width / (letters.size() + 1.0), letterWidth = 0.6 * cell;
    std::vector<std::pair<Stroke, double>> strokes; // with half its width
    for (const Line line : {Line{0.2 * height, 0.3 * height}, Line{0.65 * height, 0.1 * height}})
        for (size_t k = 0; k < letters.size(); ++k)
            for (const Stroke &s : letters[k]) {
                const double left = (k + 0.7) * cell, w = letterWidth * line.letterHeight / (0.3 * height);
                strokes.push_back({{left + s.x0 * w, line.top + s.y0 * line.letterHeight, left + s.x1 * w,
                                    line.top + s.y1 * line.letterHeight},
                                   0.05 * line.letterHeight});
            }
    const auto inStroke = [&](double x, double y) {
        for (const auto &[s, half] : strokes) {
            const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
            const double t = std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            if (std::hypot(x - s.x0 - t * dx, y - s.y0 - t * dy) <= half)
                return true;
        }
        return false;
    };
    return levelsPicture(width, height, [&](int x, int y) {
        const double u = double(x) / width, v = double(y) / height;
        const double hills = 100.0 + 45.0 * std::sin(5.0 * u + 1.0) * std::cos(4.0 * v) + 25.0 * std::sin(7.0 * (u + v));
        return hills + (inStroke(x + 0.5, y + 0.5) ? 60.0 : 0.0);
    });
}

// Terraces 60 grey levels apart, 40 to 220 and back, in rings about a point
// off the picture: sharp steps along every direction and curvature.
inline QImage stepsPicture(int width, int height)
{
    const double ring = width / 16.0;
    return levelsPicture(width, height, [&](int x, int y) {
        const int k = int(std::hypot(x + 0.5 + 0.3 * width, y + 0.5 + 0.2 * height) / ring) % 6;
        return 40.0 + 60.0 * (k <= 3 ? k : 6 - k);
    });
}

// 0 to 40 grey levels across the picture, evenly.
inline QImage rampPicture(int width, int height)
{
    return levelsPicture(width, height, [&](int x, int) { return 40.0 * x / (width - 1); });
}

inline QImage reliefPicture(const std::string &kind, int width, int height)
{
    if (kind == "hills")
        return hillsPicture(width, height);
    if (kind == "steps")
        return stepsPicture(width, height);
    if (kind == "ramp")
        return rampPicture(width, height);
    if (kind == "smooth")
        return smoothPicture(width, height);
    if (kind == "photo")
        return photoPicture(width, height);
    if (kind == "terrain")
        return terrainPicture(width, height);
    return {};
}

// Heights from a picture's grey, 0 to 1, as 16 bits a sample give them (an
// 8-bit level v becomes v / 255 exactly).
inline std::vector<float> pictureHeights(const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale16);
    std::vector<float> heights;
    heights.reserve(size_t(grey.width()) * size_t(grey.height()));
    for (int y = 0; y < grey.height(); ++y) {
        const auto *row = reinterpret_cast<const uint16_t *>(grey.constScanLine(y));
        for (int x = 0; x < grey.width(); ++x)
            heights.push_back(float(row[x] / 65535.0));
    }
    return heights;
}
