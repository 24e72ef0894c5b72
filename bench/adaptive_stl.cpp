// The adaptive mesher alone, process to process, for the comparison with a
// peer mesher (bench/adaptive_peer.sh) until the program's export takes
// `--max-error`:
//   adaptive_stl make smooth|photo|terrain WIDTH HEIGHT OUT.png
//   adaptive_stl mesh IN.png OUT.stl MAX_ERROR ZSCALE
//       the top surface as a binary STL in the peer's frame: x, y in pixels
//       with y up (pixel (i, j) at x = i, y = height - 1 - j), z the height
//       (0 to 1) times ZSCALE; prints the triangle count
//   adaptive_stl check IN.png FILE.stl ZSCALE
//       the largest vertical distance, in heights (0 to 1), between the
//       picture and the file's highest surface over every pixel centre
// and for the fidelity bench (bench/prepared_peer.sh), which hands both
// programs an 8-bit picture with grain and compares their files with the
// 16-bit truth:
//   adaptive_stl make hills|steps|ramp W H OUT.png    (the truths)
//   adaptive_stl grain IN.png OUT.png SIGMA SEED
//       IN's grey as 8 bits, with Gaussian grain of SIGMA grey levels added
//       (rounded, clamped)
//   adaptive_stl fidelity TRUTH.png FILE.stl X0 DX Z0 DZ
//       the file's highest surface over every pixel centre, pixel (i, j) at
//       x = X0 + i DX, y = X0 + (height - 1 - j) DX, its height (z - Z0) / DZ
//       from 0 to 1, against the truth: prints the upward-facing triangles,
//       the RMS error in grey levels (of 255) over the whole picture, within
//       three pixels of a step (a jump of more than 10 grey levels between
//       neighbours in the truth) and away from them, and the largest error

#include "adaptive/AdaptiveMesh.h"

#include "ReliefPictures.h"
#include "SurfaceRaster.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: adaptive_stl make KIND W H OUT.png | mesh IN.png OUT.stl E Z | check IN.png FILE.stl Z"
                         " | grain IN.png OUT.png SIGMA SEED | fidelity TRUTH.png FILE.stl X0 DX Z0 DZ\n");
    return 2;
}

bool writeStl(const QString &path, const AdaptiveMesh &mesh, const std::vector<float> &heights, int width, int height,
              float zScale)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    char header[84] = {};
    const uint32_t count = uint32_t(mesh.triangles.size() / 3);
    std::memcpy(header + 80, &count, 4);
    file.write(header, sizeof header);
    std::vector<char> chunk;
    for (size_t t = 0; t < mesh.triangles.size(); t += 3) {
        float v[4][3];
        for (int k = 0; k < 3; ++k) {
            const AdaptivePoint p = mesh.points[mesh.triangles[t + k]];
            v[k + 1][0] = float(p.x);
            v[k + 1][1] = float(height - 1 - int(p.y));
            v[k + 1][2] = heights[size_t(p.y) * width + p.x] * zScale;
        }
        const float ux = v[2][0] - v[1][0], uy = v[2][1] - v[1][1], uz = v[2][2] - v[1][2];
        const float wx = v[3][0] - v[1][0], wy = v[3][1] - v[1][1], wz = v[3][2] - v[1][2];
        float nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        v[0][0] = nx / length;
        v[0][1] = ny / length;
        v[0][2] = nz / length;
        const size_t at = chunk.size();
        chunk.resize(at + 50);
        std::memcpy(chunk.data() + at, v, 48);
        if (chunk.size() >= (1 << 20)) {
            file.write(chunk.data(), qint64(chunk.size()));
            chunk.clear();
        }
    }
    file.write(chunk.data(), qint64(chunk.size()));
    return file.error() == QFileDevice::NoError;
}

// A picture's heights (0 to 1: 16-bit grey over 65535, 8-bit grey or the
// green byte over 255) in no more memory than the heights themselves: the
// picture is decoded into the heights' own buffer, a float's room for each
// pixel, and widened there in place, from each row's end back.
std::vector<float> readHeights(const QString &path, int *width, int *height)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (size.isEmpty() || !(depth == 8 || depth == 16 || depth == 32))
        return {};
    std::vector<float> heights(size_t(size.width()) * size_t(size.height()));
    auto *bytes = reinterpret_cast<uchar *>(heights.data());
    const qsizetype rowBytes = qsizetype(size.width()) * qsizetype(sizeof(float));
    QImage picture(bytes, size.width(), size.height(), rowBytes, format);
    if (!reader.read(&picture) || picture.constBits() != bytes)
        return {};
    for (int y = 0; y < size.height(); ++y) {
        uchar *row = bytes + y * rowBytes;
        float *out = reinterpret_cast<float *>(row);
        for (int x = size.width() - 1; x >= 0; --x) {
            if (depth == 16) {
                uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                out[x] = float(v / 65535.0);
            } else if (depth == 8) {
                out[x] = float(row[x] / 255.0);
            } else {
                QRgb v;
                std::memcpy(&v, row + 4 * x, 4);
                out[x] = float(qGreen(v) / 255.0);
            }
        }
    }
    *width = size.width();
    *height = size.height();
    return heights;
}

// The picture's grey in 8 bits with Gaussian grain, as a scanner or camera
// would hand over a smooth original.
QImage grainy(const QImage &truth, double sigma, unsigned seed)
{
    const QImage grey = truth.convertToFormat(QImage::Format_Grayscale16);
    std::mt19937 random(seed);
    std::normal_distribution<double> grain(0.0, sigma > 0.0 ? sigma : 1.0);
    QImage picture(grey.width(), grey.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const auto *in = reinterpret_cast<const uint16_t *>(grey.constScanLine(y));
        uchar *out = picture.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            out[x] = uchar(std::clamp(std::lround(in[x] * (255.0 / 65535.0) + (sigma > 0.0 ? grain(random) : 0.0)), 0L, 255L));
    }
    return picture;
}

// Pixels within `reach` pixels of a step: a jump of more than `jump` (in
// heights) to a neighbour, either side of it.
std::vector<bool> nearSteps(const std::vector<float> &heights, int width, int height, float jump, int reach)
{
    std::vector<bool> step(heights.size(), false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t k = size_t(y) * width + x;
            if (x + 1 < width && std::fabs(heights[k + 1] - heights[k]) > jump)
                step[k] = step[k + 1] = true;
            if (y + 1 < height && std::fabs(heights[k + width] - heights[k]) > jump)
                step[k] = step[k + width] = true;
        }
    std::vector<bool> near(heights.size(), false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!step[size_t(y) * width + x])
                continue;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx)
                    if (dx * dx + dy * dy <= reach * reach && x + dx >= 0 && x + dx < width && y + dy >= 0 &&
                        y + dy < height)
                        near[size_t(y + dy) * width + x + dx] = true;
        }
    return near;
}

// Triangles facing up: the relief's, not a solid's walls or bottom.
size_t upwardTriangles(const std::vector<Triangle3> &triangles)
{
    return size_t(std::count_if(triangles.begin(), triangles.end(), [](const Triangle3 &t) {
        const double ux = t.b.x - t.a.x, uy = t.b.y - t.a.y, wx = t.c.x - t.a.x, wy = t.c.y - t.a.y;
        const double up = ux * wy - uy * wx;
        return up > 1e-9 * (std::fabs(ux * wy) + std::fabs(uy * wx));
    }));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    if (mode == "make" && argc == 6) {
        const QImage picture = reliefPicture(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
        return !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[5])) ? 0 : 1;
    }
    if (mode == "mesh" && argc == 6) {
        int width = 0, height = 0;
        std::vector<float> heights = readHeights(QString::fromLocal8Bit(argv[2]), &width, &height);
        const Heightmap relief{width, height, 1.0, 1.0, std::move(heights)};
        if (relief.heights.empty())
            return 1;
        const auto mesh = adaptiveMesh(relief, std::strtof(argv[4], nullptr));
        if (!mesh || !writeStl(QString::fromLocal8Bit(argv[3]), *mesh, relief.heights, width, height,
                               std::strtof(argv[5], nullptr)))
            return 1;
        std::printf("triangles %zu\n", mesh->triangles.size() / 3);
        return 0;
    }
    if (mode == "check" && argc == 5) {
        int width = 0, height = 0;
        const std::vector<float> heights = readHeights(QString::fromLocal8Bit(argv[2]), &width, &height);
        const auto triangles = readBinaryStl(QString::fromLocal8Bit(argv[3]));
        if (heights.empty() || !triangles)
            return 1;
        const double zScale = std::strtod(argv[4], nullptr);
        std::vector<double> xs, ys;
        xs.reserve(heights.size());
        ys.reserve(heights.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                xs.push_back(x);
                ys.push_back(height - 1 - y);
            }
        const std::vector<double> top = topSurfaceAt(*triangles, xs, ys);
        double largest = 0.0;
        size_t uncovered = 0;
        for (size_t k = 0; k < top.size(); ++k) {
            if (std::isnan(top[k]))
                ++uncovered;
            else
                largest = std::max(largest, std::fabs(top[k] / zScale - heights[k]));
        }
        std::printf("triangles %zu largest %.9g uncovered %zu\n", triangles->size(), largest, uncovered);
        return uncovered ? 1 : 0;
    }
    if (mode == "grain" && argc == 6) {
        const QImage truth(QString::fromLocal8Bit(argv[2]));
        return !truth.isNull() && grainy(truth, std::strtod(argv[4], nullptr), unsigned(std::strtoul(argv[5], nullptr, 10)))
                                      .save(QString::fromLocal8Bit(argv[3]))
                   ? 0
                   : 1;
    }
    if (mode == "fidelity" && argc == 8) {
        int width = 0, height = 0;
        const std::vector<float> truth = readHeights(QString::fromLocal8Bit(argv[2]), &width, &height);
        const auto triangles = readBinaryStl(QString::fromLocal8Bit(argv[3]));
        if (truth.empty() || !triangles)
            return 1;
        const double x0 = std::strtod(argv[4], nullptr), dx = std::strtod(argv[5], nullptr);
        const double z0 = std::strtod(argv[6], nullptr), dz = std::strtod(argv[7], nullptr);
        std::vector<double> xs, ys;
        xs.reserve(truth.size());
        ys.reserve(truth.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                xs.push_back(x0 + x * dx);
                ys.push_back(x0 + (height - 1 - y) * dx);
            }
        const std::vector<double> top = topSurfaceAt(*triangles, xs, ys);
        const std::vector<bool> near = nearSteps(truth, width, height, 10.0f / 255.0f, 3);
        double all = 0.0, largest = 0.0, nearSum = 0.0, awaySum = 0.0;
        size_t nearCount = 0, uncovered = 0;
        for (size_t k = 0; k < top.size(); ++k) {
            if (std::isnan(top[k])) {
                ++uncovered;
                continue;
            }
            const double error = 255.0 * ((top[k] - z0) / dz - truth[k]);
            all += error * error;
            largest = std::max(largest, std::fabs(error));
            if (near[k]) {
                nearSum += error * error;
                ++nearCount;
            } else {
                awaySum += error * error;
            }
        }
        const size_t awayCount = top.size() - nearCount;
        std::printf("relief %zu rms %.4f near %.4f away %.4f largest %.4f nearpixels %zu uncovered %zu\n",
                    upwardTriangles(*triangles), std::sqrt(all / double(top.size())),
                    nearCount ? std::sqrt(nearSum / double(nearCount)) : 0.0,
                    awayCount ? std::sqrt(awaySum / double(awayCount)) : 0.0, largest, nearCount, uncovered);
        return uncovered ? 1 : 0;
    }
    return usage();
}
