#pragma once

#include "geometry/Geometry.h"
#include "geometry/MeshGrid.h"
#include "heights/Heightmap.h"
#include "picture/Picture.h"

struct PictureLevels;

// How a picture's heights are prepared before anything is made of them: the
// steps a user would otherwise take in an image editor. Greys are fractions
// of the picture's full scale (0 black, 1 white), whichever way the relief
// is inverted; lengths are millimetres on the board.
struct HeightsPreparation {
    // Greys at or below `low` are cut to full depth, at or above `high` left
    // at the top face (the other way round inverted), with the greys between
    // stretched over the depth. autoLevels: the picture's own 0.5th and
    // 99.5th percentiles stand for low and high (see settledLevels).
    bool autoLevels = false;
    double low = 0.0;
    double high = 1.0;
    // The stretched height h (0 the deepest cut, 1 the top face) becomes
    // h^gamma: above 1 the relief's middle heights sink, below 1 they rise.
    double gamma = 1.0;
    // A Gaussian's standard deviation; 0 leaves the heights as they are.
    double smoothMillimetres = 0.0;
    // With smoothing: grain is flattened, but the steps of lettering and
    // outlines are kept.
    bool keepEdges = false;
    // An 8-bit picture's grey steps, terraces on its gentle slopes, are
    // made smooth slopes, every height staying within its own grey level.
    bool removeTerraces = false;
};

// How finely the outputs sample the heights by default: 0.1 mm on the board,
// finer than any bit cuts or a nozzle lays down.
constexpr double defaultResolutionMillimetres = 0.1;

// The grid `pictureSize` pixels are sampled on over a relief of
// `reliefMillimetres`: one cell a pixel, or one a `resolutionMillimetres`
// square, whichever is coarser. A resolution of 0 or below: one a pixel.
GridSize resolutionGrid(Size pictureSize, Size reliefMillimetres, double resolutionMillimetres);

// `preparation` with automatic levels settled from the picture's grey
// histogram (its 0.5th and 99.5th percentiles), so that every part of the
// picture, and every output, is prepared alike; as given otherwise.
HeightsPreparation settledLevels(const HeightsPreparation &preparation, const PictureLevels &levels);

// Whether preparing leaves heights of a picture with `greyLevels` steps as
// they are: no levels, no gamma, no smoothing, and terraces kept or none to
// remove (greyLevels 0: heights of 16 bits or more). A record as it is made
// (HeightsPreparation{}) leaves every picture alone.
bool leavesHeightsAlone(const HeightsPreparation &preparation, unsigned greyLevels);

// The heights prepared, held as floats, with the same cells. `heights` are
// a picture's as sampleHeight gives them (inverted or not, as `invert`
// says), resampled or not; an 8-bit picture's have `greyLevels` 255, and
// each is then some multiple of 1/255. `cellMillimetres` is a cell's side on
// the board. Levels settled beforehand (settledLevels); automatic levels
// still unsettled are taken as none. Empty when there is not memory enough.
Heightmap preparedHeightmap(const Heightmap &heights, const HeightsPreparation &preparation, bool invert,
                            unsigned greyLevels, double cellMillimetres);

// The steps preparedHeightmap takes, in its order, each on a width x height
// block of floats, rows `width` apart.

// Terraces removed: each run of equal heights on a slope (`step` apart from
// its neighbours up and down) becomes a ramp from half a step below to half
// a step above, joining the ramps beside it; heights further apart are an
// edge, and a level area away from any slope stays level.
void removeTerraces(float *heights, int width, int height, float step);

// A Gaussian blur of standard deviation `sigma` cells, at a cost per cell
// that does not grow with sigma; the edges repeat their outermost cells.
void smoothHeights(float *heights, int width, int height, double sigma);

// A blur of about `sigma` cells across level ground that stops at steps
// much taller than `grain`, the height of the picture's noise.
void smoothKeepingEdges(float *heights, int width, int height, double sigma, float grain);

// Levels and gamma on every height, mirrored for an inverted relief.
void applyTone(float *heights, size_t count, const HeightsPreparation &preparation, bool invert);

// The picture as every output reads it: its heights prepared and sampled on
// resolutionGrid's cells over a relief of `reliefMillimetres`, held as
// 16-bit heights (greys, as a depth map holds them: `invert` applies to
// them as to any picture). Its size is the grid's. With `colours`, its
// pixels are its own or resampled with it; without, it has none. The
// picture itself when that changes nothing; null when there is not memory
// enough.
PictureRef preparedPicture(const PictureRef &picture, const PictureLevels &levels,
                           const HeightsPreparation &preparation, bool invert, Size reliefMillimetres,
                           double resolutionMillimetres, bool colours);
