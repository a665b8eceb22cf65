// The virtual bus and the virtual CAN module on real loopback sockets, with peers of the test:
// where the buses listen, STAR and STOP, the block of a cycle, filters, frame lengths, the
// reassembly of a stream split over reads, peers whose stream cannot be followed, relays
// without rings, accepting, stopping nodes, the bus load, slow and full peers, a cycle that
// allocates nothing, and the peer script of tests/cosim.
#include "tests/cosim/vbus/vBUS_TestUtil.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/PyOracle_TestUtil.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>

namespace {

class VBus : public VBusFixture {};

std::string sockName(int fd)
{
    sockaddr_storage a{};
    socklen_t l = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    return vBUS_Addr2Str(&a);
}

struct tRx {
    unsigned Id;
    bool Ext;
    unsigned DLC;
    std::vector<uint8_t> Data;
};
std::vector<tRx> RxA, RxB;

int rxA(int, unsigned, tCAN_Msg *m, void *)
{
    RxA.push_back({m->Id, m->IDE != 0, m->DLC, std::vector<uint8_t>(m->Data, m->Data + 8)});
    return 0;
}
int rxB(int, unsigned, tCAN_Msg *m, void *)
{
    RxB.push_back({m->Id, m->IDE != 0, m->DLC, std::vector<uint8_t>(m->Data, m->Data + 8)});
    return 0;
}
int rxFD(int, unsigned, tCANFD_Msg *m, void *)
{
    RxB.push_back({m->Id, m->IDE != 0, m->DLC, std::vector<uint8_t>(m->Data, m->Data + 64)});
    return 0;
}

void listenCallbacks()
{
    RxA.clear();
    RxB.clear();
    CANIf_AddCallback(0, rxA, nullptr);
    CANIf_AddCallback(1, rxB, nullptr);
}

TEST_F(VBus, EachBusListensOnItsPortOnTheLoopbackAddressUnlessBoundElsewhere)
{
    const std::string four = "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 500000\n"
                             "CAN.1 = 1 vCAN\nCAN.1.Channel.0 = B\nCAN.1.Channel.0.Config = 500000\n"
                             "CAN.2 = 2 vCAN\nCAN.2.Channel.0 = C\nCAN.2.Channel.0.Config = 500000\n"
                             "CAN.3 = 3 vCAN\nCAN.3.Channel.0 = D\nCAN.3.Channel.0.Config = 500000\n";
    for (const char *bind : {"", "0.0.0.0"}) {
        SCOPED_TRACE(bind);
        if (bind[0] != '\0') setenv("VK_vBUS_BIND", bind, 1);
        ASSERT_EQ(setUp(four), 0);
        const std::string host = bind[0] != '\0' ? bind : "127.0.0.1";
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sockName(bus(i)->Listen), host + ":" + std::to_string(Port + i));
        CANIf_Cleanup();
        CANIf_Init_First();
    }
    EXPECT_TRUE(Reports.empty());

    setenv("VK_vBUS_BIND", "somewhere", 1);
    ASSERT_EQ(read(four), 0);
    EXPECT_EQ(CANIf_Init(), -1);
    EXPECT_EQ(Reports, std::vector<std::string>{"1: VK_vBUS: VK_vBUS_BIND = 'somewhere' is no IP address"});
}

// The numbers of the environment in the readers' one grammar: a port written "4.0123e4" is
// 40123, not 4; one with a tail or beyond an int is refused, naming the variable and why, and so
// is the start.
TEST_F(VBus, TheEnvironmentsNumbersAreReadInTheOneGrammar)
{
    const std::string port = std::to_string(Port);
    const std::string exponent = port.substr(0, 1) + "." + port.substr(1) + "e" + std::to_string(port.size() - 1);
    const struct {
        const char *Variable;
        std::string Text;
        std::string Refusal; // empty: the buses listen on Port and on
    } rows[] = {
        {"VK_vBUS_PORT", exponent, ""},
        {"VK_vBUS_PORT", port + "x", "1: vCAN: VK_vBUS_PORT = '" + port + "x' is no whole number"},
        // (taken as no port: 4321 without a word)
        {"VK_vBUS_PORT", "99999999999",
         "1: vCAN: VK_vBUS_PORT = '99999999999' is out of range (-2147483648 .. 2147483647)"},
        {"VK_vBUS_TCP_TIMEOUT_US", "100us", "1: VK_vBUS: VK_vBUS_TCP_TIMEOUT_US = '100us' is no whole number"},
        {"VK_vBUS_TCP_CYCLE_NO", "500x", "1: VK_vBUS: VK_vBUS_TCP_CYCLE_NO = '500x' is no whole number"},
        // (said to be no whole number)
        {"VK_vBUS_TCP_CYCLE_NO", "3e9",
         "1: VK_vBUS: VK_vBUS_TCP_CYCLE_NO = '3e9' is out of range (-2147483648 .. 2147483647)"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.Variable) + " = " + r.Text);
        Reports.clear();
        setenv(r.Variable, r.Text.c_str(), 1);
        ASSERT_EQ(read("CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 500000\n"), 0);
        const int rc = CANIf_Init();
        if (r.Refusal.empty()) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(Reports.empty()) << Reports.front();
            EXPECT_EQ(bus()->Port, Port);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(Reports, std::vector<std::string>{r.Refusal});
        }
        unsetenv(r.Variable);
        setenv("VK_vBUS_PORT", port.c_str(), 1);
        CANIf_Cleanup();
        CANIf_Init_First();
    }
}

TEST_F(VBus, APeerGetsFramesOnlyBetweenItsSTARAndItsSTOP)
{
    ASSERT_EQ(twoNodes(), 0);
    std::vector<TestPeer> p(1);
    unsigned n = 0;
    accept(p, &n, false);
    // The program tells the peer that it receives; the peer has not said so.
    const std::vector<tWireMsg> hello = p[0].read(100);
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].Tag, "STAR");
    tCAN_Msg m = frame(0x123);
    auto sendCycle = [&] {
        CANIf_In(n);
        EXPECT_EQ(CANIf_Send(0, 0, &m), 0);
        CANIf_Out(n++);
    };
    sendCycle();
    EXPECT_TRUE(p[0].frames(50).empty());
    p[0].star();
    ASSERT_TRUE(waitForPeer(0));
    sendCycle();
    EXPECT_EQ(p[0].frames(200).size(), 1u);
    p[0].stop();
    ASSERT_TRUE(waitForPeer(0));
    sendCycle();
    EXPECT_TRUE(p[0].frames(50).empty());
    EXPECT_TRUE(Reports.empty());
}

// A peer connected before the bus's first cycle gets the frames of that cycle, also when it
// connected, or said STAR, only after the cycle's input step (the start of a test run keeps the
// first cycle busy for a long time between its input and output steps): in both orders the
// peer hears the program's STAR and then the first cycle's frames, in the order they were sent.
TEST_F(VBus, APeerConnectedBeforeTheFirstCycleEndsGetsItsFrames)
{
    // The first cycle with the peer connected (without STAR) before its input step, or after it.
    auto firstCycle = [this](bool connectBeforeInput) {
        TestPeer p;
        if (connectBeforeInput) {
            ASSERT_TRUE(p.connectTo(Port));
            ASSERT_TRUE(waitForConnection());
        }
        CANIf_In(0);
        if (connectBeforeInput) {
            ASSERT_EQ(connected(0), 1) << "the input step accepts it";
            ASSERT_EQ(started(0), 0);
        } else {
            ASSERT_TRUE(p.connectTo(Port));
            ASSERT_TRUE(waitForConnection());
        }
        p.star();
        ASSERT_TRUE(p.delivered());
        tCAN_Msg a = frame(0x10), b = frame(0x11, 9);
        ASSERT_EQ(CANIf_Send(0, 0, &a), 0);
        ASSERT_EQ(CANIf_Send(1, 0, &b), 0);
        CANIf_Out(0);
        const std::vector<tWireMsg> got = p.read(200);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].Tag, "STAR");
        // The payloads: identifier word (little-endian), the code 8, the data.
        EXPECT_EQ(got[1].Payload, (std::vector<uint8_t>{0x10, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(got[2].Payload, (std::vector<uint8_t>{0x11, 0, 0, 0, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    };
    for (bool before : {false, true}) {
        SCOPED_TRACE(before ? "connected before the input step, STAR after it"
                            : "connected and STAR after the input step");
        ASSERT_EQ(twoNodes(), 0);
        firstCycle(before);
        CANIf_Cleanup();
        CANIf_Init_First();
    }
    EXPECT_TRUE(Reports.empty());
}

TEST_F(VBus, TwoMessagesLeaveInOneBlockAndOneBeyond1404BytesIsRefused)
{
    ASSERT_EQ(twoNodes(), 0);
    std::vector<TestPeer> p(1);
    unsigned n = 0;
    accept(p, &n);
    p[0].read(20); // the program's STAR
    CANIf_In(n);
    const std::vector<uint8_t> big = wireMsg("vCAN", std::vector<uint8_t>(692, 7)); // 700 bytes
    EXPECT_EQ(vBUS_Send(0, big.data(), 700), 700);
    EXPECT_EQ(vBUS_Send(0, big.data(), 700), 1400);
    EXPECT_EQ(vBUS_Send(0, big.data(), 8), -1); // 1408 bytes would not fit
    EXPECT_EQ(vBUS_Send(0, big.data(), 7), -1); // no message is shorter than its header
    EXPECT_EQ(vBUS_Out(0, n), 1400);
    const std::vector<tWireMsg> got = p[0].read(200);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].Payload.size(), 692u);

    // CAN FD frames of 64 bytes take 77 bytes each: 18 fit; the 19th is refused and not counted.
    CANIf_Cleanup();
    CANIf_Init_First();
    ASSERT_EQ(read("CAN.0 = 0 vCAN\nCAN.0.Channel.0 = F\nCAN.0.Channel.0.Config = 500000\n"
                   "CAN.0.Channel.0.ConfigFD = 2000000\n"),
              0);
    ASSERT_EQ(CANIf_Init(), 0);
    ASSERT_EQ(CANIf_Init_Finalize(), 0);
    CANIf_Start("F");
    CANIf_In(++n);
    tCANFD_Msg fd{};
    fd.FDF = 1;
    fd.DLC = 15;
    int sent = 0;
    while (CANIf_SendFD(0, 0, &fd) == 0) ++sent;
    EXPECT_EQ(sent, 18);
    EXPECT_EQ(bus()->TxCnt, 18u);
    CANIf_Out(n);
    EXPECT_EQ(CANIf_Mgr.Ifs[0]->Tx, 18u);
}

TEST_F(VBus, AFilterOfARangeTakesItsIdentifiersAndANodeWithoutFiltersNothing)
{
    ASSERT_EQ(twoNodes("CAN.0.Channel.1.IdFilter:\n\t256 16 std\n"), 0);
    listenCallbacks();
    // CAN_A had no filter: the layer gave it one for every standard classic frame.
    ASSERT_EQ(bus()->Nodes[0].nFilters, 1);
    EXPECT_EQ(bus()->Nodes[0].Filters[0].Mask, 0u);
    EXPECT_EQ(bus()->Nodes[0].Filters[0].Code, 0u);
    EXPECT_EQ(bus()->Nodes[2].nFilters, 0);

    std::vector<TestPeer> p(1);
    unsigned n = 0;
    accept(p, &n);
    for (const auto &[id, ext] : std::vector<std::pair<unsigned, bool>>{
             {0x105, false}, {0x110, false}, {0x0FF, false}, {0x105, true}})
        p[0].write(vcanMsg(id, ext, 8, std::vector<uint8_t>(8, 1)));
    ASSERT_TRUE(waitForPeer(0));
    CANIf_In(n);
    tCAN_Msg m;
    EXPECT_EQ(vCAN_Recv(0, 2, &m), -1); // a node without filters takes nothing
    CANIf_Out(n++);
    ASSERT_EQ(RxB.size(), 2u); // 0x110 and 0x0FF lie outside 0x100 .. 0x10F
    EXPECT_EQ(RxB[0].Id, 0x105u);
    EXPECT_FALSE(RxB[0].Ext);
    // The standard-only filter tests no format bit: an extended 0x105 passes it too.
    EXPECT_EQ(RxB[1].Id, 0x105u);
    EXPECT_TRUE(RxB[1].Ext);
    EXPECT_EQ(RxA.size(), 4u);

    EXPECT_EQ(vCAN_EnableIds(4, 0, 1, 0, 1), -1);
    EXPECT_EQ(vCAN_EnableIds(0, 8, 1, 0, 1), -1);
    for (int i = bus()->Nodes[3].nFilters; i < vBUS_nFilters; ++i)
        ASSERT_EQ(vCAN_EnableIds(0, 3, 5, i, 1), 0);
    EXPECT_EQ(vCAN_EnableIds(0, 3, 5, 0, 1), -1); // 255 filters at most
}

// A node takes 255 filters: a file with more is refused, not cut short without a word.
TEST_F(VBus, MoreFilterLinesThanANodeTakesAreRefusedNamingTheKey)
{
    std::string lines;
    for (int i = 0; i < vBUS_nFilters + 1; ++i) lines += "\t" + std::to_string(i) + " 1 std\n";
    EXPECT_EQ(setUp("CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 500000\n"
                    "CAN.0.Channel.0.IdFilter:\n" + lines),
              -7);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("CANIf_Param_Get: Cannot add CAN Interface 'A': 256 filter lines of key "
                              "'CAN.0.Channel.0.IdFilter', file '"),
              std::string::npos)
        << Reports[0];
    EXPECT_NE(Reports[0].find("a virtual CAN node takes 255"), std::string::npos);
}

TEST_F(VBus, AClassicCodeAbove8CarriesEightBytesAndAnFDCodeItsTableLength)
{
    ASSERT_EQ(twoNodes(), 0);
    listenCallbacks();
    std::vector<TestPeer> p(1);
    unsigned n = 0;
    accept(p, &n);
    p[0].read(20);
    CANIf_In(n);
    tCAN_Msg m = frame(0x42, 1);
    m.DLC = 12;
    ASSERT_EQ(CANIf_Send(0, 0, &m), 0);
    CANIf_Out(n++);
    const std::vector<tWireMsg> got = p[0].frames(200);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Payload.size(), 13u); // identifier word, flags, 8 bytes
    EXPECT_EQ(got[0].Payload[4] & 15, 12);
    cycle(n++); // the local nodes read it in the next cycle
    ASSERT_EQ(RxB.size(), 1u);
    EXPECT_EQ(RxB[0].DLC, 12u);
    EXPECT_EQ(RxB[0].Data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The layer counts the eight bytes the frame carries: 135 bits.
    EXPECT_NEAR(CANIf_Mgr.Ifs[1]->Busload, 0.027, 1e-12);

    CANIf_Cleanup();
    CANIf_Init_First();
    ASSERT_EQ(twoNodes("CAN.0.Channel.0.ConfigFD = 2000000\nCAN.0.Channel.1.ConfigFD = 2000000\n"), 0);
    RxB.clear();
    CANIf_AddCallbackFD(1, rxFD, nullptr);
    std::vector<TestPeer> q(1);
    accept(q, &n);
    q[0].read(20);
    CANIf_In(n);
    tCANFD_Msg fd{};
    fd.Id = 0x43;
    fd.FDF = 1;
    fd.BRS = 1;
    fd.DLC = 13;
    for (int i = 0; i < 64; ++i) fd.Data[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(CANIf_SendFD(0, 0, &fd), 0);
    CANIf_Out(n++);
    const std::vector<tWireMsg> f = q[0].frames(200);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].Payload.size(), 37u); // 32 data bytes + 5
    EXPECT_EQ(f[0].Payload[4], 13 | vCAN_BRS | vCAN_FDF);
    cycle(n++);
    ASSERT_EQ(RxB.size(), 1u);
    EXPECT_EQ(RxB[0].DLC, 13u);
    EXPECT_EQ(RxB[0].Data[31], 31);
    EXPECT_EQ(RxB[0].Data[32], 0);
}

TEST_F(VBus, AMessageSplitOverReadsIsDeliveredWholeInTheCycleItCompletes)
{
    ASSERT_EQ(twoNodes(), 0);
    listenCallbacks();
    std::vector<TestPeer> p(1);
    unsigned n = 0;
    accept(p, &n);
    const std::vector<uint8_t> msg = vcanMsg(0x77, false, 8, {9, 8, 7, 6, 5, 4, 3, 2});
    for (size_t i = 0; i < msg.size(); ++i) {
        p[0].write({msg[i]});
        ASSERT_TRUE(waitForPeer(0));
        cycle(n++);
        EXPECT_EQ(CANIf_Mgr.Ifs[0]->Rx, i + 1 == msg.size() ? 1u : 0u) << "byte " << i;
    }
    ASSERT_EQ(RxA.size(), 1u);
    EXPECT_EQ(RxA[0].Id, 0x77u);
    EXPECT_EQ(RxA[0].Data[0], 9);
    EXPECT_EQ(RxA[0].Data[7], 2);
}

TEST_F(VBus, APeerWhoseStreamCannotBeFollowedIsDroppedWithAWarningNamingIt)
{
    const struct {
        const char *name;
        std::vector<uint8_t> bad;
        const char *why;
    } cases[] = {
        {"no payload", wireMsg("vCAN", {}), "sent a vCAN message with payload length 0"},
        {"too long", wireMsg("vCAN", {}, 1397), "sent a vCAN message with payload length 1397"},
        {"control with payload", wireMsg("STOP", {1, 2}), "sent a STOP message with payload length 2"},
        {"unknown kind", wireMsg("vXYZ", {1, 2, 3, 4, 5}), "sent a message of unknown kind"},
    };
    ASSERT_EQ(twoNodes(), 0);
    listenCallbacks();
    unsigned n = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Reports.clear();
        RxA.clear();
        std::vector<TestPeer> p(1);
        accept(p, &n);
        std::vector<uint8_t> d = vcanMsg(0x10, false, 1, {5}); // a good frame first
        d.insert(d.end(), k.bad.begin(), k.bad.end());
        d.insert(d.end(), 40, 0xEE); // and what follows is not read as frames
        p[0].write(d);
        ASSERT_TRUE(waitForPeer(0));
        cycle(n++);
        EXPECT_EQ(connected(0), 0);
        ASSERT_EQ(RxA.size(), 1u);
        EXPECT_EQ(RxA[0].Id, 0x10u);
        ASSERT_EQ(Reports.size(), 1u);
        EXPECT_EQ(Reports[0].rfind("0: VK_vBUS: Node #0 (127.0.0.1:", 0), 0u) << Reports[0];
        EXPECT_NE(Reports[0].find(std::string(k.why) + ": connection closed\n"), std::string::npos)
            << Reports[0];
    }
}

// Bytes in lower-case hex, as the peer script reports them.
std::string hex(const uint8_t *d, int n)
{
    std::string out;
    char b[3];
    for (int i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", d[i]);
        out += b;
    }
    return out;
}

// Whether the program still holds the socket open.
bool fdOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// Dropping a peer never waits in the step for the peer's end of the stream: the bus shuts its
// sending direction (the peer reads the end of the stream at once) and keeps the socket,
// reading and dropping what still comes, until the peer closes its end or a grace time of
// 0.1 s is over; later steps close it, none of them waits.
TEST_F(VBus, ADroppedPeerThatKeepsItsEndOpenIsClosedByLaterStepsWithoutAWait)
{
    ASSERT_EQ(twoNodes(), 0);
    unsigned n = 0;
    for (const bool peerCloses : {true, false}) {
        SCOPED_TRACE(peerCloses ? "the peer closes its end" : "the peer keeps its end open");
        Reports.clear();
        LogPeerFaults_Reset(&bus()->Faults); // each round's fault the first of its kind, warned
        std::vector<TestPeer> p(1);
        accept(p, &n);
        const int fd = bus()->Peers[0].Sock;
        ASSERT_GE(fd, 0);
        p[0].write(wireMsg("vXYZ", {1, 2, 3}));
        ASSERT_TRUE(waitForPeer(0));
        cycle(n++);
        EXPECT_EQ(connected(0), 0);
        ASSERT_EQ(Reports.size(), 1u);
        EXPECT_TRUE(fdOpen(fd)) << "closed within the step: it waited for the peer";
        // The peer sees the end of the stream, and may still send.
        uint8_t b[256];
        pollfd pf{p[0].Fd, POLLIN, 0};
        for (ssize_t r = 1; r > 0;) {
            ASSERT_EQ(poll(&pf, 1, 2000), 1);
            r = recv(p[0].Fd, b, sizeof b, 0);
        }
        p[0].write(std::vector<uint8_t>(40, 0xEE));
        cycle(n++);
        EXPECT_TRUE(fdOpen(fd) || peerCloses);
        if (peerCloses) {
            close(p[0].Fd);
            p[0].Fd = -1;
        }
        for (int k = 0; k < 2000 && fdOpen(fd); ++k) {
            cycle(n++);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(fdOpen(fd)) << "a later step closed it";
        EXPECT_EQ(bus()->nClosing, 0);
        EXPECT_EQ(Reports.size(), 1u);
    }
}

TEST_F(VBus, RelaysRunOnlyAmongPeersThatConnectedHereAndNeverBack)
{
    ASSERT_EQ(twoNodes(), 0);
    listenCallbacks();
    std::vector<TestPeer> p(2);
    unsigned n = 0;
    accept(p, &n);
    // A program this one connected to, as its client.
    const int remotePort = freePortBlock(1);
    const int ls = listenOnLoopback(remotePort);
    ASSERT_GE(ls, 0);
    EXPECT_EQ(vbus_Open(0, "127.0.0.1", remotePort), 2);
    TestPeer remote;
    remote.Fd = ::accept(ls, nullptr, nullptr);
    close(ls);
    ASSERT_GE(remote.Fd, 0);
    remote.star();
    ASSERT_TRUE(waitForPeer(2));
    cycle(n++);
    ASSERT_EQ(started(0), 3);
    for (TestPeer *x : {&p[0], &p[1], &remote}) x->read(20);

    p[0].write(vcanMsg(0x1, false, 1, {1}));
    ASSERT_TRUE(waitForPeer(0));
    cycle(n++);
    EXPECT_EQ(p[1].frames(200).size(), 1u);
    EXPECT_TRUE(p[0].frames(50).empty());   // never back to its sender
    EXPECT_TRUE(remote.frames(50).empty()); // nor out to a program this one connected to

    remote.write(vcanMsg(0x2, false, 1, {2}));
    ASSERT_TRUE(waitForPeer(2));
    cycle(n++);
    EXPECT_TRUE(p[0].frames(50).empty()); // what that program sends stays here
    EXPECT_TRUE(p[1].frames(50).empty());
    ASSERT_EQ(RxA.size(), 2u);
    EXPECT_EQ(RxA[1].Id, 0x2u);

    CANIf_In(n);
    tCAN_Msg m = frame(0x3);
    CANIf_Send(0, 0, &m);
    CANIf_Out(n++);
    for (TestPeer *x : {&p[0], &p[1], &remote}) EXPECT_EQ(x->frames(200).size(), 1u);
}

TEST_F(VBus, NewPeersAreAcceptedEveryCycleNumberOfTheSettingAndEveryCycleWithZero)
{
    const struct {
        const char *every;
        unsigned firstAccepted;
    } cases[] = {{"0", 1}, {"500", 500}, {"5e2", 500}}; // (5e2 was 5)
    for (const auto &k : cases) {
        SCOPED_TRACE(k.every);
        setenv("VK_vBUS_TCP_CYCLE_NO", k.every, 1);
        ASSERT_EQ(twoNodes(), 0);
        SimCore.State = SCState_Simulate;
        TestPeer p;
        ASSERT_TRUE(p.connectTo(Port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        unsigned n = 1;
        while (connected(0) == 0 && n <= 600) cycle(n++);
        EXPECT_EQ(n - 1, k.firstAccepted);
        SimCore.State = 0;
        CANIf_Cleanup();
        CANIf_Init_First();
    }
}

TEST_F(VBus, TheBusStopsWithItsLastStartedNode)
{
    ASSERT_EQ(twoNodes(), 0);
    std::vector<TestPeer> p(1);
    unsigned n = 0;
    accept(p, &n);
    p[0].read(20);
    ASSERT_EQ(CANIf_Stop("CAN_A"), 0);
    EXPECT_EQ(bus()->State, 2);
    CANIf_In(n);
    tCAN_Msg m = frame(0x5);
    EXPECT_EQ(CANIf_Send(1, 0, &m), 0);
    CANIf_Out(n++);
    EXPECT_EQ(p[0].frames(200).size(), 1u);
    ASSERT_EQ(CANIf_Stop("CAN_B"), 0);
    EXPECT_EQ(bus()->State, 1);
    const std::vector<tWireMsg> bye = p[0].read(200);
    ASSERT_EQ(bye.size(), 1u);
    EXPECT_EQ(bye[0].Tag, "STOP");
    EXPECT_EQ(vCAN_Send(0, 1, &m), -1);
    EXPECT_EQ(vCAN_Send(4, 0, &m), -1);
    EXPECT_EQ(vCAN_Recv(0, 8, &m), -1);
    ASSERT_EQ(CANIf_Start("CAN_A"), 0);
    EXPECT_EQ(bus()->State, 2);
}

TEST_F(VBus, LocalNodesReadInTheNextCycleWhatTheyWroteTheirOwnIncluded)
{
    ASSERT_EQ(twoNodes(), 0);
    listenCallbacks();
    CANIf_In(0);
    tCAN_Msg m = frame(0x9);
    CANIf_Send(0, 0, &m);
    CANIf_Out(0);
    EXPECT_TRUE(RxA.empty());
    cycle(1);
    EXPECT_EQ(RxA.size(), 1u);
    EXPECT_EQ(RxB.size(), 1u);
    cycle(2);
    EXPECT_EQ(RxA.size(), 1u); // once
    // The layer counts what the node received, and leaves the sending to the module's count.
    EXPECT_NEAR(CANIf_Mgr.Ifs[0]->Busload, 0.027, 1e-12);
}

// The start of a test run steps the interfaces many times within one cycle (the XCP master
// waiting for its ECU's answer): each frame still goes to the peer once and reaches each local
// node once, whether the cycle number stays, moves on or steps back; the peer's answer too.
TEST_F(VBus, AFrameIsDeliveredOnceWhateverTheCycleNumberDoes)
{
    ASSERT_EQ(twoNodes(), 0);
    listenCallbacks();
    std::vector<TestPeer> p(1);
    unsigned n = 0;
    accept(p, &n);
    p[0].read(20); // the program's STAR
    const struct {
        const char *what;
        std::vector<unsigned> cycles; // the steps after the send, Out then In each
    } cases[] = {
        {"the same number", {7, 7, 7, 7}},
        {"the send's cycle, then on", {7, 8, 9}},
        {"back to an older number", {7, 3, 3}},
    };
    uint8_t first = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RxA.clear();
        RxB.clear();
        CANIf_In(c.cycles[0]);
        tCAN_Msg m = frame(0x55, first);
        ASSERT_EQ(CANIf_Send(0, 0, &m), 0);
        for (size_t i = 0; i < c.cycles.size(); ++i) {
            CANIf_Out(c.cycles[i]);
            if (i == 1) { // the peer's answer, there for the next input step
                p[0].write(vcanMsg(0x66, false, 8, std::vector<uint8_t>(8, first)));
                ASSERT_TRUE(waitForPeer(0));
            }
            CANIf_In(c.cycles[i]);
        }
        CANIf_Out(c.cycles.back());
        const std::vector<tWireMsg> got = p[0].frames(100);
        ASSERT_EQ(got.size(), 1u) << "sent to the peer once";
        EXPECT_EQ(got[0].Payload[5], first);
        // Both nodes: their own frame and the peer's, once each.
        for (const std::vector<tRx> *rx : {&RxA, &RxB}) {
            ASSERT_EQ(rx->size(), 2u);
            EXPECT_EQ((*rx)[0].Id, 0x55u);
            EXPECT_EQ((*rx)[0].Data[0], first);
            EXPECT_EQ((*rx)[1].Id, 0x66u);
            EXPECT_EQ((*rx)[1].Data[0], first);
        }
        first = static_cast<uint8_t>(first + 16);
    }
    EXPECT_TRUE(Reports.empty());
}

// One 8-byte standard frame per 1 ms cycle at 500 kbit/s from a peer: every started node that
// takes it counts its 135 bits, and the bus's load counts them once: 0.027 % more each cycle,
// the bus time of the last 1000 cycles (27 % of one second) after 1000 cycles.
TEST_F(VBus, APeersFramePerCycleRaisesTheBusLoadByItsBits)
{
    ASSERT_EQ(twoNodes("CANIf.DeclQuants = 1\nCAN.0.Channel.2 = CAN_C\nCAN.0.Channel.2.Config = 500000\n"),
              0);
    CANIf_Start("CAN_C"); // three nodes: the bus divides by three, not by a rounded 33
    std::vector<TestPeer> p(1);
    unsigned n = 0;
    accept(p, &n);
    for (int k = 0; k < 1000; ++k) cycle(n++); // the history of the accept cycles gone
    double prevA = CANIf_Mgr.Ifs[0]->Busload, prevBus = bus()->Busload;
    ASSERT_EQ(prevA, 0);
    const std::vector<uint8_t> msg = vcanMsg(0x100, false, 8, std::vector<uint8_t>(8, 0x55));
    for (int k = 0; k < 1200; ++k) {
        p[0].write(msg);
        ASSERT_TRUE(waitForPeer(0));
        cycle(n++);
        ASSERT_EQ(CANIf_Mgr.Ifs[0]->Rx, 1u) << "cycle " << k;
        ASSERT_EQ(bus()->RxCnt, 1u);
        if (k < 1000) {
            ASSERT_NEAR(CANIf_Mgr.Ifs[0]->Busload - prevA, 0.027, 1e-9) << "cycle " << k;
            ASSERT_NEAR(bus()->Busload - prevBus, 0.027, 1e-9) << "cycle " << k;
        }
        prevA = CANIf_Mgr.Ifs[0]->Busload;
        prevBus = bus()->Busload;
    }
    EXPECT_NEAR(CANIf_Mgr.Ifs[0]->Busload, 27.0, 1e-9);
    EXPECT_NEAR(bus()->Busload, 27.0, 1e-9);
    EXPECT_EQ(DDictGetVar("vCAN.Channel_0.Busload", nullptr, nullptr, nullptr), &bus()->Busload);
    EXPECT_EQ(DDictGetVar("CANIf.CAN_A.Rx", nullptr, nullptr, nullptr), &CANIf_Mgr.Ifs[0]->Rx);
    // The peer silent for 1000 cycles: no load left, not even the rounding of the cycles gone.
    for (int k = 0; k < 1000; ++k) cycle(n++);
    EXPECT_EQ(CANIf_Mgr.Ifs[0]->Busload, 0.0);
    EXPECT_EQ(bus()->Busload, 0.0);
}

TEST_F(VBus, APeerThatReadsSlowlyGetsEveryFrameInOrderAndOneThatReadsNothingIsDropped)
{
    ASSERT_EQ(twoNodes(), 0);
    std::vector<TestPeer> slow(1);
    unsigned n = 0;
    accept(slow, &n);
    const int small = 4096;
    setsockopt(bus()->Peers[0].Sock, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(slow[0].Fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    slow[0].read(20);
    uint32_t seq = 0;
    std::vector<uint32_t> got;
    for (int c = 0; c < 100; ++c) {
        CANIf_In(n);
        for (int k = 0; k < 60; ++k) { // 60 frames of 17 bytes: 1020 bytes a cycle
            tCAN_Msg m{};
            m.DLC = 4;
            memcpy(m.Data, &seq, 4);
            if (CANIf_Send(0, 0, &m) == 0) ++seq;
        }
        CANIf_Out(n++);
        if (c % 5 == 4)
            for (const tWireMsg &f : slow[0].frames(1)) got.push_back(f.Payload[5] | f.Payload[6] << 8);
    }
    for (int k = 0; k < 50 && got.size() < seq; ++k) {
        cycle(n++); // hands over what the socket could not take yet
        for (const tWireMsg &f : slow[0].frames(5)) got.push_back(f.Payload[5] | f.Payload[6] << 8);
    }
    ASSERT_EQ(got.size(), seq);
    for (uint32_t i = 0; i < seq; ++i) ASSERT_EQ(got[i], i & 0xFFFF);
    EXPECT_TRUE(Reports.empty());

    // A peer that never reads: its backlog fills, and it is dropped rather than cut.
    for (int c = 0; c < 400 && connected(0) == 1; ++c) {
        CANIf_In(n);
        tCAN_Msg m{};
        m.DLC = 8;
        for (int k = 0; k < 60; ++k) CANIf_Send(0, 0, &m);
        CANIf_Out(n++);
    }
    EXPECT_EQ(connected(0), 0);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("takes no more data: connection closed"), std::string::npos);
}

TEST_F(VBus, ANinthPeerWaitsForAFreeSlot)
{
    ASSERT_EQ(twoNodes(), 0);
    std::vector<TestPeer> p(8);
    unsigned n = 0;
    accept(p, &n);
    EXPECT_EQ(Reports, std::vector<std::string>{"0: VK_vBUS: Maximum number of connected nodes reached!\n"});
    TestPeer ninth;
    ASSERT_TRUE(ninth.connectTo(Port));
    for (int k = 0; k < 20; ++k) cycle(n++);
    EXPECT_EQ(connected(0), 8);
    close(p[3].Fd); // an orderly close frees its slot
    p[3].Fd = -1;
    ASSERT_TRUE(waitForPeer(3));
    const std::string ninthAddr = sockName(ninth.Fd);
    for (int k = 0; k < 50 && vBUS_Addr2Str(&bus()->Peers[3].Addr) != ninthAddr; ++k) {
        cycle(n++);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(connected(0), 8);
    EXPECT_EQ(vBUS_Addr2Str(&bus()->Peers[3].Addr), ninthAddr); // the ninth took the freed slot
    EXPECT_EQ(Reports.size(), 1u);
}

TEST_F(VBus, TheStepsWithEightPeersAllocateNothing)
{
    ASSERT_EQ(twoNodes(), 0);
    std::vector<TestPeer> p(8);
    unsigned n = 0;
    accept(p, &n);
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    const std::vector<uint8_t> msg = vcanMsg(0x100, false, 8, std::vector<uint8_t>(8, 1));
    tCAN_Msg m = frame(0x200);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int c = 0; c < 200; ++c) {
        for (TestPeer &x : p) x.write(msg);
        CANIf_In(n);
        CANIf_Send(0, 0, &m);
        CANIf_Out(n++);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

// The peer script on python-can's frame objects, as a user runs it: whole messages and, with
// --byte-by-byte, a stream split into single bytes.
TEST_F(VBus, ThePeerScriptExchangesFramesWithTheBus)
{
    VTX_REQUIRE_PY_MODULE("can", "python3-can");
    ASSERT_EQ(twoNodes("CAN.0.Channel.1.IdFilter:\n\t256 16 std,can\n"), 0); // the peer's 0x100
    listenCallbacks();
    for (const bool byByte : {false, true}) {
        SCOPED_TRACE(byByte ? "byte by byte" : "whole messages");
        const std::string report = (Dir / (byByte ? "byte.json" : "whole.json")).string();
        const int count = byByte ? 20 : 200;
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string port = std::to_string(Port), cnt = std::to_string(count);
            std::vector<const char *> argv = {"/usr/bin/python3", VBUS_PEER_PY, "--port", port.c_str(),
                                              "--count", cnt.c_str(), "--duration", "1.5",
                                              "--report", report.c_str()};
            if (byByte) argv.push_back("--byte-by-byte");
            argv.push_back(nullptr);
            execv(argv[0], const_cast<char *const *>(argv.data()));
            _exit(99);
        }
        ASSERT_GT(pid, 0);
        RxA.clear();
        RxB.clear();
        std::vector<std::string> sentData; // the data of each heartbeat sent, in hex
        unsigned rxA = 0, sentA = 0;
        int status = 0;
        unsigned n = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                FAIL() << "the peer script did not end";
            }
            CANIf_In(n);
            rxA += CANIf_Mgr.Ifs[1]->Rx;
            if (started(0) > 0 && n % 10 == 0) {
                tCAN_Msg m = frame(0x321, static_cast<uint8_t>(n));
                if (CANIf_Send(0, 0, &m) == 0) {
                    ++sentA;
                    sentData.push_back(hex(m.Data, 8));
                }
            }
            CANIf_Out(n++);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int k = 0; k < 3; ++k) {
            cycle(n++);
            rxA += CANIf_Mgr.Ifs[1]->Rx;
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(rxA, static_cast<unsigned>(count)); // every frame of the peer, none twice
        // Each in order with the code and bytes the peer packed: frame k carries the bytes of
        // k, least significant first, over and over.
        ASSERT_EQ(RxB.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(RxB[k].Id, 0x100u) << "frame " << k;
            ASSERT_FALSE(RxB[k].Ext);
            ASSERT_EQ(RxB[k].DLC, 8u) << "frame " << k;
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(RxB[k].Data[i], (k >> (8 * (i % 4))) & 0xFF) << "frame " << k << " byte " << i;
        }
        std::ifstream in(report);
        std::stringstream s;
        s << in.rdbuf();
        const std::string json = s.str();
        EXPECT_NE(json.find("\"sent\": " + std::to_string(count)), std::string::npos) << json;
        // The bus's frames as the peer unpacked them: code 8, classic, the first one it got the
        // first one sent, the last one it got one that was sent, at most as many as were sent.
        const size_t at = json.find("\"0x321\"");
        ASSERT_NE(at, std::string::npos) << json;
        const std::string hb = json.substr(at, json.find('}', at) - at);
        auto field = [&](const char *key) {
            const size_t k = hb.find(std::string("\"") + key + "\": ");
            if (k == std::string::npos) return std::string();
            std::string v = hb.substr(k + strlen(key) + 4);
            v = v.substr(0, v.find_first_of(",\n}"));
            if (!v.empty() && v.front() == '"') v = v.substr(1, v.size() - 2);
            return v;
        };
        ASSERT_GT(sentA, 0u);
        EXPECT_EQ(field("dlc"), "8") << hb;
        EXPECT_EQ(field("fd"), "false") << hb;
        EXPECT_EQ(field("first"), sentData.front()) << hb;
        EXPECT_NE(std::find(sentData.begin(), sentData.end(), field("last")), sentData.end()) << hb;
        const long got = std::stol(field("count"));
        EXPECT_GE(got, 1);
        EXPECT_LE(got, static_cast<long>(sentA));
        for (int k = 0; k < 5; ++k) cycle(n++); // its close seen
        EXPECT_EQ(connected(0), 0);
    }
}


// The peer script when the program is not there: with no bus on the port within its connect
// time-out it says so in one line and ends with 1; a program that goes while the peer sends (its
// connection reset, as a killed program's is) ends the peer's run with its summary. Neither ends
// with a Python traceback.
TEST_F(VBus, ThePeerScriptSaysSoWhenTheProgramIsNotThereOrGoes)
{
    VTX_REQUIRE_PY_MODULE("can", "python3-can");
    const std::string port = std::to_string(Port), out = (Dir / "peer.out").string();
    // The script's exit code (-1: it did not end within 10 s) with its output in out.
    auto runPeer = [&](std::vector<const char *> args, const std::function<void()> &meanwhile) {
        args.insert(args.begin(), {"/usr/bin/python3", VBUS_PEER_PY, "--port", port.c_str()});
        args.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (freopen(out.c_str(), "w", stdout) == nullptr || dup2(STDOUT_FILENO, STDERR_FILENO) < 0) _exit(98);
            execv(args[0], const_cast<char *const *>(args.data()));
            _exit(99);
        }
        if (pid < 0) return -1;
        meanwhile();
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL); // the script this test started, by its own number
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    auto output = [&] {
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };

    // Nothing listens on the fixture's port.
    EXPECT_EQ(runPeer({"--connect-timeout", "0.3", "--count", "10"}, [] {}), 1) << output();
    EXPECT_NE(output().find("vbus_peer.py: no program's virtual bus on 127.0.0.1:" + port + " within 0.3 s"),
              std::string::npos)
        << output();
    EXPECT_EQ(output().find("Traceback"), std::string::npos) << output();

    // A stand-in of the program: it takes the connection, says STAR and, once frames came,
    // resets the connection with them unread.
    const int listener = listenOnLoopback(Port);
    ASSERT_GE(listener, 0);
    bool reset = false;
    const int rc = runPeer({"--count", "100000", "--period-ms", "1", "--duration", "8"}, [&] {
        pollfd l{listener, POLLIN, 0};
        if (poll(&l, 1, 8000) != 1) return;
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) return;
        const std::vector<uint8_t> star = wireMsg("STAR", {});
        pollfd p{c, POLLIN, 0};
        if (send(c, star.data(), star.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(star.size()) &&
            poll(&p, 1, 8000) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // more frames, unread
            const linger now{1, 0};
            setsockopt(c, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            reset = true;
        }
        close(c);
    });
    close(listener);
    ASSERT_TRUE(reset) << output();
    EXPECT_EQ(rc, 0) << output();
    EXPECT_NE(output().find("the program closed the connection"), std::string::npos) << output();
    EXPECT_EQ(output().find("Traceback"), std::string::npos) << output();
}

// Every line the log is handed, "<kind>: <text>" (kind 0 information, 1 warning, 2 error), let
// on through the log's own path, where warnings meet their class's limit and errors end a run.
std::vector<std::string> Handed;
int handOn(int, const char *text, int kind)
{
    Handed.push_back(std::to_string(kind) + ": " + (text != nullptr ? text : ""));
    return 0;
}

size_t handedWith(const std::string &part)
{
    return static_cast<size_t>(std::count_if(Handed.begin(), Handed.end(), [&](const std::string &l) {
        return l.find(part) != std::string::npos;
    }));
}

// What a stranger on the port sends never ends a run through the log's warning limit (three
// warnings in 5 s, the fourth the error "Too many warnings"): for 6.5 s of simulated time a fresh
// connection every 50 ms sends a malformed block, of three kinds by turns. Each kind is warned
// once for the address, every block counted (the bus's quantity), and the end of the run logs
// the count; the run goes on throughout.
TEST_F(VBus, MalformedBlocksOnFreshConnectionsForLongerThanTheWarningWindowLeaveTheRunGoing)
{
    ASSERT_EQ(twoNodes(), 0);
    const std::vector<uint8_t> bad[] = {wireMsg("vXYZ", {1, 2, 3, 4, 5}), wireMsg("vCAN", {}),
                                        wireMsg("STOP", {1, 2})};
    Handed.clear();
    LogOutputHook = handOn;
    LogReset();
    const int errors = Log_nError.load();
    unsigned n = 0;
    int sent = 0;
    auto step = [&] {
        cycle(n);
        ++n;
        return LogPoll(n * SimCore.DeltaT);
    };
    while (n * SimCore.DeltaT < 6.5) {
        TestPeer p;
        ASSERT_TRUE(p.connectTo(Port));
        p.write(bad[sent % 3]);
        ++sent;
        for (int k = 0; k < 500 && LogPeerFaults_Count(&bus()->Faults) < sent; ++k) {
            ASSERT_EQ(step(), 1) << "at " << n * SimCore.DeltaT << " s, block " << sent;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ASSERT_EQ(LogPeerFaults_Count(&bus()->Faults), sent);
        for (int k = 0; k < 50; ++k) ASSERT_EQ(step(), 1) << "at " << n * SimCore.DeltaT << " s";
    }
    ASSERT_GT(sent, 100);
    EXPECT_EQ(Log_nError.load(), errors);
    EXPECT_EQ(handedWith("Too many warnings"), 0u);
    EXPECT_EQ(handedWith("1: VK_vBUS: Node #0 (127.0.0.1:"), 3u) << "one warning per kind";
    EXPECT_EQ(handedWith("sent a message of unknown kind: connection closed"), 1u);
    EXPECT_EQ(handedWith("sent a vCAN message with payload length 0: connection closed"), 1u);
    EXPECT_EQ(handedWith("sent a STOP message with payload length 2: connection closed"), 1u);
    const tDDictEntry *q = DDictGetEntry("vCAN.Channel_0.PeerFaults");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->GetFunc(q->Var), sent);

    VK_vBUS_TestRun_End();
    EXPECT_EQ(handedWith("VK_vBUS bus 0: " + std::to_string(sent) + " faults sent by peers were counted"), 1u);
    EXPECT_EQ(handedWith("message of unknown kind from 127.0.0.1"), 1u);
    EXPECT_EQ(q->GetFunc(q->Var), 0) << "counted anew in the next run";
    // The model's own warnings still have the limit's whole budget.
    for (int i = 0; i < 3; ++i) LogWarnF(EC_General, "own warning %d", i);
    EXPECT_EQ(Log_nError.load(), errors);
    EXPECT_EQ(step(), 1);
    catchReports();
}

// A started bus that the program ends (its clean-up at the end) stops receiving: its peers
// read STOP, then the end of the stream.
TEST_F(VBus, APeerHearsSTOPWhenTheProgramEndsItsBus)
{
    ASSERT_EQ(twoNodes(), 0);
    std::vector<TestPeer> p(1);
    unsigned n = 0;
    accept(p, &n);
    p[0].read(20);
    CANIf_Cleanup();
    CANIf_Init_First();
    const std::vector<tWireMsg> bye = p[0].read(500);
    ASSERT_EQ(bye.size(), 1u);
    EXPECT_EQ(bye[0].Tag, "STOP");
    char b;
    EXPECT_EQ(recv(p[0].Fd, &b, 1, MSG_DONTWAIT), 0) << "the stream ends after it";
}

std::vector<tCANFD_Msg> FdB;
int rxFDWhole(int, unsigned, tCANFD_Msg *m, void *)
{
    FdB.push_back(*m);
    return 0;
}

// The peer script with CAN FD frames of a length of its own, as a user runs it to play a CAN FD
// node (with the DBC decoding on, whose library's notices stay off the user's terminal): 64
// bytes with the bit-rate switch, and 33 bytes, which travel as 48 (the smallest FD length that
// holds them, the rest zero). Its frames reach an FD node with code, flags and bytes; an FD
// frame of the bus reaches it.
TEST_F(VBus, ThePeerScriptExchangesCANFDFramesOfItsLength)
{
    VTX_REQUIRE_PY_MODULE("can", "python3-can");
    VTX_REQUIRE_PY_MODULE("canmatrix", "python3-canmatrix");
    const struct {
        int Length;
        bool BRS;
        unsigned DLC; // the code it travels with
    } rows[] = {{64, true, 15}, {33, false, 14}};
    for (const auto &row : rows) {
        SCOPED_TRACE("length " + std::to_string(row.Length));
        ASSERT_EQ(twoNodes("CAN.0.Channel.0.ConfigFD = 2000000\nCAN.0.Channel.1.ConfigFD = 2000000\n"
                           "CAN.0.Channel.1.IdFilter:\n\t256 16 std,canfd\n"),
                  0);
        FdB.clear();
        CANIf_AddCallbackFD(1, rxFDWhole, nullptr);
        const std::string report = (Dir / "fd.json").string(), err = (Dir / "fd.err").string();
        const int count = 20;
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string port = std::to_string(Port), cnt = std::to_string(count), len = std::to_string(row.Length);
            std::vector<const char *> argv = {"/usr/bin/python3", VBUS_PEER_PY, "--port", port.c_str(), "--fd",
                                              "--length", len.c_str(), "--count", cnt.c_str(), "--period-ms", "2",
                                              "--duration", "1.5", "--dbc",
                                              VTX_SOURCE_DIR "/examples/Project/Data/Config/ExampleBus.dbc",
                                              "--report", report.c_str()};
            if (row.BRS) argv.push_back("--brs");
            argv.push_back(nullptr);
            if (freopen(err.c_str(), "w", stderr) == nullptr) _exit(98);
            execv(argv[0], const_cast<char *const *>(argv.data()));
            _exit(99);
        }
        ASSERT_GT(pid, 0);
        tCANFD_Msg out = fdFrame(0x3A0);
        out.BRS = 1;
        for (int i = 0; i < 64; ++i) out.Data[i] = static_cast<uint8_t>(0xA0 + i);
        int status = 0, sent = 0;
        unsigned n = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                FAIL() << "the peer script did not end";
            }
            CANIf_In(n);
            if (started(0) > 0 && n % 10 == 0 && CANIf_SendFD(0, 0, &out) == 0) ++sent;
            CANIf_Out(n++);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int k = 0; k < 3; ++k) cycle(n++);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_EQ(FdB.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            const tCANFD_Msg &m = FdB[k];
            ASSERT_EQ(m.Id, 0x100u) << "frame " << k;
            ASSERT_EQ(m.FDF, 1u) << "frame " << k;
            ASSERT_EQ(m.BRS, row.BRS ? 1u : 0u) << "frame " << k;
            ASSERT_EQ(m.DLC, row.DLC) << "frame " << k;
            for (unsigned i = 0; i < CAN_DLC2Len(m.DLC); ++i)
                ASSERT_EQ(m.Data[i], static_cast<int>(i) < row.Length ? (k >> (8 * (i % 4))) & 0xFF : 0)
                    << "frame " << k << " byte " << i;
        }
        std::ifstream in(report);
        std::stringstream s;
        s << in.rdbuf();
        const std::string json = s.str();
        const size_t at = json.find("\"0x3a0\"");
        ASSERT_NE(at, std::string::npos) << json;
        const std::string got = json.substr(at, json.find('}', at) - at);
        EXPECT_NE(got.find("\"dlc\": 15"), std::string::npos) << got;
        EXPECT_NE(got.find("\"fd\": true"), std::string::npos) << got;
        EXPECT_NE(got.find("\"first\": \"" + hex(out.Data, 64) + "\""), std::string::npos) << got;
        ASSERT_GT(sent, 0);
        std::ifstream e(err);
        std::stringstream es;
        es << e.rdbuf();
        EXPECT_EQ(es.str(), "") << "the peer's standard error";
        CANIf_Cleanup();
        CANIf_Init_First();
    }
}

} // namespace
