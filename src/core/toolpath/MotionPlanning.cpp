#include "toolpath/MotionPlanning.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// GRBL's slowest feed, mm/min: a block never plans slower.
constexpr double slowestFeed = 1.0;

double dot(const Vector3 &a, const Vector3 &b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Seconds over `length` from `entry` to `exit`, speeding up to `top` where
// there is room (a trapezoid) or as far as there is (a triangle).
double blockSeconds(double length, double acceleration, double top, double entry, double exit)
{
    const double speedingUp = (top * top - entry * entry) / (2.0 * acceleration);
    const double slowingDown = (top * top - exit * exit) / (2.0 * acceleration);
    if (speedingUp + slowingDown <= length)
        return (top - entry) / acceleration + (top - exit) / acceleration + (length - speedingUp - slowingDown) / top;
    const double peak = std::sqrt(std::max({(2.0 * acceleration * length + entry * entry + exit * exit) / 2.0,
                                            entry * entry, exit * exit}));
    return (peak - entry) / acceleration + (peak - exit) / acceleration;
}

// Runs the oldest block held. Its end is as fast as the blocks behind it
// allow, the newest of them coming to a stop, and as it can speed up to.
void runOldest(MotionPlanner &planner)
{
    std::deque<PlannedBlock> &blocks = planner.blocks;
    double exitSquared = 0.0;
    for (size_t k = blocks.size(); k-- > 1;) {
        const PlannedBlock &block = blocks[k];
        exitSquared = std::min(block.maxEntrySpeed * block.maxEntrySpeed,
                               exitSquared + 2.0 * block.acceleration * block.length);
    }
    const PlannedBlock &oldest = blocks.front();
    const double entry = planner.speed;
    exitSquared = std::min(exitSquared, entry * entry + 2.0 * oldest.acceleration * oldest.length);
    const double exit = std::sqrt(exitSquared);
    planner.seconds += blockSeconds(oldest.length, oldest.acceleration, oldest.nominalSpeed, entry, exit);
    planner.speed = exit;
    blocks.pop_front();
}

void runOut(MotionPlanner &planner)
{
    while (!planner.blocks.empty())
        runOldest(planner);
}

} // namespace

double limitAlong(const Vector3 &limits, const Vector3 &unit)
{
    double limit = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < 3; ++axis)
        if (unit[axis] != 0.0)
            limit = std::min(limit, limits[axis] / std::abs(unit[axis]));
    return limit;
}

double junctionSpeed(const Vector3 &from, const Vector3 &to, const MachineSettings &machine)
{
    // GRBL's own thresholds: near enough straight on, or back.
    const double cosine = -dot(from, to);
    if (cosine > 0.999999)
        return 0.0;
    if (cosine < -0.999999)
        return std::numeric_limits<double>::infinity();
    Vector3 chord{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const double chordLength = std::sqrt(dot(chord, chord));
    for (double &component : chord)
        component /= chordLength;
    const double acceleration = limitAlong(machine.acceleration, chord);
    const double sinHalf = std::sqrt(0.5 * (1.0 - cosine));
    return std::sqrt(acceleration * machine.junctionDeviation * sinHalf / (1.0 - sinHalf));
}

MotionPlanner motionPlanner(const MachineSettings &machine, const Vector3 &position)
{
    MotionPlanner planner;
    planner.machine = machine;
    planner.position = position;
    return planner;
}

void planMotion(MotionPlanner &planner, const Motion &motion)
{
    Vector3 unit{motion.target[0] - planner.position[0], motion.target[1] - planner.position[1],
                 motion.target[2] - planner.position[2]};
    const double length = std::sqrt(dot(unit, unit));
    if (!(length > 0.0))
        return;
    for (double &component : unit)
        component /= length;
    const MachineSettings &machine = planner.machine;
    const double fastest = limitAlong(machine.maxRate, unit);
    const double rate = std::max(motion.rapid ? fastest : std::min(motion.feed, fastest), slowestFeed);

    PlannedBlock block;
    block.length = length;
    block.nominalSpeed = rate / 60.0;
    block.acceleration = limitAlong(machine.acceleration, unit);
    // A machine at rest (nothing held) starts from a stop.
    if (!planner.blocks.empty())
        block.maxEntrySpeed = std::min({junctionSpeed(planner.direction, unit, machine), block.nominalSpeed,
                                        planner.lastNominalSpeed});
    // A full planner takes a new block only once the oldest has run.
    if (planner.blocks.size() >= size_t(plannerBlocks))
        runOldest(planner);
    planner.blocks.push_back(block);
    planner.position = motion.target;
    planner.direction = unit;
    planner.lastNominalSpeed = block.nominalSpeed;
}

void planDwell(MotionPlanner &planner, double seconds)
{
    runOut(planner);
    planner.seconds += seconds;
}

double plannedSeconds(MotionPlanner &planner)
{
    runOut(planner);
    return planner.seconds;
}
