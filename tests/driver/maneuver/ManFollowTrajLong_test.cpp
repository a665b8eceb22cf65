// Follow-trajectory longitudinal channel: durations and velocities of the segments from "Time"
// and "TimeAndVel" tables worked out by hand, the checks of signs, stand-stills and durations
// with their messages, the position polynomial meeting both segment ends, the catch-up after an
// adjusted start and the time channel carried through the ring buffer's fill and shift.
// Straight global polylines along x (and splines where a point turn is needed): the arc lengths
// are the distances between the rows.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/driver/maneuver/FollowTraj_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Time = 1, TimeAndVel = 2;
constexpr int StepTime = 1, Relative = 2, Global = 3;
constexpr int AccZero = 0, AccFitted = 1, VelConst = 2;

struct Row {
    double x;     // point on the x axis [m]
    double t;     // time stamp or duration [s]
    double v;     // velocity ("TimeAndVel") [m/s]
    double y = 0; // point off the axis [m]
};

class FollowTrajLong : public FollowTrajTableTest {
  protected:
    void SetUp() override
    {
        FollowTrajTableTest::SetUp();
        ft.VelSignChangeTol = 0.01;
        newtonDefaults();
    }
    // Column-major table: x, y, z (, heading 0 for "Spline"), time (, velocity).
    void setTable(int chan, int tref, int velKind, const std::vector<Row> &rows,
                  int shape = ManFolTrjShape_Polyline)
    {
        ft.ChannelInput = chan;
        ft.TimeRef = tref;
        ft.VelKind = velKind;
        ft.Shape = shape;
        const int n = static_cast<int>(rows.size());
        const int nPos = shape == ManFolTrjShape_Spline ? 4 : 3;
        ft.nRow = n;
        ft.nSeg = n - 1;
        ft.nCol = nPos + (chan == TimeAndVel ? 2 : 1);
        table.assign(ft.nCol * n, 0.0);
        for (int i = 0; i < n; i++) {
            table[0 * n + i] = rows[i].x;
            table[1 * n + i] = rows[i].y;
            table[nPos * n + i] = rows[i].t;
            if (chan == TimeAndVel) table[(nPos + 1) * n + i] = rows[i].v;
        }
        ft.Table = table.data();
        p_ManFolTrj_RingBuf_Delete(ft.RingBuf);
        ft.RingBuf = p_ManFolTrj_RingBuf_New(std::max(1, std::min(n - 1, 20)));
    }
    const tManFolTrjPol &slot(int k) const { return ft.RingBuf->Slots[k]; }
    std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }
};

// The position polynomial meets both ends of the segment with the segment's velocities.
void expectMeetsEnds(const tManFolTrjPol &p)
{
    EXPECT_NEAR(Calc_Pol5Dis(&p.S, 0), p.sStart, 1e-9);
    EXPECT_NEAR(Calc_Pol5Dis(&p.S, p.T), p.sStart + p.sLen, 1e-9);
    EXPECT_NEAR(Calc_Pol5Vel(&p.S, 0), p.vStart, 1e-9);
    EXPECT_NEAR(Calc_Pol5Vel(&p.S, p.T), p.vEnd, 1e-9);
}

const std::string Pre = "Ego vehicle: LongStep 2 in Man. 1 ";

// ---- "TimeAndVel" ----

TEST_F(FollowTrajLong, NegativeDurationIsEstimatedFromTheMeanVelocity)
{
    // Durations 1 (lead time), 2, -1, 3 at 10 m/s over 20 m, 15 m and 30 m.
    setTable(TimeAndVel, Relative, AccZero, {{0, 1, 10}, {20, 2, 10}, {35, -1, 10}, {65, 3, 10}});
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    const double T[3] = {2, 1.5, 3}, t0[3] = {0, 2, 3.5};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(slot(k).T, T[k], 1e-12) << k;
        EXPECT_NEAR(slot(k).tStart, t0[k], 1e-12) << k;
        EXPECT_DOUBLE_EQ(slot(k).vStart, 10);
        EXPECT_DOUBLE_EQ(slot(k).vEnd, 10);
        expectMeetsEnds(slot(k));
        // 10 m/s over the whole segment: the quintic is the straight line in time
        EXPECT_NEAR(Calc_Pol5Dis(&slot(k).S, 0.5 * T[k]), slot(k).sStart + 5 * T[k], 1e-9);
    }
    EXPECT_NEAR(ft.tBufEnd, 6.5, 1e-12);
    // behind the table the target drives on at the last velocity
    EXPECT_NEAR(ft.PostPol.tStart, 6.5, 1e-12);
    EXPECT_NEAR(Calc_Pol5Dis(&ft.PostPol.S, 2), 65 + 20, 1e-9);
    EXPECT_TRUE(errors().empty());
}

TEST_F(FollowTrajLong, TimeStampsGiveDurationsAndAGlobalTableBeforeZeroStartsAtZero)
{
    setTable(TimeAndVel, Global, AccZero, {{0, 1, 4}, {10, 3, 6}, {20, 4, 10}});
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    EXPECT_NEAR(slot(0).T, 2, 1e-12);
    EXPECT_NEAR(slot(0).tEnd, 3, 1e-12);
    EXPECT_NEAR(slot(1).T, 1, 1e-12);
    EXPECT_DOUBLE_EQ(slot(1).vStart, 6);
    expectMeetsEnds(slot(0));
    expectMeetsEnds(slot(1));

    // the first entry below zero: the first segment runs from time 0
    table[3 * 3 + 0] = -1;
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    EXPECT_NEAR(slot(0).T, 3, 1e-12);
    EXPECT_TRUE(errors().empty());
}

struct SignCase {
    double v;        // end velocity of the forward segment [m/s]
    const char *err; // expected message, "" none
};

class FollowTrajLongSign : public FollowTrajLong, public ::testing::WithParamInterface<SignCase> {};

TEST_P(FollowTrajLongSign, ForwardVelocitiesMayFallBelowZeroOnlyWithinTheTolerance)
{
    setTable(TimeAndVel, StepTime, AccZero, {{0, 0, 5}, {10, 2, GetParam().v}});
    const std::string err = GetParam().err;
    EXPECT_EQ(polX_Get_Fcns(&ft, nullptr, 0), err.empty() ? 0 : -1);
    const auto errs = errors();
    if (err.empty())
        EXPECT_TRUE(errs.empty());
    else
        EXPECT_EQ(errs, std::vector<std::string>{Pre + err});
}

INSTANTIATE_TEST_SUITE_P(
    Tolerance, FollowTrajLongSign,
    ::testing::Values(SignCase{-0.005, ""}, SignCase{0.0, ""},
                      SignCase{-0.02,
                               "negative velocities are not permitted during forward driving. "
                               "Adjust specified velocities for polynomial 1 in the table."}),
    [](const auto &i) { return "V" + vtxtest::numName(i.param.v); });

TEST_F(FollowTrajLong, BeforeReversingTheVelocityMustBeZero)
{
    // Heading 0 throughout: forward to x = 10, then back to x = 4.
    setTable(TimeAndVel, StepTime, AccZero, {{0, 0, 5}, {10, 2, 5}, {4, 4, -3}},
             ManFolTrjShape_Spline);
    EXPECT_EQ(polX_Get_Fcns(&ft, nullptr, 0), -1);
    EXPECT_EQ(
        errors(),
        std::vector<std::string>{
            Pre +
            "before reversing, the velocity must be zero. Set velocity at table point 1 to zero."});
    table[5 * 3 + 1] = 0; // the velocity column
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    ASSERT_EQ(slot(1).Reverse, 1);
    EXPECT_DOUBLE_EQ(slot(1).vStart, 0);
    EXPECT_DOUBLE_EQ(slot(1).vEnd, 3); // a magnitude
    EXPECT_NEAR(slot(1).sLen, 6, 1e-9);
    expectMeetsEnds(slot(1));
    // a reversed segment with a positive velocity beyond the tolerance is refused
    table[5 * 3 + 2] = 3;
    EXPECT_EQ(polX_Get_Fcns(&ft, nullptr, 0), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            Pre + "positive velocities are not permitted during reverse driving. "
                                  "Adjust specified velocities for polynomial 2 in the table."});
}

TEST_F(FollowTrajLong, FittedEndAccelerationLeadsIntoTheNextRow)
{
    // 0 -> 10 m in 2 s from 4 to 6 m/s: the mean 5 lies between, so the end acceleration shapes
    // the segment: r = |(5 - 4) / (6 - 5)| = 1, aEnd = (6 - 4) / 2 = 1. Then 6 -> 10 m/s over
    // 24 m in 3 s: the mean 8 between again: r = |(8 - 6) / (10 - 8)| = 1, but this is the last
    // segment: aEnd = (10 - 6) / 3.
    setTable(TimeAndVel, StepTime, AccFitted, {{0, 0, 4}, {10, 2, 6}, {34, 5, 10}});
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    EXPECT_NEAR(slot(0).aEnd, 1, 1e-12);
    EXPECT_NEAR(slot(1).aStart, 1, 1e-12);
    EXPECT_NEAR(slot(1).aEnd, 4.0 / 3, 1e-12);
    expectMeetsEnds(slot(0));
    expectMeetsEnds(slot(1));
    EXPECT_NEAR(Calc_Pol5Acc(&slot(0).S, 2), 1, 1e-9);

    // 10 m in 1.5 s, a mean above both ends: the end acceleration leads to the next row,
    // (10 - 6) / (5 - 1.5)
    table[3 * 3 + 1] = 1.5;
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    EXPECT_NEAR(slot(0).aEnd, 4.0 / 3.5, 1e-12);
    EXPECT_TRUE(errors().empty());
}

TEST_F(FollowTrajLong, ReversedTrajectoryLeadsIntoTheNextRowLikeItsMirrorImage)
{
    // The table of the test above driven backwards (heading 0, points behind): the velocities
    // are magnitudes and the next row's velocity is read as one too.
    setTable(TimeAndVel, StepTime, AccFitted, {{0, 0, -4}, {-10, 1.5, -6}, {-34, 5, -10}},
             ManFolTrjShape_Spline);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    ASSERT_EQ(slot(0).Reverse, 1);
    ASSERT_EQ(slot(1).Reverse, 1);
    EXPECT_DOUBLE_EQ(slot(0).vStart, 4);
    EXPECT_DOUBLE_EQ(slot(0).vEnd, 6);
    EXPECT_NEAR(slot(0).aEnd, 4.0 / 3.5, 1e-9);
    EXPECT_NEAR(slot(1).aEnd, 4.0 / 3.5, 1e-9); // the last: (10 - 6) / (5 - 1.5)
    expectMeetsEnds(slot(0));
    expectMeetsEnds(slot(1));
    EXPECT_TRUE(errors().empty());
}

// ---- "Time" ----

struct EndVelCase {
    int velKind;
    double vStart, x1, t1; // start velocity, segment length and duration
    double vEnd, aEnd;
};

class FollowTrajLongEndVel : public FollowTrajLong,
                             public ::testing::WithParamInterface<EndVelCase> {};

TEST_P(FollowTrajLongEndVel, LastSegmentEndsAtTwiceTheMeanLessTheStart)
{
    const EndVelCase c = GetParam();
    setTable(Time, StepTime, c.velKind, {{0, 0, 0}, {c.x1, c.t1, 0}});
    ft.TimeStartsAtZero = 1; // the first segment starts at StartVel
    ft.StartVel = c.vStart;
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    EXPECT_DOUBLE_EQ(slot(0).vStart, c.vStart);
    EXPECT_NEAR(slot(0).vEnd, c.vEnd, 1e-12);
    EXPECT_NEAR(slot(0).aStart, 0, 1e-12);
    EXPECT_NEAR(slot(0).aEnd, c.aEnd, 1e-12);
    expectMeetsEnds(slot(0));
    EXPECT_TRUE(errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Means, FollowTrajLongEndVel,
                         ::testing::Values(EndVelCase{AccZero, 0, 10, 2, 10, 0},   // mean 5
                                           EndVelCase{AccFitted, 0, 10, 2, 10, 5}, // (10 - 0) / 2
                                           EndVelCase{AccFitted, 12, 10, 2, 0, 0}, // 2·5 - 12 < 0
                                           EndVelCase{VelConst, 4, 12, 3, 4, 0}),
                         [](const auto &i) {
                             return "Kind" + std::to_string(i.param.velKind) + "_V" +
                                    vtxtest::numName(i.param.vStart) + "_X" +
                                    vtxtest::numName(i.param.x1);
                         }); // 12 m / 3 s

TEST_F(FollowTrajLong, LookAheadVelocityLiesBetweenTheSegmentMiddles)
{
    setTable(Time, StepTime, AccFitted, {{0, 0, 0}, {10, 1, 0}, {30, 2, 0}, {60, 3, 0}});
    double Tn = 0, vmn = 0, vb = 0;
    // T = 1, vm = 10; next: 20 m in 1 s, mean 20: 10 + (20 - 10)·1/2
    ASSERT_EQ(polXTimeChan_Get_NextPolParam(&ft, 1, &Tn, 10, &vmn, &vb, 20, 1, 2), 0);
    EXPECT_DOUBLE_EQ(Tn, 1);
    EXPECT_DOUBLE_EQ(vmn, 20);
    EXPECT_DOUBLE_EQ(vb, 15);
    // weighted by the durations: T = 3 and a next duration of 1 put it 3/4 of the way
    ASSERT_EQ(polXTimeChan_Get_NextPolParam(&ft, 3, &Tn, 10, &vmn, &vb, 20, 1, 2), 0);
    EXPECT_DOUBLE_EQ(vb, 17.5);
    // a next segment of no duration must stand
    table[3 * 4 + 2] = 1;
    ASSERT_EQ(polXTimeChan_Get_NextPolParam(&ft, 1, &Tn, 10, &vmn, &vb, 0, 1, 2), 0);
    EXPECT_EQ(vb, 0);
    EXPECT_EQ(polXTimeChan_Get_NextPolParam(&ft, 1, &Tn, 10, &vmn, &vb, 20, 1, 2), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            Pre + "for polynomial 2 dT must only be zero at standstill"});
    table[3 * 4 + 2] = 0.5;
    EXPECT_EQ(polXTimeChan_Get_NextPolParam(&ft, 1, &Tn, 10, &vmn, &vb, 20, 1, 2), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{Pre + "for polynomial 2 duration was negative"});
}

TEST_F(FollowTrajLong, FittedVelocitiesFromTheTwoSegmentLookAhead)
{
    // Means 10, 20, 30 m/s, one second each, from 10 m/s.
    // Segment 1: ve = 15 (look-ahead), vc = 20 + 10·1/2 = 25 at the end of segment 2; neither
    // smoothing applies (15 < 20 < 25; the start is the mean). The end acceleration shapes the
    // segment: r = max(0.2, |(10 - 10) / (15 - 10)|) = 0.2, aEnd = 5 / 0.2 = 25.
    // Segment 2: ve = 25, vc = max(0, 2·30 - 25) = 35 (no segment after the next);
    // r = |(20 - 15) / (25 - 20)| = 1, aEnd = 10. Segment 3, the last: 2·30 - 25 = 35, aEnd 10.
    setTable(Time, StepTime, AccFitted, {{0, 0, 0}, {10, 1, 0}, {30, 2, 0}, {60, 3, 0}});
    ft.TimeStartsAtZero = 1;
    ft.StartVel = 10;
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    const double vEnd[3] = {15, 25, 35}, aEnd[3] = {25, 10, 10};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(slot(k).vEnd, vEnd[k], 1e-12) << k;
        EXPECT_NEAR(slot(k).aEnd, aEnd[k], 1e-12) << k;
        expectMeetsEnds(slot(k));
    }
    EXPECT_NEAR(slot(1).vStart, 15, 1e-12);
    EXPECT_TRUE(errors().empty());
}

TEST_F(FollowTrajLong, StandStillsAndZeroDurations)
{
    // A stand-still of 2 s between 10 m and 10 m; the segment before it stops there.
    setTable(TimeAndVel, StepTime, AccZero, {{0, 0, 5}, {10, 2, 0}, {10, 4, 0}, {20, 6, 5}});
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    ASSERT_EQ(slot(1).StandStill, 1);
    EXPECT_DOUBLE_EQ(slot(1).T, 2);
    EXPECT_NEAR(Calc_Pol5Dis(&slot(1).S, 1), 10, 1e-12);
    EXPECT_NEAR(Calc_Pol5Vel(&slot(1).S, 1), 0, 1e-12);
    expectMeetsEnds(slot(2));
    EXPECT_TRUE(errors().empty());

    // stand-still entered at a velocity
    table[4 * 4 + 1] = 1;
    EXPECT_EQ(polX_Get_Fcns(&ft, nullptr, 0), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            Pre + "for polynomial 2 standstill and non zero velocities and/or "
                                  "standstill at first trajectory segment is not possible"});

    // a moving segment of no duration
    setTable(Time, StepTime, VelConst, {{0, 0, 0}, {10, 2, 0}, {20, 2, 0}});
    EXPECT_EQ(polX_Get_Fcns(&ft, nullptr, 0), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            Pre + "for polynomial 2 dT must only be zero at standstill"});

    // a stand-still as the first segment
    setTable(Time, StepTime, VelConst, {{0, 0, 0}, {0, 1, 0}, {10, 2, 0}});
    EXPECT_EQ(polX_Get_Fcns(&ft, nullptr, 0), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            Pre + "for polynomial 1 standstill and non zero velocities and/or "
                                  "standstill at first trajectory segment is not possible"});

    // negative times in a "Time" table
    setTable(Time, StepTime, VelConst, {{0, 0, 0}, {10, -1, 0}});
    EXPECT_EQ(polX_Get_Fcns(&ft, nullptr, 0), -1);
    EXPECT_EQ(
        errors(),
        std::vector<std::string>{
            Pre + "for polynomial 1 the duration and/or time entry in the table is negative"});
}

TEST_F(FollowTrajLong, ZeroMeanVelocityCannotGiveADuration)
{
    setTable(TimeAndVel, Relative, AccZero, {{0, 0, 0}, {10, -1, 0}});
    EXPECT_EQ(polX_Get_Fcns(&ft, nullptr, 0), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            Pre + "time for point 1 can't be estimated with zero mean velocity"});
}

TEST_F(FollowTrajLong, InformationLinesOnlyWithTheLogSwitch)
{
    const unsigned char saved = simCore.LogFlags[SCLog_DrivMan];
    setTable(TimeAndVel, Relative, AccZero, {{0, 0, 10}, {15, -1, 10}});
    simCore.LogFlags[SCLog_DrivMan] = 0;
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    EXPECT_TRUE(LogCatch::take(LogKind_Info, false).empty());
    simCore.LogFlags[SCLog_DrivMan] = 1;
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    simCore.LogFlags[SCLog_DrivMan] = saved;
    EXPECT_EQ(
        LogCatch::take(LogKind_Info, false),
        std::vector<std::string>{
            "\t\t" + Pre + "estimated time for point 1 \nrelative to previous point is 1.50s\n"});
}

TEST_F(FollowTrajLong, TargetVelocityLinesAndTheSignChangeSetToZero)
{
    const unsigned char saved = simCore.LogFlags[SCLog_DrivMan];
    simCore.LogFlags[SCLog_DrivMan] = 1;
    // 2·5 - 12 = -2: the vehicle would have to reverse
    setTable(Time, StepTime, AccZero, {{0, 0, 0}, {10, 2, 0}, {20, 4, 0}});
    ft.TimeStartsAtZero = 1;
    ft.StartVel = 12;
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    simCore.LogFlags[SCLog_DrivMan] = saved;
    EXPECT_DOUBLE_EQ(slot(0).vEnd, 0);
    EXPECT_DOUBLE_EQ(slot(1).vEnd, 10);
    const std::vector<std::string> want = {
        "\t\t" + Pre +
            "calculated target velocity at point 1 contained a sign change\n and therefore is set "
            "to 0m/s. To avoid a standstill, reduce \nthe velocity of the preceding point or "
            "reduce the step time\nbetween the two points.\n",
        "\t\t" + Pre + "target velocity at point 2 is 10.00m/s\n"};
    EXPECT_EQ(LogCatch::take(LogKind_Info, false), want);
}

// ---- catch-up after an adjusted start ----

class FollowTrajCatchUp : public FollowTrajLong {
  protected:
    // Rows every 30 m and 3 s; the adjusted start joins at row 1 (table time 3 s) over a ramp-up
    // of 50 m at a mean of 10 m/s: 5 s, so the vehicle arrives 2 s late.
    void SetUp() override
    {
        FollowTrajLong::SetUp();
        std::vector<Row> rows;
        for (int i = 0; i <= 12; i++) rows.push_back({30.0 * i, 3.0 * i, 0});
        setTable(Time, StepTime, VelConst, rows);
        ft.StartRow = 1;
        tManFolTrjAdjStart &a = ft.AdjStart;
        a.Active = a.Ran = a.TimeKnown = 1;
        a.VelFactor = 0.1;
        a.PointTime = 3;
        a.MeanVel = 10;
        tManFolTrjPol &r = ft.RampUpPol;
        r.StartPt[0] = -20, r.EndPt[0] = 30;
        r.uLen = r.sLen = 50;
        r.X[0] = -20, r.X[1] = 1;
        r.EndHeading = 0;
    }
    int startFromRampUp()
    {
        if (p_ManFolTrj_RingBuf_FillPositive(&ft, ft.RingBuf, &ft.RampUpPol, ManFolTrjMode_Lat, 1,
                                             0, 0, 0, ft.nSeg) < 0)
            return -1;
        if (polXLongChan_Get_Parameters(&ft, &ft.RampUpPol, nullptr, &slot(0), &slot(1), 1, 1) < 0)
            return -1;
        polXLongChan_Calc_VelPol(ft.VelKind, &ft.RampUpPol);
        return polXLongChan_Get_T2SPols(&ft, &ft.RampUpPol, 1);
    }
};

TEST_F(FollowTrajCatchUp, LateVehicleDrivesFasterUntilTheScheduleIsMet)
{
    ft.RingBuf->Slots[0].tStart = 7; // left from an earlier start
    ASSERT_EQ(startFromRampUp(), 0);
    EXPECT_EQ(slot(0).tStart, 0); // the trajectory's time begins behind the ramp-up
    EXPECT_DOUBLE_EQ(ft.AdjStart.Factor, 1.1);
    EXPECT_DOUBLE_EQ(ft.AdjStart.VelFactor, 0.1);
    // the ramp-up itself is driven faster too: 5 s / 1.1
    EXPECT_NEAR(ft.RampUpPol.T, 5 / 1.1, 1e-12);
    // Each 3 s segment shortened to 3/1.1 makes up 0.2727 s; of the 2 s, 2 - 0.4545 are left
    // after the ramp-up: five segments, and the sixth only needs 0.1818 of its 0.2727.
    const double late0 = ft.RampUpPol.T - 3;
    double tEnd = ft.RampUpPol.T;
    for (int k = 0; k < 10; k++) {
        const tManFolTrjPol &p = slot(k);
        tEnd += p.T;
        const double tTable = 3.0 * p.TblIdx, late = tEnd - tTable;
        if (k < 5) {
            EXPECT_NEAR(p.T, 3 / 1.1, 1e-12) << k;
            EXPECT_NEAR(late, late0 - (k + 1) * (3 - 3 / 1.1), 1e-9) << k;
        } else if (k == 5) {
            EXPECT_NEAR(p.T, 3 / 1.1 + (3 - 3 / 1.1) - (late0 - 5 * (3 - 3 / 1.1)), 1e-9);
            EXPECT_NEAR(late, 0, 1e-9); // back on the table's schedule
        } else {
            EXPECT_NEAR(p.T, 3, 1e-12) << k;
            EXPECT_NEAR(late, 0, 1e-9) << k;
        }
        EXPECT_NEAR(p.vStart, p.sLen / p.T, 1e-12);
        EXPECT_NEAR(p.tStart + ft.RampUpPol.T + p.T, tEnd, 1e-9);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(FollowTrajCatchUp, EarlyVehicleDrivesSlowerAndARepeatedStartKeepsTheFactor)
{
    // a ramp-up of 20 m at 10 m/s: 2 s, one second early
    ft.RampUpPol.uLen = ft.RampUpPol.sLen = 20;
    ft.RampUpPol.StartPt[0] = ft.RampUpPol.X[0] = 10;
    ASSERT_EQ(startFromRampUp(), 0);
    EXPECT_DOUBLE_EQ(ft.AdjStart.Factor, 0.9);
    EXPECT_NEAR(ft.RampUpPol.T, 2 / 0.9, 1e-12);
    double tEnd = ft.RampUpPol.T;
    for (int k = 0; k < 10; k++) tEnd += slot(k).T;
    EXPECT_NEAR(tEnd, 3.0 * slot(9).TblIdx, 1e-9);
    EXPECT_GT(slot(0).T, 3);
    EXPECT_NEAR(slot(9).T, 3, 1e-12);

    // the same step started again the same way finds the same factor from the key's value
    ft.AdjStart.PointTime = 3;
    ASSERT_EQ(startFromRampUp(), 0);
    EXPECT_DOUBLE_EQ(ft.AdjStart.Factor, 0.9);
    EXPECT_NEAR(ft.RampUpPol.T, 2 / 0.9, 1e-12);
}

TEST_F(FollowTrajCatchUp, TableVelocitiesAreRaisedWhileCatchingUpAndRestoredAtItsEnd)
{
    // "TimeAndVel" at 10 m/s throughout: the ramp-up from 10 m/s lasts 50 m / 10 m/s = 5 s
    std::vector<Row> rows;
    for (int i = 0; i <= 12; i++) rows.push_back({30.0 * i, 3.0 * i, 10});
    setTable(TimeAndVel, StepTime, AccZero, rows);
    ft.RampUpPol.vStart = 10;
    ASSERT_EQ(startFromRampUp(), 0);
    EXPECT_NEAR(ft.RampUpPol.vEnd, 11, 1e-12);
    EXPECT_NEAR(slot(0).vStart, 11, 1e-12);
    EXPECT_NEAR(slot(4).vEnd, 11, 1e-12);
    EXPECT_NEAR(slot(5).vEnd, 10, 1e-12); // the schedule is met at its end
    EXPECT_NEAR(slot(6).vStart, 10, 1e-12);
    for (int k = 0; k < 10; k++) expectMeetsEnds(slot(k));
    EXPECT_TRUE(errors().empty());
}

// ---- through the ring buffer ----

TEST_F(FollowTrajLong, ShiftCarriesTheTimeChannelOn)
{
    std::vector<Row> rows;
    for (int i = 0; i <= 30; i++) rows.push_back({10.0 * i, 1, 10});
    setTable(TimeAndVel, Relative, AccFitted, rows);
    p_ManFolTrj_RingBuf_Delete(ft.RingBuf);
    ft.RingBuf = p_ManFolTrj_RingBuf_New(10);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    tManFolTrjRingBuf *rb = ft.RingBuf;
    EXPECT_DOUBLE_EQ(ft.tBufEnd, 10);
    ASSERT_EQ(p_ManFolTrj_RingBuf_PositiveShift(&ft, rb, ManFolTrjMode_Both, 5, ft.nSeg), 0);
    EXPECT_DOUBLE_EQ(rb->tFirst, 5);
    EXPECT_DOUBLE_EQ(ft.tBufEnd, 15);
    EXPECT_DOUBLE_EQ(ft.sBufEnd, 150);
    const tManFolTrjPol &l = rb->Slots[rb->Last];
    EXPECT_EQ(l.TblIdx, 15);
    EXPECT_DOUBLE_EQ(l.tStart, 14);
    EXPECT_DOUBLE_EQ(l.vEnd, 10);
    EXPECT_NEAR(l.aEnd, 0, 1e-12);
    expectMeetsEnds(l);
    EXPECT_TRUE(errors().empty());
}

TEST_F(FollowTrajLong, ShiftOfBothChannelsAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "counting operator new not in use";
    std::vector<Row> rows;
    // 1 s per 10 m at 10 m/s; every seventh duration estimated from the velocities
    for (int i = 0; i <= 60; i++) rows.push_back({10.0 * i, i % 7 == 3 ? -1.0 : 1.0, 10});
    setTable(TimeAndVel, Relative, AccFitted, rows);
    p_ManFolTrj_RingBuf_Delete(ft.RingBuf);
    ft.RingBuf = p_ManFolTrj_RingBuf_New(20);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    int rc = 0;
    for (int i = 0; i < 4; i++)
        rc |= p_ManFolTrj_RingBuf_PositiveShift(&ft, ft.RingBuf, ManFolTrjMode_Both, 10, ft.nSeg);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_DOUBLE_EQ(ft.tBufEnd, 60);
    EXPECT_TRUE(errors().empty());
}

TEST_F(FollowTrajLong, SegmentsMadeBeforeTheStartLeaveWhatNeedsTheStartToIt)
{
    setTable(Time, StepTime, AccZero, {{0, 0, 0}, {10, 2, 0}});
    ft.FcnsReady = 1;
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    EXPECT_EQ(slot(0).T, 0); // the start velocity is not known yet
    ft.VelKind = VelConst;
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    EXPECT_DOUBLE_EQ(slot(0).T, 2);
    EXPECT_DOUBLE_EQ(slot(0).vEnd, 5);
}

TEST(FollowTrajLongCreation, AStepOfGlobalPointsGetsItsTimeChannelWhenCreated)
{
    LogCatch::start();
    // 36 km/h over 10 m rows 1 s apart; "AccFitted" would wait for the start
    const std::string keys =
        "L.Shape = Polyline\nL.Pos.Type = Global\nG.ChannelInput = TimeAndVel\n"
        "G.TimeRef = StepTime\nL.Data:\n\t0 0 0 0 36\n\t10 0 0 1 36\n\t20 0 0 2 36\n";
    tInfo *inf = InfoNew();
    tInfoError *errs = nullptr;
    InfoReadMem(&errs, inf, keys.c_str(), static_cast<int>(keys.size()));
    const double ctrl[3] = {0, 0, 0};
    tManFollowTrajCfg cfg = followTrajCfg(inf, 1, ctrl);
    cfg.VelInKmh = 1;
    tManFollowTraj *ft = Man_FollowTraj_New(&cfg);
    ASSERT_NE(ft, nullptr);
    const tManFolTrjPol &s1 = ft->RingBuf->Slots[1];
    EXPECT_NEAR(s1.vEnd, 10, 1e-12);
    EXPECT_NEAR(s1.tStart, 1, 1e-12);
    EXPECT_NEAR(ft->tBufEnd, 2, 1e-12);
    EXPECT_NEAR(ft->StartVel, 10, 1e-12); // taken from the first segment of absolute points
    EXPECT_NEAR(Calc_Pol5Dis(&s1.S, 0.5), 15, 1e-9);
    Man_FollowTraj_Delete(ft);
    InfoDelete(inf);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    LogOutputHook = nullptr;
}

} // namespace
