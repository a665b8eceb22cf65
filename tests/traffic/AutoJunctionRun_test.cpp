// The junction model in a whole start and cycle of the traffic on the example road RingJunction:
// a car from link 5 that meets a car on the main road at the crossing stops at its give-way line,
// unless it drives more than the side offset beside its path; the cycle near the junction
// allocates nothing; a generated object without a visible slot is yielded to and yields; a path
// list grows past a turn by its routing extension; damaged junction keys of the behaviour and the object fail the start with
// the key's check named, an unknown deadlock mode is told once and acts as "Random".
#include "traffic/AutoDrv.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/common/RoadGiveWay_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"
#include "traffic/Traffic.h"
#include "traffic/Traffic_AutoJunction_Internal.h"
#include "traffic/Traffic_Internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int SouthLine = 58; // the straight path from link 5 across the crossing (its give-way path)
// The give-way paths of South's line in RingJunction: its own path and those it yields to.
const char *const SouthStop = "Control.RightOfWay.0.Stop.4.Path.0 = 58 455 463 471 168 227 323";

class AutoJunctionRunTest : public TrafficProjectTest {
  protected:
    AutoJunctionRunTest() : TrafficProjectTest("autojunction") { withModels = true; }
    // The road of the test: RingJunction, or the text roadText() gives.
    virtual std::string roadText() const { return ""; }
    // The text of RingJunction with the first place of each edit's first text replaced by its
    // second; a failed case (and the example road as it is) when one is not found.
    static std::string ringJunctionWith(std::initializer_list<std::pair<std::string, std::string>> edits)
    {
        std::ifstream in(trfExampleData("Road") / "RingJunction");
        std::stringstream text;
        text << in.rdbuf();
        std::string r = text.str();
        for (const auto &[from, to] : edits) {
            const size_t at = r.find(from);
            if (at == std::string::npos) {
                // the example road no longer holds what the case edits: the case would run on
                // the unmodified road and show nothing
                ADD_FAILURE() << "RingJunction holds no \"" << from << "\" to edit";
                return "";
            }
            r.replace(at, from.size(), to);
        }
        return r;
    }
    void SetUp() override
    {
        TrafficProjectTest::SetUp();
        const std::string text = roadText();
        if (text.empty()) {
            useExampleRoad("RingJunction");
        } else {
            std::ofstream(dir / "Road") << text;
            useRoadFile(dir / "Road");
        }
        write("Template/Car", "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\n"
                              "Basics.Dimension = 4.5 1.8 1.45\nMotion.Kind = Course\nMotion.mass = 1400\n"
                              "LVD.AxMax = 4\nLVD.vMax = 200\nLVD.Pmax = 120\nLVD.tBuildUp = 0.8\n");
        for (const char *d : {"Driver/Generic", "Behavior/Standard", "Template/Pedestrian"}) copyExample(d);
    }
    // Object i of the run: its start on the path list paths at s (rear) and t, its long step.
    static std::string object(int i, const char *name, const char *paths, double s, double t, double v,
                              const char *longDyn, bool autonomous)
    {
        const std::string p = "Traffic." + std::to_string(i) + ".";
        std::string first = paths;
        first = first.substr(0, first.find(' '));
        return p + "Name = " + name + "\n" + p + "Template.FName = Car\n" +
               (autonomous ? p + "AutoDriver.FName = Generic\n" + p + "AutoDrv.UpdRate = 0\n" : "") + p +
               "Man.Start.Velocity = " + std::to_string(v) + "\n" + p + "Routing.Type = Path\n" + p +
               "Routing.ObjId = " + paths + "\n" + p + "StartPos.Type = Path\n" + p + "StartPos.ObjId = " + first +
               "\n" + p + "StartPos = " + std::to_string(s) + " " + std::to_string(t) + "\n" + p + "nMan = 1\n" + p +
               "Man.0.nLongSteps = 1\n" + p + "Man.0.nLatSteps = 0\n" + p + "Man.0.LongStep.0.Limit = t 1000\n" +
               p + "Man.0.LongStep.0.Dyn = " + longDyn + "\n" + p + "Man.0.ConsiderDomain = all\n" + p +
               "Man.0.Transition.Interrupt = end\n" + p + "Man.0.Transition.EndCond = end\n" + p +
               "Man.0.Transition.SimultanStart = end\n" + p + "Man.0.CombinedSteps = 0\n" + p + "Man.0.MaxExec = 1\n";
    }
    // South from link 5 across at 18 km/h (desired 36) beside its path by t, the car Main on
    // the main road eastwards at 36 km/h from mainS, by default reaching the crossing as South
    // reaches its line; extra keys after them.
    static std::string crossingRun(double t, const std::string &extra = "", double mainS = 217.48)
    {
        return "Traffic.SpeedUnit = kmh\nTraffic.N = 2\nTraffic.GenDriverBehavior.FName = Standard\n" +
               object(0, "South", "289 58 264", 2, t, 18, "auto 36", true) +
               object(1, "Main", "213 463 33", mainS, 0, 36, "a 0", false) + extra;
    }
    // Main on the list of the main road's lane into the crossing (213, 317.5 m) and its left turn
    // there (227), 20 m before the crossing at 36 km/h; South stands on its side road; extra keys
    // after them.
    static std::string turnList(const std::string &extra)
    {
        return "Traffic.SpeedUnit = kmh\nTraffic.N = 2\nTraffic.GenDriverBehavior.FName = Standard\n" +
               object(0, "South", "289 58 264", 2, 0, 0, "a 0", false) +
               object(1, "Main", "213 227", 297.485, 0, 36, "a 0", false) + extra;
    }
    // 25 s of the run in 1 ms steps, the clock put back after: the cycles South's junction stop is
    // set in (nStop) and its least speed before 60 m (vMin, m/s).
    static void runSouth25s(const tTrafficObj &car, const tAutoDrv &ad, int &nStop, double &vMin)
    {
        SimCore.State = SCState_Simulate;
        const double t0 = SimCore.Time;
        for (int k = 0; k < 25000; k++) {
            SimCore.Time = t0 + 0.001 * (k + 1);
            ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
            nStop += ad.JuncStopId >= 0;
            if (car.Distance < 60) vMin = std::min(vMin, car.LongVel);
        }
        SimCore.Time = t0;
    }
    // The give-way line of South's path (its marker), -1 none.
    int southLine() const { return roadTestGiveWayLine(road, SouthLine); }
};

// At the lane's middle, and 1.9 m beside it, South stops at its give-way line while Main passes;
// 2.1 and 2.5 m beside its path (beyond the default side offset of 2 m) the junction rules do not
// hold it.
TEST_F(AutoJunctionRunTest, StopsAtItsGiveWayLineUnlessBesideItsPathBeyondTheSideOffset)
{
    const int line = southLine();
    ASSERT_GE(line, 0);
    struct Case {
        double t;
        bool stops;
    } cases[] = {{0, true}, {1.9, true}, {2.1, false}, {2.5, false}}; // to the left, on the road
    for (const Case &c : cases) {
        ASSERT_EQ(Traffic_New(run(crossingRun(c.t)), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
        tTrafficObj *car = Traffic_GetByTrfId(0);
        const tAutoDrv &ad = *p_Traffic_GetByTrfId_p(0)->AutoDrv;
        ASSERT_NE(ad.Junc, nullptr);
        SimCore.State = SCState_Simulate;
        const double t0 = SimCore.Time;
        const bool counting = testAllocCountingWorks();
        long allocs = 0;
        int nStop = 0, nStand = 0;
        double minDist = HUGE_VAL, vMin = HUGE_VAL;
        for (int k = 0; k < 20000; k++) {
            SimCore.Time = t0 + 0.001 * (k + 1);
            // near the crossing: the markers ahead found, the records evaluated, the stop set
            if (k == 6000 && counting) TestAllocs = 0, TestCountAllocs = true;
            ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
            if (k == 9000 && counting) TestCountAllocs = false, allocs = TestAllocs.load();
            if (ad.JuncStopId >= 0) {
                nStop++;
                EXPECT_EQ(ad.JuncStopId, line) << c.t;
                minDist = std::min(minDist, ad.JuncDist2SL);
            }
            nStand += car->LongVel < ad.StandstillVel;
            if (car->Distance < 70) vMin = std::min(vMin, car->LongVel); // before the end of its paths
        }
        SimCore.Time = t0;
        EXPECT_EQ(allocs, 0) << c.t;
        if (c.stops) {
            EXPECT_GT(nStop, 0);
            EXPECT_GT(nStand, 500) << "stands while Main passes";
            EXPECT_GE(minDist, 0.001);
            EXPECT_LT(minDist, 0.05) << "stands at the line";
        } else {
            EXPECT_EQ(nStop, 0) << c.t;
            EXPECT_GT(vMin, 3) << c.t;
        }
        EXPECT_GT(car->Distance, 60) << "drives across in the end";
        Traffic_Delete();
    }
}

// The main road's lane into the crossing (link 3's first right lane, path 213) of another kind:
// a bicycle lane is yielded to with the bicycle time gap, a pedestrian lane only to pedestrians.
struct LaneKindCase {
    int kind;           // lane kind of the main road's lane
    const char *behav;  // the behaviour's junction keys
    bool ped;           // a pedestrian walks on that lane towards the crossing
    bool stops;         // South stops at its give-way line
};
class AutoJunctionLaneKindTest : public AutoJunctionRunTest, public ::testing::WithParamInterface<LaneKindCase> {
  protected:
    std::string roadText() const override
    {
        // South's line yields only to the main road's straight path east (the turns off it would
        // merge into South's path, and a merging path is yielded to by the merging rule)
        return ringJunctionWith(
            {{"\nLink.3.LaneSection.0.LaneR.0 = 1 3.5 3.5 0 0 0 0", // the link's, not a junction link's
              "\nLink.3.LaneSection.0.LaneR.0 = 1 3.5 3.5 " + std::to_string(GetParam().kind) + " 0 0 0"},
             {SouthStop, "Control.RightOfWay.0.Stop.4.Path.0 = 58 463"}});
    }
};

TEST_P(AutoJunctionLaneKindTest, ThePriorityLanesKindChoosesItsRule)
{
    const LaneKindCase &c = GetParam();
    std::string text = crossingRun(0, c.behav, 207.48);
    if (c.ped) {
        // 4 m before the crossing at 5 km/h: on the main road's lane through it as South comes to
        // its line, beyond it after some 17 s
        text.replace(text.find("Traffic.N = 2"), 13, "Traffic.N = 3");
        std::string ped = object(2, "Ped", "213 463 33", 313.48, 0, 5, "a 0", false);
        ped.replace(ped.find("Template.FName = Car"), 20, "Template.FName = Pedestrian");
        text += ped;
    }
    ASSERT_EQ(Traffic_New(run(text), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0);
    const tAutoDrv &ad = *p_Traffic_GetByTrfId_p(0)->AutoDrv;
    int nStop = 0;
    double vMin = HUGE_VAL;
    ASSERT_NO_FATAL_FAILURE(runSouth25s(*car, ad, nStop, vMin));
    if (c.stops) {
        EXPECT_GT(nStop, 0);
        EXPECT_LT(vMin, ad.StandstillVel);
    } else {
        EXPECT_GT(vMin, 3) << "never held";
    }
    EXPECT_GT(car->Distance, 60) << "drives across in the end";
    Traffic_Delete();
}

// Main reaches the crossing at 11 s, South its line at about 6 s when not held: with the crossing
// time gap of the middle driver (3.25 s) South waits, with a bicycle time gap of 0.5 ms it goes,
// with one of 4.5 s it waits; the bicycle time gap is not the crossing's.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AutoJunctionLaneKindTest,
    ::testing::Values(
        LaneKindCase{0, "", false, true},
        LaneKindCase{0, "Traffic.GenDriverBehavior.Long.Junction.TimeGap.Bicycles = 0 0.001\n",
                     false, true},
        LaneKindCase{10, "Traffic.GenDriverBehavior.Long.Junction.TimeGap.Bicycles = 0 0.001\n",
                     false, false},
        LaneKindCase{10, "Traffic.GenDriverBehavior.Long.Junction.TimeGap.Bicycles = 4 5\n", false,
                     true},
        LaneKindCase{11, "", false, false}, LaneKindCase{11, "", true, true}),
    [](const auto &i) {
        return "LaneKind" + std::to_string(i.param.kind) + (i.param.ped ? "_Pedestrian_" : "_") +
               std::to_string(i.index);
    });

// Main on the main road signals a turn with the indicator of its junction request while South
// comes to its give-way line. Yielding only to the main road's straight path east (its lane 213
// leads into the crossing only straight on), a signalled turn takes Main off that path before
// the conflict zone: South goes. Yielding to all the paths of the crossing, lane 213 leads into
// South's way straight on and by its left turn (the right turn leaves from the outer lane): a
// left indicator is waited for, a right one is ignored.
struct IndicatorCase {
    const char *giveWay; // South's give-way path and the paths it yields to
    int indicator;       // Main's: +1 left, -1 right, 0 none
    bool stops;          // South stops at its give-way line
};
class AutoJunctionIndicatorTest : public AutoJunctionRunTest, public ::testing::WithParamInterface<IndicatorCase> {
  protected:
    std::string roadText() const override
    {
        return ringJunctionWith(
            {{SouthStop, std::string("Control.RightOfWay.0.Stop.4.Path.0 = ") + GetParam().giveWay}});
    }
};

TEST_P(AutoJunctionIndicatorTest, ASignalledTurnThePathWithPriorityDoesNotMakeIsIgnored)
{
    const IndicatorCase &c = GetParam();
    ASSERT_EQ(Traffic_New(run(crossingRun(0, "", 207.48)), road), 0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0);
    const tAutoDrv &ad = *p_Traffic_GetByTrfId_p(0)->AutoDrv;
    tTrafficMotion *mainMotion = p_Traffic_GetByTrfId_p(1)->Motion;
    ASSERT_NE(mainMotion, nullptr);
    mainMotion->JuncIndicator = c.indicator; // Main has no autonomous driver to change it
    int nStop = 0;
    double vMin = HUGE_VAL;
    ASSERT_NO_FATAL_FAILURE(runSouth25s(*car, ad, nStop, vMin));
    if (c.stops) {
        EXPECT_GT(nStop, 0);
        EXPECT_LT(vMin, ad.StandstillVel);
    } else {
        EXPECT_EQ(nStop, 0);
        EXPECT_GT(vMin, 3) << "never held";
    }
    EXPECT_GT(car->Distance, 60) << "drives across in the end";
    Traffic_Delete();
}

INSTANTIATE_TEST_SUITE_P(Turns, AutoJunctionIndicatorTest,
                         ::testing::Values(IndicatorCase{"58 463", 0, true},
                                           IndicatorCase{"58 463", 1, false},
                                           IndicatorCase{"58 463", -1, false},
                                           IndicatorCase{"58 455 463 471 168 227 323", 1, true},
                                           IndicatorCase{"58 455 463 471 168 227 323", -1, false}),
                         ([](const auto &i) {
                             const char *const ind[] = {"Right", "None", "Left"};
                             return std::string(ind[i.param.indicator + 1]) + "_" +
                                    std::to_string(i.index);
                         }));

// Damaged junction keys fail the start naming the check; the behaviour's keys are read once
// per test run (the shared parameters are settled again for each start).
TEST_F(AutoJunctionRunTest, DamagedJunctionKeysFailTheStart)
{
    struct Case {
        const char *Extra;
        std::vector<const char *> Msgs;
    } cases[] = {
        {"Traffic.GenDriverBehavior.Long.Junction.TimeGap.Crossing = 3\n",
         {"Wrong number of values for time difference for crossing"}},
        {"Traffic.GenDriverBehavior.Long.Junction.TimeGap.Crossing = 4 2\n",
         {"Minimum value for time difference for crossing must be lower"}},
        {"Traffic.GenDriverBehavior.Long.Junction.TimeGap.Crossing = -1 3\n",
         {"Values for time difference for crossing must be positive"}},
        {"Traffic.GenDriverBehavior.Long.Junction.TimeGap.Merging = 2 1\n",
         {"Minimum value for time headway for merging must be lower"}},
        {"Traffic.GenDriverBehavior.Long.Junction.VelJunction = 5 50 70\n",
         {"Wrong number of values for reduced velocity"}},
        {"Traffic.GenDriverBehavior.Long.Junction.TimeGap.Bicycles = 1 x\n",
         {"Wrong number of values for time difference for bicycles"}},
        {"Traffic.GenDriverBehavior.Long.Junction.PedRange = -2 -1\n",
         {"Values for range for pedestrians around junction must be positive"}},
        {"Traffic.0.AutoDriver.Long.Junction.Param = 0.5 0.5\n",
         {"Wrong number of values for object parameters", "initialization failed"}},
        // a time waited and a distance beside the path, neither below 0 nor no number
        {"Traffic.GenDriverBehavior.Long.Junction.PedWaitingTime = -3\n",
         {"Value '-3' is below 0, key 'Traffic.GenDriverBehavior.Long.Junction.PedWaitingTime', file '(memory block)'"}},
        {"Traffic.GenDriverBehavior.Long.Junction.PedWaitingTime = nan\n",
         {"'nan' is no single number, key 'Traffic.GenDriverBehavior.Long.Junction.PedWaitingTime', file '(memory block)'"}},
        {"Traffic.GenDriverBehavior.Long.Junction.SideOffset = -2\n",
         {"Value '-2' is below 0, key 'Traffic.GenDriverBehavior.Long.Junction.SideOffset', file '(memory block)'"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Traffic_New(run(crossingRun(0, c.Extra)), road), -1) << c.Extra;
        const std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
        for (const char *m : c.Msgs) {
            const std::string want = std::string("Traffic 16000000 Junction: ") + m;
            EXPECT_TRUE(std::any_of(errs.begin(), errs.end(),
                                    [&](const std::string &e) { return e.rfind(want, 0) == 0; }))
                << want << "\n" << ::testing::PrintToString(errs);
        }
        Traffic_Delete();
    }
    // a missing key gives the defaults, one in the file the range it holds (km/h for the speed)
    ASSERT_EQ(Traffic_New(run(crossingRun(0, "Traffic.GenDriverBehavior.Long.Junction.VelJunction = 10 30\n")), road), 0);
    EXPECT_EQ(Junction_GenParam.TimeGapCrossing[0], 2.5);
    EXPECT_EQ(Junction_GenParam.TimeGapCrossing[1], 4.0);
    EXPECT_DOUBLE_EQ(Junction_GenParam.VelJunction[0], 10 / 3.6);
    EXPECT_DOUBLE_EQ(Junction_GenParam.VelJunction[1], 30 / 3.6);
    Traffic_Delete();
}

TEST_F(AutoJunctionRunTest, UnknownDeadlockModeActsAsRandomToldOncePerRun)
{
    struct Case {
        const char *Mode;
        int want, nWarn;
    } cases[] = {
        {"FirstComeFirstServe", Deadlock_FirstComeFirstServe, 0},
        {"Random", Deadlock_Random, 0},
        {"FirstCome", Deadlock_Random, 1},
    };
    for (const Case &c : cases) {
        const std::string key = std::string("Traffic.GenDriverBehavior.Long.Junction.DeadlockResolution = ") + c.Mode + "\n";
        // two autonomous objects: the registry is built once
        const std::string two = crossingRun(0, key + object(2, "South2", "289 58 264", 20, 0, 18, "auto 36", true));
        std::string text = two;
        text.replace(text.find("Traffic.N = 2"), 13, "Traffic.N = 3");
        ASSERT_EQ(Traffic_New(run(text), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
        EXPECT_EQ(Deadlock.Mode, c.want) << c.Mode;
        const std::vector<std::string> w = LogCatch::take(LogKind_Warn, false);
        const long n = std::count_if(w.begin(), w.end(), [](const std::string &s) {
            return s.find("DeadlockResolution") != std::string::npos;
        });
        EXPECT_EQ(n, c.nWarn) << c.Mode << ::testing::PrintToString(w);
        Traffic_Delete();
    }
}

// The registry knows every lane of an arm: a stop on the west arm's junction link whose give-way
// paths come from both its lanes (463 from the inner lane 213, 471 from the outer 221) has both as
// its incoming lanes.
class AutoJunctionTwoLaneArmTest : public AutoJunctionRunTest {
  protected:
    std::string roadText() const override
    {
        return ringJunctionWith({{"MaxUsedObjId = 532", "MaxUsedObjId = 533\n"
                                                        "RL.438.Marker.0.ID = 533 438\n"
                                                        "RL.438.Marker.0.Type = DrvStop\n"
                                                        "RL.438.Marker.0.Param = 1.25 0 1 396 1 0"},
                                 {"Control.RightOfWay.0.Stop.8 = 414", "Control.RightOfWay.0.Stop.9 = 533\n"
                                                                      "Control.RightOfWay.0.Stop.9.Path.0 = 463 50\n"
                                                                      "Control.RightOfWay.0.Stop.9.Path.1 = 471 50\n"
                                                                      "Control.RightOfWay.0.Stop.8 = 414"}});
    }
};

TEST_F(AutoJunctionTwoLaneArmTest, TheStopKnowsBothLanesOfItsArm)
{
    ASSERT_EQ(Traffic_New(run(crossingRun(0)), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    int ci = -1, si = -1;
    ASSERT_EQ(deadlock_Find(&Deadlock, 533, &ci, &si), 0);
    const tDeadlockStop &S = Deadlock.Ctrl[ci].Stops[si];
    EXPECT_EQ(S.IncomingPath, 213);
    ASSERT_EQ(S.nIncoming, 2);
    EXPECT_EQ(S.Incoming[0], 213);
    EXPECT_EQ(S.Incoming[1], 221);
    // a stop on a one-lane arm keeps its one lane: South's, on link 5
    ASSERT_EQ(deadlock_Find(&Deadlock, 402, &ci, &si), 0);
    EXPECT_EQ(Deadlock.Ctrl[ci].Stops[si].nIncoming, 1);
    EXPECT_EQ(Deadlock.Ctrl[ci].Stops[si].IncomingPath, 289);
    Traffic_Delete();
}

} // namespace

// A generated object may hold no visible slot when more are on the road than the slots show; the
// junction rules see it all the same. The slot is taken from Main (on the main road), from South
// (the one that yields) or from both: South stops at its line while Main passes in each case.
TEST_F(AutoJunctionRunTest, AnObjectWithoutAVisibleSlotIsYieldedToAndYieldsAsOneWithASlot)
{
    const int line = southLine();
    ASSERT_GE(line, 0);
    struct Case {
        bool southHidden, mainHidden;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "South hidden " << c.southHidden << ", Main hidden " << c.mainHidden);
        ASSERT_EQ(Traffic_New(run(crossingRun(0)), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
        tTrafficObj *car = Traffic_GetByTrfId(0);
        const tTrafficObj *main = Traffic_GetByTrfId(1);
        ASSERT_NE(car, nullptr);
        ASSERT_NE(main, nullptr);
        const tAutoDrv &ad = *p_Traffic_GetByTrfId_p(0)->AutoDrv;
        if (c.mainHidden) p_ResetObjListCov(1);
        if (c.southHidden) p_ResetObjListCov(0);
        ASSERT_EQ(Traffic_GetVehicle_ByObjId(main->ObjId) == nullptr, c.mainHidden);
        int nStop = 0, nStand = 0;
        SimCore.State = SCState_Simulate;
        const double t0 = SimCore.Time;
        for (int k = 0; k < 20000; k++) {
            SimCore.Time = t0 + 0.001 * (k + 1);
            ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
            if (ad.JuncStopId >= 0) {
                EXPECT_EQ(ad.JuncStopId, line);
                nStop++;
            }
            nStand += car->LongVel < ad.StandstillVel;
        }
        SimCore.Time = t0;
        EXPECT_GT(nStop, 0);
        EXPECT_GT(nStand, 500) << "stands while Main passes";
        EXPECT_GT(car->Distance, 60) << "drives across in the end";
        Traffic_Delete();
    }
}

// Main's list (20 m before the crossing, the turn across it) grows ahead by the cut rules of
// its routing extension, read under "Traffic." and then under its own "Traffic.1." over them: by
// default the path after the turn is appended; when the corner view is on and the turn lies
// more than distBeforeJunc (5 m) ahead, the list ends at the turn.
TEST_F(AutoJunctionRunTest, APathListGrowsPastATurnByItsRoutingExtension)
{
    const std::string corner = "Routing.ExtendList.CornerView.ConsiderAngle = 1\n";
    const std::string near = "Routing.ExtendList.CornerView.distBeforeJunc = 5\n";
    struct Case {
        std::string keys;
        bool endsAtTurn;
    } cases[] = {
        {"", false},
        {"Traffic." + corner, false}, // the turn 20 m ahead lies within the default 70 m
        {"Traffic." + corner + "Traffic." + near, true},
        {"Traffic.1." + corner + "Traffic.1." + near, true},
        {"Traffic." + corner + "Traffic.1." + near, true},
        {"Traffic." + corner + "Traffic." + near + "Traffic.1.Routing.ExtendList.CornerView.ConsiderAngle = 0\n", false},
        {"Traffic.0." + corner + "Traffic.0." + near, false}, // South's, not Main's
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_EQ(Traffic_New(run(turnList(c.keys)), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
        const tTrafficObjPriv *p = p_Traffic_GetByTrfId_p(1);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->Routing.nDynPath, 2);
        SimCore.State = SCState_Simulate;
        const double t0 = SimCore.Time;
        for (int k = 0; k < 10; k++) {
            SimCore.Time = t0 + 0.001 * (k + 1);
            ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
        }
        SimCore.Time = t0;
        ASSERT_GE(p->Routing.nDynPath, 2);
        EXPECT_EQ(p->Routing.DynPathObjId[0], 213);
        EXPECT_EQ(p->Routing.DynPathObjId[1], 227);
        if (c.endsAtTurn) {
            EXPECT_EQ(p->Routing.nDynPath, 2);
        } else {
            EXPECT_GE(p->Routing.nDynPath, 3);
        }
        Traffic_Delete();
    }
}
