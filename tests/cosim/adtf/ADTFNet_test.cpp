// ADTF messages over loopback sockets: the peer's datagrams told by address and port, a TCP
// connection whose byte stream (with garbage, in pieces) arrives as whole messages, the
// peer's close seen, and a connect to a port nobody listens on failing within its wait.
#include "cosim/adtf/ADTF_Net.h"

#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/cosim/adtf/LoopbackUdp_TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

int boundUdp(const char *addr)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, addr, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool waitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 2000) == 1;
}

TEST(AdtfNet, DatagramsOfThePeerToldFromOtherSenders)
{
    const int port = freePortBlock(1);
    ASSERT_GT(port, 0);
    int rs = -1;
    ASSERT_EQ(ADTF_UDPCreateRecvSocket("127.0.0.1", static_cast<uint16_t>(port), &rs), 0);
    sockaddr_in to{};
    int ss = -1;
    ASSERT_EQ(ADTF_UDPCreateSendSocket("127.0.0.1", static_cast<uint16_t>(port), &to, &ss), 0);
    close(ss);
    std::vector<unsigned char> m(ADTF_MaxMessage), in(ADTF_MaxMessage);
    const std::vector<unsigned char> payload(64832, 0x5A);
    sockaddr_in from{};
    EXPECT_EQ(ADTF_UDPReceive(rs, in.data(), &from), -1); // nothing there

    // The peer, a stranger on another loopback address and one on another port of the peer's
    // address, each with the largest message: only the peer's address and port are the peer.
    sockaddr_in peer{}, samehost{};
    const int p = loopbackUdp(&peer), h = loopbackUdp(&samehost), stranger = boundUdp("127.0.0.2");
    ASSERT_GE(p, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(stranger, 0);
    const int n = ADTF_MsgBuild(m.data(), "in", 1, payload.data(), 64832, 0);
    ASSERT_EQ(n, 65000);
    for (const auto &[fd, isPeer] : {std::pair{stranger, 0}, {h, 0}, {p, 1}}) {
        ASSERT_EQ(ADTF_UDPSend(fd, &to, m.data(), static_cast<uint32_t>(n)), 0);
        ASSERT_TRUE(waitReadable(rs));
        in.assign(in.size(), 0);
        EXPECT_EQ(ADTF_UDPReceive(rs, in.data(), &from), 65000);
        EXPECT_EQ(in, m);
        EXPECT_EQ(ADTF_UDPIsPeer(&from, &peer), isPeer) << ntohs(from.sin_port);
    }
    close(stranger);
    close(h);
    close(p);
    close(rs);

    LogCatch::start();
    EXPECT_EQ(ADTF_UDPCreateRecvSocket("localhost:99", static_cast<uint16_t>(port), &rs), -1);
    EXPECT_EQ(LogCatch::take(2, false), std::vector<std::string>{"ADTF: Not a valid Host URL: localhost:99"});
    LogOutputHook = nullptr;
}

TEST(AdtfNet, TcpStreamInPiecesAndPeerClose)
{
    const int port = freePortBlock(1);
    ASSERT_GT(port, 0);
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(lfd, 1), 0);
    int sock = -1;
    ASSERT_EQ(ADTF_TCPConnect("127.0.0.1", static_cast<uint16_t>(port), 1, 0, &sock), 0);
    int peer = accept(lfd, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    std::vector<unsigned char> wire(11, 'z'), m(ADTF_MaxMessage);
    const std::vector<unsigned char> payload(3000, 0x33);
    int n = ADTF_MsgBuild(m.data(), "plugin_version", 9, payload.data(), 3000, 0);
    wire.insert(wire.end(), m.begin(), m.begin() + n);
    auto a1 = std::make_unique<tADTF_TcpAsm>();
    a1->fill = a1->msgLen = 0;
    LogCatch::start();
    EXPECT_EQ(ADTF_TCPReceive(sock, a1.get()), 0); // nothing sent yet
    // The first 100 bytes, then the rest: the message only once all of it is there.
    ASSERT_EQ(send(peer, wire.data(), 100, 0), 100);
    ASSERT_TRUE(waitReadable(sock));
    EXPECT_EQ(ADTF_TCPReceive(sock, a1.get()), 0);
    ASSERT_EQ(send(peer, wire.data() + 100, wire.size() - 100, 0), static_cast<ssize_t>(wire.size() - 100));
    int len = 0;
    for (int i = 0; i < 100 && len == 0; i++) {
        ASSERT_TRUE(waitReadable(sock));
        len = ADTF_TCPReceive(sock, a1.get());
    }
    ASSERT_EQ(len, n);
    EXPECT_TRUE(std::equal(m.begin(), m.begin() + n, a1->buf));
    EXPECT_EQ(LogCatch::take(1, false), std::vector<std::string>{"Discarding 11 bytes"});
    ADTF_TcpConsume(a1.get());
    // A message the other way, then the peer goes.
    n = ADTF_MsgBuild(m.data(), "subscribe", 10, nullptr, 0, 0);
    ASSERT_EQ(ADTF_TCPSend(sock, m.data(), static_cast<uint32_t>(n)), 0);
    std::vector<unsigned char> got(ADTF_HeaderSize);
    ASSERT_EQ(recv(peer, got.data(), got.size(), MSG_WAITALL), ADTF_HeaderSize);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), m.begin()));
    close(peer);
    ASSERT_TRUE(waitReadable(sock));
    EXPECT_EQ(ADTF_TCPReceive(sock, a1.get()), -2);
    close(sock);
    close(lfd);
    // Nobody listens any more: the connect fails within its wait.
    EXPECT_EQ(ADTF_TCPConnect("127.0.0.1", static_cast<uint16_t>(port), 0, 200000, &sock), -1);
    EXPECT_EQ(sock, -1);
    LogOutputHook = nullptr;
}

} // namespace
