#pragma once

#include "heights/Heightmap.h"

#include <QString>
#include <optional>
#include <vector>

// What a router bit can carve of a relief.
//
// A bit is a radial profile: profile(d) is how far its cutting surface
// stands above its tip at distance d from its axis, up to its reach (half its
// diameter). The tool-compensated surface of a relief is what a bit leaves
// when every position's tip goes as low as it can without cutting below the
// relief anywhere under the bit: a grey-scale dilation of the relief by the
// profile (the tip heights), then the envelope of the bit over those tips.
// It is never below the relief, and keeps every peak where it stands.
//
// Heights are samples at the centres of a regular grid of cells (a picture's
// pixels, or a mesh's vertices). The surface between samples is the mesh
// through them, so a compensated surface that is at or above the relief at
// every sample is at or above it everywhere between them too: both are
// linear on the same triangles. Tip positions are the same grid's centres.

enum class BitKind { Ball, Flat, Vee, TaperedBall };

// Lengths in whatever unit the heights are in; the defaults are a 1/8" ball
// in millimetres.
struct Bit {
    BitKind kind = BitKind::Ball;
    double diameter = 3.175; // the widest the bit cuts
    double angle = 90.0;     // included angle in degrees: vee and tapered ball
    double tip = 0.0;        // the flat tip's diameter (vee) or the ball tip's (tapered ball)
};

// What is wrong with the bit, in plain words, or an empty string.
QString bitProblem(const Bit &bit);

// Half the bit's diameter.
double bitReach(const Bit &bit);

// The height of the bit's cutting surface above its tip at distance d from
// its axis (0 <= d <= bitReach).
double bitProfile(const Bit &bit, double d);

// "1/8 in ball", "3.00 mm flat", "60° vee, 0.20 mm tip" in the unit of the bit's lengths.
QString bitDescription(const Bit &bit, const QString &unit);

// Beyond the grid's edge: a rim at a height of its own the bit must not cut
// into (a board's top face), or nothing at all.
struct GridSurround {
    std::optional<float> rimHeight;
};

// The tool-compensated surface of `relief` (its heights held as floats, in
// the bit's unit) for `bit`, on the same grid. Runs on all cores, holding a few bands of rows
// per core besides its result and the tips. A flat bit's cost grows with its
// radius; another's with its radius and with how much of its footprint could
// still decide a cell: more on a grainy relief and beside tall walls.
std::vector<float> compensatedSurface(const Heightmap &relief, const Bit &bit, GridSurround surround = {});

// Its two halves. The lowest each tip can stand without cutting below the
// relief anywhere under the bit: what a toolpath's tips must stay above. With
// `slack`, low enough for the bit standing up to that far aside, as a tip
// written with rounded coordinates may: near its rim a ball's side is steep.
std::vector<float> bitTips(const Heightmap &relief, const Bit &bit, GridSurround surround = {}, double slack = 0.0);

// What the bit leaves with its tip at each cell's height of `tips`
// (infinity: the bit never stands there); infinity where it reaches nothing.
std::vector<float> bitEnvelope(const Heightmap &tips, const Bit &bit);

// How near the compensated surface comes to the relief.
struct CarvingFit {
    double withinTolerance = 1.0; // the share of samples left within the tolerance
    double mostLeft = 0.0;        // the most material left above the relief anywhere
};
CarvingFit carvingFit(const Heightmap &relief, const std::vector<float> &carved, double tolerance);
