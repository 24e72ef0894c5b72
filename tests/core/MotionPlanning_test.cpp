#include "toolpath/GCode.h"
#include "toolpath/MotionPlanning.h"
#include "toolpath/Toolpath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A move list: a move to a point at a feed (mm/min), a rapid, or a dwell.
struct Step {
    enum Kind { Feed, Rapid, Dwell } kind;
    Vector3 target{};
    double value = 0.0; // the feed, or the dwell's seconds
};

Step feed(double x, double y, double z, double rate)
{
    return Step{Step::Feed, {x, y, z}, rate};
}

double secondsOf(const std::vector<Step> &steps, const MachineSettings &machine = MachineSettings{})
{
    MotionPlanner planner = motionPlanner(machine, Vector3{});
    for (const Step &step : steps) {
        if (step.kind == Step::Dwell)
            planDwell(planner, step.value);
        else
            planMotion(planner, Motion{step.target, step.value, step.kind == Step::Rapid});
    }
    return plannedSeconds(planner);
}

} // namespace

// The corner speed of GRBL's junction deviation on the default machine
// (200 mm/s² in X and Y, 100 in Z, 0.01 mm): v² = a δ sin(θ/2) / (1 − sin(θ/2)),
// a along the corner's chord.
TEST(MotionPlanning, CornerSpeeds)
{
    const double tenDegrees = 10.0 * M_PI / 180.0;
    const struct Case {
        const char *name;
        Vector3 from, to;
        double speed; // mm/s
    } cases[] = {
        // a = 200 √2 along the chord, sin 45° / (1 − sin 45°) = 2.414.
        {"a right angle in X and Y", {1, 0, 0}, {0, 1, 0}, 2.6131259},
        // a = 100 √2: Z holds the chord back.
        {"a right angle from X to Z", {1, 0, 0}, {0, 0, 1}, 1.8477591},
        {"a bend of 10 degrees", {1, 0, 0}, {std::cos(tenDegrees), std::sin(tenDegrees), 0}, 22.9255856},
        {"a reversal", {1, 0, 0}, {-1, 0, 0}, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(junctionSpeed(c.from, c.to, MachineSettings{}), c.speed, 1e-6);
    }
    EXPECT_TRUE(std::isinf(junctionSpeed({0, 1, 0}, {0, 1, 0}, MachineSettings{}))) << "straight on";
}

// Move lists whose times are worked out by hand on the default machine
// (3000, 3000, 1000 mm/min; 200, 200, 100 mm/s²): speeding up and slowing
// down at the acceleration, v² / 2a each way.
TEST(MotionPlanning, TimesOfMoveLists)
{
    std::vector<Step> shortMoves;
    for (int k = 1; k <= 1000; ++k)
        shortMoves.push_back(feed(0.1 * k, 0, 0, 3000));
    const struct Case {
        const char *name;
        std::vector<Step> steps;
        double seconds;
    } cases[] = {
        // 10 mm/s: 0.25 mm and 0.05 s at each end, 99.5 mm at speed.
        {"a line that reaches its feed", {feed(100, 0, 0, 600)}, 10.05},
        // 50 mm/s would need 6.25 mm each way: it peaks at √(200 · 1) mm/s.
        {"a line too short for its feed", {feed(1, 0, 0, 3000)}, 2 * std::sqrt(200.0) / 200},
        // 6000 mm/min held to X's 3000: 0.25 s and 6.25 mm each end.
        {"a feed above X's rate", {feed(100, 0, 0, 6000)}, 0.5 + 87.5 / 50},
        // Z's 1000 mm/min and 100 mm/s²: 1/6 s and 25/18 mm each end.
        {"a rapid along Z", {Step{Step::Rapid, {0, 0, 10}}}, 1.0 / 3 + (10 - 25.0 / 9) / (50.0 / 3)},
        // Along (0.6, 0, 0.8): Z allows 1000 / 0.8 = 1250 mm/min and
        // 100 / 0.8 = 125 mm/s², less than X.
        {"a slant held back by Z", {feed(6, 0, 8, 3000)}, 2 * (125.0 / 6) / 125 + (10 - (125.0 / 6) * (125.0 / 6) / 125) / (125.0 / 6)},
        // Two lines of 10 mm, each from a stop to a stop: 1.05 s each.
        {"a reversal stops", {feed(10, 0, 0, 600), feed(0, 0, 0, 600)}, 2.1},
        {"a dwell waits at a stop", {feed(10, 0, 0, 600), Step{Step::Dwell, {}, 2.0}, feed(20, 0, 0, 600)}, 4.1},
        // Slowing from 10 to 2.6131 mm/s at the corner takes 0.0369 s and
        // 0.2329 mm; each side: 0.05 + 0.0369 + (100 − 0.25 − 0.2329) / 10.
        {"a right angle", {feed(100, 0, 0, 600), feed(100, 100, 0, 600)}, 20.0772830},
        // The newest of the 15 blocks held stops: the oldest ends no faster
        // than stopping within the 14 after it allows, v² = 2 · 200 · 1.4.
        // Ramps of 14 moves at each end; each of the 972 between speeds up
        // from √560 to √580 mm/s in its first half and back in its second.
        {"short moves held back by the look-ahead", shortMoves,
         2 * 2.8 / std::sqrt(560.0) + 972 * 2 * (std::sqrt(580.0) - std::sqrt(560.0)) / 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(secondsOf(c.steps), c.seconds, 1e-6);
    }
}

// GRBL holds millimetres: a job in inches takes the time of the same job in
// millimetres, its feeds converted too; the spindle's dwell is counted.
TEST(MotionPlanning, AJobInInchesTakesTheSameTime)
{
    Operation inMillimetres;
    inMillimetres.feed = 1000.0;
    inMillimetres.plungeFeed = 300.0;
    inMillimetres.moves = {{MoveKind::Rapid, 0, 0, 5},    {MoveKind::Rapid, 20, 10, 5}, {MoveKind::Plunge, 20, 10, -2},
                           {MoveKind::Cut, 60, 10, -3},   {MoveKind::Cut, 60, 30, -1},  {MoveKind::Rapid, 60, 30, 5}};
    Operation inInches = inMillimetres;
    inInches.feed /= 25.4;
    inInches.plungeFeed /= 25.4;
    for (Move &move : inInches.moves) {
        move.x /= 25.4;
        move.y /= 25.4;
        move.z /= 25.4;
    }
    MachineSettings machine;
    const double seconds = operationSeconds(inMillimetres, machine, false);
    EXPECT_GT(seconds, machine.spindleDwell + 40.0 / (1000.0 / 60.0));
    EXPECT_NEAR(operationSeconds(inInches, machine, true), seconds, 1e-9);
    EXPECT_EQ(operationSeconds(Operation{}, machine, false), 0.0);
}

// The time is rounded to the last figure it shows.
TEST(MotionPlanning, DurationTextIsRounded)
{
    const struct Case {
        double seconds;
        const char *text;
    } cases[] = {
        {12.4, "12 s"},           {12.6, "13 s"},           {59.6, "1 min 00 s"},    {250.5, "4 min 11 s"},
        {3599.4, "59 min 59 s"},  {3599.6, "1 h 00 min"},   {3929.0, "1 h 05 min"},  {3931.0, "1 h 06 min"},
        {33080.0, "9 h 11 min"},  {33090.0, "9 h 12 min"},  {-1.0, "0 s"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(durationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}
