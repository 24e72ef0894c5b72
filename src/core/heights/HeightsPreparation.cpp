/*
 * Turns a picture and its levels into the prepared picture every output reads. preparedPicture
 * picks the grid from the relief's size and resolution, settles automatic levels from a grey
 * histogram, and hands back the picture itself when neither the grid nor the preparation would
 * change it. Otherwise it reads heights in place, from the picture's own samples or a bitmap
 * resampled to the grid, and preparedHeightmap copies them to floats: terraces removed, then
 * smoothing, then levels and gamma, in that order. The result is packed into a 16-bit height
 * plane, with colours kept, resampled or dropped. An allocation failure caught here ends in an
 * empty heightmap or a null picture.
 */
#include "heights/HeightsPreparation.h"

#include "picture/PictureResampling.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Below this, levels stretch nothing: a picture of one grey has no range to
// stretch over.
constexpr double narrowestLevels = 1e-6;

// The grey below which `share` of the counted samples lie, as a fraction of
// the histogram's full scale.
double percentile(const std::vector<uint64_t> &histogram, uint64_t total, double share)
{
    // With 1000 samples and share 0.005, wanted is 5; the first value whose running count passes 5
    // is returned, scaled by the top value (255 or 65535), so value 3 of 256 gives 3/255.
    const double wanted = share * double(total);
    uint64_t below = 0;
    for (size_t value = 0; value < histogram.size(); ++value) {
        below += histogram[value];
        if (double(below) > wanted)
            return double(value) / double(histogram.size() - 1);
    }
    // Reached only when the running count never passes wanted, as with a share of 1.
    return 1.0;
}

// The noise of a block of heights: Immerkaer's estimate, the mean response
// to a mask that cancels planes and gentle curves.
float estimatedGrain(const float *heights, int width, int height)
{
    // The 3x3 mask needs a cell on every side; smaller blocks report no grain, and the caller then
    // uses one grey step instead.
    if (width < 3 || height < 3)
        return 0.0f;
    double sum = 0.0;
    for (int y = 1; y + 1 < height; ++y) {
        const float *above = heights + size_t(y - 1) * size_t(width);
        const float *row = above + width;
        const float *below = row + width;
        // Each row is summed in float and the rows in double, so float rounding grows over one row
        // only.
        float rowSum = 0.0f;
        for (int x = 1; x + 1 < width; ++x) {
            // The weights 1 -2 1 / -2 4 -2 / 1 -2 1 add up to 0, so level ground and planes give
            // no response and only noise remains.
            const float response = above[x - 1] - 2.0f * above[x] + above[x + 1] - 2.0f * row[x - 1] + 4.0f * row[x] -
                                   2.0f * row[x + 1] + below[x - 1] - 2.0f * below[x] + below[x + 1];
            rowSum += std::fabs(response);
        }
        sum += double(rowSum);
    }
    const double pi = 3.14159265358979323846;
    // The sum is averaged over the interior cells only: a 5 x 5 block has 9, so the divisor is 6 x
    // 9 = 54.
    return float(std::sqrt(pi / 2.0) * sum / (6.0 * double(width - 2) * double(height - 2)));
}

// A resampled bitmap's colours as the picture keeps its pixels: words
// 0xAARRGGBB in host order. Null when there is not memory enough.
QImage imageFromBitmap(const Bitmap &bitmap)
{
    // A null image here means the pixels could not be allocated; the caller treats that as no
    // memory.
    QImage image(bitmap.width, bitmap.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    for (int y = 0; y < bitmap.height; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(image.scanLine(y));
        for (int x = 0; x < bitmap.width; ++x) {
            const uint8_t *p = bitmap.pixel(x, y);
            // The bitmap's first byte goes to the top byte of the word, its last to the bottom.
            row[x] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        }
    }
    return image;
}

} // namespace

GridSize resolutionGrid(Size pictureSize, Size reliefMillimetres, double resolutionMillimetres)
{
    // One cell a pixel to start with; a resolution of 0, below 0 or NaN keeps it.
    GridSize grid{int(pictureSize.width), int(pictureSize.height)};
    if (!(resolutionMillimetres > 0.0))
        return grid;
    const auto cells = [&](double millimetres, int pixels) {
        // The 1e-9 stops a quotient like 500.0000000001 from ceiling to 501 cells.
        const double wanted = std::ceil(millimetres / resolutionMillimetres - 1e-9);
        // Never more cells than pixels: 50 mm at 0.1 mm is 500 cells over 1000 pixels, but 300
        // over 300 pixels.
        if (!(wanted < double(pixels)))
            return pixels;
        // A relief of 0 mm or less still gets one cell.
        return std::max(1, int(wanted));
    };
    grid.width = cells(double(reliefMillimetres.width), grid.width);
    grid.height = cells(double(reliefMillimetres.height), grid.height);
    return grid;
}

HeightsPreparation settledLevels(const HeightsPreparation &preparation, const PictureLevels &levels)
{
    HeightsPreparation settled = preparation;
    if (!preparation.autoLevels)
        return settled;
    // The settled record has automatic levels off; with nothing counted it keeps the full range 0
    // to 1.
    settled.autoLevels = false;
    settled.low = 0.0;
    settled.high = 1.0;
    std::vector<uint64_t> histogram;
    uint64_t total = 0;
    // A 16-bit height plane is counted before the 8-bit pixels.
    if (!levels.heightLevels.empty()) {
        const PictureLevels::HeightLevel &base = levels.heightLevels.front();
        histogram.assign(65536, 0);
        const size_t count = size_t(base.width) * size_t(base.height);
        for (size_t k = 0; k < count; ++k)
            ++histogram[base.values[k]];
        total = count;
    } else if (!levels.levels.empty() && levels.levels.front().words) {
        const PictureLevels::Level &base = levels.levels.front();
        histogram.assign(256, 0);
        for (int y = 0; y < base.height; ++y) {
            const uint32_t *row = base.words + size_t(y) * size_t(base.wordsPerRow);
            for (int x = 0; x < base.width; ++x)
                ++histogram[(row[x] >> 8) & 0xffu]; // the green channel of 0xAARRGGBB
        }
        total = uint64_t(base.width) * uint64_t(base.height);
    }
    if (total == 0)
        return settled;
    settled.low = percentile(histogram, total, 0.005);
    settled.high = percentile(histogram, total, 0.995);
    return settled;
}

bool leavesHeightsAlone(const HeightsPreparation &preparation, unsigned greyLevels)
{
    // Levels count as a change when automatic or when either end narrows the range.
    const bool levels = preparation.autoLevels || preparation.low > 0.0 || preparation.high < 1.0;
    const bool terraces = greyLevels > 0 && preparation.removeTerraces;
    return !levels && preparation.gamma == 1.0 && !(preparation.smoothMillimetres > 0.0) && !terraces;
}

void applyTone(float *heights, size_t count, const HeightsPreparation &preparation, bool invert)
{
    // Automatic levels left unsettled are taken as none.
    double low = preparation.autoLevels ? 0.0 : std::clamp(preparation.low, 0.0, 1.0);
    double high = preparation.autoLevels ? 1.0 : std::clamp(preparation.high, 0.0, 1.0);
    // A range narrower than narrowestLevels, reversed or NaN falls back to 0 to 1 rather than
    // dividing by about 0.
    if (!(high - low > narrowestLevels)) {
        low = 0.0;
        high = 1.0;
    }
    // Inverted, the top face is the dark end: the levels turn round with it.
    if (invert) {
        // Low 0.2 and high 0.9, inverted, become low 0.1 and high 0.8.
        const double turned = 1.0 - high;
        high = 1.0 - low;
        low = turned;
    }
    // A gamma of 0 or below, or not finite, is taken as 1.
    const double gamma = preparation.gamma > 0.0 && std::isfinite(preparation.gamma) ? preparation.gamma : 1.0;
    const bool stretch = low > 0.0 || high < 1.0;
    // With low 0.1 and high 0.8, scale is 1/0.7, so a height of 0.45 becomes 0.35 / 0.7 = 0.5.
    const float scale = float(1.0 / (high - low));
    const float offset = float(low);
    for (size_t k = 0; k < count; ++k) {
        float z = heights[k];
        if (stretch)
            z = std::clamp((z - offset) * scale, 0.0f, 1.0f);
        if (gamma != 1.0)
            z = float(std::pow(double(std::max(z, 0.0f)), gamma));
        heights[k] = z;
    }
}

Heightmap preparedHeightmap(const Heightmap &heights, const HeightsPreparation &preparation, bool invert,
                            unsigned greyLevels, double cellMillimetres)
{
    Heightmap prepared;
    if (isEmpty(heights))
        return prepared;
    try {
        // On failure an empty heightmap goes back, which callers read as no memory.
        prepared.heights.resize(size_t(heights.width) * size_t(heights.height));
    } catch (const std::bad_alloc &) {
        return prepared;
    }
    prepared.width = heights.width;
    prepared.height = heights.height;
    prepared.cellWidth = heights.cellWidth;
    prepared.cellHeight = heights.cellHeight;
    float *out = prepared.heights.data();
    // Whatever form the heights were held in, from here on they are one float block that each step
    // changes in place.
    for (int y = 0; y < heights.height; ++y)
        rowHeights(heights, y, 0, heights.width, out + size_t(y) * size_t(heights.width));

    try {
        // One grey step is 1/greyLevels, 1/255 for an 8-bit picture.
        if (greyLevels > 0 && preparation.removeTerraces)
            removeTerraces(out, prepared.width, prepared.height, 1.0f / float(greyLevels));
        if (preparation.smoothMillimetres > 0.0 && cellMillimetres > 0.0) {
            // The blur's width in cells: 0.5 mm over 0.1 mm cells is 5 cells.
            const double sigma = preparation.smoothMillimetres / cellMillimetres;
            if (preparation.keepEdges) {
                // Grain below a grey level is no grain: a clean picture's
                // slopes would otherwise read as edges everywhere.
                const float step = greyLevels > 0 ? 1.0f / float(greyLevels) : 1.0f / 255.0f;
                const float grain = std::max(estimatedGrain(out, prepared.width, prepared.height), step);
                smoothKeepingEdges(out, prepared.width, prepared.height, sigma, grain);
            } else {
                smoothHeights(out, prepared.width, prepared.height, sigma);
            }
        }
    } catch (const std::bad_alloc &) {
        // A step that runs out of memory leaves no half-prepared heights: the result is empty.
        return Heightmap{};
    }
    // Tone comes last, after terraces and smoothing have worked on the heights as sampled.
    applyTone(out, prepared.heights.size(), preparation, invert);
    return prepared;
}

PictureRef preparedPicture(const PictureRef &picture, const PictureLevels &levels,
                           const HeightsPreparation &preparation, bool invert, Size reliefMillimetres,
                           double resolutionMillimetres, bool colours)
{
    // A null picture or one with no content passes straight through.
    if (!picture || !hasContent(*picture))
        return picture;
    const GridSize grid = resolutionGrid(picture->size, reliefMillimetres, resolutionMillimetres);
    const bool samePixels = grid.width == int(picture->size.width) && grid.height == int(picture->size.height);
    const HeightsPreparation settled = settledLevels(preparation, levels);
    // A 16-bit height plane has no grey steps to remove (0); 8-bit pixels have 255.
    const unsigned greyLevels = picture->heights ? 0 : 255;
    if (samePixels && leavesHeightsAlone(settled, greyLevels))
        return picture;

    // An 8-bit picture resamples to 8 bits again: its terraces are whole
    // greys still, which is what their removal reads. A resample serves the
    // colours too: its heights are read in place.
    Heightmap samples = samePixels ? pictureHeightmap(*picture, invert) : Heightmap{};
    BitmapPtr resampled;
    // pictureHeightmap gives 0 x 0 on failure or for unsuitable pixels, so that case resamples
    // too, as does any grid that is not the picture's own.
    if (samples.width != grid.width || samples.height != grid.height) {
        resampled = bitmapFromImage(levels, grid.width, grid.height);
        if (!resampled)
            return nullptr;
        samples = bitmapHeightmap(*resampled, invert);
    }
    if (isEmpty(samples))
        return nullptr;
    // A cell's side is taken from the width: 50 mm over 500 cells is 0.1 mm.
    const double cellMillimetres = double(reliefMillimetres.width) / double(grid.width);
    const Heightmap prepared = preparedHeightmap(samples, settled, invert, greyLevels, cellMillimetres);
    samples = Heightmap{};
    if (isEmpty(prepared))
        return nullptr;
    // Without colours the resampled bitmap is freed before the plane is allocated, lowering peak
    // memory.
    if (!colours)
        resampled.reset();
    try {
        auto plane = std::make_shared<HeightPlane>();
        plane->width = grid.width;
        plane->height = grid.height;
        plane->values.resize(prepared.heights.size());
        for (size_t k = 0; k < prepared.heights.size(); ++k) {
            const double z = std::clamp(double(prepared.heights[k]), 0.0, 1.0);
            // Inverted, the heights are turned back into greys, so reading the plane with invert
            // gives them again; 0.5 packs to 32767.5 + 0.5 = 32768.
            plane->values[k] = uint16_t((invert ? 1.0 - z : z) * 65535.0 + 0.5);
        }
        auto out = std::make_shared<Picture>();
        out->size = Size{float(grid.width), float(grid.height)};
        // Without colours the heights are all: sharing the pixels would keep
        // the whole decoded picture alive beside them.
        if (colours && picture->pixels.width() == grid.width && picture->pixels.height() == grid.height) {
            out->pixels = picture->pixels;
        } else if (resampled && !picture->pixels.isNull()) {
            out->pixels = imageFromBitmap(*resampled);
            if (out->pixels.isNull())
                return nullptr;
        }
        out->heights = std::move(plane);
        return out;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
