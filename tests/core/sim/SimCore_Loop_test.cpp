// Cycle pacing and loop control: the time-step table, accelerated pacing with its time factors
// measured against the wall clock, the catch-up limit after a stall, the simulation and message
// clocks, the forced end time, the cycle held for the video data stream, real-time pacing on
// the cycle timer, and the benchmark options.
#include "tests/core/sim/SimCore_TestUtil.h"

#include "core/cycle/CTMonitor.h"
#include "core/rt/InfoUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

class SimCoreLoopTest : public SimCoreFixture {
  protected:
    tInfo *Inf = nullptr;

    void SetUp() override
    {
        SimCoreFixture::SetUp();
        unsetenv("VK_DELTAT");
        Inf = InfoNew();
        SimCore.DeltaT = 0.001;
        SimCore.TAccel = 999;
        SimCore.TAccelIdle = 0.1;
        simCore.TStop = simCore.TStopTestRun = -1;
        SimCore.State = SimCore.NextState = SCState_Idle;
        simCore_Set_QuillonCycleTimer();
        SimCore_Read_LoopParams(Inf);
        SimCore_Take_LoopParams();
        SimCore_Init_Loop();
    }
    void TearDown() override
    {
        InfoDelete(Inf);
        unsetenv("VK_DELTAT");
        SimCoreFixture::TearDown();
    }

    // Runs n cycles from cycle number first; the wall-clock time they took [s].
    double run(uint64_t first, int n)
    {
        const double t0 = SysGetTime();
        for (int i = 0; i < n; ++i) SimCore_WaitForNextLoop(first + i);
        return SysGetTime() - t0;
    }
};

struct StepCase {
    double v;         // SimParam.DeltaT
    double dt;        // DeltaT taken
    int stepsPerSec;  // StepsPerSec
    double gridProbe; // a simulation time ...
    double onGrid;    // ... and the message time it gives
};

void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << "DeltaT=" << c.v;
}

class SimCoreStepTable : public SimCoreLoopTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(SimCoreStepTable, StepAndMessageGrid)
{
    const StepCase c = GetParam();
    InfoSetDbl(Inf, "SimParam.DeltaT", c.v);
    SimCore_Read_LoopParams(Inf);
    EXPECT_DOUBLE_EQ(SimCore.DeltaT, c.dt);
    EXPECT_EQ(SimCore.StepsPerSec, c.stepsPerSec);

    // The message time of a cycle in Simulate lies on the grid of the step.
    SimCore_Take_LoopParams();
    SimCore.State = SimCore.NextState = SCState_Simulate;
    SimCore.Time = c.gridProbe - SimCore.DeltaT;
    SimCore_WaitForNextLoop(1);
    EXPECT_NEAR(SimCore.CommTime, c.onGrid, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Table, SimCoreStepTable,
                         ::testing::Values(StepCase{0, 0.001, 1000, 0.0104, 0.010},
                                           StepCase{-3, 0.001, 1000, 1.0, 1.0},
                                           StepCase{2.0, 1, 1, 2.34, 2.3},
                                           StepCase{5e-9, 1e-8, 100000000, 1e-3, 1e-3},
                                           StepCase{2e-5, 2e-5, 50000, 0.123456, 0.12346},
                                           StepCase{0.005, 0.005, 200, 1.0004, 1.0},
                                           StepCase{0.04, 0.04, 25, 0.333, 0.33}),
                         [](const ::testing::TestParamInfo<StepCase> &i) {
                             std::string n = "DeltaT_" + ::testing::PrintToString(i.param.v);
                             for (char &ch : n)
                                 if (!std::isalnum((unsigned char)ch)) ch = '_';
                             return n;
                         });

TEST_F(SimCoreLoopTest, EnvironmentStepWinsOverTheParameter)
{
    InfoSetDbl(Inf, "SimParam.DeltaT", 0.002);
    setenv("VK_DELTAT", "0.0005", 1);
    SimCore_Read_LoopParams(Inf);
    EXPECT_DOUBLE_EQ(SimCore.DeltaT, 0.0005);
    EXPECT_EQ(SimCore.StepsPerSec, 2000);
    int steps = 0;
    EXPECT_DOUBLE_EQ(simCore_Read_DeltaT(Inf, 1e-4, &steps), 0.0005);
    setenv("VK_DELTAT", "-1", 1);
    EXPECT_DOUBLE_EQ(simCore_Read_DeltaT(Inf, 1e-4, &steps), 1e-4) << "non-positive: the default";
    EXPECT_EQ(steps, 10000);
    setenv("VK_DELTAT", "3", 1);
    EXPECT_DOUBLE_EQ(simCore_Read_DeltaT(Inf, 1e-4, &steps), 1.0) << "clamped";
}

// The wall-clock pace follows dt / time factor; the time factor of the state is used.
TEST_F(SimCoreLoopTest, AcceleratedPaceFollowsTheTimeFactor)
{
    // Idle, factor 0.1: 30 cycles of 1 ms take about 300 ms.
    double wall = run(1, 30);
    EXPECT_GT(wall, 0.25);
    EXPECT_LT(wall, 0.8);
    EXPECT_NEAR(TimeGlobal, 0.030, 1e-9);

    // Simulate, factor 999: 2000 simulated ms aim at about 2 ms of wall-clock time.
    SimCore.State = SimCore.NextState = SCState_Simulate;
    SimCore_Init_Loop();
    wall = run(100, 2000);
    EXPECT_LT(wall, 0.2);
    EXPECT_NEAR(SimCore.Time, 2.0, 1e-9);

    // Factor 2 in Simulate: 100 cycles of 1 ms take about 50 ms.
    SimCore.TAccel = 2;
    SimCore_Init_Loop();
    wall = run(3000, 100);
    EXPECT_GT(wall, 0.035);
    EXPECT_LT(wall, 0.3);
}

TEST_F(SimCoreLoopTest, CatchUpAfterAStallIsLimitedTo50ms)
{
    // Idle at its factor and a run at the same factor 0.1: the stall is caught up in both.
    SimCore.TAccel = 0.1;
    for (int state : {SCState_Idle, SCState_Simulate}) {
        SCOPED_TRACE(SimCore_State_Str(state));
        SimCore.State = SimCore.NextState = state;
        SimCore_Init_Loop();
        run(1, 3);
        // A stall of one second: the loop may run only 50 ms ahead of the pace to catch up,
        // that is five cycles at factor 0.1 (10 ms each) before it sleeps again.
        SimCore.AccelLastClock -= 1.0;
        int fast = 0;
        for (int i = 0; i < 20; ++i) {
            const double t0 = SysGetTime();
            SimCore_WaitForNextLoop(10 + i);
            if (SysGetTime() - t0 > 0.005) break;
            ++fast;
        }
        EXPECT_GE(fast, 5);
        EXPECT_LE(fast, 7);
    }
}

// The lag piled up under one time factor is not caught up under the next: after the ramp-up
// (factor 500), after a client's change of the run's factor and after the run, the first 60
// cycles of 1 ms at the new factor 1 take 60 ms of the loop's own clock, less the 10 ms the
// pace may lead before it sleeps (caught up from a 50 ms lag they took about 10 ms).
TEST_F(SimCoreLoopTest, NewTimeFactorIsPacedFromItsFirstCycle)
{
    struct Row {
        const char *what;
        int before;          // state of the cycles that stalled
        double taccelBefore; // SimCore.TAccel then ...
        double taccel;       // ... and after the change
        double taccelIdle;
        int first, then;     // state of the first cycle at the new factor and of the next ones
    } rows[] = {
        {"ramp-up to the run", SCState_StartSim, 1, 1, 0.1, SCState_StartLastCycle,
         SCState_Simulate},
        {"factor of the run changed", SCState_Simulate, 999, 1, 0.1, SCState_Simulate,
         SCState_Simulate},
        {"run to idle", SCState_EndIdleSet, 999, 999, 1, SCState_EndClean, SCState_Idle},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        SimCore.TAccel = r.taccelBefore;
        SimCore.TAccelIdle = r.taccelIdle;
        SimCore.State = SimCore.NextState = r.before;
        SimCore_Init_Loop();
        run(1, 3);
        SimCore.AccelLastClock -= 0.2; // the last cycle at the old factor took 200 ms
        SimCore_WaitForNextLoop(4);
        SimCore.TAccel = r.taccel;
        SimCore.State = SimCore.NextState = r.first;
        SimCore_WaitForNextLoop(5);
        const double t0 = SimCore.TimeWC;
        SimCore.State = SimCore.NextState = r.then;
        run(6, 60);
        EXPECT_GE(SimCore.TimeWC - t0, 0.040);
        EXPECT_LT(SimCore.TimeWC - t0, 1.0);
    }
}

// A factor written in every cycle (1 + 0.001 Time, as an expression of the test run may write
// SC.TAccel) is paced at each cycle's factor: 300 cycles of 1 ms in Simulate take the sum of
// dt / factor, about 0.3 s, of wall-clock time (less the 10 ms the pace may lead).
TEST_F(SimCoreLoopTest, FactorWrittenInEveryCycleIsPacedAtEachCyclesFactor)
{
    SimCore.State = SimCore.NextState = SCState_Simulate;
    SimCore.TAccel = 1;
    SimCore_Init_Loop();
    const double t0 = SysGetTime();
    double paced = 0; // the sum of dt / factor over the cycles
    for (int i = 1; i <= 300; ++i) {
        SimCore.TAccel = 1 + 0.001 * SimCore.Time;
        paced += SimCore.DeltaT / SimCore.TAccel;
        SimCore_WaitForNextLoop(i);
    }
    EXPECT_NEAR(SimCore.Time, 0.3, 1e-9);
    const double wall = SysGetTime() - t0;
    EXPECT_GE(wall, paced - 0.015);
    EXPECT_LT(wall, paced + 0.5);
}

TEST_F(SimCoreLoopTest, ForcedEndTimeEndsTheRunOnce)
{
    simCore.TStop = 0.005;
    SimCore.State = SimCore.NextState = SCState_Simulate;
    for (int i = 1; i <= 4; ++i) SimCore_WaitForNextLoop(i);
    EXPECT_EQ(SimCore.NextState, SCState_Simulate);
    SimCore_WaitForNextLoop(5);
    EXPECT_DOUBLE_EQ(SimCore.CommTime, 0.005);
    EXPECT_EQ(SimCore.NextState, SCState_End);
    EXPECT_EQ(take(LogKind_Info), SCLines{"\t\tTstop=0.005s reached, forcing end of simulation\n"});

    // A paused run does not advance Time and is not ended by it.
    SimCore.State = SimCore.NextState = SCState_Pause;
    SimCore.Time = 0;
    for (int i = 6; i <= 20; ++i) SimCore_WaitForNextLoop(i);
    EXPECT_EQ(SimCore.Time, 0);
    EXPECT_EQ(SimCore.NextState, SCState_Pause);
    EXPECT_NEAR(TimeGlobal, 0.020, 1e-9) << "the global time always advances";
    EXPECT_EQ(SimCore.CycleCount, 20u);
}

TEST_F(SimCoreLoopTest, TestRunEndTimeIsUsedWithoutTheOption)
{
    simCore.TStopTestRun = 0.002;
    SimCore.State = SimCore.NextState = SCState_Simulate;
    SimCore_WaitForNextLoop(1);
    SimCore_WaitForNextLoop(2);
    EXPECT_EQ(SimCore.NextState, SCState_End);
    take(LogKind_Info);
}

TEST_F(SimCoreLoopTest, CycleHeldForTheVideoStreamAdvancesNothing)
{
    SimCore.State = SimCore.NextState = SCState_Simulate;
    SimCore_WaitForNextLoop(1);
    const double t = SimCore.Time, tg = TimeGlobal;
    SimCore.SyncVDSMode = 2;
    EXPECT_EQ(SimCore_InSyncWithVDS(), 0);
    EXPECT_DOUBLE_EQ(SimCore_WaitForNextLoop(2), 0.001);
    SimCore_WaitForNextLoop(3);
    EXPECT_EQ(SimCore.Time, t);
    EXPECT_EQ(TimeGlobal, tg);
    SimCore.SyncVDSMode = 0;
    EXPECT_EQ(SimCore_InSyncWithVDS(), 1);
    SimCore_WaitForNextLoop(4);
    EXPECT_EQ(SimCore.CycleCount, 2u) << "the two held cycles are not counted";
    EXPECT_NEAR(SimCore.Time, t + 0.001, 1e-12);
}

TEST_F(SimCoreLoopTest, CycleNumberIsTheLow32Bits)
{
    const uint64_t n = (uint64_t{1} << 32) + 7;
    SimCore_WaitForNextLoop(n);
    EXPECT_EQ(SimCore.CycleCount, n);
    EXPECT_EQ(SimCore.CycleNo, 7u);
}

// Real-time mode: the cycle timer paces the loop; the global time advances by the step.
TEST_F(SimCoreLoopTest, RealTimePacingOnTheCycleTimer)
{
    VK_RT_active = 1;
    simCore.CTMonitor = CTMonitor_New("Main", 1.0, 1.0, nullptr, nullptr);
    InfoSetStr(Inf, "Cycle.tCTViolationWarn", "300%");
    SimCore_Read_LoopParams(Inf);
    EXPECT_DOUBLE_EQ(SimCore.CTViolationWarn, 0.003);
    EXPECT_DOUBLE_EQ(SimCore.CTViolationErr, 0.010);
    EXPECT_EQ(SimCore.maxCTViolation, 1000u);
    SimCore_Take_LoopParams();
    SysStartTimer(SimCore.DeltaT);
    SimCore_Init_Loop();
    const double wall = run(1, 100);
    SysStopTimer();
    CTMonitor_Delete(simCore.CTMonitor);
    simCore.CTMonitor = nullptr;
    EXPECT_NEAR(TimeGlobal, 0.100, 1e-9);
    EXPECT_DOUBLE_EQ(SimCore.TimeWC, TimeGlobal);
    EXPECT_GT(wall, 0.09);
    EXPECT_LT(wall, 0.5);
    // A loaded machine may report single long cycles; pacing is what is checked here.
    take(LogKind_Info);
    take(LogKind_Warn);
    take(LogKind_Err);
}

// A real-time program that serves run after run: the start of each run counts the cycle-time
// violations from 0, so that the limit is that of one run, as for a fresh program, and not
// reached in a later run by the sum of the earlier ones.
TEST_F(SimCoreLoopTest, EveryRunStartCountsTheCycleTimeViolationsFromZero)
{
    VK_RT_active = 1;
    simCore.CTMonitor = CTMonitor_New("Main", 1.0, 1.0, nullptr, nullptr);
    InfoSetInt(Inf, "Cycle.maxCTViolation", 5);
    SimCore_Read_LoopParams(Inf);
    const double late = 0.006; // above the warning threshold (4 ms), below the error's (10 ms)
    for (int run = 0; run < 3; ++run) {
        SimCore.State = SimCore.NextState = SCState_StartWait;
        SimCore_State_Set(SCState_StartWaitAnim); // as the start thread asks when it is done
        SimCore_State_Switch();
        ASSERT_EQ(SimCore.State, SCState_StartWaitAnim);
        for (unsigned i = 0; i < 5; ++i)
            EXPECT_EQ(CTMonitor_CheckRealtime(simCore.CTMonitor, 100 + i, late), CTM_Warn)
                << "run " << run << ", violation " << i + 1;
    }
    // Within one run the limit holds as before: its sixth violation passes it.
    EXPECT_EQ(CTMonitor_CheckRealtime(simCore.CTMonitor, 200, late), CTM_TooManyViol);
    SysStopTimer(); // the run's start set the cycle timer
    CTMonitor_Delete(simCore.CTMonitor);
    simCore.CTMonitor = nullptr;
    take(LogKind_Info);
    take(LogKind_Warn);
    const SCLines errors = take(LogKind_Err); // the class's warning limit turns most into errors
    const std::string tooMany = "Realtime conditions violated more than 5 times!";
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [&](const std::string &e) { return e.find(tooMany) != std::string::npos; }),
              1);
}

TEST_F(SimCoreLoopTest, SoftRealtimeTablesOfTheWrongSizeKeepTheDefaults)
{
    VK_RT_active = 1;
    simCore.CTMonitor = CTMonitor_New("Main", 1.0, 1.0, nullptr, nullptr);
    InfoSetInt(Inf, "SoftRealtimeCheck.LowerThresholds", 2);
    InfoSetStr(Inf, "SoftRealtimeCheck.LowerCheckpoint", "0.0001 0.0002 0.0003");
    InfoSetStr(Inf, "SoftRealtimeCheck.UpperThresholds", "1");
    InfoSetStr(Inf, "SoftRealtimeCheck.UpperThreshold", "50");
    SimCore_Read_LoopParams(Inf);
    const unsigned *limit;
    const double *border;
    ASSERT_EQ(CTMonitor_GetLowerLimits(simCore.CTMonitor, &limit, &border), 2u);
    EXPECT_EQ(limit[0], 8u); // 8.7 truncated
    EXPECT_EQ(limit[1], 12u);
    EXPECT_DOUBLE_EQ(border[0], 0.0008);
    ASSERT_EQ(CTMonitor_GetUpperLimits(simCore.CTMonitor, &limit, &border), 1u);
    EXPECT_EQ(limit[0], 50u);
    EXPECT_DOUBLE_EQ(border[0], 0.0011);
    CTMonitor_Delete(simCore.CTMonitor);
    simCore.CTMonitor = nullptr;
    EXPECT_EQ(
        take(LogKind_Info),
        SCLines{
            "\t\tError while reading SoftRealtimeCheck.LowerCheckpoint (2 entries expected)\n"});
}

// The tables' words are numbers as the readers take them ("1e1" is ten); a word that is none,
// also one with a tail that once read as its leading digits, is refused by key and file and the
// defaults stay.
TEST_F(SimCoreLoopTest, SoftRealtimeTableWordsAreNumbersOrRefused)
{
    VK_RT_active = 1;
    const struct {
        const char *text;      // SoftRealtimeCheck.LowerThreshold, three entries
        unsigned limits[3];    // what the monitor takes
        const char *refusal;   // "" none
    } cases[] = {
        {"7 8.5 1e1", {7, 8, 10}, ""},
        {"7 8x 12", {7, 8, 12}, "Value '7 8x 12' holds '8x', which is no number, key 'SoftRealtimeCheck.LowerThreshold', file ''"},
        {"6 7 twelve", {7, 8, 12}, "Value '6 7 twelve' holds 'twelve', which is no number, key 'SoftRealtimeCheck.LowerThreshold', file ''"},
        {"7 8 # the rest a comment\n  12", {7, 8, 12}, ""}, // a text key, one number a line or more
        // a text key's refusal names its line (it named the value '', which a text key has not)
        {"7\n8 x9", {7, 8, 12}, "Line 2 '8 x9' holds 'x9', which is no number, key 'SoftRealtimeCheck.LowerThreshold', file ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        simCore.CTMonitor = CTMonitor_New("Main", 1.0, 1.0, nullptr, nullptr);
        InfoDelKey(Inf, "SoftRealtimeCheck.LowerThreshold");
        if (strchr(c.text, '\n') == nullptr) {
            InfoSetStr(Inf, "SoftRealtimeCheck.LowerThreshold", c.text);
        } else {
            std::vector<std::string> lines;
            std::stringstream in(c.text);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            std::vector<const char *> txt;
            for (const std::string &l : lines) txt.push_back(l.c_str());
            txt.push_back(nullptr);
            InfoSetTxt(Inf, "SoftRealtimeCheck.LowerThreshold", txt.data());
        }
        SimCore_Read_LoopParams(Inf);
        const unsigned *limit;
        const double *border;
        ASSERT_EQ(CTMonitor_GetLowerLimits(simCore.CTMonitor, &limit, &border), 3u);
        EXPECT_EQ(std::vector<unsigned>(limit, limit + 3), std::vector<unsigned>(c.limits, c.limits + 3));
        CTMonitor_Delete(simCore.CTMonitor);
        simCore.CTMonitor = nullptr;
        EXPECT_EQ(take(LogKind_Err), c.refusal[0] ? SCLines{std::string("1: ") + c.refusal} : SCLines{});
        take(LogKind_Info);
    }
}

TEST_F(SimCoreLoopTest, BenchmarkOptions)
{
    EXPECT_EQ(simCore_SetupBenchmarking("10:hist"), 0);
    EXPECT_EQ(simCore.BenchInterval, 10);
    EXPECT_EQ(simCore.BenchMode, 2);
    EXPECT_EQ(simCore_SetupBenchmarking("range=25,100:xrange"), 0);
    EXPECT_EQ(simCore.BenchMode, 1);
    EXPECT_EQ(simCore_SetupBenchmarking("foo"), 1);
    EXPECT_EQ(simCore.BenchMode, 0);
    EXPECT_EQ(take(LogKind_Err), SCLines{"0: Option '-bench': Unknown parameter 'foo'\n"});
    EXPECT_EQ(simCore_SetupBenchmarking("range=x"), 1);
    take(LogKind_Err);
}

TEST_F(SimCoreLoopTest, PeakStepOverWindowsOf80ms)
{
    DeltaT = 0.001;
    for (int i = 0; i < 10; ++i) SimCore_Bench_Eval();
    DeltaT = 0.004;
    SimCore_Bench_Eval();
    DeltaT = 0.001;
    SimCore_Bench_Eval();
    EXPECT_DOUBLE_EQ(simCore.DeltaTPeak, 0.004);
    for (int i = 0; i < 80; ++i) SimCore_Bench_Eval();
    EXPECT_DOUBLE_EQ(simCore.DeltaTPeak, 0.001) << "a new window forgets the peak";
}

TEST_F(SimCoreLoopTest, WaitFunctionsAreExchangeable)
{
    static int waits;
    waits = 0;
    SimCore_SetLoopWaitFunc([] { return ++waits, 0; });
    VK_RT_active = 1;
    simCore.CTMonitor = CTMonitor_New("Main", 1.0, 1.0, nullptr, nullptr);
    SimCore.ConstDT = 1;
    run(1, 3);
    EXPECT_EQ(waits, 3);
    SimCore_SetLoopWaitFunc(nullptr);
    EXPECT_EQ(SimCore_GetLoopWaitFunc(), Default_Wait);
    CTMonitor_Delete(simCore.CTMonitor);
    simCore.CTMonitor = nullptr;
}

} // namespace
