// Tests of the ZID socket layer over loopback TCP and UDP: piecewise reading (headers byte by
// byte, Big headers, skipping, bad lengths), non-blocking writes with partial sends, chunks and
// the sticky overflow, datagrams, socket options and the channel registry.
#include "zid/Zid.h"
#include "zid/ZidSock.h"
#include "zid/ZidWire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Takes the port in host order. Port 0 lets the kernel choose a free one when the address is
    // bound.
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Waits until fd is readable (or 5 s passed, which fails the test).
bool waitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // The end of the stream counts as readable too, so a closed peer wakes the caller instead of
    // using up the time.
    return poll(&p, 1, 5000) == 1;
}

// A connected loopback TCP pair; the reading end is non-blocking.
class TcpPair : public ::testing::Test {
  protected:
    int writer = -1, reader = -1;
    void SetUp() override
    {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        writer = socket(AF_INET, SOCK_STREAM, 0);
        // The port was picked by bind, so it is read back from the listener before connecting to
        // it.
        a = loopback(uint16_t(zidGetSocketPort(listener)));
        // The kernel completes the handshake from the listener's backlog, so connect returns
        // before accept is called and one thread can do both.
        ASSERT_EQ(connect(writer, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        reader = accept(listener, nullptr, nullptr);
        close(listener);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(zidSetBlockingMode(reader, 1), 0);
        // Without this the kernel may hold back small writes to join them, which would delay the
        // tests that send single bytes.
        zidSetIntSockOptGen(writer, IPPROTO_TCP, TCP_NODELAY, 1);
    }
    void TearDown() override
    {
        // A test that closes an end itself sets the field to -1, so the descriptor, which may have
        // been reused, is not closed twice.
        if (writer >= 0) close(writer);
        if (reader >= 0) close(reader);
    }
    void writeAll(const void *data, size_t n)
    {
        // The writer blocks by default, so one send takes everything. MSG_NOSIGNAL turns a broken
        // connection into an error instead of a signal that ends the process.
        ASSERT_EQ(send(writer, data, n, MSG_NOSIGNAL), ssize_t(n));
    }
    // Reads with the reader until it gives something other than "incomplete".
    int readUntilDone(tZidCmdReadBuf *buf)
    {
        for (;;) {
            int r = zidReadCmdMsg(reader, buf);
            if (r != ZidRead_Incomplete) return r;
            // A code the tests do not expect, so a timeout fails the comparison in the caller
            // instead of looping on.
            if (!waitReadable(reader)) return -100;
        }
    }
};

std::vector<uint8_t> message(uint32_t kind, uint32_t len, uint8_t fill = 0x5A)
{
    // The header overwrites the start of the fill, so len must be at least the 16 bytes of the
    // header.
    std::vector<uint8_t> m(len, fill);
    zidMsgSetHeader(m.data(), kind, len);
    return m;
}

} // namespace

TEST_F(TcpPair, HeaderArrivingBytewise)
{
    tZidCmdReadBuf buf;
    // A size of -1 asks for the default, the largest ordinary message.
    ASSERT_EQ(zidAllocCmdReadBuf(&buf, -1, nullptr), 0);
    EXPECT_EQ(buf.size, ZidMsgMaxSize);
    auto m = message(ZidMsg_AppDef, 30);
    for (int i = 0; i < 15; i++) {
        writeAll(&m[size_t(i)], 1);
        ASSERT_TRUE(waitReadable(reader));
        EXPECT_EQ(zidReadCmdMsg(reader, &buf), ZidRead_Incomplete) << i;
        // Progress is kept in the buffer between calls, so the owner simply calls again when more
        // bytes arrive.
        EXPECT_EQ(buf.filled, i + 1);
    }
    writeAll(&m[15], 1);
    ASSERT_TRUE(waitReadable(reader));
    // The 16th byte moves the reader on to the body, but 14 of the 30 bytes are still to come, so
    // the result stays incomplete.
    EXPECT_EQ(zidReadCmdMsg(reader, &buf), ZidRead_Incomplete); // header complete, body missing
    EXPECT_EQ(buf.state, ZidRead_Body);
    writeAll(&m[16], 14);
    EXPECT_EQ(readUntilDone(&buf), ZidRead_Message);
    EXPECT_EQ(buf.filled, 30);

    // The peer fields hold the writer's address and port.
    EXPECT_EQ(ntohl(zidMsgPeerAddr(buf.buffer)), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(zidMsgPeerPort(buf.buffer)), zidGetSocketPort(writer));
    // Only the body is compared, since the reader has replaced the peer fields in the header.
    EXPECT_EQ(memcmp(buf.buffer + 16, &m[16], 14), 0);

    // A header-only message completes without a body read; the next call starts afresh.
    auto bare = message(ZidMsg_Reject, 16);
    writeAll(bare.data(), 16);
    EXPECT_EQ(readUntilDone(&buf), ZidRead_Message);
    EXPECT_EQ(zidMsgKind(buf.buffer), uint32_t(ZidMsg_Reject));
    // Nothing is waiting, but the call has already dropped the finished message. Its contents must
    // be used before the next read.
    EXPECT_EQ(zidReadCmdMsg(reader, &buf), ZidRead_Incomplete);
    EXPECT_EQ(buf.filled, 0);
    zidFreeCmdReadBuf(&buf);
}

TEST_F(TcpPair, BigMessageHeaderThenBodyInABigBuffer)
{
    tZidCmdReadBuf buf, big;
    zidAllocCmdReadBuf(&buf, 64, nullptr);
    // Room for a Big header and no body yet; it is enlarged when the length is known.
    zidAllocCmdReadBuf(&big, ZidBigHdrSize, nullptr);
    std::vector<uint8_t> m(1000, 7);
    zidBigHead2Msg(m.data(), 1, 2, 3, 1000 - ZidBigHdrSize);
    writeAll(m.data(), 40); // header and a little of the body
    EXPECT_EQ(readUntilDone(&buf), ZidRead_BigHeader);
    // The rest of the 40 bytes must stay in the socket, because the body is to be read directly
    // into the other buffer.
    EXPECT_EQ(buf.filled, ZidBigHdrSize);

    // Must come before the switch and the read: the buffer still has only its header size, and a
    // body that does not fit is refused.
    ASSERT_EQ(zidResizeCmdReadBuf(&big, 1000), 0);
    // Hands the header already read over to the big buffer, which then carries on in the middle of
    // the message.
    zidSwitchCmdReadBuf(&big, &buf);
    EXPECT_EQ(big.filled, ZidBigHdrSize);
    writeAll(&m[40], 960);
    EXPECT_EQ(readUntilDone(&big), ZidRead_Message);
    EXPECT_EQ(memcmp(big.buffer + 28, &m[28], 972), 0);

    // A Big message beyond the big buffer is refused, not read.
    zidBigHead2Msg(m.data(), 1, 2, 3, 2000);
    writeAll(m.data(), ZidBigHdrSize);
    // The small buffer still holds the earlier header and gave it away half way through a message,
    // so it has to be reset before it reads a new one.
    zidStartCmdMsg(&buf);
    EXPECT_EQ(readUntilDone(&buf), ZidRead_BigHeader);
    zidSwitchCmdReadBuf(&big, &buf);
    EXPECT_EQ(zidReadCmdMsg(reader, &big), ZidRead_BadLength);
    zidFreeCmdReadBuf(&buf);
    zidFreeCmdReadBuf(&big);
}

TEST_F(TcpPair, SkippingKeepsTheStreamInStep)
{
    tZidCmdReadBuf buf;
    zidAllocCmdReadBuf(&buf, -1, nullptr);
    auto large = message(ZidMsg_AppDef, 100000, 1);
    auto next = message(ZidMsg_Ready, 20, 2);
    // Only the header is there when the owner decides to skip the message.
    writeAll(large.data(), 16);
    ASSERT_TRUE(waitReadable(reader));
    EXPECT_EQ(zidReadCmdMsg(reader, &buf), ZidRead_Incomplete);
    EXPECT_EQ(buf.filled, 16);
    // Returns the full length of the message, including the 16 bytes already read.
    EXPECT_EQ(zidSkipCmdMsg(&buf), 100000);
    // 100000 bytes may be more than the socket buffers take. A blocking send from the reading
    // thread could then wait for a reader that is not running.
    std::thread feeder([&] {
        send(writer, &large[16], large.size() - 16, MSG_NOSIGNAL);
        send(writer, next.data(), next.size(), MSG_NOSIGNAL);
    });
    EXPECT_EQ(readUntilDone(&buf), ZidRead_Message);
    // The end of the skipped message is reported under a kind of its own, so the owner knows that
    // the buffer holds no usable body.
    EXPECT_EQ(zidMsgKind(buf.buffer), uint32_t(ZidMsg_Skipped));
    EXPECT_EQ(buf.filled, 100000);
    EXPECT_EQ(readUntilDone(&buf), ZidRead_Message);
    EXPECT_EQ(zidMsgKind(buf.buffer), uint32_t(ZidMsg_Ready));
    // The last byte has the fill of the second message, which proves that the skip took neither
    // too much nor too little.
    EXPECT_EQ(buf.buffer[19], 2);
    feeder.join();
    zidFreeCmdReadBuf(&buf);
}

TEST_F(TcpPair, BadLengthFieldsAreRefusedNotRead)
{
    tZidCmdReadBuf buf;
    zidAllocCmdReadBuf(&buf, 1024, nullptr);
    auto oversized = message(ZidMsg_AppDef, 5000, 3);
    auto next = message(ZidMsg_DictAccept, 18, 4);
    writeAll(oversized.data(), 16);
    // 5000 bytes do not fit the buffer of 1024. This is decided from the header alone, before a
    // byte of the body is read.
    EXPECT_EQ(readUntilDone(&buf), ZidRead_BadLength);
    // The header is kept and not read again. Otherwise the following body bytes would be taken for
    // a new header.
    EXPECT_EQ(zidReadCmdMsg(reader, &buf), ZidRead_BadLength); // stays refused
    EXPECT_EQ(buf.filled, 16);
    // The owner may skip it: the reader consumes it in pieces of its buffer size.
    EXPECT_EQ(zidSkipCmdMsg(&buf), 5000);
    std::thread feeder([&] {
        send(writer, &oversized[16], oversized.size() - 16, MSG_NOSIGNAL);
        send(writer, next.data(), next.size(), MSG_NOSIGNAL);
    });
    EXPECT_EQ(readUntilDone(&buf), ZidRead_Message);
    EXPECT_EQ(zidMsgKind(buf.buffer), uint32_t(ZidMsg_Skipped));
    EXPECT_EQ(readUntilDone(&buf), ZidRead_Message);
    EXPECT_EQ(zidMsgKind(buf.buffer), uint32_t(ZidMsg_DictAccept));
    feeder.join();

    auto tooShort = message(ZidMsg_AppDef, 16);
    // Writes 8 into the length field at offset 4. A message cannot be shorter than its own 16-byte
    // header.
    zidPut32(&tooShort[4], 8);
    writeAll(tooShort.data(), 16);
    EXPECT_EQ(readUntilDone(&buf), ZidRead_BadLength);
    zidFreeCmdReadBuf(&buf);

    tZidCmdReadBuf none;
    zidAllocCmdReadBuf(&none, 0, nullptr);
    EXPECT_EQ(none.size, 0);
    // A buffer of size 0 has no room even for a header, so the read is refused at once.
    EXPECT_EQ(zidReadCmdMsg(reader, &none), ZidRead_BadLength);
}

TEST_F(TcpPair, PeerClosingIsReported)
{
    tZidCmdReadBuf buf;
    zidAllocCmdReadBuf(&buf, -1, nullptr);
    auto m = message(ZidMsg_AppDef, 40);
    // The header and 4 of the 24 body bytes: the connection ends in the middle of a message.
    writeAll(m.data(), 20);
    close(writer);
    // Tells TearDown that this end is already closed.
    writer = -1;
    EXPECT_EQ(readUntilDone(&buf), ZidRead_Broken);
    EXPECT_EQ(buf.filled, 20); // the buffer keeps what was read
    zidFreeCmdReadBuf(&buf);
}

TEST_F(TcpPair, WritesKeepWhatTheSocketDoesNotTake)
{
    // A small send buffer makes sure that the socket takes only a part of the data.
    zidSetIntSockOpt(writer, SO_SNDBUF, 4096);
    zidSetBlockingMode(writer, 1);
    const int total = 1 << 20;
    std::vector<uint8_t> data(total);
    // Since 7 is odd, the values run through all 256 bytes before they repeat, so lost or swapped
    // pieces show up in the comparison.
    for (int i = 0; i < total; i++) data[size_t(i)] = uint8_t(i * 7);
    tZidTcpBuf tb;
    // Large enough for all the data, so the buffer cannot overflow even if the socket takes
    // nothing.
    ASSERT_EQ(zidAllocTcpBuf(&tb, total, 0), 0);
    ASSERT_EQ(zidWriteTcpData(writer, &tb, data.data(), total / 2), 0);
    EXPECT_GT(tb.filled, 0); // the peer reads nothing yet: the rest is pending
    int pendingBefore = tb.filled;
    ASSERT_EQ(zidWriteTcpData(writer, &tb, data.data() + total / 2, total / 2), 0);
    // The new half must queue behind the pending bytes. Sending it first would break the order of
    // the stream.
    EXPECT_GE(tb.filled, pendingBefore);

    std::vector<uint8_t> got;
    got.reserve(total);
    std::thread drain([&] {
        // Blocking again, so that recv waits for data and the loop ends at the full amount or when
        // the connection fails.
        zidSetBlockingMode(reader, 0);
        uint8_t chunk[65536];
        ssize_t n;
        while (int(got.size()) < total && (n = recv(reader, chunk, sizeof chunk, 0)) > 0)
            got.insert(got.end(), chunk, chunk + n);
    });
    while (tb.filled > 0) {
        // A full socket is no error here: the flush returns 0 and keeps the remainder, and the
        // poll below waits until there is room again.
        ASSERT_EQ(zidFlushTcpBuffer(writer, &tb, 1), 0);
        pollfd p{writer, POLLOUT, 0};
        if (tb.filled > 0) {
            ASSERT_EQ(poll(&p, 1, 5000), 1);
        }
    }
    drain.join();
    EXPECT_EQ(tb.filled, 0);
    // Read after the join, because the other thread fills the vector.
    EXPECT_TRUE(got == data);
    zidFreeTcpBuf(&tb);
}

TEST_F(TcpPair, ChunksLimitNonFinalSends)
{
    uint8_t data[100];
    for (int i = 0; i < 100; i++) data[i] = uint8_t(i);
    tZidTcpBuf tb;
    zidAllocTcpBuf(&tb, 1000, 10);
    ASSERT_EQ(zidWriteTcpData(writer, &tb, data, 100), 0);
    // The chunk size is 10, so the write sends one chunk and keeps 90 bytes.
    EXPECT_EQ(tb.filled, 90);
    // With 0 as the last argument one more chunk goes out, from 90 to 80. With 1, as below, all
    // the rest is sent.
    ASSERT_EQ(zidFlushTcpBuffer(writer, &tb, 0), 0);
    EXPECT_EQ(tb.filled, 80);
    ASSERT_EQ(zidFlushTcpBuffer(writer, &tb, 1), 0);
    EXPECT_EQ(tb.filled, 0);
    uint8_t got[100];
    size_t n = 0;
    // TCP does not keep the borders of the sends, so the bytes are collected until all 100 are
    // there.
    while (n < 100 && waitReadable(reader)) {
        ssize_t r = recv(reader, got + n, 100 - n, 0);
        if (r > 0) n += size_t(r);
    }
    ASSERT_EQ(n, 100u);
    EXPECT_EQ(memcmp(got, data, 100), 0);
    zidFreeTcpBuf(&tb);
}

TEST_F(TcpPair, OverflowIsStickyAndDropsLaterWrites)
{
    tZidTcpBuf tb;
    zidAllocTcpBuf(&tb, 100, 0);
    uint8_t data[90] = {};
    ASSERT_EQ(zidPutTcpData(&tb, data, 90), 0);
    // 90 + 20 is more than the 100 bytes of the buffer. Nothing of the piece is kept, as a partial
    // message would put the stream out of step.
    EXPECT_EQ(zidPutTcpData(&tb, data, 20), -1);
    // The fill count doubles as the overflow mark, so code that uses it as a length has to check
    // for -1 first.
    EXPECT_EQ(tb.filled, -1);
    // The write gives 0 although it drops the data, so the overflow shows in the fill count and
    // not in this result.
    EXPECT_EQ(zidWriteTcpData(writer, &tb, data, 10), 0);
    EXPECT_EQ(zidPutTcpData(&tb, data, 1), -1);
    uint8_t b;
    EXPECT_EQ(recv(reader, &b, 1, 0), -1); // nothing was sent
    // Must directly follow the recv, since another call could change errno. EAGAIN means an open
    // connection with nothing in it.
    EXPECT_EQ(errno, EAGAIN);
    zidFreeTcpBuf(&tb);

    // Appending a message takes its length field.
    zidAllocTcpBuf(&tb, 100, 0);
    auto m = message(ZidMsg_Ready, 20);
    EXPECT_EQ(zidPutTcpMsg(&tb, m.data()), 0);
    EXPECT_EQ(tb.filled, 20);
    zidFreeTcpBuf(&tb);
}

TEST_F(TcpPair, InstantWriteWaitsForTheReader)
{
    zidSetIntSockOpt(writer, SO_SNDBUF, 4096);
    zidSetBlockingMode(writer, 1);
    std::vector<uint8_t> data(1 << 20, 0x33);
    size_t received = 0;
    // The reader has to run before the write starts: the call keeps nothing for later and returns
    // only when the socket has taken the whole megabyte.
    std::thread drain([&] {
        uint8_t chunk[65536];
        while (received < data.size() && waitReadable(reader)) {
            ssize_t n = recv(reader, chunk, sizeof chunk, 0);
            if (n > 0) received += size_t(n);
        }
    });
    EXPECT_EQ(zidWriteInstantTcpData(writer, data.data(), int(data.size())), 0);
    drain.join();
    // A plain variable is enough, because it is read after the thread has been joined.
    EXPECT_EQ(received, data.size());
}

TEST(ZidSock, Datagrams)
{
    int rx = socket(AF_INET, SOCK_DGRAM, 0), tx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // The same address serves both sockets, since its port is still 0 and each bind gets a port of
    // its own.
    ASSERT_EQ(bind(tx, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    zidSetBlockingMode(rx, 1);
    a = loopback(uint16_t(zidGetSocketPort(rx)));
    uint8_t buf[64];
    // An empty socket gives 0 rather than -1, so the owner can poll without treating it as an
    // error.
    EXPECT_EQ(zidReadUdpMsg(rx, buf, sizeof buf), 0); // nothing waiting

    auto m = message(ZidMsg_Data, 40, 9);
    // The number of bytes to send comes from the length field of the message.
    EXPECT_EQ(zidWriteUdpMsg(tx, &a, m.data()), 40);
    ASSERT_TRUE(waitReadable(rx));
    EXPECT_EQ(zidReadUdpMsg(rx, buf, sizeof buf), 40);
    EXPECT_EQ(ntohl(zidMsgPeerAddr(buf)), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(zidMsgPeerPort(buf)), zidGetSocketPort(tx));

    // A datagram larger than the buffer is an error, not a cut message.
    EXPECT_EQ(zidWriteUdpMsg(tx, &a, m.data()), 40);
    ASSERT_TRUE(waitReadable(rx));
    // The message has 40 bytes and the buffer 32.
    EXPECT_EQ(zidReadUdpMsg(rx, buf, 32), -1);
    EXPECT_EQ(errno, EMSGSIZE);

    // A refused datagram on a connected socket is not an error.
    close(rx);
    // The socket must be connected to learn of the refusal, as Linux does not report it on an
    // unconnected UDP socket by default. The address still names the port closed above.
    ASSERT_EQ(connect(tx, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    zidSetBlockingMode(tx, 1);
    // Succeeds because the datagram is handed to the network before anybody answers. The null
    // address means the connected peer.
    EXPECT_EQ(zidWriteUdpMsg(tx, nullptr, m.data()), 40);
    pollfd p{tx, POLLERR, 0};
    poll(&p, 1, 1000); // the ICMP answer arrives
    // The refusal of the first datagram is reported by this second write, which gives 0 bytes sent
    // instead of -1.
    EXPECT_EQ(zidWriteUdpMsg(tx, nullptr, m.data()), 0);
    close(tx);
}

TEST(ZidSock, Options)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(zidSetBlockingMode(s, 1), 0);
    EXPECT_TRUE(fcntl(s, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(zidSetBlockingMode(s, 0), 0);
    EXPECT_FALSE(fcntl(s, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(zidSetIntSockOpt(s, SO_KEEPALIVE, 1), 0);
    EXPECT_EQ(zidGetIntSockOpt(s, SO_KEEPALIVE), 1);
    EXPECT_EQ(zidSetLinger(s), 0);
    linger l{};
    socklen_t len = sizeof l;
    getsockopt(s, SOL_SOCKET, SO_LINGER, &l, &len);
    EXPECT_EQ(l.l_onoff, 1);
    EXPECT_EQ(l.l_linger, 1);
    // An unbound socket has port 0, and an invalid descriptor gives the same result.
    EXPECT_EQ(zidGetSocketPort(s), 0);
    EXPECT_EQ(zidGetSocketPort(-1), 0);
    // Failure is a positive 1 here, so a check for negative values would miss it.
    EXPECT_EQ(zidSetBlockingMode(-1, 1), 1);
    close(s);
    // The option's value is the return value, so there is no room for an error code and a failure
    // ends the process. The check runs in a child process and looks for the function name in its
    // error output.
    EXPECT_DEATH(zidGetIntSockOpt(-1, SO_TYPE), "zidGetIntSockOptGen");
}

namespace {
int g_calls;
int removeMe(tZidChannel *)
{
    // A result other than 0 asks the registry to remove the channel after the call; 0 keeps it.
    return ++g_calls, 1;
}
int keepMe(tZidChannel *)
{
    return ++g_calls, 0;
}
} // namespace

TEST(ZidSock, ChannelRegistry)
{
    zidChannelsSetup();
    EXPECT_EQ(maxChannels, 11);
    int p1[2], p2[2];
    ASSERT_EQ(pipe(p1), 0);
    ASSERT_EQ(pipe(p2), 0);
    tZidChannel *a = zidChannelCreate(ZidChan_File, p1[0], removeMe);
    tZidChannel *b = zidChannelCreate(ZidChan_File, p2[0], keepMe);
    zidChannelAdd(a);
    zidChannelAdd(b);
    fd_set set;
    FD_ZERO(&set);
    a->active = b->active = 0;
    // No active channel means no descriptor to watch. The -1 gives 0 when 1 is added for select.
    EXPECT_EQ(zidChannelsFdset(&set), -1);
    a->active = b->active = 1;
    EXPECT_EQ(zidChannelsFdset(&set), std::max(p1[0], p2[0]));

    // Both ready: the first removes itself, the channel moved into its slot is still served.
    g_calls = 0;
    // The set is passed on as if select had returned it, so both channels count as ready though
    // nothing was written to the pipes.
    zidChannelsDispatch(&set, 123.0);
    EXPECT_EQ(g_calls, 2);
    ASSERT_EQ(nChannels, 1);
    // Slot 0 belonged to the first channel. The last one fills the gap, so the loop must look at
    // the same slot again or b would miss its turn.
    EXPECT_EQ(Channels[0], b);
    EXPECT_EQ(b->lastDispatch, 123.0);
    EXPECT_EQ(fcntl(p1[0], F_GETFD), -1); // closed by the removal

    // 21 channels exceed the 11 slots from the setup, so the table must grow while it keeps its
    // entries.
    for (int i = 0; i < 20; i++) zidChannelAdd(zidChannelCreate(99, -1, keepMe));
    EXPECT_EQ(nChannels, 21);
    EXPECT_EQ(maxChannels, 22);
    tZidChannel other{};
    zidChannelRemove(&other); // not registered: ignored
    EXPECT_EQ(nChannels, 21);
    zidChannelsCleanup();
    EXPECT_EQ(nChannels, 0);
    EXPECT_EQ(fcntl(p2[0], F_GETFD), -1);
    // The registry closed the reading ends; the writing ends were not handed to it and are closed
    // here.
    close(p1[1]);
    close(p2[1]);
}
