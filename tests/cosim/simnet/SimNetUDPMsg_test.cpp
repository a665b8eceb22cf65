// The UDP messages of the distributed simulation composed by one application and taken in by
// another, as the two would across two PCs; what does not hold is refused and changes nothing.

#include "cosim/simnet/SimNet_Internal.h"
#include "core/rt/SimCore.h"
#include "cosim/simnet/VKCJob_SimNet.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class SimNetUDPMsgTest : public ::testing::Test {
  protected:
    std::unique_ptr<tSimNetRec> m = std::make_unique<tSimNetRec>(), s = std::make_unique<tSimNetRec>();
    std::vector<uint8_t> buf = std::vector<uint8_t>(SIMNET_MSG_MAX);
    tSimNetCoreView core{SCState_Idle, SCState_Idle, 0, 0.001, 0}; // both cores, as they see themselves
    void SetUp() override
    {
        tSimNetRec *recs[] = {m.get(), s.get()};
        for (int i = 0; i < 2; i++) {
            tSimNetRec &r = *recs[i];
            r.AppType = i == 0 ? SimNet_AppType_Master : SimNet_AppType_Slave;
            r.AppID = static_cast<unsigned>(i);
            r.nEgoVhcls = 3;
            r.Mode = SimNet_Mode_Eth;
            snprintf(r.AppStr, sizeof r.AppStr, "SimNet%02d", i);
            r.SimParams.nApps = 2;
            r.SimParams.nTrf = 2;
            r.SimParams.nTL = 1;
            r.SimParams.dt = 10;
            r.SimParams.tStart = 1;
        }
    }
    int send(tSimNetRec *from, tSimNetRec *to)
    {
        const int len = SimNetUDP_Compose(from, &core, buf.data(), buf.size());
        EXPECT_GT(len, 0);
        return SimNetUDP_Interpret(to, &core, buf.data(), static_cast<size_t>(len));
    }
};

TEST_F(SimNetUDPMsgTest, TheMastersDataReachTheSlave)
{
    s->Roles[1] = 1; // the slave takes part in the run
    m->State = SimNet_State_Simulate;
    m->Time = 2.5;
    m->Vhcl[0].Fr1.t_0[0] = 12;
    m->Vhcl[0].CycleUse = 21;
    m->Vhcl[0].nTrailer = 2;
    m->Tr[0][1].Fr1.t_0[0] = -3;
    m->Vhcl[1].Fr1.t_0[0] = 99; // the slave's own: not taken back
    m->Trf[1].TrfIdx = 7;
    m->Trf[1].Fr1.v_0[0] = 13.9;
    m->TL[0] = {1, 2, 3.5};
    const int len = SimNetUDP_Compose(m.get(), &core, buf.data(), buf.size());
    // Header, state, time, two vehicles (the master's with two trailers), two objects, a light.
    EXPECT_EQ(len, 56 + (304 + 2 * 160) + 304 + 2 * 160 + 16);
    int32_t id;
    memcpy(&id, &buf[32], 4);
    EXPECT_EQ(id, SimNet_Msg_M2S_Simulate);
    int64_t cycleUse;
    memcpy(&cycleUse, &buf[8], 8);
    EXPECT_EQ(cycleUse, 21);
    s->Vhcl[1].Fr1.t_0[0] = 5;
    ASSERT_EQ(SimNetUDP_Interpret(s.get(), &core, buf.data(), static_cast<size_t>(len)), SimNet_Msg_M2S_Simulate);
    EXPECT_EQ(s->State, SimNet_State_Simulate);
    EXPECT_EQ(s->Time, 2.5);
    EXPECT_EQ(s->Vhcl[0].Fr1.t_0[0], 12);
    EXPECT_EQ(s->Vhcl[0].CycleUse, 21);
    EXPECT_EQ(s->Tr[0][1].Fr1.t_0[0], -3);
    EXPECT_EQ(s->Vhcl[1].Fr1.t_0[0], 5);
    EXPECT_EQ(s->Trf[1].TrfIdx, 7);
    EXPECT_EQ(s->Trf[1].Fr1.v_0[0], 13.9);
    EXPECT_EQ(s->TL[0].tRemain, 3.5);
}

TEST_F(SimNetUDPMsgTest, TheSlavesStatusAndVehicleReachTheMaster)
{
    s->State = SimNet_State_Simulate;
    s->App[1].Info.CycleNo = 400;
    s->App[1].Info.Time = 0.4;
    s->Vhcl[1].Fr1.t_0[1] = 3.5;
    s->Vhcl[1].nTrailer = 1;
    s->Tr[1][0].FrontDist = 4.2;
    s->Vhcl[0].Fr1.t_0[1] = 77; // the master's own: not taken back
    ASSERT_EQ(send(s.get(), m.get()), SimNet_Msg_S2M_Simulate);
    EXPECT_EQ(m->App[1].Info.CycleNo, 400u);
    EXPECT_EQ(m->App[1].Info.Time, 0.4);
    EXPECT_STREQ(m->App[1].Name, "SimNet01");
    EXPECT_EQ(m->Vhcl[1].Fr1.t_0[1], 3.5);
    EXPECT_EQ(m->Vhcl[1].AppID, 1);
    EXPECT_EQ(m->Tr[1][0].FrontDist, 4.2);
    EXPECT_EQ(m->Vhcl[0].Fr1.t_0[1], 0);

    // Out of the simulation a slave sends its status only; the clean-up message clears it.
    s->State = SimNet_State_Idle;
    s->App[1].Info.NextState = SCState_Idle;
    EXPECT_EQ(send(s.get(), m.get()), SimNet_Msg_S2M_Idle);
    EXPECT_EQ(m->App[1].Info.NextState, SCState_Idle);
    s->State = SimNet_State_Shutdown;
    EXPECT_EQ(send(s.get(), m.get()), SimNet_Msg_Cleanup);
    EXPECT_EQ(m->App[1].Info.CycleNo, 0u);
}

TEST_F(SimNetUDPMsgTest, StartDataReachAnIdleSlaveWithARoleOnce)
{
    m->State = SimNet_State_StartSim;
    m->Roles[0] = m->Roles[1] = 1;
    m->SimParams.StartCycleNo = 1234;
    snprintf(m->SimParams.TestRun.Name, sizeof m->SimParams.TestRun.Name, "SimNetPair");
    const int len = SimNetUDP_Compose(m.get(), &core, buf.data(), buf.size());
    EXPECT_EQ(len, 3280 + 3);
    ASSERT_EQ(SimNetUDP_Interpret(s.get(), &core, buf.data(), static_cast<size_t>(len)), SimNet_Msg_M2S_StartSim);
    EXPECT_EQ(s->State, SimNet_State_StartSim);
    EXPECT_EQ(s->SimParams.StartCycleNo, 1234u);
    EXPECT_STREQ(s->SimParams.TestRun.Name, "SimNetPair");
    // Taken once per start.
    m->SimParams.StartCycleNo = 99;
    send(m.get(), s.get());
    EXPECT_EQ(s->SimParams.StartCycleNo, 1234u);

    // Start data that do not hold are refused; the slave keeps out of the run.
    s->StartDataRead = 0;
    m->SimParams.nKVals = 5;
    m->SimParams.KVals[4] = 'x'; // no terminator at the list end
    send(m.get(), s.get());
    EXPECT_EQ(s->Roles[1], 0);
    EXPECT_EQ(s->SimParams.StartCycleNo, 1234u);
    EXPECT_EQ(s->Msgs.n, 1);
}

// Outside input: a count or number that does not hold refuses the whole message.
TEST_F(SimNetUDPMsgTest, AMessageThatDoesNotHoldChangesNothing)
{
    s->State = SimNet_State_Simulate;
    s->Vhcl[1].Fr1.t_0[0] = 42;
    const int len = SimNetUDP_Compose(s.get(), &core, buf.data(), buf.size());
    const struct {
        const char *what;
        size_t off;
        int32_t value;
    } spoils[] = {
        {"trailer count", 48 + 32 + 292, 3},
        {"vehicle's application number", 48 + 32 + 296, 5},
        {"status record's application number", 48 + 12, -1},
        {"count of status records", 44, 4},
        {"sender", 0, 100},
    };
    for (const auto &sp : spoils) {
        SCOPED_TRACE(sp.what);
        std::vector<uint8_t> bad(buf.begin(), buf.begin() + len);
        memcpy(&bad[sp.off], &sp.value, 4);
        SimNetMsgs_Clear(&m->Msgs);
        EXPECT_EQ(SimNetUDP_Interpret(m.get(), &core, bad.data(), bad.size()), -1);
        EXPECT_EQ(m->Vhcl[1].Fr1.t_0[0], 0);
        EXPECT_EQ(m->Msgs.n, 1);
    }
    // Cut short: refused as well.
    EXPECT_EQ(SimNetUDP_Interpret(m.get(), &core, buf.data(), static_cast<size_t>(len - 1)), -1);
    EXPECT_EQ(SimNetUDP_Interpret(m.get(), &core, buf.data(), static_cast<size_t>(len)), SimNet_Msg_S2M_Simulate);
    EXPECT_EQ(m->Vhcl[1].Fr1.t_0[0], 42);
}


// A data message for cycle 30 that arrives while the next due cycle of Sim_In is 20 waits in
// the queue and is taken when the due cycle reaches 30; a full queue drops further ones.
TEST_F(SimNetUDPMsgTest, EarlyDataMessagesWaitForTheirCycle)
{
    s->Roles[1] = 1; // the slave takes part in the run
    s->SimIn = VKCJob_SimNet_Create("Sim_In");
    s->SimOut = VKCJob_SimNet_Create("Sim_Out");
    VKCJob_SimNet_InitPair(s->SimIn, s->SimOut, 10, 10);
    for (uint32_t c = 0; c <= 10; c++)
        VKCJob_SimNet_DoJob(s->SimIn, c, 1, nullptr, nullptr); // next due: 20
    ASSERT_EQ(SimNet_MsgQueue_Init(&s->Queue, 2, SIMNET_MSG_MAX), 1);
    core.State = core.NextState = SCState_Simulate;
    m->State = SimNet_State_Simulate;

    auto message = [&](int64_t cycleUse, double x) {
        m->Vhcl[0].CycleUse = cycleUse;
        m->Vhcl[0].Fr1.t_0[0] = x;
        const int len = SimNetUDP_Compose(m.get(), &core, buf.data(), buf.size());
        return std::vector<uint8_t>(buf.begin(), buf.begin() + len);
    };
    const auto at30 = message(30, 3.0), at20 = message(20, 2.0);
    LogCatch::startCounted();
    s->Debug = 6; // the queue's lines
    core.Time = 0.25;
    EXPECT_EQ(SimNetUDP_OnDatagram(s.get(), &core, at30.data(), at30.size()), 0); // queued
    EXPECT_EQ(s->Vhcl[0].Fr1.t_0[0], 0);
    EXPECT_EQ(SimNetUDP_OnDatagram(s.get(), &core, at20.data(), at20.size()), SimNet_Msg_M2S_Simulate);
    EXPECT_EQ(s->Vhcl[0].Fr1.t_0[0], 2.0);
    EXPECT_EQ(SimNetUDP_TakeQueued(s.get(), &core), 0); // not yet its cycle

    const auto at40 = message(40, 4.0);
    EXPECT_EQ(SimNetUDP_OnDatagram(s.get(), &core, at40.data(), at40.size()), 0);
    EXPECT_EQ(SimNetUDP_OnDatagram(s.get(), &core, at40.data(), at40.size()), -1); // two elements: full

    for (uint32_t c = 11; c <= 20; c++)
        VKCJob_SimNet_DoJob(s->SimIn, c, 1, nullptr, nullptr); // next due: 30
    EXPECT_EQ(SimNetUDP_TakeQueued(s.get(), &core), 1);
    EXPECT_EQ(s->Vhcl[0].Fr1.t_0[0], 3.0);
    EXPECT_EQ(s->Vhcl[0].CycleUse, 30);
    EXPECT_EQ(LogCatch::take(LogKind_Info, false),
              (std::vector<std::string>{
                  "\t\tTime=0.250s: Received Msg added to Queue, MsgCycleUse = 30, AppID=0, MsgID=5\n",
                  "\t\tTime=0.250s: simnet_DataGet() -> Received new Msg, MsgCycleUse = 20, MsgID = 5, AppID=0\n",
                  "\t\tTime=0.250s: Received Msg added to Queue, MsgCycleUse = 40, AppID=0, MsgID=5\n",
                  "\t\tTime=0.250s: Received Msg added to Queue, MsgCycleUse = 40, AppID=0, MsgID=5\n",
                  "\t\tTime=0.250s: simnet_DataGet() -> Got Msg from Queue, MsgCycleUse=30, AppID=0\n"}));
    // Debug 7: the cycle's receive once, then each message.
    s->Debug = 7;
    core.CycleNo = 77;
    const auto at50 = message(50, 5.0);
    for (int i = 0; i < 2; i++)
        SimNetUDP_OnDatagram(s.get(), &core, at50.data(), at50.size());
    const std::string each = "\t\t\n    SimNet01 (1 In): Msg -> AppID=0, MsgID=5, CycleUse=50, MySCState=, "
                             "SimNet.SimData.State=Simulate, len=" + std::to_string(at50.size()) + "\n\n";
    EXPECT_EQ(LogCatch::take(LogKind_Info, false),
              (std::vector<std::string>{"\t\tReceive Msg in CycleNo 77, SimCore.Time=0.250s\n", each, each}));
    s->Debug = 0;
    LogOutputHook = nullptr;

    // Messages other than data are taken at once.
    m->State = SimNet_State_End;
    const int len = SimNetUDP_Compose(m.get(), &core, buf.data(), buf.size());
    EXPECT_EQ(SimNetUDP_OnDatagram(s.get(), &core, buf.data(), static_cast<size_t>(len)), SimNet_Msg_M2S_End);
    EXPECT_EQ(s->State, SimNet_State_End);
    SimNet_MsgQueue_Delete(&s->Queue);
    VKCJob_SimNet_Delete(s->SimIn);
    VKCJob_SimNet_Delete(s->SimOut);
}

} // namespace

namespace {

// The master's data message at its largest: 100 applications with two trailers each, 300
// objects and 100 lights, each element marked with its own number.
void fillLargest(tSimNetRec *m)
{
    m->nEgoVhcls = SIMNET_MAX_APPS;
    m->SimParams.nApps = SIMNET_MAX_APPS;
    m->SimParams.nTrf = SIMNET_MAX_TRF;
    m->SimParams.nTL = SIMNET_MAX_TL;
    m->State = SimNet_State_Simulate;
    for (int k = 0; k < SIMNET_MAX_APPS; k++) {
        m->Vhcl[k].Fr1.t_0[0] = 1000 + k;
        m->Vhcl[k].nTrailer = 2;
        m->Tr[k][1].Fr1.t_0[1] = 2000 + k;
    }
    for (int i = 0; i < SIMNET_MAX_TRF; i++)
        m->Trf[i].TrfIdx = i;
    for (int i = 0; i < SIMNET_MAX_TL; i++)
        m->TL[i].tRemain = 0.5 * i;
}

struct Parts {
    std::vector<std::vector<uint8_t>> v;
    static int keep(const void *d, int len, void *arg)
    {
        const auto *p = static_cast<const uint8_t *>(d);
        static_cast<Parts *>(arg)->v.emplace_back(p, p + len);
        return 0;
    }
};

void setSlaveLimits(tSimNetRec *s)
{
    s->nEgoVhcls = SIMNET_MAX_APPS;
    s->SimParams.nApps = SIMNET_MAX_APPS;
    s->SimParams.nTrf = SIMNET_MAX_TRF;
    s->SimParams.nTL = SIMNET_MAX_TL;
}

} // namespace

// UDP over IPv4 carries 65,507 bytes a datagram; the largest data message of the master has
// 56 + 100 (304 + 2 160) + 300 160 + 100 16 = 112,056. It goes in two parts that the receiver
// joins in either order.
TEST_F(SimNetUDPMsgTest, TheLargestDataMessageTravelsInPartsAndIsJoined)
{
    s->Roles[1] = 1; // the slave takes part in the run
    fillLargest(m.get());
    const int len = SimNetUDP_Compose(m.get(), &core, buf.data(), buf.size());
    ASSERT_EQ(len, 112056);
    std::vector<uint8_t> part(SIMNET_UDP_DGRAM_MAX);
    Parts parts;
    ASSERT_EQ(SimNetUDP_SendParts(buf.data(), len, 7, Parts::keep, &parts, part.data()), 2);
    ASSERT_EQ(parts.v.size(), 2u);
    EXPECT_EQ(parts.v[0].size(), 65507u);
    EXPECT_EQ(parts.v[1].size(), 40u + (112056u - 40u - 65467u));
    // A message that fits goes as it is.
    Parts one;
    EXPECT_EQ(SimNetUDP_SendParts(buf.data(), 65507, 8, Parts::keep, &one, part.data()), 1);
    EXPECT_EQ(one.v[0], std::vector<uint8_t>(buf.begin(), buf.begin() + 65507));

    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "last part first" : "in order");
        auto r = std::make_unique<tSimNetRec>();
        *r = *s;
        setSlaveLimits(r.get());
        const auto &first = parts.v[reversed ? 1 : 0], &second = parts.v[reversed ? 0 : 1];
        EXPECT_EQ(SimNetUDP_OnDatagram(r.get(), &core, first.data(), first.size()), 0); // waits for the rest
        EXPECT_EQ(r->Vhcl[0].Fr1.t_0[0], 0);
        EXPECT_EQ(SimNetUDP_OnDatagram(r.get(), &core, second.data(), second.size()), SimNet_Msg_M2S_Simulate);
        EXPECT_EQ(r->Vhcl[0].Fr1.t_0[0], 1000);
        EXPECT_EQ(r->Vhcl[99].Fr1.t_0[0], 1099);
        EXPECT_EQ(r->Tr[99][1].Fr1.t_0[1], 2099);
        EXPECT_EQ(r->Vhcl[1].Fr1.t_0[0], 0); // its own
        EXPECT_EQ(r->Trf[299].TrfIdx, 299);
        EXPECT_EQ(r->TL[99].tRemain, 49.5);
        EXPECT_EQ(r->Msgs.n, 0);
    }
}

// Parts are outside input: a part whose numbers do not hold is refused; a part of another
// message while one is being joined means a part of that one was lost: it is dropped whole with
// a warning (once per sender and kind, every one counted), and the new one is joined.
TEST_F(SimNetUDPMsgTest, APartThatDoesNotHoldOrIsMissingDropsItsMessage)
{
    LogCatch::start();
    auto warned = [](const char *part) {
        for (const std::string &w : LogCatch::take(LogKind_Warn, false))
            if (w.find(part) != std::string::npos)
                return true;
        return false;
    };
    s->Roles[1] = 1; // the slave takes part in the run
    fillLargest(m.get());
    const int len = SimNetUDP_Compose(m.get(), &core, buf.data(), buf.size());
    std::vector<uint8_t> part(SIMNET_UDP_DGRAM_MAX);
    Parts a, b;
    SimNetUDP_SendParts(buf.data(), len, 1, Parts::keep, &a, part.data());
    m->Vhcl[0].Fr1.t_0[0] = 5;
    SimNetUDP_Compose(m.get(), &core, buf.data(), buf.size());
    SimNetUDP_SendParts(buf.data(), len, 2, Parts::keep, &b, part.data());
    setSlaveLimits(s.get());

    // The second part of message 1 is lost: message 2 comes whole after it.
    EXPECT_EQ(SimNetUDP_OnDatagram(s.get(), &core, a.v[0].data(), a.v[0].size()), 0);
    EXPECT_EQ(SimNetUDP_OnDatagram(s.get(), &core, b.v[0].data(), b.v[0].size()), 0);
    EXPECT_TRUE(warned("Message 1 of application 0 dropped: a part is missing (1 of 2"));
    EXPECT_EQ(SimNetUDP_OnDatagram(s.get(), &core, b.v[1].data(), b.v[1].size()), SimNet_Msg_M2S_Simulate);
    EXPECT_EQ(s->Vhcl[0].Fr1.t_0[0], 5);
    // A late part of message 1 cannot complete anything.
    SimNetMsgs_Clear(&s->Msgs);
    EXPECT_EQ(SimNetUDP_OnDatagram(s.get(), &core, a.v[1].data(), a.v[1].size()), 0);
    EXPECT_EQ(s->Vhcl[0].Fr1.t_0[0], 5);
    // Twice the same part.
    EXPECT_EQ(SimNetUDP_OnDatagram(s.get(), &core, a.v[1].data(), a.v[1].size()), 0);
    EXPECT_TRUE(warned("a part came twice"));
    EXPECT_EQ(LogPeerFaults_Count(&s->PeerFaults), 2);

    const struct {
        const char *what;
        size_t off;
        int bytes;
        uint32_t value;
    } spoils[] = {
        {"part number beyond the count", 20, 2, 2},
        {"count other than the length gives", 22, 2, 3},
        {"message length above the largest", 36, 4, 112057},
        {"message length of a header only", 36, 4, 40},
        {"sender no application", 0, 4, 100},
    };
    for (const auto &sp : spoils) {
        SCOPED_TRACE(sp.what);
        std::vector<uint8_t> bad = b.v[0];
        memcpy(&bad[sp.off], &sp.value, static_cast<size_t>(sp.bytes));
        const int n0 = LogPeerFaults_Count(&s->PeerFaults);
        EXPECT_EQ(SimNetUDP_OnDatagram(s.get(), &core, bad.data(), bad.size()), -1);
        EXPECT_EQ(LogPeerFaults_Count(&s->PeerFaults), n0 + 1);
        EXPECT_EQ(s->Msgs.n, 0); // logged at once, nothing left for the cycle's messages
    }
    // Each kind warned once: the two message lengths are one kind.
    const std::vector<std::string> w = LogCatch::take(LogKind_Warn, false);
    EXPECT_EQ(w.size(), 4u) << testing::PrintToString(w);
    for (const std::string &t : w)
        EXPECT_NE(t.find("Refused part "), std::string::npos) << t;
    // Cut short: its length is not the one its number gives.
    std::vector<uint8_t> cut(b.v[1].begin(), b.v[1].end() - 1);
    EXPECT_EQ(SimNetUDP_OnDatagram(s.get(), &core, cut.data(), cut.size()), -1);
    LogOutputHook = nullptr;
}

// User data (message 10): the sender's length and bytes, the first sender's value kept once set;
// a length beyond 1024 bytes or beyond the message is refused.
TEST_F(SimNetUDPMsgTest, UserDataReachTheSendersRecord)
{
    auto userData = [](int32_t sender, int32_t n, int32_t first, const char *text, size_t size = 1072) {
        std::vector<uint8_t> d(size, 0);
        memcpy(&d[0], &sender, 4);
        memcpy(&d[24], "SimNet", 6);
        const int32_t id = SimNet_Msg_UserData;
        memcpy(&d[32], &id, 4);
        memcpy(&d[40], &n, 4);
        memcpy(&d[44], &first, 4);
        memcpy(&d[48], text, std::min(strlen(text), size - 48));
        return d;
    };
    auto d = userData(1, 5, 42, "hello");
    ASSERT_EQ(SimNetUDP_Interpret(m.get(), &core, d.data(), d.size()), SimNet_Msg_UserData);
    const tSimNet_UserData &u = m->App[1].UserData;
    EXPECT_EQ(u.Len, 5);
    EXPECT_EQ(u.FirstSender, 42);
    EXPECT_EQ(std::string(u.Data, 5), "hello");
    d = userData(1, 3, 7, "abc");
    ASSERT_EQ(SimNetUDP_Interpret(m.get(), &core, d.data(), d.size()), SimNet_Msg_UserData);
    EXPECT_EQ(u.Len, 3);
    EXPECT_EQ(u.FirstSender, 42); // kept
    EXPECT_EQ(std::string(u.Data, 3), "abc");

    const struct {
        const char *what;
        int32_t n;
        size_t size;
    } bad[] = {{"above 1024 bytes", 1025, 1200}, {"beyond the message", 100, 100}, {"negative", -1, 1072}};
    for (const auto &b : bad) {
        SCOPED_TRACE(b.what);
        d = userData(1, b.n, 9, "zzzz", b.size);
        SimNetMsgs_Clear(&m->Msgs);
        EXPECT_EQ(SimNetUDP_Interpret(m.get(), &core, d.data(), d.size()), -1);
        EXPECT_EQ(m->Msgs.n, 1);
        EXPECT_EQ(u.Len, 3);
    }
}
