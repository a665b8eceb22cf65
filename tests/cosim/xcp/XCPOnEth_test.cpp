// Tests of XCP on Ethernet against peer sockets of the test on 127.0.0.1 (ports the system
// gives): the frame header of LEN and CTR byte by byte, the counter's wrap, frames that share a
// datagram or are split over TCP segments, the receive counter's check, a frame of length 0, the
// protocol word, a second open, a bounded connect, a host name, and the reconnect after the peer
// closed the connection.
#include "cosim/xcp/XCP_On_Eth.h"

#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "infofile/Info.h"

#include "tests/common/Reports_TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A peer socket bound to 127.0.0.1 with a port of the system's.
struct Peer {
    int Sock = -1, Conn = -1;
    int Port = 0;
    bool Tcp;
    explicit Peer(bool tcp) : Tcp(tcp)
    {
        Sock = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(Sock, (sockaddr *)&a, sizeof a);
        if (tcp) listen(Sock, 4);
        socklen_t len = sizeof a;
        getsockname(Sock, (sockaddr *)&a, &len);
        Port = ntohs(a.sin_port);
    }
    ~Peer()
    {
        if (Conn >= 0) close(Conn);
        close(Sock);
    }
    int data() { return Tcp ? Conn : Sock; }
    void accept1()
    {
        if (Conn >= 0) close(Conn);
        Conn = accept(Sock, nullptr, nullptr);
    }
    // Bytes waiting (up to 1 s for the first).
    Bytes read(size_t want)
    {
        Bytes out;
        const double end = SysGetTime() + 1.0;
        while (out.size() < want && SysGetTime() < end) {
            pollfd p{data(), POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            uint8_t b[70000];
            const ssize_t r = recv(data(), b, sizeof b, 0);
            if (r <= 0) break;
            out.insert(out.end(), b, b + r);
        }
        return out;
    }
    // UDP: the master's address, learnt from a datagram it sent.
    sockaddr_in From{};
    Bytes readFrom()
    {
        uint8_t b[70000];
        socklen_t len = sizeof From;
        pollfd p{Sock, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return {};
        const ssize_t r = recvfrom(Sock, b, sizeof b, 0, (sockaddr *)&From, &len);
        return r > 0 ? Bytes(b, b + r) : Bytes{};
    }
    void send(const Bytes &b)
    {
        if (Tcp)
            ::send(Conn, b.data(), b.size(), MSG_NOSIGNAL);
        else
            sendto(Sock, b.data(), b.size(), 0, (sockaddr *)&From, sizeof From);
    }
};

// The socket of this process bound to the address a (the master's, as a peer learnt it).
int socketAt(const sockaddr_in &a)
{
    for (const auto &f : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = atoi(f.path().filename().c_str());
        sockaddr_in b{};
        socklen_t len = sizeof b;
        if (getsockname(fd, (sockaddr *)&b, &len) == 0 && b.sin_family == AF_INET && b.sin_port == a.sin_port &&
            b.sin_addr.s_addr == a.sin_addr.s_addr)
            return fd;
    }
    return -1;
}

// The datagrams waiting at a UDP socket, counted by peeking at each in turn (the peek offset
// moves on by a datagram at each look; none is taken); -1 where the system cannot peek so.
int waiting(int fd)
{
    int off = 0;
    if (setsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &off, sizeof off) != 0) return -1;
    int n = 0;
    static uint8_t b[70000];
    while (recv(fd, b, sizeof b, MSG_PEEK | MSG_DONTWAIT) >= 0) n++;
    off = -1;
    setsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &off, sizeof off);
    return n;
}

Bytes frame(int ctr, const Bytes &pkt)
{
    Bytes b = {(uint8_t)pkt.size(), (uint8_t)(pkt.size() >> 8), (uint8_t)ctr, (uint8_t)(ctr >> 8)};
    b.insert(b.end(), pkt.begin(), pkt.end());
    return b;
}

class XCPoeTest : public ReportsFixture {
  protected:
    tInfo *Inf = nullptr;
    void *T = nullptr;
    void SetUp() override
    {
        catchReports();
        XCPoe_Init();
        Inf = InfoNew();
        T = XCPoe_New(nullptr);
    }
    void TearDown() override
    {
        XCPoe_Delete(T);
        InfoDelete(Inf);
        XCPoe_Uninit();
        releaseReports();
    }
    void config(const char *proto, int port, const char *ip = "127.0.0.1", const char *host = nullptr)
    {
        if (proto != nullptr) InfoSetStr(Inf, "TL.Preferred", proto);
        InfoSetStr(Inf, "TL.Port", std::to_string(port).c_str());
        if (ip != nullptr) InfoSetStr(Inf, "TL.IP", ip);
        if (host != nullptr) InfoSetStr(Inf, "TL.HostName", host);
        ASSERT_EQ(XCPoe_Config(T, Inf, "TL."), 0);
    }
    // Opened over UDP towards peer, with a first packet sent: the peer has the master's address
    // to send to.
    void openUdpTo(Peer &peer)
    {
        config("udp", peer.Port);
        ASSERT_EQ(XCPoe_Open(T), 0);
        const uint8_t x = 1;
        ASSERT_EQ(XCPoe_Send(T, &x, 1), 0);
        peer.readFrom(); // the master's address
    }
    // Receives until a packet comes (up to 1 s): the result, the packet in out.
    int recv(Bytes *out, double wait = 1.0)
    {
        uint8_t buf[XCP_TPL_MaxPacket];
        int len = 0;
        const double end = SysGetTime() + wait;
        for (;;) {
            const int rc = XCPoe_Recv(T, buf, &len);
            if (rc >= 0) {
                out->assign(buf, buf + len);
                return rc;
            }
            if (SysGetTime() > end) return rc;
            usleep(500);
        }
    }
};

TEST_F(XCPoeTest, FrameHeaderByHandAndTheCounterWraps)
{
    Peer peer(false);
    config("udp", peer.Port);
    ASSERT_EQ(XCPoe_Open(T), 0);
    EXPECT_EQ(XCPoe_IsConnected(T), 1);
    const uint8_t one = 0;
    for (int i = 0; i < 7; i++) {
        ASSERT_EQ(XCPoe_Send(T, &one, 1), 0);
        peer.readFrom();
    }
    const uint8_t p[3] = {0xFF, 0x12, 0x34};
    ASSERT_EQ(XCPoe_Send(T, p, 3), 0);
    EXPECT_EQ(peer.readFrom(), (Bytes{0x03, 0x00, 0x07, 0x00, 0xFF, 0x12, 0x34}));
    EXPECT_EQ(XCPoe_SendCounter(T), 8);
    while (XCPoe_SendCounter(T) != 65535) { // on to the counter 65535
        ASSERT_EQ(XCPoe_Send(T, &one, 1), 0);
        peer.readFrom();
    }
    ASSERT_EQ(XCPoe_Send(T, &one, 1), 0);
    EXPECT_EQ(peer.readFrom(), (Bytes{0x01, 0x00, 0xFF, 0xFF, 0x00}));
    ASSERT_EQ(XCPoe_Send(T, &one, 1), 0);
    EXPECT_EQ(peer.readFrom(), (Bytes{0x01, 0x00, 0x00, 0x00, 0x00})) << "65535 is followed by 0";
}

TEST_F(XCPoeTest, TwoFramesOfADatagramAndTheReceiveCounter)
{
    Peer peer(false);
    ASSERT_NO_FATAL_FAILURE(openUdpTo(peer));
    Bytes two = frame(5, {0xFF, 1});
    const Bytes b = frame(6, {0xFE, 2});
    two.insert(two.end(), b.begin(), b.end());
    peer.send(two);
    Bytes got;
    EXPECT_EQ(recv(&got), 0);
    EXPECT_EQ(got, (Bytes{0xFF, 1}));
    EXPECT_EQ(recv(&got), 0);
    EXPECT_EQ(got, (Bytes{0xFE, 2}));
    peer.send(frame(8, {0x00, 9}));
    EXPECT_EQ(recv(&got), (int)XCP_TPL_PacketsLost) << "7 was lost";
    EXPECT_EQ(got, (Bytes{0x00, 9}));
    peer.send(frame(8, {0x01}));
    EXPECT_EQ(recv(&got), 0) << "a repeated counter";
    peer.send(frame(65534, {0x01}));
    EXPECT_EQ(recv(&got), (int)XCP_TPL_PacketsLost);
    for (int ctr : {65535, 0}) { // wrapped: no loss
        peer.send(frame(ctr, {0x01}));
        EXPECT_EQ(recv(&got), 0) << ctr;
    }
    peer.send(frame(0, {}));          // length 0: a frame without a packet, said once
    EXPECT_EQ(recv(&got), (int)XCP_TPL_BadFrame);
    EXPECT_TRUE(got.empty());
    peer.send(frame(1, {0x02, 0x03})); // the next frame is read again
    EXPECT_EQ(recv(&got), 0);
    EXPECT_EQ(got, (Bytes{0x02, 0x03}));
}

// UDP datagrams that end within a frame (its header or its packet), and frames without a packet
// after lost ones: what came of a cut frame is handed out alone as such, the next datagram read
// on its own (read as a stream, its bytes were the cut frame's rest and its own frames were lost
// or garbled); the frames lost before a frame without a packet are told with the next packet.
// Every datagram waiting is handed out by the calls in a row, a cut one among them: a caller
// that reads until no packet is left misses none (one that ended its reading at a cut datagram
// took one such per call while the socket's buffer overflowed with the ECU's).
struct DatagramRow {
    const char *Name;
    std::vector<Bytes> Datagrams;
    std::vector<std::pair<int, Bytes>> Out; // Recv's answers with their packets
};

Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes cut(const Bytes &b, size_t keep)
{
    return Bytes(b.begin(), b.begin() + (long)keep);
}

// A row prints as its name in gtest's output, not as its raw bytes.
void PrintTo(const DatagramRow &r, std::ostream *os)
{
    *os << r.Name;
}

class XCPoeDatagrams : public XCPoeTest, public ::testing::WithParamInterface<DatagramRow> {};

TEST_P(XCPoeDatagrams, AreReadEachOnItsOwn)
{
    const DatagramRow &r = GetParam();
    Peer peer(false);
    ASSERT_NO_FATAL_FAILURE(openUdpTo(peer));
    for (const Bytes &d : r.Datagrams) peer.send(d);
    const int sock = socketAt(peer.From);
    ASSERT_GE(sock, 0) << "the master's socket";
    const double end = SysGetTime() + 2.0; // all of them waiting
    while (waiting(sock) < (int)r.Datagrams.size() && SysGetTime() < end) usleep(500);
    ASSERT_EQ(waiting(sock), (int)r.Datagrams.size());
    std::vector<std::pair<int, Bytes>> out;
    uint8_t buf[XCP_TPL_MaxPacket];
    for (int len = 0, rc; (rc = XCPoe_Recv(T, buf, &len)) >= 0 && out.size() <= r.Out.size();)
        out.emplace_back(rc, Bytes(buf, buf + len));
    EXPECT_EQ(out, r.Out);
    Bytes got;
    EXPECT_LT(recv(&got, 0.05), 0) << "nothing more";
}

const int Cut = XCP_TPL_CutFrame, Lost = XCP_TPL_PacketsLost, NoPacket = XCP_TPL_BadFrame;

INSTANTIATE_TEST_SUITE_P(
    Rows, XCPoeDatagrams,
    ::testing::Values(
        DatagramRow{"CutInItsPacket",
                    {cut(frame(0, {0x00, 1, 2, 3, 4, 5, 6, 7}), 7), frame(1, {0x00, 9, 8, 7})},
                    {{Cut, {0x00, 1, 2}}, {0, {0x00, 9, 8, 7}}}},
        DatagramRow{"CutInTheSecondFrame",
                    {cat(frame(0, {0xFF, 1}), cut(frame(1, {0x00, 1, 2, 3}), 6)), frame(2, {0x01, 5})},
                    {{0, {0xFF, 1}}, {Cut, {0x00, 1}}, {0, {0x01, 5}}}},
        DatagramRow{"CutInItsHeader", {cat(frame(0, {0x01}), {0x05, 0x00}), frame(1, {0x02})},
                    {{0, {0x01}}, {Cut, {}}, {0, {0x02}}}},
        DatagramRow{"ThreeBytesAlone", {{0x01, 0x02, 0x03}, {0x05, 0x00, 0x01}, frame(1, {0x02})},
                    {{Cut, {}}, {Cut, {}}, {0, {0x02}}}},
        DatagramRow{"LengthPastItsDatagram", {frame(0, {0x01}), cut(frame(1, std::vector<uint8_t>(200, 7)), 14), frame(2, {0x02})},
                    {{0, {0x01}}, {Cut, Bytes(10, 7)}, {0, {0x02}}}},
        DatagramRow{"CutAfterLostFrames", {frame(0, {0x01}), cut(frame(3, {0x00, 1, 2}), 5), frame(4, {0x02})},
                    {{0, {0x01}}, {Cut, {0x00}}, {Lost, {0x02}}}},
        DatagramRow{"EmptyAfterLostFrames", {frame(0, {0x01}), frame(3, {}), frame(4, {0x02}), frame(5, {0x03})},
                    {{0, {0x01}}, {NoPacket, {}}, {Lost, {0x02}}, {0, {0x03}}}}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST_F(XCPoeTest, TcpFrameSplitOverTwoSegments)
{
    Peer peer(true);
    config("tcp", peer.Port);
    ASSERT_EQ(XCPoe_Open(T), 0);
    peer.accept1();
    ASSERT_EQ(XCPoe_IsConnected(T), 1);
    const Bytes f = frame(0, {0xFF, 0x00, 0x11, 0x08, 0xDC, 0x05, 0x01, 0x01});
    peer.send(Bytes(f.begin(), f.begin() + 5));
    Bytes got;
    uint8_t buf[XCP_TPL_MaxPacket];
    int len = 0, declared = 0;
    const double end = SysGetTime() + 2.0; // until the half frame came
    while (XCPoe_FrameBegun(T, &declared) < 5 && SysGetTime() < end) {
        ASSERT_LT(XCPoe_Recv(T, buf, &len), 0) << "half a frame is no packet";
        usleep(500);
    }
    EXPECT_EQ(XCPoe_FrameBegun(T, &declared), 5);
    EXPECT_EQ(declared, (int)f.size() - 4);
    EXPECT_LT(XCPoe_Recv(T, buf, &len), 0) << "half a frame is no packet";
    peer.send(Bytes(f.begin() + 5, f.end()));
    EXPECT_EQ(recv(&got), 0);
    EXPECT_EQ(got, Bytes(f.begin() + 4, f.end()));

    // the peer closes: said once, the connection is given up and the next send connects again
    close(peer.Conn);
    peer.Conn = -1;
    EXPECT_EQ(recv(&got, 1.0), (int)XCP_TPL_ConnLost);
    EXPECT_TRUE(got.empty());
    EXPECT_LT(recv(&got, 0.05), 0) << "once";
    EXPECT_EQ(XCPoe_IsConnected(T), 0);
    char where[64];
    XCPoe_Describe(T, where, sizeof where);
    EXPECT_EQ(std::string(where), "TCP 127.0.0.1:" + std::to_string(peer.Port));
    const uint8_t c = 0xFF;
    EXPECT_EQ(XCPoe_Send(T, &c, 1), 0);
    peer.accept1();
    EXPECT_EQ(peer.read(5), (Bytes{1, 0, 0, 0, 0xFF})) << "a new connection counts from 0";
}

// A port or address that is none is refused naming the key and the value (before, a port of
// "5555x" or 70000 left the port 0 and only the connect's time-out followed); the A2L's quoted
// address is taken, and so is a value followed by a comment.
TEST_F(XCPoeTest, ABadPortOrAddressIsRefusedNamingTheKey)
{
    struct Row {
        const char *Key, *Value;
        int Rc;
        const char *Error;
    } rows[] = {
        {"TL.Port", "70000", -1, "1: XCPoe: key 'TL.Port' = '70000' is no port (1..65535)"},
        {"TL.Port", "5555x", -1, "1: XCPoe: key 'TL.Port' = '5555x' is no port (1..65535)"},
        {"TL.Port", "0", -1, "1: XCPoe: key 'TL.Port' = '0' is no port (1..65535)"},
        {"TL.IP", "127.0.0.300", -1, "1: XCPoe: key 'TL.IP' = '127.0.0.300' is no IPv4 address"},
        {"TL.IP", "localhost", -1, "1: XCPoe: key 'TL.IP' = 'localhost' is no IPv4 address"},
        {"TL.IP", "\"127.0.0.2\"", 0, nullptr},
        {"TL.Port", "5555.0", 0, nullptr}, // a whole number, as every reader of the files takes it
        // the value's comment is none of it (the port and the address were refused with it)
        {"TL.Port", "5555 # the slave's", 0, nullptr},
        {"TL.IP", "127.0.0.2 # the bench", 0, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.Key) + " = " + r.Value);
        Reports.clear();
        tInfo *inf = InfoNew();
        InfoSetStr(inf, "TL.Preferred", "tcp");
        InfoSetStr(inf, r.Key, r.Value);
        EXPECT_EQ(XCPoe_Config(T, inf, "TL."), r.Rc);
        InfoDelete(inf);
        if (r.Error != nullptr) {
            EXPECT_EQ(Reports, std::vector<std::string>{r.Error});
        } else {
            EXPECT_TRUE(Reports.empty()) << Reports[0];
            char where[64];
            XCPoe_Describe(T, where, sizeof where);
            EXPECT_EQ(std::string(where).rfind(strcmp(r.Key, "TL.Port") == 0 ? "TCP 127.0.0.2:5555" : "TCP 127.0.0.2:", 0), 0u)
                << where;
        }
    }
}

TEST_F(XCPoeTest, OnlyLowerCaseTcpSelectsTcp)
{
    Peer peer(false); // a datagram peer receives what goes out
    config("TCP", peer.Port);
    ASSERT_EQ(XCPoe_Open(T), 0);
    const uint8_t c = 0xFE;
    ASSERT_EQ(XCPoe_Send(T, &c, 1), 0);
    EXPECT_EQ(peer.readFrom(), (Bytes{1, 0, 0, 0, 0xFE}));
}

TEST_F(XCPoeTest, SecondOpenAndAHostName)
{
    Peer peer(true);
    config("tcp", peer.Port, "0.0.0.0", "localhost");
    ASSERT_EQ(XCPoe_Open(T), 0);
    peer.accept1();
    EXPECT_EQ(XCPoe_IsConnected(T), 1) << "the host name is resolved";
    EXPECT_EQ(XCPoe_Open(T), -1);
    EXPECT_EQ(Reports, std::vector<std::string>{"0: XCPoe: socket connection already open"});
    EXPECT_EQ(XCPoe_Close(T), 0);
    EXPECT_EQ(XCPoe_IsConnected(T), 0);
}

// An ECU that never accepts the connect (its queue of connections full, so that the SYN goes
// unanswered) keeps the open within the connect's bound; the open itself succeeds, the
// connection is not made, and a send that tries again is bounded as well.
TEST_F(XCPoeTest, AConnectThatIsNotAnsweredIsBounded)
{
    const int ecu = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(ecu, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(ecu, 0), 0);
    socklen_t len = sizeof a;
    getsockname(ecu, (sockaddr *)&a, &len);
    std::vector<int> fill; // connections that fill the queue, never accepted
    for (int i = 0; i < 3; i++) {
        const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(c, (sockaddr *)&a, sizeof a);
        fill.push_back(c);
    }
    usleep(50000);
    config("tcp", ntohs(a.sin_port));
    const double bound = (double)XCPoe_ConnectWaitMs * 1e-3 + 0.5;
    const double t0 = SysGetTime();
    EXPECT_EQ(XCPoe_Open(T), 0);
    EXPECT_LT(SysGetTime() - t0, bound);
    EXPECT_EQ(XCPoe_IsConnected(T), 0);
    const uint8_t c = 0xFF;
    const double t1 = SysGetTime();
    EXPECT_EQ(XCPoe_Send(T, &c, 1), -1) << "a send tries to connect and fails";
    EXPECT_LT(SysGetTime() - t1, bound);
    for (int f : fill) close(f);
    close(ecu);
}

} // namespace
