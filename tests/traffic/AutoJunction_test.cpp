// Junction model of the autonomous driver: parameter ranges and the object's values, look-ahead
// and stop line, the gap rules against hand-computed times, pedestrians at a crossing, the record
// groups' capacity and the deadlock registry's loops, token and modes.
#include "traffic/Traffic_AutoJunction_Internal.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

class JunctionLog : public ::testing::Test {
  protected:
    void SetUp() override { LogCatch::start(); }
    void TearDown() override { LogOutputHook = nullptr; }
};

TEST_F(JunctionLog, RangesAreCheckedWithTheLabelOfTheirKey)
{
    struct Case {
        std::vector<double> v;
        const char *msg;
    } cases[] = {
        {{3}, "Traffic 7 Junction: Wrong number of values for time difference for crossing"},
        {{4, 2}, "Traffic 7 Junction: Minimum value for time difference for crossing must be lower"},
        {{-1, 3}, "Traffic 7 Junction: Values for time difference for crossing must be positive"},
        {{2, 2}, "Traffic 7 Junction: Minimum value for time difference for crossing must be lower"},
    };
    for (const Case &c : cases) {
        double out[2] = {-5, -5};
        EXPECT_EQ(junction_CheckRange("Traffic 7 Junction", "time difference for crossing", c.v.data(),
                                      static_cast<int>(c.v.size()), out), -1);
        const std::vector<std::string> err = LogCatch::take(LogKind_Err, false);
        ASSERT_EQ(err.size(), 1u);
        EXPECT_EQ(err[0], c.msg);
        EXPECT_EQ(out[0], -5); // nothing taken over
    }
    const double ok[2] = {1, 6};
    double out[2];
    EXPECT_EQ(junction_CheckRange("x", "y", ok, 2, out), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 6);

    const tTrfJuncGenParam g = junction_DefaultGenParam();
    EXPECT_EQ(g.TimeGapCrossing[0], 2.5);
    EXPECT_EQ(g.TimeGapCrossing[1], 4.0);
    EXPECT_DOUBLE_EQ(g.VelJunction[1], 50 / 3.6);
    EXPECT_EQ(g.PedWaitingTime, 3.0);
    EXPECT_EQ(g.SideOffset, 2.0);
}

TEST(Junction, ObjectParametersOutsideZeroToOneAreClamped)
{
    const tTrfJuncGenParam g = junction_DefaultGenParam();
    const double wild[3] = {2, -1, 0.5}, tame[3] = {1, 0, 0.5};
    const tTrfJuncParam a = junction_ObjParam(g, wild), b = junction_ObjParam(g, tame);
    // the cautious end: largest gaps, slowest approach, the smallest pedestrian range
    EXPECT_EQ(a.TimeGapCrossing, 4.0);
    EXPECT_EQ(a.TimeGapMerging, 2.6);
    EXPECT_DOUBLE_EQ(a.VelJunction, 5 / 3.6);
    EXPECT_EQ(a.PedRange, 0);
    EXPECT_EQ(a.PedFactor, 0);
    EXPECT_EQ(a.TimeGapBicycles, 2.5);
    EXPECT_EQ(a.TimeGapCrossing, b.TimeGapCrossing);
    EXPECT_EQ(a.VelJunction, b.VelJunction);
    EXPECT_EQ(a.PedRange2, b.PedRange2);

    const double mid[3] = {0.5, 0.5, 0.5};
    const tTrfJuncParam m = junction_ObjParam(g, mid);
    EXPECT_DOUBLE_EQ(m.TimeGapCrossing, 3.25);
    EXPECT_DOUBLE_EQ(m.VelJunction, 27.5 / 3.6);
    EXPECT_DOUBLE_EQ(m.PedRange2, 25);
}

TEST(Junction, LookAheadStopDecisionAndStopLine)
{
    const double look[][2] = {{30, 90}, {100, 200}, {10, 30}, {250, 250}};
    for (const auto &c : look) EXPECT_EQ(junction_StopLookAhead(c[0]), c[1]) << c[0];
    EXPECT_EQ(junction_CrossingLookAhead(30), 60);

    // v 10 m/s, D = min(0.5 (-8), -2) = -4: 12.5 m braking plus 0.5 s x 10 m/s
    EXPECT_TRUE(junction_CanStop(17.5, 10, -8, -2, 0.5));
    EXPECT_FALSE(junction_CanStop(17.4, 10, -8, -2, 0.5));
    EXPECT_TRUE(junction_CanStop(12.5, 10, -8, -2, 0));

    const double sl[][2] = {{5, 5}, {0, 0.001}, {-1, 0.001}, {0.0005, 0.001}};
    for (const auto &c : sl) EXPECT_EQ(junction_Dist2SL(c[0]), c[1]) << c[0];
}

TEST(Junction, TimesToTheLineAndAcrossByHand)
{
    // slow from 10 to 5 m/s with 2 m/s^2, the last 6.25 m at 5 m/s
    EXPECT_DOUBLE_EQ(junction_TimeToStopLine(50, 10, 5, -2, 6.25), 43.75 / 10 + 25.0 / 40 + 1.25);
    EXPECT_DOUBLE_EQ(junction_TimeToStopLine(4, 10, 5, -2, 6.25), 0.8);  // within dB at vA
    EXPECT_DOUBLE_EQ(junction_TimeToStopLine(8, 4, 5, -2, 6.25), 2.0);   // not faster than vA
    EXPECT_EQ(junction_TimeToStopLine(0.05, 10, 5, -2, 6.25), 0);
    // from 5 m/s with 2 m/s^2 to 10 m/s: 2.5 s over 18.75 m
    EXPECT_DOUBLE_EQ(junction_TimeToCross(20, 5, 10, 2), 0.125 + 2.5);
    EXPECT_DOUBLE_EQ(junction_TimeToCross(10, 5, 10, 2), (std::sqrt(65.0) - 5) / 2);
    EXPECT_DOUBLE_EQ(junction_TimeToCross(10, 5, 4, 2), 2.5);
}

tTrfJuncGapIn standingAtTheLine()
{
    tTrfJuncGapIn in{};
    in.U = 1, in.v = 0;
    in.vTrg = 10, in.vMin = 3, in.DesrSpd = 50 / 3.6, in.vPrio = 50 / 3.6;
    in.AccMax = 2, in.DecComf = -2;
    in.OwnLen = 4, in.ClearDist = 10, in.ConflictStart = 5, in.sList = 15;
    return in;
}

TEST(Junction, CrossingRuleAcceptsGapsAboveTheCrossingTimeGap)
{
    const double mid[3] = {0.5, 0.5, 0.5};
    const tTrfJuncParam p = junction_ObjParam(junction_DefaultGenParam(), mid);
    tTrfJuncGapIn in = standingAtTheLine();
    // from standstill over 4 + 10 + 1 m with 2 m/s^2: sqrt(60)/2 s; need that plus 3.25 s
    const double need = std::sqrt(60.0) / 2 + 3.25;
    const double dEdge = 5 - 10 * need; // an object at 10 m/s arriving just then
    EXPECT_EQ(junction_CrossingBlocks(in, p, dEdge + 0.5, 10, p.TimeGapCrossing, 3), 1);
    EXPECT_EQ(junction_CrossingBlocks(in, p, dEdge - 0.5, 10, p.TimeGapCrossing, 3), 0);
    // a slow object counts with 3 m/s at least
    EXPECT_EQ(junction_CrossingBlocks(in, p, 5 - 3 * need - 1, 1, p.TimeGapCrossing, 3), 0);
    EXPECT_EQ(junction_CrossingBlocks(in, p, 5 - 3 * need + 1, 1, p.TimeGapCrossing, 3), 1);
    // a standing object leaves every gap; one that blocked before gets one second more
    EXPECT_EQ(junction_CrossingBlocks(in, p, -3, 0, p.TimeGapCrossing, 3), 0);
    in.Bonus = 1;
    EXPECT_EQ(junction_CrossingBlocks(in, p, dEdge - 5, 10, p.TimeGapCrossing, 3), 1);
    EXPECT_EQ(junction_CrossingBlocks(in, p, dEdge - 11, 10, p.TimeGapCrossing, 3), 0);
}

TEST(Junction, MergingRuleByHand)
{
    const double mid[3] = {0.5, 0.5, 0.5};
    const tTrfJuncParam p = junction_ObjParam(junction_DefaultGenParam(), mid); // gap 1.55 s
    const tTrfJuncGapIn in = standingAtTheLine();
    // vA = 3 m/s (CPV.vMin), merge distance 11 m: 1.5 s to vA over 2.25 m, then 8.75 m at 3 m/s;
    // to 10 m/s in 3.5 s over 22.75 m. The gap of an object at d and 10 m/s:
    // (18.75 - ((4.41667 + 3.5) 10 - 15 + d)) / 10
    const double tMerge = 8.75 / 3 + 1.5;
    auto gap = [&](double d) { return (18.75 - ((tMerge + 3.5) * 10 - 15 + d)) / 10; };
    EXPECT_LT(gap(-60), 1.55);
    EXPECT_GT(gap(-61), 1.55);
    EXPECT_EQ(junction_MergingBlocks(in, p, -60, 10), 1);
    EXPECT_EQ(junction_MergingBlocks(in, p, -61, 10), 0);
    EXPECT_EQ(junction_MergingBlocks(in, p, -20, 0), 0); // standing on the priority path
}

TEST(Junction, StandingPedestrianHoldsForTheWaitingTimeWalkingOneAlways)
{
    tTrfJuncPedWait w[TrfJunc_nPedWait];
    junction_PedWaitClear(w);
    struct Step {
        double t, v, dist;
        int want;
    } steps[] = {
        {0.0, 0, 10, 1}, // far from the line: no timing
        {1.0, 0, 2, 1},  // timed from here
        {3.9, 0, 2, 1},
        {4.0, 0, 2, 1},
        {4.1, 0, 2, 0},  // waited 3 s: ignored
        {4.2, 1, 2, 1},  // walks again: relevant at once, timer gone
        {4.3, 0, 2, 1},  // stands again: timed anew
        {7.3, 0, 2, 1},
        {7.4, 0, 2, 0},
    };
    for (const Step &s : steps)
        EXPECT_EQ(junction_PedWaitingTime(w, 42, s.v, s.dist, s.t, 0.01, 3.0), s.want) << s.t;

    // a full list: a further standing one near the line is ignored, a walking one counts
    junction_PedWaitClear(w);
    for (int k = 0; k < TrfJunc_nPedWait; k++) junction_PedWaitingTime(w, 100 + k, 0, 2, 0, 0.01, 3.0);
    EXPECT_EQ(junction_PedWaitingTime(w, 7, 0, 2, 0, 0.01, 3.0), 0);
    EXPECT_EQ(junction_PedWaitingTime(w, 7, 1.2, 2, 0, 0.01, 3.0), 1);
}

// A crossing over a road along x at x = 10: A on the right (y -5), B on the left (y 5).
tTrfJuncPedCrossing crossing(double pedFactor)
{
    tTrfJuncPedCrossing c{};
    const double A[3] = {10, -5, 0}, B[3] = {10, 5, 0};
    EXPECT_EQ(junction_CrossingFromEnds(&c, 77, 4, A, B, 5, 1.75, pedFactor), 0);
    return c;
}

TEST(Junction, CrossingRunsFromAToBWatchingByPedFactor)
{
    const tTrfJuncPedCrossing c0 = crossing(0), c1 = crossing(1);
    EXPECT_EQ(c0.DirA[0], 0);
    EXPECT_EQ(c0.DirA[1], 1);
    EXPECT_EQ(c0.DirB[1], -1);
    EXPECT_EQ(c0.Length2, 100);
    EXPECT_EQ(c0.Diag2, 116);
    EXPECT_DOUBLE_EQ(c0.RangeStart, 3.25); // the own lane only: d - w .. d + w
    EXPECT_DOUBLE_EQ(c0.RangeEnd, 6.75);
    EXPECT_EQ(c1.RangeStart, 0); // the whole crossing
    EXPECT_EQ(c1.RangeEnd, 10);
    // the direction runs across the road whatever the ends' order
    tTrfJuncPedCrossing r{};
    const double A[3] = {0, 3, 0}, B[3] = {4, 0, 0};
    ASSERT_EQ(junction_CrossingFromEnds(&r, 1, 3, A, B, 2, 1, 0.5), 0);
    EXPECT_DOUBLE_EQ(r.DirA[0], 0.8);
    EXPECT_DOUBLE_EQ(r.DirA[1], -0.6);
    const double same[3] = {1, 1, 0};
    EXPECT_EQ(junction_CrossingFromEnds(&r, 1, 3, same, same, 2, 1, 0.5), -1);
    EXPECT_EQ(r.MarkerId, -1);
}

TEST(Junction, PedestrianBesideTheCrossingHoldsAnObjectTwoMetresBeforeItForThreeSeconds)
{
    const tTrfJuncPedCrossing c = crossing(0.5);
    tTrfJuncPedWait w[TrfJunc_nPedWait];
    junction_PedWaitClear(w);
    // standing 1 m beside A on the pavement, facing the road
    const tTrfJuncPed ped{5, {10, -6, 0}, {0, 1}, 0};
    const double t[][2] = {{0, 1}, {1.5, 1}, {3.0, 1}, {3.1, 0}};
    for (const auto &s : t) EXPECT_EQ(junction_PedAtCrossing(c, ped, w, 5, 2, s[0], 0.01, 3), s[1]) << s[0];
    // 10 m before the crossing he counts without timing
    junction_PedWaitClear(w);
    EXPECT_EQ(junction_PedAtCrossing(c, ped, w, 5, 10, 100, 0.01, 3), 1);
    EXPECT_EQ(w[0].ObjId, -1);

    // walking away from the road outside the watched stretch: ignored; towards it: counted
    junction_PedWaitClear(w);
    const tTrfJuncPed away{6, {10, -6, 0}, {0, -1}, 1.2}, towards{6, {10, -6, 0}, {0, 1}, 1.2};
    EXPECT_EQ(junction_PedAtCrossing(c, away, w, 5, 2, 0, 0.01, 3), 0);
    EXPECT_EQ(junction_PedAtCrossing(c, towards, w, 5, 2, 0, 0.01, 3), 1);
    // far from both ends and not walking along the crossing: ignored
    const tTrfJuncPed far{8, {30, -6, 0}, {1, 0}, 1.2};
    EXPECT_EQ(junction_PedAtCrossing(c, far, w, 5, 2, 0, 0.01, 3), 0);
}

// A pedestrian path with priority crossing the object's path: from A (0, -4) to B (0, 4), walked
// northwards (both end directions along it).
tTrfJuncPedCrossing pedPath()
{
    tTrfJuncPedCrossing g{};
    const double A[3] = {0, -4, 0}, B[3] = {0, 4, 0}, dir[2] = {0, 2};
    EXPECT_EQ(junction_PedPathGeometry(&g, A, dir, B, dir), 0);
    return g;
}

TEST(Junction, PedestrianPathGeometryFromItsEnds)
{
    const tTrfJuncPedCrossing g = pedPath();
    EXPECT_EQ(g.Length2, 64);
    EXPECT_EQ(g.DirA[1], 1); // made unit
    EXPECT_EQ(g.DirB[1], 1);
    tTrfJuncPedCrossing none{};
    const double A[3] = {1, 1, 0}, dir[2] = {1, 0};
    EXPECT_EQ(junction_PedPathGeometry(&none, A, dir, A, dir), -1);
    // a record without geometry watches nobody beside it
    tTrfJuncPedWait w[TrfJunc_nPedWait];
    junction_PedWaitClear(w);
    const tTrfJuncPed ped{1, {1, 1, 0}, {0, 1}, 1.2};
    EXPECT_EQ(junction_PedBesidePath(none, ped, w, 10, 5, 0, 0.01, 3), 0);
}

TEST(Junction, PedestrianBesideAPathWithPriorityCountsNearItsEndsWalkingOnOrStandingForTheWaitingTime)
{
    const tTrfJuncPedCrossing g = pedPath();
    const double pedRange = 5;
    struct Case {
        const char *what;
        tTrfJuncPed ped;
        double range;
        int want;
    } cases[] = {
        {"walking up to A from behind it", {1, {0, -6, 0}, {0, 1}, 1.2}, 5, 1},
        {"walking away behind A", {2, {0, -6, 0}, {0, -1}, 1.2}, 5, 0},
        {"walking up to B from beyond it", {3, {0, 6, 0}, {0, -1}, 1.2}, 5, 1},
        {"beyond PedRange from both ends", {4, {0, -10, 0}, {0, 1}, 1.2}, 5, 0},
        {"beside the path within its length, crossing towards it", {5, {3, -3, 0}, {-1, 0}, 1.2}, 5, 1},
        // within a range of 10 m, but farther from A than the path is long
        {"farther than the path is long, walking across its line", {6, {-3.5, -12, 0}, {1, 0}, 1.2}, 10, 0},
        {"farther than the path is long, walking along it towards A", {7, {0, -12.5, 0}, {0, 1}, 1.2}, 10, 1},
    };
    for (const Case &c : cases) {
        tTrfJuncPedWait w[TrfJunc_nPedWait];
        junction_PedWaitClear(w);
        EXPECT_EQ(junction_PedBesidePath(g, c.ped, w, c.range, 10, 0, 0.01, 3), c.want) << c.what;
    }
    // one standing at A holds an object at its line (within 3 m) for the waiting time only
    tTrfJuncPedWait w[TrfJunc_nPedWait];
    junction_PedWaitClear(w);
    const tTrfJuncPed standing{7, {0.5, -5, 0}, {0, 1}, 0};
    const double t[][2] = {{0, 1}, {2.9, 1}, {3.0, 1}, {3.1, 0}};
    for (const auto &s : t) EXPECT_EQ(junction_PedBesidePath(g, standing, w, pedRange, 2, s[0], 0.01, 3), s[1]) << s[0];
}

TEST(Junction, PedestrianOnAPathWithPriorityCountsOnTheStretchToTheConflictZone)
{
    const double list = 6; // the stretch from the start point to the end of the conflict zone [m]
    const double c[][3] = {{-0.3, 0.3, 1}, {-2, -0.5, 0}, {5.8, 6.4, 1}, {6.1, 6.7, 0}, {2, 2.6, 1}};
    for (const auto &e : c) EXPECT_EQ(junction_PedOnPathCounts(e[0], e[1], list), e[2] != 0) << e[0];
}

// The merging's reference point snaps to the line of a give-way marker left to it: only for
// that path, while the marker is one of the object's next three and within 5 m of the line.
TEST(Junction, OverlapReferencePointSnapsToAHandedOverLineNearIt)
{
    const tTrfJuncOLSub sub{291, 402, 7};
    const int current[3] = {398, 402, -1}, passed[3] = {403, -1, -1};
    struct {
        double s;
        int path;
        const int *markers;
        double ref;
    } cases[] = {{291, 7, current, 291},   {294.9, 7, current, 291}, {286.1, 7, current, 291},
                 {296, 7, current, 296},   {285, 7, current, 285},   {291.5, 8, current, 291.5},
                 {293, 7, passed, 293}};
    for (const auto &c : cases) EXPECT_EQ(junction_OLSubDistance(c.s, c.path, sub, c.markers), c.ref) << c.s;
    const tTrfJuncOLSub none{291, -1, 7};
    EXPECT_EQ(junction_OLSubDistance(293, 7, none, current), 293);
}

// A hand-made junction 100: lanes 1, 2 and 3 on links lead into it. Path 10 is entered from
// lanes 1 and 2 alike; path 11 is reached from lane 3 only through the junction paths 13 and
// 12; path 14 has lane 1 and a path of another junction (20) before it; 40 and 41 lead into
// each other; 50 has nothing before it.
struct HandJunction {
    static int preds(int id, int *ids, int nMax)
    {
        std::vector<int> p;
        switch (id) {
        case 10: p = {1, 2}; break;
        case 11: p = {12}; break;
        case 12: p = {13}; break;
        case 13: p = {3}; break;
        case 14: p = {20, 1}; break;
        case 40: p = {41}; break;
        case 41: p = {40}; break;
        default: break;
        }
        const int n = std::min(nMax, static_cast<int>(p.size()));
        for (int i = 0; i < n; i++) ids[i] = p[i];
        return n;
    }
    static int kind(int id, int junction)
    {
        if (id >= 1 && id <= 3) return TrfJuncPath_LinkLane;
        if (id == 20) return junction == 200 ? TrfJuncPath_InJunction : TrfJuncPath_Other;
        return junction == 100 ? TrfJuncPath_InJunction : TrfJuncPath_Other;
    }
};

TEST(Junction, APathWithPriorityIsWatchedFromEveryLaneIntoItOrAlongItsChainWithinTheBound)
{
    const tTrfJuncRoadWalk walk{HandJunction::preds, HandJunction::kind};
    struct {
        int R, nIdMax;
        std::vector<std::pair<int, std::vector<int>>> want; // lane and the chain from it to R
    } cases[] = {
        {10, 10, {{1, {10}}, {2, {10}}}},
        {11, 10, {{3, {13, 12, 11}}}},
        {11, 3, {{3, {13, 12, 11}}}},
        {11, 2, {}}, // the chain would need three path ids
        {14, 10, {{1, {14}}}},
        {40, 10, {}}, // a loop of junction paths leads to no lane
        {50, 10, {}},
    };
    for (const auto &c : cases) {
        tTrfJuncIncoming in[TrfJunc_nIncomingMax];
        const int n = junction_IncomingLanes(c.R, 100, c.nIdMax, walk, in);
        ASSERT_EQ(n, static_cast<int>(c.want.size())) << c.R << " " << c.nIdMax;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(in[i].Lane, c.want[i].first) << c.R;
            EXPECT_EQ(std::vector<int>(in[i].Chain, in[i].Chain + in[i].n), c.want[i].second) << c.R;
        }
    }
}

// ---- record groups ----

// A path list's turn from the directions at its start and end: more than about 45 degrees
// (cos 45 = 0.707, the limit 0.71) is a turn, to the left when the end points to the left of the
// start (counter-clockwise); the indicator of a vehicle on the record's paths is ignored only
// when it shows a turn none of the record's lists makes and it is heading for that junction.
TEST(Junction, TurnOfAListAndTheIndicatorRule)
{
    const double deg = 3.14159265358979 / 180;
    struct Turn {
        double startDeg, endDeg;
        int bit;
    } turns[] = {{0, 0, 0},    {0, 44, 0},   {0, 46, TrfJuncTurn_Left}, {0, 90, TrfJuncTurn_Left},
                 {0, -46, TrfJuncTurn_Right}, {0, -90, TrfJuncTurn_Right}, {90, 180, TrfJuncTurn_Left},
                 {90, 0, TrfJuncTurn_Right},  {170, -170, 0}, {170, -100, TrfJuncTurn_Left}};
    for (const Turn &t : turns) {
        const double a[2] = {std::cos(t.startDeg * deg), std::sin(t.startDeg * deg)};
        const double b[2] = {std::cos(t.endDeg * deg), std::sin(t.endDeg * deg)};
        EXPECT_EQ(junction_TurnBit(a, b), t.bit) << t.startDeg << " -> " << t.endDeg;
    }
    const int straight = TrfJuncTurn_Straight, straightRight = TrfJuncTurn_Straight | TrfJuncTurn_Right;
    struct Ind {
        int flags, indicator;
        bool there, ignored;
    } inds[] = {
        {straight, 1, true, true},          {straight, -1, true, true},       {straight, 0, true, false},
        {straightRight, 1, true, true},     {straightRight, -1, true, false}, {TrfJuncTurn_Any, 1, true, false},
        {TrfJuncTurn_Any, -1, true, false}, {straight, 1, false, false},      {straight, -1, false, false},
        {TrfJuncTurn_Straight | TrfJuncTurn_Left, 1, true, false},
    };
    for (const Ind &c : inds)
        EXPECT_EQ(junction_IndicatorIgnores(c.flags, c.indicator, c.there), c.ignored)
            << c.flags << " " << c.indicator << " " << c.there;
}


struct Groups {
    tTrfJuncPrioPath rec[TrfJunc_nMarker * 2];
    int block[TrfJunc_nMarker * 2];
    int ids[TrfJunc_nMarker * 2 * TrfJunc_nLists * 4];
    tTrfJuncGroups g{};
    Groups()
    {
        g.Cap = 2, g.nIdMax = 4, g.Rec = rec, g.nBlock = block;
        for (int r = 0; r < TrfJunc_nMarker * 2; r++)
            for (int l = 0; l < TrfJunc_nLists; l++) rec[r].Lists[l].Ids = ids + (r * TrfJunc_nLists + l) * 4;
        for (int k = 0; k < TrfJunc_nMarker; k++) junction_ClearGroup(&g, k);
    }
};

TEST_F(JunctionLog, MarkerNeedingMoreRecordsThanItsCapacityDropsTheSurplusWarnedOnce)
{
    Groups G;
    G.g.MarkerId[1] = 11;
    tTrfJuncPrioPath *r1 = junction_AddRecord(&G.g, 1, "Traffic 3 Junction");
    ASSERT_NE(r1, nullptr);
    r1->PathId = 500;
    G.g.MarkerId[0] = 10;
    for (int k = 0; k < 2; k++) {
        tTrfJuncPrioPath *r = junction_AddRecord(&G.g, 0, "Traffic 3 Junction");
        ASSERT_NE(r, nullptr);
        r->PathId = 100 + k;
    }
    EXPECT_EQ(junction_AddRecord(&G.g, 0, "Traffic 3 Junction"), nullptr);
    EXPECT_EQ(junction_AddRecord(&G.g, 0, "Traffic 3 Junction"), nullptr);
    EXPECT_EQ(G.g.n[0], 2);
    EXPECT_EQ(G.g.Dropped, 2);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false).size(), 1u);
    // the next group is untouched
    EXPECT_EQ(G.g.n[1], 1);
    EXPECT_EQ(G.rec[2].PathId, 500);

    // the first marker passed: the second group moves to the front with its records
    G.block[2] = 1;
    junction_MoveGroup(&G.g, 1, 0);
    EXPECT_EQ(G.g.MarkerId[0], 11);
    EXPECT_EQ(G.g.n[0], 1);
    EXPECT_EQ(G.rec[0].PathId, 500);
    EXPECT_EQ(G.g.MarkerId[2], -1);
    EXPECT_EQ(junction_StopGroup(&G.g, 0), 0);
    EXPECT_EQ(junction_StopGroup(&G.g, 1), -1);
}

// ---- deadlock registry ----

// A four-arm junction where each give-way line yields to the arm on its right: stop i waits on
// path 10 + i and is held by the objects on path 10 + (i + 1) % 4.
struct Ring4 {
    int wait[4][1];
    int block[4][1][4];
    tDeadlockList lists[4][1];
    tDeadlockStop stops[4];
    tDeadlockCtrl c{};
    Ring4()
    {
        for (int i = 0; i < 4; i++) {
            wait[i][0] = -1;
            lists[i][0] = {0, block[i][0]};
            stops[i] = {200 + i, 20 + i, 1, 1, wait[i], lists[i], -1, 0, {}};
        }
        c = {4, stops, -1};
    }
    int signIn(int i, double t, int mode, int blockedBy)
    {
        const int own[2] = {10 + i, -1};
        int ids[1] = {10 + blockedBy};
        const tDeadlockList l{1, ids};
        return deadlock_Update(&c, i, own, &l, 1, t, mode, nullptr);
    }
};

TEST(JunctionDeadlock, FourStopsYieldingToTheRightGiveExactlyOneTheToken)
{
    for (int mode : {Deadlock_Random, Deadlock_FirstComeFirstServe}) {
        Ring4 r;
        EXPECT_EQ(r.signIn(0, 5.0, mode, 1), 0); // alone: waits for the traffic as usual
        EXPECT_EQ(r.c.Token, -1);
        EXPECT_EQ(r.signIn(1, 6.0, mode, 2), 0);
        EXPECT_EQ(r.signIn(2, 7.0, mode, 3), 0);
        EXPECT_EQ(r.c.Token, -1); // no loop yet
        r.signIn(3, 8.0, mode, 0);
        ASSERT_NE(r.c.Token, -1);
        int holders = 0;
        for (int i = 0; i < 4; i++) holders += r.signIn(i, 8.5, mode, (i + 1) % 4);
        EXPECT_EQ(holders, 1) << mode;
        if (mode == Deadlock_FirstComeFirstServe) {
            EXPECT_EQ(r.c.Token, 200);
        }
        // the holder drives off: the loop is broken, nobody else gets it
        const int h = r.c.Token - 200;
        deadlock_Clear(&r.c, h, 9, mode, nullptr);
        EXPECT_EQ(r.c.Token, -1);
    }
}

TEST(JunctionDeadlock, RandomDependsOnlyOnTheTimeInMillisecondsAndTheWaitingStops)
{
    const double t[][2] = {{10.001, 1}, {10.002, 2}, {10.0035, 3}, {10.004, 0}};
    for (const auto &c : t) {
        Ring4 r;
        for (int i = 0; i < 4; i++) r.signIn(i, c[0], Deadlock_Random, (i + 1) % 4);
        EXPECT_EQ(r.c.Token, 200 + static_cast<int>(c[1])) << c[0];
    }
}

TEST(JunctionDeadlock, FirstComeFirstServeGoesBySignIn)
{
    Ring4 r;
    const double t[4] = {5, 3, 7, 4};
    for (int i = 0; i < 4; i++) r.signIn(i, t[i], Deadlock_FirstComeFirstServe, (i + 1) % 4);
    EXPECT_EQ(r.c.Token, 201);
    // a stop held by a path on which nobody of the controller waits is in no loop
    Ring4 open;
    for (int i = 0; i < 3; i++) open.signIn(i, t[i], Deadlock_FirstComeFirstServe, (i + 1) % 4);
    open.signIn(3, 4, Deadlock_FirstComeFirstServe, 9);
    EXPECT_EQ(open.c.Token, -1);
    for (int i = 0; i < 4; i++) EXPECT_EQ(deadlock_InLoop(&open.c, i, nullptr), 0);
}

// The road of the stand-in: path 10 + i (stop i's give-way path) comes from arm i's first lane
// 20 + i; path 31, on which objects hold stop 0, from arm 1's second lane 25, and path 39 from a
// lane 29 of no arm of the controller.
int twoLaneArmIncoming(int pathId, int lanes[TrfJunc_nIncomingMax])
{
    if (pathId >= 10 && pathId < 14) lanes[0] = pathId + 10;
    else if (pathId == 31) lanes[0] = 25;
    else if (pathId == 39) lanes[0] = 29;
    else return 0;
    return 1;
}

// Arm 1 has two lanes, and stop 0 is held by objects that came from its second lane (on a path
// none of the stops waits on): they belong to stop 1 when the stop knows both lanes, so that the
// four stops close a loop and one of them gets the token; knowing its first lane alone, or held
// by objects from a lane of no arm, the loop stays unseen.
TEST(JunctionDeadlock, AStopOnAnArmOfTwoLanesHoldsTheObjectsFromEitherLane)
{
    struct Case {
        int nLanes;    // of stop 1's incoming lanes {21, 25}
        int heldBy;    // the path on which stop 0's blocking objects stand
        bool loop;
    } cases[] = {{2, 31, true}, {1, 31, false}, {2, 39, false}};
    for (const Case &k : cases) {
        Ring4 r;
        r.stops[1].nIncoming = k.nLanes;
        r.stops[1].Incoming[0] = 21;
        r.stops[1].Incoming[1] = 25;
        for (int i = 0; i < 4; i++) {
            const int own[2] = {10 + i, -1};
            int ids[1] = {i == 0 ? k.heldBy : 10 + (i + 1) % 4};
            const tDeadlockList l{1, ids};
            deadlock_Update(&r.c, i, own, &l, 1, 5 + i, Deadlock_FirstComeFirstServe, twoLaneArmIncoming);
        }
        EXPECT_EQ(deadlock_InLoop(&r.c, 0, twoLaneArmIncoming), k.loop ? 1 : 0) << k.nLanes << " " << k.heldBy;
        // first come, first served: stop 0 signed in first
        EXPECT_EQ(r.c.Token, k.loop ? 200 : -1) << k.nLanes << " " << k.heldBy;
    }
}

TEST_F(JunctionLog, UnknownDeadlockModeActsAsRandomWarnedOnce)
{
    int warned = 0;
    EXPECT_EQ(deadlock_ModeOf("FirstComeFirstServe", "k", &warned), Deadlock_FirstComeFirstServe);
    EXPECT_EQ(deadlock_ModeOf(nullptr, "k", &warned), Deadlock_Random);
    EXPECT_EQ(deadlock_ModeOf("Random", "k", &warned), Deadlock_Random);
    EXPECT_TRUE(LogCatch::take(LogKind_Warn, false).empty());
    EXPECT_EQ(deadlock_ModeOf("FirstCome", "Long.Junction.DeadlockResolution", &warned), Deadlock_Random);
    EXPECT_EQ(deadlock_ModeOf("firstcomefirstserve", "Long.Junction.DeadlockResolution", &warned), Deadlock_Random);
    const std::vector<std::string> w = LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find("FirstCome"), std::string::npos);
    EXPECT_NE(w[0].find("Long.Junction.DeadlockResolution"), std::string::npos);
}

TEST(JunctionDeadlock, AQuestionAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocation counting not in use";
    Ring4 r;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 4; i++) r.signIn(i, 1, Deadlock_Random, (i + 1) % 4);
    deadlock_Clear(&r.c, 0, 2, Deadlock_Random, nullptr);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
}

} // namespace
