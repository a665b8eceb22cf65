// Follow-trajectory step reading: keys and their defaults, the trajectory table conditioned by
// time scale, km/h, time offset and point reduction (every expected table worked out by hand),
// the position kinds, the ring-buffer sizing, the bad inputs with their messages routed by owner
// and simulation state, and the small accessors.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/SimCore.h"
#include "infofile/Info.h"

#include "tests/common/ParamName_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/driver/maneuver/Driver_TestUtil.h"
#include "tests/driver/maneuver/FollowTraj_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

using KeyMap = FollowTrajKeys;

class FollowTrajTest : public FollowTrajKeysTest {
  protected:
    double ctrl[3] = {3.0, 0.2, 0.5};
    double rearAxle[3] = {0.5, 0.0, 0.3};
    double com[3] = {1.5, 0.0, 0.6};
    bool withRearAxle = true;

    // A valid polyline step of the ego vehicle with a time channel, positions relative to the
    // ego vehicle (so that no segment is computed at creation).
    static KeyMap base()
    {
        return {{"L.Shape", "Polyline"},    {"L.Pos.Type", "RelativeGlobal"},
                {"L.Pos.Reference", "Ego"}, {"G.ChannelInput", "Time"},
                {"G.TimeRef", "StepTime"},  {"L.Data", "\n\t0 0 0 0\n\t10 0 0 1\n"}};
    }

    tManFollowTraj *make(const KeyMap &keys, int isEgo = 1, int latOnly = 0, int kmh = 0)
    {
        InfoDelete(inf);
        inf = InfoNew();
        readFollowTrajKeys(inf, keys);
        tManFollowTrajCfg cfg = followTrajCfg(inf, isEgo, ctrl);
        cfg.IsLatOnly = latOnly;
        cfg.VelInKmh = kmh;
        cfg.RearAxlePos = withRearAxle ? rearAxle : nullptr;
        cfg.CoMPos = com;
        Man_FollowTraj_Delete(ft);
        ft = Man_FollowTraj_New(&cfg);
        return ft;
    }

    static KeyMap with(KeyMap m, const KeyMap &over)
    {
        for (const auto &[k, v] : over) {
            if (v == "-")
                m.erase(k);
            else
                m[k] = v;
        }
        return m;
    }

    std::vector<double> col(int j) const
    {
        return std::vector<double>(ft->Table + j * ft->nRow, ft->Table + (j + 1) * ft->nRow);
    }
};

void expectNear(const std::vector<double> &got, const std::vector<double> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-12) << "row " << i;
}

// ---- the table and its conditioning ----

TEST_F(FollowTrajTest, ReadsTheTableColumnByColumnWithTheDefaults)
{
    ASSERT_NE(make(base()), nullptr) << problems();
    EXPECT_EQ(ft->nCol, 4); // x y z t
    EXPECT_EQ(ft->nRow, 2);
    EXPECT_EQ(ft->nSeg, 1);
    expectNear(col(0), {0, 10});
    expectNear(col(3), {0, 1});
    EXPECT_EQ(ft->TimeStartsAtZero, 1);
    EXPECT_EQ(ft->ChannelInput, 1);
    EXPECT_EQ(ft->TimeRef, 1);
    EXPECT_EQ(ft->FcnsReady, 0);
    EXPECT_EQ(ft->PosIsAbsolute, 0);
    EXPECT_STREQ(ft->RefName, "Ego");
    EXPECT_NE(ft->RoadEval, nullptr);
    ASSERT_NE(ft->Ego, nullptr);
    EXPECT_EQ(ft->Ego->StopDist, -1);
    EXPECT_EQ(ft->Ego->CtrlSwitchPending, 1);
    EXPECT_DOUBLE_EQ(ft->Ego->StopAcc, 0.01);
    EXPECT_DOUBLE_EQ(ft->Ego->CtrlSwitchDist, 2);
    EXPECT_EQ(ft->Ego->AlignWheelsOn, 1);
    EXPECT_DOUBLE_EQ(ft->LongDevMax, 1.7976931348623157e308);
    EXPECT_DOUBLE_EQ(ft->ForceStopTimeFactor, 2);
    EXPECT_DOUBLE_EQ(ft->RampUpDevMin, 0.1);
    EXPECT_EQ(ft->NewtonMaxIter, 10);
    EXPECT_TRUE(Lines.empty()) << problems();
}

TEST_F(FollowTrajTest, TimeScaleStretchesTimesAndSlowsVelocities)
{
    // x y z t v: scale 2 doubles the times and halves the velocities
    ASSERT_NE(make(with(base(), {{"G.ChannelInput", "TimeAndVel"},
                                 {"G.TimeScale", "2"},
                                 {"L.Data", "\n\t0 0 0 0 4\n\t10 0 0 1.5 6\n\t20 0 0 3 8\n"}})),
              nullptr)
        << problems();
    EXPECT_EQ(ft->nCol, 5);
    expectNear(col(3), {0, 3, 6});
    expectNear(col(4), {2, 3, 4});
}

TEST_F(FollowTrajTest, VelocitiesInKmhBecomeMetresPerSecond)
{
    ASSERT_NE(make(with(base(), {{"G.ChannelInput", "TimeAndVel"},
                                 {"L.Data", "\n\t0 0 0 0 36\n\t10 0 0 1 72\n"}}),
                   1, 0, 1),
              nullptr)
        << problems();
    expectNear(col(4), {10, 20});
}

TEST_F(FollowTrajTest, PolylineVelocitiesKeepOneSignAndGiveTheDrivingDirection)
{
    const KeyMap tv = with(base(), {{"G.ChannelInput", "TimeAndVel"}});
    ASSERT_NE(make(with(tv, {{"L.Data", "\n\t0 0 0 0 -2\n\t10 0 0 1 -3\n"}})), nullptr);
    expectNear(col(4), {2, 3});
    EXPECT_EQ(ft->DrivingDir, 2);
    EXPECT_EQ(ft->VelAllZero, 0);

    ASSERT_NE(make(with(tv, {{"L.Data", "\n\t0 0 0 0 0\n\t10 0 0 1 0\n"}})), nullptr);
    EXPECT_EQ(ft->VelAllZero, 1);
    EXPECT_EQ(ft->DrivingDir, 0);

    EXPECT_EQ(make(with(tv, {{"L.Data", "\n\t0 0 0 0 0\n\t5 0 0 1 2\n\t10 0 0 2 -1\n"}})), nullptr);
    EXPECT_EQ(count("E1: Ego vehicle: LatStep 2 in Man. 1 velocities must all be negative or "
                    "positive for polylines. Check specified velocities in the table."),
              1)
        << problems();
}

TEST_F(FollowTrajTest, NegativeTimeOffsetDropsTheRowsBeforeIt)
{
    // stamps 0 2 4 6 8, offset -5: the first row with t - 5 >= 0 is 6, so 6 and 8 stay as 1, 3
    ASSERT_NE(make(with(base(), {{"G.TimeOffset", "-5"},
                                 {"L.Data", "\n\t0 0 0 0\n\t1 0 0 2\n\t2 0 0 4\n\t3 0 0 6\n"
                                            "\t4 0 0 8\n"}})),
              nullptr)
        << problems();
    EXPECT_EQ(ft->nRow, 2);
    EXPECT_EQ(ft->nSeg, 1);
    expectNear(col(0), {3, 4});
    expectNear(col(3), {1, 3});
    EXPECT_EQ(ft->TimeStartsAtZero, 0);
}

TEST_F(FollowTrajTest, TimeOffsetOnDurationsShortensTheFirstKeptSegment)
{
    // durations 1 1 1 1, offset -1.5: row 0 (running time 1) goes, row 1 (running 2) keeps 0.5
    ASSERT_NE(make(with(base(), {{"G.TimeRef", "Relative"},
                                 {"G.TimeOffset", "-1.5"},
                                 {"L.Data", "\n\t0 0 0 1\n\t1 0 0 1\n\t2 0 0 1\n\t3 0 0 1\n"}})),
              nullptr)
        << problems();
    expectNear(col(0), {1, 2, 3});
    expectNear(col(3), {0.5, 1, 1});

    // a positive offset is a lead time before the first point
    ASSERT_NE(make(with(base(), {{"G.TimeRef", "Relative"},
                                 {"G.TimeOffset", "2"},
                                 {"L.Data", "\n\t0 0 0 0\n\t1 0 0 1\n"}})),
              nullptr);
    expectNear(col(3), {2, 1});
    EXPECT_EQ(ft->TimeStartsAtZero, 0);
}

TEST_F(FollowTrajTest, PositiveTimeOffsetShiftsTimeStamps)
{
    ASSERT_NE(make(with(base(), {{"G.TimeOffset", "3"}})), nullptr);
    expectNear(col(3), {3, 4});
    EXPECT_EQ(ft->TimeStartsAtZero, 0);
}

TEST_F(FollowTrajTest, TimeOffsetFailures)
{
    const std::string p = "E1: Ego vehicle: LatStep 2 in Man. 1 ";
    EXPECT_EQ(make(with(base(), {{"G.TimeOffset", "-7"},
                                 {"L.Data", "\n\t0 0 0 0\n\t1 0 0 2\n\t2 0 0 4\n\t3 0 0 6\n"}})),
              nullptr);
    EXPECT_EQ(count(p + "after adding the time offset, there are not enough table entries left; "
                        "there must be at least two."),
              1)
        << problems();
    EXPECT_EQ(make(with(base(), {{"G.TimeOffset", "-9"}, {"L.Data", "\n\t0 0 0 0\n\t1 0 0 2\n"}})),
              nullptr);
    EXPECT_EQ(count(p + "after adding the time offset, there are not enough table entries left; "
                        "there must be at least two."),
              2);

    EXPECT_EQ(make(with(base(), {{"G.TimeOffset", "-3"},
                                 {"L.Data", "\n\t0 0 0 0\n\t1 0 0 -1\n\t2 0 0 4\n"}})),
              nullptr);
    EXPECT_EQ(count(p + "negative values are not permitted for channel input: Time."), 1)
        << problems();
    EXPECT_EQ(make(with(base(), {{"G.TimeOffset", "-3"},
                                 {"G.ChannelInput", "TimeAndVel"},
                                 {"L.Data", "\n\t0 0 0 0 1\n\t1 0 0 -1 1\n\t2 0 0 4 1\n"}})),
              nullptr);
    EXPECT_EQ(count(p + "the time offset could not be applied because the time entry 1 of the "
                        "table is negative."),
              1)
        << problems();
}

// ---- point reduction ----

TEST_F(FollowTrajTest, PointReductionKeepsStandStillsAndTheLastRow)
{
    // x: 0 0 5 5.05 10 10 10 (times 0..6): the repeated 0 is a stand-still and stays, 5.05 lies
    // within 0.1 m of 5 and goes, the middle one of the three 10s goes, the last 10 stays.
    ASSERT_NE(make(with(base(), {{"L.FollowTraj.PreProc.Active", "1"},
                                 {"L.Data", "\n\t0 0 0 0\n\t0 0 0 1\n\t5 0 0 2\n\t5.05 0 0 3\n"
                                            "\t10 0 0 4\n\t10 0 0 5\n\t10 0 0 6\n"}})),
              nullptr)
        << problems();
    expectNear(col(0), {0, 0, 5, 10, 10});
    expectNear(col(3), {0, 1, 2, 4, 6});
    EXPECT_EQ(ft->nSeg, 4);
}

TEST_F(FollowTrajTest, PointReductionDropsTheRowBeforeATooCloseLastRow)
{
    // durations 1 1 1 1: 10.05 is the last row and too close to 10, so 10 goes and its
    // duration goes to the last row; the total time stays 4 s
    ASSERT_NE(
        make(with(base(), {{"L.FollowTraj.PreProc.Active", "1"},
                           {"G.TimeRef", "Relative"},
                           {"L.Data", "\n\t0 0 0 1\n\t5 0 0 1\n\t10 0 0 1\n\t10.05 0 0 1\n"}})),
        nullptr)
        << problems();
    expectNear(col(0), {0, 5, 10.05});
    expectNear(col(3), {1, 1, 2});
}

TEST_F(FollowTrajTest, PointReductionByTimeStepAndFromTheSimulationParameters)
{
    // the global minimum time step 0.5 s: the point 0.2 s after the first goes
    readFollowTrajKeys(
        sim, {{"FollowTraj.PreProc.Active", "1"}, {"FollowTraj.PreProc.DeltaTimeMin", "-0.5"}});
    ASSERT_NE(make(with(base(), {{"L.Data", "\n\t0 0 0 0\n\t1 0 0 0.2\n\t2 0 0 1\n\t3 0 0 2\n"}})),
              nullptr)
        << problems();
    expectNear(col(0), {0, 2, 3});
    // a table of three rows is left alone
    ASSERT_NE(make(with(base(), {{"L.Data", "\n\t0 0 0 0\n\t1 0 0 0.2\n\t2 0 0 1\n"}})), nullptr);
    EXPECT_EQ(ft->nRow, 3);
}

TEST_F(FollowTrajTest, PointReductionMeasuresDistancesOnlyWithinALane)
{
    // s t lane time: 0.05 m ahead is too close on the same lane, but a point on the next lane
    // is no near point
    const KeyMap lane =
        with(base(), {{"L.Pos.Type", "RelativeLane"}, {"L.FollowTraj.PreProc.Active", "1"}});
    ASSERT_NE(make(with(lane, {{"L.Data", "\n\t0 0 0 0\n\t0.05 0 1 1\n\t10 0 1 2\n\t20 0 1 3\n"}})),
              nullptr)
        << problems();
    expectNear(col(0), {0, 0.05, 10, 20});
    ASSERT_NE(make(with(lane, {{"L.Data", "\n\t0 0 0 0\n\t0.05 0 0 1\n\t10 0 0 2\n\t20 0 0 3\n"}})),
              nullptr);
    expectNear(col(0), {0, 10, 20});
}

TEST_F(FollowTrajTest, PointReductionRefusesNegativeTimes)
{
    EXPECT_EQ(make(with(base(), {{"L.FollowTraj.PreProc.Active", "1"},
                                 {"L.Data", "\n\t0 0 0 0\n\t1 0 0 2\n\t2 0 0 1\n\t3 0 0 3\n"}})),
              nullptr);
    EXPECT_EQ(count("E1: Ego vehicle: LatStep 2 in Man. 1 table contains a negative time entry or "
                    "the duration of a trajectory segment was negative. This is not permitted if "
                    "Traj.Preprocessing is activated."),
              1)
        << problems();
}

TEST_F(FollowTrajTest, LateralOnlyReductionKeepsPointsOutsideTheCorridor)
{
    // (1, 0.001) lies 0.001 m off the chord (0,0)-(2,0) and goes; (3, 0.5) is far off any chord
    // and stays, and so does (2, 0) before it
    ASSERT_NE(
        make(with(base(), {{"L.FollowTraj.PreProc.Active", "1"},
                           {"L.Data", "\n\t0 0 0\n\t1 0.001 0\n\t2 0 0\n\t3 0.5 0\n\t4 0 0\n"}}),
             1, 1),
        nullptr)
        << problems();
    EXPECT_EQ(ft->nCol, 3);
    expectNear(col(0), {0, 2, 3, 4});
    expectNear(col(1), {0, 0, 0.5, 0});
    EXPECT_EQ(ft->Ego, nullptr);
    EXPECT_EQ(ft->ChannelInput, 0);
}

// ---- positions ----

struct PosCase {
    const char *type;
    int kind, coordKind, absolute, nCol;
};

class FollowTrajPosTest : public FollowTrajTest, public ::testing::WithParamInterface<PosCase> {};

TEST_P(FollowTrajPosTest, PositionTypeGivesKindCoordinatesAndColumns)
{
    const PosCase &c = GetParam();
    // a single row: the step starts at its end and no segment is computed
    const std::string row = c.nCol == 3 ? "\n\t1 2 0\n" : "\n\t1 2 0 0\n";
    ASSERT_NE(make(with(base(), {{"L.Pos.Type", c.type}, {"L.Pos.ObjId", "4"}, {"L.Data", row}})),
              nullptr)
        << problems();
    EXPECT_EQ(ft->Pos.Kind, c.kind);
    EXPECT_EQ(ft->CoordKind, c.coordKind);
    EXPECT_EQ(ft->PosIsAbsolute, c.absolute);
    EXPECT_EQ(ft->FcnsReady, c.absolute);
    EXPECT_EQ(ft->nCol, c.nCol);
    EXPECT_EQ(ft->StartAtEnd, 1);
    EXPECT_EQ(ft->nSeg, 0);
    if (c.absolute && c.kind != PosKind_Global) {
        EXPECT_EQ(ft->Pos.ObjId, 4);
    }
    EXPECT_EQ(ft->Pos.Orient, nullptr); // a polyline has no orientation
    EXPECT_TRUE(ft->RingBuf == nullptr || ft->RingBuf->Size == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Types, FollowTrajPosTest,
    ::testing::Values(PosCase{"Global", PosKind_Global, 0, 1, 4},
                      PosCase{"RelativeGlobal", PosKind_RelativeGlobal, 0, 0, 4},
                      PosCase{"RelativeObject", PosKind_RelativeObject, 0, 0, 4},
                      PosCase{"Link", PosKind_Link, 1, 1, 3},
                      PosCase{"RelativeLink", PosKind_RelativeLink, 1, 0, 3},
                      PosCase{"Lane", PosKind_Lane, 1, 1, 3},
                      PosCase{"RelativeLane", PosKind_RelativeLane, 2, 0, 4},
                      PosCase{"Route", PosKind_Route, 1, 1, 3},
                      PosCase{"RelativeRoute", PosKind_RelativeRoute, 1, 0, 3},
                      PosCase{"Path", PosKind_Path, 1, 1, 3},
                      PosCase{"RelativePath", PosKind_RelativePath, 1, 0, 3}),
    vtxtest::NameBy<&PosCase::type>{});

TEST_F(FollowTrajTest, GlobalPositionsGetTheirSegmentsAtCreation)
{
    // polyline (0,0) -> (3,4) -> (3,10): straight segments of 5 m and 6 m
    ASSERT_NE(make(with(base(), {{"L.Pos.Type", "Global"},
                                 {"L.Data", "\n\t0 0 0 0\n\t3 4 0 1\n\t3 10 0 2\n"}})),
              nullptr)
        << problems();
    EXPECT_EQ(ft->FcnsReady, 1);
    ASSERT_EQ(ft->RingBuf->Size, 2);
    EXPECT_NEAR(ft->RingBuf->Slots[0].sLen, 5, 1e-9);
    EXPECT_NEAR(ft->RingBuf->Slots[1].sLen, 6, 1e-9);
    EXPECT_NEAR(ft->RingBuf->Slots[1].sStart, 5, 1e-9);
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(FollowTrajTest, SegmentsThatCannotBeComputedFailTheCreation)
{
    // a link position without a road to evaluate it on
    EXPECT_EQ(make(with(base(), {{"L.Pos.Type", "Link"},
                                 {"L.Pos.ObjId", "0"},
                                 {"L.Data", "\n\t0 0 0\n\t10 0 1\n"}})),
              nullptr);
    EXPECT_GE(nProblems(), 1); // reported where the row is evaluated
}

TEST_F(FollowTrajTest, SplineOrientationAndItsColumns)
{
    const KeyMap spline = with(base(), {{"L.Shape", "Spline"},
                                        {"L.CurvatureActive", "1"},
                                        {"L.Data", "\n\t0 0 0 0 0 0\n\t10 0 0 0 0 1\n"}});
    // no orientation type: a warning, and relative
    ASSERT_NE(make(spline), nullptr) << problems();
    EXPECT_EQ(ft->nCol, 6); // x y z heading curvature t
    EXPECT_EQ(ft->Pos.Orient, &ft->Orient);
    EXPECT_EQ(ft->Orient.Type, 0);
    EXPECT_EQ(count("W1: Ego vehicle: LatStep 2 in Man. 1 invalid orientation type, is set to "
                    "relative, key 'L.Pos.Orientation.Type', file '(memory block)'"),
              1)
        << problems();
    // "RelativeRef" keeps its meaning only on the relative road kinds
    ASSERT_NE(make(with(spline, {{"L.Pos.Type", "RelativeLane"},
                                 {"L.Pos.Orientation.Type", "RelativeRef"},
                                 {"L.Pos.UseRefLineDir", "1"}})),
              nullptr);
    EXPECT_EQ(ft->Orient.Type, 1);
    EXPECT_EQ(ft->Pos.UseRefLineDir, 1);
    ASSERT_NE(make(with(spline, {{"L.Pos.Orientation.Type", "RelativeRef"}})), nullptr);
    EXPECT_EQ(ft->Orient.Type, 0);
    ASSERT_NE(make(with(spline, {{"L.Pos.Orientation.Type", "Absolute"},
                                 {"L.CurvatureActive", "0"},
                                 {"L.Data", "\n\t0 0 0 0 0\n\t10 0 0 0 1\n"}})),
              nullptr);
    EXPECT_EQ(ft->Orient.Type, 2);
    EXPECT_EQ(ft->nCol, 5);

    // without "CurvatureActive" the step is not made, and the message names the missing key
    Lines.clear();
    EXPECT_EQ(
        make(with(spline, {{"L.CurvatureActive", "-"}, {"L.Pos.Orientation.Type", "Relative"}})),
        nullptr);
    EXPECT_EQ(count("E1: Ego vehicle: LatStep 2 in Man. 1 missing: a \"Spline\" trajectory "
                    "needs to know whether its table has a curvature column (1) or not (0), key "
                    "'L.CurvatureActive', file '(memory block)'"),
              1)
        << problems();
}

// ---- reference point, smoothing, start adjustment ----

TEST_F(FollowTrajTest, ReferencePointAndItsOffsetFromTheControlPoint)
{
    ASSERT_NE(make(base()), nullptr);
    EXPECT_EQ(ft->RefPosKind, 0);
    EXPECT_DOUBLE_EQ(ft->RefPosOffset[0], 0);
    ASSERT_NE(make(with(base(), {{"L.RefPos", "CoM"}})), nullptr);
    EXPECT_EQ(ft->RefPosKind, 3);
    EXPECT_DOUBLE_EQ(ft->RefPosOffset[0], 1.5);
    EXPECT_DOUBLE_EQ(ft->RefPosOffset[1], 0.2);
    EXPECT_DOUBLE_EQ(ft->RefPosOffset[2], -0.1);
    ASSERT_NE(make(with(base(), {{"L.RefPos", "RA"}})), nullptr);
    EXPECT_EQ(ft->RefPosKind, 2);
    EXPECT_DOUBLE_EQ(ft->RefPosOffset[0], 2.5);
    ASSERT_NE(make(with(base(), {{"L.RefPos", "Fr1"}})), nullptr);
    EXPECT_EQ(ft->RefPosKind, 1);
    EXPECT_DOUBLE_EQ(ft->RefPosOffset[2], 0.5);
    ASSERT_NE(make(with(base(), {{"L.RefPos", "UserPos"}, {"L.RefUserPos", "\n\t1 1 1\n"}})),
              nullptr);
    EXPECT_EQ(ft->RefPosKind, 5);
    EXPECT_DOUBLE_EQ(ft->RefPosOffset[0], 2);
    EXPECT_DOUBLE_EQ(ft->RefPosOffset[1], -0.8);
    EXPECT_DOUBLE_EQ(ft->RefPosOffset[2], -0.5);
}

TEST_F(FollowTrajTest, SmoothTransitionOfEqualLags)
{
    // PT3 with only a time: three lags of 0.1 s, (1 + 0.1 s)^3 = 1 + 0.3 s + 0.03 s^2 + 0.001 s^3
    ASSERT_NE(
        make(with(base(), {{"L.SmoothTrans.Mode", "PT3"}, {"L.SmoothTrans.PT3.TimeOff", "0.3"}}),
             0),
        nullptr)
        << problems();
    EXPECT_EQ(ft->SmoothTransActive, 1);
    EXPECT_EQ(ft->SmoothTrans.Order, 1);
    EXPECT_NEAR(ft->SmoothTrans.Coef[0], 0.3, 1e-12);
    EXPECT_NEAR(ft->SmoothTrans.Coef[1], 0.03, 1e-12);
    EXPECT_NEAR(ft->SmoothTrans.Coef[2], 0.001, 1e-12);
    EXPECT_NEAR(ft->SmoothTrans.CoefCur[2], 0.001, 1e-12);
    // PT4 over 2 s: four lags of 0.5 s, (1 + 0.5 s)^4 = 1 + 2 s + 1.5 s^2 + 0.5 s^3 + 0.0625 s^4
    ASSERT_NE(
        make(with(base(), {{"L.SmoothTrans.Mode", "PT4"}, {"L.SmoothTrans.PT4.TimeOff", "-2"}}), 0),
        nullptr);
    EXPECT_EQ(ft->SmoothTrans.Order, 2);
    EXPECT_DOUBLE_EQ(ft->SmoothTrans.TimeOff, 2);
    EXPECT_NEAR(ft->SmoothTrans.Coef[0], 2, 1e-12);
    EXPECT_NEAR(ft->SmoothTrans.Coef[1], 1.5, 1e-12);
    EXPECT_NEAR(ft->SmoothTrans.Coef[2], 0.5, 1e-12);
    EXPECT_NEAR(ft->SmoothTrans.Coef[3], 0.0625, 1e-12);
    // coefficients given away from their defaults stay
    ASSERT_NE(make(with(base(), {{"L.SmoothTrans.Mode", "PT3"},
                                 {"L.SmoothTrans.PT3.TimeOff", "0.3"},
                                 {"L.SmoothTrans.PT3.T1", "1"},
                                 {"L.SmoothTrans.PT3.T2", "2"},
                                 {"L.SmoothTrans.PT3.T3", "3"}}),
                   0),
              nullptr);
    EXPECT_DOUBLE_EQ(ft->SmoothTrans.Coef[0], 1);
    EXPECT_DOUBLE_EQ(ft->SmoothTrans.Coef[2], 3);
    // the ego vehicle has none
    ASSERT_NE(make(with(base(), {{"L.SmoothTrans.Mode", "PT3"}})), nullptr);
    EXPECT_EQ(ft->SmoothTransActive, 0);
}

TEST_F(FollowTrajTest, StartAdjustmentFromGlobalDefaultsAndStepKeys)
{
    readFollowTrajKeys(sim, {{"FollowTraj.AdjustTrajStart.Active", "1"},
                             {"FollowTraj.AdjustTrajStart.YAccMax", "-3"},
                             {"FollowTraj.AdjustTrajStart.Radius", "2"}});
    ASSERT_NE(make(with(base(), {{"L.AdjustTrajStart.Radius", "-5"},
                                 {"L.AdjustTrajStart.Angle", "-90"},
                                 {"L.AdjustTrajStart.Comp.Vers", "13.1"},
                                 {"G.AdjustTrajStart.VelFactor", "0"}})),
              nullptr)
        << problems();
    const auto &a = ft->AdjStart;
    EXPECT_EQ(a.Active, 1);
    EXPECT_DOUBLE_EQ(a.YAccMax, 3); // global default, as its absolute value
    EXPECT_DOUBLE_EQ(a.Radius, 5);  // the step key wins
    EXPECT_NEAR(a.Angle, Pi / 2, 1e-7);
    EXPECT_EQ(a.Compat131, 1);
    EXPECT_EQ(a.BinSearch, 1);
    EXPECT_DOUBLE_EQ(a.StepLength, 5);
    EXPECT_DOUBLE_EQ(a.TurningRadius, 10);
    EXPECT_DOUBLE_EQ(a.VelFactor, 0);
}

// ---- ring buffer ----

TEST_F(FollowTrajTest, RingBufferSizing)
{
    const KeyMap five = with(base(), {{"L.Data", "\n\t0 0 0 0\n\t1 0 0 1\n\t2 0 0 2\n\t3 0 0 3\n"
                                                 "\t4 0 0 4\n"}});
    // a step's own size is used even beyond the segments
    ASSERT_NE(make(with(five, {{"L.FollowTraj.RingBuf.Size", "50"}})), nullptr) << problems();
    EXPECT_EQ(ft->RingBuf->Size, 50);
    EXPECT_EQ(ft->RingBuf->Shift, 10);
    // the default of 200 is limited to the 4 segments
    ASSERT_NE(make(five), nullptr);
    EXPECT_EQ(ft->RingBuf->Size, 4);
    // a global size of 2 with a shift of 1
    readFollowTrajKeys(sim,
                       {{"FollowTraj.Ego.RingBuf.Size", "2"}, {"FollowTraj.RingBuf.Shift", "1"}});
    ASSERT_NE(make(five), nullptr) << problems();
    EXPECT_EQ(ft->RingBuf->Size, 2);
    EXPECT_EQ(ft->RingBuf->Shift, 1);
    // a lateral-only step holds all its segments
    ASSERT_NE(make(with(five, {{"L.FollowTraj.RingBuf.Size", "50"},
                               {"L.Data", "\n\t0 0 0\n\t1 0 0\n\t2 0 0\n\t3 0 0\n"}}),
                   1, 1),
              nullptr);
    EXPECT_EQ(ft->RingBuf->Size, 3);
    // a single row has no segment, but a size of its own still gives the slots
    ASSERT_NE(make(with(base(), {{"L.FollowTraj.RingBuf.Size", "5"}, {"L.Data", "\n\t0 0 0 0\n"}})),
              nullptr);
    EXPECT_EQ(ft->StartAtEnd, 1);
    EXPECT_EQ(ft->RingBuf->Size, 5);
}

TEST_F(FollowTrajTest, RingBufferShiftOutOfLimit)
{
    const std::string msg = "E1: Ego vehicle: LatStep 2 in Man. 1 key L.FollowTraj.RingBuf.Shift "
                            "was out of limit, must be larger than 0 and smaller than the ring "
                            "buffer size";
    const KeyMap five = with(base(), {{"L.Data", "\n\t0 0 0 0\n\t1 0 0 1\n\t2 0 0 2\n\t3 0 0 3\n"
                                                 "\t4 0 0 4\n"}});
    EXPECT_EQ(make(with(five, {{"L.FollowTraj.RingBuf.Shift", "0"}})), nullptr);
    EXPECT_EQ(count(msg), 1) << problems();
    // a shift as large as a buffer that holds only part of the segments
    EXPECT_EQ(
        make(with(five, {{"L.FollowTraj.RingBuf.Size", "3"}, {"L.FollowTraj.RingBuf.Shift", "3"}})),
        nullptr);
    EXPECT_EQ(count(msg), 2);
    // ... is fine when the buffer holds them all
    EXPECT_NE(
        make(with(five, {{"L.FollowTraj.RingBuf.Size", "4"}, {"L.FollowTraj.RingBuf.Shift", "4"}})),
        nullptr);
    EXPECT_EQ(count(msg), 2);
}

// ---- bad inputs ----

struct BadCase {
    KeyMap over;
    const char *text; // after "Ego vehicle: " (step prefix and text)
    const char *key;  // the key the message names (its value as set in over, if any)
};

class FollowTrajBadTest : public FollowTrajTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(FollowTrajBadTest, IsRefusedWithItsMessage)
{
    withRearAxle = false;
    const BadCase &c = GetParam();
    EXPECT_EQ(make(with(base(), c.over)), nullptr);
    // the value as written, when the case sets one on a line of its own
    const auto v = c.over.find(c.key);
    const bool value = v != c.over.end() && v->second != "-" && v->second[0] != '\n';
    const std::string named = (value ? " ('" + v->second + "')" : std::string()) + ", key '" +
                              c.key + "', file '(memory block)'";
    EXPECT_EQ(count(std::string("E1: Ego vehicle: ") + c.text + named), 1) << problems();
    EXPECT_EQ(Lines.size(), 1u) << problems();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FollowTrajBadTest,
    ::testing::Values(
        BadCase{{{"L.Shape", "Circle"}}, "LatStep 2 in Man. 1 invalid shape", "L.Shape"},
        BadCase{{{"L.Pos.Type", "-"}},
                "LatStep 2 in Man. 1 no parameter found for position type",
                "L.Pos.Type"},
        BadCase{{{"L.Pos.Type", "Moon"}},
                "LatStep 2 in Man. 1 invalid start position type",
                "L.Pos.Type"},
        BadCase{{{"L.Pos.Type", "Link"}}, "LatStep 2 in Man. 1 invalid Object ID", "L.Pos.ObjId"},
        BadCase{{{"L.Pos.Reference", "-"}},
                "LatStep 2 in Man. 1 missing reference entity name",
                "L.Pos.Reference"},
        BadCase{{{"L.Shape", "Spline"},
                 {"L.CurvatureActive", "0"},
                 {"L.Pos.Type", "Global"},
                 {"L.Pos.Orientation.Type", "Relative"}},
                "LatStep 2 in Man. 1 position type is global but orientation not absolute",
                "L.Pos.Orientation.Type"},
        BadCase{{{"L.AdjustTrajStart.Active", "1"}, {"L.AdjustTrajStart.YAccMax", "0"}},
                "LatStep 2 in Man. 1 Adjust Trajectory Start: YAccMax was zero",
                "L.AdjustTrajStart.YAccMax"},
        BadCase{{{"L.AdjustTrajStart.Active", "1"}, {"G.AdjustTrajStart.VelFactor", "1"}},
                "LatStep 2 in Man. 1 Adjust Trajectory Start: VelFactor was less then 0 or "
                "greater then or equal to 1",
                "G.AdjustTrajStart.VelFactor"},
        BadCase{{{"G.TeleportMode", "Jump"}},
                "LatStep 2 in Man. 1 invalid TeleportMode",
                "G.TeleportMode"},
        BadCase{{{"G.ChannelInput", "-"}},
                "LongStep 2 in Man. 1 invalid time channel input",
                "G.ChannelInput"},
        BadCase{{{"G.TimeRef", "-"}}, "LongStep 2 in Man. 1 invalid time reference", "G.TimeRef"},
        BadCase{{{"G.ChannelInput", "TimeAndVel"}, {"G.FollowTraj.VelKind", "VelConst"}},
                "LongStep 2 in Man. 1 invalid velocity kind",
                "G.FollowTraj.VelKind"},
        BadCase{{{"G.FollowTraj.VelKind", "Fast"}},
                "LongStep 2 in Man. 1 invalid velocity kind",
                "G.FollowTraj.VelKind"},
        BadCase{{{"G.TimeScale", "-1"}},
                "LongStep 2 in Man. 1 time scale is less then zero",
                "G.TimeScale"},
        // a zero scale would divide the velocities by zero: refused as well
        BadCase{{{"G.TimeScale", "0"}},
                "LongStep 2 in Man. 1 time scale is zero, must be larger than zero",
                "G.TimeScale"},
        BadCase{{{"L.RefPos", "RA"}},
                "LatStep 2 in Man. 1 invalid RefPos. Rear axle not permitted for selected "
                "motion kind",
                "L.RefPos"},
        BadCase{
            {{"L.RefPos", "UserPos"}}, "LatStep 2 in Man. 1 invalid RefUserPos", "L.RefUserPos"},
        BadCase{{{"L.RefPos", "UserPos"}, {"L.RefUserPos", "\n\t1 1 1\n\t2 2 2\n"}},
                "LatStep 2 in Man. 1 invalid RefUserPos",
                "L.RefUserPos"},
        BadCase{{{"L.RefPos", "Nose"}}, "LatStep 2 in Man. 1 invalid RefPos", "L.RefPos"},
        BadCase{{{"L.Data", "-"}},
                "LatStep 2 in Man. 1 table could not be read, or had no entries.",
                "L.Data"}),
    [](const auto &i) { return vtxtest::testName(i.param.key) + "_" + std::to_string(i.index); });

// A number of the table or of a key that is no number would carry NaN into the targets or end
// the step at once: the step is not made, and the message names the key, the file and, for
// the table, the row and column.
TEST_F(FollowTrajTest, NumbersThatAreNoNumbersAreRefusedByTheirKey)
{
    const std::string file = "', file '(memory block)'";
    const struct {
        KeyMap over;
        std::string line;
    } cases[] = {
        {{{"G.ChannelInput", "TimeAndVel"}, {"L.Data", "\n\t0 0 0 0 1\n\t10 0 0 1 nan\n"}},
         "E1: Value 'nan' of row 2, column 5 is no number, key 'L.Data" + file},
        {{{"L.Data", "\n\t0 0 0 0\n\t10 inf 0 1\n"}},
         "E1: Value 'inf' of row 2, column 2 is no number, key 'L.Data" + file},
        {{{"G.TimeScale", "nan"}}, "E1: Value 'nan' is no number, key 'G.TimeScale" + file},
        {{{"G.TimeOffset", "inf"}}, "E1: Value 'inf' is no number, key 'G.TimeOffset" + file},
        {{{"G.LongDevMax", "nan"}}, "E1: Value 'nan' is no number, key 'G.LongDevMax" + file},
        {{{"L.Shape", "Spline"}, {"L.CurvatureActive", "yes"}},
         "E1: Value 'yes' is no whole number, key 'L.CurvatureActive" + file},
    };
    for (const auto &c : cases) {
        Lines.clear();
        EXPECT_EQ(make(with(base(), c.over)), nullptr) << c.line;
        EXPECT_EQ(count(c.line), 1) << problems();
    }
    // a speed column of numbers is taken
    EXPECT_NE(make(with(base(), {{"G.ChannelInput", "TimeAndVel"},
                                 {"L.Data", "\n\t0 0 0 0 1\n\t10 0 0 1 2\n"}})),
              nullptr)
        << problems();
}

// Every row holds the table's columns: the table reader takes the numbers in file order, so that
// a row short of one number shifted the columns of every row behind it (five rows of four numbers
// read as four rows of five) and the step failed on what the shifted columns made of it. Refused
// naming the row, its numbers, the columns missing, key and file; a comment line is no row.
TEST_F(FollowTrajTest, RowsShortOfTheColumnsAreRefusedNamingRowAndColumns)
{
    const std::string at = ", key 'L.Data', file '(memory block)'";
    const struct {
        KeyMap over;
        std::string line;
    } cases[] = {
        {{{"G.ChannelInput", "TimeAndVel"},
          {"L.Data", "\n\t0 0 0 0\n\t10 0 0 1\n\t20 0 0 2\n\t30 0 0 3\n\t40 0 0 4\n"}},
         "E1: Ego vehicle: LatStep 2 in Man. 1 row 1 holds 4 numbers of the table's 5 columns: velocity "
         "missing" + at},
        {{{"L.Shape", "Spline"},
          {"L.CurvatureActive", "1"},
          {"L.Pos.Orientation.Type", "Relative"},
          {"L.Data", "\n\t# dx dy dz heading curvature t\n\t0 0 0 0 0 0\n\t10 0 0 0\n\t20 0 0 0 0 2\n"}},
         "E1: Ego vehicle: LatStep 2 in Man. 1 row 2 holds 4 numbers of the table's 6 columns: curvature, "
         "time missing" + at},
        {{{"L.Data", "\n\t0 0 0 0\n\t10 0 0 1 5\n"}},
         "E1: Ego vehicle: LatStep 2 in Man. 1 row 2 holds 5 numbers, more than the table's 4 columns" + at},
    };
    for (const auto &c : cases) {
        Lines.clear();
        EXPECT_EQ(make(with(base(), c.over)), nullptr) << c.line;
        EXPECT_EQ(count(c.line), 1) << problems();
        EXPECT_EQ(Lines.size(), 1u) << problems();
    }
    // comment lines and a comment behind a row are none of the rows
    Lines.clear();
    ASSERT_NE(make(with(base(), {{"L.Data", "\n\t# dx dy dz t\n\t0 0 0 0\n\t10 0 0 1 # the end\n"}})),
              nullptr)
        << problems();
    EXPECT_EQ(ft->nRow, 2);
    expectNear(col(3), {0, 1});
}

TEST_F(FollowTrajTest, ZeroTimeScaleMakesNoInfiniteVelocities)
{
    // before the refusal the table below would have got the velocities 1/0 and 2/0
    EXPECT_EQ(make(with(base(), {{"G.ChannelInput", "TimeAndVel"},
                                 {"G.TimeScale", "1e-12"},
                                 {"L.Data", "\n\t0 0 0 0 1\n\t10 0 0 1 2\n"}})),
              nullptr);
    EXPECT_EQ(count("E1: Ego vehicle: LongStep 2 in Man. 1 time scale is zero, must be larger "
                    "than zero ('1e-12'), key 'G.TimeScale', file '(memory block)'"),
              1)
        << problems();
    // a small positive scale is still a scale
    EXPECT_NE(make(with(base(), {{"G.TimeScale", "0.5"}})), nullptr);
    expectNear(col(3), {0, 0.5});
}

TEST_F(FollowTrajTest, MessagesFollowTheOwnerAndTheSimulationState)
{
    const KeyMap bad = with(base(), {{"L.Shape", "Circle"}});
    struct {
        int ego;
        int state;
        const char *line;
    } cases[] = {
        {1, SCState_StartSim, "E1: Ego vehicle: LatStep 2 in Man. 1 invalid shape"},
        {1, SCState_Simulate, "E2: Ego vehicle: LatStep 2 in Man. 1 invalid shape"},
        {0, SCState_StartSim, "E1: Car1: LatStep 2 in Man. 1 invalid shape"},
        {0, SCState_Simulate, "W2: Car1: LatStep 2 in Man. 1 invalid shape"},
    };
    const std::string named = " ('Circle'), key 'L.Shape', file '(memory block)'";
    for (const auto &c : cases) {
        Lines.clear();
        SimCore.State = c.state;
        EXPECT_EQ(make(bad, c.ego), nullptr);
        EXPECT_EQ(count(c.line + named), 1) << c.line << "\n" << problems();
    }
    // the smoothing of traffic objects is a longitudinal key
    SimCore.State = SCState_StartSim;
    EXPECT_EQ(make(with(base(), {{"L.SmoothTrans.Mode", "PT9"}}), 0), nullptr);
    EXPECT_EQ(count("E1: Car1: LongStep 2 in Man. 1 invalid value for SmoothTrans.Mode key ('PT9'), "
                    "key 'L.SmoothTrans.Mode', file '(memory block)'"),
              1)
        << problems();
}

// ---- accessors ----

TEST_F(FollowTrajTest, AccessorsOfTheEgoPart)
{
    ASSERT_NE(make(base()), nullptr);
    char shape[16] = "";
    EXPECT_EQ(Man_FollowTraj_GetShape(ft, shape), 0);
    EXPECT_STREQ(shape, "Polyline");
    EXPECT_EQ(Man_FollowTraj_SetTime(ft, 2.5), 0);
    EXPECT_DOUBLE_EQ(ft->StepTime, 2.5);
    EXPECT_EQ(Man_FollowTraj_SetVehAccAndVel(ft, 1.5, 12), 0);
    EXPECT_DOUBLE_EQ(ft->Ego->VehAcc, 1.5);
    EXPECT_DOUBLE_EQ(ft->Ego->VehVel, 12);
    EXPECT_EQ(ft->Ego->VehStateGiven, 1);
    double d = 0;
    EXPECT_EQ(Man_FollowTraj_GetStopDist(ft, &d), 0);
    EXPECT_EQ(d, -1);

    ft->Ego->AligningWheels = 1;
    EXPECT_EQ(Man_FollowTraj_AlignWheels(ft), 1);
    Man_FollowTraj_StopWheelAlignment(ft, 0.0002);
    EXPECT_EQ(ft->Ego->StopAlignment, 0);
    Man_FollowTraj_StopWheelAlignment(ft, -0.00005);
    EXPECT_EQ(ft->Ego->StopAlignment, 1);

    ft->Ego->LiteDriverActive = 1;
    EXPECT_EQ(Man_FollowTraj_ResetDriverLite(ft), 1);
    EXPECT_EQ(ft->Ego->LiteDriverActive, 0);
    EXPECT_EQ(Man_FollowTraj_ResetDriverLite(ft), 0);
    ft->Ego->InReverse = 1;
    EXPECT_EQ(Man_FollowTraj_IsInReverse(ft), 1);

    // without a record
    int over = 7;
    EXPECT_EQ(Man_FollowTraj_SetTime(nullptr, 1), -1);
    EXPECT_EQ(Man_FollowTraj_IsOver(nullptr, &over), -1);
    EXPECT_EQ(over, 7);
    EXPECT_EQ(Man_FollowTraj_GetShape(nullptr, shape), -1);
    EXPECT_EQ(Man_FollowTraj_GetLongDev(nullptr, &d), -1);
    EXPECT_EQ(Man_FollowTraj_ResetDriverLite(nullptr), 0);
    EXPECT_EQ(Man_FollowTraj_IsInReverse(nullptr), 0);
    EXPECT_EQ(Man_FollowTraj_AlignWheels(nullptr), 0);
    Man_FollowTraj_StopWheelAlignment(nullptr, 0);
    Man_FollowTraj_Delete(nullptr);
}

TEST_F(FollowTrajTest, PreCalcRelLeavesTheSimulatedVehicleToTheStart)
{
    ASSERT_NE(make(base()), nullptr);
    tManFolTrjRefReq req{1, -1, nullptr};
    EXPECT_EQ(Man_FollowTraj_PreCalcRel(ft, &req), 0);
    EXPECT_EQ(ft->FcnsReady, 0);
    tManFolTrjRefReq off{0, -1, nullptr};
    ASSERT_NE(make(with(base(), {{"L.Pos.Reference", "Car7"}})), nullptr);
    EXPECT_EQ(Man_FollowTraj_PreCalcRel(ft, &off), 0);
    EXPECT_EQ(ft->FcnsReady, 0);
}

TEST_F(FollowTrajTest, PreCalcRelPlacesTheTrajectoryAtATrafficObject)
{
    TrafficObjects trf;
    const double at[3] = {100, 50, 0};
    trf.Add("Car7", at, 0, 10);
    // offsets (0,0) -> (3,4) in global axes from the object: one straight segment of 5 m
    ASSERT_NE(make(with(base(), {{"L.Pos.Reference", "Car7"},
                                 {"L.Data", "\n\t0 0 0 0\n\t3 4 0 1\n"}})),
              nullptr)
        << problems();
    EXPECT_EQ(ft->FcnsReady, 0);
    const tManFolTrjRefReq req{1, -1, nullptr};
    ASSERT_EQ(Man_FollowTraj_PreCalcRel(ft, &req), 0) << problems();
    EXPECT_EQ(ft->FcnsReady, 1);
    const tManFolTrjPol &p = ft->RingBuf->Slots[0];
    EXPECT_NEAR(p.sLen, 5, 1e-9);
    EXPECT_NEAR(p.EndPt[0] - p.StartPt[0], 3, 1e-9);
    EXPECT_NEAR(p.EndPt[1] - p.StartPt[1], 4, 1e-9);
    EXPECT_GT(p.StartPt[0], 50); // at the object, not at the origin

    // a single row: the reference is taken, there is no segment to compute
    ASSERT_NE(make(with(base(), {{"L.Pos.Reference", "Car7"}, {"L.Data", "\n\t0 0 0 0\n"}})),
              nullptr);
    EXPECT_EQ(Man_FollowTraj_PreCalcRel(ft, &req), 0) << problems();
    EXPECT_EQ(ft->StartAtEnd, 1);
    EXPECT_EQ(count("W1: Ego vehicle: LatStep 2 in Man. 1 the table has a single row: the step "
                    "drives only the ramp-up to its point, key 'L.Data', file '(memory block)'"),
              1)
        << problems();
    EXPECT_EQ(nProblems(), 1) << problems();
}

} // namespace
