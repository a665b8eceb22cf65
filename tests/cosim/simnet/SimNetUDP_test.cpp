// The UDP sockets of the distributed simulation, over real loopback sockets: two applications
// configured as two machines at 127.0.0.1 and 127.0.0.2, strangers around them.

#include "cosim/simnet/SimNetUDP.h"

#include "cosim/simnet/SimNetMsg.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/cosim/simnet/SimNetSockets_TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void sendRaw(int fd, const char *ip, int port, const void *data, size_t len)
{
    const sockaddr_in a = ipv4(ip, port);
    ASSERT_EQ(sendto(fd, data, len, 0, reinterpret_cast<const sockaddr *>(&a), sizeof a),
              static_cast<ssize_t>(len));
}

struct Got {
    std::vector<std::string> msgs;
    static void fn(const void *data, int len, void *arg)
    {
        static_cast<Got *>(arg)->msgs.emplace_back(static_cast<const char *>(data), static_cast<size_t>(len));
    }
};

// Receives until something arrived or a second has passed (loopback delivers at once; the wait
// only keeps a loaded machine from failing the test).
int recvSome(tSimNetUDP *u, const Got &got, size_t want)
{
    int total = 0;
    for (int i = 0; i < 1000 && got.msgs.size() < want; i++) {
        total += SimNetUDP_Recv(u);
        if (got.msgs.size() < want)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return total;
}

class SimNetUDPTest : public ::testing::Test {
  protected:
    int pa = 0, pb = 0;
    Got gotA, gotB;
    tSimNetUDP *a = nullptr, *b = nullptr;
    void SetUp() override
    {
        LogCatch::start();
        pa = freeDatagramPort();
        pb = freeDatagramPort();
        a = SimNetUDP_New("SimNet00", "127.0.0.1", pa, Got::fn, &gotA);
        b = SimNetUDP_New("SimNet01", "127.0.0.2", pb, Got::fn, &gotB);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(SimNetUDP_AllowPeer(a, "127.0.0.2", pb), 0);
        ASSERT_EQ(SimNetUDP_AllowPeer(b, "127.0.0.1", pa), 0);
        ASSERT_EQ(SimNetUDP_AddDest(a, "127.0.0.2", pb), 0);
        ASSERT_EQ(SimNetUDP_AddDest(b, "127.0.0.1", pa), 0);
    }
    void TearDown() override
    {
        SimNetUDP_Delete(a);
        SimNetUDP_Delete(b);
        LogOutputHook = nullptr;
    }
};

TEST_F(SimNetUDPTest, DatagramsFlowBetweenTheConfiguredApplications)
{
    ASSERT_EQ(SimNetUDP_Send(a, 0, "master", 6), 6);
    EXPECT_EQ(recvSome(b, gotB, 1), 6);
    ASSERT_EQ(gotB.msgs.size(), 1u);
    EXPECT_EQ(gotB.msgs[0], "master");

    // One receive call drains every pending datagram, in order.
    for (const char *m : {"s1", "s22", "s333"})
        ASSERT_EQ(SimNetUDP_Send(b, 0, m, static_cast<int>(strlen(m))), static_cast<int>(strlen(m)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(SimNetUDP_Recv(a), 9);
    EXPECT_EQ(gotA.msgs, (std::vector<std::string>{"s1", "s22", "s333"}));

    // Nothing pending: a non-blocking receive returns at once with nothing.
    EXPECT_EQ(SimNetUDP_Recv(a), 0);
    tSimNetUDPStats st{};
    SimNetUDP_Stats(a, &st);
    EXPECT_EQ(st.nTaken, 3);
    EXPECT_EQ(st.nStranger, 0);

    // What UDP over IPv4 cannot carry in one datagram is refused, not cut.
    std::vector<char> big(70000, 'x');
    EXPECT_EQ(SimNetUDP_Send(a, 0, big.data(), static_cast<int>(big.size())), -1);
    EXPECT_EQ(SimNetUDP_Send(a, 1, "x", 1), -1); // no such destination
    EXPECT_TRUE(LogCatch::take(LogKind_Warn, false).empty());
}

// Anybody who can reach the port could stop or steer a run: only the configured applications'
// address and port together are taken.
TEST_F(SimNetUDPTest, DatagramsFromElsewhereAreDroppedWithAWarning)
{
    const int otherPort = freeDatagramPort();
    const struct {
        const char *ip;
        int port;
        const char *why;
    } strangers[] = {
        {"127.0.0.2", otherPort, "the peer's machine, another port"},
        {"127.0.0.3", pb, "the peer's port, another machine"},
        {"127.0.0.3", 0, "anybody else"},
    };
    long n = 0;
    for (const auto &s : strangers) {
        const int fd = boundDatagramSocket(s.ip, s.port);
        ASSERT_GE(fd, 0) << s.why;
        sendRaw(fd, "127.0.0.1", pa, "stop!", 5);
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(SimNetUDP_Recv(a), 0) << s.why;
        EXPECT_TRUE(gotA.msgs.empty()) << s.why;
        tSimNetUDPStats st{};
        SimNetUDP_Stats(a, &st);
        EXPECT_EQ(st.nStranger, ++n) << s.why;
    }
    // The first drop of each sender's address is warned about naming it; the next ones (the
    // third from an address already warned about) are counted quietly.
    const auto warns = LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(warns.size(), 2u) << testing::PrintToString(warns);
    EXPECT_NE(warns[0].find("SimNet00: Datagram from '127.0.0.2:" + std::to_string(otherPort) + "'"), std::string::npos)
        << warns[0];
    EXPECT_NE(warns[1].find("SimNet00: Datagram from '127.0.0.3:" + std::to_string(pb) + "'"), std::string::npos)
        << warns[1];

    // The configured peer still gets through.
    ASSERT_EQ(SimNetUDP_Send(b, 0, "ok", 2), 2);
    EXPECT_EQ(recvSome(a, gotA, 1), 2);
    EXPECT_EQ(gotA.msgs, (std::vector<std::string>{"ok"}));
}

TEST_F(SimNetUDPTest, TheSocketHoldsTheConfiguredAddressAndPortAlone)
{
    // Bound to 127.0.0.2 only: the same port on another address of the host reaches nobody.
    const int probe = boundDatagramSocket("127.0.0.1", pa);
    ASSERT_LT(probe, 0); // a's port on a's address is taken
    const int fd = boundDatagramSocket("127.0.0.3", 0);
    sendRaw(fd, "127.0.0.1", pb, "lost", 4);
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(SimNetUDP_Recv(b), 0);

    // No other socket can share the port, with or without address reuse.
    EXPECT_EQ(boundDatagramSocket("127.0.0.2", pb, true), -1);
    EXPECT_EQ(boundDatagramSocket("0.0.0.0", pb, true), -1);
    EXPECT_EQ(SimNetUDP_New("SimNet02", "127.0.0.2", pb, nullptr, nullptr), nullptr);
    // Addresses that are no dotted IPv4 address of this host.
    EXPECT_EQ(SimNetUDP_New("SimNet02", "192.0.2.1", pb, nullptr, nullptr), nullptr);
    EXPECT_EQ(SimNetUDP_New("SimNet02", "host/../x", pb, nullptr, nullptr), nullptr);
    EXPECT_EQ(SimNetUDP_New("SimNet02", "127.0.0.2", 70000, nullptr, nullptr), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false).size(), 4u);
    EXPECT_EQ(SimNetUDP_AllowPeer(b, "localhost", 1), -1);
    EXPECT_EQ(SimNetUDP_AddDest(b, "127.0.0.1", 0), -1);
}

TEST_F(SimNetUDPTest, ABlockingReceiveWaitsForTheFirstDatagramOnly)
{
    ASSERT_EQ(SimNetUDP_SetBlock(b, 5, 0), 0);
    EXPECT_EQ(SimNetUDP_IsBlock(b), 1);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SimNetUDP_Send(a, 0, "late", 4);
    });
    EXPECT_EQ(SimNetUDP_Recv(b), 4); // waited for it
    t.join();
    EXPECT_EQ(gotB.msgs, (std::vector<std::string>{"late"}));

    // A zero time-out does not wait for ever.
    ASSERT_EQ(SimNetUDP_SetBlock(b, 0, 0), 0);
    EXPECT_EQ(SimNetUDP_Recv(b), 0);
    SimNetUDP_SetNonBlock(b);
    EXPECT_EQ(SimNetUDP_IsBlock(b), 0);

    // Pending datagrams of an earlier run are discarded.
    SimNetUDP_Send(a, 0, "old", 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SimNetUDP_Clear(b);
    EXPECT_EQ(SimNetUDP_Recv(b), 0);
    EXPECT_EQ(gotB.msgs.size(), 1u);
}

// A caller's limit bounds the blocking receive's wait, whatever the socket's own time-out: with
// nothing sent the call returns after the shorter of the two, and a datagram that comes within
// it is taken as it arrives. The upper bound is what each fault cannot meet, not what a quiet
// machine takes: the old receive blocked for the socket's time-out (3 s in the first two rows),
// a receive that ignored the caller's limit waits 3 s in the fifth, and one that did not take
// the datagram as it arrived waits out the third row's 3 s; a loaded machine meets 1.5 s.
TEST_F(SimNetUDPTest, ABlockingReceiveWaitsNoLongerThanItsCallerAllows)
{
    const struct {
        const char *what;
        int sockMs;   // the socket's time-out
        int64_t waitUs; // the caller's limit
        int sendAtMs; // a datagram sent after this long, -1: none
        int got;      // bytes taken
        double minS, maxS;
    } cases[] = {
        {"nothing comes: the caller's limit", 3000, 200000, -1, 0, 0.2, 1.5},
        {"the limit's remainder, nearly spent", 3000, 20000, -1, 0, 0.02, 1.5},
        {"a datagram within the limit", 3000, 3000000, 50, 4, 0.05, 1.5},
        {"no wait at all", 3000, 0, -1, 0, 0.0, 1.5},
        {"the socket's time-out is the shorter", 200, 3000000, -1, 0, 0.2, 1.5},
        {"the socket's time-out alone", 200, -1, -1, 0, 0.2, 1.5},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        gotB.msgs.clear();
        ASSERT_EQ(SimNetUDP_SetBlock(b, cs.sockMs / 1000, cs.sockMs % 1000 * 1000), 0);
        // the clock starts before the sender's sleep does: the datagram cannot come before
        // sendAtMs of it
        const auto t0 = std::chrono::steady_clock::now();
        std::thread t([&] {
            if (cs.sendAtMs < 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(cs.sendAtMs));
            SimNetUDP_Send(a, 0, "late", 4);
        });
        const int got = SimNetUDP_RecvTo(b, Got::fn, &gotB, cs.waitUs);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        t.join();
        EXPECT_EQ(got, cs.got);
        EXPECT_EQ(gotB.msgs.size(), cs.got > 0 ? 1u : 0u);
        EXPECT_GE(took, cs.minS);
        EXPECT_LT(took, cs.maxS);
    }
    SimNetUDP_SetNonBlock(b);
}

TEST_F(SimNetUDPTest, SendingAndReceivingAllocateNothing)
{
    if (!testAllocCountingWorks())
        GTEST_SKIP() << "operator new is not the counting one";
    long bytes = 0;
    const int pc = freeDatagramPort();
    tSimNetUDP *c = SimNetUDP_New(
        "SimNet02", "127.0.0.3", pc, [](const void *, int len, void *arg) { *static_cast<long *>(arg) += len; },
        &bytes);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SimNetUDP_AllowPeer(c, "127.0.0.2", pb), 0);
    ASSERT_EQ(SimNetUDP_AddDest(b, "127.0.0.3", pc), 1);
    std::vector<uint8_t> msg(SIMNET_MSG_HDR + 3000, 7);
    TestAllocs = 0;
    TestCountAllocs = true;
    int sent = 0;
    for (int i = 0; i < 20; i++)
        sent += SimNetUDP_Send(b, 1, msg.data(), static_cast<int>(msg.size())) > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int got = SimNetUDP_Recv(c);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_EQ(sent, 20);
    EXPECT_EQ(got, 20 * static_cast<int>(msg.size()));
    EXPECT_EQ(bytes, got);
    SimNetUDP_Delete(c);
}

} // namespace
