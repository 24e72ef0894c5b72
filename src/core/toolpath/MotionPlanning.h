#pragma once

#include <array>
#include <deque>

// The time a GRBL 1.1 machine takes over its moves, planned as its planner
// plans them: each straight move a block with a top speed and an
// acceleration that every axis allows, corners passed no faster than the
// junction deviation lets them, and the look-ahead over the blocks the
// planner holds at once (the newest always stops), so that a run of short
// moves goes no faster than it could stop within them. Everything is in
// millimetres and seconds, as GRBL holds it whatever the file's unit.

using Vector3 = std::array<double, 3>;

// The machine's limits, GRBL's $110-$112, $120-$122 and $11.
struct MachineSettings {
    Vector3 maxRate{3000.0, 3000.0, 1000.0};    // mm/min along X, Y and Z
    Vector3 acceleration{200.0, 200.0, 100.0};  // mm/s² along X, Y and Z
    double junctionDeviation = 0.01;            // mm: how far a corner may be rounded at speed
    double spindleDwell = 2.0;                  // seconds for the spindle to come up to speed
};

// The blocks GRBL 1.1 holds at once (a buffer of 16 keeps one free).
constexpr int plannerBlocks = 15;

// A straight move to a point, at a feed in mm/min, or a rapid: as fast as
// the axes go.
struct Motion {
    Vector3 target{};
    double feed = 0.0;
    bool rapid = false;
};

// One move as the planner holds it.
struct PlannedBlock {
    double length = 0.0;        // mm
    double nominalSpeed = 0.0;  // mm/s: the feed, or less where an axis's rate holds it back
    double acceleration = 0.0;  // mm/s²: the most every axis allows along the move
    double maxEntrySpeed = 0.0; // mm/s: through the corner before it
};

// The most a limit of each axis allows along a unit vector: the least of
// limit / |component| over the axes it moves.
double limitAlong(const Vector3 &limits, const Vector3 &unit);

// The fastest a machine goes through the corner between moves along the
// unit vectors `from` and `to`, mm/s: sqrt(a δ sin(θ/2) / (1 − sin(θ/2))),
// θ the angle the path turns short of a reversal and `a` what the axes allow
// along the corner's chord. 0 at a reversal; unbounded straight on.
double junctionSpeed(const Vector3 &from, const Vector3 &to, const MachineSettings &machine);

// The planner midway through the moves: where it stands, the blocks it
// holds, and the time of the blocks already run.
struct MotionPlanner {
    MachineSettings machine;
    Vector3 position{};
    Vector3 direction{};         // of the last move
    double lastNominalSpeed = 0.0;
    std::deque<PlannedBlock> blocks; // at most plannerBlocks
    double speed = 0.0;          // at the start of the oldest block, mm/s
    double seconds = 0.0;
};

MotionPlanner motionPlanner(const MachineSettings &machine, const Vector3 &position);
// Adds a move; a move that goes nowhere is none.
void planMotion(MotionPlanner &planner, const Motion &motion);
// G4: the moves held run out to a stop, then the machine waits.
void planDwell(MotionPlanner &planner, double seconds);
// The moves held run out to a stop; the time of everything planned.
double plannedSeconds(MotionPlanner &planner);
