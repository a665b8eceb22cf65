// Tests of the ZID broker protocol: broker address from the environment, message layouts, the
// reply wait and the identification sequence against scripted brokers, and the real zidbrokerd
// end to end on a free loopback port (announce, query, denounce, expiry, malformed datagrams,
// quit and SIGTERM).
#include "zid/Zid.h"
#include "zid/ZidBroker.h"
#include "zid/ZidWire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

std::vector<std::string> tagsOf(const void *msg, int from)
{
    std::vector<std::string> tags;
    const char *m = static_cast<const char *>(msg);
    const char *cursor = m + from, *end = m + zidMsgLength(msg), *tag;
    while (zidTagNext(&cursor, end, &tag) == 1) tags.push_back(tag);
    return tags;
}

// A zidbrokerd child process on a port of its own choosing.
class Broker {
  public:
    pid_t pid = -1;
    int port = 0;
    std::string errFile; // when set before start: the broker's standard error goes there

    // Starts the broker with the extra arguments; returns once it listens.
    bool start(std::vector<std::string> args = {})
    {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        if (!errFile.empty())
            posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        args.insert(args.begin(), {ZIDBROKERD_PATH, "-p", "0"});
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid, ZIDBROKERD_PATH, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            pid = -1;
            return false;
        }
        // The broker reports its port once it is bound: no waiting on the clock.
        FILE *out = fdopen(fds[0], "r");
        char line[256] = "";
        bool ok = fgets(line, sizeof line, out) &&
                  sscanf(line, "zidbrokerd: listening on 127.0.0.1:%d", &port) == 1;
        fclose(out);
        return ok;
    }
    // Waits for the broker to end; its exit code, -1 when it did not exit normally.
    int wait()
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Broker()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A client socket and a reply buffer beside a running broker.
class ZidBrokerd : public ::testing::Test {
  protected:
    Broker broker;
    sockaddr_in addr{};
    tZidSocket sock = -1;
    std::vector<uint8_t> buf = std::vector<uint8_t>(ZidMsgMaxSize);

    void SetUp() override { startBroker({}); }
    void startBroker(std::vector<std::string> args)
    {
        ASSERT_TRUE(broker.start(std::move(args)));
        addr = loopback(broker.port);
        sock = zidCreateUdpSocket(nullptr, nullptr, nullptr, 0);
        ASSERT_GE(sock, 0);
    }
    void TearDown() override
    {
        if (sock >= 0) close(sock);
    }

    void announce(int port, const char *host, const char *state, uint32_t pid = 4711)
    {
        tZidAnnounce info{};
        info.startTime = 1700000000;
        info.maxClients = 32;
        info.port = uint16_t(port);
        strcpy(info.user, "alice");
        strcpy(info.host, host);
        strcpy(info.appClass, "Vantorix");
        strcpy(info.version, "0.1.0");
        strcpy(info.state, state);
        std::vector<uint8_t> m(ZidMsgMaxSize);
        zidAnnounceMsg(m.data(), &info, pid, 1000, 0);
        ASSERT_EQ(zidSendUdpMsg(sock, &addr, m.data()), 0);
    }

    // The servers of a tagged query (subsystem may be NULL), or of a bare query.
    std::vector<tZidAnnounce> query(const char *subsystem = nullptr, bool bare = false)
    {
        uint8_t q[512];
        if (bare)
            zidMsgSetHeader(q, ZidMsg_BrokerQuery, ZidMsgHdrSize);
        else
            zidSetupQueryMessage(q, subsystem, 0);
        EXPECT_EQ(zidSendUdpMsg(sock, &addr, q), 0);
        unsigned kind = bare ? ZidMsg_BrokerReply : ZidMsg_BrokerReply2;
        std::vector<tZidAnnounce> servers;
        if (zidWaitForBrokerReply(sock, kind, 5000, buf.data(), int(buf.size())) != 0) {
            ADD_FAILURE() << "no reply to the query";
            return servers;
        }
        int len = int(zidMsgLength(buf.data())), cursor = 0, rc;
        tZidAnnounce info;
        while ((rc = zidBrokerReplyNext(&info, buf.data(), len, &cursor)) == 1)
            servers.push_back(info);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(zidGet16(&buf[18]), servers.size());
        return servers;
    }

    void sendRaw(const void *data, size_t n)
    {
        ASSERT_EQ(sendto(sock, data, n, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr),
                  ssize_t(n));
    }
};

} // namespace

TEST(ZidBroker, AddressFromTheEnvironment)
{
    unsetenv("ZIDBROKERIP");
    EXPECT_EQ(zidBrokerIP(), INADDR_LOOPBACK);
    setenv("ZIDBROKERIP", "not.an.address", 1);
    EXPECT_EQ(zidBrokerIP(), INADDR_LOOPBACK);
    setenv("ZIDBROKERIP", "10.1.2.3", 1);
    EXPECT_EQ(zidBrokerIP(), 0x0A010203u);
    unsetenv("ZIDBROKERIP");

    // The port is read once per process: each case runs in a child of its own, which forgets
    // what the tests before it made the library read.
    EXPECT_EXIT(
        {
            zidBrokerPortForget();
            unsetenv("ZIDBROKERPORT");
            exit(zidBrokerPort() == 12345 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            zidBrokerPortForget();
            setenv("ZIDBROKERPORT", "23456", 1);
            uint16_t first = zidBrokerPort();
            setenv("ZIDBROKERPORT", "1", 1);
            sockaddr_in a;
            zidBrokerAddr(&a, 0x0A000001);
            exit(first == 23456 && ntohs(a.sin_port) == 23456 &&
                         ntohl(a.sin_addr.s_addr) == 0x0A000001
                     ? 0
                     : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            zidBrokerPortForget();
            setenv("ZIDBROKERPORT", "0", 1);
            uint16_t first = zidBrokerPort();
            setenv("ZIDBROKERPORT", "777", 1);
            exit(first == 0 && zidBrokerPort() == 777 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ZidBroker, MessageLayouts)
{
    uint8_t m[256];
    int len = zidSetupQueryMessage(m, nullptr, 1);
    EXPECT_EQ(zidMsgKind(m), uint32_t(ZidMsg_BrokerQuery));
    EXPECT_EQ(zidMsgLength(m), uint32_t(len));
    const std::vector<std::string> plain = {"VER=126", "QUERYTYPE=2", "CANREMOTE=1",
                                            "ISBROADCAST=1"};
    EXPECT_EQ(tagsOf(m, 16), plain);
    zidSetupQueryMessage(m, "", 0);
    EXPECT_EQ(tagsOf(m, 16).back(), "HOSTSUBSYS=");

    // Commands and denounce as the broker receives them.
    tZidSocket rx = zidCreateUdpSocket(nullptr, nullptr, nullptr, 0);
    tZidSocket tx = zidCreateUdpSocket(nullptr, nullptr, nullptr, 0);
    sockaddr_in to = loopback(zidGetSocketPort(rx));
    ASSERT_EQ(zidStopBroker(tx, &to), 0);
    ASSERT_EQ(zidWaitForBrokerReply(rx, ZidMsg_BrokerCmd, 5000, m, sizeof m), 0);
    EXPECT_EQ(zidMsgLength(m), 20u + 9 + 4);
    EXPECT_EQ(zidGet16(m + 16), 100);
    EXPECT_EQ(zidGet16(m + 18), 0);
    const std::vector<std::string> quit = {"CMD=QUIT"};
    EXPECT_EQ(tagsOf(m, 20), quit);
    EXPECT_EQ(ntohs(zidMsgPeerPort(m)), zidGetSocketPort(tx));

    uint8_t scratch[32];
    ASSERT_EQ(zidSendBrokerDenounce(tx, &to, scratch, 40001), 0);
    ASSERT_EQ(zidWaitForBrokerReply(rx, ZidMsg_Denounce, 5000, m, sizeof m), 0);
    EXPECT_EQ(zidMsgLength(m), 20u);
    EXPECT_EQ(zidGet16(m + 16), 100);
    EXPECT_EQ(zidGet16(m + 18), 40001);
    close(rx);
    close(tx);
}

TEST(ZidBroker, WaitDropsMismatchedAndOtherDatagrams)
{
    tZidSocket rx = zidCreateUdpSocket(nullptr, nullptr, nullptr, 0);
    tZidSocket tx = zidCreateUdpSocket(nullptr, nullptr, nullptr, 0);
    sockaddr_in to = loopback(zidGetSocketPort(rx));
    uint8_t m[60] = {}, buf[256];
    zidMsgSetHeader(m, ZidMsg_BrokerSvc, 60);
    sendto(tx, m, 40, 0, reinterpret_cast<sockaddr *>(&to), sizeof to); // says 60, is 40
    EXPECT_EQ(zidWaitForBrokerReply(rx, ZidMsg_BrokerSvc, 100, buf, sizeof buf), 1);

    zidMsgSetHeader(m, ZidMsg_BrokerReply, 16);
    sendto(tx, m, 16, 0, reinterpret_cast<sockaddr *>(&to), sizeof to); // another kind
    zidMsgSetHeader(m, ZidMsg_BrokerSvc, 20);
    sendto(tx, m, 20, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    EXPECT_EQ(zidWaitForBrokerReply(rx, ZidMsg_BrokerSvc, 5000, buf, sizeof buf), 0);
    EXPECT_EQ(zidMsgLength(buf), 20u);
    close(rx);
    close(tx);
}

namespace {

// A scripted broker on its own thread: answers what reply() returns (nothing for an empty
// message) until it receives a datagram of kind Void.
class FakeBroker {
  public:
    explicit FakeBroker(std::vector<uint8_t> (*reply)(const uint8_t *, int))
        : sock_(zidCreateUdpSocket(nullptr, nullptr, nullptr, 0)), reply_(reply)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~FakeBroker()
    {
        uint8_t stop[16];
        zidMsgSetHeader(stop, ZidMsg_Void, 16);
        sockaddr_in me = address();
        tZidSocket s = zidCreateUdpSocket(nullptr, nullptr, nullptr, 0);
        zidSendUdpMsg(s, &me, stop);
        close(s);
        thread_.join();
        close(sock_);
    }
    sockaddr_in address() const { return loopback(zidGetSocketPort(sock_)); }

  private:
    void run()
    {
        uint8_t m[ZidMsgMaxSize];
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            ssize_t n =
                recvfrom(sock_, m, sizeof m, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n < 16 || zidMsgKind(m) == ZidMsg_Void) return;
            std::vector<uint8_t> r = reply_(m, int(n));
            if (!r.empty())
                sendto(sock_, r.data(), r.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLen);
        }
    }
    tZidSocket sock_;
    std::vector<uint8_t> (*reply_)(const uint8_t *, int);
    std::thread thread_;
};

std::vector<uint8_t> answerVersion(const uint8_t *m, int)
{
    if (zidMsgKind(m) != ZidMsg_BrokerCmd) return {};
    std::vector<uint8_t> r(256);
    char *p = reinterpret_cast<char *>(r.data());
    int n = 16 + zidTagAddLong(p + 16, "ZIDNUMVER", 20302);
    n += zidTagAddStop(p + n);
    zidMsgSetHeader(p, ZidMsg_BrokerSvc, uint32_t(n));
    r.resize(size_t(n));
    return r;
}

std::vector<uint8_t> answerBareQueriesOnly(const uint8_t *m, int len)
{
    if (zidMsgKind(m) != ZidMsg_BrokerQuery || len != 16) return {};
    std::vector<uint8_t> r(16);
    zidMsgSetHeader(r.data(), ZidMsg_BrokerReply, 16);
    return r;
}

} // namespace

TEST(ZidBroker, VersionAndIdentificationOfOtherGenerations)
{
    std::vector<uint8_t> buf(ZidMsgMaxSize);
    tZidSocket s = zidCreateUdpSocket(nullptr, nullptr, nullptr, 0);
    {
        FakeBroker fake(answerVersion);
        sockaddr_in a = fake.address();
        EXPECT_EQ(zidGetBrokerNumVer(s, &a, 5000, buf.data()), 20302);
        tZidIdent ident{};
        EXPECT_EQ(zidIdentifyBroker(s, &a, 5000, buf.data(), &ident), 3);
        EXPECT_EQ(ident.numVersion, 20302);
        EXPECT_EQ(ident.version, nullptr);
        zidFreeIdent(&ident);
    }
    {
        FakeBroker old(answerBareQueriesOnly);
        sockaddr_in a = old.address();
        tZidIdent ident{};
        EXPECT_EQ(zidIdentifyBroker(s, &a, 100, buf.data(), &ident), 1); // after three time-outs
        EXPECT_EQ(zidGetBrokerNumVer(s, &a, 50, buf.data()), 0);
    }
    close(s);
}

TEST(ZidBroker, SocketsReportAnAddressInUse)
{
    sockaddr_in a = loopback(0);
    int inUse = -1;
    tZidSocket s = zidCreateUdpSocket(&a, nullptr, &inUse, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(inUse, 0);
    int port = zidGetSocketPort(s);
    EXPECT_EQ(zidLocalBrokerRunning(port), 1);
    a = loopback(port);
    EXPECT_EQ(zidCreateUdpSocket(&a, nullptr, &inUse, 0), -1);
    EXPECT_EQ(inUse, 1);
    close(s);
    EXPECT_EQ(zidLocalBrokerRunning(port), 0);
}

TEST_F(ZidBrokerd, IdentifiesItself)
{
    tZidIdent ident{};
    ASSERT_EQ(zidIdentifyBroker(sock, &addr, 5000, buf.data(), &ident), 3);
    EXPECT_EQ(ident.numVersion, 20302);
    EXPECT_STREQ(ident.version, "2.3.2");
    EXPECT_STREQ(ident.arch, "win64");
    EXPECT_STREQ(ident.prog, "zidbrokerd");
    EXPECT_NE(ident.user, nullptr);
    EXPECT_EQ(ident.pid, uint32_t(broker.pid));
    EXPECT_GT(ident.start, 0u);
    EXPECT_GE(ident.time, ident.start);
    zidFreeIdent(&ident);
    EXPECT_EQ(zidGetBrokerNumVer(sock, &addr, 5000, buf.data()), 20302);
    EXPECT_EQ(zidLocalBrokerRunning(broker.port), 1);
}

TEST_F(ZidBrokerd, AnnounceQueryDenounce)
{
    EXPECT_TRUE(query().empty());
    announce(40001, "simhost", "Idle");
    announce(40002, "simhost/hil", "Simulate", 4712);
    auto servers = query();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].port, 40001);
    EXPECT_EQ(servers[0].third, htonl(INADDR_LOOPBACK)); // where the announce came from
    EXPECT_STREQ(servers[0].user, "alice");
    EXPECT_STREQ(servers[0].appClass, "Vantorix");
    EXPECT_STREQ(servers[0].state, "Idle");
    EXPECT_EQ(servers[1].maxClients, 32);
    EXPECT_EQ(query(nullptr, true).size(), 2u); // a bare query gets the plain reply
    EXPECT_EQ(query("").size(), 2u);
    auto hil = query("hil");
    ASSERT_EQ(hil.size(), 1u);
    EXPECT_EQ(hil[0].port, 40002);

    announce(40001, "simhost", "Simulate"); // a new state replaces the old entry
    servers = query();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_STREQ(servers[0].state, "Simulate");

    uint8_t m[32];
    ASSERT_EQ(zidSendBrokerDenounce(sock, &addr, m, 40001), 0);
    servers = query();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].port, 40002);
}

// Any process of the host sends from the same address: only the socket that announced a server
// may withdraw its entry or replace it.
class ZidBrokerdOwner : public ZidBrokerd {
  protected:
    std::string errPath;
    void SetUp() override
    {
        char tmpl[] = "/tmp/vtx-broker-err-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        errPath = tmpl;
        broker.errFile = errPath;
        startBroker({});
    }
    void TearDown() override
    {
        ZidBrokerd::TearDown();
        unlink(errPath.c_str());
    }
    std::string brokerErrors() const
    {
        FILE *f = fopen(errPath.c_str(), "r");
        std::string text;
        char line[512];
        while (f && fgets(line, sizeof line, f)) text += line;
        if (f) fclose(f);
        return text;
    }
};

TEST_F(ZidBrokerdOwner, OnlyTheAnnouncingSocketDenouncesOrReplaces)
{
    announce(40001, "simhost", "Idle");
    tZidSocket other = zidCreateUdpSocket(nullptr, nullptr, nullptr, 0);
    ASSERT_GE(other, 0);

    // Another socket of this host: its denounce and its announce of the same port change
    // nothing, and the broker says so.
    uint8_t m[32];
    ASSERT_EQ(zidSendBrokerDenounce(other, &addr, m, 40001), 0);
    tZidAnnounce fake{};
    fake.port = 40001;
    strcpy(fake.appClass, "Intruder");
    strcpy(fake.state, "Hijacked");
    std::vector<uint8_t> am(ZidMsgMaxSize);
    zidAnnounceMsg(am.data(), &fake, 1, 1000, 0);
    ASSERT_EQ(zidSendUdpMsg(other, &addr, am.data()), 0);
    auto servers = query();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].port, 40001);
    EXPECT_STREQ(servers[0].state, "Idle");
    EXPECT_STREQ(servers[0].appClass, "Vantorix");
    EXPECT_NE(brokerErrors().find("denounce of server port 40001 from 127.0.0.1:"),
              std::string::npos)
        << brokerErrors();

    // The announcing socket withdraws it.
    ASSERT_EQ(zidSendBrokerDenounce(sock, &addr, m, 40001), 0);
    EXPECT_TRUE(query().empty());
    close(other);
}

TEST_F(ZidBrokerd, MalformedDatagramsChangeNothing)
{
    announce(40001, "simhost", "Idle");
    std::vector<uint8_t> m(ZidMsgMaxSize);
    tZidAnnounce info{};
    info.port = 40009;
    int len = zidAnnounceMsg(m.data(), &info, 1, 1, 0);

    sendRaw(m.data(), size_t(len) - 1); // shorter than its length field
    std::vector<uint8_t> cut(m.begin(), m.begin() + 20 + 36 + 3);
    zidMsgSetHeader(cut.data(), ZidMsg_Announce, uint32_t(cut.size())); // texts unterminated
    sendRaw(cut.data(), cut.size());
    std::vector<uint8_t> noStop(m.begin(), m.begin() + len - 4);
    zidMsgSetHeader(noStop.data(), ZidMsg_Announce, uint32_t(noStop.size())); // tags open
    sendRaw(noStop.data(), noStop.size());
    zidPut16(&m[16], 99); // wrong marker
    sendRaw(m.data(), size_t(len));

    const char openQuit[] = "CMD=QUIT"; // no stop tag: not a command
    std::vector<uint8_t> cmd(20 + sizeof openQuit);
    zidMsgSetHeader(cmd.data(), ZidMsg_BrokerCmd, uint32_t(cmd.size()));
    zidPut16(&cmd[16], 100);
    memcpy(&cmd[20], openQuit, sizeof openQuit);
    sendRaw(cmd.data(), cmd.size());

    uint8_t den[20];
    zidDenounce2Msg(den, 40001);
    zidPut16(den + 16, 1); // wrong marker: not a denounce
    sendRaw(den, sizeof den);

    uint8_t odd[16];
    zidMsgSetHeader(odd, 99, 16);
    sendRaw(odd, sizeof odd);
    sendRaw("junk", 4);
    std::vector<uint8_t> huge(65000, 0xFF);
    sendRaw(huge.data(), huge.size());

    auto servers = query();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].port, 40001);
    EXPECT_EQ(zidGetBrokerNumVer(sock, &addr, 5000, buf.data()), 20302);
}

TEST_F(ZidBrokerd, QuitEndsTheBroker)
{
    ASSERT_EQ(zidStopBroker(sock, &addr), 0);
    EXPECT_EQ(broker.wait(), 0);
    EXPECT_EQ(zidLocalBrokerRunning(broker.port), 0);
}

TEST_F(ZidBrokerd, SigtermEndsTheBroker)
{
    ASSERT_EQ(kill(broker.pid, SIGTERM), 0);
    EXPECT_EQ(broker.wait(), 0);
}

TEST_F(ZidBrokerd, ASecondBrokerOnThePortGivesUp)
{
    pid_t pid;
    std::string portText = std::to_string(broker.port);
    const char *argv[] = {ZIDBROKERD_PATH, "-p", portText.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pid, ZIDBROKERD_PATH, &fa, nullptr, const_cast<char **>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&fa);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

class ZidBrokerdExpiry : public ZidBrokerd {
  protected:
    void SetUp() override { startBroker({"-e", "0.2"}); }
};

TEST_F(ZidBrokerdExpiry, ServersThatStopAnnouncingAreForgotten)
{
    announce(40001, "simhost", "Idle");
    ASSERT_EQ(query().size(), 1u);
    // Ask again until the entry is gone; the deadline only guards against a hang.
    double deadline = ZidGetTime_ms() + 10000;
    size_t n = 1;
    while (n > 0 && ZidGetTime_ms() < deadline) {
        zidWaitForBrokerReply(sock, ZidMsg_Void, 50, buf.data(), int(buf.size()));
        n = query().size();
    }
    EXPECT_EQ(n, 0u);
}
