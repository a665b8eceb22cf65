// Follow-trajectory start: the ramp-up from the vehicle onto the trajectory meets both ends in
// position, heading and curvature, a vehicle on the start point re-shapes the first segment, the
// adjust search picks the first point ahead of the vehicle in its search space, global times and
// the teleport requests, and the checks of the start with their messages by owner. Global
// positions, so no road is needed; every expected value is worked out by hand.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/SimCore.h"
#include "infofile/Info.h"

#include "tests/common/ParamName_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/driver/maneuver/Driver_TestUtil.h"
#include "tests/driver/maneuver/FollowTraj_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double D2R = 0.017453292; // the table's degree factor

using KeyMap = FollowTrajKeys;
using Rows = std::vector<std::vector<double>>;

std::string tableText(const Rows &rows)
{
    std::string s = "\n";
    for (const auto &r : rows) {
        s += "\t";
        for (double v : r) {
            char b[32];
            std::snprintf(b, sizeof b, "%.17g ", v);
            s += b;
        }
        s += "\n";
    }
    return s;
}

// Rows x, y, z, heading [table degrees] of a straight line along x through x0, x0 + dx, ...
Rows lineRows(double x0, double dx, int n, double y = 0)
{
    Rows r;
    for (int i = 0; i < n; i++) r.push_back({x0 + i * dx, y, 0, 0});
    return r;
}

// Point, first and second derivative of a segment's curve at u.
struct CurvePt {
    double x, y, heading, curvature;
};
CurvePt curveAt(const tManFolTrjPol &p, double u)
{
    double r[2], d[2], dd[2] = {0, 0};
    polX_Eval(&p, u, r, d);
    for (int i = 2; i < 6; i++) {
        dd[0] += i * (i - 1) * p.X[i] * std::pow(u, i - 2);
        dd[1] += i * (i - 1) * p.Y[i] * std::pow(u, i - 2);
    }
    const double v = std::hypot(d[0], d[1]);
    return {r[0], r[1], std::atan2(d[1], d[0]), (d[0] * dd[1] - d[1] * dd[0]) / (v * v * v)};
}

class FollowTrajStart : public FollowTrajKeysTest {
  protected:
    double savedTime = 0;
    double ctrl[3] = {0, 0, 0};
    tManFolTrjStartState st{};
    tManFolTrjStartRes res{};

    void SetUp() override
    {
        FollowTrajKeysTest::SetUp();
        savedTime = SimCore.Time;
        SimCore.Time = 0;
    }
    void TearDown() override
    {
        SimCore.Time = savedTime;
        FollowTrajKeysTest::TearDown();
    }

    // A lateral-only "Spline" step on global positions without a curvature column.
    static KeyMap spline(const Rows &rows)
    {
        return {{"L.Shape", "Spline"},
                {"L.Pos.Type", "Global"},
                {"L.Pos.Orientation.Type", "Absolute"},
                {"L.CurvatureActive", "0"},
                {"L.Data", tableText(rows)}};
    }
    static KeyMap polyline(const Rows &rows)
    {
        Rows r;
        for (const auto &row : rows) r.push_back({row[0], row[1], row[2]});
        return {{"L.Shape", "Polyline"}, {"L.Pos.Type", "Global"}, {"L.Data", tableText(r)}};
    }
    static KeyMap with(KeyMap m, const KeyMap &over)
    {
        for (const auto &[k, v] : over) m[k] = v;
        return m;
    }

    tManFollowTraj *make(const KeyMap &keys, int isEgo = 1, int latOnly = 1)
    {
        InfoDelete(inf);
        inf = InfoNew();
        readFollowTrajKeys(inf, keys);
        tManFollowTrajCfg cfg = followTrajCfg(inf, isEgo, ctrl);
        cfg.IsLatOnly = latOnly;
        Man_FollowTraj_Delete(ft);
        ft = Man_FollowTraj_New(&cfg);
        return ft;
    }

    int start(double x, double y, double yaw, double v = 0, double a = 0)
    {
        st = tManFolTrjStartState{};
        std::snprintf(st.Name, sizeof st.Name, "%s", ft->Name);
        st.ManNo = ft->ManNo;
        st.StepNo = ft->StepNo;
        st.OwnId = ft->IsEgo ? -1 : 0;
        st.x = x, st.y = y, st.v = v, st.a = a, st.yaw = yaw;
        res = tManFolTrjStartRes{};
        return Man_FollowTraj_Start(ft, &st, &res);
    }
    tManFolTrjPol &slot(int k) { return ft->RingBuf->Slots[k]; }
    tManFolTrjPol *trajStart() { return p_ManFolTrj_RingBuf_Get_TrajStartPol(ft->RingBuf); }

    int adjust(double x, double y, double yaw, double v)
    {
        const double V[2] = {x, y};
        return polXStart_Adjust_TrajStart(ft, V, yaw, v);
    }
};

// ---- ramp-up and re-shaped first segment ----

TEST_F(FollowTrajStart, RampUpFromBesideTheStartMeetsTheTrajectoryInHeadingAndCurvature)
{
    // A left arc of radius 20 m (curvature 0.05 1/m) from the origin, heading 0 there; the
    // vehicle stands 5 m to its right, turned by 0.3 rad.
    const double R = 20, k = 0.05;
    Rows rows;
    for (int i = 0; i <= 4; i++) {
        const double th = 0.25 * i;
        rows.push_back({R * std::sin(th), R * (1 - std::cos(th)), 0, th / D2R, k / D2R});
    }
    ASSERT_NE(make(with(spline(rows), {{"L.CurvatureActive", "1"}})), nullptr) << problems();
    ASSERT_EQ(start(0, -5, 0.3), 0) << problems();
    EXPECT_EQ(res.Terminated, 0);
    EXPECT_EQ(res.Teleport, 0);
    EXPECT_EQ(ft->OnTraj, 0);
    EXPECT_EQ(ft->DrivingDir, 1);

    const tManFolTrjPol &ru = ft->RampUpPol;
    ASSERT_GT(ru.sLen, 5.0); // longer than its chord
    EXPECT_EQ(ru.Reverse, 0);
    const CurvePt a = curveAt(ru, 0), b = curveAt(ru, ru.uLen);
    EXPECT_NEAR(a.x, 0, 1e-9);
    EXPECT_NEAR(a.y, -5, 1e-9);
    EXPECT_NEAR(a.heading, 0.3, 1e-9); // the vehicle's yaw
    EXPECT_NEAR(a.curvature, 0, 1e-9);
    EXPECT_NEAR(b.x, 0, 1e-9); // the trajectory's start point
    EXPECT_NEAR(b.y, 0, 1e-9);
    EXPECT_NEAR(b.heading, 0, 1e-9);
    EXPECT_NEAR(b.curvature, k, 1e-9);

    // The trajectory goes on from there with the same heading and curvature, its arc length
    // counted from the end of the ramp-up.
    tManFolTrjPol *S = trajStart();
    ASSERT_NE(S, nullptr);
    const CurvePt c = curveAt(*S, 0);
    EXPECT_NEAR(c.x, b.x, 1e-9);
    EXPECT_NEAR(c.y, b.y, 1e-9);
    EXPECT_NEAR(c.heading, b.heading, 1e-9);
    EXPECT_NEAR(c.curvature, b.curvature, 1e-9);
    EXPECT_EQ(S->sStart, 0.0);
    // the ego vehicle's extrapolation before the ramp-up ends at the vehicle
    EXPECT_NEAR(ft->PrePol.EndPt[0], 0, 1e-12);
    EXPECT_NEAR(ft->PrePol.EndPt[1], -5, 1e-12);
    EXPECT_NEAR(ft->PrePol.sLen, 10, 1e-12);
    EXPECT_EQ(nProblems(), 0) << problems();
}

struct DevCase {
    double x, y, yaw;
    bool rampUp;
};

class StartDistance : public FollowTrajStart, public ::testing::WithParamInterface<DevCase> {};

TEST_P(StartDistance, RampUpFromRampUpDevMinOnNearerReShapesTheFirstSegment)
{
    const DevCase c = GetParam();
    ASSERT_NE(make(spline(lineRows(0, 10, 3))), nullptr) << problems();
    ASSERT_EQ(start(c.x, c.y, c.yaw), 0) << problems();
    const tManFolTrjPol &S = slot(0);
    const CurvePt s0 = curveAt(S, 0), s1 = curveAt(S, S.uLen);
    EXPECT_NEAR(s1.x, 10, 1e-9); // the first segment still ends on row 1
    EXPECT_NEAR(s1.heading, 0, 1e-9);
    if (c.rampUp) {
        EXPECT_EQ(ft->OnTraj, 0);
        EXPECT_GE(ft->RampUpPol.sLen, std::hypot(c.x, c.y) - 1e-9); // at least its chord
        EXPECT_NEAR(ft->RampUpPol.EndPt[0], 0, 1e-12);
        EXPECT_NEAR(s0.x, 0, 1e-12);
        EXPECT_NEAR(S.sLen, 10, 1e-9);
    } else {
        // the vehicle is on the trajectory: its first segment begins at the vehicle, with its yaw
        EXPECT_EQ(ft->OnTraj, 1);
        EXPECT_EQ(ft->RampUpPol.StandStill, 1);
        EXPECT_EQ(ft->RampUpPol.sLen, 0.0);
        EXPECT_NEAR(s0.x, c.x, 1e-12);
        EXPECT_NEAR(s0.y, c.y, 1e-12);
        EXPECT_NEAR(s0.heading, c.yaw, 1e-9);
        EXPECT_NEAR(ft->sBufEnd, S.sLen + 10, 1e-9);
        EXPECT_NEAR(slot(1).sStart, S.sLen, 1e-12);
        EXPECT_NEAR(ft->StartPoint[0], c.x, 1e-12);
    }
    EXPECT_EQ(nProblems(), 0) << problems();
}

INSTANTIATE_TEST_SUITE_P(Distances, StartDistance,
                         ::testing::Values(DevCase{-0.1, 0, 0, true}, // exactly RampUpDevMin
                                           DevCase{-(0.1 - 2e-9), 0, 0, false}, // just inside
                                           DevCase{0.03, 0.04, 0.1, false}, // 0.05 m off, turned
                                           DevCase{-3, 4, 0, true}),
                         [](const auto &i) {
                             return "X" + vtxtest::numName(i.param.x) + "_Y" +
                                    vtxtest::numName(i.param.y) + "_Yaw" +
                                    vtxtest::numName(i.param.yaw);
                         }); // 5 m away

TEST_F(FollowTrajStart, RelativeTrajectoryIsPlacedAtTheReferenceAtTheStart)
{
    // offsets along x from a traffic object; the segments are computed at the start
    TrafficObjects trf;
    const double at[3] = {100, 50, 0};
    trf.Add("Car7", at, 0, 10);
    ASSERT_NE(make({{"L.Shape", "Polyline"},
                    {"L.Pos.Type", "RelativeGlobal"},
                    {"L.Pos.Reference", "Car7"},
                    {"L.Data", tableText({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}})}}),
              nullptr)
        << problems();
    ASSERT_EQ(ft->FcnsReady, 0);
    // where row 0 lies now
    double P0[2], h, k;
    ASSERT_EQ(ManeuverUtils_GetReferenceEntityParam(&ft->Pos, "Car7", "test", 1, -1, nullptr), 0);
    ASSERT_EQ(
        polXLatChan_Get_TableValue(ft, &ft->Pos, ft->RoadEval, ft->Table, P0, &h, &k, ft->Shape, 0),
        0);
    ASSERT_GT(P0[0], 50);

    // 5 m to the right of it, heading left: a straight ramp-up at right angles
    ASSERT_EQ(start(P0[0], P0[1] - 5, Pi / 2), 0) << problems();
    EXPECT_NEAR(ft->RampUpPol.sLen, 5, 1e-9);
    EXPECT_NEAR(ft->RampUpPol.EndPt[0], P0[0], 1e-9);
    EXPECT_NEAR(ft->RampUpPol.EndPt[1], P0[1], 1e-9);
    const tManFolTrjPol &S = slot(0);
    EXPECT_NEAR(S.StartPt[0], P0[0], 1e-9);
    EXPECT_NEAR(S.EndPt[0] - S.StartPt[0], 10, 1e-9);
    EXPECT_EQ(S.uStart, 0.0);
    EXPECT_EQ(S.sStart, 0.0);
    EXPECT_NEAR(slot(1).sStart, 10, 1e-9);
    EXPECT_NEAR(ft->sBufEnd, 20, 1e-9);
    EXPECT_EQ(ft->OnTraj, 0);

    // 0.05 m along it: the first line begins at the vehicle
    ASSERT_EQ(start(P0[0] + 0.05, P0[1], 0), 0) << problems();
    EXPECT_EQ(ft->OnTraj, 1);
    EXPECT_NEAR(slot(0).StartPt[0], P0[0] + 0.05, 1e-9);
    EXPECT_NEAR(slot(0).sLen, 9.95, 1e-9);
    EXPECT_NEAR(ft->sBufEnd, 19.95, 1e-9);
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(FollowTrajStart, ReferencePointOffsetMovesTheStartPosition)
{
    // reference point Fr1 with the control point 3 m ahead and 0.2 m left of it
    ctrl[0] = 3, ctrl[1] = 0.2;
    ASSERT_NE(make(with(spline(lineRows(0, 10, 3)), {{"L.RefPos", "Fr1"}})), nullptr) << problems();
    const double yaw = 0.5, c = std::cos(yaw), s = std::sin(yaw);
    // the control point where the reference point lies 0.05 m behind the start point
    const double x = -0.05 + 3 * c - 0.2 * s, y = 3 * s + 0.2 * c;
    ASSERT_EQ(start(x, y, yaw), 0) << problems();
    EXPECT_NEAR(st.x, -0.05, 1e-12);
    EXPECT_NEAR(st.y, 0, 1e-12);
    EXPECT_EQ(ft->OnTraj, 1); // the reference point is on the start point
}

TEST_F(FollowTrajStart, SingleRowDrivesOnlyTheRampUpToIt)
{
    ASSERT_NE(make(spline({{10, 2, 0, 0}})), nullptr) << problems();
    ASSERT_EQ(ft->StartAtEnd, 1);
    ASSERT_EQ(start(0, 0, 0), 0) << problems();
    EXPECT_EQ(res.Terminated, 0);
    EXPECT_EQ(ft->StartAtEnd, 1);
    const CurvePt e = curveAt(ft->RampUpPol, ft->RampUpPol.uLen);
    EXPECT_NEAR(e.x, 10, 1e-9);
    EXPECT_NEAR(e.y, 2, 1e-9);
    EXPECT_NEAR(e.heading, 0, 1e-9);
    // straight on behind it and before it
    EXPECT_NEAR(ft->PostPol.StartPt[0], 10, 1e-12);
    EXPECT_NEAR(ft->PostPol.X[1], 1, 1e-9);
    EXPECT_NEAR(ft->PrePol.EndPt[0], 0, 1e-12);
    // the vehicle at the point: nothing is left to drive
    ASSERT_EQ(start(10.05, 2, 0), 0) << problems();
    EXPECT_EQ(res.Terminated, 1);
    EXPECT_EQ(res.Teleport, 0);
    // the single row is named when the step is read
    EXPECT_EQ(count("W1: Ego vehicle: LatStep 2 in Man. 1 the table has a single row: the step "
                    "drives only the ramp-up to its point, key 'L.Data', file '(memory block)'"),
              1)
        << problems();
    EXPECT_EQ(nProblems(), 1) << problems();
}

// ---- checks of the start and their messages ----

struct MsgCase {
    int ego;
    int state;
    const char *line;
};

class StartMessages : public FollowTrajStart, public ::testing::WithParamInterface<MsgCase> {};

TEST_P(StartMessages, PolylineRampUpTurningBackIsRefusedByTheOwnersRule)
{
    const MsgCase c = GetParam();
    SimCore.State = c.state;
    ASSERT_NE(make(polyline(lineRows(0, 10, 3)), c.ego), nullptr) << problems();
    SimCore.State = c.state;
    // the line from the vehicle to the start point runs against the first line
    EXPECT_EQ(start(5, 0.5, Pi), -1);
    EXPECT_EQ(count(c.line), 1) << problems();
}

INSTANTIATE_TEST_SUITE_P(
    Owners, StartMessages,
    ::testing::Values(MsgCase{1, SCState_StartSim,
                              "E1: Ego vehicle: LatStep 2 in Man. 1 angle between polylines is "
                              "smaller than 90 deg (Ramp-Up)"},
                      MsgCase{1, SCState_Simulate,
                              "E2: Ego vehicle: LatStep 2 in Man. 1 angle between polylines is "
                              "smaller than 90 deg (Ramp-Up)"},
                      MsgCase{0, SCState_StartSim,
                              "E1: Car1: LatStep 2 in Man. 1 angle between polylines is smaller "
                              "than 90 deg (Ramp-Up)"},
                      MsgCase{0, SCState_Simulate,
                              "W2: Car1: LatStep 2 in Man. 1 angle between polylines is smaller "
                              "than 90 deg (Ramp-Up)"}),
    [](const auto &i) {
        return std::string(i.param.ego ? "Ego" : "Traffic") + "_State" +
               std::to_string(i.param.state);
    });

TEST_F(FollowTrajStart, PolylineRampUpAtRightAnglesIsAccepted)
{
    ASSERT_NE(make(polyline(lineRows(0, 10, 3))), nullptr) << problems();
    ASSERT_EQ(start(0, -5, Pi / 2), 0) << problems();
    EXPECT_NEAR(ft->RampUpPol.sLen, 5, 1e-12);
    EXPECT_NEAR(ft->RampUpPol.EndHeading, Pi / 2, 1e-12);
    EXPECT_NEAR(ft->RampUpPol.Y[1], 1, 1e-12);
    EXPECT_EQ(ft->DrivingDir, 1);
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(FollowTrajStart, LateralOnlyRampUpBackwardsOntoAForwardTrajectoryIsRefused)
{
    ASSERT_NE(make(spline(lineRows(0, 10, 3))), nullptr) << problems();
    // standing 5 m past the start point: the ramp-up runs backwards, the trajectory forwards
    EXPECT_EQ(start(5, 0, 0), -1);
    EXPECT_EQ(ft->RampUpPol.Reverse, 1);
    EXPECT_EQ(
        count(
            "E1: Ego vehicle: LatStep 2 in Man. 1 changing driving direction after Ramp-Up is not "
            "permitted if Follow Traj. is only a lat. man. step."),
        1)
        << problems();
    // rolling forwards towards a start point behind: the velocity's sign is refused first
    Lines.clear();
    EXPECT_EQ(start(5, 0, 0, 0.5), -1);
    EXPECT_EQ(count("E1: Ego vehicle: LongStep 2 in Man. 1 positive velocities are not permitted "
                    "during reverse "
                    "driving (Vehicle start vel.)."),
              1)
        << problems();
    EXPECT_EQ(nProblems(), 1);
}

TEST_F(FollowTrajStart, VehicleOnTheStartPointTurnedAgainstTheTrajectory)
{
    ASSERT_NE(make(spline(lineRows(0, 10, 3))), nullptr) << problems();
    EXPECT_EQ(start(0, 0, 120 * Pi / 180), -1);
    EXPECT_EQ(
        count(
            "E1: Ego vehicle: LongStep 2 in Man. 1 the driving direction must not change when the "
            "vehicle is already at the starting point of the trajectory (abs(Vehicle start "
            "orientation - "
            "first specified orientation in the table) < 90°)."),
        1)
        << problems();
    // at 80 deg the vehicle may still turn in
    Lines.clear();
    EXPECT_EQ(start(0, 0, 80 * Pi / 180), 0) << problems();
    EXPECT_EQ(ft->OnTraj, 1);
}

TEST_F(FollowTrajStart, TrafficObjectAllowedToChangeSignAcceptsTheTurnedStart)
{
    // a traffic object with a time channel: "TimeAndVel" at 10 m/s, time stamps
    Rows rows = {{0, 0, 0, 0, 0, 10}, {10, 0, 0, 0, 1, 10}, {20, 0, 0, 0, 2, 10}};
    KeyMap k = spline(rows);
    k = with(k, {{"G.ChannelInput", "TimeAndVel"},
                 {"G.TimeRef", "StepTime"},
                 {"G.TeleportMode", "Follow"},
                 {"G.AllowSignChange", "1"}});
    ASSERT_NE(make(k, 0, 0), nullptr) << problems();
    ASSERT_EQ(ft->AllowSignChange, 1);
    ASSERT_EQ(start(0, 0, 120 * Pi / 180), 0) << problems();
    EXPECT_EQ(res.Teleport, 0); // "Follow" on the start point does not teleport
    EXPECT_EQ(ft->OnTraj, 1);
    // the re-shaped first segment leaves the vehicle along its axis
    EXPECT_NEAR(std::sin(curveAt(slot(0), 0).heading - 120 * Pi / 180), 0, 1e-9);
    EXPECT_NEAR(slot(0).StartPt[0], 0, 1e-12);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// ---- adjusted start ----

class AdjustStart : public FollowTrajStart {
  protected:
    static KeyMap adj(KeyMap k, const KeyMap &over = {})
    {
        k = with(
            k, {{"L.AdjustTrajStart.Active", "1"}, {"L.AdjustTrajStart.BinarySearch.Active", "0"}});
        return with(k, over);
    }
};

TEST_F(AdjustStart, FirstPointAheadInTheConeBecomesTheStart)
{
    // points every metre along x; the vehicle at (3.2, 0.5) heading along x at 5 m/s: row 3 is
    // behind, row 4 is 0.94 m away (inside the radius 1.4 m), row 5 is 1.87 m away at 15.5 deg
    ASSERT_NE(make(adj(spline(lineRows(0, 1, 21)))), nullptr) << problems();
    ASSERT_EQ(start(3.2, 0.5, 0, 5), 0) << problems();
    EXPECT_EQ(ft->StartRow, 5);
    EXPECT_EQ(ft->AdjStart.Ran, 1);
    EXPECT_EQ(ft->AdjStart.Step, 1);
    // the trajectory now starts at row 5, its arc length counted from there, reached by a ramp-up
    tManFolTrjPol *S = trajStart();
    ASSERT_NE(S, nullptr);
    EXPECT_NEAR(S->StartPt[0], 5, 1e-12);
    EXPECT_EQ(S->sStart, 0.0);
    EXPECT_NEAR(ft->sBufEnd, 15, 1e-9);
    EXPECT_NEAR(ft->RampUpPol.EndPt[0], 5, 1e-12);
    EXPECT_EQ(ft->OnTraj, 0);
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(AdjustStart, SecondStartBeginsAgainFromTheTable)
{
    // The first start moves the trajectory start to row 5; the step, started again with the
    // vehicle 3 m before row 0, starts at row 0 again, not where the first start left the buffer.
    ASSERT_NE(make(adj(spline(lineRows(0, 1, 21)))), nullptr) << problems();
    ASSERT_EQ(start(3.2, 0.5, 0, 5), 0) << problems();
    ASSERT_EQ(ft->StartRow, 5);
    ASSERT_EQ(start(-3, 0, 0, 5), 0) << problems();
    EXPECT_EQ(ft->StartRow, 0);
    tManFolTrjPol *S = trajStart();
    ASSERT_NE(S, nullptr);
    EXPECT_NEAR(S->StartPt[0], 0, 1e-12);
    EXPECT_EQ(S->sStart, 0.0);
    EXPECT_NEAR(ft->sBufEnd, 20, 1e-9);
    EXPECT_NEAR(ft->RampUpPol.EndPt[0], 0, 1e-12);
    EXPECT_NEAR(ft->RampUpPol.sLen, 3, 1e-9);
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(AdjustStart, PointExactlyTheRadiusAwayIsOutside)
{
    // rows every 2 m from x = 0, radius 2 m, the vehicle 2 m behind row 0
    ASSERT_NE(make(adj(spline(lineRows(0, 2, 12)), {{"L.AdjustTrajStart.Radius", "2"}})), nullptr);
    ASSERT_EQ(adjust(-2, 0, 0, 1), 0);
    EXPECT_EQ(ft->StartRow, 1);
}

struct ConeCase {
    int compat;
    int row;
};

class SearchSpace : public AdjustStart, public ::testing::WithParamInterface<ConeCase> {};

TEST_P(SearchSpace, TurningDistanceWidensTheConeOutsideCompatibilityMode)
{
    // A trajectory 8 m to the left, running along x from x = -5; a cone of 10 deg takes only
    // points beyond x = 8 / tan(10 deg) = 45.4 m; the line through the turning point 10 m
    // ahead, square to the heading, takes every point beyond x = 10.
    Rows rows = lineRows(-5, 1, 66, 8);
    const ConeCase c = GetParam();
    ASSERT_NE(
        make(adj(spline(rows), {{"L.AdjustTrajStart.Angle", "10"},
                                {"L.AdjustTrajStart.Comp.Vers", c.compat ? "13.1" : "Latest"}})),
        nullptr);
    ASSERT_EQ(adjust(0, 0, 0, 2), 0) << problems();
    EXPECT_EQ(ft->StartRow, c.row);
}

INSTANTIATE_TEST_SUITE_P(Modes, SearchSpace,
                         ::testing::Values(ConeCase{0, 16}, // x = 11: beyond the turning line
                                           ConeCase{1, 51}),
                         [](const auto &i) {
                             return "Compat" + std::to_string(i.param.compat);
                         }); // x = 46: in the cone

TEST_F(AdjustStart, BinarySearchStepsAndBisects)
{
    // 30 rows 1 m apart, step length 5 m: the walk examines rows 0, 6, 11, 16 (the step width
    // adapting to the spacing) and the bisection between 11 and 16 finds row 14, the first one
    // outside the radius of 1.4 m around the vehicle at (12.3, 0.4)
    ASSERT_NE(
        make(adj(spline(lineRows(0, 1, 30)), {{"L.AdjustTrajStart.BinarySearch.Active", "1"}})),
        nullptr);
    ASSERT_EQ(adjust(12.3, 0.4, 0, 1), 0);
    EXPECT_EQ(ft->AdjStart.Step, 5);
    EXPECT_EQ(ft->AdjStart.BinSearch, 1);
    EXPECT_EQ(ft->StartRow, 14);
}

TEST_F(AdjustStart, NineSegmentsSwitchTheBinarySearchOffForGood)
{
    ASSERT_NE(
        make(adj(spline(lineRows(0, 1, 10)), {{"L.AdjustTrajStart.BinarySearch.Active", "1"}})),
        nullptr);
    ASSERT_EQ(adjust(2.3, 0.4, 0, 1), 0);
    EXPECT_EQ(ft->AdjStart.BinSearch, 0);
    EXPECT_EQ(ft->AdjStart.Step, 1);
    EXPECT_EQ(ft->StartRow, 4); // row by row: x = 4 is the first beyond 1.4 m
    ft->StartRow = 0;
    ASSERT_EQ(adjust(2.3, 0.4, 0, 1), 0);
    EXPECT_EQ(ft->AdjStart.BinSearch, 0);
}

TEST_F(AdjustStart, StandingVehicleSearchesBehindItWhenNothingLiesAhead)
{
    // rows from x = 27 down to 0 (the trajectory runs against the vehicle's heading), the vehicle
    // at (25, 0.5) heading +x: nothing runs its way ahead; behind it row 4 (x = 23) is the first
    // beyond the radius
    Rows rows = lineRows(27, -1, 28);
    ASSERT_NE(make(adj(spline(rows))), nullptr);
    ASSERT_EQ(adjust(25, 0.5, 0, 0), 0);
    EXPECT_EQ(ft->StartRow, 4);
    EXPECT_EQ(ft->IsOver, 0);
    // a vehicle driving forwards does not look behind: no entry is left
    ft->StartRow = 0;
    ASSERT_EQ(adjust(25, 0.5, 0, 1), 0);
    EXPECT_EQ(ft->IsOver, 1);
    EXPECT_EQ(count("I: Ego vehicle: LatStep 2 in Man. 1 There was no table entry left after "
                    "\nadjusting the "
                    "Trajectory Start Position. There must be at least one entry."),
              1);
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(AdjustStart, CompatibilityModeDoesNotSearchBehindAStandingVehicle)
{
    // the trajectory runs the vehicle's way but lies behind it
    ASSERT_NE(make(adj(spline(lineRows(0, 1, 21)), {{"L.AdjustTrajStart.Comp.Vers", "13.1"}})),
              nullptr);
    ASSERT_EQ(start(25, 0.5, 0, 0), 0) << problems();
    EXPECT_EQ(res.Terminated, 1);
    EXPECT_EQ(ft->IsOver, 1);
    EXPECT_TRUE(has("I: Ego vehicle: LatStep 2 in Man. 1 There was no table entry left"));
}

TEST_F(AdjustStart, LastRowFoundStartsAtTheEnd)
{
    ASSERT_NE(make(adj(spline(lineRows(0, 1, 21)))), nullptr);
    // row 19 lies inside the radius, row 20 1.61 m ahead
    ASSERT_EQ(start(18.4, 0.2, 0, 1), 0) << problems();
    EXPECT_EQ(ft->StartRow, 20);
    EXPECT_EQ(ft->StartAtEnd, 1);
    EXPECT_EQ(res.Terminated, 0);
    EXPECT_NEAR(ft->RampUpPol.EndPt[0], 20, 1e-12); // only the ramp-up to the last point
}

TEST_F(AdjustStart, VehicleOnTheStartPointOfARelativeTimeTableAdjustsNothing)
{
    Rows rows;
    for (int i = 0; i < 12; i++) rows.push_back({double(i), 0, 0, 0, 1});
    ASSERT_NE(
        make(adj(spline(rows), {{"G.ChannelInput", "Time"}, {"G.TimeRef", "Relative"}}), 1, 0),
        nullptr)
        << problems();
    ft->AdjStart.Ran = 1;
    ASSERT_EQ(adjust(0.02, 0, 0, 0), 0);
    EXPECT_EQ(ft->StartRow, 0);
    EXPECT_EQ(ft->AdjStart.Ran, 0);
}

struct MeasureCase {
    int compat;
    int initRow;
    int row;
};

class StartSegment : public AdjustStart, public ::testing::WithParamInterface<MeasureCase> {};

TEST_P(StartSegment, SegmentToTheNewStartGivesTimeAndMeanVelocity)
{
    // "Time" stamps, 1 m apart every 0.5 s (2 m/s); the vehicle 3 m before row 0 (or the initial
    // start row), which lies in the search space: the search does not move the start
    const MeasureCase c = GetParam();
    Rows rows;
    for (int i = 0; i < 12; i++) rows.push_back({double(i), 0, 0, 0, 0.5 * i});
    ASSERT_NE(
        make(adj(spline(rows), {{"G.ChannelInput", "Time"},
                                {"G.TimeRef", "StepTime"},
                                {"L.AdjustTrajStart.Comp.Vers", c.compat ? "13.1" : "Latest"}}),
             1, 0),
        nullptr)
        << problems();
    ft->StartRow = c.initRow;
    ft->TimeStartsAtZero = 1;
    ASSERT_EQ(adjust(c.initRow - 3, 0, 0, 2), 0) << problems();
    EXPECT_EQ(ft->StartRow, c.row);
    EXPECT_EQ(ft->AdjStart.TimeKnown, 1);
    EXPECT_NEAR(ft->AdjStart.PointTime, 0.5 * c.row, 1e-12);
    EXPECT_NEAR(ft->AdjStart.MeanVel, 2, 1e-9);
    EXPECT_EQ(ft->TimeStartsAtZero, 0); // an adjusted start never teleports
}

INSTANTIATE_TEST_SUITE_P(Modes, StartSegment,
                         ::testing::Values(MeasureCase{0, 0,
                                                       1}, // row 0 has no segment ending there
                                           MeasureCase{0, 2, 2}, MeasureCase{1, 2, 3}),
                         [](const auto &i) {
                             return "Compat" + std::to_string(i.param.compat) + "_Row" +
                                    std::to_string(i.param.initRow);
                         }); // 13.1: one row later

TEST_F(AdjustStart, TimeTableWithoutDurationToTheNewStartFails)
{
    Rows rows;
    for (int i = 0; i < 12; i++) rows.push_back({double(i), 0, 0, 0, i < 6 ? 0.0 : 0.5 * i});
    ASSERT_NE(
        make(adj(spline(rows), {{"G.ChannelInput", "Time"}, {"G.TimeRef", "StepTime"}}), 0, 0),
        nullptr)
        << problems();
    EXPECT_EQ(adjust(2.2, 0.3, 0, 2), -1);
    EXPECT_EQ(
        count("E1: Car1: LongStep 2 in Man. 1 for polynomial 4 duration could not be calculated"),
        1)
        << problems();
}

// ---- global time and teleports ----

TEST_F(FollowTrajStart, GlobalTimesInThePastEndTheStepAtOnce)
{
    Rows rows = {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 1}, {20, 0, 0, 0, 2}};
    ASSERT_NE(make(with(spline(rows), {{"G.ChannelInput", "Time"}, {"G.TimeRef", "Global"}}), 1, 0),
              nullptr)
        << problems();
    SimCore.Time = 2.5;
    ASSERT_EQ(start(0, 0, 0), 0) << problems();
    EXPECT_EQ(res.Terminated, 1);
    EXPECT_EQ(res.Teleport, 0);
    EXPECT_EQ(ft->IsOver, 1);
    int over = 0;
    EXPECT_EQ(Man_FollowTraj_IsOver(ft, &over), 0);
    EXPECT_EQ(over, 1);
    EXPECT_EQ(nProblems(), 0) << problems();
}

struct TeleportCase {
    const char *mode;
    double x, y;
    int teleport;
};

class TimeAtZero : public FollowTrajStart, public ::testing::WithParamInterface<TeleportCase> {};

TEST_P(TimeAtZero, PositionTeleportsEvenOnTheStartPointFollowOnlyFromAfar)
{
    const TeleportCase c = GetParam();
    Rows rows = {{0, 0, 0, 0, 0, 10}, {10, 0, 0, 0, 1, 10}, {20, 0, 0, 0, 2, 10}};
    KeyMap k = with(
        spline(rows),
        {{"G.ChannelInput", "TimeAndVel"}, {"G.TimeRef", "StepTime"}, {"G.TeleportMode", c.mode}});
    ASSERT_NE(make(k, 0, 0), nullptr) << problems();
    ASSERT_EQ(ft->TimeStartsAtZero, 1);
    ASSERT_EQ(start(c.x, c.y, 0.2), 0) << problems();
    EXPECT_EQ(res.Teleport, c.teleport);
    EXPECT_EQ(res.Terminated, 0);
    if (c.teleport) {
        EXPECT_EQ(res.TeleportPos.Kind, PosKind_Global);
        EXPECT_NEAR(res.TeleportPos.Pos[0], 0, 1e-12);
        EXPECT_NEAR(res.TeleportPos.Pos[1], 0, 1e-12);
        ASSERT_EQ(res.TeleportPos.Orient, &res.TeleportOrient);
        EXPECT_EQ(res.TeleportOrient.Type, 2);
        EXPECT_NEAR(res.TeleportOrient.Yaw, 0,
                    1e-12); // the trajectory's heading, not the vehicle's
        EXPECT_EQ(res.RefName, ft->RefName);
        EXPECT_NEAR(res.TeleportVel, 10, 1e-12); // the table's velocity at the start row
        EXPECT_EQ(ft->RampUpPol.sLen, 0.0);
        EXPECT_NEAR(slot(0).StartPt[0], 0, 1e-12); // not re-shaped
    }
    EXPECT_EQ(ft->OnTraj, 1);
    EXPECT_EQ(nProblems(), 0) << problems();
}

INSTANTIATE_TEST_SUITE_P(Modes, TimeAtZero,
                         ::testing::Values(TeleportCase{"Position", 0, 0, 1},
                                           TeleportCase{"Position", 0.05, 0, 1},
                                           TeleportCase{"Follow", 0.05, 0, 0},
                                           TeleportCase{"Follow", -5, 3, 1}),
                         [](const auto &i) {
                             return std::string(i.param.mode) + "_X" + vtxtest::numName(i.param.x) +
                                    "_Y" + vtxtest::numName(i.param.y);
                         });

struct EndCase {
    double vel; // velocity column of the table
    double heading;
    double teleportVel;
};

class PolylineEndTeleport : public FollowTrajStart,
                            public ::testing::WithParamInterface<EndCase> {};

TEST_P(PolylineEndTeleport, HeadingIsTheDirectionOfTheLastLine)
{
    // Global times 0, 1, 2 at the simulation time 2: only the last point is left, and its time
    // is now, so the traffic object is teleported there. The last line runs from (10, 0) to
    // (13, 4); the vehicle's yaw 0.2 and the points of an earlier ramp-up play no part.
    const EndCase c = GetParam();
    Rows rows = {{0, 0, 0, 0, c.vel}, {10, 0, 0, 1, c.vel}, {13, 4, 0, 2, c.vel}};
    KeyMap k = {{"L.Shape", "Polyline"},
                {"L.Pos.Type", "Global"},
                {"L.Data", tableText(rows)},
                {"G.ChannelInput", "TimeAndVel"},
                {"G.TimeRef", "Global"}};
    ASSERT_NE(make(k, 0, 0), nullptr) << problems();
    ft->RampUpPol.StartPt[0] = 50; // left over from an earlier start
    SimCore.Time = 2;
    ASSERT_EQ(start(-3, 1, 0.2), 0) << problems();
    EXPECT_EQ(ft->StartAtEnd, 1);
    EXPECT_EQ(res.Terminated, 1);
    EXPECT_EQ(res.Teleport, 1);
    EXPECT_NEAR(res.TeleportPos.Pos[0], 13, 1e-12);
    EXPECT_NEAR(res.TeleportPos.Pos[1], 4, 1e-12);
    EXPECT_NEAR(res.TeleportOrient.Yaw, c.heading, 1e-12);
    EXPECT_NEAR(res.TeleportVel, c.teleportVel, 1e-12);
    EXPECT_EQ(nProblems(), 0) << problems();
}

INSTANTIATE_TEST_SUITE_P(Directions, PolylineEndTeleport,
                         ::testing::Values(EndCase{3, std::atan2(4.0, 3.0), 3},
                                           EndCase{-3, std::atan2(4.0, 3.0) + Pi, -3}),
                         [](const auto &i) {
                             return std::string(i.param.vel > 0 ? "Forwards" : "Backwards");
                         });

TEST_F(FollowTrajStart, PolylineOfOneRowTeleportsWithTheVehiclesYaw)
{
    KeyMap k = {{"L.Shape", "Polyline"},
                {"L.Pos.Type", "Global"},
                {"L.Data", tableText({{7, 8, 0, 0, 2}})},
                {"G.ChannelInput", "TimeAndVel"},
                {"G.TimeRef", "StepTime"}};
    ASSERT_NE(make(k, 0, 0), nullptr) << problems();
    ASSERT_EQ(start(0, 0, 0.7), 0) << problems();
    EXPECT_EQ(res.Teleport, 1);
    EXPECT_NEAR(res.TeleportPos.Pos[0], 7, 1e-12);
    EXPECT_NEAR(res.TeleportOrient.Yaw, 0.7, 1e-12);
    EXPECT_NEAR(res.TeleportVel, 2, 1e-12);
}

TEST_F(FollowTrajStart, PolylineDrivingDirectionMustMatchTheTablesVelocities)
{
    // negative velocities: the table is driven in reverse, but the start point lies ahead of the
    // vehicle (which stands beside it, so that the ramp-up line does not turn back)
    Rows rows = {{0, 0, 0, 1, -2}, {-10, 0, 0, 2, -2}, {-20, 0, 0, 3, -2}};
    KeyMap k = {{"L.Shape", "Polyline"},
                {"L.Pos.Type", "Global"},
                {"L.Data", tableText(rows)},
                {"G.ChannelInput", "TimeAndVel"},
                {"G.TimeRef", "StepTime"}};
    ASSERT_NE(make(k, 1, 0), nullptr) << problems();
    ASSERT_EQ(ft->DrivingDir, 2);
    EXPECT_EQ(start(5, -5, Pi / 2), -1);
    EXPECT_EQ(count("E1: Ego vehicle: LongStep 2 in Man. 1 driving direction and specified "
                    "velocities did not "
                    "match"),
              1)
        << problems();
}

} // namespace

namespace {

struct ScheduleCase {
    const char *timeRef;
    double t0;      // time of row 0
    double simTime; // simulation time at the start
    int row;        // start row
    double T;       // time from the step start to the end of the start row's segment [s]
};

class FirstSegmentSchedule : public FollowTrajStart,
                             public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(FirstSegmentSchedule, VehicleOnTheStartPointKeepsTheTablesTimeAtTheNextRow)
{
    // "Time" stamps 2 s and 10 m apart, constant velocity: the first segment, re-shaped to
    // begin 0.05 m after the start point, must reach the next row when the table says: 9.95 m
    // in the time from the step start to that row's time
    const ScheduleCase c = GetParam();
    Rows rows;
    for (int i = 0; i < 4; i++) rows.push_back({10.0 * i, 0, 0, 0, c.t0 + 2 * i});
    KeyMap k = with(spline(rows), {{"G.ChannelInput", "Time"},
                                   {"G.TimeRef", c.timeRef},
                                   {"G.FollowTraj.VelKind", "VelConst"},
                                   {"G.TeleportMode", "Follow"}});
    ASSERT_NE(make(k, 0, 0), nullptr) << problems();
    SimCore.Time = c.simTime;
    ASSERT_EQ(start(10.0 * c.row + 0.05, 0, 0, 5), 0) << problems();
    EXPECT_EQ(res.Teleport, 0);
    EXPECT_EQ(ft->StartRow, c.row);
    const tManFolTrjPol *S = trajStart();
    ASSERT_NE(S, nullptr);
    EXPECT_NEAR(S->sLen, 9.95, 1e-9);
    EXPECT_NEAR(S->T, c.T, 1e-12);
    EXPECT_NEAR(S->vStart, 9.95 / c.T, 1e-9);
    EXPECT_NEAR(S->vEnd, 9.95 / c.T, 1e-9);
    EXPECT_NEAR(ft->StartVel, 9.95 / c.T, 1e-9);
    EXPECT_NEAR(Calc_Pol5Dis(&S->S, c.T), 9.95, 1e-9);
    // the next segment starts when and where the first one ends
    const tManFolTrjPol *n = p_ManFolTrj_RingBuf_Get_RBPolAfterStart(ft->RingBuf);
    ASSERT_NE(n, nullptr);
    EXPECT_NEAR(n->S.b[5], 9.95, 1e-9);
    EXPECT_NEAR(n->tStart, c.T, 1e-12);
    EXPECT_NEAR(ft->tBufEnd, c.T + 2 * (2 - c.row), 1e-12);
    EXPECT_EQ(nProblems(), 0) << problems();
}

INSTANTIATE_TEST_SUITE_P(TimeRefs, FirstSegmentSchedule,
                         ::testing::Values(ScheduleCase{"StepTime", 0, 0, 0, 2},
                                           ScheduleCase{"Global", 10, 10, 0, 2},
                                           // at 10.5 s row 1 (12 s) is the next; row 2 is due
                                           // 3.5 s after the step start
                                           ScheduleCase{"Global", 10, 10.5, 1, 3.5}),
                         [](const auto &i) {
                             return std::string(i.param.timeRef) + "_At" +
                                    vtxtest::numName(i.param.simTime);
                         });

} // namespace

namespace {

// A traffic object's "Spline" along x, a row every 10 m and 1 s (10 m/s), from row 0 at time t0.
KeyMap timedLine(int nRows, double t0, const char *timeRef)
{
    Rows rows;
    for (int i = 0; i < nRows; i++) rows.push_back({10.0 * i, 0, 0, 0, t0 + i, 10});
    return {{"L.Shape", "Spline"},
            {"L.Pos.Type", "Global"},
            {"L.Pos.Orientation.Type", "Absolute"},
            {"L.CurvatureActive", "0"},
            {"L.Data", tableText(rows)},
            {"G.ChannelInput", "TimeAndVel"},
            {"G.TimeRef", timeRef}};
}

TEST_F(FollowTrajStart, GlobalTimeStartsAtTheNextRowAndArrivesThereOnTime)
{
    // At 1.5 s the vehicle is where the table puts it, 5 m before row 2 (time 2 s): the
    // trajectory starts at row 2, reached by a ramp-up of 0.5 s, and row 3 is still due at 3 s.
    ASSERT_NE(make(timedLine(5, 0, "Global"), 0, 0), nullptr) << problems();
    SimCore.Time = 1.5;
    ASSERT_EQ(start(15, 0, 0, 10), 0) << problems();
    EXPECT_EQ(ft->StartRow, 2);
    EXPECT_DOUBLE_EQ(ft->StartTime, 1.5);
    EXPECT_EQ(res.Teleport, 0);
    EXPECT_NEAR(ft->tRampUp, 0.5, 1e-12);
    EXPECT_NEAR(Calc_Pol5Dis(&ft->RampUpPol.S, 0.5), 5, 1e-9);
    tManFolTrjPol *S = trajStart();
    ASSERT_NE(S, nullptr);
    EXPECT_NEAR(S->StartPt[0], 20, 1e-12);
    EXPECT_EQ(S->sStart, 0.0);
    EXPECT_EQ(S->tStart, 0.0);
    EXPECT_NEAR(S->S.b[5], 0, 1e-12);
    EXPECT_NEAR(ft->StartVel, 10, 1e-12);
    EXPECT_NEAR(ft->StartTime + ft->tRampUp + S->tStart + S->T, 3, 1e-12);
    const tManFolTrjPol *after = p_ManFolTrj_RingBuf_Get_RBPolAfterStart(ft->RingBuf);
    ASSERT_NE(after, nullptr);
    EXPECT_NEAR(after->tStart, 1, 1e-12);
    EXPECT_NEAR(after->S.b[5], 10, 1e-12);
    EXPECT_NEAR(ft->sBufEnd, 20, 1e-9);
    EXPECT_NEAR(ft->tBufEnd, 2, 1e-12);
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(FollowTrajStart, EgoRampUpWithATimeChannelReachesTheStartRowOnTime)
{
    // 10 m behind row 0 (due at 1 s) at 10 m/s: a straight ramp-up of 1 s at constant velocity
    ASSERT_NE(make(timedLine(4, 1, "StepTime"), 1, 0), nullptr) << problems();
    ASSERT_EQ(start(-10, 0, 0, 10), 0) << problems();
    const tManFolTrjPol &R = ft->RampUpPol;
    EXPECT_NEAR(R.sLen, 10, 1e-9);
    EXPECT_NEAR(ft->tRampUp, 1, 1e-12);
    EXPECT_NEAR(R.vStart, 10, 1e-12);
    EXPECT_NEAR(R.vEnd, 10, 1e-12);
    EXPECT_NEAR(Calc_Pol5Dis(&R.S, 0.5), 5, 1e-9);
    EXPECT_NEAR(Calc_Pol5Dis(&R.S, 1), 10, 1e-9);
    EXPECT_EQ(ft->OnTraj, 0);
    ASSERT_NE(ft->Ego, nullptr);
    EXPECT_EQ(ft->Ego->InReverse, 0);
    EXPECT_NEAR(ft->PrePol.EndPt[0], -10, 1e-12); // before the ramp-up
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(FollowTrajStart, EgoStartAtTheEndPlansTheStopThere)
{
    // Global times: at 1.5 s only the last row (due at 2 s, velocity 0) is left
    Rows rows = {{0, 0, 0, 0, 0, 10}, {10, 0, 0, 0, 1, 10}, {20, 0, 0, 0, 2, 0}};
    KeyMap k = with(spline(rows), {{"G.ChannelInput", "TimeAndVel"}, {"G.TimeRef", "Global"}});
    ASSERT_NE(make(k, 1, 0), nullptr) << problems();
    SimCore.Time = 1.5;
    ASSERT_EQ(start(15, 0, 0, 10), 0) << problems();
    EXPECT_EQ(ft->StartAtEnd, 1);
    EXPECT_EQ(res.Terminated, 0);
    EXPECT_NEAR(ft->RampUpPol.EndPt[0], 20, 1e-12);
    EXPECT_NEAR(ft->RampUpPol.vEnd, 0, 1e-12);
    EXPECT_NEAR(ft->tRampUp, 0.5, 1e-12);
    EXPECT_EQ(ft->Ego->StopAtEnd, 1);
    EXPECT_EQ(ft->RingBuf->DirChangeSlot, 0);
    EXPECT_NEAR(ft->PostPol.vEnd, 0, 1e-12); // standing on behind the end
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(FollowTrajStart, SmoothTransitionLongerThanTheRampUpPutsTheTargetOnTheTrajectory)
{
    // A traffic object 10 m behind row 0 (due at 1 s) at 10 m/s: ramp-up 1 s. Its filter looks
    // 5 s ahead, 4 s past the ramp-up, beyond the 3 s of a buffer of three segments: the buffer
    // moves on by two segments (three slots / 1.5) to rows 2 to 5, which end at 5 s.
    KeyMap k = with(timedLine(11, 1, "StepTime"), {{"L.SmoothTrans.Mode", "PT3"},
                                                   {"L.SmoothTrans.PT3.TimeOff", "5"},
                                                   {"L.FollowTraj.RingBuf.Size", "3"},
                                                   {"L.FollowTraj.RingBuf.Shift", "1"}});
    ASSERT_NE(make(k, 0, 0), nullptr) << problems();
    ASSERT_EQ(ft->RingBuf->Size, 3);
    ASSERT_NEAR(ft->tBufEnd, 3, 1e-12);
    ASSERT_EQ(start(-10, 0, 0, 10), 0) << problems();
    EXPECT_NEAR(ft->tRampUp, 1, 1e-12);
    EXPECT_EQ(ft->OnTraj, 1);
    EXPECT_EQ(ft->RingBuf->GloFirst, 2);
    EXPECT_NEAR(ft->tBufEnd, 5, 1e-12);
    EXPECT_NEAR(ft->PostPol.StartPt[0], 50, 1e-9); // behind the last buffered segment
    EXPECT_NEAR(ft->PostPol.tStart, 5, 1e-12);
    EXPECT_NEAR(ft->PostPol.S.b[4], 10, 1e-12);
    // the filter starts from the vehicle's position and velocity
    const double *f = ft->SmoothTrans.State;
    EXPECT_NEAR(f[0], -10, 1e-12);
    EXPECT_NEAR(f[1], 10, 1e-12);
    EXPECT_NEAR(f[4], 0, 1e-12);
    EXPECT_NEAR(f[5], 0, 1e-12);
    EXPECT_EQ(nProblems(), 0) << problems();
}

} // namespace

namespace {

struct AccCase {
    double v, a;   // the vehicle's start state
    double aAfter; // its acceleration after the start
};

class StartAcc : public FollowTrajStart, public ::testing::WithParamInterface<AccCase> {};

TEST_P(StartAcc, AccelerationOfAVehicleSlowerThanTheSignToleranceIsDropped)
{
    // "VelSignChange.Tol" 0.01 m/s: below it the sign of the velocity is not known
    const AccCase c = GetParam();
    ASSERT_NE(make(timedLine(4, 1, "StepTime"), 0, 0), nullptr) << problems();
    ASSERT_EQ(start(-10, 0, 0, c.v, c.a), 0) << problems();
    EXPECT_EQ(st.a, c.aAfter);
    EXPECT_EQ(ft->RampUpPol.aStart, c.aAfter);
}

INSTANTIATE_TEST_SUITE_P(Velocities, StartAcc,
                         ::testing::Values(AccCase{0.005, 1, 0}, AccCase{-0.005, 1, 0},
                                           AccCase{0.01 - 2e-9, 1, 0}, AccCase{0.01, 1, 1},
                                           AccCase{5, 1, 1}),
                         [](const auto &i) { return "V" + vtxtest::numName(i.param.v); });

TEST_F(FollowTrajStart, SmoothTransitionOfATeleportStartsOnTheStartPoint)
{
    // row 0 due at the step start: the traffic object is teleported onto it, moving at the
    // table's 10 m/s along the trajectory's heading
    KeyMap k = with(timedLine(4, 0, "StepTime"),
                    {{"L.SmoothTrans.Mode", "PT3"}, {"L.SmoothTrans.PT3.TimeOff", "0.3"}});
    ASSERT_NE(make(k, 0, 0), nullptr) << problems();
    ASSERT_EQ(start(-7, 4, 1.0, 3, 2), 0) << problems();
    ASSERT_EQ(res.Teleport, 1);
    const double *f = ft->SmoothTrans.State;
    EXPECT_NEAR(f[0], 0, 1e-12);
    EXPECT_NEAR(f[4], 0, 1e-12);
    EXPECT_NEAR(f[1], 10, 1e-12);
    EXPECT_NEAR(f[5], 0, 1e-12);
    EXPECT_EQ(f[2], 0.0); // no acceleration taken over from the vehicle
    EXPECT_EQ(f[6], 0.0);
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(FollowTrajStart, EgoPolylineOfNegativeVelocitiesIsDrivenInReverse)
{
    // the table runs along -x at -2 m/s; the vehicle stands 5 m beside its start, heading +x,
    // so that the start point lies behind it
    Rows rows = {{0, 0, 0, 1, -2}, {-10, 0, 0, 6, -2}, {-20, 0, 0, 11, -2}};
    KeyMap k = {{"L.Shape", "Polyline"},
                {"L.Pos.Type", "Global"},
                {"L.Data", tableText(rows)},
                {"G.ChannelInput", "TimeAndVel"},
                {"G.TimeRef", "StepTime"}};
    ASSERT_NE(make(k, 1, 0), nullptr) << problems();
    ASSERT_EQ(start(5, -5, 0, -1), 0) << problems();
    EXPECT_EQ(ft->DrivingDir, 2);
    EXPECT_NEAR(ft->RampUpPol.sLen, std::hypot(5.0, 5.0), 1e-12);
    EXPECT_NEAR(ft->RampUpPol.vStart, 1, 1e-12); // a magnitude
    ASSERT_NE(ft->Ego, nullptr);
    EXPECT_EQ(ft->Ego->InReverse, 1);
    EXPECT_EQ(ft->Ego->StopAtEnd, 1);
    EXPECT_EQ(ft->RingBuf->DirChangeSlot, ft->RingBuf->Last); // the table's end is buffered
    EXPECT_EQ(nProblems(), 0) << problems();
}

} // namespace

namespace {

TEST_F(FollowTrajStart, AdjustedStartWithATimeChannelIsReachedAtTheTablesPace)
{
    // "Time" stamps every 10 m and 1 s; the ego vehicle at (23, 0.5) heading +x at 10 m/s at
    // step time 0. Row 3 (x = 30) is the first ahead in the cone; the segment ending there runs
    // at 10 m/s, and the ramp-up takes its length at that pace. Row 3 is due only at 3 s: the
    // vehicle is early, so the ramp-up is stretched by 1 / (1 - VelFactor 0.1).
    Rows rows;
    for (int i = 0; i < 8; i++) rows.push_back({10.0 * i, 0, 0, 0, double(i)});
    KeyMap k = with(spline(rows), {{"G.ChannelInput", "Time"},
                                   {"G.TimeRef", "StepTime"},
                                   {"L.AdjustTrajStart.Active", "1"},
                                   {"L.AdjustTrajStart.BinarySearch.Active", "0"}});
    ASSERT_NE(make(k, 1, 0), nullptr) << problems();
    ASSERT_EQ(start(23, 0.5, 0, 10), 0) << problems();
    EXPECT_EQ(ft->StartRow, 3);
    EXPECT_EQ(ft->AdjStart.Ran, 1);
    EXPECT_NEAR(ft->AdjStart.MeanVel, 10, 1e-9);
    EXPECT_EQ(res.Teleport, 0);
    const double L = ft->RampUpPol.sLen;
    EXPECT_GT(L, std::hypot(7.0, 0.5) - 1e-9);
    EXPECT_NEAR(ft->tRampUp, L / 10 / 0.9, 1e-9);
    tManFolTrjPol *S = trajStart();
    ASSERT_NE(S, nullptr);
    EXPECT_NEAR(S->StartPt[0], 30, 1e-12);
    EXPECT_EQ(S->sStart, 0.0);
    EXPECT_EQ(nProblems(), 0) << problems();
}

} // namespace

namespace {

TEST_F(FollowTrajStart, PolylineTeleportAtALaterRowHeadsAlongItsOwnLine)
{
    // Global times: at 2 s the traffic object is due at row 2 (20, 0), where the polyline turns
    // from +x to +y; it is teleported there heading along the line it drives next
    Rows rows = {{0, 0, 0, 0, 10}, {10, 0, 0, 1, 10}, {20, 0, 0, 2, 10}, {20, 10, 0, 3, 10}};
    KeyMap k = {{"L.Shape", "Polyline"},
                {"L.Pos.Type", "Global"},
                {"L.Data", tableText(rows)},
                {"G.ChannelInput", "TimeAndVel"},
                {"G.TimeRef", "Global"}};
    ASSERT_NE(make(k, 0, 0), nullptr) << problems();
    SimCore.Time = 2;
    ASSERT_EQ(start(0, 0, 0, 10), 0) << problems();
    EXPECT_EQ(ft->StartRow, 2);
    ASSERT_EQ(res.Teleport, 1);
    EXPECT_EQ(res.Terminated, 0);
    EXPECT_NEAR(res.TeleportPos.Pos[0], 20, 1e-12);
    EXPECT_NEAR(res.TeleportPos.Pos[1], 0, 1e-12);
    EXPECT_NEAR(res.TeleportOrient.Yaw, Pi / 2, 1e-12);
    EXPECT_NEAR(res.TeleportVel, 10, 1e-12);
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(FollowTrajStart, EgoTableOfOneRowMarksNoStopInABufferWithoutSlots)
{
    // one row, due at 1 s with velocity 0: the ramp-up to it is all there is, and it stops there
    Rows rows = {{10, 0, 0, 0, 1, 0}};
    KeyMap k = with(spline(rows), {{"G.ChannelInput", "TimeAndVel"}, {"G.TimeRef", "StepTime"}});
    ASSERT_NE(make(k, 1, 0), nullptr) << problems();
    ASSERT_EQ(ft->RingBuf->Size, 0);
    ASSERT_EQ(start(0, 0, 0, 10), 0) << problems();
    EXPECT_EQ(ft->StartAtEnd, 1);
    EXPECT_NEAR(ft->tRampUp, 1, 1e-12);
    EXPECT_EQ(ft->Ego->StopAtEnd, 1);
    EXPECT_EQ(ft->RingBuf->DirChangeSlot, -1); // no slot to point at
    EXPECT_EQ(p_ManFolTrj_RingBuf_StopVelIsZero(ft->RingBuf), 0);
    EXPECT_EQ(nProblems(), 1) << problems(); // the single row's warning
}

} // namespace
