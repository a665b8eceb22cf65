// The synchronisation of a distributed run over shared memory: a master and a slave, each with
// a small core of its own that steps through the states as the program's does, run one test
// run together in two threads; and the master's start and its time-outs alone.

#include "cosim/simnet/SimNet_Internal.h"
#include "core/rt/SimCore.h"
#include "cosim/simnet/SimNetShM.h"
#include "cosim/simnet/VKCJob_SimNet.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/cosim/simnet/SimNetFakeCore_TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

constexpr uint64_t dt = 10, tStart = 1;
const tSimNetCoreView idle{SCState_Idle, SCState_Idle, 0, 0.001, 0}; // a core out of any run

tSimNet_SimParams startData()
{
    return FakeStartData(tStart, dt);
}

// One cycle of the program; the output step publishes the status through the area.
void cycle(tSimNetRec *r, FakeCore *c, int endAfter)
{
    FakeCycle(r, c, endAfter);
    FakeStatus(r, c);
    const tSimNetCoreView v = c->view();
    SimNetSM_WriteSim(r, &v);
}

class SimNetSyncTest : public ::testing::Test {
  protected:
    std::unique_ptr<tSimNetRec> m = std::make_unique<tSimNetRec>(), s = std::make_unique<tSimNetRec>();
    void SetUp() override
    {
        static int k;
        const std::string name = "VtxSync-" + std::to_string(getpid()) + "-" + std::to_string(++k);
        int32_t prim = SIMNET_SM_PRIM_BASE + 2, all = 0, elm = SIMNET_SM_ELM, n = 2, first = 0;
        ASSERT_EQ(SM_SimNet_Init(&m->ShM, name.c_str(), "SimNet00", SM_Type_Creator, &prim, &all, &elm, &n, 1, &first), 0);
        ASSERT_EQ(SM_SimNet_Init(&s->ShM, name.c_str(), "SimNet01", SM_Type_Opener, &prim, &all, &elm, &n, 1, &first), 1);
        tSimNetRec *recs[] = {m.get(), s.get()};
        for (int i = 0; i < 2; i++) {
            tSimNetRec &r = *recs[i];
            r.AppType = i == 0 ? SimNet_AppType_Master : SimNet_AppType_Slave;
            r.AppID = static_cast<unsigned>(i);
            r.nEgoVhcls = 2;
            r.Mode = SimNet_Mode_ShM;
            r.CycleCtr = -1;
            r.LastStartCycle = -1;
            r.State = SimNet_State_Init;
            snprintf(r.AppStr, sizeof r.AppStr, "SimNet%02d", i);
            snprintf(r.App[0].Name, sizeof r.App[0].Name, "SimNet00");
            snprintf(r.App[1].Name, sizeof r.App[1].Name, "SimNet01");
            r.App[0].Info.NextState = r.App[1].Info.NextState = SCState_Unknown;
            r.SimIn = VKCJob_SimNet_Create("Sim_In");
            r.SimOut = VKCJob_SimNet_Create("Sim_Out");
            VKCJob_SimNet_InitPair(r.SimIn, r.SimOut, tStart, dt);
        }
        LogCatch::startCounted();
    }
    void TearDown() override
    {
        for (tSimNetRec *r : {m.get(), s.get()}) {
            VKCJob_SimNet_Delete(r->SimIn);
            VKCJob_SimNet_Delete(r->SimOut);
        }
        SM_SimNet_Cleanup(s->ShM);
        SM_SimNet_Cleanup(m->ShM);
        LogOutputHook = nullptr;
    }
    // The master's test-run start and ramp-up: the mapping gives both a role, the start is released.
    void prepareStart()
    {
        m->SimParams = startData();
        m->Roles[0] = m->Roles[1] = 1;
        m->StartHandshake = 2;
    }
};

// Both idle, the master releases the start, the slave starts its run, the master holds its last
// start cycle until the slave is there, both simulate in step and the master's end ends both.
TEST_F(SimNetSyncTest, MasterAndSlaveRunOneTestRunInStep)
{
    FakeCore mc, sc;
    sc.startCycles = 40; // the slave's start takes longer: the master waits for it
    constexpr int runCycles = 200;
    std::atomic<bool> done{false};
    std::atomic<int64_t> masterCtr{-1};
    std::atomic<int> ahead{0}; // most cycles the slave ran ahead of the master's counter
    std::atomic<int> badTime{0};

    // Idle first: both statuses read, the master's state goes Init -> Idle.
    for (int i = 0; i < 3; i++) {
        cycle(s.get(), &sc, 0);
        cycle(m.get(), &mc, runCycles);
    }
    ASSERT_EQ(m->State, SimNet_State_Idle);
    prepareStart();
    mc.NextState = SCState_Start;

    std::thread slaveThread([&] {
        for (int i = 0; i < 100000 && !done; i++) {
            cycle(s.get(), &sc, 0);
            if (sc.State == SCState_Simulate) {
                const int64_t d = s->CycleCtr - masterCtr.load();
                if (d > ahead)
                    ahead = static_cast<int>(d);
                // At a synchronisation the master's time is the slave's own.
                if (s->CycleCtr >= static_cast<int64_t>(tStart) && (s->CycleCtr - tStart) % dt == 0 &&
                    std::fabs(s->Time - sc.Time) > 1e-9)
                    badTime++;
            }
            usleep(5);
        }
    });
    bool wasSimulating = false;
    for (int i = 0; i < 100000; i++) {
        cycle(m.get(), &mc, runCycles);
        masterCtr = m->CycleCtr;
        wasSimulating |= mc.State == SCState_Simulate;
        if (wasSimulating && mc.State == SCState_Idle && m->State == SimNet_State_Idle &&
            sc.State == SCState_Idle)
            break;
    }
    done = true;
    slaveThread.join();

    EXPECT_EQ(sc.starts, 1); // started once, by the master's start data
    EXPECT_EQ(mc.simCycles, runCycles);
    // The slave follows the master's stop: it simulated the same cycles, give or take one
    // synchronisation interval.
    EXPECT_LE(std::abs(sc.simCycles - mc.simCycles), static_cast<int>(dt) + 1);
    EXPECT_GE(sc.stops, 1);
    EXPECT_LE(ahead.load(), static_cast<int>(dt) + 1);
    EXPECT_EQ(badTime.load(), 0);
    EXPECT_EQ(m->State, SimNet_State_Idle);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
}

// The master pauses between two synchronisations for longer than every time-out: the slave,
// waiting at its next one, pauses too instead of timing out, resumes with the master and both
// simulate on in step to the master's end.
TEST_F(SimNetSyncTest, AMastersPauseLongerThanTheTimeOutsPausesAndResumesTheSlave)
{
    FakeCore mc, sc;
    mc.pauseAt = 95;     // between the synchronisations of cycles 91 and 101
    mc.pauseCycles = 400; // 2 ms each: 0.8 s, beyond the slave's limit of 0.2 + 0.2 s
    constexpr int runCycles = 200;
    std::atomic<bool> done{false};
    std::atomic<int64_t> masterCtr{-1};
    std::atomic<int> ahead{0}, badTime{0};
    std::vector<int> mStates, sStates;
    auto seen = [](std::vector<int> *v, int st) {
        if (v->empty() || v->back() != st)
            v->push_back(st);
    };
    for (int i = 0; i < 3; i++) {
        cycle(s.get(), &sc, 0);
        cycle(m.get(), &mc, runCycles);
    }
    ASSERT_EQ(m->State, SimNet_State_Idle);
    prepareStart();
    m->SimParams.TimeoutStartLastCycle = m->SimParams.TimeoutSimulate = 0.2;
    mc.NextState = SCState_Start;

    std::thread slaveThread([&] {
        for (int i = 0; i < 200000 && !done; i++) {
            cycle(s.get(), &sc, 0);
            seen(&sStates, s->State);
            if (sc.State == SCState_Simulate) {
                const int64_t d = s->CycleCtr - masterCtr.load();
                if (d > ahead)
                    ahead = static_cast<int>(d);
                if (s->State == SimNet_State_Simulate && s->CycleCtr >= static_cast<int64_t>(tStart) &&
                    (s->CycleCtr - tStart) % dt == 0 && std::fabs(s->Time - sc.Time) > 1e-9)
                    badTime++;
            }
            usleep(sc.State == SCState_Pause ? 500 : 5);
        }
    });
    bool wasSimulating = false;
    for (int i = 0; i < 200000; i++) {
        cycle(m.get(), &mc, runCycles);
        seen(&mStates, m->State);
        masterCtr = m->CycleCtr;
        wasSimulating |= mc.State == SCState_Simulate;
        if (wasSimulating && mc.State == SCState_Idle && m->State == SimNet_State_Idle && sc.State == SCState_Idle)
            break;
        usleep(mc.State == SCState_Pause ? 2000 : 5);
    }
    done = true;
    slaveThread.join();

    const std::vector<int> run{SimNet_State_StartSim, SimNet_State_Simulate, SimNet_State_Pause,
                               SimNet_State_Simulate, SimNet_State_End,      SimNet_State_Idle};
    EXPECT_EQ(mStates, run);
    // The slave's thread may begin before the start or stop before its last Idle.
    while (!sStates.empty() && sStates.front() != SimNet_State_StartSim)
        sStates.erase(sStates.begin());
    if (!sStates.empty() && sStates.back() == SimNet_State_Idle)
        sStates.pop_back();
    EXPECT_EQ(sStates, std::vector<int>(run.begin(), run.end() - 1));
    EXPECT_EQ(sc.pauses, 1);
    EXPECT_EQ(sc.resumes, 1);
    // Paused within one synchronisation interval of the master's pause.
    EXPECT_LE(std::fabs(sc.pauseTime - mc.pauseTime), static_cast<double>(dt) * mc.DeltaT + 1e-9);
    EXPECT_EQ(mc.simCycles, runCycles);
    EXPECT_LE(std::abs(sc.simCycles - mc.simCycles), static_cast<int>(dt) + 1);
    EXPECT_LE(ahead.load(), static_cast<int>(dt) + 1);
    EXPECT_EQ(badTime.load(), 0);
    EXPECT_EQ(sc.stops, 1); // by the master's end, not by a time-out
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
}

// Where each car stands: x0 until its run simulates, then x0 + v t after each cycle's motion;
// the master drives one traffic object of its own the same way.
constexpr double carX0[2] = {100, 300}, carV = 22.2; // [m], [m/s]: a cycle of motion is 22 mm
constexpr double objX0 = 500;                        // [m]
constexpr int objIdx = 5;                            // its traffic index

// The input step of the cycle; the one that runs late in the first simulated cycle sleeps first,
// so that the other has long made its next data set.
std::atomic<int> lateApp{-1};
void inStep(tSimNetRec *r, const FakeCore *c)
{
    if (static_cast<int>(r->AppID) == lateApp && c->State == SCState_Simulate && r->CycleCtr == 0)
        usleep(30000);
    const tSimNetCoreView v = c->view();
    SimNetSM_In(r, &v);
}

// A cycle with the input step, the own data set of the start's last cycle and of the cycles Sim_Out
// is due in, and the publication. seen: where the other car stands in the traffic step of the
// first simulated cycle, as this application holds it; seenObj (the slave): the master's object
// there (-1 when its element names no object: it stays where its own traffic puts it).
void cycleWithCars(tSimNetRec *r, FakeCore *c, int endAfter, double *seen,
                   double *seenObj = nullptr)
{
    const bool publish = FakeCycle(r, c, endAfter, inStep);
    const int own = static_cast<int>(r->AppID), other = 1 - own;
    if (c->State == SCState_Simulate && r->CycleCtr == 0) {
        *seen = r->Vhcl[other].Fr1.t_0[0];
        if (seenObj)
            *seenObj = r->Trf[0].TrfIdx == objIdx ? r->Trf[0].Fr1.t_0[0]
                       : r->Trf[0].TrfIdx < 0     ? -1
                                                  : -2;
    }
    FakeStatus(r, c);
    const bool last = c->State == SCState_StartLastCycle || c->NextState == SCState_StartLastCycle;
    if (last || publish) {
        tSimNet_VhclElm &v = r->Vhcl[own];
        v.Fr1.t_0[0] = carX0[own] + (c->State == SCState_Simulate ? carV * (c->Time + c->DeltaT) : 0);
        v.CycleUse = c->State == SCState_Simulate ? VKCJob_SimNet_DoJob_GetNext(r->SimIn) : 0;
        if (r->AppType == SimNet_AppType_Master) {
            tSimNet_TrfElm &t = r->Trf[0];
            t.TrfIdx = objIdx;
            t.Fr1.t_0[0] =
                objX0 + (c->State == SCState_Simulate ? carV * (c->Time + c->DeltaT) : 0);
            t.CycleUse = v.CycleUse;
        }
    }
    const tSimNetCoreView v = c->view();
    SimNetSM_WriteSim(r, &v);
}

// In the first simulated cycle each application places the other's car at its start, whichever
// of the two programs runs ahead: the start data sets are read in the start's last cycle and
// nobody writes the next one before both have (a read in the first cycle met one or the other).
TEST_F(SimNetSyncTest, TheFirstCycleSeesTheOtherCarAtItsStartWhoeverRunsAhead)
{
    for (int late : {1, 0}) {
        SCOPED_TRACE(late ? "the slave runs late" : "the master runs late");
        if (late == 0) { // a fresh pair for the second run
            TearDown();
            m = std::make_unique<tSimNetRec>();
            s = std::make_unique<tSimNetRec>();
            SetUp();
        }
        FakeCore mc, sc;
        lateApp = late;
        for (tSimNetRec *r : {m.get(), s.get()})
            for (int k = 0; k < 2; k++)
                r->Vhcl[k].Fr1.t_0[0] = carX0[k];
        for (int i = 0; i < 3; i++) {
            cycleWithCars(s.get(), &sc, 0, nullptr);
            cycleWithCars(m.get(), &mc, 40, nullptr);
        }
        ASSERT_EQ(m->State, SimNet_State_Idle);
        prepareStart();
        mc.NextState = SCState_Start;
        // Each holds a stale position of the other from an earlier run until it reads; the slave
        // a stale one of the master's object.
        s->Vhcl[0].Fr1.t_0[0] = m->Vhcl[1].Fr1.t_0[0] = -1;
        s->Trf[0].TrfIdx = objIdx;
        s->Trf[0].Fr1.t_0[0] = -3;
        m->SimParams.nTrf = 1;
        double seenBySlave = -2, seenByMaster = -2, objBySlave = -4;
        std::atomic<bool> done{false};
        std::thread slaveThread([&] {
            for (int i = 0; i < 100000 && !done; i++) {
                cycleWithCars(s.get(), &sc, 0, &seenBySlave, &objBySlave);
                usleep(5);
            }
        });
        for (int i = 0; i < 100000 && !(mc.simCycles >= 40 && mc.State == SCState_Idle && m->State == SimNet_State_Idle); i++)
            cycleWithCars(m.get(), &mc, 40, &seenByMaster);
        done = true;
        slaveThread.join();
        EXPECT_EQ(seenBySlave, carX0[0]);
        EXPECT_EQ(seenByMaster, carX0[1]);
        EXPECT_EQ(objBySlave, objX0);
        EXPECT_EQ(sc.starts, 1);
        EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    }
}

TEST_F(SimNetSyncTest, AStartTheSlaveNeverReachesEndsInTheStartTimeOut)
{
    FakeCore mc;
    s->App[1].Info.NextState = SCState_Idle;
    SimNetSM_WriteSim(s.get(), &idle); // the slave's status only: it never starts
    for (int i = 0; i < 3; i++)
        cycle(m.get(), &mc, 100);
    ASSERT_EQ(m->State, SimNet_State_Idle);
    prepareStart();
    m->SimParams.TimeoutStartLastCycle = 0.05;
    mc.NextState = SCState_Start;
    for (int i = 0; i < 20 && m->State != SimNet_State_End; i++)
        cycle(m.get(), &mc, 100);
    EXPECT_EQ(m->State, SimNet_State_End);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              (std::vector<std::string>{"SimNet00: Synchronized start of simulation failed!"}));
    EXPECT_EQ(mc.simCycles, 0);
    EXPECT_EQ(mc.stops, 1); // the master's own run is stopped
}

TEST_F(SimNetSyncTest, ASlaveThatStopsEndsTheRunForAll)
{
    FakeCore mc;
    s->App[1].Info.NextState = SCState_Idle;
    SimNetSM_WriteSim(s.get(), &idle);
    for (int i = 0; i < 3; i++)
        cycle(m.get(), &mc, 100);
    prepareStart();
    mc.NextState = SCState_Start;
    // The slave's run ends while the master waits in its start's last cycle.
    s->App[1].Info.NextState = SCState_End;
    SimNetSM_WriteSim(s.get(), &idle);
    for (int i = 0; i < 20 && m->State != SimNet_State_End; i++)
        cycle(m.get(), &mc, 100);
    EXPECT_EQ(m->State, SimNet_State_End);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              (std::vector<std::string>{"SimNet00: Simulation stopped by slave application 'SimNet01'.\n"}));
    // Over shared memory the slave's log is one of the session's: the master says where to look.
    EXPECT_EQ(LogCatch::take(LogKind_Info, false), (std::vector<std::string>{"\t\tRight-click to change Session Log.\n"}));
    // The slave stays in its end: at Debug 2 the master says every 1000 cycles whom it waits for.
    m->Debug = 2;
    while (mc.CycleNo <= 2000)
        cycle(m.get(), &mc, 100);
    EXPECT_EQ(m->State, SimNet_State_End);
    const std::string waiting = "\t\tSimNet00: Waiting for SimNet Idle (1)!\n";
    EXPECT_EQ(LogCatch::take(LogKind_Info, false), (std::vector<std::string>{waiting, waiting}));
}

} // namespace
