// Follow-trajectory stop planning of the ego vehicle: the continuation behind the buffered
// segments, the next stop at a direction change or at the trajectory's end, the raised
// forced-stop factor of a point turn, and the time at which the stop profile takes over,
// worked out by hand on straight segments along x.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/Log.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/driver/maneuver/FollowTraj_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Row {
    double x; // point on the x axis (heading 0 throughout) [m]
    double t; // time stamp [s]
    double v; // velocity [m/s]
};

class FollowTrajStop : public FollowTrajTableTest {
  protected:
    tManFollowTrajEgo ego{};

    void SetUp() override
    {
        FollowTrajTableTest::SetUp();
        ft.Ego = &ego;
        ft.VelSignChangeTol = 0.01;
        ft.ForceStopTimeFactor = 2.0;
        ego.CtrlSwitchDist = 2;
        ego.StopDist = 5;
        ego.CtrlSwitched = 1;
    }
    void TearDown() override
    {
        FollowTrajTableTest::TearDown();
        EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    }
    // "Spline" "TimeAndVel" "StepTime" table along x, filled into a buffer of size slots.
    void fill(const std::vector<Row> &rows, int size)
    {
        ft.Shape = ManFolTrjShape_Spline;
        ft.ChannelInput = 2;
        ft.TimeRef = 1;
        ft.VelKind = 0;
        const int n = static_cast<int>(rows.size());
        ft.nRow = n;
        ft.nSeg = n - 1;
        ft.nCol = 6;
        table.assign(6 * n, 0.0);
        for (int i = 0; i < n; i++) {
            table[0 * n + i] = rows[i].x;
            table[4 * n + i] = rows[i].t;
            table[5 * n + i] = rows[i].v;
        }
        ft.Table = table.data();
        ft.RingBuf = p_ManFolTrj_RingBuf_New(size);
        ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    }
    // A segment standing in for a buffered one: a line along x from s0 over len, driven at a
    // constant velocity v from time t0 for T.
    static tManFolTrjPol line(double s0, double len, double t0, double T, double v)
    {
        tManFolTrjPol p{};
        p.StartPt[0] = s0, p.EndPt[0] = s0 + len;
        p.X[0] = s0, p.X[1] = 1;
        p.uLen = p.sLen = len;
        p.sStart = p.uStart = s0;
        p.tStart = t0, p.T = T;
        p.vStart = p.vEnd = v;
        p.S.b[4] = v, p.S.b[5] = s0;
        return p;
    }
};

TEST_F(FollowTrajStop, PostPolDrivesStraightOnAtTheEndVelocity)
{
    const tManFolTrjPol l = line(5, 10, 1, 2, 4);
    polXStart_PostPolFrom(&ft, &l);
    const tManFolTrjPol &q = ft.PostPol;
    EXPECT_DOUBLE_EQ(q.StartPt[0], 15);
    EXPECT_DOUBLE_EQ(q.X[1], 1);
    EXPECT_DOUBLE_EQ(q.sStart, 15);
    EXPECT_DOUBLE_EQ(q.tStart, 3);
    EXPECT_DOUBLE_EQ(q.vStart, 4);
    EXPECT_DOUBLE_EQ(Calc_Pol5Dis(&q.S, 2.5), 15 + 4 * 2.5);
    EXPECT_DOUBLE_EQ(Calc_Pol5Acc(&q.S, 1), 0);

    // behind the ramp-up the trajectory's arc length and time begin
    ft.RampUpPol = line(-8, 8, 0, 2, 3);
    polXStart_PostPolFrom(&ft, &ft.RampUpPol);
    EXPECT_DOUBLE_EQ(q.StartPt[0], 0);
    EXPECT_DOUBLE_EQ(q.sStart, 0);
    EXPECT_DOUBLE_EQ(q.tStart, 0);
    EXPECT_DOUBLE_EQ(Calc_Pol5Dis(&q.S, 1), 3);
}

struct SwitchCase {
    double dist;         // CtrlSwitch.Dist [m]
    double len, T, v;    // stopping segment: arc length, duration, velocity
    double switchFromT0; // expected switch time from the segment's start [s]
};

class FollowTrajSwitch : public FollowTrajStop, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(FollowTrajSwitch, SwitchComesWhenTheDistanceToGoFallsToTheSwitchDistance)
{
    const SwitchCase c = GetParam();
    ego.CtrlSwitchDist = c.dist;
    ego.CtrlSwitchPending = 0;
    ft.RampUpPol.T = 4;
    const tManFolTrjPol s = line(0, c.len, 10, c.T, c.v);
    polXCalc_Find_CtrSwitchTime(&ft, &s);
    EXPECT_EQ(ego.CtrlSwitchPending, 1);
    EXPECT_NEAR(ego.StopTime, 10 + c.T + 4, 1e-12); // on the time axis with the ramp-up
    EXPECT_NEAR(ego.CtrlSwitchTime, 10 + c.switchFromT0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Distances, FollowTrajSwitch,
    ::testing::Values(SwitchCase{20, 10, 5, 2, 0},       // longer than the segment: at its start
                      SwitchCase{0, 10, 5, 2, 5 - 0.15}, // no distance: one sample before the stop
                      SwitchCase{0, 0.1, 0.1, 1, 0},     // ... but not before the segment
                      SwitchCase{2, 20, 10, 2,
                                 10 - 1.2}, // 0.3 m per sample: 7 reach 2 m, (7 + 1)·0.15 s
                      SwitchCase{0.25, 0.3, 30, 0.01, 7.5}),
    [](const auto &i) {
        return "Dist" + vtxtest::numName(i.param.dist) + "_Len" + vtxtest::numName(i.param.len);
    }); // 149 samples cover 0.2235 m only: 22.5 s

TEST_F(FollowTrajStop, StandingStopSwitchesOnTheLastMovingSegment)
{
    // forward to 10 m, stand 2 s, back to 4 m
    fill({{0, 0, 5}, {10, 2, 0}, {10, 4, 0}, {4, 6, -3}}, 10);
    int glo = -1;
    ASSERT_NE(p_ManFolTrj_RingBuf_Find_DirectionChangePol(ft.RingBuf, 0, &glo), nullptr);
    ASSERT_EQ(glo, 1); // the stand-still takes the direction before it
    polXCalc_Find_CtrSwitchTime(&ft, &ft.RingBuf->Slots[1]);
    EXPECT_DOUBLE_EQ(ego.StopTime, 4);
    // the segment before the stand-still: 10 m from 5 m/s to 0 in 2 s, longer than 2 m
    const tManFolTrjPol &m = ft.RingBuf->Slots[0];
    EXPECT_GT(ego.CtrlSwitchTime, m.tStart);
    EXPECT_LT(ego.CtrlSwitchTime, m.tStart + m.T);
}

class FollowTrajForceStop : public FollowTrajStop, public ::testing::WithParamInterface<double> {};

TEST_P(FollowTrajForceStop, PointTurnRaisesTheDefaultForceStopFactor)
{
    ft.ForceStopTimeFactor = GetParam();
    // forward to 10 m, stopping there, then back to 4 m
    fill({{0, 0, 5}, {10, 2, 0}, {4, 4, -3}}, 10);
    polXCalc_Find_DirectionChange(&ft, 0, 1, 1);
    const tManFolTrjRingBuf *rb = ft.RingBuf;
    EXPECT_EQ(rb->DirChangeSlot, 0);
    EXPECT_EQ(ego.StopAtEnd, 0);
    EXPECT_EQ(ego.InReverse, 0);
    EXPECT_DOUBLE_EQ(ft.ForceStopTimeFactor, GetParam() == 2.0 ? 6.0 : GetParam());
    // behind the stop the target stands at the turning point
    EXPECT_NEAR(ft.PostPol.sStart, 10, 1e-9);
    EXPECT_NEAR(Calc_Pol5Dis(&ft.PostPol.S, 3), 10, 1e-9);
    EXPECT_DOUBLE_EQ(ft.PostPol.tStart, 2);
    EXPECT_EQ(ego.CtrlSwitchPending, 1);
    EXPECT_DOUBLE_EQ(ego.StopTime, 2);
    EXPECT_EQ(ego.CtrlSwitched, 0);
    EXPECT_EQ(ego.StopDist, -1);
    // before the trajectory start its backward extrapolation reaches 10 m back
    EXPECT_NEAR(ft.PrePol.StartPt[0], -10, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Factors, FollowTrajForceStop, ::testing::Values(2.0, 2.5),
                         [](const ::testing::TestParamInfo<double> &i) {
                             return std::string(i.param == 2.0 ? "Factor2" : "Factor2_5");
                         });

TEST_F(FollowTrajStop, WithoutTurnTheStopIsTheTrajectoryEnd)
{
    fill({{0, 0, 5}, {10, 2, 5}, {20, 4, 0}}, 10);
    polXCalc_Find_DirectionChange(&ft, 0, 1, 1);
    EXPECT_EQ(ego.StopAtEnd, 1);
    EXPECT_EQ(ft.RingBuf->DirChangeSlot, ft.RingBuf->Last);
    EXPECT_DOUBLE_EQ(ft.ForceStopTimeFactor, 2.0);
    EXPECT_DOUBLE_EQ(ego.StopTime, 4);
    EXPECT_EQ(ego.StopDist, -1);
}

TEST_F(FollowTrajStop, ReversedRampUpBeforeAForwardTrajectoryTurnsAtItsEnd)
{
    fill({{0, 0, 2}, {10, 5, 2}}, 10);
    // 5 m backwards from x = 5 onto the trajectory's start, 2 m/s over 2.5 s
    tManFolTrjPol &r = ft.RampUpPol;
    r = line(5, 5, 0, 2.5, 2);
    r.X[1] = -1, r.EndPt[0] = 0;
    r.Reverse = 1;
    r.vEnd = 0;
    polXCalc_Find_DirectionChange(&ft, 0, 1, 1);
    EXPECT_EQ(ego.DirChangeAfterRampUp, 1);
    EXPECT_EQ(ego.InReverse, 1);
    EXPECT_DOUBLE_EQ(ft.ForceStopTimeFactor, 6.0);
    // behind the ramp-up the target goes on backwards at its end velocity
    const tManFolTrjPol &q = ft.PostPol;
    EXPECT_DOUBLE_EQ(q.StartPt[0], 0);
    EXPECT_DOUBLE_EQ(q.X[1], -1);
    EXPECT_EQ(q.Reverse, 1);
    EXPECT_DOUBLE_EQ(q.sStart, 0);
    EXPECT_DOUBLE_EQ(Calc_Pol5Dis(&q.S, 1), 0);
    // before it the extrapolation ends at the ramp-up's start
    EXPECT_DOUBLE_EQ(ft.PrePol.EndPt[0], 5);
    EXPECT_DOUBLE_EQ(ft.PrePol.StartPt[0], 15);
    // the switch belongs to the ramp-up: 0.3 m per sample at 2 m/s, (7 + 1)·0.15 s before 2.5 s
    EXPECT_DOUBLE_EQ(ego.StopTime, 2.5);
    EXPECT_NEAR(ego.CtrlSwitchTime, 2.5 - 1.2, 1e-12);
}

TEST_F(FollowTrajStop, PerCycleWithoutStopInSightTheTargetRunsOnBehindTheBuffer)
{
    std::vector<Row> rows;
    for (int i = 0; i <= 20; i++) rows.push_back({10.0 * i, 2.0 * i, 5});
    fill(rows, 6);
    ft.RampUpPol.T = 1.5;
    ft.RampUpPol.sLen = 4;
    polXCalc_Find_DirectionChange(&ft, 7, 0, 1);
    const tManFolTrjPol &l = ft.RingBuf->Slots[ft.RingBuf->Last];
    EXPECT_EQ(ft.OnTraj, 1);
    EXPECT_EQ(ego.StopAtEnd, 0);
    EXPECT_EQ(ft.RingBuf->DirChangeSlot, -1);
    EXPECT_DOUBLE_EQ(ft.PostPol.StartPt[0], 60);
    EXPECT_DOUBLE_EQ(ft.PostPol.tStart, l.tStart + l.T);
    EXPECT_NEAR(Calc_Pol5Dis(&ft.PostPol.S, 1), 65, 1e-9);
    EXPECT_DOUBLE_EQ(ego.TrajStartTime, 7 - 0 - 1.5);
    EXPECT_DOUBLE_EQ(ego.TrajStartS, 0 + 4);
    EXPECT_DOUBLE_EQ(ft.ForceStopTimeFactor, 2.0);
    EXPECT_EQ(ego.CtrlSwitched, 0);
}

TEST_F(FollowTrajStop, ShiftThatLoadsAPointTurnPlansTheStop)
{
    // forward along 10 m rows, stop at row 13 (130 m), back to 125 m
    std::vector<Row> rows;
    for (int i = 0; i <= 13; i++) rows.push_back({10.0 * i, 2.0 * i, i == 13 ? 0.0 : 5.0});
    rows.push_back({125, 28, -2});
    fill(rows, 10);
    tManFolTrjRingBuf *rb = ft.RingBuf;
    rb->Shift = 5;
    polXCalc_Find_DirectionChange(&ft, 0, 1, 1);
    EXPECT_EQ(rb->DirChangeSlot, -1); // not in the buffer yet
    ASSERT_EQ(p_ManFolTrj_RingBuf_PositiveShift(&ft, rb, ManFolTrjMode_Both, 5, ft.nSeg), 0);
    ASSERT_EQ(rb->EndInBuf, 1);
    polXCalc_Find_DirectionChange(&ft, 20, 0, 0);
    ASSERT_GE(rb->DirChangeSlot, 0);
    const tManFolTrjPol &e = rb->Slots[rb->DirChangeSlot];
    EXPECT_EQ(e.TblIdx, 13);
    EXPECT_DOUBLE_EQ(ft.ForceStopTimeFactor, 6.0);
    EXPECT_NEAR(ft.PostPol.StartPt[0], 130, 1e-9);
    EXPECT_DOUBLE_EQ(ego.StopTime, e.tStart + e.T);
    EXPECT_LT(ego.CtrlSwitchTime, ego.StopTime);
    EXPECT_EQ(ego.InReverse, 0);
}

} // namespace
