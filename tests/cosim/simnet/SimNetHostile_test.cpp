// Hostile peers of the distributed simulation over UDP on loopback, each case a row: a master at
// 127.0.0.1 with a gateway at 127.0.0.2 (application 01, standing for 02 behind it) and an
// application 03 at 127.0.0.3. Datagrams come from the configured addresses and ports of the
// peers, and from a stranger. What a peer has no business sending is refused naming it; a flood
// is warned once per sender and kind and counted, never against the log's warning limit; a start
// that fails names the application and what was last heard of it.

#include "cosim/simnet/SimNet_Internal.h"
#include "core/rt/SimCore.h"
#include "cosim/simnet/SimNetUDP.h"
#include "cosim/simnet/VKCJob_SimNet.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/cosim/simnet/SimNetFakeCore_TestUtil.h"
#include "tests/cosim/simnet/SimNetSockets_TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int nApps = 4;
const char *const appIP[nApps] = {"127.0.0.1", "127.0.0.2", "127.0.0.2", "127.0.0.3"};

// A datagram socket bound to ip and port, sending to the master.
struct Peer {
    int fd = -1;
    sockaddr_in to{};
    Peer(const char *ip, int port, int masterPort)
    {
        fd = boundDatagramSocket(ip, port);
        to = ipv4(appIP[0], masterPort);
    }
    ~Peer()
    {
        if (fd >= 0)
            close(fd);
    }
    void send(const std::vector<uint8_t> &m) const
    {
        sendto(fd, m.data(), m.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
};

class SimNetHostileTest : public ::testing::Test {
  public:
    std::unique_ptr<tSimNetRec> m = std::make_unique<tSimNetRec>(), g = std::make_unique<tSimNetRec>();
    int port[nApps] = {};
    FakeCore mc;
    void SetUp() override
    {
        for (int &p : port)
            p = freeDatagramPort();
        for (tSimNetRec *r : {m.get(), g.get()}) {
            r->nEgoVhcls = nApps;
            r->CycleCtr = -1;
            r->LastStartCycle = -1;
            for (int k = 0; k < nApps; k++) {
                snprintf(r->App[k].Name, sizeof r->App[k].Name, "SimNet%02d", k);
                snprintf(r->App[k].IP, sizeof r->App[k].IP, "%s", appIP[k]);
                r->App[k].Port = port[k];
                r->App[k].Info.NextState = SCState_Unknown;
            }
        }
        m->AppType = SimNet_AppType_Master;
        m->AppID = 0;
        m->Mode = SimNet_Mode_Eth;
        m->State = SimNet_State_Idle;
        snprintf(m->AppStr, sizeof m->AppStr, "SimNet00");
        m->UDP = SimNetUDP_New(m->AppStr, appIP[0], port[0], nullptr, nullptr);
        ASSERT_NE(m->UDP, nullptr);
        for (int k : {1, 3}) // 02 talks through its gateway
            ASSERT_EQ(SimNetUDP_AllowPeer(m->UDP, appIP[k], port[k], k), 0);
        SimNetUDP_SetPeerFaults(m->UDP, &m->PeerFaults); // strangers counted with the peers, as in a run
        m->SimIn = VKCJob_SimNet_Create("Sim_In");
        m->SimOut = VKCJob_SimNet_Create("Sim_Out");
        VKCJob_SimNet_InitPair(m->SimIn, m->SimOut, 1, 10);
        ASSERT_EQ(SimNet_MsgQueue_Init(&m->Queue, 16, SIMNET_MSG_MAX), 1);
        // The gateway's record composes well-formed messages of 01, the rows spoil them.
        g->AppType = SimNet_AppType_Slave;
        g->AppID = 1;
        g->Mode = SimNet_Mode_ShMEth;
        g->State = SimNet_State_Idle;
        snprintf(g->AppStr, sizeof g->AppStr, "SimNet01");
        for (int k : {1, 2}) {
            g->App[k].Info.AppID = k;
            g->App[k].Info.NextState = SCState_Idle;
        }
        LogCatch::startCounted();
    }
    void TearDown() override
    {
        SimNetUDP_Delete(m->UDP);
        SimNet_MsgQueue_Delete(&m->Queue);
        VKCJob_SimNet_Delete(m->SimIn);
        VKCJob_SimNet_Delete(m->SimOut);
        LogOutputHook = nullptr;
    }
    // The gateway's message for its state and core; its statuses and vehicles carry the cycle, so
    // that every message differs from what the master holds of the gateway's applications.
    std::vector<uint8_t> gatewayMsg(int simState, int coreState, uint32_t cycleNo)
    {
        g->State = simState;
        for (int k : {1, 2}) {
            g->App[k].Info.CycleNo = cycleNo;
            g->Vhcl[k].Fr1.t_0[0] = cycleNo + k;
        }
        const tSimNetCoreView v{coreState, coreState, 0, 0.001, cycleNo};
        std::vector<uint8_t> b(SIMNET_MSG_MAX);
        b.resize(static_cast<size_t>(SimNetUDP_Compose(g.get(), &v, b.data(), b.size())));
        return b;
    }
    // Everything that has arrived, taken by the master (bounded: at most 2 s).
    void receive(size_t nDatagrams = 1)
    {
        tSimNetUDPStats st{};
        SimNetUDP_Stats(m->UDP, &st);
        const long want = st.nTaken + st.nStranger + static_cast<long>(nDatagrams);
        const tSimNetCoreView v = mc.view();
        for (int i = 0; i < 2000; i++) {
            SimNetUDP_Process(m.get(), &v, 0);
            SimNetUDP_Stats(m->UDP, &st);
            if (st.nTaken + st.nStranger >= want)
                return;
            usleep(1000);
        }
    }
    // The warnings logged since the last call.
    static std::vector<std::string> warnings() { return LogCatch::take(LogKind_Warn, false); }
    // What the master holds of application k: its status, user data, vehicle and trailers.
    std::vector<uint8_t> recordOf(int k) const
    {
        std::vector<uint8_t> v;
        auto add = [&v](const void *p, size_t n) {
            const auto *b = static_cast<const uint8_t *>(p);
            v.insert(v.end(), b, b + n);
        };
        add(&m->App[k].Info, sizeof m->App[k].Info);
        add(&m->App[k].UserData, sizeof m->App[k].UserData);
        add(&m->Vhcl[k], sizeof m->Vhcl[k]);
        add(m->Tr[k], sizeof m->Tr[k]);
        return v;
    }
};

void put32(std::vector<uint8_t> &b, size_t off, int32_t v)
{
    memcpy(&b[off], &v, 4);
}

enum Outcome { Taken, Refused, Warned };

// The rows of the table: what a peer sends, what the master makes of it.
TEST_F(SimNetHostileTest, WhatPeersSendIsTakenRefusedOrWarnedAsDesigned)
{
    struct Row {
        const char *what;
        Outcome outcome;
        const char *message; // part of the warning ("" when taken)
        std::function<void(SimNetHostileTest &, Peer &gw, Peer &far)> send;
        std::function<void(SimNetHostileTest &, Peer &gw)> before = nullptr; // taken first, as designed
    };
    const Row rows[] = {
        {"a gateway's status with that of the application behind it", Taken, "",
         [](SimNetHostileTest &t, Peer &gw, Peer &) { gw.send(t.gatewayMsg(SimNet_State_Idle, SCState_Idle, 100)); }},
        {"a message that grows past its content", Refused,
         "from application 1 (127.0.0.2:", [](SimNetHostileTest &t, Peer &gw, Peer &) {
             std::vector<uint8_t> b = t.gatewayMsg(SimNet_State_Idle, SCState_Idle, 200);
             b.resize(b.size() + 64, 0xEE);
             gw.send(b);
         }},
        {"the status of an application the gateway does not stand for", Refused,
         "the status of an application it does not stand for (3)", [](SimNetHostileTest &t, Peer &gw, Peer &) {
             std::vector<uint8_t> b = t.gatewayMsg(SimNet_State_Idle, SCState_Idle, 300);
             put32(b, 48 + 32 + 12, 3); // its second record names 03 of another PC
             gw.send(b);
         }},
        {"the status of the master itself", Refused, "the status of an application it does not stand for (0)",
         [](SimNetHostileTest &t, Peer &gw, Peer &) {
             std::vector<uint8_t> b = t.gatewayMsg(SimNet_State_Idle, SCState_Idle, 400);
             put32(b, 48 + 32 + 12, 0);
             gw.send(b);
         }},
        {"the vehicle of an application the gateway does not stand for", Refused,
         "the vehicle of an application it does not stand for (3)", [](SimNetHostileTest &t, Peer &gw, Peer &) {
             std::vector<uint8_t> b = t.gatewayMsg(SimNet_State_Simulate, SCState_Simulate, 500);
             put32(b, 48 + 2 * 32 + 304 + offsetof(tSimNet_VhclElm, AppID), 3); // the second vehicle
             gw.send(b);
         }},
        {"a message naming another sender", Refused, "it names application 3 as its sender",
         [](SimNetHostileTest &t, Peer &gw, Peer &) {
             std::vector<uint8_t> b = t.gatewayMsg(SimNet_State_Idle, SCState_Idle, 600);
             put32(b, 0, 3);
             gw.send(b);
         }},
        {"a master's message from a slave", Refused, "a master's message sent to the master",
         [](SimNetHostileTest &, Peer &, Peer &far) {
             std::vector<uint8_t> b(48, 0);
             put32(b, 0, 3);
             memcpy(&b[24], "SimNet", 6);
             put32(b, 32, SimNet_Msg_M2S_End);
             put32(b, 40, SimNet_State_End);
             far.send(b);
         }},
        {"a status older than the one taken just before", Refused,
         "Dropped message (ID=2) of application 1: out of order, cycle 650 after cycle 700",
         [](SimNetHostileTest &t, Peer &gw, Peer &) { gw.send(t.gatewayMsg(SimNet_State_Idle, SCState_Idle, 650)); },
         [](SimNetHostileTest &t, Peer &gw) { gw.send(t.gatewayMsg(SimNet_State_Idle, SCState_Idle, 700)); }},
        {"a datagram of 3 bytes from the gateway's address", Refused,
         "Refused message (ID=-1, 3 bytes) from application 1 (127.0.0.2:",
         [](SimNetHostileTest &, Peer &gw, Peer &) { gw.send({1, 2, 3}); }},
    };
    Peer gw(appIP[1], port[1], port[0]), far(appIP[3], port[3], port[0]);
    ASSERT_GE(gw.fd, 0);
    ASSERT_GE(far.fd, 0);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto t0 = std::chrono::steady_clock::now();
        LogPeerFaults_Reset(&m->PeerFaults); // each row warns as the first of its sender and kind
        if (row.before) {
            row.before(*this, gw);
            receive();
            ASSERT_EQ(LogPeerFaults_Count(&m->PeerFaults), 0);
        }
        warnings();
        std::vector<uint8_t> before[nApps];
        for (int k = 0; k < nApps; k++)
            before[k] = recordOf(k);
        const int stateBefore = m->State;
        row.send(*this, gw, far);
        receive();
        const std::vector<std::string> w = warnings();
        EXPECT_EQ(m->Msgs.n, 0) << m->Msgs.m[0].text; // nothing left behind for the cycle's log
        if (row.outcome == Taken) {
            EXPECT_EQ(w, std::vector<std::string>{});
            EXPECT_EQ(m->App[2].Info.NextState, SCState_Idle); // the record of 02, through its gateway
            EXPECT_EQ(LogPeerFaults_Count(&m->PeerFaults), 0);
        } else {
            ASSERT_EQ(w.size(), 1u) << testing::PrintToString(w);
            EXPECT_NE(w[0].find(row.message), std::string::npos) << w[0];
            EXPECT_EQ(LogPeerFaults_Count(&m->PeerFaults), 1);
            // Nothing of a refused message is taken, for any application.
            for (int k = 0; k < nApps; k++)
                EXPECT_TRUE(recordOf(k) == before[k]) << "the record of application " << k << " changed";
            EXPECT_EQ(m->State, stateBefore);
        }
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 60.0);
    }
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
}

// A flood from an address of no application and one of refused messages from a configured peer:
// each sender and kind is warned once and then counted, never against the log's warning limit
// (the fourth warning of a window would be an error that ends the run); the count is reported at
// the end. Nothing of it is taken.
TEST_F(SimNetHostileTest, FloodsAreWarnedOncePerSenderAndKindAndCounted)
{
    const int strangerPort = freeDatagramPort();
    Peer stranger("127.0.0.4", strangerPort, port[0]), again("127.0.0.4", freeDatagramPort(), port[0]);
    ASSERT_GE(stranger.fd, 0);
    ASSERT_GE(again.fd, 0);
    const std::vector<uint8_t> junk(64, 0x5A);
    int sent = 0;
    for (int burst = 0; burst < 5; burst++) {
        for (int i = 0; i < 50; i++, sent++)
            (burst == 4 ? again : stranger).send(junk); // the last burst from another port of it
        receive(50);
    }
    tSimNetUDPStats st{};
    SimNetUDP_Stats(m->UDP, &st);
    EXPECT_EQ(st.nStranger, sent);
    EXPECT_EQ(st.nTaken, 0);
    std::vector<std::string> w = warnings();
    ASSERT_EQ(w.size(), 1u) << testing::PrintToString(w);
    EXPECT_NE(w[0].find("Datagram from '127.0.0.4:" + std::to_string(strangerPort) + "'"), std::string::npos) << w[0];
    EXPECT_NE(w[0].find("(further ones are counted)"), std::string::npos) << w[0];

    // A configured peer's refused messages: the first of each kind warned, all counted.
    Peer gw(appIP[1], port[1], port[0]);
    std::vector<uint8_t> bad = gatewayMsg(SimNet_State_Idle, SCState_Idle, 10);
    bad.resize(bad.size() + 8, 0);
    for (int i = 0; i < 200; i++) {
        gw.send(bad);
        receive();
    }
    std::vector<uint8_t> other = gatewayMsg(SimNet_State_Idle, SCState_Idle, 20);
    put32(other, 40, 99); // a count of status records beyond the applications
    for (int i = 0; i < 20; i++) {
        gw.send(other);
        receive();
    }
    w = warnings();
    ASSERT_EQ(w.size(), 2u) << testing::PrintToString(w);
    EXPECT_NE(w[0].find("from application 1 (127.0.0.2:" + std::to_string(port[1]) + "): longer than its content"),
              std::string::npos) << w[0];
    EXPECT_NE(w[1].find("count of status records (99)"), std::string::npos) << w[1];
    EXPECT_EQ(LogPeerFaults_Count(&m->PeerFaults), sent + 220);
    EXPECT_EQ(m->Msgs.n, 0);
    // However many, no warning went against the limit: no error.
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});

    // The end of the run reports them by sender and kind.
    LogPeerFaults_Report(&m->PeerFaults, m->AppStr);
    std::string report;
    for (const std::string &l : LogCatch::take(LogKind_Info, false))
        report += l;
    EXPECT_NE(report.find("SimNet00: " + std::to_string(sent + 220) + " faults sent by peers were counted"),
              std::string::npos) << report;
    EXPECT_NE(report.find(std::to_string(sent) + "  datagram of no application of the run from 127.0.0.4\n"),
              std::string::npos) << report;
    EXPECT_NE(report.find("200  longer than its content, bytes beyond it from 127.0.0.2:" + std::to_string(port[1])),
              std::string::npos) << report;
    EXPECT_NE(report.find("20  count of status records from 127.0.0.2:"), std::string::npos) << report;
    EXPECT_EQ(LogPeerFaults_Count(&m->PeerFaults), 0);
}

// A start that fails for a peer's messages names it, where it is reached and what was last heard
// of it: nothing at all, a last message long ago, or messages that came out of order.
TEST_F(SimNetHostileTest, AFailedStartNamesThePeerAndItsMessages)
{
    struct Row {
        const char *what;
        std::vector<uint32_t> cycles; // the gateway's status messages, by the cycle in their header
        int lastNext;                 // the next state of the last one sent (the first for out of order)
        const char *named;
    };
    const Row rows[] = {
        {"nothing at all", {}, SCState_Idle, "): no message from it at all; its status of cycle 0: state 0, next 'Idle'"},
        {"one status, then silence", {40}, SCState_StartSim,
         "its last message (ID 4, cycle 40) came "},
        {"the newer status overtaken by an older one", {60, 50}, SCState_StartSim,
         "1 of its messages came out of order and were dropped (the last: ID 4 of cycle 50 after cycle 60)"},
    };
    Peer gw(appIP[1], port[1], port[0]);
    ASSERT_GE(gw.fd, 0);
    // The core's names of the states the lines give.
    const auto keepStateStr = SimNet_Core.StateStr;
    SimNet_Core.StateStr = [](int st) {
        return st == SCState_Idle ? "Idle" : st == SCState_StartSim ? "StartSim" : "";
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto t0 = std::chrono::steady_clock::now();
        mc = FakeCore{};
        m->State = SimNet_State_Idle;
        m->StartHandshake = 2;
        m->SimParams = FakeStartData(1, 10);
        m->SimParams.TimeoutStartLastCycle = m->SimParams.TimeoutSimulate = 0.2;
        memset(m->Roles, 0, sizeof m->Roles);
        m->Roles[0] = m->Roles[1] = 1;
        m->App[1] = tSimNetApp{};
        snprintf(m->App[1].IP, sizeof m->App[1].IP, "%s", appIP[1]);
        m->App[1].Port = port[1];
        for (int k = 1; k < nApps; k++)
            m->App[k].Info.NextState = SCState_Idle; // all idle: the master releases the start
        mc.NextState = SCState_Start;
        for (size_t i = 0; i < row.cycles.size(); i++) {
            // The first (newest) says StartSim; an older one behind it would say it is there.
            const int next = i == 0 ? row.lastNext : SCState_StartLastCycle;
            g->App[1].Info.NextState = next;
            gw.send(gatewayMsg(SimNet_State_StartSim, SCState_StartSim, row.cycles[i]));
        }
        LogCatch::take(LogKind_Info, false);
        for (int i = 0; i < 40 && m->State != SimNet_State_End; i++)
            FakeCycle(m.get(), &mc, 100);
        EXPECT_EQ(m->State, SimNet_State_End);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false),
                  (std::vector<std::string>{"SimNet00: Synchronized start of simulation failed!"}));
        std::string infos;
        for (const std::string &l : LogCatch::take(LogKind_Info, false))
            infos += l;
        EXPECT_NE(infos.find("SimNet00: Not at its start's last cycle: 'SimNet01' (127.0.0.2:" + std::to_string(port[1])),
                  std::string::npos)
            << infos;
        EXPECT_NE(infos.find(row.named), std::string::npos) << infos;
        EXPECT_EQ(infos.find("check the slave applications"), std::string::npos) << infos;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 60.0);
        SimNetMsgs_Clear(&m->Msgs);
    }
    SimNet_Core.StateStr = keepStateStr;
}

} // namespace
