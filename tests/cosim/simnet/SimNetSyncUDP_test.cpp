// The synchronisation of a distributed run between two PCs over UDP: a master at 127.0.0.1 and a
// slave at 127.0.0.2, each with a small core of its own, run one test run together in two
// threads; the slave's wait for the master ends in its time limit; a slave that stops ends the
// run for all.

#include "cosim/simnet/SimNet_Internal.h"
#include "core/rt/SimCore.h"
#include "cosim/simnet/SimNetShM.h"
#include "cosim/simnet/SimNetUDP.h"
#include "cosim/simnet/VKCJob_SimNet.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/cosim/simnet/SimNetFakeCore_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t dt = 10, tStart = 1;

// What one application saw of the run.
struct Seen {
    std::vector<int> states;  // every SimNet state it was in, in order
    int dataChecks = 0;       // synchronisations whose other vehicle was checked
    int badData = 0;          // ... and was not the one sent for that cycle
    int badTime = 0;          // synchronisations at which the master's time was not the own
    bool blocked = false;     // the socket blocked in a synchronised cycle
    void state(int st)
    {
        if (states.empty() || states.back() != st)
            states.push_back(st);
    }
};

// One cycle of the program over UDP. The output step marks the own vehicle with the cycle that
// publishes it (x = cycle counter) and, on the slave, sends its message: in the start's last
// cycle, in the cycles of Sim_Out and out of the run when its status changed or now and then.
// The master sends from its synchronisation only.
void cycle(tSimNetRec *r, FakeCore *c, int endAfter, Seen *seen)
{
    const int64_t dueBefore = VKCJob_SimNet_DoJob_GetNext(r->SimIn);
    seen->state(r->State);
    const bool publish = FakeCycle(r, c, endAfter);
    seen->state(r->State);
    const int other = r->AppID == 0 ? 1 : 0;
    // The traffic step of a synchronisation takes the other's vehicle of the cycle before.
    if (c->State == SCState_Simulate && r->CycleCtr == dueBefore && r->CycleCtr > static_cast<int64_t>(tStart)) {
        seen->dataChecks++;
        const tSimNet_VhclElm &v = r->Vhcl[other];
        if (v.CycleUse != r->CycleCtr || v.Fr1.t_0[0] != static_cast<double>(r->CycleCtr - 1))
            seen->badData++;
        if (r->AppType == SimNet_AppType_Slave && std::fabs(r->Time - c->Time) > 1e-9)
            seen->badTime++;
        seen->blocked |= SimNetUDP_IsBlock(r->UDP) != 0;
    }
    const tSimNet_AppInfo before = r->App[r->AppID].Info;
    FakeStatus(r, c);
    tSimNet_VhclElm &own = r->Vhcl[r->AppID];
    const bool lastStart = c->State == SCState_StartLastCycle || c->NextState == SCState_StartLastCycle;
    if (publish) {
        own.CycleUse = VKCJob_SimNet_DoJob_GetNext(r->SimIn);
        own.Fr1.t_0[0] = static_cast<double>(r->CycleCtr);
    } else if (lastStart) {
        own.CycleUse = 0;
    }
    if (r->AppType != SimNet_AppType_Slave)
        return;
    const bool changed = before.State != c->State || before.NextState != c->NextState;
    if (publish || lastStart || (c->State != SCState_Simulate && (changed || c->CycleNo % 100 == 0))) {
        const tSimNetCoreView v = c->view();
        SimNetUDP_SendOwn(r, &v);
    }
}

class SimNetSyncUDPTest : public ::testing::Test {
  protected:
    std::unique_ptr<tSimNetRec> m = std::make_unique<tSimNetRec>(), s = std::make_unique<tSimNetRec>();
    FakeCore mc, sc;
    Seen ms, ss;
    void SetUp() override
    {
        const char *ip[2] = {"127.0.0.1", "127.0.0.2"};
        const int port[2] = {freeDatagramPort(), freeDatagramPort()};
        tSimNetRec *recs[] = {m.get(), s.get()};
        for (int i = 0; i < 2; i++) {
            tSimNetRec &r = *recs[i];
            const int o = 1 - i;
            r.AppType = i == 0 ? SimNet_AppType_Master : SimNet_AppType_Slave;
            r.AppID = static_cast<unsigned>(i);
            r.nEgoVhcls = 2;
            r.Mode = SimNet_Mode_Eth;
            r.CycleCtr = -1;
            r.LastStartCycle = -1;
            r.State = SimNet_State_Init;
            snprintf(r.AppStr, sizeof r.AppStr, "SimNet%02d", i);
            for (int k = 0; k < 2; k++) {
                snprintf(r.App[k].Name, sizeof r.App[k].Name, "SimNet%02d", k);
                snprintf(r.App[k].IP, sizeof r.App[k].IP, "%s", ip[k]);
                r.App[k].Port = port[k];
                r.App[k].Info.NextState = SCState_Unknown;
            }
            r.UDP = SimNetUDP_New(r.AppStr, ip[i], port[i], nullptr, nullptr);
            ASSERT_NE(r.UDP, nullptr);
            ASSERT_EQ(SimNetUDP_AllowPeer(r.UDP, ip[o], port[o], o), 0);
            ASSERT_EQ(SimNetUDP_AddDest(r.UDP, ip[o], port[o]), 0);
            r.Plan.nSend = 1;
            r.Plan.SendTo[0] = o;
            r.SimIn = VKCJob_SimNet_Create("Sim_In");
            r.SimOut = VKCJob_SimNet_Create("Sim_Out");
            VKCJob_SimNet_InitPair(r.SimIn, r.SimOut, tStart, dt);
            ASSERT_EQ(SimNet_MsgQueue_Init(&r.Queue, 16, SIMNET_MSG_MAX), 1);
        }
        LogCatch::startCounted();
    }
    void TearDown() override
    {
        for (tSimNetRec *r : {m.get(), s.get()}) {
            VKCJob_SimNet_Delete(r->SimIn);
            VKCJob_SimNet_Delete(r->SimOut);
            SimNetUDP_Delete(r->UDP);
            SimNet_MsgQueue_Delete(&r->Queue);
        }
        LogOutputHook = nullptr;
    }
    // Both idle: the slave's status reaches the master, the master's Idle the slave.
    void becomeIdle()
    {
        for (int i = 0; i < 200 && !(m->State == SimNet_State_Idle && s->State == SimNet_State_Idle); i++) {
            cycle(s.get(), &sc, 0, &ss);
            cycle(m.get(), &mc, 0, &ms);
            usleep(100);
        }
    }
    // The master's test-run start and ramp-up: the mapping gives both a role, the start is released.
    void releaseStart()
    {
        m->SimParams = FakeStartData(tStart, dt);
        m->Roles[0] = m->Roles[1] = 1;
        m->StartHandshake = 2;
        mc.NextState = SCState_Start;
    }
    void pauseAndResume(bool holdSlave);
};

TEST_F(SimNetSyncUDPTest, MasterAndSlaveOnTwoMachinesRunOneTestRunInStep)
{
    sc.startCycles = 40; // the slave's start takes longer: the master waits for it
    constexpr int runCycles = 200;
    becomeIdle();
    ASSERT_EQ(m->State, SimNet_State_Idle);
    ASSERT_EQ(s->State, SimNet_State_Idle);
    releaseStart();

    std::atomic<bool> done{false};
    std::thread slaveThread([&] {
        for (int i = 0; i < 200000 && !done; i++) {
            cycle(s.get(), &sc, 0, &ss);
            usleep(5);
        }
    });
    bool wasSimulating = false;
    for (int i = 0; i < 200000; i++) {
        cycle(m.get(), &mc, runCycles, &ms);
        wasSimulating |= mc.State == SCState_Simulate;
        if (wasSimulating && mc.State == SCState_Idle && m->State == SimNet_State_Idle && sc.State == SCState_Idle &&
            s->State == SimNet_State_Idle)
            break;
        usleep(5);
    }
    done = true;
    slaveThread.join();

    const std::vector<int> run{SimNet_State_Init,     SimNet_State_Idle, SimNet_State_StartSim,
                               SimNet_State_Simulate, SimNet_State_End,  SimNet_State_Idle};
    EXPECT_EQ(ms.states, run);
    EXPECT_EQ(ss.states, run);
    EXPECT_EQ(sc.starts, 1); // started once, by the master's start data
    EXPECT_EQ(mc.simCycles, runCycles);
    EXPECT_LE(std::abs(sc.simCycles - mc.simCycles), static_cast<int>(dt) + 1);
    EXPECT_GE(sc.stops, 1);
    // Every synchronisation but the first carried the other's vehicle of the cycle before, on
    // both sides: (200 - 1) / 10 of them on the master.
    EXPECT_EQ(ms.dataChecks, (runCycles - 1 - static_cast<int>(tStart)) / static_cast<int>(dt));
    EXPECT_GE(ss.dataChecks, ms.dataChecks - 1);
    EXPECT_EQ(ms.badData, 0);
    EXPECT_EQ(ss.badData, 0);
    EXPECT_EQ(ss.badTime, 0);
    // The receive waits in the synchronised cycles and no longer once the run is over.
    EXPECT_TRUE(ss.blocked);
    EXPECT_TRUE(ms.blocked);
    EXPECT_FALSE(SimNetUDP_IsBlock(s->UDP));
    EXPECT_FALSE(SimNetUDP_IsBlock(m->UDP));
    EXPECT_EQ(m->SimParams.StartCycleNo, s->SimParams.StartCycleNo);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    EXPECT_TRUE(LogCatch::take(LogKind_Warn, false).empty());
}

// The master pauses between two synchronisations for longer than every time-out: the slave
// pauses with it instead of timing out, resumes with it, and every later synchronisation still
// carries the other's vehicle of the cycle before at the master's time. holdSlave: the slave
// waits after its output of cycle 90 until the master has paused, so that it hears of the pause
// in its synchronisation of cycle 91 and pauses just after it (a loaded machine's order: the
// master then took the paused slave's vehicle of cycle 90 for the synchronisation of cycle 101).
void SimNetSyncUDPTest::pauseAndResume(bool holdSlave)
{
    // The time-outs are short against the pause, not against a loaded machine: at 0.2 s the
    // master once timed out on a slave thread that a load of 100 woke late from the pause.
    mc.pauseAt = 95;       // between the synchronisations of cycles 91 and 101
    mc.pauseCycles = 1250; // 2 ms each: at least 2.5 s, beyond the slave's limit of 1 + 1 s
    constexpr int runCycles = 200;
    becomeIdle();
    ASSERT_EQ(s->State, SimNet_State_Idle);
    releaseStart();
    m->SimParams.TimeoutStartLastCycle = m->SimParams.TimeoutSimulate = 1.0;

    std::atomic<bool> done{false}, masterPaused{false};
    std::thread slaveThread([&] {
        bool held = !holdSlave;
        for (int i = 0; i < 800000 && !done; i++) {
            if (!held && s->CycleCtr == 90 && sc.State == SCState_Simulate) {
                held = true;
                while (!masterPaused && !done)
                    usleep(100);
            }
            cycle(s.get(), &sc, 0, &ss);
            usleep(sc.State == SCState_Pause ? 500 : 5);
        }
    });
    bool wasSimulating = false;
    for (int i = 0; i < 200000; i++) {
        cycle(m.get(), &mc, runCycles, &ms);
        wasSimulating |= mc.State == SCState_Simulate;
        if (mc.State == SCState_Pause)
            masterPaused = true;
        if (wasSimulating && mc.State == SCState_Idle && m->State == SimNet_State_Idle && sc.State == SCState_Idle &&
            s->State == SimNet_State_Idle)
            break;
        usleep(mc.State == SCState_Pause ? 2000 : 5);
    }
    done = true;
    slaveThread.join();

    const std::vector<int> run{SimNet_State_Init,  SimNet_State_Idle,     SimNet_State_StartSim, SimNet_State_Simulate,
                               SimNet_State_Pause, SimNet_State_Simulate, SimNet_State_End,      SimNet_State_Idle};
    EXPECT_EQ(ms.states, run);
    EXPECT_EQ(ss.states, run);
    EXPECT_EQ(sc.pauses, 1);
    EXPECT_EQ(sc.resumes, 1);
    EXPECT_LE(std::fabs(sc.pauseTime - mc.pauseTime), static_cast<double>(dt) * mc.DeltaT + 1e-9);
    if (holdSlave) {
        EXPECT_NEAR(sc.pauseTime, 0.091, 1e-9) << "paused just after the synchronisation of cycle 91";
    }
    EXPECT_EQ(mc.simCycles, runCycles);
    EXPECT_LE(std::abs(sc.simCycles - mc.simCycles), static_cast<int>(dt) + 1);
    EXPECT_EQ(ms.dataChecks, (runCycles - 1 - static_cast<int>(tStart)) / static_cast<int>(dt));
    EXPECT_GE(ss.dataChecks, ms.dataChecks - 1);
    EXPECT_EQ(ms.badData, 0);
    EXPECT_EQ(ss.badData, 0);
    EXPECT_EQ(ss.badTime, 0);
    EXPECT_EQ(sc.stops, 1); // by the master's end, not by a time-out
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
}

TEST_F(SimNetSyncUDPTest, AMastersPauseLongerThanTheTimeOutsPausesAndResumesTheSlave)
{
    pauseAndResume(false);
}

TEST_F(SimNetSyncUDPTest, ASlaveThatHearsOfThePauseJustAfterASynchronisationSendsItsNextVehicleBeforeTheNext)
{
    pauseAndResume(true);
}

// At Debug 8 every message sent is logged: the idle master's of 176 bytes.
TEST_F(SimNetSyncUDPTest, AtDebug8EverySentMessageIsLogged)
{
    becomeIdle();
    ASSERT_EQ(m->State, SimNet_State_Idle);
    LogCatch::take(LogKind_Info, false);
    m->Debug = 8;
    mc.Time = 0.5;
    mc.CycleNo = 1234;
    const tSimNetCoreView v = mc.view();
    EXPECT_EQ(SimNetUDP_SendOwn(m.get(), &v), 1);
    EXPECT_EQ(LogCatch::take(LogKind_Info, false),
              std::vector<std::string>{"\t\tTime=0.500s: Sent Msg with ID=1, CycleNo=1234, MsgTime=-0.001s, "
                                       "MsgUseCycle=0,\nMsgSCState=, SCState=, NextSCState=, SimNetState=Idle, "
                                       "SimNetTime=0.000000, MsgSize=176\n"});
}

// A master that went away: the slave, blocked on its socket for the master's next message,
// gives up after its time limit with the time-out error and stops its run.
TEST_F(SimNetSyncUDPTest, ASlaveWhoseMasterFallsSilentStopsAfterItsTimeLimit)
{
    becomeIdle();
    releaseStart();
    m->SimParams.TimeoutStartLastCycle = 0.2;
    m->SimParams.TimeoutSimulate = 0.2;
    m->SimParams.EthTimeout = 0;
    // Both run up to the first synchronisations of the run; then the master is gone.
    std::atomic<bool> done{false};
    std::thread slaveThread([&] {
        for (int i = 0; i < 20000 && !done && sc.stops == 0; i++)
            cycle(s.get(), &sc, 0, &ss);
    });
    for (int i = 0; i < 20000 && !(mc.State == SCState_Simulate && m->CycleCtr >= 12); i++) {
        cycle(m.get(), &mc, 0, &ms);
        usleep(5);
    }
    const auto t0 = std::chrono::steady_clock::now();
    slaveThread.join();
    done = true;
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(sc.stops, 1);
    EXPECT_GE(waited, 0.2);
    EXPECT_LT(waited, 5.0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              (std::vector<std::string>{"SimNet01: Timeout during synchronization with other applications!"}));
}

// The slave's limit for the master's next message is the longer start or simulation time-out
// and one second (1.2 s here), while each receive on its socket may block for Eth.Timeout (3 s
// here). Runs the two up to cycle 12 of the run, then leaves the master silent for silentMs
// (-1: for good) and lets it go on to the run's end; the slave's longest cycle [s].
class SimNetSyncUDPWaitTest : public SimNetSyncUDPTest {
  protected:
    double silentMaster(int silentMs)
    {
        becomeIdle();
        EXPECT_EQ(s->State, SimNet_State_Idle);
        releaseStart();
        m->SimParams.TimeoutStartLastCycle = 0.2;
        m->SimParams.TimeoutSimulate = 0.2;
        m->SimParams.EthTimeout = 3;
        std::atomic<bool> done{false};
        double longest = 0;
        std::thread slaveThread([&] {
            for (int i = 0; i < 200000 && !done && sc.stops == 0; i++) {
                const auto t0 = std::chrono::steady_clock::now();
                cycle(s.get(), &sc, 0, &ss);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
                longest = std::max(longest, took.count());
                usleep(5);
            }
        });
        bool silent = false;
        for (int i = 0; i < 200000; i++) {
            if (!silent && mc.State == SCState_Simulate && m->CycleCtr >= 12) {
                silent = true;
                if (silentMs < 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(silentMs));
            }
            cycle(m.get(), &mc, 60, &ms);
            if (mc.State == SCState_Idle && mc.simCycles > 0)
                break;
            usleep(5);
        }
        slaveThread.join();
        done = true;
        return longest;
    }
};

// A master that falls silent stops the slave after its limit of 1.2 s, not after Eth.Timeout's
// 3 s (the old receive blocked that long; the margin is wide for a loaded machine).
TEST_F(SimNetSyncUDPWaitTest, ASlavesWaitForASilentMasterEndsAtItsLimitNotTheSocketsTimeOut)
{
    const double longest = silentMaster(-1);
    EXPECT_EQ(sc.stops, 1);
    EXPECT_GE(longest, 1.2);
    EXPECT_LT(longest, 1.2 + 0.3);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              (std::vector<std::string>{"SimNet01: Timeout during synchronization with other applications!"}));
}

// A master silent for 0.6 s, within the limit, is still heard: the slave takes its message and
// the run goes on to its end with every exchange's data right.
TEST_F(SimNetSyncUDPWaitTest, AMastersMessageWithinTheSlavesLimitIsStillTaken)
{
    const double longest = silentMaster(600);
    EXPECT_GE(longest, 0.5);
    EXPECT_LT(longest, 1.2);
    EXPECT_EQ(sc.stops, 1); // by the master's end
    EXPECT_EQ(mc.simCycles, 60);
    EXPECT_LE(std::abs(sc.simCycles - mc.simCycles), static_cast<int>(dt) + 1);
    EXPECT_GE(ss.dataChecks, 4);
    EXPECT_EQ(ss.badData, 0);
    EXPECT_EQ(ss.badTime, 0);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
}

// The master's waits over UDP end the run: in its start's last cycle for a slave whose run ends
// and for one that never comes, while simulating for one that falls silent.
TEST_F(SimNetSyncUDPTest, ASlaveThatStopsNeverComesOrFallsSilentEndsTheRun)
{
    const struct {
        const char *what;
        bool simulating;
        int slaveNext;
        const char *err;
    } cases[] = {
        {"stops", false, SCState_End, "SimNet00: Simulation stopped by slave application 'SimNet01'.\n"},
        {"never comes", false, SCState_Idle, "SimNet00: Synchronized start of simulation failed!"},
        {"falls silent", true, SCState_Simulate, "SimNet00: Timeout during synchronization with other applications!"},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        const uint32_t cycles = mc.CycleNo;
        mc = FakeCore{};
        mc.CycleNo = cycles; // the master's program goes on counting its cycles
        m->State = SimNet_State_Idle;
        m->App[1].Info.NextState = SCState_Idle;
        releaseStart();
        m->SimParams.TimeoutStartLastCycle = 0.1;
        m->SimParams.TimeoutSimulate = 0.1;
        s->State = SimNet_State_StartSim;
        if (cs.simulating) {
            // Simulating at 0.5 s, just before a synchronisation; the slave's last word was at 0.2 s.
            m->State = s->State = SimNet_State_Simulate;
            mc.State = mc.NextState = SCState_Simulate;
            mc.Time = m->Time = 0.5;
            m->CycleCtr = 0;
            m->StartHandshake = 0;
            s->App[1].Info.Time = 0.2;
        }
        // The slave's status, as its output step would send it.
        s->App[1].Info.NextState = cs.slaveNext;
        const tSimNetCoreView sv = sc.view();
        ASSERT_EQ(SimNetUDP_SendOwn(s.get(), &sv), 1);
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20 && m->State != SimNet_State_End; i++)
            cycle(m.get(), &mc, 100, &ms);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(m->State, SimNet_State_End);
        EXPECT_EQ(mc.stops, 1);
        // The waits keep to their own time-out, whatever the socket's (Eth.Timeout 5 s here).
        EXPECT_LT(waited, 2.0);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), (std::vector<std::string>{cs.err}));
        // The master's end message reaches the slave.
        tSimNetCoreView v = sc.view();
        for (int i = 0; i < 100 && s->State != SimNet_State_End; i++) {
            SimNetUDP_Process(s.get(), &v);
            usleep(1000);
        }
        EXPECT_EQ(s->State, SimNet_State_End);
        SimNetUDP_Clear(m->UDP);
        SimNetUDP_Clear(s->UDP);
    }
}

// The master's wait for a slave that sends nothing at all keeps its time-out (0.2 s) although its
// first read blocks on the socket (Eth.Timeout 3 s): that read counts against the time-out and
// waits no longer than it (the old read blocked the 3 s before the wait even began).
TEST_F(SimNetSyncUDPTest, AMastersWaitForASilentSlaveKeepsItsTimeOutWhateverTheSocketsTimeOut)
{
    releaseStart();
    m->SimParams.TimeoutStartLastCycle = 0.2;
    m->SimParams.TimeoutSimulate = 0.2;
    m->SimParams.EthTimeout = 3;
    // Simulating at 0.5 s, just before a synchronisation; the slave's last word was at 0.2 s.
    m->State = SimNet_State_Simulate;
    mc.State = mc.NextState = SCState_Simulate;
    mc.Time = m->Time = 0.5;
    m->CycleCtr = 0;
    m->StartHandshake = 0;
    m->App[1].Info.Time = 0.2;
    m->App[1].Info.NextState = SCState_Simulate;
    double longest = 0;
    for (int i = 0; i < 20 && m->State != SimNet_State_End; i++) {
        const auto t0 = std::chrono::steady_clock::now();
        cycle(m.get(), &mc, 100, &ms);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        longest = std::max(longest, took.count());
    }
    EXPECT_EQ(m->State, SimNet_State_End);
    EXPECT_EQ(mc.stops, 1);
    EXPECT_GE(longest, 0.2);
    EXPECT_LT(longest, 0.2 + 0.3);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              (std::vector<std::string>{"SimNet00: Timeout during synchronization with other applications!"}));
}

// The master's data message at its largest (100 applications with two trailers each, 300 objects,
// 100 lights: 112,056 bytes) is above what one datagram carries: it crosses in two and arrives
// whole.
TEST_F(SimNetSyncUDPTest, TheLargestDataMessageCrossesInTwoDatagrams)
{
    for (tSimNetRec *r : {m.get(), s.get()}) {
        r->nEgoVhcls = SIMNET_MAX_APPS;
        r->SimParams.nApps = SIMNET_MAX_APPS;
        r->SimParams.nTrf = SIMNET_MAX_TRF;
        r->SimParams.nTL = SIMNET_MAX_TL;
    }
    m->State = SimNet_State_Simulate;
    s->Roles[1] = 1;
    for (int k = 0; k < SIMNET_MAX_APPS; k++) {
        m->Vhcl[k].nTrailer = 2;
        m->Vhcl[k].Fr1.t_0[2] = 0.25 * k;
    }
    m->Trf[299].Fr1.v_0[0] = 13.9;
    const tSimNetCoreView v = mc.view();
    ASSERT_EQ(SimNetUDP_SendOwn(m.get(), &v), 2);
    for (int i = 0; i < 1000 && s->Vhcl[99].Fr1.t_0[2] == 0; i++) {
        SimNetUDP_Process(s.get(), &v);
        usleep(1000);
    }
    EXPECT_EQ(s->Vhcl[99].Fr1.t_0[2], 24.75);
    EXPECT_EQ(s->Vhcl[50].Fr1.t_0[2], 12.5);
    EXPECT_EQ(s->Trf[299].Fr1.v_0[0], 13.9);
    EXPECT_EQ(s->State, SimNet_State_Simulate);
    EXPECT_EQ(s->Msgs.n, 0);
}

// Where each car stands: x0 until its run simulates, then x0 + v t after each cycle's motion.
constexpr double gateX0[4] = {100, 200, 300, 400}, gateV = 22.2; // [m], [m/s]: 22 mm a cycle

// The input step: the one that runs late sleeps first in its start's last cycle and in the first
// simulated cycle, so that the others have long made (and sent) their next data sets; an
// application over an area only reads it.
std::atomic<int> gateLate{-1};
void gateIn(tSimNetRec *r, const FakeCore *c)
{
    if (static_cast<int>(r->AppID) == gateLate &&
        (c->State == SCState_StartLastCycle || (c->State == SCState_Simulate && r->CycleCtr == 0)))
        usleep(30000);
    if (r->Mode == SimNet_Mode_ShM) {
        const tSimNetCoreView v = c->view();
        SimNetSM_In(r, &v);
    }
}

// Starts a run of the n applications at the master, application i beginning its start
// startStep * i cycles late, and drives it to its end: each other application on a thread of its
// own, the master here, until it has simulated (runCycles cycles) and every one is idle again.
// step(i, endAfter) is one cycle of application i.
template <class Step>
void runToItsEnd(std::unique_ptr<tSimNetRec> *r, FakeCore *core, int n, int startStep, int runCycles, Step &step)
{
    r[0]->SimParams = FakeStartData(tStart, dt);
    r[0]->SimParams.nApps = r[0]->SimParams.nRoles = n;
    for (int k = 0; k < n; k++) r[0]->Roles[k] = 1;
    r[0]->StartHandshake = 2;
    core[0].NextState = SCState_Start;
    for (int i = 1; i < n; i++) core[i].startCycles = startStep * i;

    std::atomic<bool> done{false};
    std::vector<std::thread> others;
    for (int i = 1; i < n; i++)
        others.emplace_back([&, i] {
            for (int k = 0; k < 200000 && !done; k++) {
                step(i, 0);
                usleep(5);
            }
        });
    bool wasSimulating = false;
    for (int k = 0; k < 200000; k++) {
        step(0, runCycles);
        wasSimulating |= core[0].State == SCState_Simulate;
        bool allIdle = core[0].State == SCState_Idle;
        for (int i = 0; i < n; i++)
            allIdle = allIdle && r[i]->State == SimNet_State_Idle && core[i].State == SCState_Idle;
        if (wasSimulating && allIdle) break;
        usleep(5);
    }
    done = true;
    for (auto &t : others) t.join();
}

// Three applications on two machines: the master alone at 127.0.0.1; at 127.0.0.2 application
// 01, the gateway of its machine (mode 3: it owns the machine's shared area), and application 02
// behind it over shared memory only. The gateway passes the master's states, time and data to 02
// and 02's statuses and data to the master; all three run one test run in step.
TEST(SimNetGateway, ThreeApplicationsOnTwoMachinesRunOneTestRunInStep)
{
    constexpr int n = 3, runCycles = 200;
    const char *ip[n] = {"127.0.0.1", "127.0.0.2", "127.0.0.2"};
    const int port[n] = {freeDatagramPort(), freeDatagramPort(), 0};
    const int mode[n] = {SimNet_Mode_Eth, SimNet_Mode_ShMEth, SimNet_Mode_ShM};
    std::unique_ptr<tSimNetRec> r[n];
    FakeCore core[n];
    Seen seen[n];
    const std::string area = "VtxGate-" + std::to_string(getpid());
    for (int i = 0; i < n; i++) {
        r[i] = std::make_unique<tSimNetRec>();
        tSimNetRec &a = *r[i];
        a.AppType = i == 0 ? SimNet_AppType_Master : SimNet_AppType_Slave;
        a.AppID = static_cast<unsigned>(i);
        a.nEgoVhcls = n;
        a.Mode = mode[i];
        a.CycleCtr = -1;
        a.LastStartCycle = -1;
        snprintf(a.AppStr, sizeof a.AppStr, "SimNet%02d", i);
        for (int k = 0; k < n; k++) {
            snprintf(a.App[k].Name, sizeof a.App[k].Name, "SimNet%02d", k);
            snprintf(a.App[k].IP, sizeof a.App[k].IP, "%s", ip[k]);
            a.App[k].Port = port[k];
            a.App[k].Info.NextState = SCState_Unknown;
        }
        if (i < 2) {
            a.UDP = SimNetUDP_New(a.AppStr, ip[i], port[i], nullptr, nullptr);
            ASSERT_NE(a.UDP, nullptr);
            const int o = 1 - i; // the master talks to the gateway of 127.0.0.2, the gateway to the master
            ASSERT_EQ(SimNetUDP_AllowPeer(a.UDP, ip[o], port[o], o), 0);
            ASSERT_EQ(SimNetUDP_AddDest(a.UDP, ip[o], port[o]), 0);
            a.Plan.nSend = 1;
            a.Plan.SendTo[0] = o;
            ASSERT_EQ(SimNet_MsgQueue_Init(&a.Queue, 16, SIMNET_MSG_MAX), 1);
        }
        a.SimIn = VKCJob_SimNet_Create("Sim_In");
        a.SimOut = VKCJob_SimNet_Create("Sim_Out");
        VKCJob_SimNet_InitPair(a.SimIn, a.SimOut, tStart, dt);
    }
    int32_t prim = SIMNET_SM_PRIM_BASE + n, all = 0, elm = SIMNET_SM_ELM, nElm = n, first = 0;
    ASSERT_EQ(SM_SimNet_Init(&r[1]->ShM, area.c_str(), "SimNet01", SM_Type_Creator, &prim, &all, &elm, &nElm, 1, &first), 0);
    ASSERT_EQ(SM_SimNet_Init(&r[2]->ShM, area.c_str(), "SimNet02", SM_Type_Opener, &prim, &all, &elm, &nElm, 1, &first), 1);
    LogCatch::startCounted();

    // One cycle of application i; the output step as its mode has it (the master and the gateway
    // send from their synchronisation, 02 writes into the area and reads it in its input step).
    auto step = [&](int i, int endAfter) {
        tSimNetRec *a = r[i].get();
        FakeCore *c = &core[i];
        const int64_t dueBefore = VKCJob_SimNet_DoJob_GetNext(a->SimIn);
        seen[i].state(a->State);
        const bool publish = FakeCycle(a, c, endAfter, gateIn);
        seen[i].state(a->State);
        if (c->State == SCState_Simulate && a->CycleCtr == dueBefore && a->CycleCtr > static_cast<int64_t>(tStart)) {
            for (int k = 0; k < n; k++) {
                if (k == i || (i != 0 && k != 0))
                    continue; // the master checks both others, a slave the master's
                const tSimNet_VhclElm &v = a->Vhcl[k];
                seen[i].dataChecks++;
                if (v.Fr1.t_0[0] != static_cast<double>(v.CycleUse - 1) ||
                    (v.CycleUse != a->CycleCtr && v.CycleUse != a->CycleCtr - static_cast<int64_t>(dt)))
                    seen[i].badData++;
                else if (v.CycleUse != a->CycleCtr)
                    seen[i].badTime++; // one synchronisation old: counted apart
            }
        }
        FakeStatus(a, c);
        tSimNet_VhclElm &own = a->Vhcl[i];
        if (publish) {
            own.CycleUse = VKCJob_SimNet_DoJob_GetNext(a->SimIn);
            own.Fr1.t_0[0] = static_cast<double>(a->CycleCtr);
        } else if (c->State == SCState_StartLastCycle || c->NextState == SCState_StartLastCycle) {
            own.CycleUse = 0;
            own.Fr1.t_0[0] = -1;
        }
        a->StatusChanged = 1;
        if (i == 2) {
            const tSimNetCoreView v = c->view();
            SimNetSM_WriteSim(a, &v);
        }
    };
    for (int i = 0; i < 300 && !(r[0]->State == SimNet_State_Idle && r[2]->State == SimNet_State_Idle); i++) {
        step(2, 0);
        step(1, 0);
        step(0, 0);
        usleep(100);
    }
    ASSERT_EQ(r[0]->State, SimNet_State_Idle);
    ASSERT_EQ(r[2]->State, SimNet_State_Idle);
    runToItsEnd(r, core, n, 20, runCycles, step);

    const std::vector<int> run{SimNet_State_Init,     SimNet_State_Idle, SimNet_State_StartSim,
                               SimNet_State_Simulate, SimNet_State_End,  SimNet_State_Idle};
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(r[i]->AppStr);
        EXPECT_EQ(seen[i].states, run);
        EXPECT_EQ(seen[i].badData, 0);
        EXPECT_GT(seen[i].dataChecks, 0);
        if (i > 0) {
            EXPECT_EQ(core[i].starts, 1);
            EXPECT_LE(std::abs(core[i].simCycles - core[0].simCycles), static_cast<int>(dt) + 1);
            // Behind the gateway, the master's data of a synchronisation are in the area before
            // 02 is released: never old.
            EXPECT_EQ(seen[i].badTime, 0);
        }
    }
    EXPECT_EQ(core[0].simCycles, runCycles);
    // The master sees both others every synchronisation; 02's data may be one synchronisation
    // old when its status advanced before its data were written (the old-data count allows it).
    EXPECT_EQ(seen[0].dataChecks, 2 * ((runCycles - 1 - static_cast<int>(tStart)) / static_cast<int>(dt)));
    EXPECT_LE(seen[0].badTime, seen[0].dataChecks / 2);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    LogOutputHook = nullptr;
    for (int i = n; i-- > 0;) {
        SM_SimNet_Cleanup(r[i]->ShM);
        SimNetUDP_Delete(r[i]->UDP);
        SimNet_MsgQueue_Delete(&r[i]->Queue);
        VKCJob_SimNet_Delete(r[i]->SimIn);
        VKCJob_SimNet_Delete(r[i]->SimOut);
    }
}

// Two PCs, one of them with an area of three applications: the master alone at 127.0.0.1 and at
// 127.0.0.2 the gateway 01 with 02 and 03 behind it over its area; or the master at 127.0.0.1
// with 01 and 02 over its area and 03 alone at 127.0.0.2. In the first simulated cycle every
// application places every other car at its start, whichever runs late: those over an area
// read the start data sets in the start's last cycle and the area's owner releases them into
// the first one only when all of its PC have (a read in the first cycle met the next data set
// of one that ran ahead); the owner takes no message in that cycle.
TEST(SimNetGateway, TheFirstCycleSeesEveryOtherCarAtItsStartWhoeverRunsAhead)
{
    constexpr int n = 4;
    const struct {
        const char *what;
        const char *ip[n];
        int mode[n];
    } layouts[] = {
        {"behind a gateway",
         {"127.0.0.1", "127.0.0.2", "127.0.0.2", "127.0.0.2"},
         {SimNet_Mode_Eth, SimNet_Mode_ShMEth, SimNet_Mode_ShM, SimNet_Mode_ShM}},
        {"beside the master",
         {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.2"},
         {SimNet_Mode_ShMEth, SimNet_Mode_ShM, SimNet_Mode_ShM, SimNet_Mode_Eth}},
    };
    for (const auto &l : layouts) {
        for (int late = 0; late < n; late++) {
            SCOPED_TRACE(std::string(l.what) + ": application " + std::to_string(late) +
                         " runs late");
            int port[n];
            for (int i = 0; i < n; i++)
                port[i] = l.mode[i] == SimNet_Mode_ShM ? 0 : freeDatagramPort();
            std::unique_ptr<tSimNetRec> r[n];
            FakeCore core[n];
            double seen[n][n] = {};
            const std::string area =
                "VtxGateFirst-" + std::to_string(getpid()) + "-" + std::to_string(late);
            int owner = -1;
            for (int i = 0; i < n; i++) {
                r[i] = std::make_unique<tSimNetRec>();
                tSimNetRec &a = *r[i];
                a.AppType = i == 0 ? SimNet_AppType_Master : SimNet_AppType_Slave;
                a.AppID = static_cast<unsigned>(i);
                a.nEgoVhcls = n;
                a.Mode = l.mode[i];
                a.CycleCtr = -1;
                a.LastStartCycle = -1;
                snprintf(a.AppStr, sizeof a.AppStr, "SimNet%02d", i);
                for (int k = 0; k < n; k++) {
                    snprintf(a.App[k].Name, sizeof a.App[k].Name, "SimNet%02d", k);
                    snprintf(a.App[k].IP, sizeof a.App[k].IP, "%s", l.ip[k]);
                    a.App[k].Port = port[k];
                    a.App[k].Info.NextState = SCState_Unknown;
                }
                if (l.mode[i] == SimNet_Mode_ShMEth) owner = i;
                if (l.mode[i] != SimNet_Mode_ShM) {
                    // The master talks to the other PC's gateway, the gateway to the master.
                    const int o = i == 0 ? (l.mode[3] == SimNet_Mode_Eth ? 3 : 1) : 0;
                    a.UDP = SimNetUDP_New(a.AppStr, l.ip[i], port[i], nullptr, nullptr);
                    ASSERT_NE(a.UDP, nullptr);
                    ASSERT_EQ(SimNetUDP_AllowPeer(a.UDP, l.ip[o], port[o], o), 0);
                    ASSERT_EQ(SimNetUDP_AddDest(a.UDP, l.ip[o], port[o]), 0);
                    a.Plan.nSend = 1;
                    a.Plan.SendTo[0] = o;
                    ASSERT_EQ(SimNet_MsgQueue_Init(&a.Queue, 16, SIMNET_MSG_MAX), 1);
                }
                a.SimIn = VKCJob_SimNet_Create("Sim_In");
                a.SimOut = VKCJob_SimNet_Create("Sim_Out");
                VKCJob_SimNet_InitPair(a.SimIn, a.SimOut, tStart, dt);
            }
            int32_t prim = SIMNET_SM_PRIM_BASE + n, all = 0, elm = SIMNET_SM_ELM, nElm = n,
                    first = 0;
            ASSERT_EQ(SM_SimNet_Init(&r[owner]->ShM, area.c_str(), r[owner]->AppStr,
                                     SM_Type_Creator, &prim, &all, &elm, &nElm, 1, &first),
                      0);
            for (int i = 0, e = 1; i < n; i++) {
                if (l.mode[i] != SimNet_Mode_ShM) continue;
                ASSERT_EQ(SM_SimNet_Init(&r[i]->ShM, area.c_str(), r[i]->AppStr, SM_Type_Opener,
                                         &prim, &all, &elm, &nElm, 1, &first),
                          e++); // the element it claimed
            }
            LogCatch::startCounted();
            gateLate = late;

            // One cycle of application i with its input step, the own data set of the start's
            // last cycle and of the cycles Sim_Out is due in, and its publication: those over an
            // area write it there, a slave alone on its PC sends it (in the start's last cycle,
            // when Sim_Out is due, out of the run when its status changed); the master and a
            // gateway send from their synchronisation.
            auto step = [&](int i, int endAfter) {
                tSimNetRec *a = r[i].get();
                FakeCore *c = &core[i];
                const bool publish = FakeCycle(a, c, endAfter, gateIn);
                if (c->State == SCState_Simulate && a->CycleCtr == 0)
                    for (int k = 0; k < n; k++) seen[i][k] = a->Vhcl[k].Fr1.t_0[0];
                const tSimNet_AppInfo before = a->App[i].Info;
                FakeStatus(a, c);
                const bool last =
                    c->State == SCState_StartLastCycle || c->NextState == SCState_StartLastCycle;
                if (last || publish) {
                    tSimNet_VhclElm &v = a->Vhcl[i];
                    v.Fr1.t_0[0] =
                        gateX0[i] +
                        (c->State == SCState_Simulate ? gateV * (c->Time + c->DeltaT) : 0);
                    v.CycleUse =
                        c->State == SCState_Simulate ? VKCJob_SimNet_DoJob_GetNext(a->SimIn) : 0;
                }
                a->StatusChanged = 1;
                const tSimNetCoreView v = c->view();
                const bool changed = before.State != c->State || before.NextState != c->NextState;
                if (a->Mode == SimNet_Mode_ShM)
                    SimNetSM_WriteSim(a, &v);
                else if (a->Mode == SimNet_Mode_Eth && i != 0 &&
                         (publish || last ||
                          (c->State != SCState_Simulate && (changed || c->CycleNo % 100 == 0))))
                    SimNetUDP_SendOwn(a, &v);
            };
            for (int i = 0;
                 i < 300 &&
                 !(r[0]->State == SimNet_State_Idle && r[1]->State == SimNet_State_Idle &&
                   r[2]->State == SimNet_State_Idle && r[3]->State == SimNet_State_Idle);
                 i++) {
                for (int k = n; k-- > 0;) step(k, 0);
                usleep(100);
            }
            ASSERT_EQ(r[0]->State, SimNet_State_Idle);
            // Each holds a stale position of every other car from an earlier run until it reads.
            for (int i = 0; i < n; i++)
                for (int k = 0; k < n; k++) r[i]->Vhcl[k].Fr1.t_0[0] = k == i ? gateX0[k] : -1;
            runToItsEnd(r, core, n, 10, 40, step);
            for (int i = 0; i < n; i++) {
                for (int k = 0; k < n; k++) {
                    if (k == i) continue;
                    EXPECT_EQ(seen[i][k], gateX0[k]) << "application " << i << " sees car " << k;
                }
            }
            for (int i = 1; i < n; i++) {
                EXPECT_EQ(core[i].starts, 1) << i;
            }
            EXPECT_EQ(core[0].simCycles, 40);
            EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
            LogOutputHook = nullptr;
            for (int i = n; i-- > 0;) {
                SM_SimNet_Cleanup(r[i]->ShM);
                SimNetUDP_Delete(r[i]->UDP);
                SimNet_MsgQueue_Delete(&r[i]->Queue);
                VKCJob_SimNet_Delete(r[i]->SimIn);
                VKCJob_SimNet_Delete(r[i]->SimOut);
            }
        }
    }
    gateLate = -1;
}

// At the end of a run the master waits for the others' end flags (their results are stored); over
// UDP the flag comes with the slave's end message, and the wait ends when it arrives.
TEST(SimNetUDPEnd, TheMastersWaitForTheEndFlagsEndsWithTheSlavesEndMessage)
{
    const int pm = freeDatagramPort(), ps = freeDatagramPort();
    SimNet_ScanCmdLine(nullptr, nullptr);
    SimNet.AppType = SimNet_AppType_Master;
    SimNet.Mode = SimNet_Mode_Eth;
    SimNet.nEgoVhcls = 2;
    SimNet.State = SimNet_State_End;
    SimNet.SimParams.TestRun.Cfg = 2;
    SimNet.SimParams.nApps = 2;
    SimNet.Roles[0] = SimNet.Roles[1] = 1;
    SimNet.EndTimeout = 5;
    snprintf(SimNet.AppStr, sizeof SimNet.AppStr, "SimNet00");
    SimNet.UDP = SimNetUDP_New("SimNet00", "127.0.0.1", pm, nullptr, nullptr);
    ASSERT_NE(SimNet.UDP, nullptr);
    SimNetUDP_AllowPeer(SimNet.UDP, "127.0.0.2", ps);

    auto s = std::make_unique<tSimNetRec>();
    s->AppType = SimNet_AppType_Slave;
    s->AppID = 1;
    s->nEgoVhcls = 2;
    s->Mode = SimNet_Mode_Eth;
    s->State = SimNet_State_End;
    snprintf(s->AppStr, sizeof s->AppStr, "SimNet01");
    s->UDP = SimNetUDP_New("SimNet01", "127.0.0.2", ps, nullptr, nullptr);
    ASSERT_NE(s->UDP, nullptr);
    SimNetUDP_AddDest(s->UDP, "127.0.0.1", pm);
    s->Plan.nSend = 1;
    s->Plan.SendTo[0] = 0;
    s->App[1].Info.EndFlag = 1;
    const tSimNetCoreView v{SCState_EndLastCycle, SCState_Idle, 0, 0.001, 7};
    ASSERT_EQ(SimNetUDP_SendOwn(s.get(), &v), 1);

    const auto t0 = std::chrono::steady_clock::now();
    SimNet_TestRun_End();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(waited, 2.5); // not the 5 s of its time-out
    EXPECT_EQ(SimNet.App[1].Info.EndFlag, 1);
    EXPECT_EQ(SimNet.App[0].Info.EndFlag, 0); // the master's own, cleared when it stops waiting
    SimNetUDP_Delete(s->UDP);
    SimNetUDP_Delete(SimNet.UDP);
    SimNet_ScanCmdLine(nullptr, nullptr);
}

} // namespace
