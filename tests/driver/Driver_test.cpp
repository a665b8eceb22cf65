// Environment, maneuver layer and vehicle control without models: the environment's default
// image and its run image, the maneuver indices through a run, the maneuver messages and step
// jumps as the core hands them over, and the demands that vehicle control passes on.
#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/DrivMan.h"
#include "driver/Env.h"
#include "driver/VehicleControl.h"
#include "infofile/Info.h"
#include "road/RoadError.h"

#include "tests/common/Reports_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class DriverFixture : public ReportsFixture {
  protected:
    void SetUp() override
    {
        catchReports();
        DDictInit();
        Env_Init();
        DrivMan_Init();
        VehicleControl_Init();
    }

    void TearDown() override
    {
        DrivMan_Cleanup();
        Env_Cleanup();
        VehicleControl_Delete();
        SimCore.State = 0;
        DDictUninit();
        releaseReports();
    }

    // Offers msg (len bytes, no terminator) to the maneuver layer.
    static int offer(const char *msg, int channel = 2)
    {
        std::vector<char> buf(msg, msg + std::strlen(msg)); // exact length, no NUL behind it
        return DrivMan_ZidMsg_Eval(channel, buf.data(), (int)buf.size());
    }
};

TEST_F(DriverFixture, EnvironmentDefaultAndRunImages)
{
    // Outside a run: no road, no route, the parameter-style defaults.
    EXPECT_EQ(Env.Road, nullptr);
    EXPECT_EQ(Env.StartRouteObjId, -1);
    EXPECT_EQ(Env.StartLinkObjId, -1);
    EXPECT_EQ(Env.StartTimeOfDay, 50400);
    EXPECT_EQ(Env.Temperature, 20.0);

    // During a run the models read SI values: kelvin, humidity as a fraction, time in hours;
    // the road library reports into the program's log.
    const auto savedErr = RoadLogErr;
    const auto savedWarn = RoadLogWarn;
    const auto savedInfo = RoadLogInfo;
    ASSERT_EQ(Env_New(), 0);
    EXPECT_EQ(RoadLogErr, &LogErrF);
    EXPECT_EQ(RoadLogWarn, &LogWarnF);
    EXPECT_EQ(RoadLogInfo, &Log);
    RoadLogErr = savedErr;
    RoadLogWarn = savedWarn;
    RoadLogInfo = savedInfo;
    EXPECT_DOUBLE_EQ(Env.Temperature, 293.15);
    EXPECT_DOUBLE_EQ(Env.AirHumidity, 0.6);
    EXPECT_DOUBLE_EQ(Env.Time, 12.0); // the test run's default start at noon
    EXPECT_EQ(Env.YearDay, 1);
    EXPECT_EQ(Env.Road, nullptr);

    Env.WindVel_ext[0] = 3; // written from outside during the run
    Env_Cleanup();
    EXPECT_EQ(Env.WindVel_ext[0], 0);
    EXPECT_EQ(Env.Temperature, 20.0);

    Env_DeclQuants();
    EXPECT_EQ(DDictGetVar("Env.WindVel_ext.y", nullptr, nullptr, nullptr), &Env.WindVel_ext[1]);
    tDDictEntry *t = DDictGetEntry("Env.Temperature");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->DVAPlace, DDictPlace_DM);
}

TEST_F(DriverFixture, ManeuverIndicesThroughARun)
{
    Env_New();
    ASSERT_EQ(DrivMan_New_PreVhcl(), 0);
    EXPECT_EQ(DrivMan.Start.Clutch, 1.0); // standing start: clutch pressed
    EXPECT_EQ(DrivMan.Route.ObjId, -1);   // the environment names no route
    ASSERT_EQ(DrivMan_New(), 0);
    EXPECT_EQ(DrivMan.ManNo, -2);
    EXPECT_EQ(DrivMan.Long.ManIdx, -12);
    EXPECT_EQ(DrivMan.Lat.StepIdx, -12);
    EXPECT_EQ(DrivMan.DigitalSelectorCtrl[2], -99999);

    const struct {
        int state;
        int rv;     // DrivMan_Calc's result
        int manIdx; // Long.ManIdx afterwards
    } steps[] = {
        {SCState_StartSim, 0, -12},   {SCState_StartLastCycle, 0, -11}, {SCState_Simulate, 0, -11},
        {SCState_EndIdleGet, 2, -11}, {SCState_EndIdleSet, 0, -11},
    };
    for (const auto &s : steps) {
        SimCore.State = s.state;
        EXPECT_EQ(DrivMan_Calc(0.001), s.rv) << "state " << s.state;
        EXPECT_EQ(DrivMan.Long.ManIdx, s.manIdx) << "state " << s.state;
    }
    DrivMan.Brake = 0.3; // left over from the run
    DrivMan_Delete();
    EXPECT_EQ(DrivMan.Brake, 0);
    EXPECT_EQ(DrivMan.Long.ManIdx, -12);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(DriverFixture, ManeuverMessages)
{
    const struct {
        const char *msg;
        int channel;
        int state;
        int rv;
        const char *report; // expected report, "" none
    } cases[] = {
        {"Stop", 2, SCState_Simulate, -1, ""},       // not a maneuver command
        {"DMStpJmp+1", 1, SCState_Simulate, -1, ""}, // wrong channel
        {"DMab", 2, SCState_Simulate, 0, "0: ZID msg 'DMab': Ignored, not in state 'Simulate'"},
        {"DMStpJmp+1", 2, SCState_Idle, 0,
         "0: ZID msg 'DMStpJmp': Ignored, not in state 'Simulate'"},
        {"DMxxxxx", 2, SCState_Simulate, -1, ""}, // too short for any command
        {"DMjmp0003", 2, SCState_Simulate, 0,
         "2: ZID msg 'DMjmp000': Ignored, send 'DMStpJmp' msg instead\n"},
        {"DMStpJmp+1", 2, SCState_Simulate, 0,
         "2: StepJump works only with combined Maneuver Steps."},
        {"DMunknown1", 2, SCState_Simulate, -1, ""},
    };
    for (const auto &c : cases) {
        Reports.clear();
        SimCore.State = c.state;
        EXPECT_EQ(offer(c.msg, c.channel), c.rv) << c.msg;
        if (*c.report) {
            ASSERT_EQ(Reports.size(), 1u) << c.msg;
            EXPECT_EQ(Reports[0], c.report);
        } else {
            EXPECT_TRUE(Reports.empty()) << c.msg << ": " << Reports[0];
        }
    }
    EXPECT_EQ(DrivMan_ZidMsg_Eval(2, nullptr, 0), -1);

    // Step jumps outside Simulate are refused, inside without combined steps do nothing.
    SimCore.State = SCState_Idle;
    EXPECT_EQ(DrivMan_Jump(2), -2);
    EXPECT_EQ(DrivMan_JumpStr("2"), -2);
    SimCore.State = SCState_Simulate;
    EXPECT_EQ(DrivMan_Jump(2), 0);

    char hist[8] = "garbage";
    EXPECT_EQ(DrivMan_Hist2Str(hist, sizeof hist), 0);
    EXPECT_STREQ(hist, "");
}

// A test run with one maneuver of four combined steps (the second labelled "Brake") and a
// second, uncombined maneuver.
class ManeuverListFixture : public DriverFixture {
  protected:
    tInfo *TestRun = nullptr;

    void SetUp() override
    {
        DriverFixture::SetUp();
        TestRun = InfoNew();
        const char *keys[][2] = {
            {"DrivMan.nMan", "2"},
            {"DrivMan.Man.Start.Velocity", "36"},
            {"DrivMan.Man.0.nLongSteps", "4"},
            {"DrivMan.Man.0.nLatSteps", "4"},
            {"DrivMan.Man.0.LongStep.0.TimeLimit", "10"},
            {"DrivMan.Man.0.LongStep.1.TimeLimit", "10"},
            {"DrivMan.Man.0.LongStep.1.Label", "Brake"},
            {"DrivMan.Man.0.LongStep.2.TimeLimit", "10"},
            {"DrivMan.Man.0.LongStep.3.TimeLimit", "0.0015"},
            {"DrivMan.Man.1.nLongSteps", "1"},
            {"DrivMan.Man.1.nLatSteps", "2"},
        };
        for (auto &k : keys) InfoSetStr(TestRun, k[0], k[1]);
        SimCore.TestRunInf = TestRun;
        SimCore.Time = 0;
        Env_New();
        ASSERT_EQ(DrivMan_New_PreVhcl(), 0);
        ASSERT_EQ(DrivMan_New(), 0);
    }

    void TearDown() override
    {
        DrivMan_Delete();
        SimCore.TestRunInf = nullptr;
        SimCore.Time = 0;
        InfoDelete(TestRun);
        DriverFixture::TearDown();
    }

    // One cycle in state Simulate.
    static void cycle()
    {
        SimCore.State = SCState_Simulate;
        SimCore.Time += 0.001;
        DrivMan_Calc(0.001);
    }
};

TEST_F(ManeuverListFixture, StartValuesOfTheTestRun)
{
    EXPECT_DOUBLE_EQ(DrivMan.Start.Velocity, 10.0); // 36 km/h
    EXPECT_EQ(DrivMan.Start.Clutch, 0.0);           // above 15 km/h
    EXPECT_EQ(DrivMan.Start.OperatorActive, 1);
    EXPECT_EQ(DrivMan.Start.OperatorState, 4); // moving start: drive
    // No road: the vehicle starts at the origin heading along x.
    EXPECT_EQ(DrivMan.Start.Pos[0], 0.0);
    EXPECT_EQ(DrivMan.Start.Orient[2], 0.0);
}

TEST_F(ManeuverListFixture, StepsRunAndJumpsMoveThem)
{
    SimCore.State = SCState_StartLastCycle;
    DrivMan_Calc(0.001);
    EXPECT_EQ(DrivMan.Long.ManIdx, -11);
    cycle();
    EXPECT_EQ(DrivMan.Long.ManIdx, 0);
    EXPECT_EQ(DrivMan.Long.StepIdx, 0);
    EXPECT_EQ(DMan_CheckCombined(), 1);
    EXPECT_EQ(DrivMan.ManNo, 0);

    // Each jump takes effect in the next cycle, on both sides.
    const struct {
        const char *text;
        int step;
    } jumps[] = {{"2", 2}, {"-1", 1}, {"+2", 3}, {"Brake", 1}, {"Begin", 0}, {"End", 3}};
    for (const auto &j : jumps) {
        EXPECT_EQ(DrivMan_JumpStr(j.text), 0) << j.text;
        cycle();
        EXPECT_EQ(DrivMan.Long.StepIdx, j.step) << j.text;
        EXPECT_EQ(DrivMan.Lat.StepIdx, j.step) << j.text;
        EXPECT_EQ(DrivMan.ManNo, j.step) << j.text;
        // The expression language sees the same position in the same cycle.
        EXPECT_EQ(udf_SimInfo.StepLong, j.step) << j.text;
        EXPECT_EQ(udf_SimInfo.StepLat, j.step) << j.text;
        EXPECT_EQ(udf_SimInfo.t, SimCore.Time) << j.text;
    }
    EXPECT_TRUE(Reports.empty()) << Reports[0];

    EXPECT_EQ(DrivMan_JumpStr("Nowhere"), 0);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "2: StepJump: Label 'Nowhere' not found in current Maneuver 0");
    EXPECT_EQ(DrivMan_Jump(7), 0); // no such step: nothing happens
    cycle();
    EXPECT_EQ(DrivMan.Long.StepIdx, 3);

    // The last step ends after 1.5 ms; the next maneuver runs its steps uncombined.
    cycle();
    cycle();
    EXPECT_EQ(DrivMan.Long.ManIdx, 1);
    EXPECT_EQ(DMan_CheckCombined(), 0);
    EXPECT_EQ(DrivMan.ManNo, -99);
    Reports.clear();
    EXPECT_EQ(DrivMan_JumpStr("0"), 0);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "2: StepJump works only with combined Maneuver Steps.");

    SimCore.State = SCState_End;
    EXPECT_EQ(DrivMan_Jump(0), -2);
}

TEST_F(ManeuverListFixture, TheExpressionLanguageJumps)
{
    cycle();
    tUDF *num = nullptr, *str = nullptr;
    ASSERT_GE(UDF_Compile(&num, "ManJump 2", "J1"), 0);
    ASSERT_GE(UDF_Compile(&str, "StepJump \"Brake\"", "J2"), 0);
    double r = 0;
    EXPECT_EQ(UDF_Eval(num, &r), 0);
    cycle();
    EXPECT_EQ(DrivMan.Long.StepIdx, 2);
    EXPECT_EQ(UDF_Eval(str, &r), 0);
    cycle();
    EXPECT_EQ(DrivMan.Long.StepIdx, 1);
    UDF_Free(num);
    UDF_Free(str);
}

TEST_F(DriverFixture, RouteChangeObserversNewestFirst)
{
    static std::vector<int> calls;
    calls.clear();
    auto a = [](void *, int route, const double *pos) {
        calls.push_back(route * 10 + (int)pos[0]);
        return 0;
    };
    auto b = [](void *user, int, const double *) {
        calls.push_back(-1);
        return *static_cast<int *>(user);
    };
    int bResult = 0;
    tRouteChangeObserver oa{nullptr, a}, ob{&bResult, b};
    ASSERT_EQ(DrivMan_RouteChangeObserver_New(&oa), 0);
    ASSERT_EQ(DrivMan_RouteChangeObserver_New(&ob), 0);
    const double pos[2] = {7, 0};
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(3, pos), 0);
    EXPECT_EQ(calls, (std::vector<int>{-1, 37}));

    calls.clear();
    bResult = -1; // a failing observer stops the notification
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(3, pos), -1);
    EXPECT_EQ(calls, (std::vector<int>{-1}));

    tRouteChangeObserver none{nullptr, nullptr};
    EXPECT_EQ(DrivMan_RouteChangeObserver_New(&none), -1);
    EXPECT_EQ(DrivMan_RouteChangeObserver_New(nullptr), -1);
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_EQ(Reports[0], "1: Route Change Observer: no notification function provided.");

    DrivMan_Delete(); // observers are registered anew for every run
    calls.clear();
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(3, pos), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(DriverFixture, VehicleControlPassesTheDemandsOn)
{
    DrivMan.Brake = 0.4;
    DrivMan.BrakePark = 1;
    DrivMan.Gas = 0.2;
    DrivMan.Key = 3;
    DrivMan.GearNo = -1;
    DrivMan.Steer.Ang = 0.1;
    DrivMan.Rider.RollVel = 0.05;
    DrivMan.UserSignal[4] = 1;
    ASSERT_EQ(VehicleControl_Calc(0.001), 0);
    EXPECT_EQ(VehicleControl.Brake, 0.4);
    EXPECT_EQ(VehicleControl.BrakePark, 1);
    EXPECT_EQ(VehicleControl.Gas, 0.2);
    EXPECT_EQ(VehicleControl.Key, 3);
    EXPECT_EQ(VehicleControl.GearNo, -1);
    EXPECT_EQ(VehicleControl.Steering.Ang, 0.1);
    EXPECT_EQ(VehicleControl.Rider.RollAngVel, 0.05);
    EXPECT_EQ(VehicleControl.UserSignal[4], 1);

    VehicleControl.Lights.Brake = 1; // lights belong to whoever writes them
    VehicleControl_Calc(0.001);
    EXPECT_EQ(VehicleControl.Lights.Brake, 1);

    VehicleControl_DeclQuants();
    tDDictEntry *e = DDictGetEntry("VC.Steer.Ang");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Var, &VehicleControl.Steering.Ang);
    EXPECT_EQ(e->DVAPlace, DDictPlace_VC);
    EXPECT_NE(DDictGetEntry("VC.Lights.IndL"), nullptr);
}

TEST_F(DriverFixture, IgnitionFromOutside)
{
    SetKl15(1); // without the operator: the key
    EXPECT_EQ(DrivMan.Key, 3u);
    SetKl15(0);
    EXPECT_EQ(DrivMan.Key, 1u);
    DrivMan.OperatorActive = 1; // with it: the operator's target state
    SetKl15(1);
    EXPECT_EQ(DrivMan.OperationState_trg, 3u);
    SetKl15(0);
    EXPECT_EQ(DrivMan.OperationState_trg, 1u);
    EXPECT_EQ(DrivMan.Key, 1u);
}

} // namespace
