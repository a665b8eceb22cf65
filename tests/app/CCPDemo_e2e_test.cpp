// The example test run CCPDemo end to end, as a new user meets it: a real zidbrokerd on
// loopback, vantorix run with "-io can" and the ZID server on in a copy of the example project,
// the stand-in slave ccpslave a peer of the program's virtual bus 0, and a client of the ZID
// client library as the GUI. The A2L's measurements are quantities with CCP.Time.DAQ; the
// client connects the ECU, asks the DAQ sizes, programs list 0 with two ODTs and starts: the
// counter rises with the ECU's events and its mapping holds twice that; stop and disconnect end
// it. Every wait is a bounded poll.
#include "tests/zid/ZidsTestUtil.h"

#include "tests/app/Project_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &p)
{
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int32_t be32(const unsigned char *p)
{
    return (int32_t)(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

struct tMsg {
    std::string B = "CCPx";
    tMsg &i(int64_t v)
    {
        for (int k = 0; k < 4; k++) B.push_back((char)((uint32_t)v >> (24 - 8 * k)));
        return *this;
    }
    tMsg &s(const std::string &t)
    {
        B.insert(B.end(), t.begin(), t.end());
        B.push_back(0);
        return *this;
    }
};

class CCPDemoE2E : public ::testing::Test {
  protected:
    fs::path Dir, Project;
    pid_t Broker = 0, Prog = 0, Slave = 0;
    tZidClient *C = nullptr;
    std::vector<std::vector<unsigned char>> Ccp; // "CCPx" messages received

    void SetUp() override
    {
        Dir = copyExampleProject("vtx-ccpdemo");
        ASSERT_FALSE(Dir.empty());
        Project = Dir / "Project";
        fs::create_directory_symlink(CAN_DRIVERS_DIR, Project / "lib");
        zidstest::brokerPort();
        Broker = zidstest::startBroker();
        ASSERT_GT(Broker, 0);
    }

    void TearDown() override
    {
        if (C) ZidClientClose(C, 1);
        for (pid_t *p : {&Prog, &Slave})
            if (*p > 0) {
                kill(*p, SIGKILL);
                waitpid(*p, nullptr, 0);
            }
        zidstest::stopBroker(Broker);
        fs::remove_all(Dir);
    }

    pid_t spawn(const std::vector<std::string> &args, const std::string &out, int port)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(Project.c_str()) != 0) _exit(90);
            if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(91);
            setenv("VK_HOME", Dir.c_str(), 1);
            setenv("VK_vBUS_PORT", std::to_string(port).c_str(), 1);
            std::vector<char *> a;
            for (const std::string &s : args) a.push_back(const_cast<char *>(s.c_str()));
            a.push_back(nullptr);
            execv(a[0], a.data());
            _exit(92);
        }
        return pid;
    }

    std::string diag()
    {
        std::string d = "--- program output:\n" + slurp(Dir / "stdout") + "--- slave:\n" + slurp(Dir / "slave");
        std::error_code ec;
        for (auto &e : fs::directory_iterator(Project / "SimOutput" / "H" / "Log", ec))
            d += "--- " + e.path().filename().string() + ":\n" + slurp(e.path());
        return d;
    }

    void send(const tMsg &m) { ASSERT_EQ(ZidClientSendAppMsg(C, 2, m.B.data(), int(m.B.size())), 0); }

    // Takes what the program sends until pred holds over the CCP messages (false after ms).
    bool until(const std::function<bool()> &pred, int ms = 10000)
    {
        for (const double end = ZidGetTime_ms() + ms;;) {
            if (pred()) return true;
            if (ZidGetTime_ms() > end) return false;
            if (ZidClientWaitAppMsg(C, 50) != 1) continue;
            int ch, len;
            unsigned char buf[1 << 15];
            while (ZidClientGetAppMsg(C, &ch, buf, int(sizeof buf), &len) != 0)
                if (ch == 2 && len >= 8 && memcmp(buf, "CCPx", 4) == 0) Ccp.emplace_back(buf, buf + len);
        }
    }
    const std::vector<unsigned char> *last(int code) const
    {
        for (auto it = Ccp.rbegin(); it != Ccp.rend(); ++it)
            if (be32(it->data() + 4) == code) return &*it;
        return nullptr;
    }
    bool stateIs(int st) const
    {
        const auto *m = last(0x0200);
        return m != nullptr && m->size() >= 16 && be32(m->data() + 12) == st;
    }
};

TEST_F(CCPDemoE2E, AGuiMeasuresTheEcuOverCcp)
{
    const int port = freePortBlock(4);
    ASSERT_GT(port, 0);
    Prog = spawn({VANTORIX_PATH, "-hostdir", "H", "-io", "can", "-dstore", "CCPDemo"}, (Dir / "stdout").string(), port);
    Slave = spawn({CCPSLAVE_PATH, "--duration", "60"}, (Dir / "slave").string(), port);

    tZidAnnounce server;
    bool found = false;
    for (const double end = ZidGetTime_ms() + 20000; !found && ZidGetTime_ms() < end;)
        found = ZidClientFindServer(&server, nullptr, 0, 250) == 1;
    ASSERT_TRUE(found) << diag();
    int err = 0;
    C = ZidClientConnect(ntohl(server.third), server.port, "CCP GUI", nullptr, (1u << 2), 0, 5000, &err);
    ASSERT_TRUE(C) << ZidStrError(err);

    // the configuration: one ECU, DemoECU at 0x39 with its A2L file
    send(tMsg().i(0x0100));
    ASSERT_TRUE(until([&] { return last(0x0100) != nullptr; })) << diag();
    const auto &cfg = *last(0x0100);
    EXPECT_EQ(be32(cfg.data() + 8), 1);
    EXPECT_EQ(be32(cfg.data() + 12), 0x39);
    EXPECT_STREQ((const char *)cfg.data() + 16, "DemoECU");

    send(tMsg().i(0x0001).i(0));
    ASSERT_TRUE(until([&] { return stateIs(2); })) << "not connected\n" << diag();
    send(tMsg().i(0x4200).i(0));
    ASSERT_TRUE(until([&] { return last(0x4300) != nullptr; })) << diag();
    EXPECT_EQ(be32(last(0x4300)->data() + 12), 2); // the slave's lists 0 and 1
    tMsg p;
    p.i(0x4400).i(0).s("DemoECU.a2l").i(1).i(0).i(1).i(0).i(2);
    p.i(2).i(0x1000).i(0).i(2).i(0).i(0).i(0x100C).i(0).i(4).i(0).i(3); // Counter, Echo
    p.i(2).i(0x1012).i(0).i(1).i(0).i(5).i(0x1010).i(0).i(2).i(0).i(4); // Status, Sine
    send(p);
    ASSERT_TRUE(until([&] { return last(0x4400) != nullptr; })) << "not programmed\n" << diag();
    send(tMsg().i(0x4500).i(0));
    ASSERT_TRUE(until([&] { return last(0x4500) != nullptr; })) << "not started\n" << diag();

    const char *names[] = {"CCP.M.Counter", "CCP.M.Twice", "CCP.Time.DAQ"};
    ASSERT_EQ(ZidClientSubscribe(C, names, 3, 10, 1, nullptr, 0), 0);
    ASSERT_EQ(ZidClientWaitFor(C, ZidMsg_Confirm, 5000), 1);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(ZidClientFound(C, i)) << names[i];
    std::vector<double> counter;
    for (const double end = ZidGetTime_ms() + 1500; ZidGetTime_ms() < end;) {
        if (ZidClientRecvData(C, 250) != 1) continue;
        const double c = ZidClientValue(C, 0);
        EXPECT_EQ(ZidClientValue(C, 1), 2 * c) << "the mapping in the same cycle";
        if (counter.empty() || c != counter.back()) counter.push_back(c);
    }
    ASSERT_GT(counter.size(), 20u) << "one more every 10 ms of the ECU";
    for (size_t k = 1; k < counter.size(); k++) EXPECT_GT(counter[k], counter[k - 1]) << k;
    EXPECT_GT(ZidClientValue(C, 2), 0) << "CCP.Time.DAQ";

    send(tMsg().i(0x4600).i(0));
    ASSERT_TRUE(until([&] { return last(0x4600) != nullptr; })) << "not stopped\n" << diag();
    send(tMsg().i(0x0007).i(0));
    ASSERT_TRUE(until([&] { return stateIs(0); })) << "not disconnected\n" << diag();
}

} // namespace
