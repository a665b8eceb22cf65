// Environment and maneuver layer without models: the environment's default image and its run
// image, the maneuver messages and step jumps as the core hands them over outside a run, the
// route-change observers and the ignition from outside.
#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Env.h"
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/VehicleControl.h"
#include "infofile/Info.h"
#include "road/core/RoadError.h"

#include "tests/common/Reports_TestUtil.h"
#include "tests/common/TestRun_TestUtil.h"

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
    tInfo *const savedTestRun = SimCore.TestRunInf;
    tInfo *testRun = InfoNew();
    TestRun_SetFlatRoad(testRun);
    SimCore.TestRunInf = testRun;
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
    EXPECT_NE(Env.Road, nullptr); // the test run's road

    Env.WindVel_ext[0] = 3; // written from outside during the run
    Env_Cleanup();
    SimCore.TestRunInf = savedTestRun;
    InfoDelete(testRun);
    EXPECT_EQ(Env.Road, nullptr);
    EXPECT_EQ(Env.WindVel_ext[0], 0);
    EXPECT_EQ(Env.Temperature, 20.0);

    Env_DeclQuants();
    EXPECT_EQ(DDictGetVar("Env.WindVel_ext.y", nullptr, nullptr, nullptr), &Env.WindVel_ext[1]);
    tDDictEntry *t = DDictGetEntry("Env.Temperature");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->DVAPlace, DDictPlace_DM);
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
