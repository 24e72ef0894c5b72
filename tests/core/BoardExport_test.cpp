/*
 * Tests the export of a relief board, a solid whose top is carved from a picture's grey levels, to
 * binary STL, OBJ and 3MF files. The helpers make grey pictures (flat, gradient, wrapping ramp or
 * seeded noise) and a BoardShape. solidOf turns them into a BoardSolid through makeBoardSolid, and
 * writeFile, writeBoardFile or exportBoard writes it into a temporary folder. Each test then reads
 * the file back and checks counts, sizes, volumes and closed topology worked out from the shape.
 * The readers are raw STL parsing, a line-by-line OBJ parser, a libzip and QXmlStreamReader 3MF
 * reader, or the runAdmesh and topSurfaceAt helpers. Other tests write to a full device or cancel
 * through the progress callback, and check that an earlier file at the path is left as it was.
 */
#include "picture/PictureLoading.h"
#include "solid/BoardExport.h"
#include "solid/BoardSolid.h"
#include "solid/SolidWriters.h"
#include "picture/PictureLoading.h"
#include "SurfaceRaster.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <utility>

namespace {

// Wraps an image as a shared Picture whose size is the image's pixel count on each side. The
// pixels are converted to premultiplied ARGB32 whatever the source format, so every test picture
// reaches the solid code in one pixel layout.
PictureRef pictureOf(const QImage &image)
{
    auto picture = std::make_shared<Picture>();
    picture->pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    picture->size = Size{float(image.width()), float(image.height())};
    return picture;
}

// A uniform picture: every pixel has the same grey, so the relief it gives is a flat plane at one
// height.
PictureRef greyPicture(int width, int height, int grey)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(grey, grey, grey));
    return pictureOf(image);
}

// Column i has grey level i: a relief falling linearly across the picture.
PictureRef gradientPicture(int height)
{
    // 256 columns give each grey from 0 to 255 exactly one column; the height only repeats
    // identical rows.
    QImage image(256, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 256; ++x)
            image.setPixel(x, y, qRgb(x, x, x));
    return pictureOf(image);
}

// Grey levels rising in steps of 13 across and 5 down, wrapping at 256.
PictureRef rampPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Example: pixel (20, 3) gets (260 + 15) % 256 = 19, so the ramp falls back near black
            // after each wrap and the relief has straight slopes broken by cliffs.
            const int grey = (x * 13 + y * 5) % 256;
            image.setPixel(x, y, qRgb(grey, grey, grey));
        }
    return pictureOf(image);
}

PictureRef noisePicture(int width, int height, unsigned seed)
{
    // A seeded Mersenne Twister gives the same picture for a seed on every run, so a case can rely
    // on a fixed fixture; the triangle-count test depends on seed 1 having a white pixel on its
    // edge.
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The modulo by 256 keeps each grey in the range 0 to 255.
            const int grey = int(random() % 256);
            image.setPixel(x, y, qRgb(grey, grey, grey));
        }
    return pictureOf(image);
}

// The relief height of the picture's lightest pixel.
double highest(const Picture &picture)
{
    int grey = 0;
    for (int y = 0; y < picture.pixels.height(); ++y)
        for (int x = 0; x < picture.pixels.width(); ++x)
            grey = std::max(grey, qGreen(picture.pixels.pixel(x, y)));
    // Scaled to 0..1, so white (255) is 1.0. The cast through float keeps the height at single
    // precision, as the expected sizes compare against it with a relative tolerance.
    return double(float(grey / 255.0));
}

BoardShape boardOf(float width, float height, float thickness = 0.75f, float border = 1.0f, float depth = 0.5f)
{
    BoardShape shape;
    shape.relief = Size{width, height};
    shape.thickness = thickness;
    shape.border = border;
    shape.depth = depth;
    return shape;
}

// One cell per picture pixel: the heightmap is the picture itself.
GridSize pixelGrid(const Picture &picture)
{
    // Asking for width × height cells gives one cell per pixel, as the grid test shows: 307200
    // cells on a 640 × 480 picture gives a 640 × 480 grid.
    return exportGrid(picture.size, int(picture.size.width * picture.size.height), 22000);
}

BoardSolid solidOf(const PictureRef &picture, const BoardShape &shape, const ReliefMeshing &meshing,
                   LengthUnit unit = LengthUnit::Millimetres, FloorRule rule = FloorRule::Refuse)
{
    // Records a test failure with the refusal reason when makeBoardSolid returns no solid.
    BoardSolidResult result = makeBoardSolid(picture, shape, meshing, unit, rule);
    EXPECT_TRUE(result.solid) << result.failure.toStdString();
    return std::move(*result.solid);
}

// The largest difference between a facet normal stored in a binary STL
// file and the unit normal of its corners, worked out in double precision.
double worstNormalError(const QString &path)
{
    QFile file(path);
    // An unreadable file counts as infinitely wrong, so any bound on the error fails.
    if (!file.open(QIODevice::ReadOnly))
        return INFINITY;
    const QByteArray bytes = file.readAll();
    double worst = 0.0;
    // Binary STL layout: an 80-byte header and a 4-byte count, then 50-byte facets of twelve
    // floats (normal, then three corners) and a 2-byte attribute. The loop stops before a
    // truncated facet.
    for (qsizetype at = 84; at + 50 <= bytes.size(); at += 50) {
        float f[12];
        std::memcpy(f, bytes.constData() + at, sizeof f);
        // The edge vectors from the first corner are taken in double, so the reference normal does
        // not carry the file's float rounding.
        const double u[3] = {double(f[6]) - f[3], double(f[7]) - f[4], double(f[8]) - f[5]};
        const double v[3] = {double(f[9]) - f[3], double(f[10]) - f[4], double(f[11]) - f[5]};
        // The cross product u × v points outward for corners listed counter-clockwise seen from
        // outside, which is the winding the stored normal must agree with.
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::fabs(n[k] / length - double(f[k])));
    }
    return worst;
}

QString writeFile(const BoardSolid &solid, const QString &path)
{
    // The format is chosen by writeBoardFile from the path. A failed write is recorded, but the
    // path is still returned so calls can chain into a reader.
    const WriteOutcome outcome = writeBoardFile(solid, path);
    EXPECT_EQ(outcome.status, WriteStatus::Written) << outcome.failure.toStdString();
    return path;
}

using IndexedTriangle = std::array<uint64_t, 3>;

// One closed surface without holes: every edge belongs to two triangles,
// once in each direction, every vertex is used, and Euler's formula holds.
void expectClosedSurface(size_t vertices, const std::vector<IndexedTriangle> &triangles)
{
    // Counts each directed edge, so an edge used twice in the same direction shows as a count of
    // 2.
    std::map<std::pair<uint64_t, uint64_t>, int> directedEdges;
    std::vector<bool> used(vertices);
    for (const IndexedTriangle &t : triangles)
        for (int k = 0; k < 3; ++k) {
            // ASSERT in a void function returns at once, so an out-of-range index is never used to
            // index `used`.
            ASSERT_LT(t[size_t(k)], vertices);
            used[size_t(t[size_t(k)])] = true;
            // Edges follow the triangle's winding: (a, b), (b, c), (c, a).
            ++directedEdges[{t[size_t(k)], t[size_t(k + 1) % 3]}];
        }
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
    for (const auto &[edge, count] : directedEdges) {
        // A count above 1 means two triangles run the edge the same way, so one of them faces the
        // wrong way or the surface is not a simple sheet there.
        EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
        // The reverse edge must also appear once, so each undirected edge is shared by exactly two
        // triangles of opposite winding.
        EXPECT_EQ(directedEdges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
    // Euler's V − E + F = 2 for one closed surface of genus zero, with E half the directed edges.
    // Example: a tetrahedron gives 4 − 6 + 4 = 2; a board with a hole through it would give 0.
    EXPECT_EQ(long(vertices) - long(directedEdges.size() / 2) + long(triangles.size()), 2);
}

// A triangle by its corners' coordinates, starting from its least corner so
// that the same triangle facing the same way reads the same.
using PlacedTriangle = std::array<float, 9>;

// Rotates the corners rather than sorting them, so the winding is kept and a triangle facing the
// other way still compares different. Example: (1,0,0), (0,0,0), (0,1,0) becomes (0,0,0), (0,1,0),
// (1,0,0).
PlacedTriangle placed(const std::array<float, 3> &a, const std::array<float, 3> &b, const std::array<float, 3> &c)
{
    const std::array<float, 3> corners[3] = {a, b, c};
    // std::array compares lexicographically by x, then y, then z; among equal corners the first
    // one wins.
    const int least = int(std::min_element(std::begin(corners), std::end(corners)) - std::begin(corners));
    PlacedTriangle triangle;
    for (int k = 0; k < 3; ++k)
        std::copy_n(corners[(least + k) % 3].begin(), 3, triangle.begin() + 3 * k);
    return triangle;
}

std::vector<PlacedTriangle> stlTriangles(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<PlacedTriangle> triangles;
    // Same 50-byte facet walk as worstNormalError, skipping the 12-byte normal and reading only
    // the three corners.
    for (qsizetype at = 84; at + 50 <= bytes.size(); at += 50) {
        std::array<float, 3> corners[3];
        std::memcpy(corners, bytes.constData() + at + 12, sizeof corners);
        triangles.push_back(placed(corners[0], corners[1], corners[2]));
    }
    // Sorting makes the list independent of facet order, so two files holding the same oriented
    // triangles compare equal.
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// A 3MF package as the zip library reads it back.
struct ThreeMfPackage {
    // Entry names in the order libzip lists them; one test compares them to an exact ordered list.
    QStringList entries;
    QByteArray contentTypes;
    QByteArray relationships;
    // The model element's namespace URI and its unit attribute, kept as written.
    QString modelNamespace;
    QString unit;
    QStringList buildTransforms; // one a build item
    // Vertices in file order; each triangle holds three indices into them, counted from 0.
    std::vector<std::array<float, 3>> vertices;
    std::vector<IndexedTriangle> triangles;

    // Expands each indexed triangle into its corner coordinates in the same normalised, sorted
    // form stlTriangles gives, so the 3MF and STL files of one solid compare directly.
    std::vector<PlacedTriangle> placedTriangles() const
    {
        std::vector<PlacedTriangle> placedOnes;
        for (const IndexedTriangle &t : triangles)
            placedOnes.push_back(placed(vertices[size_t(t[0])], vertices[size_t(t[1])], vertices[size_t(t[2])]));
        std::sort(placedOnes.begin(), placedOnes.end());
        return placedOnes;
    }
};

QByteArray zipEntry(zip_t *zip, const char *name)
{
    zip_stat_t stat;
    // The stat comes first so the entry's size is known before reading. A missing entry gives a
    // failed stat, and no file is opened.
    zip_file_t *file = zip_stat(zip, name, 0, &stat) == 0 ? zip_fopen(zip, name, 0) : nullptr;
    if (!file)
        return QByteArray();
    QByteArray bytes(qsizetype(stat.size), '\0');
    const zip_int64_t got = zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    // A missing, unopenable or short-read entry comes back empty, so content checks on it fail
    // instead of reading past the data.
    return got == zip_int64_t(stat.size) ? bytes : QByteArray();
}

ThreeMfPackage readThreeMf(const QString &path)
{
    ThreeMfPackage package;
    int error = 0;
    // ZIP_CHECKCONS has libzip check the archive's consistency when opening, so a malformed
    // package fails here with its error code.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_TRUE(zip) << "zip error " << error;
    if (!zip)
        return package;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        package.entries << QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0));
    package.contentTypes = zipEntry(zip, "[Content_Types].xml");
    package.relationships = zipEntry(zip, "_rels/.rels");
    const QByteArray model = zipEntry(zip, "3D/3dmodel.model");
    // zip_discard closes without writing back; every entry needed has already been copied out.
    zip_discard(zip);

    QXmlStreamReader xml(model);
    // Parses one attribute into a float or a uint64_t, whichever the target is, with
    // std::from_chars. The test fails unless the whole text is one number, so a missing attribute
    // (empty text) or a trailing character also fails.
    const auto number = [&xml](const char *name, auto *value) {
        const QByteArray text = xml.attributes().value(QLatin1String(name)).toLatin1();
        const auto [end, failure] = std::from_chars(text.constData(), text.constData() + text.size(), *value);
        EXPECT_TRUE(failure == std::errc() && end == text.constData() + text.size()) << text.toStdString();
    };
    // Stops at the end of the document or at the first malformed token; hasError below reports the
    // latter.
    while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        // Elements are matched by local name whatever their namespace, and the namespace is
        // recorded separately for checking.
        if (xml.name() == QLatin1String("model")) {
            package.modelNamespace = xml.namespaceUri().toString();
            package.unit = xml.attributes().value(QLatin1String("unit")).toString();
        } else if (xml.name() == QLatin1String("vertex")) {
            // Appends a vertex first and then fills it in place, so vertex indices match the order
            // of the vertex elements.
            std::array<float, 3> &v = package.vertices.emplace_back();
            number("x", &v[0]);
            number("y", &v[1]);
            number("z", &v[2]);
        } else if (xml.name() == QLatin1String("triangle")) {
            IndexedTriangle &t = package.triangles.emplace_back();
            number("v1", &t[0]);
            number("v2", &t[1]);
            number("v3", &t[2]);
        } else if (xml.name() == QLatin1String("item")) {
            package.buildTransforms << xml.attributes().value(QLatin1String("transform")).toString();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return package;
}

} // namespace

// Each case gives a picture size, a requested cell count and the grid expected back for a budget
// of 22000. A count of 0 asks for the budget's own grid. Any count at or above the pixel count
// gives one cell per pixel.
TEST(BoardExport, GridIsTheMainMeshsAtTheBudgetOrAtMostOneCellPerPixel)
{
    const Size photo{640.0f, 480.0f};
    struct Case {
        Size picture;
        int cells;
        int width, height;
    } cases[] = {
        {photo, 0, 171, 128},        // the budget's grid, as the main mesh at 22000
        {photo, 11300, 122, 92},     // an explicit count, by the same rule
        {photo, 307200, 640, 480},   // one cell per pixel
        {photo, 5000000, 640, 480},  // more than that is one per pixel
        {Size{1, 1}, 0, 148, 148},   // the budget's grid for a single pixel
        {Size{1, 1}, 100, 1, 1},
        {Size{1000, 1}, 10, 10, 1},  // never a side below 1
    };
    for (const Case &c : cases) {
        // The expected grids follow the picture's aspect within the count. Example: 171 × 128 =
        // 21888 cells for the budget of 22000, and 122 × 92 = 11224 for 11300.
        const GridSize grid = exportGrid(c.picture, c.cells, 22000);
        EXPECT_EQ(grid.width, c.width) << c.cells;
        EXPECT_EQ(grid.height, c.height) << c.cells;
    }
}

// The relief grid, the rim joined to every edge vertex, four walls and a
// bottom, with no more triangles than it takes to close them.
TEST(BoardExport, TriangleCountsAreTheReliefsAndAFewToCloseIt)
{
    // A 7 × 5 noise picture keeps the counts small enough to work out by hand.
    const PictureRef picture = noisePicture(7, 5, 1);
    const GridSize grid = pixelGrid(*picture);
    const uint64_t w = 9, h = 7; // the mesh: pixels and the ring
    // Two triangles per cell of the 9 × 7 vertex mesh: 2 × 8 × 6 = 96.
    const uint64_t relief = 2 * (w - 1) * (h - 1);

    // The cells along the outside of the mesh: 16 along the two long sides and 12 along the two
    // short ones, 28 in all.
    const uint64_t edgeCells = 2 * (w - 1) + 2 * (h - 1);

    // The rim fanned to a lip above every edge vertex, and a step of two
    // triangles down from the lip under each edge cell; an edge vertex on
    // the top face is its own lip and leaves out one triangle on each side.
    BoardShape withRim = boardOf(3.5f, 2.5f);
    BoardSolid solid = solidOf(picture, withRim, grid);
    uint64_t onTop = 0;
    for (uint64_t k = 0; k < w * h; ++k) {
        // A vertex is on the ring when it lies in the first or last row or column of the w × h
        // mesh.
        const bool ring = k < w || k >= w * (h - 1) || k % w == 0 || k % w == w - 1;
        // A relief height of exactly 1.0 means white, which lies on the top face and needs no lip
        // of its own.
        onTop += ring && solid.relief->vertices()[k].z == 1.0f;
    }
    ASSERT_GT(onTop, 0u); // the fixture has a white pixel on its edge
    // With no edge vertex on top this would be 96 + 32 + 56 + 8 + 2 = 194. Each top-face edge
    // vertex removes one triangle on each side. The 8 and 2 are the four walls and the bottom, two
    // triangles each.
    EXPECT_EQ(triangleCount(solid), relief + (edgeCells + 4) + 2 * edgeCells - 2 * onTop + 8 + 2);
    // The relief's 63 vertices, one lip per edge vertex that is not already on top, and 8 more for
    // the walls and bottom.
    EXPECT_EQ(vertexCount(solid), w * h + edgeCells - onTop + 8);

    // No rim (the slab hidden, or no border): an upright strip under each
    // edge cell, and the bottom a fan from its centre to the foot of every
    // strip.
    for (const bool slab : {false, true}) {
        BoardShape noRim = withRim;
        noRim.slab = slab;
        // The two ways of losing the rim: the slab hidden with its border kept, or the slab shown
        // with no border.
        noRim.border = slab ? 0.0f : withRim.border;
        solid = solidOf(picture, noRim, grid);
        // 96 relief triangles, 56 for the upright strips (two per edge cell) and 28 in the bottom
        // fan: 180.
        EXPECT_EQ(triangleCount(solid), relief + 2 * edgeCells + edgeCells);
        // The 63 relief vertices, 28 strip feet and one bottom centre: 92.
        EXPECT_EQ(vertexCount(solid), w * h + edgeCells + 1);
    }
}

struct SolidCase {
    const char *name;
    // A factory, so each case builds its own picture when the loop reaches it.
    std::function<PictureRef()> picture;
    std::function<void(BoardShape &)> change;
    // True asks exportGrid for the budget's grid instead of one cell per pixel.
    bool defaultGrid;
    LengthUnit unit;
};

// Every board comes out as one closed, outward-facing solid of the outer
// size: relief plus border on each side, by the thickness.
TEST(BoardExport, AdmeshFindsNothingToRepair)
{
    // The cases cover a flat relief, a gradient, single pixels, non-square noise, inversion, a
    // hidden slab, no border, inches at the budget, and a cut as deep as the board.
    const SolidCase cases[] = {
        {"flat grey", [] { return greyPicture(40, 30, 128); }, [](BoardShape &) {}, false, LengthUnit::Millimetres},
        {"gradient", [] { return gradientPicture(8); }, [](BoardShape &) {}, false, LengthUnit::Millimetres},
        {"one pixel", [] { return greyPicture(1, 1, 40); }, [](BoardShape &) {}, false, LengthUnit::Millimetres},
        {"one pixel at the budget", [] { return greyPicture(1, 1, 40); }, [](BoardShape &) {}, true,
         LengthUnit::Millimetres},
        {"non-square noise", [] { return noisePicture(37, 11, 2); }, [](BoardShape &) {}, false,
         LengthUnit::Millimetres},
        {"inverted noise", [] { return noisePicture(20, 20, 3); }, [](BoardShape &s) { s.invert = true; }, false,
         LengthUnit::Millimetres},
        {"slab hidden, noise", [] { return noisePicture(23, 17, 4); }, [](BoardShape &s) { s.slab = false; }, false,
         LengthUnit::Millimetres},
        // Edges along which the relief runs in straight ramps.
        {"slab hidden, ramps", [] { return rampPicture(60, 40); },
         [](BoardShape &s) { s.slab = false, s.thickness = 0.5f, s.depth = 0.3f; }, false, LengthUnit::Millimetres},
        {"slab hidden, one pixel", [] { return greyPicture(1, 1, 200); }, [](BoardShape &s) { s.slab = false; },
         false, LengthUnit::Millimetres},
        {"no border", [] { return noisePicture(12, 9, 5); }, [](BoardShape &s) { s.border = 0.0f; }, false,
         LengthUnit::Millimetres},
        {"inches, at the budget", [] { return noisePicture(300, 200, 6); }, [](BoardShape &) {}, true,
         LengthUnit::Inches},
        {"full depth", [] { return noisePicture(16, 16, 7); },
         [](BoardShape &s) { s.depth = 1.0f, s.thickness = 1.1f; }, false, LengthUnit::Millimetres},
    };
    QTemporaryDir folder;
    for (const SolidCase &c : cases) {
        SCOPED_TRACE(c.name);
        const PictureRef picture = c.picture();
        BoardShape shape = boardOf(6.0f, 4.0f);
        c.change(shape);
        const GridSize grid = c.defaultGrid ? exportGrid(picture->size, 0, 22000) : pixelGrid(*picture);
        const BoardSolid solid = solidOf(picture, shape, grid, c.unit);
        const QString path = writeFile(solid, folder.filePath(QString(c.name) + ".stl"));
        // runAdmesh reports on the written STL: whether repairs were needed, the facet count, the
        // bounding box and the volume.
        const AdmeshReport report = runAdmesh(path);
        EXPECT_TRUE(report.clean()) << report.text.toStdString();
        // The same facet count as the solid's own shows that no triangle was lost or added on the
        // way to the file.
        EXPECT_EQ(uint64_t(report.facets), triangleCount(solid));
        EXPECT_LT(worstNormalError(path), 1e-5);

        // The shape is in inches, so expected sizes are scaled into the file's unit.
        const double scale = unitsPerInch(c.unit);
        // A hidden slab leaves only the relief, so its border adds nothing to the outer size.
        const double border = shape.slab ? shape.border : 0.0;
        EXPECT_NEAR(report.minX, 0.0, 1e-6);
        EXPECT_NEAR(report.minY, 0.0, 1e-6);
        // Every board is placed with its lowest corner at the origin.
        EXPECT_NEAR(report.minZ, 0.0, 1e-6);
        // Without a rim the board is as high as the relief's highest point.
        const bool rim = shape.slab && shape.border > 0.0f;
        // Example: one pixel of grey 200 with the slab hidden gives 0.75 − 0.5 × (1 − 0.784) ≈
        // 0.642 inch.
        const double top = rim ? shape.thickness : shape.thickness - shape.depth * (1.0 - highest(*picture));
        const double sizes[3][2] = {{report.maxX, (6.0 + 2 * border) * scale},
                                    {report.maxY, (4.0 + 2 * border) * scale},
                                    {report.maxZ, top * scale}};
        for (const auto &size : sizes)
            EXPECT_NEAR(size[0], size[1], size[1] * 1e-4);
    }
}

// Volumes in closed form. The relief is the piecewise linear surface
// through the pixel centres, and level from the outermost centres to the
// picture's edge, where the rim steps up to the top face: at any cell count
// the cut covers the whole relief.
TEST(BoardExport, VolumeIsTheBoardsLessTheCarvedRelief)
{
    const double mm = 25.4;
    // The shape in inches; the expected volumes are worked out in cubic inches and converted at
    // the end.
    const double width = 6.0, height = 4.0, thickness = 0.75, border = 1.0, depth = 0.5;
    QTemporaryDir folder;

    struct Case {
        const char *name;
        PictureRef picture;
        bool slab;
        bool invert;
        double expected; // cubic inches
        int cells = 0;   // as exportGrid takes them; 0: one per pixel
    };
    // The cut fraction for grey 128: 1 − 128/255 ≈ 0.498, rounded through float as the heights
    // are.
    const double grey = 1.0 - double(float(128 / 255.0));
    // The uncut block: (6 + 2) × (4 + 2) × 0.75 = 36 cubic inches. The flat grey case removes 0.5
    // × 0.498 × 24 ≈ 5.98 of it.
    const double block = (width + 2 * border) * (height + 2 * border) * thickness;
    const Case cases[] = {
        {"flat grey", greyPicture(40, 30, 128), true, false, block - depth * grey * width * height},
        {"flat grey, coarse cells", greyPicture(400, 300, 128), true, false, block - depth * grey * width * height,
         48},
        {"flat grey, slab hidden", greyPicture(40, 30, 128), false, false,
         width * height * (thickness - depth * grey)},
        // The ring repeats the edge pixels: the mean cut over x is exactly
        // half the depth, either way round.
        {"gradient, slab hidden", gradientPicture(8), false, false, width * height * (thickness - depth / 2)},
        {"gradient inverted, slab hidden", gradientPicture(8), false, true, width * height * (thickness - depth / 2)},
        {"gradient", gradientPicture(8), true, false, block - depth / 2 * width * height},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoardShape shape = boardOf(float(width), float(height), float(thickness), float(border), float(depth));
        shape.slab = c.slab;
        shape.invert = c.invert;
        // A nonzero count goes through exportGrid. The coarse case meshes a 400 × 300 picture on
        // 48 cells, so the volume must not depend on the cell count.
        const GridSize grid = c.cells ? exportGrid(c.picture->size, c.cells, 22000) : pixelGrid(*c.picture);
        const BoardSolid solid = solidOf(c.picture, shape, grid);
        const AdmeshReport report = runAdmesh(writeFile(solid, folder.filePath(QString(c.name) + ".stl")));
        ASSERT_TRUE(report.clean()) << report.text.toStdString();
        // A cubic inch is 25.4³ ≈ 16387 cubic millimetres.
        const double expected = c.expected * mm * mm * mm;
        // A relative bound of 0.1% absorbs float rounding in the file and in admesh's sum.
        EXPECT_NEAR(report.volume, expected, expected * 1e-3);
    }
}

// An adaptive relief stays within its bound of the relief one vertex a
// pixel gives, at every pixel centre, as the two files themselves say; it
// closes into a solid as clean and as large, with fewer triangles.
TEST(BoardExport, AdaptiveReliefStaysWithinItsBoundAtEveryPixel)
{
    // A smooth relief of sines, and a cliff from black to white.
    QImage smooth(300, 200, QImage::Format_RGB32), cliff(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            // Greys from 127.5 − 120 = 7.5 up to 247.5, so the sines never clip at black or white.
            const int grey = int(std::lround(127.5 + 120 * std::sin(x / 23.0) * std::cos(y / 31.0)));
            smooth.setPixel(x, y, qRgb(grey, grey, grey));
        }
    // Black to the left of a slanted line, white to its right. The integer division moves the
    // cliff one pixel right every third row, from x = 100 at the top to 133 at the bottom.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            cliff.setPixel(x, y, x < 100 + y / 3 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const PictureRef photo = loadPicture(QStringLiteral(CORPUS_DIR "/jpeg/go/video-001.jpeg")).picture;
    // A picture that failed to load would have null pixels, and the photo cases would then mean
    // nothing.
    ASSERT_FALSE(photo->pixels.isNull());
    // The smooth relief as a 16-bit depth map, through a PNG file.
    QImage wide(300, 200, QImage::Format_Grayscale16);
    for (int y = 0; y < 200; ++y) {
        auto *line = reinterpret_cast<quint16 *>(wide.scanLine(y));
        for (int x = 0; x < 300; ++x)
            line[x] = quint16(std::lround(32767.5 + 30000 * std::sin(x / 23.0) * std::cos(y / 31.0)));
    }
    // Encoding to PNG in memory and decoding again takes the depth map through the same loading
    // path as a file.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wide.save(&buffer, "PNG"));
    const PictureRef smoothDepthMap = decodePicture(png).picture;
    // A 16-bit greyscale picture must decode with its own heights.
    ASSERT_TRUE(smoothDepthMap->heights);

    struct Case {
        const char *name;
        PictureRef picture;
        std::function<void(BoardShape &)> change;
        // A 0 falls back to halfGreyLevel for the shape in millimetres. With a depth of 0.5 inch,
        // one grey level is 12.7 / 255 ≈ 0.050 mm, the bound the smooth case uses.
        double maxError = 0.0; // mm; 0: half a grey level
        // Example: the ramps case needs the adaptive solid to have at most half the grid solid's
        // triangles.
        double fewerBy = 1.0;  // at least this many times fewer triangles than the grid
    };
    const auto asIs = [](BoardShape &) {};
    const Case cases[] = {
        {"noise", noisePicture(61, 47, 8), asIs},
        {"ramps, a coarse bound", rampPicture(120, 90), asIs, 0.3, 2.0},
        {"photo", photo, asIs},
        {"photo inverted, slab hidden", photo, [](BoardShape &s) { s.invert = true, s.slab = false; }, 0.1},
        // Within a whole grey level the picture's own steps are smoothed over.
        {"smooth", pictureOf(smooth), asIs, 12.7 / 255, 10.0},
        {"smooth, 16 bits", smoothDepthMap, asIs, 0.0, 10.0},
        // Upright walls of a full inch on a large board.
        {"cliff", pictureOf(cliff), [](BoardShape &s) { s.relief = Size{40.0f, 20.0f}, s.depth = 1.0f, s.thickness = 1.2f; }},
    };
    QTemporaryDir folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoardShape shape = boardOf(6.0f, 4.0f);
        c.change(shape);
        const ErrorBound bound = c.maxError > 0.0 ? ErrorBound{c.maxError} : halfGreyLevel(shape, LengthUnit::Millimetres);
        // The reference solid with one vertex per pixel, against which the adaptive relief is
        // measured.
        const BoardSolid grid = solidOf(c.picture, shape, pixelGrid(*c.picture));
        // The same shape meshed adaptively: an ErrorBound instead of a grid tells makeBoardSolid
        // to place vertices only where the bound needs them.
        const BoardSolidResult adaptive = makeBoardSolid(c.picture, shape, bound, LengthUnit::Millimetres,
                                                         FloorRule::Refuse);
        ASSERT_TRUE(adaptive.solid) << adaptive.failure.toStdString();
        // Scaling the adaptive count by fewerBy shows the reduction; a fewerBy of 1 only asks for
        // no more triangles than the grid.
        EXPECT_LE(double(triangleCount(*adaptive.solid)) * c.fewerBy, double(triangleCount(grid)));

        const QString gridPath = writeFile(grid, folder.filePath(QString(c.name) + " grid.stl"));
        const QString adaptivePath = writeFile(*adaptive.solid, folder.filePath(QString(c.name) + ".stl"));
        const AdmeshReport gridReport = runAdmesh(gridPath), report = runAdmesh(adaptivePath);
        EXPECT_TRUE(report.clean()) << report.text.toStdString();
        // The outer box must match the grid solid's to 1e-4 mm, so the adaptive mesh neither grows
        // nor shrinks the board.
        for (const auto &[mine, its] : {std::pair{report.maxX, gridReport.maxX}, std::pair{report.maxY, gridReport.maxY},
                                        std::pair{report.maxZ, gridReport.maxZ}, std::pair{report.minZ, gridReport.minZ}})
            EXPECT_NEAR(mine, its, 1e-4);

        // The pixel centres are the grid's columns and rows inside its ring.
        std::vector<double> xs, ys;
        // The first and last columns and rows are the ring, which has no pixel centre of its own,
        // so they are skipped.
        for (size_t j = 1; j + 1 < grid.rowY.size(); ++j)
            for (size_t i = 1; i + 1 < grid.columnX.size(); ++i) {
                xs.push_back(grid.columnX[i]);
                ys.push_back(grid.rowY[j]);
            }
        // topSurfaceAt gives the height of the top surface read from each STL file at the given
        // points.
        const std::vector<double> exact = topSurfaceAt(*readBinaryStl(gridPath), xs, ys);
        const std::vector<double> meshed = topSurfaceAt(*readBinaryStl(adaptivePath), xs, ys);
        double worst = 0.0;
        for (size_t k = 0; k < xs.size(); ++k)
            worst = std::max(worst, std::isnan(meshed[k]) ? INFINITY : std::fabs(meshed[k] - exact[k]));
        EXPECT_LE(worst, bound.maxError);
    }
}

// A relief deeper than the board leaves a floor of at least 1 mm, or none.
TEST(BoardExport, FloorRuleRefusesOrLowersTheBottom)
{
    // Seeded noise almost surely holds a black pixel, so the deepest cut is about the full depth.
    const PictureRef picture = noisePicture(30, 20, 8);
    const GridSize grid = pixelGrid(*picture);
    struct Case {
        float thickness, depth;
        bool slab;
    } cases[] = {
        {0.75f, 0.9f, true},   // deeper than the board
        {0.5f, 0.5f, true},    // down to the bottom
        {0.5f, 0.49f, false},  // 0.01 in (0.254 mm) left
        {0.0f, 0.0f, true},    // no board at all
        {-1.0f, 0.3f, false},  // a negative thickness
    };
    QTemporaryDir folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.thickness);
        // A 3 × 2 inch board with a half-inch border; each case changes only thickness, depth and
        // slab.
        BoardShape shape = boardOf(3.0f, 2.0f, c.thickness, 0.5f, c.depth);
        shape.slab = c.slab;
        const BoardSolidResult refused = makeBoardSolid(picture, shape, grid, LengthUnit::Millimetres,
                                                        FloorRule::Refuse);
        // Each case leaves less than the 1 mm floor, so Refuse gives no solid, marks it as cutting
        // through and names the floor in its reason.
        EXPECT_FALSE(refused.solid);
        EXPECT_TRUE(refused.cutsThrough);
        EXPECT_TRUE(refused.failure.contains("floor")) << refused.failure.toStdString();

        // LowerBottom builds the solid anyway with the bottom lowered to keep a floor.
        const BoardSolid lowered = solidOf(picture, shape, grid, LengthUnit::Millimetres, FloorRule::LowerBottom);
        EXPECT_TRUE(lowered.bottomLowered);
        float lowest = 1.0f;
        // The relief heights run from 0 (deepest) to 1 (top face), so the lowest one gives the
        // deepest cut.
        for (int k = 0; k < lowered.relief->width * lowered.relief->height; ++k)
            lowest = std::min(lowest, lowered.relief->vertices()[k].z);
        // Example: a lowest height of 0 with a depth of 0.9 inch gives a cut of 22.86 mm.
        const double deepest = (1.0 - lowest) * c.depth * 25.4;
        // The lowered board is exactly the deepest cut plus a 1 mm floor high. With no thickness
        // and no depth it is just the 1 mm floor.
        EXPECT_NEAR(lowered.size.z, deepest + 1.0, 1e-4);
        const AdmeshReport report = runAdmesh(writeFile(lowered, folder.filePath("lowered.stl")));
        EXPECT_TRUE(report.clean()) << report.text.toStdString();
        EXPECT_NEAR(report.maxZ, deepest + 1.0, 1e-4 * (deepest + 1.0));
    }

    // Exactly the minimum floor is enough.
    BoardShape enough = boardOf(3.0f, 2.0f, 0.5f + float(1.0 / 25.4), 0.5f, 0.5f);
    const PictureRef black = greyPicture(4, 4, 0);
    const BoardSolidResult kept = makeBoardSolid(black, enough, pixelGrid(*black), LengthUnit::Millimetres,
                                                 FloorRule::Refuse);
    ASSERT_TRUE(kept.solid) << kept.failure.toStdString();
    EXPECT_FALSE(kept.solid->bottomLowered);
}

TEST(BoardExport, RefusesWhatCannotBeABoard)
{
    const PictureRef picture = greyPicture(4, 4, 100);
    // A picture with a size but a null image and no heights.
    const PictureRef placeholder = std::make_shared<Picture>(Picture{Size{128, 128}, QImage(), nullptr});
    struct Case {
        const char *name;
        PictureRef picture;
        std::function<void(BoardShape &)> change;
        const char *says;
    } cases[] = {
        {"placeholder", placeholder, [](BoardShape &) {}, "no picture"},
        {"no width", picture, [](BoardShape &s) { s.relief.width = 0.0f; }, "width and height"},
        {"NaN height", picture, [](BoardShape &s) { s.relief.height = NAN; }, "width and height"},
        {"NaN thickness", picture, [](BoardShape &s) { s.thickness = NAN; }, "thickness"},
        {"negative border", picture, [](BoardShape &s) { s.border = -0.5f; }, "border"},
        {"negative depth", picture, [](BoardShape &s) { s.depth = -0.1f; }, "depth"},
    };
    for (const Case &c : cases) {
        BoardShape shape = boardOf(2.0f, 2.0f);
        c.change(shape);
        // LowerBottom is used so the floor rule cannot be the reason for a refusal; only the bad
        // input is.
        const BoardSolidResult result = makeBoardSolid(c.picture, shape, GridSize{4, 4}, LengthUnit::Millimetres,
                                                       FloorRule::LowerBottom);
        EXPECT_FALSE(result.solid) << c.name;
        // Each refusal must name what is wrong in its failure text.
        EXPECT_TRUE(result.failure.contains(c.says)) << c.name << ": " << result.failure.toStdString();
    }
}

// Shared vertices: every edge of the OBJ file belongs to exactly two faces,
// once in each direction, and every vertex is used; on a grid and
// adaptively, and where the picture's edge lies on the top face.
TEST(BoardExport, ObjEdgesAreEachSharedByTwoFaces)
{
    QTemporaryDir folder;
    // White puts the picture's whole edge on the top face, where the rim vertices coincide with
    // the relief's, so sharing them there must still close the surface.
    for (const auto &[name, picture] : {std::pair{"noise", noisePicture(19, 13, 9)},
                                        std::pair{"white", greyPicture(19, 13, 255)}})
    for (const bool slab : {true, false})
    for (const bool adaptive : {false, true}) {
        SCOPED_TRACE(std::string(name) + (slab ? ", slab" : "") + (adaptive ? ", adaptive" : ""));
        BoardShape shape = boardOf(4.0f, 3.0f);
        shape.slab = slab;
        const BoardSolid solid =
            solidOf(picture, shape, adaptive ? ReliefMeshing(ErrorBound{0.3}) : ReliefMeshing(pixelGrid(*picture)));
        QFile file(writeFile(solid, folder.filePath("board.obj")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));

        std::vector<std::array<double, 3>> vertices;
        std::vector<IndexedTriangle> faces;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Fields are split on single spaces. A face written as "v/vt" would parse to index 0
            // and fail the lower bound below.
            const QList<QByteArray> fields = line.split(' ');
            if (fields.first() == "v") {
                ASSERT_EQ(fields.size(), 4);
                vertices.push_back({fields[1].toDouble(), fields[2].toDouble(), fields[3].toDouble()});
            } else if (fields.first() == "f") {
                ASSERT_EQ(fields.size(), 4);
                IndexedTriangle &face = faces.emplace_back();
                for (int k = 0; k < 3; ++k) {
                    // OBJ indices count from 1, so they are checked against 1 and the vertices
                    // read so far, then shifted to count from 0.
                    const long index = fields[k + 1].toLong();
                    ASSERT_GE(index, 1);
                    ASSERT_LE(index, long(vertices.size())) << "a face names only vertices before it";
                    face[size_t(k)] = uint64_t(index - 1);
                }
            } else {
                // Anything that is neither a vertex nor a face must be a comment or blank; the
                // text after the final newline is an empty line.
                ASSERT_TRUE(line.isEmpty() || line.startsWith('#')) << line.toStdString();
            }
        }
        // The vertex count matches the solid's, so each vertex is written exactly once and then
        // shared by index.
        EXPECT_EQ(uint64_t(vertices.size()), vertexCount(solid));
        EXPECT_EQ(uint64_t(faces.size()), triangleCount(solid));
        expectClosedSurface(vertices.size(), faces);
    }
}

// The 3MF model is the STL's solid, each vertex written once, on a grid and
// adaptively.
TEST(BoardExport, ThreeMfHoldsTheStlsTrianglesOnSharedVertices)
{
    QTemporaryDir folder;
    // With a rim, with no border, and with the slab hidden, each meshed by grid and adaptively.
    const std::pair<const char *, std::function<void(BoardShape &)>> cases[] = {
        {"rim", [](BoardShape &) {}},
        {"no border", [](BoardShape &s) { s.border = 0.0f; }},
        {"slab hidden", [](BoardShape &s) { s.slab = false; }},
    };
    for (const auto &[name, change] : cases)
    for (const bool adaptive : {false, true}) {
        SCOPED_TRACE(std::string(name) + (adaptive ? ", adaptive" : ""));
        const PictureRef picture = noisePicture(19, 13, 12);
        BoardShape shape = boardOf(4.0f, 3.0f);
        change(shape);
        const BoardSolid solid =
            solidOf(picture, shape, adaptive ? ReliefMeshing(ErrorBound{0.3}) : ReliefMeshing(pixelGrid(*picture)));
        const ThreeMfPackage package = readThreeMf(writeFile(solid, folder.filePath("board.3mf")));
        // Exactly these three entries, in this order: the content types, the package relationships
        // and the model.
        EXPECT_EQ(package.entries, (QStringList{"[Content_Types].xml", "_rels/.rels", "3D/3dmodel.model"}));
        EXPECT_EQ(uint64_t(package.vertices.size()), vertexCount(solid));
        // Collapsing the vertices into a set shows that no coordinate triple was written twice.
        EXPECT_EQ(std::set(package.vertices.begin(), package.vertices.end()).size(), package.vertices.size())
            << "each point once";
        expectClosedSurface(package.vertices.size(), package.triangles);
        // The triangles are compared with exact float equality. The coordinates written as text in
        // the 3MF file must therefore read back as the same floats the binary STL holds.
        EXPECT_EQ(package.placedTriangles(), stlTriangles(writeFile(solid, folder.filePath("board.stl"))));
    }
}

// Slicers take a 3MF file's millimetres and its build transform at their
// word: a board asked for in inches is converted, never scaled there.
TEST(BoardExport, ThreeMfIsInMillimetresWithAnIdentityBuild)
{
    QTemporaryDir folder;
    const PictureRef picture = noisePicture(30, 20, 13);
    const BoardShape shape = boardOf(3.0f, 2.0f);
    // Writes the same board to the named file in the given unit, fails the test unless it is
    // written, and returns the outcome.
    const auto exported = [&](LengthUnit unit, const QString &name) {
        const BoardExportOutcome outcome =
            exportBoard(picture, shape, pixelGrid(*picture), unit, FloorRule::Refuse, folder.filePath(name));
        EXPECT_EQ(outcome.status, WriteStatus::Written) << outcome.failure.toStdString();
        return outcome;
    };
    const BoardExportOutcome inches = exported(LengthUnit::Inches, "inches.3mf");
    const BoardExportOutcome millimetres = exported(LengthUnit::Millimetres, "millimetres.3mf");
    // Asked for inches, the 3MF export reports millimetres, the unit it actually wrote.
    EXPECT_EQ(inches.unit, LengthUnit::Millimetres);
    // The outer width is 3 + 2 × 1 border = 5 inches, which is 127 mm.
    EXPECT_FLOAT_EQ(inches.size.x, 5.0f * 25.4f);
    EXPECT_EQ(exported(LengthUnit::Inches, "inches.stl").unit, LengthUnit::Inches) << "STL keeps the unit asked for";

    QFile inchFile(folder.filePath("inches.3mf")), millimetreFile(folder.filePath("millimetres.3mf"));
    ASSERT_TRUE(inchFile.open(QIODevice::ReadOnly) && millimetreFile.open(QIODevice::ReadOnly));
    // Converting inches to millimetres must give the very bytes a millimetre export gives.
    EXPECT_EQ(inchFile.readAll(), millimetreFile.readAll()) << "the same board, byte for byte";

    const ThreeMfPackage package = readThreeMf(folder.filePath("inches.3mf"));
    EXPECT_EQ(package.modelNamespace, QStringLiteral("http://schemas.microsoft.com/3dmanufacturing/core/2015/02"));
    EXPECT_EQ(package.unit, QStringLiteral("millimeter"));
    // A 3MF transform lists 12 numbers: three rows of the 3 × 3 matrix, then the translation. This
    // one is the identity with no offset, so a slicer leaves the model as written.
    EXPECT_EQ(package.buildTransforms, QStringList{"1 0 0 0 1 0 0 0 1 0 0 0"});
    EXPECT_TRUE(package.contentTypes.contains(
        R"(Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml")"));
    EXPECT_TRUE(package.relationships.contains(R"(Target="/3D/3dmodel.model")"));
    float highestX = 0.0f;
    for (const auto &v : package.vertices)
        highestX = std::max(highestX, v[0]);
    EXPECT_FLOAT_EQ(highestX, 5.0f * 25.4f);
}

// A 3MF file fails where an STL file would, in the same words, and leaves
// nothing behind.
TEST(BoardExport, ThreeMfFailsAsTheStlDoes)
{
    QTemporaryDir folder;
    const PictureRef picture = noisePicture(30, 20, 14);
    const BoardSolid solid = solidOf(picture, boardOf(3.0f, 2.0f), pixelGrid(*picture));
    // Folders named as the target files, so a write aimed at the path finds a directory there.
    QDir(folder.path()).mkdir("folder.stl");
    QDir(folder.path()).mkdir("folder.3mf");
    // A plain file, so the path "file/board" has a file where a folder is needed.
    QFile old(folder.filePath("file"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old board");
    old.close();
    // A missing parent folder, a parent that is a file, a target that is a folder, and /dev/full,
    // whose writes fail for lack of space.
    for (const QString &name : {folder.filePath("missing/board"), folder.filePath("file/board"),
                                folder.filePath("folder"), QStringLiteral("/dev/full")}) {
        SCOPED_TRACE(name.toStdString());
        // The device path takes no suffix, so the format is given explicitly. The empty braces
        // mean no progress callback.
        const WriteOutcome stl = writeBoardFile(solid, name + (name.startsWith("/dev") ? "" : ".stl"), {},
                                                SolidFormat::Stl);
        const WriteOutcome threeMf = writeBoardFile(solid, name + (name.startsWith("/dev") ? "" : ".3mf"), {},
                                                    SolidFormat::ThreeMf);
        EXPECT_EQ(stl.status, WriteStatus::Failed);
        EXPECT_EQ(threeMf.status, WriteStatus::Failed);
        EXPECT_FALSE(threeMf.failure.isEmpty());
        // Both formats must fail in the same words and agree on inPlace.
        EXPECT_EQ(threeMf.failure, stl.failure);
        EXPECT_EQ(threeMf.inPlace, stl.inPlace);
    }
    // None of the failures created anything in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"file", "folder.3mf", "folder.stl"}));

    // Stopped half way, the old file stays as it was.
    const QString path = folder.filePath("file");
    int calls = 0;
    const WriteOutcome stopped = writeBoardFile(
        solid, path, [&](double fraction) { return ++calls < 5 || fraction < 0.5; }, SolidFormat::ThreeMf);
    EXPECT_EQ(stopped.status, WriteStatus::Cancelled);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old board"));
    // The Files filter lists only regular files, so the two folders do not appear; a leftover
    // temporary file would.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"file"}) << "no temporary file is left";
}

// Points in the files are the solid's: x across the picture, y up it, so the
// picture's top-left corner is at the far left, dark cut deeper than light.
TEST(BoardExport, PictureTopLeftLiesAtHighYAndLowX)
{
    // All white except a black top-left pixel, so only that pixel is cut to the full depth.
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(0, 0, 0)); // top-left black: cut deepest
    const PictureRef picture = pictureOf(image);
    // A 2 × 2 inch board, 1 inch thick with no border and a half-inch cut, meshed one vertex per
    // pixel.
    const BoardSolid solid = solidOf(picture, boardOf(2.0f, 2.0f, 1.0f, 0.0f, 0.5f), pixelGrid(*picture));
    // The relief mesh is 4 x 4; vertex (1, 1) is the top-left pixel's centre.
    const SolidPoint topLeft = reliefPoint(solid, 1 * 4 + 1);
    const SolidPoint bottomRight = reliefPoint(solid, 2 * 4 + 2);
    // The top-left pixel's centre lies half a pixel in from the left (0.5 inch) and near the top
    // at y = 1.5 inches. It is cut from the 1-inch top down to 0.5 inch.
    EXPECT_FLOAT_EQ(topLeft.x, 0.5f * 25.4f);
    EXPECT_FLOAT_EQ(topLeft.y, 1.5f * 25.4f);
    EXPECT_FLOAT_EQ(topLeft.z, 0.5f * 25.4f);
    EXPECT_FLOAT_EQ(bottomRight.x, 1.5f * 25.4f);
    EXPECT_FLOAT_EQ(bottomRight.y, 0.5f * 25.4f);
    // The white bottom-right pixel is not cut, so it stays at the full 1-inch thickness.
    EXPECT_FLOAT_EQ(bottomRight.z, 25.4f);
}

namespace {

// A device that takes `room` bytes and then fails as a full disk does.
class FullDevice : public QBuffer {
public:
    // The buffer opens for writing when constructed, so a writer can use it at once.
    explicit FullDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        // A write that would pass `room` bytes fails as a whole and writes nothing, with the error
        // string a full disk gives.
        if (pos() + length > room_) {
            setErrorString(QStringLiteral("No space left on device"));
            // Returning -1 is how QIODevice reports a failed write to its caller.
            return -1;
        }
        return QBuffer::writeData(data, length);
    }

private:
    qint64 room_;
};

} // namespace

TEST(BoardExport, WritersStopOnAFailingDeviceOrWhenTold)
{
    // A 600 × 400 picture gives a large solid: its 602 × 402 mesh alone has 2 × 601 × 401 = 482002
    // relief triangles, about 24 MB of STL.
    const PictureRef picture = noisePicture(600, 400, 10);
    const BoardSolid solid = solidOf(picture, boardOf(6.0f, 4.0f), pixelGrid(*picture));
    using Writer = WriteOutcome (*)(const BoardSolid &, QIODevice &, const WriteProgress &);
    for (Writer writer : {&writeStl, &writeObj, &writeThreeMf}) {
        // 3 MiB of room, far less than any of the three files needs, so every writer runs into the
        // full device.
        FullDevice full(3 << 20);
        WriteOutcome outcome = writer(solid, full, {});
        EXPECT_EQ(outcome.status, WriteStatus::Failed);
        // The writer passes the device's own error text on as its failure.
        EXPECT_EQ(outcome.failure, QStringLiteral("No space left on device"));

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        double last = 0.0;
        int calls = 0;
        // The callback checks that the reported fraction never decreases, and asks to stop on its
        // tenth call.
        outcome = writer(solid, buffer, [&](double fraction) {
            EXPECT_GE(fraction, last);
            last = fraction;
            return ++calls < 10;
        });
        EXPECT_EQ(outcome.status, WriteStatus::Cancelled);
        // Exactly ten calls: the writer stops at the first false and reports nothing more.
        EXPECT_EQ(calls, 10);
    }
}

TEST(BoardExport, FileIsReplacedOnlyWhenComplete)
{
    QTemporaryDir folder;
    const PictureRef picture = noisePicture(300, 300, 11);
    const BoardSolid solid = solidOf(picture, boardOf(3.0f, 3.0f), pixelGrid(*picture));
    const QString path = folder.filePath("board.stl");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old board");
    old.close();

    int calls = 0;
    // The write is cancelled on the fiftieth progress report, part way through.
    WriteOutcome outcome = writeBoardFile(solid, path, [&](double) { return ++calls < 50; });
    EXPECT_EQ(outcome.status, WriteStatus::Cancelled);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old board"));
    old.close();
    // A cancelled write leaves neither a changed file nor a temporary file beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"board.stl"}) << "no temporary file is left";

    // Told to stop from the start, an adaptive export (meshing first) is
    // cancelled and leaves the old file.
    const BoardExportOutcome stopped = exportBoard(picture, boardOf(3.0f, 3.0f), ErrorBound{0.01},
                                                   LengthUnit::Millimetres, FloorRule::Refuse, path,
                                                   [](double) { return false; });
    EXPECT_EQ(stopped.status, WriteStatus::Cancelled);
    // A cancellation is not a failure, so it carries no failure text.
    EXPECT_TRUE(stopped.failure.isEmpty());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old board"));
    old.close();

    // A missing folder, an existing file used as a folder, a suffix that is not one of the three
    // formats, and a folder path with no suffix at all.
    struct Case {
        QString path;
        const char *says;
    } failures[] = {
        {folder.filePath("missing/board.stl"), "does not exist"},
        {path + "/board.stl", "is not a folder"},
        {folder.filePath("board.ply"), ".stl, .obj or .3mf"},
        {folder.path(), ".stl, .obj or .3mf"},
    };
    for (const Case &c : failures) {
        outcome = writeBoardFile(solid, c.path);
        EXPECT_EQ(outcome.status, WriteStatus::Failed);
        EXPECT_TRUE(outcome.failure.contains(c.says)) << outcome.failure.toStdString();
    }
    // A folder whose name has a valid suffix: the format is accepted, but the target cannot be
    // replaced by a file.
    QDir(folder.path()).mkdir("board folder.stl");
    outcome = writeBoardFile(solid, folder.filePath("board folder.stl"));
    EXPECT_EQ(outcome.status, WriteStatus::Failed);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"board.stl"});

    EXPECT_EQ(writeBoardFile(solid, path).status, WriteStatus::Written);
    // A binary STL is an 84-byte header and count, then 50 bytes per triangle.
    EXPECT_EQ(QFileInfo(path).size(), qint64(84 + 50 * triangleCount(solid)));
}

// A depth map of 16 bits keeps them through the take-in, the resampling, the
// mesh and the file: the same ramp at 8 bits has no more than 256 heights.
TEST(BoardExport, SixteenBitPicturesKeepSixteenBitHeights)
{
    QTemporaryDir folder;
    // The same ramp is tried at 16 bits and again converted to 8 bits.
    const QImage ramp = greyRamp16(4096, 8);
    for (const QImage &image : {ramp, ramp.convertToFormat(QImage::Format_Grayscale8)}) {
        const bool wide = image.format() == QImage::Format_Grayscale16;
        SCOPED_TRACE(wide ? "16-bit" : "8-bit");
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
        const LoadedPicture loaded = decodePicture(png);
        ASSERT_TRUE(loaded.ok()) << loaded.failure.toStdString();
        // Only the 16-bit picture decodes with heights of its own.
        EXPECT_EQ(bool(loaded.picture->heights), wide);
        const QString path = folder.filePath(wide ? "wide.stl" : "narrow.stl");
        // 8 inches by 8/512 inches matches the picture's 4096 × 8 pixels, so each pixel is square.
        // No border, so the relief alone is measured.
        const BoardExportOutcome outcome = exportBoard(loaded.picture, boardOf(8.0f, 8.0f / 512.0f, 0.75f, 0.0f, 0.5f),
                                                       pixelGrid(*loaded.picture), LengthUnit::Millimetres,
                                                       FloorRule::Refuse, path);
        ASSERT_EQ(outcome.status, WriteStatus::Written) << outcome.failure.toStdString();
        // The ramp's cells are checked against a depth of 0.5 inch given in millimetres, 12.7.
        const RampFit fit = rampFitOfStl(path, 4096, 8, 0.5 * 25.4);
        // One pixel centre per pixel: 4096 × 8 = 32768.
        EXPECT_EQ(fit.centres, 4096 * 8);
        if (wide) {
            // More than 256 distinct heights is more than an 8-bit picture could give.
            EXPECT_GT(fit.distinctHeights, 256);
            EXPECT_LE(fit.worstLevels, 1.0);
        } else {
            EXPECT_LE(fit.distinctHeights, 256);
        }
    }
}

// A 16-bit picture taken in for its heights alone makes the very board the
// whole picture makes, however its relief is meshed.
TEST(BoardExport, HeightsAloneMakeTheSameBoards)
{
    QTemporaryDir folder;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // With a touch of colour, so that the whole picture has pixels of its own.
    QImage picture = greyRamp16(300, 200).convertToFormat(QImage::Format_RGBX64);
    picture.setPixelColor(150, 100, QColor(200, 100, 50));
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    DecodeOptions heightsOnly;
    heightsOnly.heightsOnly = true;
    const LoadedPicture whole = decodePicture(png), alone = decodePicture(png, heightsOnly);
    ASSERT_TRUE(whole.ok() && alone.ok());
    ASSERT_FALSE(whole.picture->pixels.isNull());
    // Decoded for heights alone, the picture has no pixels, only heights.
    ASSERT_TRUE(alone.picture->pixels.isNull());

    BoardShape shape = boardOf(6.0f, 4.0f);
    shape.invert = true;
    BoardShape carved = shape;
    // A default Bit set as carvedBy adds the carving case to the two meshings.
    carved.carvedBy = Bit{};
    const struct {
        const char *name;
        BoardShape shape;
        ReliefMeshing meshing;
    } cases[] = {
        {"adaptive", shape, ErrorBound{0.01}},
        {"grid", shape, GridSize{70, 45}},
        {"carved", carved, ErrorBound{0.01}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the same two files, so the comparison below always reads the current
        // case's output.
        const QString fromWhole = folder.filePath("whole.stl"), fromAlone = folder.filePath("alone.stl");
        for (const auto &[picture, path] : {std::pair{whole.picture, fromWhole}, std::pair{alone.picture, fromAlone}})
            ASSERT_EQ(exportBoard(picture, c.shape, c.meshing, LengthUnit::Millimetres, FloorRule::Refuse, path).status,
                      WriteStatus::Written);
        QFile a(fromWhole), b(fromAlone);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // A byte-for-byte comparison: the heights-only picture must give exactly the same file.
        EXPECT_TRUE(a.readAll() == b.readAll());
    }
}

TEST(BoardExport, EstimateIsWhatTheFileHolds)
{
    const PictureRef picture = noisePicture(90, 60, 3);
    const BoardShape shape = boardOf(3.0f, 2.0f);
    QTemporaryDir folder;
    struct Case {
        SolidFormat format;
        const char *name;
        ReliefMeshing meshing;
    };
    // A grid and an adaptive mesh in STL, and the adaptive mesh again in OBJ and 3MF, whose sizes
    // do not follow from the triangle count alone.
    const Case cases[] = {
        {SolidFormat::Stl, "grid.stl", GridSize{45, 30}},
        {SolidFormat::Stl, "adaptive.stl", ErrorBound{0.05}},
        {SolidFormat::Obj, "adaptive.obj", ErrorBound{0.05}},
        {SolidFormat::ThreeMf, "adaptive.3mf", ErrorBound{0.05}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        const BoardExportOutcome written =
            exportBoard(picture, shape, c.meshing, LengthUnit::Millimetres, FloorRule::Refuse, path);
        ASSERT_EQ(written.status, WriteStatus::Written);
        // The estimate is given the same inputs and the file format, with no progress callback.
        const BoardExportEstimate estimate =
            estimateBoardExport(picture, shape, c.meshing, LengthUnit::Millimetres, FloorRule::Refuse, c.format, {});
        EXPECT_TRUE(estimate.failure.isEmpty()) << estimate.failure.toStdString();
        EXPECT_EQ(estimate.triangles, written.triangles);
        // The estimate must give the file's exact size in bytes, not an approximation.
        EXPECT_EQ(estimate.bytes, uint64_t(QFileInfo(path).size()));
    }
    // No board, no estimate: the reason instead.
    const BoardExportEstimate none = estimateBoardExport(picture, boardOf(0.0f, 0.0f), ErrorBound{0.05},
                                                         LengthUnit::Millimetres, FloorRule::Refuse,
                                                         SolidFormat::Stl, {});
    EXPECT_FALSE(none.failure.isEmpty());
    EXPECT_EQ(none.bytes, 0u);
}
