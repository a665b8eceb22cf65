// The virtual bus's tests: the CAN layer's fixture with the virtual CAN module installed, the
// buses on a block of free ports of the test's own (VK_vBUS_PORT) and the bus settings of the
// environment restored, and TCP peers of the test: connect, say STAR or STOP, write messages
// (whole or a byte at a time), read what the program sent within a bounded wait.
#pragma once

#include "cosim/vbus/VK_vBUS.h"
#include "cosim/vbus/vBUS_CAN.h"

#include "tests/common/FreePorts_TestUtil.h"
#include "tests/cosim/canif/CANIf_TestUtil.h"

#include <arpa/inet.h>
#include <chrono>
#include <linux/sockios.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The loopback address at port.
inline sockaddr_in loopbackAddr(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A TCP socket listening on the loopback address at port (a program's end of a connection, as
// the test plays it), or -1.
inline int listenOnLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopbackAddr(port);
    const int one = 1;
    if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
                    bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// One message of the wire format.
struct tWireMsg {
    std::string Tag;
    std::vector<uint8_t> Payload;
};

inline std::vector<uint8_t> wireMsg(const char *tag, const std::vector<uint8_t> &payload,
                                    int length = -1)
{
    const unsigned n = length < 0 ? static_cast<unsigned>(payload.size()) : static_cast<unsigned>(length);
    std::vector<uint8_t> m(tag, tag + 4);
    m.insert(m.end(), {0, 1, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// A vCAN message: identifier word, flags, data.
inline std::vector<uint8_t> vcanMsg(uint32_t id, bool ext, unsigned dlc, const std::vector<uint8_t> &data,
                                    uint8_t moreFlags = 0)
{
    const uint32_t w = (id & 0x1FFFFFFF) | (ext ? 1u << 30 : 0);
    std::vector<uint8_t> p = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                              static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24),
                              static_cast<uint8_t>((dlc & 15) | moreFlags)};
    p.insert(p.end(), data.begin(), data.end());
    return wireMsg("vCAN", p);
}

class TestPeer {
  public:
    int Fd = -1;
    std::vector<uint8_t> In; // received, not yet taken as messages

    bool connectTo(int port, int rcvBuf = 0)
    {
        Fd = socket(AF_INET, SOCK_STREAM, 0);
        if (rcvBuf > 0) setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf);
        sockaddr_in a = loopbackAddr(port);
        const int one = 1;
        setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return connect(Fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~TestPeer()
    {
        if (Fd >= 0) close(Fd);
    }
    void write(const std::vector<uint8_t> &d) const
    {
        for (size_t done = 0; done < d.size();) {
            const ssize_t r = send(Fd, d.data() + done, d.size() - done, MSG_NOSIGNAL);
            if (r <= 0) return;
            done += static_cast<size_t>(r);
        }
    }
    // Waits (bounded) until the program's end has acknowledged every byte written: what was
    // written then lies in its socket, accepted or not. False when it never does.
    bool delivered(int waitMs = 2000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            int owed = -1;
            if (ioctl(Fd, SIOCOUTQ, &owed) != 0) return false;
            if (owed == 0) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    void star() const
    {
        write(wireMsg("STAR", {}));
    }
    void stop() const
    {
        write(wireMsg("STOP", {}));
    }
    // Reads what arrives within waitMs (and anything already there); the whole messages.
    std::vector<tWireMsg> read(int waitMs = 200)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  end - std::chrono::steady_clock::now())
                                                  .count());
            pollfd p{Fd, POLLIN, 0};
            if (poll(&p, 1, left > 0 ? left : 0) <= 0) break;
            uint8_t b[65536];
            const ssize_t r = recv(Fd, b, sizeof b, 0);
            if (r <= 0) break;
            In.insert(In.end(), b, b + r);
        }
        std::vector<tWireMsg> out;
        size_t at = 0;
        while (In.size() - at >= 8) {
            const size_t n = (In[at + 6] << 8) | In[at + 7];
            if (In.size() - at < 8 + n) break;
            out.push_back({std::string(In.begin() + at, In.begin() + at + 4),
                           std::vector<uint8_t>(In.begin() + at + 8, In.begin() + at + 8 + n)});
            at += 8 + n;
        }
        In.erase(In.begin(), In.begin() + at);
        return out;
    }
    // Only the vCAN messages among what arrives.
    std::vector<tWireMsg> frames(int waitMs = 200)
    {
        std::vector<tWireMsg> f;
        for (tWireMsg &m : read(waitMs))
            if (m.Tag == "vCAN") f.push_back(std::move(m));
        return f;
    }
};

class VBusFixture : public CANIfFixture {
  protected:
    int Port = -1;
    std::vector<std::pair<std::string, std::string>> SavedEnv;

    void SetUp() override
    {
        CANIfFixture::SetUp();
        if (HasFatalFailure()) return;
        for (const char *v : {"VK_vBUS_PORT", "VK_vBUS_BIND", "VK_vBUS_TCP_CYCLE_NO",
                              "VK_vBUS_TCP_TIMEOUT_US", "VK_vBUS"}) {
            const char *x = getenv(v);
            SavedEnv.emplace_back(v, x != nullptr ? x : "\x01");
            unsetenv(v);
        }
        Port = freePortBlock(4);
        ASSERT_GT(Port, 0);
        setenv("VK_vBUS_PORT", std::to_string(Port).c_str(), 1);
        vCAN_Install();
    }

    void TearDown() override
    {
        CANIfFixture::TearDown(); // the layer's clean-up ends the buses
        for (const auto &[name, value] : SavedEnv) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }

    // CAN_A and CAN_B on virtual bus 0 (nodes 0 and 1), started, and the further lines.
    int twoNodes(const std::string &more = "", bool start = true)
    {
        const int rc = setUp("CAN.0 = 0 vCAN\nCAN.0.Channel.0 = CAN_A\nCAN.0.Channel.0.Config = 500000\n"
                             "CAN.0.Channel.1 = CAN_B\nCAN.0.Channel.1.Config = 500000\n" +
                             more);
        if (rc == 0 && start) {
            CANIf_Start("CAN_A");
            CANIf_Start("CAN_B");
        }
        return rc;
    }

    static tVK_vBUS *bus(int i = 0)
    {
        return vBUS_getVK_vBUS(i);
    }

    // Peers connected and accepted by the bus (the bus accepts in each cycle while the core is
    // not in a test run), each having said STAR (and the bus having read it) unless told not to.
    void accept(std::vector<TestPeer> &peers, unsigned *n, bool star = true)
    {
        for (TestPeer &p : peers) {
            ASSERT_TRUE(p.connectTo(Port));
            if (star) p.star();
        }
        const int want = static_cast<int>(peers.size());
        for (int k = 0; k < 500 && (connected(0) < want || (star && started(0) < want)); ++k) {
            cycle((*n)++);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(connected(0), want);
        if (star) {
            ASSERT_EQ(started(0), want);
        }
    }

    static int started(int b)
    {
        int c = 0;
        for (const tVBusPeer &p : bus(b)->Peers) c += p.State == 2;
        return c;
    }

    static int connected(int b)
    {
        int c = 0;
        for (const tVBusPeer &p : bus(b)->Peers) c += p.State != 0;
        return c;
    }

    // Waits (bounded) until a connection waits on the listening socket of the bus.
    static bool waitForConnection(int b = 0, int waitMs = 2000)
    {
        pollfd f{bus(b)->Listen, POLLIN, 0};
        return bus(b)->Listen >= 0 && poll(&f, 1, waitMs) == 1;
    }

    // Waits (bounded) until the socket of the bus's peer slot has data for the program.
    static bool waitForPeer(int slot, int b = 0, int waitMs = 2000)
    {
        const tVBusPeer &p = bus(b)->Peers[slot];
        pollfd f{p.Sock, POLLIN, 0};
        return p.Sock >= 0 && poll(&f, 1, waitMs) == 1;
    }
};
