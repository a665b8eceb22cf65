// Follow-trajectory targets per cycle: the smoothing filter against its difference equations,
// the stop profile's quarter sine, standstill and wheel alignment, the forced stop, the
// long-deviation warning and correction, the exits at both ends of the trajectory and the
// course point of the ego vehicle. The segments are set up by hand: straight lines and one
// quintic, each with its longitudinal polynomial.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

// A straight segment along x from x0 of length len at height y, driven from t0 over T with
// the longitudinal polynomial s(t) = s0 + v0 t + a0/2 t^2.
void straight(tManFolTrjPol &p, double x0, double y, double len, double s0, double t0, double T,
              double v0, double a0, int tblIdx)
{
    p = tManFolTrjPol{};
    p.X[0] = x0, p.X[1] = 1;
    p.Y[0] = y;
    p.uLen = p.sLen = len;
    p.uStart = p.sStart = s0;
    p.StartPt[0] = x0, p.StartPt[1] = y;
    p.EndPt[0] = x0 + len, p.EndPt[1] = y;
    p.tStart = t0, p.T = T;
    p.vStart = v0, p.vEnd = v0 + a0 * T;
    p.aStart = p.aEnd = a0;
    p.S.b[3] = a0 / 2, p.S.b[4] = v0, p.S.b[5] = s0;
    p.TblIdx = tblIdx;
}

class FollowTrajCalc : public ::testing::Test {
  protected:
    tManFollowTraj ft{};
    tManFollowTrajEgo ego{};
    tManFolTrjRingBuf *rb = nullptr;

    void SetUp() override
    {
        LogCatch::start();
        SimCore.State = SCState_Simulate;
        SimCore.DeltaT = 0.01;
        ft.ManNo = 1;
        ft.StepNo = 2;
        ft.Shape = ManFolTrjShape_Polyline;
        ft.NewtonMaxIter = 10;
        ft.NewtonEpsFcn = 0.01;
        ft.NewtonEpsStep = 1e-7;
        ft.LongDevMax = 1e300;
        ft.VelSignChangeTol = 0.01;
        ft.ForceStopTimeFactor = 2;
        ft.TimeStartsAtZero = 1;
        ft.OnTraj = 1;
    }
    void TearDown() override
    {
        p_ManFolTrj_RingBuf_Delete(rb);
        LogOutputHook = nullptr;
        SimCore.State = 0;
        simCore.LogFlags[SCLog_DrivMan] = simCore.LogFlags[SCLog_Traffic] = 0;
    }
    // The window holds the whole table of n segments.
    void newBuf(int n)
    {
        rb = p_ManFolTrj_RingBuf_New(n);
        ASSERT_NE(rb, nullptr);
        rb->Last = n - 1;
        rb->EndInBuf = 1;
        rb->TrajStartSlot = 0;
        rb->DirChangeSlot = -1;
        rb->Shift = 1;
        ft.RingBuf = rb;
        ft.nSeg = n;
    }
    // Ego vehicle: 100 m at 10 m/s, then a stop over 20 m in 4 s (-2.5 m/s^2) before a
    // direction change; the stop profile starts at the second segment. The third segment
    // lies behind the change.
    void egoStop()
    {
        std::strcpy(ft.Name, "Ego vehicle");
        ft.IsEgo = 1;
        ft.Ego = &ego;
        newBuf(3);
        straight(rb->Slots[0], 0, 0, 100, 0, 0, 10, 10, 0, 1);
        straight(rb->Slots[1], 100, 0, 20, 100, 10, 4, 10, -2.5, 2);
        straight(rb->Slots[2], 120, 0, 20, 120, 14, 4, 0, 2.5, 3);
        rb->Slots[2].Reverse = 1;
        rb->DirChangeSlot = 1;
        polXLat_Extrapolate_LastPol(&ft, &rb->Slots[1]);
        ft.tBufEnd = 14;
        ft.sBufEnd = 120;
        ego.CtrlSwitchPending = 1;
        ego.CtrlSwitchTime = 10;
        ego.CtrlSwitchDist = 2;
        ego.CtrlSwitchTrgVelMin = 0.3;
        ego.StopTime = 14;
        ego.StopVel = ego.StopAcc = 0.01;
        ego.AlignWheelsOn = 1;
        ego.StopDist = -1;
    }
    // A traffic object on a straight trajectory along x at y, 10 m, standing or driven.
    void traffic(int latOnly, double y)
    {
        std::strcpy(ft.Name, "T00");
        ft.IsEgo = 0;
        ft.IsLatOnly = latOnly;
        newBuf(1);
        straight(rb->Slots[0], 0, y, 10, 0, 0, 5, 2, 0, 1);
        ft.tBufEnd = 5;
        ft.sBufEnd = 10;
    }
    int longDyn(double stepTime, double vel, double acc, tManFolTrjLong &lng)
    {
        Man_FollowTraj_SetTime(&ft, stepTime);
        Man_FollowTraj_SetVehAccAndVel(&ft, acc, vel);
        lng = tManFolTrjLong{};
        return Man_FollowTraj_CalcLongDyn(&ft, &lng);
    }
    static int count(int kind, const char *part)
    {
        int n = 0;
        for (const std::string &s : LogCatch::take(kind, false))
            if (s.find(part) != std::string::npos) n++;
        return n;
    }
};

// ---- smoothing filter of a traffic object ----

// A lateral-only object standing at s = 5 on y = 2: the filter's input is the constant point
// (5, 2). The first outputs follow the difference equations from rest at the origin by hand,
// and the filter settles on the point.
TEST_F(FollowTrajCalc, Pt3FollowsItsDifferenceEquationsAndSettlesOnTheTarget)
{
    traffic(1, 2);
    ft.DrivingDir = 1;
    ft.sTrg = 5;
    ft.SmoothTransActive = 1;
    ft.SmoothTrans.Order = 1;
    const double c[4] = {0.3, 0.03, 0.001, 0}; // three lags of 0.1 s
    std::memcpy(ft.SmoothTrans.Coef, c, sizeof c);
    std::memcpy(ft.SmoothTrans.CoefCur, c, sizeof c);
    tManFolTrjCourse co{};
    co.f[3] = 0.01;
    // p, v, a from 0: (0, 0, 50), (0, 0.5, 83.5), (0.005, 1.335, ...)
    const double expX[3] = {0, 0, 0.005};
    for (double e : expX) {
        ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
        EXPECT_NEAR(co.f[4], e, 1e-12);
        EXPECT_NEAR(co.f[5], e * 2 / 5, 1e-12);
    }
    EXPECT_NEAR(
        ft.SmoothTrans.State[2],
        50 + 10 * (5 - 0 - 0.3 * 0.5 - 0.03 * 50) + 10 * (5 - 0 - 0.3 * 1.335 - 0.03 * 83.5), 1e-9);
    for (int i = 0; i < 3000; i++) ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_NEAR(co.f[4], 5, 1e-6);
    EXPECT_NEAR(co.f[5], 2, 1e-6);
    EXPECT_NEAR(ft.SmoothTrans.State[1], 0, 1e-6);
    EXPECT_EQ(co.f[6], 0);
}

TEST_F(FollowTrajCalc, Pt4FollowsItsDifferenceEquationsAndSettlesOnTheTarget)
{
    traffic(1, 0);
    ft.DrivingDir = 1;
    ft.sTrg = 5;
    ft.SmoothTransActive = 1;
    ft.SmoothTrans.Order = 2;
    const double c[4] = {0.4, 0.06, 0.004, 0.0001}; // four lags of 0.1 s
    std::memcpy(ft.SmoothTrans.Coef, c, sizeof c);
    std::memcpy(ft.SmoothTrans.CoefCur, c, sizeof c);
    tManFolTrjCourse co{};
    co.f[3] = 0.01;
    // jerk 500, 770, 883.8; acceleration 0, 5, 12.7; velocity 0, 0, 0.05: p = 0.0005 at the 4th
    const double expX[4] = {0, 0, 0, 0.0005};
    for (double e : expX) {
        ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
        EXPECT_NEAR(co.f[4], e, 1e-12);
    }
    EXPECT_NEAR(ft.SmoothTrans.State[3],
                883.8 + 100 * (5 - 0 - 0.4 * 0.177 - 0.06 * (12.7 + 8.838) - 0.004 * 883.8), 1e-9);
    for (int i = 0; i < 4000; i++) ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_NEAR(co.f[4], 5, 1e-6);
    EXPECT_NEAR(co.f[5], 0, 1e-9);
}

// ---- ends of a traffic object's trajectory ----

struct ExitCase {
    double dt; // cycle time of a backwards move at 1 m/s from the start
    int ends;  // 1: the step ends
};
class TrafficExitAtStart : public FollowTrajCalc, public ::testing::WithParamInterface<ExitCase> {};

// Slightly more than 1 mm behind its start a lateral object's step ends with the end flag;
// slightly less and it goes on.
TEST_P(TrafficExitAtStart, EndsOnlyBeyondOneMillimetre)
{
    simCore.LogFlags[SCLog_Traffic] = 1;
    traffic(1, 0);
    ft.DrivingDir = 2;
    tManFolTrjCourse co{};
    co.f[2] = 1; // backwards: negated in the record
    co.f[3] = GetParam().dt;
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_EQ(co.f[2], -1);
    EXPECT_NEAR(ft.sTrg, -GetParam().dt, 1e-15);
    EXPECT_EQ(co.f[6], GetParam().ends);
    EXPECT_EQ(ft.IsOver, GetParam().ends);
    EXPECT_NEAR(co.f[4], -GetParam().dt, 1e-6);
    EXPECT_EQ(count(LogKind_Info, "T00: LatStep 2 in Man. 1 object exited the traj. at its start"),
              GetParam().ends);
}
INSTANTIATE_TEST_SUITE_P(Cases, TrafficExitAtStart,
                         ::testing::Values(ExitCase{0.0009, 0}, ExitCase{0.0011, 1}),
                         [](const auto &i) { return "Dt" + vtxtest::numName(i.param.dt); });

struct EndCase {
    double fx, fy; // filter position
    int ends;
};
class TrafficEndSmooth : public FollowTrajCalc, public ::testing::WithParamInterface<EndCase> {};

// Behind the buffered end the step of a filtered object ends only once the filter's position
// lies within 0.01 m of the last point (10, 0), or beyond it, in x and in y.
TEST_P(TrafficEndSmooth, EndsWhenTheFilterHasReachedTheLastPoint)
{
    traffic(0, 0);
    ft.SmoothTransActive = 1;
    ft.SmoothTrans.Order = 1;
    const double c[4] = {0.3, 0.03, 0.001, 0};
    std::memcpy(ft.SmoothTrans.Coef, c, sizeof c);
    std::memcpy(ft.SmoothTrans.CoefCur, c, sizeof c);
    polXLat_Extrapolate_LastPol(&ft, &rb->Slots[0]);
    ft.PostPol.tStart = 5;
    ft.PostPol.S.b[5] = 10; // standing at the end
    ft.SmoothTrans.State[0] = GetParam().fx;
    ft.SmoothTrans.State[4] = GetParam().fy;
    tManFolTrjCourse co{};
    co.f[0] = 6;
    co.f[1] = 10;
    co.f[3] = 0.01;
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_EQ(co.f[6], GetParam().ends);
    EXPECT_EQ(ft.IsOver, GetParam().ends);
}
INSTANTIATE_TEST_SUITE_P(Cases, TrafficEndSmooth,
                         ::testing::Values(EndCase{9.991, 0, 1}, EndCase{9.989, 0, 0},
                                           EndCase{10.5, 0.009, 1}, EndCase{10.5, 0.011, 0},
                                           EndCase{10, -0.5, 1}),
                         [](const auto &i) {
                             return "Fx" + vtxtest::numName(i.param.fx) + "_Fy" +
                                    vtxtest::numName(i.param.fy);
                         });

// Time-driven without the filter: the target point moves with s(t) and the step ends behind
// the buffered end at once; the deviation from the object's own arc position is kept.
TEST_F(FollowTrajCalc, TrafficByTimeFollowsItsPolynomialAndEndsBehindTheBuffer)
{
    traffic(0, 3);
    tManFolTrjCourse co{};
    co.f[0] = 2;   // t: s = 4
    co.f[1] = 3.5; // the object's position
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_NEAR(co.f[4], 4, 1e-6);
    EXPECT_NEAR(co.f[5], 3, 1e-12);
    EXPECT_NEAR(ft.LongDev, 0.5, 1e-12);
    EXPECT_EQ(co.f[6], 0);
    EXPECT_EQ(rb->ActiveLatIdx, 1);
    EXPECT_EQ(rb->ActiveLongIdx, 1);
    co.f[0] = 5.5;
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_EQ(co.f[6], 1);
    EXPECT_EQ(ft.IsOver, 1);
}

// On a standstill segment the object's target is the segment's point, moved to the control
// point along the standstill heading; with the filter on it stays where the filter is.
TEST_F(FollowTrajCalc, TrafficOnAStandstillSegmentHolds)
{
    traffic(0, 0);
    tManFolTrjPol &p = rb->Slots[0];
    p.StandStill = 1;
    p.StartPt[0] = 3, p.StartPt[1] = 4;
    p.StandStillHeading = Pi / 2;
    ft.RefPosKind = 1;
    ft.RefPosOffset[0] = 1, ft.RefPosOffset[1] = 0.5;
    tManFolTrjCourse co{};
    co.f[0] = 1;
    co.f[3] = 0.01;
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_NEAR(co.f[4], 2.5, 1e-12);
    EXPECT_NEAR(co.f[5], 5, 1e-12);
    ft.SmoothTransActive = 1;
    ft.SmoothTrans.Order = 1;
    ft.SmoothTrans.State[0] = 7, ft.SmoothTrans.State[1] = 1;
    ft.SmoothTrans.State[4] = 8;
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_EQ(co.f[4], 7);
    EXPECT_EQ(co.f[5], 8);
    EXPECT_EQ(ft.SmoothTrans.State[1], 1); // the filter does not run
}

// A lateral-only ego step driven backwards: the preview counts backwards, tangent and
// curvature point the way the vehicle drives; more than 1 mm behind the start the step ends.
TEST_F(FollowTrajCalc, EgoLateralOnlyReversedAndItsExitAtTheStart)
{
    std::strcpy(ft.Name, "Ego vehicle");
    ft.IsEgo = 1;
    ft.IsLatOnly = 1;
    ft.DrivingDir = 2;
    newBuf(1);
    straight(rb->Slots[0], 0, 1, 10, 0, 0, 5, 2, 0, 1);
    ft.sBufEnd = 10;
    polXLat_Extrapolate_FirstPol(&ft, &rb->Slots[0], 10, -10);
    tManFolTrjCourse co{};
    co.f[0] = -4; // 4 m along the trajectory, the vehicle 1 m behind it
    co.f[1] = -1;
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_NEAR(ft.sTrg, 3, 1e-12);
    EXPECT_NEAR(co.f[2], 4, 1e-9);
    EXPECT_NEAR(co.f[3], 1, 1e-12);
    EXPECT_NEAR(co.f[5], -1, 1e-12);
    EXPECT_EQ(ft.IsOver, 0);
    co.f[0] = 0.002; // the vehicle at -0.002: on the straight before the start, and out
    co.f[1] = 0;
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_NEAR(co.f[2], -0.002, 1e-9);
    EXPECT_EQ(ft.IsOver, 1);
    EXPECT_EQ(ft.ExitedAtStart, 1);
}

// A traffic object on ten straight 10 m rows at 10 m/s through a window of four segments that
// moves by two: once both channels have passed the third segment the window moves on, and the
// target stays at x = 10 t all along, to the end of the table.
TEST_F(FollowTrajCalc, RingBufferMovesOnBehindTheVehicle)
{
    std::strcpy(ft.Name, "T00");
    ft.Pos.Kind = PosKind_Global;
    ft.Orient.Type = 2;
    ft.ChannelInput = 2; // "TimeAndVel"
    ft.TimeRef = 2;      // durations
    ft.VelKind = 1;
    const int n = 11;
    std::vector<double> table(5 * n, 0.0); // x, y, z, duration, velocity
    for (int i = 0; i < n; i++) {
        table[i] = 10.0 * i;
        table[3 * n + i] = i == 0 ? 0 : 1;
        table[4 * n + i] = 10;
    }
    ft.Table = table.data();
    ft.nRow = n;
    ft.nSeg = n - 1;
    ft.nCol = 5;
    rb = p_ManFolTrj_RingBuf_New(4);
    ft.RingBuf = rb;
    rb->Shift = 2;
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    ASSERT_EQ(rb->EndInBuf, 0);
    tManFolTrjCourse co{};
    int shifts = 0, first = rb->GloFirst;
    for (double t = 0.05; t < 9.99; t += 0.1) {
        co.f[0] = t;
        ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0) << t;
        ASSERT_NEAR(co.f[4], 10 * t, 1e-6) << t;
        ASSERT_NEAR(co.f[5], 0, 1e-12);
        if (rb->GloFirst != first) {
            EXPECT_EQ(rb->GloFirst, first + 2) << t;
            // it moves once the segment behind the third of the window has been reached
            EXPECT_GT(t, first + 3) << t;
            EXPECT_LT(t, first + 3.2) << t;
            first = rb->GloFirst;
            shifts++;
        }
    }
    EXPECT_EQ(shifts, 3);
    EXPECT_EQ(rb->EndInBuf, 1);
    EXPECT_EQ(co.f[6], 0);
    ft.Table = nullptr;
}

// A traffic object whose polynomial runs backwards fails with the sign-change text.
TEST_F(FollowTrajCalc, TrafficNegativeVelocityFailsWithItsText)
{
    traffic(0, 0);
    ft.ChannelInput = 2;
    rb->Slots[0].S.b[4] = -1;
    tManFolTrjCourse co{};
    co.f[0] = 1;
    EXPECT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), -1);
    const auto w = LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], "T00: LatStep 2 in Man. 1 Follow traj. velocity polynom between table entry 0 "
                    "and 1 contains a "
                    "sign change of the velocity. Adjust the boundary velocities and/or times. "
                    "E.g. try setting the "
                    "time to -1, the time will then be calculated");
    ft.AllowSignChange = 1; // then it may drive back behind the start
    co.f[0] = 0.5;
    EXPECT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_NEAR(co.f[4], -0.5, 1e-9);
}

// ---- course point of the ego vehicle ----

// On a quintic the course point at the segment's start carries its start point, heading and
// curvature; a preview point on the same segment moves the parameter by d. Reversed, tangent
// and curvature are negated.
TEST_F(FollowTrajCalc, EgoCoursePointCarriesHeadingAndCurvature)
{
    egoStop();
    tManFolTrjBC bc{0, 0, 10, 2, 0, 0.3, 0.01, 0.05};
    tManFolTrjPol &p = rb->Slots[0];
    const tManPol5 S = p.S;
    polX_Get_Pol5XY(&p, &bc);
    p.S = S;
    p.uStart = p.sStart = 0;
    rb->Slots[1].sStart = p.sLen;
    tManFolTrjCourse co{};
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_NEAR(co.f[2], 0, 1e-12);
    EXPECT_NEAR(co.f[3], 0, 1e-12);
    EXPECT_NEAR(std::atan2(co.f[6], co.f[5]), 0, 1e-12);
    EXPECT_NEAR(co.f[8], 0.01, 1e-9);
    EXPECT_EQ(rb->ActiveLatIdx, 1);
    // d = 0.5 ahead of the vehicle at u = 0: the point at u = 0.5 uLen / sLen
    co.f[0] = 0.5;
    co.f[1] = 0.5;
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    double xy[2], d[2];
    polX_Eval(&p, 0.5 * p.uLen / p.sLen, xy, d);
    EXPECT_NEAR(co.f[2], xy[0], 1e-12);
    EXPECT_NEAR(co.f[3], xy[1], 1e-12);
    EXPECT_NEAR(ft.sTrg, 0, 1e-12);
    ego.InReverse = 1;
    co.f[0] = co.f[1] = 0;
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_NEAR(co.f[5], -p.X[1], 1e-12);
    EXPECT_NEAR(co.f[6], -p.Y[1], 1e-12);
    EXPECT_NEAR(co.f[8], -0.01, 1e-9);
}

// The vehicle's point beyond the buffered end ends the step only when the trajectory goes on
// (a stop at the end is ended by the longitudinal target).
TEST_F(FollowTrajCalc, EgoEndsBehindTheBufferedEndUnlessItStopsThere)
{
    egoStop();
    tManFolTrjCourse co{};
    co.f[0] = 120.5;
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_EQ(ft.IsOver, 0);
    EXPECT_NEAR(co.f[2], 120.5, 1e-12); // on PostPol, straight on
    ft.PostPol.vStart = 1;
    co.f[1] = 1; // the vehicle at 119.5: not yet
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_EQ(ft.IsOver, 0);
    co.f[1] = 0;
    ASSERT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), 0);
    EXPECT_EQ(ft.IsOver, 1);
}

// ---- longitudinal target of the ego vehicle ----

TEST_F(FollowTrajCalc, NormalTargetIsThePolynomialAtTheStepTime)
{
    egoStop();
    ego.CtrlSwitchTime = 1e9;
    ego.CtrlSwitchDist = 0;
    tManFolTrjLong lng;
    ASSERT_EQ(longDyn(11, 10, 0, lng), 0);
    EXPECT_NEAR(lng.TrgVel, 7.5, 1e-12);
    EXPECT_NEAR(lng.TrgAcc, -2.5, 1e-12);
    EXPECT_EQ(rb->ActiveLongIdx, 2);
    EXPECT_EQ(ego.VehStateGiven, 0);
    EXPECT_EQ(ego.CtrlSwitched, 0);
    // the driver's preview looks 1 s ahead
    lng = tManFolTrjLong{};
    lng.Preview = 1;
    ASSERT_EQ(Man_FollowTraj_CalcLongDyn(&ft, &lng), 0);
    EXPECT_NEAR(lng.TrgVel, 5, 1e-12);
}

// The switch at 10 s takes the polynomial's 10 m/s and -2.5 m/s^2: the target falls along
// 0.3 + 9.7 (1 - sin phi), phi = (t - 10) 2.5 / 9.7, and stays at 0.3 after a quarter period.
TEST_F(FollowTrajCalc, StopProfileFollowsTheQuarterSine)
{
    egoStop();
    ego.StopTime = 100;
    ft.sTrg = 100;
    const double w = 2.5 / 9.7;
    tManFolTrjLong lng;
    ASSERT_EQ(longDyn(10, 10, -2.5, lng), 0);
    EXPECT_EQ(ego.CtrlSwitched, 1);
    EXPECT_EQ(ego.CtrlSwitchPending, 0);
    EXPECT_NEAR(lng.TrgVel, 10, 1e-12);
    EXPECT_NEAR(lng.TrgAcc, -2.5, 1e-12);
    EXPECT_NEAR(ego.StopDist, 20, 1e-12);
    for (double phi : {Pi / 6, Pi / 3}) {
        ASSERT_EQ(longDyn(10 + phi / w, 8, -2.5, lng), 0);
        EXPECT_NEAR(lng.TrgVel, 0.3 + 9.7 * (1 - std::sin(phi)), 1e-9);
        EXPECT_NEAR(lng.TrgAcc, -9.7 * w * std::cos(phi), 1e-9);
    }
    ASSERT_EQ(longDyn(10 + Pi / 2 / w + 0.01, 1, -1, lng), 0);
    EXPECT_NEAR(lng.TrgVel, 0.3, 1e-12);
    EXPECT_EQ(lng.TrgAcc, 0);
}

// A minimum target above the velocity at the switch: no blend, the target jumps, and the
// verbose line tells why.
TEST_F(FollowTrajCalc, MinimumAboveSwitchVelocityJumps)
{
    simCore.LogFlags[SCLog_DrivMan] = 1;
    egoStop();
    ego.StopTime = 100;
    ego.CtrlSwitchTrgVelMin = 12;
    tManFolTrjLong lng;
    ASSERT_EQ(longDyn(10, 10, 0, lng), 0);
    EXPECT_EQ(lng.TrgVel, 12);
    EXPECT_EQ(lng.TrgAcc, 0);
    EXPECT_NEAR(ego.SwitchDv, -2, 1e-12);
    EXPECT_EQ(
        count(LogKind_Info,
              "Ego vehicle: LatStep 2 in Man. 1 jump in target velocity because TrgVelMin \nwas "
              "greater than vehicle velocity at the control switch point."),
        1);
}

// "VelConst": at the switch the target is the minimum at once and the switch stays pending.
TEST_F(FollowTrajCalc, VelConstSwitchesWithoutBlend)
{
    egoStop();
    ft.VelKind = 2;
    tManFolTrjLong lng;
    ASSERT_EQ(longDyn(10.5, 10, 0, lng), 0);
    EXPECT_NEAR(lng.TrgVel, 0.3, 1e-12);
    EXPECT_EQ(lng.TrgAcc, 0);
    EXPECT_EQ(ego.CtrlSwitchPending, 1);
    EXPECT_EQ(ego.CtrlSwitched, 0);
}

// Standing before the direction change with wheel alignment: target 0 while the wheels turn;
// only once they are aligned and the stop time has passed is the change reached, and the next
// cycle starts the trajectory behind it.
TEST_F(FollowTrajCalc, StandstillWithWheelAlignmentHoldsUntilAlignedAndStopTime)
{
    egoStop();
    ft.sTrg = 119.8;
    ego.CtrlSwitched = 1;
    ego.CtrlSwitchPending = 0;
    tManFolTrjLong lng;
    ASSERT_EQ(longDyn(14.5, 0, 0, lng), 0);
    EXPECT_EQ(ego.Stopping, 1);
    EXPECT_EQ(ego.AligningWheels, 1);
    EXPECT_EQ(Man_FollowTraj_AlignWheels(&ft), 1);
    EXPECT_EQ(lng.TrgVel, 0);
    EXPECT_EQ(lng.TrgAcc, 0);
    ASSERT_EQ(longDyn(14.6, 0, 0, lng), 0);
    EXPECT_EQ(ego.DirChangeReached, 0);
    Man_FollowTraj_StopWheelAlignment(&ft, 0.00005);
    EXPECT_EQ(ego.StopAlignment, 1);
    ego.StopTime = 14.7;
    ASSERT_EQ(longDyn(14.7, 0, 0, lng), 0); // not yet past the stop time
    EXPECT_EQ(ego.DirChangeReached, 0);
    ASSERT_EQ(longDyn(14.71, 0, 0, lng), 0);
    EXPECT_EQ(ego.DirChangeReached, 1);
    EXPECT_EQ(ego.AligningWheels, 0);
    EXPECT_EQ(ego.Stopping, 0);
    ASSERT_EQ(longDyn(14.72, 0, 0, lng), 0);
    EXPECT_EQ(ego.DirChangeReached, 0);
    EXPECT_EQ(ego.LiteDriverActive, 1);
    EXPECT_EQ(rb->TrajStartSlot, 2); // the segment behind the change
    EXPECT_EQ(ft.StartRow, 2);
    EXPECT_EQ(ft.IsOver, 0);
}

// At the trajectory's end the held stop ends the step after the stop time.
TEST_F(FollowTrajCalc, StandstillAtTheEndEndsTheStepAfterTheStopTime)
{
    egoStop();
    ego.StopAtEnd = 1;
    ft.sTrg = 119.8;
    tManFolTrjLong lng;
    ASSERT_EQ(longDyn(13.5, 0.005, 0.005, lng), 0);
    EXPECT_EQ(ego.Stopping, 1);
    EXPECT_EQ(ft.IsOver, 0);
    ASSERT_EQ(longDyn(14.01, 0.005, 0.005, lng), 0);
    EXPECT_EQ(ft.IsOver, 1);
    EXPECT_EQ(ego.Stopping, 0);
}

// The forced stop needs a step time greater than (tRampUp + tBufEnd) * factor.
TEST_F(FollowTrajCalc, ForcedStopNeedsAGreaterStepTime)
{
    egoStop();
    ft.tRampUp = 1;
    ego.StopTime = 1e9;
    tManFolTrjLong lng;
    EXPECT_EQ(longDyn(30, 0, 0, lng), 0);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    EXPECT_EQ(longDyn(30.001, 0, 0, lng), -1);
    const auto e = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], "Ego vehicle: LatStep 2 in Man. 1 Follow traj. maneuver step did not end after "
                    "30.00 s (Man. Step "
                    "duration * ForceStop.TimeFactor).");
    EXPECT_EQ(count(LogKind_Info,
                    "If the vehicle stops well before the end, this is probably because the driver "
                    "cannot follow the given velocity profile. \n"),
              1);
}

// |LongDev| equal to LongDevMax gives no warning; above it one warning per start, even when
// the deviation drops and rises again.
TEST_F(FollowTrajCalc, LongDeviationWarnsOncePerStartAboveTheLimit)
{
    egoStop();
    ego.CtrlSwitchTime = 1e9;
    ego.CtrlSwitchDist = 0;
    ft.LongDevMax = 1.5;
    const char *text =
        "Ego vehicle: LatStep 2 in Man. 1 Follow traj. long deviation between actual and target "
        "position exceeded 1.50m";
    tManFolTrjLong lng;
    ft.sTrg = 48.5;
    ASSERT_EQ(longDyn(5, 10, 0, lng), 0);
    EXPECT_EQ(ft.LongDev, 1.5);
    EXPECT_EQ(count(LogKind_Warn, text), 0);
    for (double s : {48.0, 50.0, 47.0}) {
        ft.sTrg = s;
        ASSERT_EQ(longDyn(5, 10, 0, lng), 0);
        EXPECT_EQ(ft.LongDev, 50 - s);
    }
    EXPECT_EQ(count(LogKind_Warn, text), 1);
    double dev = 0;
    Man_FollowTraj_GetLongDev(&ft, &dev);
    EXPECT_EQ(dev, 3);
}

// The PD correction of a deviation 0.5 m (P 1, D 0.1, dt 0.01): the first cycle adds P dev,
// the next the correction rate of the first to the acceleration.
TEST_F(FollowTrajCalc, LongDeviationCorrectionByHand)
{
    egoStop();
    ego.CtrlSwitchTime = 1e9;
    ego.CtrlSwitchDist = 0;
    ego.CtrlLongDev = 1;
    ego.CtrlLongDevP = 1;
    ego.CtrlLongDevD = 0.1;
    ft.sTrg = 49.5;
    tManFolTrjLong lng;
    ASSERT_EQ(longDyn(5, 10, 0, lng), 0);
    EXPECT_NEAR(lng.TrgVel, 10.5, 1e-12);
    EXPECT_NEAR(lng.TrgAcc, 0, 1e-12);
    EXPECT_NEAR(ego.CorrRate, 50, 1e-9);
    ASSERT_EQ(longDyn(5, 10, 0, lng), 0); // deviation change -0.5 m / 0.01 s: the D term stays
    EXPECT_NEAR(lng.TrgVel, 10.5, 1e-12);
    EXPECT_NEAR(lng.TrgAcc, 50, 1e-9);
    ASSERT_EQ(longDyn(5, 10, 0, lng), 0); // no change: D = 0
    EXPECT_NEAR(lng.TrgAcc, 0, 1e-9);
    ft.sTrg = 80; // far ahead: the target velocity is not negative
    ASSERT_EQ(longDyn(5, 10, 0, lng), 0);
    EXPECT_EQ(lng.TrgVel, 0);
}

TEST_F(FollowTrajCalc, LongDynRefusesTrafficAndUnknownShape)
{
    traffic(0, 0);
    tManFolTrjLong lng{};
    EXPECT_EQ(Man_FollowTraj_CalcLongDyn(&ft, &lng), -1);
    ft.Shape = 7;
    tManFolTrjCourse co{};
    EXPECT_EQ(Man_FollowTraj_CalcTrgCoursePos(&ft, &co), -1);
}

} // namespace
