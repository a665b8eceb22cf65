// The ADAS platform link: the position datagram and the queue by hand, received datagrams
// whose counts do not hold together refused, bad parameters failing the start with their
// messages, and the link against a platform stand-in of ours (tests/cosim/adtf/adasrp_peer.py): the
// start held until the hello is answered, a position every 100 cycles, the platform's CAN
// frames queued for user code, another sender's datagram not taken; a silent platform gives
// the old protocol after 1 s. The socket receives only on the local address facing the platform.
#include "cosim/adtf/ADASRP.h"

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "infofile/Info.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"
#include "tests/cosim/adtf/LoopbackUdp_TestUtil.h"
#include "tests/cosim/adtf/PeerLog_TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

uint32_t be32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Latitude and longitude in 1e-7 degree, truncated after adding 0.5; speeds and elevation in
// centimetres; the reverse flag from a negative gear.
TEST(AdasrpLink, PositionDatagramByHand)
{
    tADASRP_VhclState s{};
    s.lat = 0.5;
    s.lon = -0.5;
    s.elev = 12.345;
    s.vx = 22.2222;
    s.vy = -0.004;
    s.vz = 0.0;
    s.yawRate = 0.125;
    s.gearNo = -1;
    unsigned char p[57];
    ADASRP_FillPosition(p, &s, 2.5, 3.7, 1767225600.4567);
    EXPECT_EQ(static_cast<int32_t>(be32(p + 20)), 286478898);  // 286478897.55 + 0.5
    EXPECT_EQ(static_cast<int32_t>(be32(p + 24)), -286478897); // -286478897.55 + 0.5, toward zero
    EXPECT_EQ(static_cast<int32_t>(be32(p + 28)), 1235);
    EXPECT_EQ(static_cast<int32_t>(be32(p + 36)), 2222);
    EXPECT_EQ(static_cast<int32_t>(be32(p + 32)), 0); // -0.4 + 0.5 = 0.1
    EXPECT_EQ(static_cast<int32_t>(be32(p + 16)), 3);
    EXPECT_EQ(be32(p + 44), 3700u);
    EXPECT_EQ(be32(p + 48), 1767225600u);
    EXPECT_EQ(be32(p + 52), 456u);
    EXPECT_EQ(p[56], 1);
    uint64_t u = static_cast<uint64_t>(be32(p)) << 32 | be32(p + 4);
    double yaw;
    std::memcpy(&yaw, &u, 8);
    EXPECT_EQ(yaw, 0.125);
    u = static_cast<uint64_t>(be32(p + 8)) << 32 | be32(p + 12);
    double dist;
    std::memcpy(&dist, &u, 8);
    EXPECT_EQ(dist, 2.5);
    s.gearNo = 3;
    ADASRP_FillPosition(p, &s, 0, 0, 0);
    EXPECT_EQ(p[56], 0);
}

// The queue: sized by the receive interval, first in first out, a full ring dropping the
// oldest frame and counting it.
TEST(AdasrpLink, QueueSizeAndOverflow)
{
    EXPECT_EQ(ADASRP_QueueSizeFor(0.01), 24800);
    EXPECT_EQ(ADASRP_QueueSizeFor(0.001), 2480);
    EXPECT_EQ(ADASRP_QueueSizeFor(0.0001), 1024);
    EXPECT_EQ(ADASRP_QueueSizeFor(NAN), 1024); // (was cast to int as it was)
    EXPECT_EQ(ADASRP_QueueSizeFor(1e9), 2147483647);
    tADASRP_MsgQueue *q = ADASRP_MsgQueueCreate(3);
    ASSERT_NE(q, nullptr);
    tADASRP_CANFrame f{};
    EXPECT_EQ(ADASRP_MsgQueueReceiveMsg(q, &f), 0);
    for (uint32_t id = 1; id <= 5; id++) {
        f.id = id;
        EXPECT_EQ(ADASRP_MsgQueueWriteMsg(q, &f), 1);
    }
    EXPECT_EQ(q->nReceived, 5);
    EXPECT_EQ(q->nLost, 2);
    std::vector<uint32_t> got;
    while (ADASRP_MsgQueueReceiveMsg(q, &f) == 1) got.push_back(f.id);
    EXPECT_EQ(got, (std::vector<uint32_t>{3, 4, 5}));
    f.id = 6;
    ADASRP_MsgQueueWriteMsg(q, &f);
    ASSERT_EQ(ADASRP_MsgQueueReceiveMsg(q, &f), 1);
    EXPECT_EQ(f.id, 6u);
    EXPECT_EQ(q->nLost, 2);
    ADASRP_MsgQueueDelete(q);
}

// The buffer-wise and whole-queue forms are placeholders: each answers -1 and leaves the queue
// (its frames, order and counters) and the caller's buffer as they were.
TEST(AdasrpLink, BufferAndWholeQueueFormsAnswerMinusOneAndTouchNothing)
{
    tADASRP_MsgQueue *q = ADASRP_MsgQueueCreate(4);
    ASSERT_NE(q, nullptr);
    tADASRP_CANFrame f{};
    for (uint32_t id = 1; id <= 2; id++) {
        f.id = id;
        ADASRP_MsgQueueWriteMsg(q, &f);
    }
    const tADASRP_MsgQueue before = *q;
    tADASRP_CANFrame out[3];
    std::memset(out, 0x5A, sizeof out);
    unsigned char buf[64];
    std::memset(buf, 0x5A, sizeof buf);
    EXPECT_EQ(ADASRP_MsgQueueReceiveBuf(q, buf, sizeof buf), -1);
    EXPECT_EQ(ADASRP_MsgQueueReceiveAll(q, out, 3), -1);
    EXPECT_EQ(ADASRP_MsgQueueWriteBuf(q, buf, sizeof buf), -1);
    EXPECT_TRUE(std::all_of(buf, buf + sizeof buf, [](unsigned char c) { return c == 0x5A; }));
    const unsigned char *o = reinterpret_cast<const unsigned char *>(out);
    EXPECT_TRUE(std::all_of(o, o + sizeof out, [](unsigned char c) { return c == 0x5A; }));
    EXPECT_EQ(q->readIdx, before.readIdx);
    EXPECT_EQ(q->writeIdx, before.writeIdx);
    EXPECT_EQ(q->notEmpty, before.notEmpty);
    EXPECT_EQ(q->nReceived, 2);
    EXPECT_EQ(q->nLost, 0);
    std::vector<uint32_t> got;
    while (ADASRP_MsgQueueReceiveMsg(q, &f) == 1) got.push_back(f.id);
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 2}));
    ADASRP_MsgQueueDelete(q);
}

// Received datagrams as a table: what each gives, and those the platform does not send or whose
// counts or lengths do not hold together refused with their fault.
TEST(AdasrpLink, ReceivedDatagrams)
{
    auto frame = [](std::vector<unsigned char> &d, uint32_t id, uint16_t len) {
        for (int i = 3; i >= 0; i--) d.push_back(static_cast<unsigned char>(id >> (8 * i)));
        for (int i = 0; i < 8; i++) d.push_back(static_cast<unsigned char>(id + i));
        d.push_back(static_cast<unsigned char>(len >> 8));
        d.push_back(static_cast<unsigned char>(len));
        for (int i = 0; i < 7; i++) d.push_back(0);
        d.push_back(42);
    };
    auto list = [&](uint16_t version, int32_t count, int present) {
        std::vector<unsigned char> d = {static_cast<unsigned char>(version >> 8),
                                        static_cast<unsigned char>(version),
                                        1,
                                        0,
                                        0,
                                        0,
                                        0,
                                        7};
        for (int i = 3; i >= 0; i--)
            d.push_back(static_cast<unsigned char>(static_cast<uint32_t>(count) >> (8 * i)));
        for (int i = 0; i < present; i++) frame(d, 0x200 + static_cast<uint32_t>(i), 8);
        return d;
    };
    struct Case {
        const char *what;
        std::vector<unsigned char> d;
        int kind, frames;
        int fault = ADASRP_FaultNone;
        const char *why = "";
    };
    std::vector<unsigned char> one = {1, 1, 1, 0, 0, 0, 0, 6};
    frame(one, 0x123, 5);
    std::vector<unsigned char> long9 = {1, 1, 1, 0, 0, 0, 0, 6};
    frame(long9, 0x123, 9);
    std::vector<unsigned char> hello = {1, 1, 1, 0, 0, 0, 0,    1,    0,   0,
                                        0, 0, 0, 0, 0, 0, 0x41, 0x44, 0x52};
    const Case cases[] = {
        {"kind 6, one frame", one, 6, 1},
        {"kind 6 of length 9", long9, -1, 0, ADASRP_FaultFrame, "a frame of length 9 (at most 8)"},
        {"kind 6 cut short", std::vector<unsigned char>(one.begin(), one.end() - 1), -1, 0,
         ADASRP_FaultShort, "kind 6 of 21 bytes, shorter than its 22-byte frame"},
        {"kind 7 with 3 frames", list(0x0101, 3, 3), 7, 3},
        {"kind 7 with 0 frames", list(0x0101, 0, 0), 7, 0},
        {"kind 7 with a negative count", list(0x0101, -2, 0), 7, 0},
        {"kind 7 with 10 frames", list(0x0101, 10, 10), 7, 10},
        {"kind 7 announcing 11 frames", list(0x0101, 11, 10), -1, 0, ADASRP_FaultCount,
         "kind 7 announcing 11 frames (at most 10)"},
        {"kind 7 announcing 100000 frames", list(0x0101, 100000, 1), -1, 0, ADASRP_FaultCount,
         "kind 7 announcing 100000 frames (at most 10)"},
        {"kind 7 announcing 3, 2 there", list(0x0101, 3, 2), -1, 0, ADASRP_FaultShort,
         "kind 7 announcing 3 frames in 48 bytes"},
        {"old protocol: kind 7 whatever the kind field",
         [&] {
             std::vector<unsigned char> d = list(0x0100, 2, 2);
             d[7] = 5;
             return d;
         }(),
         7, 2},
        {"shorter than a header",
         {1, 1, 1},
         -1,
         0,
         ADASRP_FaultShort,
         "3 bytes, shorter than its 8-byte header"},
        {"another protocol version", list(0x0202, 1, 1), -1, 0, ADASRP_FaultVersion,
         "protocol version 0x0202 (0x0101 and 0x0100 are known)"},
        {"garbage", std::vector<unsigned char>(40, 0x5A), -1, 0, ADASRP_FaultVersion,
         "protocol version 0x5A5A (0x0101 and 0x0100 are known)"},
        {"a kind the platform does not send",
         {1, 1, 1, 0, 0, 0, 0, 5, 0, 0},
         -1,
         0,
         ADASRP_FaultKind,
         "kind 5 (the platform sends 1, 6 and 7)"},
        {"an answer cut short", hello, -1, 0, ADASRP_FaultShort,
         "kind 1 of 11 bytes, shorter than its 14-byte answer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tADASRP_Link l{};
        EXPECT_EQ(ADASRP_Decode(&l, c.d.data(), static_cast<int>(c.d.size())), c.kind);
        EXPECT_EQ(l.nFrames, c.frames);
        EXPECT_EQ(l.fault, c.fault);
        if (c.fault != ADASRP_FaultNone) {
            EXPECT_STREQ(l.faultText, c.why);
        }
        if (c.frames > 0 && c.kind == 7) {
            EXPECT_EQ(l.frames[c.frames - 1].id, 0x200u + static_cast<uint32_t>(c.frames - 1));
            EXPECT_EQ(l.frames[0].timeMs, 42u);
        }
    }
}

// The link's socket is bound at its start, before anything is sent, to the local address facing
// the platform (here 127.0.0.1): the platform's own datagram reaches it there, and the same
// datagram aimed at the link's port on another local address (127.0.0.2, also this host) does
// not, though its sender is the platform. Unbound on every address, the link would take both.
TEST(AdasrpLink, SocketBoundToTheAddressFacingThePlatform)
{
    sockaddr_in pa{};
    const int peer = loopbackUdp(&pa);
    ASSERT_GE(peer, 0);

    tADASRP_Link link{};
    int error = -1;
    ASSERT_EQ(ClientInit(&link, ntohs(pa.sin_port), 1, &error, "127.0.0.1"), 0);
    EXPECT_EQ(error, 0);
    sockaddr_in me{};
    socklen_t ml = sizeof me;
    ASSERT_EQ(getsockname(link.sock, reinterpret_cast<sockaddr *>(&me), &ml), 0);
    EXPECT_EQ(ntohl(me.sin_addr.s_addr), INADDR_LOOPBACK);
    ASSERT_NE(me.sin_port, 0);

    // One CAN frame (kind 6), identifier 0x77 then 0x78, 8 bytes.
    unsigned char frame[] = {1, 1, 1, 0, 0, 0, 0, 6, 0, 0, 0, 0x77, 1, 2, 3,
                             4, 5, 6, 7, 8, 0, 8, 0, 0, 0, 0, 0,    0, 0, 0};
    sockaddr_in elsewhere = me;
    elsewhere.sin_addr.s_addr = htonl(0x7F000002);
    ASSERT_EQ(sendto(peer, frame, sizeof frame, 0, reinterpret_cast<sockaddr *>(&elsewhere),
                     sizeof elsewhere),
              static_cast<ssize_t>(sizeof frame));
    frame[11] = 0x78;
    ASSERT_EQ(sendto(peer, frame, sizeof frame, 0, reinterpret_cast<sockaddr *>(&me), sizeof me),
              static_cast<ssize_t>(sizeof frame));

    // The first datagram taken is the second one sent; nothing follows it.
    std::vector<uint32_t> ids;
    for (const double end = SysGetTime() + 1.0; ids.empty() && SysGetTime() < end;)
        if (ClientReceive(&link) > 0 && link.nFrames == 1) ids.push_back(link.frames[0].id);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (ClientReceive(&link) > 0) ids.push_back(link.nFrames == 1 ? link.frames[0].id : 0);
    EXPECT_EQ(ids, std::vector<uint32_t>{0x78});
    ClientExit(&link);
    close(peer);
}

// What the link's socket is sent and does not take: a datagram longer than 256 bytes, one
// shorter than a header, garbage twice, and two from another sender, between them a frame of
// the platform. Each fault is warned about once, naming the sender, then counted; every datagram
// is taken off the socket (the step goes on to the next), and only the frame gives frames.
TEST(AdasrpLink, DatagramsNotTakenWarnedOncePerFaultThenCounted)
{
    sockaddr_in pa{}, oa{};
    const int platform = loopbackUdp(&pa), other = loopbackUdp(&oa);
    ASSERT_GE(platform, 0);
    ASSERT_GE(other, 0);
    tADASRP_Link link{};
    int error = -1;
    ASSERT_EQ(ClientInit(&link, ntohs(pa.sin_port), 1, &error, "127.0.0.1"), 0);
    sockaddr_in me{};
    socklen_t ml = sizeof me;
    ASSERT_EQ(getsockname(link.sock, reinterpret_cast<sockaddr *>(&me), &ml), 0);
    const std::vector<unsigned char> frame = {1, 1, 1, 0, 0, 0, 0, 6, 0, 0, 0, 0x77, 1, 2, 3,
                                              4, 5, 6, 7, 8, 0, 8, 0, 0, 0, 0, 0,    0, 0, 0};
    const std::vector<std::pair<int, std::vector<unsigned char>>> sent = {
        {platform, std::vector<unsigned char>(300, 1)},
        {platform, {1, 1, 1, 0, 0}},
        {platform, std::vector<unsigned char>(40, 0x5A)},
        {other, frame},
        {platform, frame},
        {platform, std::vector<unsigned char>(40, 0x5A)},
        {other, frame},
        {other, {}}, // empty datagrams are taken off the socket too (counted 1 byte)
        {platform, {}}};
    for (const auto &[fd, d] : sent)
        ASSERT_EQ(sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&me), sizeof me),
                  static_cast<ssize_t>(d.size()));
    LogCatch::start();
    std::vector<int> taken, frames;
    for (const double end = SysGetTime() + 2.0; taken.size() < sent.size() && SysGetTime() < end;) {
        const int n = ClientReceive(&link);
        if (n <= 0) continue;
        taken.push_back(n);
        frames.push_back(link.nFrames);
    }
    EXPECT_EQ(taken, (std::vector<int>{256, 5, 40, 30, 30, 40, 30, 1, 1}));
    EXPECT_EQ(frames, (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(link.nRefused, 5u);
    EXPECT_EQ(link.nForeign, 3u);
    const std::string p = "127.0.0.1:" + std::to_string(ntohs(pa.sin_port)),
                      o = "127.0.0.1:" + std::to_string(ntohs(oa.sin_port));
    EXPECT_EQ(
        LogCatch::take(1, false),
        (std::vector<std::string>{
            "ADASRP: Datagram from " + p +
                " not taken: 300 bytes, longer than 256 (further ones are counted)",
            "ADASRP: Datagram from " + p +
                " not taken: 5 bytes, shorter than its 8-byte header (further ones are counted)",
            "ADASRP: Datagram from " + p +
                " not taken: protocol version 0x5A5A (0x0101 and 0x0100 are known) (further ones "
                "are counted)",
            "ADASRP: Datagram from " + o + " not taken: the platform is " + p +
                " (further ones are counted)"}));
    LogOutputHook = nullptr;
    ClientExit(&link);
    close(platform);
    close(other);
}

class AdasrpPeer : public ::testing::Test {
  protected:
    fs::path Dir;
    pid_t Peer = -1;
    int Port = 0;

    void SetUp() override
    {
        char tmpl[] = "/tmp/vtx-adasrp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        SimCore.SimParam = InfoNew();
        SimCore.DeltaT = 0.001;
        SimCore.Time = 0;
        SimCore.State = SCState_Start;
        SimCore.TestRunName = strdup("ADASLink");
        ADASRP_ProgramVersion = "15.2b"; // what app/ puts in, not a value of the link
        DDictInit();
        LogCatch::start();
    }
    void TearDown() override
    {
        ADASRP_StopClient();
        if (Peer > 0) {
            kill(Peer, SIGTERM);
            waitpid(Peer, nullptr, 0);
        }
        LogOutputHook = nullptr;
        DDictUninit();
        InfoDelete(SimCore.SimParam);
        SimCore.SimParam = nullptr;
        free(SimCore.TestRunName);
        SimCore.TestRunName = nullptr;
        SimCore.State = SCState_Idle;
        fs::remove_all(Dir);
    }
    void startPeer(std::vector<std::string> extra = {})
    {
        Port = freePortBlock(1);
        ASSERT_GT(Port, 0);
        std::vector<std::string> args = {
            "/usr/bin/python3",   ADASRP_PEER_PY, "--port",
            std::to_string(Port), "--log",        (Dir / "peer.log").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        Peer = loopproc::spawn(args, Dir / "peer.out");
        for (int i = 0; i < 500 && peerOut().find("ready") == std::string::npos; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(peerOut().find("ready"), std::string::npos) << peerOut();
        InfoSetStr(SimCore.SimParam, "ADASRP.Host", "127.0.0.1");
        InfoSetLong(SimCore.SimParam, "ADASRP.Port", Port);
    }
    std::string slurp(const fs::path &p)
    {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string peerOut() { return slurp(Dir / "peer.out"); }
    std::vector<std::string> peerLog(const char *prefix)
    {
        return linesWith(slurp(Dir / "peer.log"), prefix);
    }
    void cycle(int state, bool rampedUp = false)
    {
        SimCore.State = state;
        ADASRP_Receive();
        if (rampedUp) {
            SimCore.RampUpFinal = 1;
            ADASRP_CheckReady();
        }
        ADASRP_Send();
        if (state == SCState_Simulate) SimCore.Time += SimCore.DeltaT;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
};

// Bad link parameters fail the start with their messages.
TEST_F(AdasrpPeer, BadParametersFailTheStart)
{
    struct Case {
        const char *host;
        long port;
        const char *message;
    };
    const Case cases[] = {
        {"127.0.0.1", 80, "ADASRP: Invalid Portnumber '80' (must be in the range 1024..65535)"},
        {"127.0.0.1", 65536,
         "ADASRP: Invalid Portnumber '65536' (must be in the range 1024..65535)"},
        {"no-such-host.invalid", 5000, "ADASRP: Unknown Host: no-such-host.invalid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        InfoSetStr(SimCore.SimParam, "ADASRP.Host", c.host);
        InfoSetLong(SimCore.SimParam, "ADASRP.Port", static_cast<int32_t>(c.port));
        EXPECT_EQ(ADASRP_StartClient(), -1);
        EXPECT_EQ(LogCatch::take(2, false), std::vector<std::string>{c.message});
        EXPECT_EQ(ADASRP.isOpen, 0);
    }
    // Intervals that are no number, or below 0 (the send interval 0 too): refused before the
    // socket is opened, naming key and value.
    struct Interval {
        const char *key, *value, *message;
    };
    const Interval intervals[] = {
        {"ADASRP.SendInterval", "0", "ADASRP: Value '0' is no interval above 0 s"},
        {"ADASRP.SendInterval", "nan", "Value 'nan' is no number"},
        {"ADASRP.ReceiveInterval", "-0.01", "Value '-0.01' is below 0"},
        {"ADASRP.ReceiveInterval", "nan", "Value 'nan' is no number"},
    };
    InfoSetStr(SimCore.SimParam, "ADASRP.Host", "127.0.0.1");
    InfoSetLong(SimCore.SimParam, "ADASRP.Port", 5000);
    for (const Interval &c : intervals) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        InfoSetStr(SimCore.SimParam, c.key, c.value);
        EXPECT_EQ(ADASRP_StartClient(), -1);
        EXPECT_EQ(
            LogCatch::take(2, false),
            std::vector<std::string>{std::string(c.message) + ", key '" + c.key + "', file ''"});
        EXPECT_EQ(ADASRP.isOpen, 0);
        InfoDelKey(SimCore.SimParam, c.key);
    }
    // 0 s to receive: every cycle.
    InfoSetStr(SimCore.SimParam, "ADASRP.ReceiveInterval", "0");
    EXPECT_EQ(ADASRP_StartClient(), 0);
    EXPECT_EQ(ADASRP.recvInterval, 0.0);
    EXPECT_EQ(ADASRP_StopClient(), 0);
    // Without host or port: no link, the start goes on.
    InfoDelete(SimCore.SimParam);
    SimCore.SimParam = InfoNew();
    InfoSetLong(SimCore.SimParam, "ADASRP.Port", 5000);
    EXPECT_EQ(ADASRP_StartClient(), 0);
    EXPECT_EQ(ADASRP.isOpen, 0);
    EXPECT_EQ(ADASRP_RecvCANMsg(nullptr, nullptr, nullptr), -1);
}

// The queue: what the receive interval needs, more when "ADASRP.QueueSize" asks for it; a queue
// beyond the largest (16777216 frames, about 400 MB) is warned about naming the key that asks
// for it, its value and file, and the largest is taken.
TEST_F(AdasrpPeer, QueueBeyondTheLargestWarnedAndTheLargestTaken)
{
    InfoSetStr(SimCore.SimParam, "ADASRP.Host", "127.0.0.1");
    InfoSetLong(SimCore.SimParam, "ADASRP.Port", 5000);
    struct Case {
        const char *interval, *queue;
        int size;
        std::string warning;
    };
    const std::string beyond = "frames, more than the 16777216 of the largest queue: 16777216 "
                               "taken, key 'ADASRP.";
    const Case cases[] = {
        {"0.01", nullptr, 24800, ""},
        {"0.01", "-5", 24800, ""},
        {"0.01", "30000", 30000, ""},
        {"0.01", "16777216", 16777216, ""},
        {"0.01", "16777217", 16777216,
         "ADASRP: Value '16777217' asks for a queue of 16777217 " + beyond + "QueueSize', file ''"},
        // the largest number of its type (beyond it the reader refuses the value)
        {"0.01", "9223372036854775807", 16777216,
         "ADASRP: Value '9223372036854775807' asks for a queue of 9223372036854775807 " + beyond +
             "QueueSize', file ''"},
        {"10", nullptr, 16777216,
         "ADASRP: Value '10' asks for a queue of 24800000 " + beyond + "ReceiveInterval', file ''"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.interval) + " s, " + (c.queue ? c.queue : "no size"));
        InfoSetStr(SimCore.SimParam, "ADASRP.ReceiveInterval", c.interval);
        if (c.queue != nullptr)
            InfoSetStr(SimCore.SimParam, "ADASRP.QueueSize", c.queue);
        else
            InfoDelKey(SimCore.SimParam, "ADASRP.QueueSize");
        ASSERT_EQ(ADASRP_StartClient(), 0);
        ASSERT_NE(ADASRP_GetQueue(), nullptr);
        EXPECT_EQ(ADASRP_GetQueue()->size, c.size);
        EXPECT_EQ(LogCatch::take(1, false), c.warning.empty()
                                                ? std::vector<std::string>{}
                                                : std::vector<std::string>{c.warning});
        EXPECT_EQ(LogCatch::take(2, false), std::vector<std::string>{});
        EXPECT_EQ(ADASRP_StopClient(), 0);
    }
}

TEST_F(AdasrpPeer, HelloPositionsAndFramesQueued)
{
    startPeer({"--frames", "3"});
    InfoSetStr(SimCore.SimParam, "ADASRP.ReceiveInterval", "0.01");
    ASSERT_EQ(ADASRP_StartClient(), 0);
    ASSERT_EQ(ADASRP.isOpen, 1);
    EXPECT_EQ(ADASRP_GetQueue()->size, 24800);
    // StartSim is held while the hello is unanswered; the answer ends the wait.
    int held = 0;
    for (int i = 0; i < 2000; i++) {
        cycle(SCState_StartSim, true);
        if (SimCore.RampUpFinal == 1) break;
        held++;
    }
    ASSERT_LT(held, 2000);
    EXPECT_GT(held, 0);
    EXPECT_EQ(ADASRP.protoVersion, ADASRP_ProtoCurrent);
    const std::vector<std::string> hellos = peerLog("hello");
    ASSERT_GE(hellos.size(), 1u);
    EXPECT_EQ(hellos[0], "hello Vantorix 15.2b 'ADASLink'");

    // A datagram of another sender aimed at the link's port is not taken.
    sockaddr_in me{};
    socklen_t ml = sizeof me;
    ASSERT_EQ(getsockname(ADASRP.sock, reinterpret_cast<sockaddr *>(&me), &ml), 0);
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int other = socket(AF_INET, SOCK_DGRAM, 0);
    const unsigned char stray[] = {1, 1, 1, 0, 0, 0, 0, 6, 0, 0, 0, 0x77, 1, 2, 3,
                                   4, 5, 6, 7, 8, 0, 8, 0, 0, 0, 0, 0,    0, 0, 0};
    ASSERT_EQ(sendto(other, stray, sizeof stray, 0, reinterpret_cast<sockaddr *>(&me), sizeof me),
              static_cast<ssize_t>(sizeof stray));
    close(other);

    // 300 simulated cycles: a position every 100 (the first at once), 3 frames back after each.
    for (int k = 0; k < 300; k++) cycle(SCState_Simulate);
    for (int k = 0; k < 50; k++) cycle(SCState_Simulate); // the last answer's frames
    // Each position 100 cycles (0.1 s of simulation time, in ms at offset 44) after the one before.
    const std::vector<std::string> pos = peerLog("position");
    ASSERT_GE(pos.size(), 3u);
    ASSERT_LE(pos.size(), 4u);
    for (size_t k = 1; k < pos.size(); k++) {
        const uint32_t a =
            static_cast<uint32_t>(std::stoul(pos[k - 1].substr(9 + 88, 8), nullptr, 16));
        const uint32_t b = static_cast<uint32_t>(std::stoul(pos[k].substr(9 + 88, 8), nullptr, 16));
        EXPECT_NEAR(static_cast<double>(b - a), 100.0, 1.0) << pos[k]; // truncated to whole ms
    }
    std::vector<uint32_t> ids;
    uint32_t id = 0;
    unsigned char data[8];
    uint16_t len = 0;
    while (ADASRP_RecvCANMsg(&id, data, &len) == 1) {
        ids.push_back(id);
        EXPECT_EQ(len, 8);
        EXPECT_EQ(data[7], static_cast<unsigned char>(id - 0x100));
    }
    // Three frames after each position, in order; the stray datagram's 0x77 not among them.
    std::vector<uint32_t> want;
    for (uint32_t i = 0; i < 3 * pos.size(); i++) want.push_back(0x100 + i);
    EXPECT_EQ(ids, want);
    const tDDictEntry *e = DDictGetEntry("ADASRP.nMsgReceived");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*static_cast<int *>(e->Var), static_cast<int>(want.size()));
    EXPECT_EQ(*static_cast<int *>(DDictGetEntry("ADASRP.nMsgLost")->Var), 0);
    EXPECT_EQ(ADASRP_StopClient(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(peerLog("stop").size(), 1u);
}

// A platform that never answers: after 1 s the old protocol, its text in front of each
// position.
TEST_F(AdasrpPeer, SilentPlatformGivesTheOldProtocol)
{
    startPeer({"--no-answer", "--frames", "0"});
    ASSERT_EQ(ADASRP_StartClient(), 0);
    const double t0 = SysGetTime();
    while (SysGetTime() - t0 < 3.0) {
        cycle(SCState_StartSim, true);
        if (SimCore.RampUpFinal == 1) break;
    }
    EXPECT_GE(SysGetTime() - t0, 1.0);
    EXPECT_EQ(SimCore.RampUpFinal, 1);
    EXPECT_EQ(ADASRP.protoVersion, ADASRP_ProtoOld);
    EXPECT_EQ(LogCatch::take(1, false),
              std::vector<std::string>{"No answer from ADASRP, assuming old protocol version"});
    for (int k = 0; k < 201; k++) cycle(SCState_Simulate);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> old = peerLog("old"), pos = peerLog("position");
    ASSERT_GE(old.size(), 2u);
    EXPECT_EQ(old.size(), pos.size());
    for (const std::string &l : old) EXPECT_EQ(l, "old Vantorix 15.2b 'ADASLink'");
}

} // namespace
