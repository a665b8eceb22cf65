// The distributed simulation's data in the shared-memory area: the master's state, time and
// start data to the slaves, the slaves' statuses and vehicles to the master, the master's
// traffic to the slaves, and what the area holds checked before it is used.

#include "cosim/simnet/SimNet_Internal.h"
#include "core/rt/SimCore.h"
#include "cosim/simnet/SimNetShM.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The core as the program's globals have it, for the writer.
const tSimNetCoreView *simCoreView()
{
    // Static, so that the returned pointer stays valid after the call. Every call overwrites the
    // same view, so an earlier pointer shows the newer values too.
    static tSimNetCoreView v;
    // Assigned apart from the declaration: an initializer of a static would run once and freeze
    // the first state. Callers fetch the view again after changing SimCore.
    v = tSimNetCoreView{SimCore.State, SimCore.NextState, SimCore.Time, SimCore.DeltaT, SimCore.CycleNo};
    return &v;
}

constexpr int nApps = 3;

// Puts a master and two slaves into one process, each with its own record and its own handle to
// the same area. What one record shows of another can therefore have come through the area alone,
// unless a test copies it.
class SimNetShMDataTest : public ::testing::Test {
  protected:
    std::unique_ptr<tSimNetRec> m = std::make_unique<tSimNetRec>(), s1 = std::make_unique<tSimNetRec>(),
                                s2 = std::make_unique<tSimNetRec>();
    void SetUp() override
    {
        static int k;
        // The process number keeps parallel runs apart, the counter the tests within one run.
        const std::string name = "VtxShMData-" + std::to_string(getpid()) + "-" + std::to_string(++k);
        int32_t prim = SIMNET_SM_PRIM_BASE + nApps, all = 0, elm = SIMNET_SM_ELM, n = nApps, first = 0;
        // The creator has to come first, as an opener finds nothing to attach to before it. The
        // results 0, 1 and 2 are the client indices and match the AppID values set below.
        ASSERT_EQ(SM_SimNet_Init(&m->ShM, name.c_str(), "SimNet00", SM_Type_Creator, &prim, &all, &elm, &n, 1, &first), 0);
        ASSERT_EQ(SM_SimNet_Init(&s1->ShM, name.c_str(), "SimNet01", SM_Type_Opener, &prim, &all, &elm, &n, 1, &first), 1);
        ASSERT_EQ(SM_SimNet_Init(&s2->ShM, name.c_str(), "SimNet02", SM_Type_Opener, &prim, &all, &elm, &n, 1, &first), 2);
        tSimNetRec *recs[] = {m.get(), s1.get(), s2.get()};
        for (int i = 0; i < nApps; i++) {
            tSimNetRec &r = *recs[i];
            r.AppType = i == 0 ? SimNet_AppType_Master : SimNet_AppType_Slave;
            r.AppID = static_cast<unsigned>(i);
            r.nEgoVhcls = nApps;
            r.Mode = SimNet_Mode_ShM;
            r.CycleCtr = -1;
            snprintf(r.AppStr, sizeof r.AppStr, "SimNet%02d", i);
            for (int j = 0; j < nApps; j++) {
                // A record knows its own name and leaves the others empty, so a name that turns up
                // at the master later was really read from the area.
                snprintf(r.App[j].Name, sizeof r.App[j].Name, "%s", j == i ? r.AppStr : "");
                r.Vhcl[j].TrfIdx = -1;
            }
        }
        // SimCore is global to the program; each test starts from Idle, whatever ran before.
        SimCore.State = SCState_Idle;
        SimCore.NextState = SCState_Idle;
        LogCatch::start();
    }
    void TearDown() override
    {
        // The openers leave before the creator, whose clean-up takes the area's name away.
        SM_SimNet_Cleanup(s2->ShM);
        SM_SimNet_Cleanup(s1->ShM);
        SM_SimNet_Cleanup(m->ShM);
        SimCore.State = SCState_Idle;
        SimCore.NextState = SCState_Idle;
        // Takes the global log hook out again, so that later tests do not run with it.
        LogOutputHook = nullptr;
    }
    // Start data that pass the slave's checks, so that a refusal test can spoil one property at a
    // time and know the cause.
    static tSimNet_SimParams validParams()
    {
        tSimNet_SimParams p{};
        p.nApps = 2;
        p.nTrf = 2;
        p.nTL = 1;
        p.nRoles = 2;
        snprintf(p.TestRun.Start1, sizeof p.TestRun.Start1, "%s", "vtx");
        snprintf(p.TestRun.Start2, sizeof p.TestRun.Start2, "%s", "./TestRun/SimNetPair");
        snprintf(p.TestRun.Name, sizeof p.TestRun.Name, "%s", "SimNetPair");
        p.TestRun.Cfg = 2;
        p.Kp = 2000;
        p.Kv = 50;
        p.K_Filter = 0.01;
        p.tStart = 1;
        p.dt = 10;
        p.StartCycleNo = 4711;
        // The key takes 24 characters and a zero byte, the value 1 and a zero byte: 27 in all. The
        // split literal keeps \0 and 1 from merging into one octal character.
        memcpy(p.KVals, "SimNet.KeyValue.Global.x\0" "1\0", 27);
        p.nKVals = 27;
        return p;
    }
    // The master releases a start with these start data.
    void release(const tSimNet_SimParams &p)
    {
        // Roles[2] stays 0, which makes application 2 the one that is left out of the start.
        m->Roles[0] = m->Roles[1] = 1;
        m->SimParams = p;
        // The pending handshake lets the following write publish the start data; the write sets it
        // back to 0.
        m->StartHandshake = 2;
        m->State = SimNet_State_StartSim;
        SimNetSM_WriteSync(m.get(), 1);
    }
};

TEST_F(SimNetShMDataTest, StartDataReachTheSlavesWithARoleOncePerStart)
{
    const tSimNet_SimParams p = validParams();
    release(p);
    EXPECT_EQ(m->StartHandshake, 0);
    SimNetSM_ReadStateTime(s1.get());
    EXPECT_EQ(s1->State, SimNet_State_StartSim);
    EXPECT_EQ(s1->Roles[0], 1);
    EXPECT_EQ(s1->Roles[1], 1);
    EXPECT_EQ(s1->Roles[2], 0);
    // Compares raw bytes, so the unused rest of the text fields counts as well; validParams zeroes
    // it.
    EXPECT_EQ(memcmp(&s1->SimParams, &p, sizeof p), 0);
    EXPECT_EQ(s1->StartDataRead, 1);

    // Without a role the start data are not taken: the application stays idle.
    s2->Debug = 1;
    SimNetSM_ReadStateTime(s2.get());
    // The released value is 10, so 0 shows that nothing was copied.
    EXPECT_EQ(s2->SimParams.dt, 0u);
    const auto infos = LogCatch::take(LogKind_Info, false);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_NE(infos[0].find("SimNet02: Application has no role in current Test Run and will stay in state 'Idle'.\n"),
              std::string::npos);

    // Within the same start a second read takes nothing new.
    tSimNet_SimParams p2 = p;
    p2.dt = 20;
    // The area now holds dt 20, but StartDataRead is still 1 in s1, which therefore keeps its 10.
    release(p2);
    SimNetSM_ReadStateTime(s1.get());
    EXPECT_EQ(s1->SimParams.dt, 10u);

    // The time travels only while simulating.
    m->State = SimNet_State_Simulate;
    m->Time = 1.25;
    SimNetSM_WriteSync(m.get(), 1);
    SimNetSM_ReadStateTime(s1.get());
    EXPECT_EQ(s1->State, SimNet_State_Simulate);
    EXPECT_EQ(s1->Time, 1.25);
    m->State = SimNet_State_End;
    // A time the slave must not take over: after the state End it still shows 1.25.
    m->Time = 9;
    SimNetSM_WriteSync(m.get(), 1);
    SimNetSM_ReadStateTime(s1.get());
    EXPECT_EQ(s1->State, SimNet_State_End);
    EXPECT_EQ(s1->Time, 1.25);
    // An unchanged state is not written again.
    m->State = SimNet_State_Idle;
    // The record already says Idle, but with 0 as second argument nothing of it reaches the area,
    // and the slave goes on reading End.
    SimNetSM_WriteSync(m.get(), 0);
    SimNetSM_ReadStateTime(s1.get());
    EXPECT_EQ(s1->State, SimNet_State_End);
}

// Start data are outside input: what does not hold starts nothing.
TEST_F(SimNetShMDataTest, StartDataThatDoNotHoldAreRefused)
{
    // The text in why serves as trace and as the part of the message that names the refused item.
    // nApps + 1 is 4, more than the area's three elements; tStart 11 lies one above the dt of 10;
    // the memset cases leave a text without its terminating zero.
    const struct {
        const char *why;
        void (*spoil)(tSimNet_SimParams &);
    } cases[] = {
        {"Sync.dt", [](tSimNet_SimParams &p) { p.dt = 0; }},
        {"Sync.dt", [](tSimNet_SimParams &p) { p.dt = 101; }},
        {"Sync.tStart", [](tSimNet_SimParams &p) { p.tStart = 11; }},
        {"number of applications", [](tSimNet_SimParams &p) { p.nApps = nApps + 1; }},
        {"number of traffic objects", [](tSimNet_SimParams &p) { p.nTrf = 301; }},
        {"number of traffic lights", [](tSimNet_SimParams &p) { p.nTL = -1; }},
        {"key values", [](tSimNet_SimParams &p) { p.nKVals = 2000; }},
        {"key values", [](tSimNet_SimParams &p) { p.KVals[p.nKVals - 1] = 'x'; }},
        {"test-run name", [](tSimNet_SimParams &p) { memset(p.TestRun.Name, 'x', sizeof p.TestRun.Name); }},
        {"result path", [](tSimNet_SimParams &p) { memset(p.ResultPath, 'r', sizeof p.ResultPath); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        tSimNet_SimParams p = validParams();
        c.spoil(p);
        release(p);
        // A slave that has already read its start data skips them, so the mark is cleared for each
        // case.
        s1->StartDataRead = 0;
        // Emptied, so that a dt of 0 afterwards proves that the refused data were not copied.
        s1->SimParams = tSimNet_SimParams{};
        SimNetMsgs_Clear(&s1->Msgs);
        SimNetSM_ReadStateTime(s1.get());
        // The master released role 1 for this slave; the refusal withdraws it in the slave's own
        // record.
        EXPECT_EQ(s1->Roles[1], 0);
        EXPECT_EQ(s1->SimParams.dt, 0u);
        ASSERT_EQ(s1->Msgs.n, 1);
        EXPECT_NE(std::string(s1->Msgs.m[0].text).find(std::string("SimNet01: Invalid start data of the master: ") + c.why),
                  std::string::npos)
            << s1->Msgs.m[0].text;
    }
}

TEST_F(SimNetShMDataTest, StatusesAndVehiclesOfTheSlavesReachTheMaster)
{
    SimCore.State = SCState_Simulate;
    m->State = SimNet_State_Simulate;
    // A slave fills the entries at its own AppID, here 1, in Vhcl, Tr and App. The reference stays
    // in use further down to change the data between writes.
    tSimNet_VhclElm &v = s1->Vhcl[1];
    v.Fr1.t_0[0] = 1;
    v.Fr1.t_0[1] = 2;
    v.Fr1.t_0[2] = 3;
    v.Fr1.rv_zyx[2] = 0.1;
    v.CycleUse = 11;
    v.TrfIdx = 1;
    v.nTrailer = 1;
    s1->Tr[1][0].Fr1.t_0[0] = -5;
    s1->Tr[1][0].FrontDist = 4.5;
    s1->Tr[1][1].FrontDist = 99; // no second trailer: not published
    s1->App[1].Info.CycleNo = 100;
    s1->App[1].Info.Time = 0.1;
    SimNetSM_WriteSim(s1.get(), simCoreView());

    // Returns 1 when a slave's status has moved on since the last read and 0 when none has.
    // Raising CycleNo from 100 to 101 is enough, with the time unchanged.
    EXPECT_EQ(SimNetSM_ReadAppData(m.get()), 1);
    EXPECT_STREQ(m->App[1].Name, "SimNet01");
    EXPECT_EQ(m->App[1].Info.CycleNo, 100u);
    EXPECT_EQ(m->App[1].Info.Time, 0.1);
    // The test never set this field in s1; it is filled in on the way to the master.
    EXPECT_EQ(m->App[1].Info.AppID, 1);
    EXPECT_EQ(SimNetSM_ReadAppData(m.get()), 0); // nobody advanced
    s1->App[1].Info.CycleNo = 101;
    SimNetSM_WriteSim(s1.get(), simCoreView());
    EXPECT_EQ(SimNetSM_ReadAppData(m.get()), 1);

    // The master's record still holds CycleUse 0, so counter 10 lets the read through, and the
    // record then holds 11.
    m->CycleCtr = 10;
    SimNetSM_ReadVhclData(m.get());
    EXPECT_EQ(m->Vhcl[1].Fr1.t_0[2], 3);
    EXPECT_EQ(m->Vhcl[1].Fr1.rv_zyx[2], 0.1);
    EXPECT_EQ(m->Vhcl[1].CycleUse, 11);
    EXPECT_EQ(m->Vhcl[1].nTrailer, 1);
    EXPECT_EQ(m->Tr[1][0].Fr1.t_0[0], -5);
    EXPECT_EQ(m->Tr[1][0].FrontDist, 4.5);
    EXPECT_EQ(m->Tr[1][1].FrontDist, 0);
    EXPECT_EQ(m->Vhcl[2].nTrailer, 0); // application 2 never wrote

    // Data held for a later cycle are not read again; older ones are.
    v.Fr1.t_0[0] = 9;
    SimNetSM_WriteSim(s1.get(), simCoreView());
    // Counter 10 lies before the held cycle 11, so the new 9 is not fetched and 1 stays. With the
    // counter at 12 the same call fetches it.
    SimNetSM_ReadVhclData(m.get());
    EXPECT_EQ(m->Vhcl[1].Fr1.t_0[0], 1);
    m->CycleCtr = 12;
    SimNetSM_ReadVhclData(m.get());
    EXPECT_EQ(m->Vhcl[1].Fr1.t_0[0], 9);

    // A trailer count beyond the two elements would size a copy past them: refused, the record
    // keeps its content.
    const int32_t seven = 7;
    // Writes the count straight into element 1 at offset 1400 + 292 = 1692, past the slave's
    // regular writer, which would publish the record's own count of 1.
    ASSERT_EQ(SM_SimNet_SecSetElmByID(s1->ShM, &seven, 1, 4, 1400 + 292, 1), 0);
    // Beyond the held cycle 11, so that the read really looks at the damaged element instead of
    // skipping it.
    m->CycleCtr = 20;
    SimNetSM_ReadVhclData(m.get());
    EXPECT_EQ(m->Vhcl[1].nTrailer, 1);
    EXPECT_EQ(m->Vhcl[1].Fr1.t_0[0], 9);
    // The messages were not cleared during this test, so a count of 1 also shows that the earlier
    // reads reported nothing.
    ASSERT_EQ(m->Msgs.n, 1);
    EXPECT_STREQ(m->Msgs.m[0].text, "SimNet00: Invalid shared memory record of application 1: trailer count (7)!");
}

TEST_F(SimNetShMDataTest, TheMastersVehicleAndTrafficReachTheSlaves)
{
    SimCore.State = SCState_StartSim;
    SimCore.NextState = SCState_StartLastCycle; // the start's last cycle publishes as well
    m->SimParams = validParams();
    // Both sides hold the same counts, nTrf 2 and nTL 1, which bound what is exchanged below.
    s1->SimParams = validParams();
    m->Vhcl[0].Fr1.v_0[0] = 80 / 3.6;
    m->Vhcl[0].CycleUse = 1;
    // Fills one entry more than nTrf allows; the third, with TrfIdx -1 and position 30, must not
    // arrive.
    for (int i = 0; i < 3; i++) {
        m->Trf[i].TrfIdx = i == 2 ? -1 : 5 + i;
        m->Trf[i].Fr1.t_0[1] = 10.0 * (i + 1);
    }
    m->Trf[0].CycleUse = 1;
    m->TL[0] = {2, 1, 3.5};
    m->TL[1] = {9, 9, 9};
    m->Debug = 8; // the write's line
    m->State = SimNet_State_StartSim;
    m->Time = 0.25;
    // Drops the lines caught so far, so that the one line counted below comes from this write.
    LogCatch::take(LogKind_Info, false);
    SimNetSM_WriteSim(m.get(), simCoreView());
    m->Debug = 0;
    const auto lines = LogCatch::take(LogKind_Info, false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("SM_SecSetElmByID, AppStr = SimNet00, SCState = "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(", SimNet State = StartSim, NextSCState = "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(", SimNet Time = 0.250000\n"), std::string::npos) << lines[0];

    // Raised from the fixture's -1 to the CycleUse 0 that the slave's record holds, which is
    // enough for the first read.
    s1->CycleCtr = 0;
    SimNetSM_ReadVhclData(s1.get());
    EXPECT_DOUBLE_EQ(s1->Vhcl[0].Fr1.v_0[0], 80 / 3.6);
    EXPECT_EQ(s1->Trf[0].TrfIdx, 5);
    EXPECT_EQ(s1->Trf[1].Fr1.t_0[1], 20);
    EXPECT_EQ(s1->Trf[0].CycleUse, 1);
    // 0 is what the slave's record started with; -1 would mean that the master's third entry had
    // come across.
    EXPECT_EQ(s1->Trf[2].TrfIdx, 0); // beyond nTrf: not published
    EXPECT_EQ(s1->TL[0].Mode, 2);
    EXPECT_EQ(s1->TL[0].tRemain, 3.5);
    EXPECT_EQ(s1->TL[1].Mode, 0); // beyond nTL
    EXPECT_TRUE(LogCatch::take(LogKind_Warn, false).empty());
}

} // namespace
