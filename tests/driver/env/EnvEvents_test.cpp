// Tests of the environment events: an event started by a route position runs its command
// action for its time limit while its maneuver walks through Standby, Running and Final; repeated
// executions and actions in order; refused definitions with their messages; no events at all;
// failures during the run, reported once per event. The cycle allocates nothing. The vehicle's
// route position moves by hand at a constant speed, so the cycle of the start and the count of
// command runs follow by hand.
#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/Environment_Internal.h"
#include "driver/manctrl/ManCtrl.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double Dt = 0.001;

class EnvEventsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved = {SimCore.State, SimCore.Time, Vehicle.sRoad};
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        DDictInit();
        Env_Init();
        // What the commands and conditions of the tests read and write.
        DDefDouble(nullptr, "Vhcl.sRoad", "m", &Vehicle.sRoad, DDictPlace_None);
        DDefDouble(nullptr, "Test.n", "", &n, DDictPlace_DM);
        DDefDouble(nullptr, "Test.m", "", &m, DDictPlace_DM);
        DDefDouble(nullptr, "Test.x", "", &x, DDictPlace_DM);
        Vehicle.sRoad = 0;
        inf = InfoNew();
    }

    void TearDown() override
    {
        Env_Events_Delete();
        Env_Cleanup();
        DVA_ReleaseQuant("*"); // the actions' writes, before their quantities go
        DDictUninit();
        InfoDelete(inf);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
        EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{});
        LogEmpty();
        LogCleanup();
        SimCore.State = saved.state;
        SimCore.Time = saved.time;
        Vehicle.sRoad = saved.sRoad;
    }

    int create(const std::vector<std::pair<const char *, const char *>> &kv)
    {
        for (const auto &[k, v] : kv) InfoSetStr(inf, k, v);
        return Env_Events_New(inf);
    }
    void setText(const char *key, const std::vector<const char *> &lines)
    {
        std::vector<const char *> l = lines;
        l.push_back(nullptr);
        InfoSetTxt(inf, key, l.data());
    }

    // The last start cycle, then the first Simulate cycle at t = 0.
    static void lastStartCycle()
    {
        SimCore.State = SCState_StartLastCycle;
        SimCore.Time = 0;
        Env_Events_Calc(Dt);
        SimCore.State = SCState_Simulate;
    }
    static void cycle()
    {
        Env_Events_Calc(Dt);
        SimCore.Time += Dt;
    }

    // A quantity of the events as the dictionary reads it.
    static double quant(const std::string &name)
    {
        const tDDictEntry *e = DDictGetEntry(name.c_str());
        EXPECT_NE(e, nullptr) << name;
        if (e == nullptr) return -999;
        return e->Type == DDict_Int ? *(const int *)e->Var : *(const double *)e->Var;
    }
    static std::vector<std::string> warnings() { return LogCatch::take(LogKind_Warn, false); }
    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }

    tInfo *inf = nullptr;
    double n = 0, m = 0, x = 0;
    struct {
        int state;
        double time, sRoad;
    } saved{};
};

} // namespace

// At 20 m/s the route position passes 200 m after 10 s; the event starts in the first cycle
// with sRoad > 200 and its one action, 1 s long, is current for 1000 cycles (Elapsed 0 to
// 0.999 s): its commands run exactly that often. The quantities follow the event's maneuver:
// Initial before the start cycles, Standby while waiting, Running during the action, Final
// once the single execution is used; the action number -12 outside the events' run and -11
// while the event is not running.
TEST_F(EnvEventsTest, EventStartedByTheRoutePositionRunsItsActionForItsTimeLimit)
{
    setText("Env.Event.0.Action.0.Commands", {"Test.n = Test.n + 1", "Test.x = Env.Event.0.Act.Time"});
    ASSERT_EQ(create({{"Env.nEvent", "1"},
                      {"Env.Event.0.nAction", "1"},
                      {"Env.Event.0.StartCond", "Vhcl.sRoad > 200"},
                      {"Env.Event.0.Action.0.Type", "Commands"},
                      {"Env.Event.0.Action.0.TimeLimit", "1.0"}}),
              0);
    ASSERT_NE(env.Events, nullptr);
    EXPECT_EQ(quant("Env.Event.0.State"), ManSM_Initial);
    EXPECT_EQ(quant("Env.Event.0.Act.No"), -12);
    EXPECT_EQ(DDictGetEntry("Env.Event.0.State")->nStates, 5);

    lastStartCycle();
    EXPECT_EQ(ManCtrl_Maneuver_getState(env.Events->Ctrl, 0), ManSM_Standby);
    EXPECT_EQ(quant("Env.Event.0.Act.No"), -11);
    EXPECT_EQ(quant("Env.Event.0.Act.Time"), -1);

    const double v = 20; // [m/s]
    int startCycle = -1, lastActionCycle = -1;
    std::vector<int> states;
    const bool counting = testAllocCountingWorks();
    TestAllocs = 0;
    for (int k = 0; k < 13000; k++) {
        Vehicle.sRoad = v * SimCore.Time;
        TestCountAllocs = true;
        cycle();
        TestCountAllocs = false;
        const int st = (int)quant("Env.Event.0.State");
        if (states.empty() || states.back() != st) states.push_back(st);
        if (quant("Env.Event.0.Act.No") == 0) {
            if (startCycle < 0) startCycle = k;
            lastActionCycle = k;
            if (k == startCycle) {
                EXPECT_EQ(quant("Env.Event.0.Act.Time"), 0);
            }
        }
    }
    // sRoad = 20 m/s * k * 1 ms exceeds 200 m first at k = 10001.
    EXPECT_EQ(startCycle, 10001);
    EXPECT_EQ(lastActionCycle - startCycle + 1, 1000);
    EXPECT_EQ(n, 1000);
    EXPECT_NEAR(x, 0.999, 1e-9) << "the action's time in its last cycle";
    EXPECT_EQ(states, (std::vector<int>{ManSM_Standby, ManSM_Running, ManSM_Final}));
    if (counting) {
        EXPECT_EQ(TestAllocs, 0) << "the cycles allocated";
    }
    EXPECT_EQ(quant("Env.Event.0.ExecCount"), 1);
    EXPECT_EQ(quant("Env.Event.0.Act.No"), -12);
    EXPECT_EQ(env.Events->Active, 0);

    // Removed: the quantities read placeholders, not the freed records.
    Env_Events_Delete();
    EXPECT_EQ(env.Events, nullptr);
    EXPECT_EQ(quant("Env.Event.0.Act.No"), -12);
    EXPECT_EQ(quant("Env.Event.0.State"), 0);
}

// Without a start condition an event starts in the first Simulate cycle; with MaxExec 2 it runs
// its actions twice, the second time straight after the first. Per execution: action 0 (time
// limit 3 ms) is current 3 cycles, then action 1, a type with more after "Commands", until its
// end condition on the action's time holds (Act.Time 0, 1, 2 ms: 3 cycles). A second event of
// the same control whose start condition never holds stays in Standby; the first alone being
// complete does not end the others' life cycle.
TEST_F(EnvEventsTest, RepeatedExecutionsRunTheActionsInOrder)
{
    setText("Env.Event.0.Action.0.Commands", {"Test.n = Test.n + 1"});
    setText("Env.Event.0.Action.1.Commands", {"Test.m = Test.m + 1"});
    ASSERT_EQ(create({{"Env.nEvent", "2"},
                      {"Env.Event.0.MaxExec", "2"},
                      {"Env.Event.0.nAction", "2"},
                      {"Env.Event.0.Action.0.Type", "Commands"},
                      {"Env.Event.0.Action.0.TimeLimit", "0.003"},
                      {"Env.Event.0.Action.1.Type", "Commands (user block)"},
                      {"Env.Event.0.Action.1.EndCond", "Env.Event.0.Act.Time >= 0.0015"},
                      {"Env.Event.1.nAction", "1"},
                      {"Env.Event.1.StartCond", "Test.x > 0"},
                      {"Env.Event.1.Action.0.Type", "Commands"}}),
              0);
    lastStartCycle();
    std::vector<int> actNo;
    for (int k = 0; k < 14; k++) {
        cycle();
        actNo.push_back((int)quant("Env.Event.0.Act.No"));
    }
    EXPECT_EQ(actNo, (std::vector<int>{0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, -11, -11}));
    EXPECT_EQ(n, 6);
    EXPECT_EQ(m, 6);
    EXPECT_EQ(quant("Env.Event.0.ExecCount"), 2);
    EXPECT_EQ(quant("Env.Event.0.State"), ManSM_Complete);
    EXPECT_EQ(quant("Env.Event.1.State"), ManSM_Standby);
    EXPECT_EQ(quant("Env.Event.1.Act.No"), -11);
    EXPECT_EQ(env.Events->Active, 1);
}

// Definitions that cannot run are refused with the message that names what is wrong, and
// nothing of the events is left.
TEST_F(EnvEventsTest, InvalidDefinitionsAreRefusedNamingTheEvent)
{
    using KV = std::vector<std::pair<const char *, const char *>>;
    const KV one = {{"Env.nEvent", "1"}, {"Env.Event.0.nAction", "1"},
                    {"Env.Event.0.Action.0.Type", "Commands"}};
    struct Case {
        KV keys; // over the valid event one
        std::string error;
    } const cases[] = {
        {{{"Env.nEvent", "-1"}}, "Environment: Invalid event definition (nEvent=-1)"},
        {{{"Env.Event.0.MaxExec", "0"}}, "Environment, Event 0: Invalid maximum executions (0)"},
        {{{"Env.Event.0.nAction", "-2"}},
         "Environment, Event 0: Negative number of event actions not allowed (-2)"},
        {{{"Env.Event.0.nAction", "0"}}, "Environment, Event 0: No event actions defined"},
        {{{"Env.Event.0.Action.0.Type", "Command"}}, "Event 0, Action 0: Unknown Type 'Command'"},
        {{{"Env.Event.0.Action.0.Type", ""}}, "Event 0, Action 0: Unknown Type ''"},
        {{{"Env.Event.0.Action.0.EndCond", "Test.x >"}}, "Event 0, Action 0: Invalid end condition"},
        {{{"Env.Event.0.StartCond", "(Test.x > 1"}}, "Event 0: Invalid start condition"},
        // a duration below 0 ended the action as 0 does, one that is no number never
        {{{"Env.Event.0.Action.0.TimeLimit", "-1"}},
         "Value '-1' is below 0, key 'Env.Event.0.Action.0.TimeLimit', file ''"},
        {{{"Env.Event.0.Action.0.TimeLimit", "nan"}},
         "Value 'nan' is no number, key 'Env.Event.0.Action.0.TimeLimit', file ''"},
    };
    for (const Case &c : cases) {
        InfoDelete(inf);
        inf = InfoNew();
        for (const auto &[k, v] : one) InfoSetStr(inf, k, v);
        EXPECT_EQ(create(c.keys), -1) << c.error;
        EXPECT_EQ(env.Events, nullptr) << c.error;
        const std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty()) << c.error;
        EXPECT_EQ(e.back(), c.error); // after the compiler's own message, where there is one
    }
}

// Without events: no handle and no event quantities, the cycle does nothing; the general
// settings' commands run once at the start all the same.
TEST_F(EnvEventsTest, NoEventsButTheSettingsCommandsRunOnce)
{
    setText("Env.Settings.Commands", {"Test.x = Test.x + 42"});
    ASSERT_EQ(create({{"Env.nEvent", "0"}}), 0);
    EXPECT_EQ(env.Events, nullptr);
    EXPECT_EQ(DDictGetEntry("Env.Event.0.State"), nullptr);
    EXPECT_EQ(x, 42);
    lastStartCycle();
    for (int k = 0; k < 10; k++) cycle();
    EXPECT_EQ(x, 42);
}

// A condition or command block that fails during the run is reported once for its event, not
// once a cycle: the start condition of event 0 fails (the event never starts), the commands of
// event 1 fail (the block runs no more), the end condition of event 2 fails (its action ends
// only by its time limit).
TEST_F(EnvEventsTest, FailuresDuringTheRunAreReportedOncePerEvent)
{
    // Names that no quantity has are left for a later link and fail when evaluated.
    setText("Env.Event.1.Action.0.Commands", {"Test.n = Test.n + 1 + Late.B"});
    ASSERT_EQ(create({{"Env.nEvent", "3"},
                      {"Env.Event.0.nAction", "1"},
                      {"Env.Event.0.StartCond", "Late.A > 0"},
                      {"Env.Event.0.Action.0.Type", "Commands"},
                      {"Env.Event.1.nAction", "1"},
                      {"Env.Event.1.Action.0.Type", "Commands"},
                      {"Env.Event.2.nAction", "1"},
                      {"Env.Event.2.Action.0.Type", "Commands"},
                      {"Env.Event.2.Action.0.TimeLimit", "0.05"},
                      {"Env.Event.2.Action.0.EndCond", "Late.C > 0"}}),
              0);
    lastStartCycle();
    int event2Cycles = 0;
    for (int k = 0; k < 100; k++) {
        cycle();
        event2Cycles += quant("Env.Event.2.Act.No") == 0;
    }
    const double nAfterFirst = n;
    for (int k = 0; k < 100; k++) cycle();
    EXPECT_EQ(n, nAfterFirst) << "the failed block runs no more";
    EXPECT_EQ(quant("Env.Event.0.State"), ManSM_Standby);
    EXPECT_EQ(event2Cycles, 50);
    const std::vector<std::string> w = warnings();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].rfind("Environment, Event 0: the start condition failed at 0.000s", 0), 0u) << w[0];
    EXPECT_EQ(w[1].rfind("Environment, Event 1: the commands of an action failed at 0.000s", 0), 0u)
        << w[1];
    EXPECT_EQ(w[2].rfind("Environment, Event 2: the end condition of an action failed at 0.000s", 0),
              0u)
        << w[2];
    // The expression language names each unknown quantity once; what it meant for the event
    // only the warnings say.
    EXPECT_EQ(errors(), (std::vector<std::string>{"StartCondEvents0: unknown var \"Late.A\"",
                                                  "Environment Commands Action: unknown var \"Late.B\"",
                                                  "Event 2, Action 0, end condition: unknown var \"Late.C\""}));
}
