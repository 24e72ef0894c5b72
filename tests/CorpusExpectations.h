#pragma once

// What the program must make of each file of the third-party picture corpus
// (tests/data/corpus) and of the inputs the fuzzers found (tests/data/crashers).

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>

enum class Outcome {
    Picture,     // decodes; right pixels where a reference is named
    Placeholder, // refused: the empty picture takes its place
    Either,      // damaged data a lenient decoder may partly show: only no crash
};

// How the reference must be turned to match the file.
enum class Turn { None, Mirror, Flip, HalfTurn };

struct CorpusRule {
    const char *pattern;   // regular expression over the path inside the corpus
    Outcome outcome;
    const char *reference; // replacement for the pattern naming the reference, or null
    Turn turn;
    int maxDifference;     // largest channel difference allowed (premultiplied 0..255)
    double meanDifference; // mean channel difference allowed
};

// Same coded data read by another decoder differs only along edges (chroma
// upsampling); a lower-quality coding of the same scene differs throughout.
constexpr double otherDecoder = 4.0;
constexpr double recoded = 8.0;

// The first matching rule applies.
inline const CorpusRule corpusRules[] = {
    // PngSuite: x* are corrupt by design (signature, IHDR, missing IDAT).
    {R"(png/pngsuite/x.*)", Outcome::Placeholder, nullptr, Turn::None, 0, 0},
    // Interlaced files and files with odd IDAT splits equal their plain twins.
    {R"(png/pngsuite/(bas|s\d\d)i(\w+)\.png)", Outcome::Picture, "png/pngsuite/\\1n\\2.png", Turn::None, 0, 0},
    {R"(png/pngsuite/oi\dn(\w+)\.png)", Outcome::Picture, "png/pngsuite/basn\\1.png", Turn::None, 0, 0},
    {R"(png/pngsuite/z0[369]n2c08\.png)", Outcome::Picture, "png/pngsuite/z00n2c08.png", Turn::None, 0, 0},
    {R"(png/pngsuite/.*)", Outcome::Picture, nullptr, Turn::None, 0, 0},
    {R"(png/pillow/(exif|icc_profile|p_trns_single|tRNS_null_1x1)\.png)", Outcome::Picture, nullptr, Turn::None, 0,
     0},
    {R"(png/(pillow|go)/.*)", Outcome::Either, nullptr, Turn::None, 0, 0},

    // Go's references were decoded by another decoder.
    {R"(jpeg/go/(video-00\d.*)\.png)", Outcome::Picture, nullptr, Turn::None, 0, 0},
    {R"(jpeg/go/video-001\.(221212|cmyk|rgb)\.jpeg)", Outcome::Picture, "jpeg/go/video-001.\\1.png", Turn::None, 255,
     otherDecoder},
    {R"(jpeg/go/video-001(\.progressive)?\.jpeg)", Outcome::Picture, "jpeg/go/video-001.png", Turn::None, 255,
     otherDecoder},
    {R"(jpeg/go/video-001\.progressive\.truncated\.jpeg)", Outcome::Picture,
     "jpeg/go/video-001.progressive.truncated.png", Turn::None, 255, otherDecoder},
    {R"(jpeg/go/video-005\.gray\.jpeg)", Outcome::Picture, "jpeg/go/video-005.gray.png", Turn::None, 255,
     otherDecoder},
    // Progressive and baseline codings of the same coefficients agree exactly.
    {R"(jpeg/go/(.*)\.progressive\.jpeg)", Outcome::Picture, "jpeg/go/\\1.jpeg", Turn::None, 0, 0},
    {R"(jpeg/go/video-001\..*\.jpeg)", Outcome::Picture, "jpeg/go/video-001.png", Turn::None, 255, recoded},
    {R"(jpeg/go/video-005\.gray\..*\.jpeg)", Outcome::Picture, "jpeg/go/video-005.gray.png", Turn::None, 255,
     recoded},
    // EXIF orientations 2 to 8 of one picture: all show it upright.
    {R"(jpeg/pillow/hopper_orientation_\d\.jpg)", Outcome::Picture, "jpeg/pillow/hopper.jpg", Turn::None, 255,
     recoded},
    {R"(jpeg/pillow/pil_sample_cmyk\.jpg)", Outcome::Picture, "jpeg/pillow/pil_sample_rgb.jpg", Turn::None, 255,
     otherDecoder},
    {R"(jpeg/libjpeg-turbo/testimg(ari|int)\.jpg)", Outcome::Picture, "jpeg/libjpeg-turbo/testorig.jpg", Turn::None,
     255, 1.0},
    // 12-bit samples: up to the system's JPEG library.
    {R"(jpeg/libjpeg-turbo/monkey12\.jpg)", Outcome::Either, nullptr, Turn::None, 0, 0},
    {R"(jpeg/(pillow/truncated_(jpeg|app14)|image-rs/regression-.*)\.jpe?g)", Outcome::Either, nullptr, Turn::None,
     0, 0},
    // Damaged EXIF, ICC or padding around good image data.
    {R"(jpeg/.*)", Outcome::Picture, nullptr, Turn::None, 0, 0},

    // TGA: every kind against the PNG written from the same picture.
    {R"(tga/pillow/common/(\w+)_(l|la|p|rgb|rgba)_(bl|tl)_(raw|rle)\.tga)", Outcome::Picture,
     "tga/pillow/common/\\1_\\2.png", Turn::None, 0, 0},
    {R"(tga/pillow/200x32_p_bl_raw_origin\.tga)", Outcome::Picture, "tga/pillow/common/200x32_p.png", Turn::None, 0,
     0},
    {R"(tga/pillow/common/.*\.png)", Outcome::Picture, nullptr, Turn::None, 0, 0},
    // One picture as 16/24/32-bit true colour and 8-bit colour-mapped, raw and RLE.
    {R"(tga/truevision-suite/(utc16|utc32|ctc24|ucm8|ccm8)\.tga)", Outcome::Picture,
     "tga/truevision-suite/utc24.tga", Turn::None, 0, 0},
    {R"(tga/pillow/p_16\.tga)", Outcome::Picture, "tga/truevision-suite/utc24.tga", Turn::None, 0, 0},
    {R"(tga/truevision-suite/cbw8\.tga)", Outcome::Picture, "tga/truevision-suite/ubw8.tga", Turn::None, 0, 0},
    {R"(tga/truevision-suite/b5-(cmap|unused-cmap)\.tga)", Outcome::Picture, "tga/truevision-suite/b5-noattrib.tga",
     Turn::None, 0, 0},
    // The same pixel data stored from each corner.
    {R"(tga/truevision-suite/bottom_right\.tga)", Outcome::Picture, "tga/truevision-suite/bottom_left.tga",
     Turn::Mirror, 0, 0},
    {R"(tga/truevision-suite/top_left\.tga)", Outcome::Picture, "tga/truevision-suite/bottom_left.tga", Turn::Flip,
     0, 0},
    {R"(tga/truevision-suite/top_right\.tga)", Outcome::Picture, "tga/truevision-suite/bottom_left.tga",
     Turn::HalfTurn, 0, 0},
    {R"(tga/pillow/rgb32rle_bottom_right\.tga)", Outcome::Picture, "tga/pillow/rgb32rle.tga", Turn::Mirror, 0, 0},
    {R"(tga/pillow/rgb32rle_top_right\.tga)", Outcome::Picture, "tga/pillow/rgb32rle.tga", Turn::HalfTurn, 0, 0},
    // A header with no data, data cut short, and fuzzer-found headers that
    // promise more than the file holds or name no valid kind.
    {R"(tga/pillow/(p_8|cross_scan_line_truncated)\.tga)", Outcome::Placeholder, nullptr, Turn::None, 0, 0},
    {R"(tga/image-rs-regression/.*)", Outcome::Placeholder, nullptr, Turn::None, 0, 0},
    {R"(tga/.*)", Outcome::Picture, nullptr, Turn::None, 0, 0},

    {R"(crashers/.*)", Outcome::Either, nullptr, Turn::None, 0, 0},
};

inline QString corpusDir()
{
    return QStringLiteral(CORPUS_DIR);
}

inline QString crashersDir()
{
    return QStringLiteral(SOURCE_DIR "/tests/data/crashers");
}

// Full path of a name inside the corpus ("crashers/..." for a crasher).
inline QString corpusPath(const QString &name)
{
    if (name.startsWith(QLatin1String("crashers/")))
        return crashersDir() + name.mid(8);
    return corpusDir() + QLatin1Char('/') + name;
}

// Every picture file of the corpus and every crasher, by name, sorted.
inline QStringList corpusPictures()
{
    QStringList names;
    QDirIterator pictures(corpusDir(), {"*.jpg", "*.jpeg", "*.png", "*.tga"}, QDir::Files,
                          QDirIterator::Subdirectories);
    while (pictures.hasNext())
        names << QDir(corpusDir()).relativeFilePath(pictures.next());
    QDirIterator crashers(crashersDir(), QDir::Files);
    while (crashers.hasNext())
        names << QStringLiteral("crashers/") + QFileInfo(crashers.next()).fileName();
    names.sort();
    return names;
}

struct Expectation {
    const CorpusRule *rule = nullptr;
    QString reference; // name of the reference file, or empty
};

inline Expectation expectationFor(const QString &name)
{
    for (const CorpusRule &rule : corpusRules) {
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(QString::fromLatin1(rule.pattern)));
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        Expectation expectation{&rule, {}};
        if (rule.reference) {
            expectation.reference = QString::fromLatin1(rule.reference);
            for (int n = pattern.captureCount(); n >= 1; n--)
                expectation.reference.replace(QStringLiteral("\\%1").arg(n), match.captured(n));
        }
        return expectation;
    }
    return {};
}
