#pragma once

// Pictures to mesh for the adaptive mesher's benches: a smooth relief and a
// fractal terrain in 16-bit grey, and a grainy 8-bit photo enlarged from the
// test corpus.

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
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

inline QImage reliefPicture(const std::string &kind, int width, int height)
{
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
