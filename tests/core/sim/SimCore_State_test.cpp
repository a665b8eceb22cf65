// Simulation state machine: the whole run through its states with application steps that the
// test controls, the shortcuts of a failed start, of a start into Pause and of a quick
// shut-down, the start in a thread of its own, and what real-time mode leaves out.
#include "tests/core/sim/SimCore_TestUtil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

class SimCoreStateTest : public SimCoreFixture {
  protected:
    static inline int StartOK;            // outcome of the fake start
    static inline int CalcResult;         // result of the fake model step
    static inline int CalcCalls;          // calls of the fake model step
    static inline std::atomic<bool> Hold; // the fake start waits while set
    static inline std::atomic<bool> InStart;

    // What the application's start leaves behind: StartOK, the requested state, the flag.
    static int start(void *)
    {
        InStart = true;
        while (Hold) std::this_thread::yield();
        SimCore.StartOK = StartOK;
        if (!StartOK)
            SimCore_State_Set(SCState_End);
        else if (SimCore.NextState == SCState_Start || SimCore.NextState == SCState_StartWait)
            SimCore_State_Set(SCState_StartWaitAnim);
        SimCore.StartThreadActive = 0;
        return 0;
    }
    static int calc(double)
    {
        ++CalcCalls;
        return CalcResult;
    }
    static inline std::atomic<bool> HoldEnd; // the fake end waits while set
    static inline std::atomic<bool> InEnd, EndDone;
    static int end(void *)
    {
        InEnd = true;
        while (HoldEnd) std::this_thread::yield();
        EndDone = true;
        SimCore.EndThreadActive = 0;
        return 0;
    }
    static int idle(int fromManeuver)
    {
        (void)fromManeuver;
        return 1;
    }

    void SetUp() override
    {
        SimCoreFixture::SetUp();
        StartOK = 1;
        CalcResult = 0;
        CalcCalls = 0;
        Hold = false;
        InStart = false;
        HoldEnd = false;
        InEnd = EndDone = false;
        SimCore.DeltaT = 0.001;
        SimCore.TAccel = 999;
        SimCore.TAccelIdle = 0.1;
        SimCore.StartTimeLimit = 240;
        SimCore.GetIdleTimeLimit = 200;
        simCore.SimEndTimeLimit = 60;
        SimCore.State = SimCore.NextState = SCState_Idle;
        SimCore_App.TestRun_Start = start;
        SimCore_App.TestRun_Calc = calc;
        SimCore_App.TestRun_End = end;
        SimCore_App.User_Check_IsIdle = idle;
        // The start and end run inline unless a test enables their threads.
        VKTh_AttribSet(VKTh_SimStart, VKTh_Attr_MultiThread, 0);
        VKTh_AttribSet(VKTh_SimEnd, VKTh_Attr_MultiThread, 0);
    }

    // One cycle as the main loop runs it: clocks, state switch, the state's work.
    int cycle()
    {
        ++SimCore.CycleCount;
        SimCore.CycleNo = static_cast<uint32_t>(SimCore.CycleCount);
        SimCore.TimeWC += SimCore.DeltaT;
        SimCore_State_Switch();
        SimCore_State_Work(SimCore.DeltaT);
        return SimCore.State;
    }

    // Cycles while the state is state, for at most 30 s: a thread of the start or the end needs
    // wall time, not loop cycles. The state then.
    int cycleWhile(int state)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int s = state;
        while (s == state && std::chrono::steady_clock::now() < until) {
            s = cycle();
            std::this_thread::yield();
        }
        return s;
    }

    // The states entered, in order, until state last is entered (at most n cycles).
    std::vector<int> runUntil(int last, int n = 100)
    {
        std::vector<int> seen;
        for (int i = 0; i < n; ++i) {
            const int s = cycle();
            if (seen.empty() || seen.back() != s) seen.push_back(s);
            if (s == last) break;
        }
        return seen;
    }
};

TEST_F(SimCoreStateTest, NamesOfTheStates)
{
    EXPECT_STREQ(SimCore_State_Str(SCState_Unknown), "Unknown");
    EXPECT_STREQ(SimCore_State_Str(SCState_StartWaitAnim), "StartWaitAnim");
    EXPECT_STREQ(SimCore_State_Str(SCState_Pause), "Pause");
    EXPECT_STREQ(SimCore_State_Str(17), "NumStates");
    EXPECT_STREQ(SimCore_State_Str(18), "");
    EXPECT_STREQ(SimCore_State_Str(-1), "");
}

TEST_F(SimCoreStateTest, NormalRunGoesThroughEveryStateAndBackToIdle)
{
    SimCore.GetIdleSkip = 0;
    SimStart("sub", "me", "TR", nullptr, nullptr);
    EXPECT_STREQ(SimCore.TestRunName, "TR");
    EXPECT_STREQ(SimCore.TestRunFName, "TR"); // no temporary file: the test run itself
    EXPECT_STREQ(SimCore.User, "me");
    // The start runs inline here: it requests StartWaitAnim before StartWait is applied.
    EXPECT_EQ(runUntil(SCState_Simulate),
              (std::vector<int>{SCState_Start, SCState_StartWaitAnim, SCState_StartSim,
                                SCState_StartLastCycle, SCState_Simulate}));
    EXPECT_TRUE(SimCore.RampUpFinal);

    for (int i = 0; i < 5; ++i) EXPECT_EQ(cycle(), SCState_Simulate);
    EXPECT_EQ(SimStop(), SCState_Simulate);
    EXPECT_EQ(
        runUntil(SCState_Idle),
        (std::vector<int>{SCState_End, SCState_EndIdleGet, SCState_EndIdleSet, SCState_EndClean,
                          SCState_EndWait, SCState_EndLastCycle, SCState_Idle}));
}

TEST_F(SimCoreStateTest, ModelStepEndingTheRunRequestsEnd)
{
    SimStart(nullptr, nullptr, "TR", nullptr, nullptr);
    runUntil(SCState_Simulate);
    EXPECT_STREQ(SimCore.User, "unknown");
    CalcResult = 1; // the maneuvers are done
    EXPECT_EQ(cycle(), SCState_Simulate);
    EXPECT_EQ(SimCore.NextState, SCState_End);
    EXPECT_EQ(cycle(), SCState_End);
}

TEST_F(SimCoreStateTest, FailedStartGoesFromEndStraightToEndClean)
{
    StartOK = 0;
    SimStart(nullptr, nullptr, "TR", nullptr, nullptr);
    EXPECT_EQ(runUntil(SCState_EndLastCycle),
              (std::vector<int>{SCState_Start, SCState_End, SCState_EndClean, SCState_EndWait,
                                SCState_EndLastCycle}));
    EXPECT_EQ(CalcCalls, 0) << "no model step after a failed start";
    EXPECT_EQ(cycle(), SCState_Idle);
}

TEST_F(SimCoreStateTest, TimeFactorOfOneHundredthStartsPaused)
{
    SimCore.TAccel = 0.01;
    SimStart(nullptr, nullptr, "TR", nullptr, nullptr);
    EXPECT_EQ(runUntil(SCState_Pause).back(), SCState_Pause);
    const int calls = CalcCalls;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cycle(), SCState_Pause);
    EXPECT_EQ(CalcCalls, calls) << "models do not run in Pause";
    EXPECT_EQ(SimStop(), SCState_Pause);
    EXPECT_EQ(cycle(), SCState_End);
}

TEST_F(SimCoreStateTest, RequestingTheCurrentStateChangesNothing)
{
    simCore.LogFlags[SCLog_SCState] = 1;
    SimCore_State_Set(SCState_Idle);
    simCore.StateChanged = 0;
    const uint64_t entry = simCore.StateEntryCycle;
    cycle();
    EXPECT_FALSE(simCore.StateChanged);
    EXPECT_EQ(simCore.StateEntryCycle, entry);
    for (auto &l : take(LogKind_Info)) EXPECT_EQ(l.find("SimCore.State "), std::string::npos) << l;

    SimCore_State_Set(SCState_Start);
    cycle();
    EXPECT_TRUE(simCore.StateChanged);
    EXPECT_TRUE(logged(":SimCore.State Idle -> Start"));
}

TEST_F(SimCoreStateTest, EndWaitsForARunningStartThread)
{
    SimCore.State = SimCore.NextState = SCState_End;
    SimCore.StartThreadActive = 1;
    SimCore.StartOK = 1;
    SimCore.GetIdleSkip = 1;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cycle(), SCState_End);
    EXPECT_EQ(SimCore.NextState, SCState_End);
    SimCore.StartThreadActive = 0;
    cycle();
    EXPECT_EQ(SimCore.NextState, SCState_EndIdleSet);
}

TEST_F(SimCoreStateTest, StartRunsInItsThreadWhileTheLoopCycles)
{
    VKTh_AttribSet(VKTh_SimStart, VKTh_Attr_MultiThread, 1);
    Hold = true;
    SimStart(nullptr, nullptr, "TR", nullptr, nullptr);
    EXPECT_EQ(cycle(), SCState_Start);
    EXPECT_TRUE(SimCore.StartThreadActive);
    for (int i = 0; i < 200 && !InStart; ++i) std::this_thread::yield();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cycle(), SCState_StartWait);
    Hold = false;
    EXPECT_EQ(cycleWhile(SCState_StartWait), SCState_StartWaitAnim);
    EXPECT_FALSE(SimCore.StartThreadActive);
}

// A shutdown asked for (a signal's) while the start thread builds the models lets it end: the
// loop stays in StartWait until then and goes on through the end of the run. Cancelled at once,
// the start went on building until its next cancellation point while the loop went on to the
// shutdown, whose deletes freed what it built.
TEST_F(SimCoreStateTest, ShutdownDuringTheStartThreadWaitsForIt)
{
    VKTh_AttribSet(VKTh_SimStart, VKTh_Attr_MultiThread, 1);
    Hold = true;
    SimStart(nullptr, nullptr, "TR", nullptr, nullptr);
    EXPECT_EQ(cycle(), SCState_Start);
    for (int i = 0; i < 200000 && !InStart; ++i) std::this_thread::yield();
    ASSERT_TRUE(InStart);
    EXPECT_EQ(cycle(), SCState_StartWait);
    SimCore_Initiate_Shutdown(0, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(cycle(), SCState_StartWait) << "cycle " << i;
    EXPECT_TRUE(SimCore.StartThreadActive) << "the start goes on";
    Hold = false;
    cycleWhile(SCState_StartWait);
    EXPECT_FALSE(SimCore.StartThreadActive) << "the start ran to its end";
    // the run's end, whose end step deletes the models, then the shutdown
    const std::vector<int> seen = runUntil(SCState_ShutDown);
    EXPECT_NE(std::find(seen.begin(), seen.end(), SCState_End), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), SCState_EndClean), seen.end());
    EXPECT_EQ(seen.back(), SCState_ShutDown);
    EXPECT_EQ(take(LogKind_Warn), SCLines{}) << "nothing cancelled";
}

// A start thread past its time limit is cancelled, and the loop goes on only once it is gone:
// a cancelled thread runs on to its next cancellation point (here the sleep after its hold).
TEST_F(SimCoreStateTest, ACancelledStartThreadIsGoneBeforeTheLoopGoesOn)
{
    static std::atomic<bool> Gone;
    Gone = false;
    SimCore_App.TestRun_Start = [](void *) {
        struct tGone {
            ~tGone() { Gone = true; }
        } gone;
        InStart = true;
        while (Hold) std::this_thread::yield();
        for (;;) usleep(1000); // ends by the cancel
        return 0;
    };
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "with a shutdown" : "past the limit alone");
        VKTh_AttribSet(VKTh_SimStart, VKTh_Attr_MultiThread, 1);
        SimCore.DeltaT = 0.01;
        SimCore.StartTimeLimit = 0.01; // with the grace of 0.1 s: cancelled after 11 cycles
        Hold = true;
        InStart = Gone = false;
        SimCore.State = SimCore.NextState = SCState_Idle;
        SimStart(nullptr, nullptr, "TR", nullptr, nullptr);
        EXPECT_EQ(cycle(), SCState_Start);
        for (int i = 0; i < 200000 && !InStart; ++i) std::this_thread::yield();
        ASSERT_TRUE(InStart);
        if (shutdown) SimCore_Initiate_Shutdown(0, nullptr, nullptr, nullptr, nullptr);
        // Past the limit, cancelled while it holds: the loop waits for it.
        for (int i = 0; i < 50; ++i) EXPECT_EQ(cycle(), SCState_StartWait) << "cycle " << i;
        EXPECT_FALSE(Gone);
        Hold = false;
        const int s = cycleWhile(SCState_StartWait);
        EXPECT_TRUE(Gone) << "the loop went on before the start thread was gone";
        EXPECT_EQ(s, shutdown ? SCState_EndLastCycle : SCState_End);
        EXPECT_EQ(
            take(LogKind_Warn),
            shutdown
                ? SCLines{}
                : SCLines{"1: SimStart thread cancelled (timeout), program restart recommended"});
        SimCore.ShutdownReq = 0;
        SimCore.ExitRequest = 0;
        SimCore.StartThreadActive = 0;
    }
}

TEST_F(SimCoreStateTest, QuickShutdownDuringSimulateSkipsGetIdle)
{
    SimStart(nullptr, nullptr, "TR", nullptr, nullptr);
    runUntil(SCState_Simulate);
    SimCore_Initiate_Shutdown(1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SimCore.NextState, SCState_Simulate) << "accelerated mode: the switch requests";
    EXPECT_EQ(runUntil(SCState_ShutDown),
              (std::vector<int>{SCState_End, SCState_EndIdleSet, SCState_EndClean, SCState_EndWait,
                                SCState_EndLastCycle, SCState_ShutDown}));
    EXPECT_EQ(SimCore.ExitRequest, 2);
    EXPECT_EQ(SimCore_State_Work(SimCore.DeltaT), 1) << "ShutDown ends the loop";
}

// A shutdown asked for while the end thread deletes the models lets it finish: cancelled in the
// middle, it left them half deleted for the shutdown's own deletes.
TEST_F(SimCoreStateTest, ShutdownDuringTheEndThreadWaitsForIt)
{
    VKTh_AttribSet(VKTh_SimEnd, VKTh_Attr_MultiThread, 1);
    HoldEnd = true;
    SimStart(nullptr, nullptr, "TR", nullptr, nullptr);
    runUntil(SCState_Simulate);
    SimStop();
    ASSERT_EQ(runUntil(SCState_EndWait).back(), SCState_EndWait);
    for (int i = 0; i < 200000 && !InEnd; ++i) std::this_thread::yield();
    ASSERT_TRUE(InEnd);
    SimCore_Initiate_Shutdown(1, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(cycle(), SCState_EndWait) << "cycle " << i;
    EXPECT_FALSE(EndDone);
    HoldEnd = false;
    cycleWhile(SCState_EndWait);
    EXPECT_TRUE(EndDone) << "the end ran to its end";
    EXPECT_EQ(runUntil(SCState_ShutDown).back(), SCState_ShutDown);
}

TEST_F(SimCoreStateTest, InterruptEndsARunningOrPausedRunThroughItsEndStatesThenShutsDown)
{
    for (const int from : {SCState_Simulate, SCState_Pause}) {
        SCOPED_TRACE(SimCore_State_Str(from));
        simCore_Signal_Reset();
        SimCore.ShutdownReq = 0;
        SimCore.ExitRequest = 0;
        SimCore.State = SimCore.NextState = SCState_Idle;
        SimStart(nullptr, nullptr, "TR", nullptr, nullptr);
        runUntil(SCState_Simulate);
        if (from == SCState_Pause) {
            SimCore_State_Set(SCState_Pause);
            EXPECT_EQ(cycle(), SCState_Pause);
        }
        HandleSignal(SIGINT); // as the handler does: noted, the next switch acts on it
        const std::vector<int> seen = runUntil(SCState_ShutDown);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), SCState_End);
        EXPECT_EQ(seen.back(), SCState_ShutDown);
        EXPECT_NE(std::find(seen.begin(), seen.end(), SCState_EndLastCycle), seen.end());
        EXPECT_EQ(SimCore_InterruptSignal(), SIGINT);
    }
}

// Real-time mode has no shut-down handling in the switch: an interrupt while the end waits for
// the vehicle to come to rest goes on to EndIdleSet at once and the end runs through to
// ShutDown, whether the vehicle would ever get idle or not (it waited out GetIdle.TimeLimit).
TEST_F(SimCoreStateTest, InterruptInRealTimeModeEndsTheWaitForIdleAtOnce)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        simCore_Signal_Reset();
        SimCore.ShutdownReq = SimCore.ExitRequest = 0;
        SimCore.State = SimCore.NextState = SCState_Idle;
        VK_RT_active = 1;
        SimCore.GetIdleSkip = 0;
        SimCore_App.User_Check_IsIdle = [](int) { return 0; }; // a vehicle that never stands
        SimStart(nullptr, nullptr, "TR", nullptr, nullptr);
        runUntil(SCState_Simulate);
        SimStop();
        ASSERT_EQ(runUntil(SCState_EndIdleGet).back(), SCState_EndIdleGet);
        for (int i = 0; i < 5; ++i) ASSERT_EQ(cycle(), SCState_EndIdleGet);
        HandleSignal(sig);
        EXPECT_EQ(runUntil(SCState_ShutDown, 10),
                  (std::vector<int>{SCState_EndIdleSet, SCState_EndClean, SCState_EndWait,
                                    SCState_EndLastCycle, SCState_ShutDown}));
        EXPECT_EQ(SimCore_InterruptSignal(), sig);
        take(LogKind_Warn); // the interruption's warning
    }
}

TEST_F(SimCoreStateTest, ShutdownInIdleIsAppliedByTheSwitchInAcceleratedModeOnly)
{
    SimCore.ShutdownReq = 2; // a shutdown in progress, requested earlier
    VK_RT_active = 1;
    EXPECT_EQ(cycle(), SCState_Idle) << "real-time mode: no shutdown handling in the switch";
    VK_RT_active = 0;
    EXPECT_EQ(cycle(), SCState_ShutDown);
}

TEST_F(SimCoreStateTest, RealTimeModeAppliesRequestsAsTheyAre)
{
    VK_RT_active = 1;
    SimCore_Initiate_Shutdown(0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SimCore.NextState, SCState_ShutDown) << "real-time mode requests at once";
    EXPECT_EQ(SimCore_State_Switch(), SCState_ShutDown);
}

TEST_F(SimCoreStateTest, StopOutsideARunChangesNothing)
{
    EXPECT_EQ(SimStop(), SCState_Idle);
    EXPECT_EQ(SimCore.NextState, SCState_Idle);
    SimCore.State = SimCore.NextState = SCState_EndIdleGet;
    SimCore_Initiate_Stop(1);
    EXPECT_EQ(SimCore.NextState, SCState_EndIdleSet);
    EXPECT_TRUE(SimCore.GetIdleSkip);
}

TEST_F(SimCoreStateTest, GetIdleWaitsForTheVehicleAndEndsAfterItsLimit)
{
    SimCore.GetIdleSkip = 0;
    SimCore_App.User_Check_IsIdle = [](int fromManeuver) { return fromManeuver; };
    SimStart(nullptr, nullptr, "TR", nullptr, nullptr);
    runUntil(SCState_Simulate);
    SimStop();
    EXPECT_EQ(runUntil(SCState_EndIdleGet).back(), SCState_EndIdleGet);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cycle(), SCState_EndIdleGet) << "vehicle not idle";
    CalcResult = 3; // the maneuver layer reports the vehicle idle
    cycle();
    EXPECT_EQ(cycle(), SCState_EndIdleSet);

    // A vehicle that never gets idle: the limit ends the wait with an error.
    CalcResult = 0;
    SimCore.State = SimCore.NextState = SCState_EndIdleGet;
    SimCore.EndTimeWC = SimCore.TimeWC - SimCore.GetIdleTimeLimit - 1;
    cycle();
    EXPECT_EQ(SimCore.NextState, SCState_EndIdleSet);
    EXPECT_EQ(
        take(LogKind_Err),
        SCLines{
            "0: Couldn't get idle within 200 seconds. GetIdle aborted, ignition switched off."});
}

TEST_F(SimCoreStateTest, RampUpTakesAnotherCycleForTheFullStep)
{
    int ramps = 0;
    static int *rampsPtr;
    rampsPtr = &ramps;
    SimCore_App.User_TestRun_RampUp = [](double) { return ++*rampsPtr >= 3 ? 1 : 0; };
    SimStart(nullptr, nullptr, "TR", nullptr, nullptr);
    runUntil(SCState_StartSim);
    int cycles = 1;
    while (cycle() == SCState_StartSim && cycles < 20) ++cycles;
    EXPECT_EQ(ramps, 3);
    EXPECT_EQ(cycles, 4) << "three ramp-up cycles, then the full step";
    EXPECT_EQ(SimCore.State, SCState_StartLastCycle);
}

} // namespace
