// The example test run XCPDemoCAN with a GUI: a real zidbrokerd on loopback, vantorix run with
// "-io can" and the ZID server on in a copy of the example project (its run made long enough to
// play with), the stand-in slave "xcpslave --vbus --fd" on virtual bus 1, and a client of the ZID
// client library as the GUI on application channel 2. The start measures by itself; the GUI
// follows that in the "XCPx" status messages, stops the measurement, reads the DAQ information
// again, switches the storage to manual control, programs and starts again, pauses and resumes
// the storage and asks for a new file, which waits paused until the GUI resumes it: the states
// change in the answers and the ECU's renewed MDF file holds rising counters of the slave. Every
// wait is a bounded poll.
#include "tests/zid/ZidsTestUtil.h"

#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/core/store/MdfReader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

int32_t be32(const unsigned char *p)
{
    return (int32_t)(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

struct tMsg {
    std::string B = "XCPx";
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

class XcpDemoGui : public ::testing::Test {
  protected:
    fs::path Dir, Project;
    pid_t Broker = 0, Prog = 0, Slave = 0;
    tZidClient *C = nullptr;
    std::vector<std::vector<unsigned char>> Xcp; // "XCPx" messages received

    void SetUp() override
    {
        Dir = copyExampleProject("vtx-xcpgui");
        ASSERT_FALSE(Dir.empty());
        Project = Dir / "Project";
        fs::create_directory_symlink(CAN_DRIVERS_DIR, Project / "lib");
        ASSERT_TRUE(replaceInProjectFile("Data/TestRun/XCPDemoCAN", "TStop = 4\n",
                                         "TStop = 60\n")(Project));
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
        std::string d = "--- program output:\n" + slurpFile(Dir / "stdout") + "--- slave:\n" +
                        slurpFile(Dir / "slave");
        std::error_code ec;
        for (auto &e : fs::directory_iterator(Project / "SimOutput" / "H" / "Log", ec))
            d += "--- " + e.path().filename().string() + ":\n" + slurpFile(e.path());
        return d;
    }

    void send(const tMsg &m)
    {
        ASSERT_EQ(ZidClientSendAppMsg(C, 2, m.B.data(), int(m.B.size())), 0);
    }

    // Takes what the program sends until pred holds over the XCP messages (false after ms).
    bool until(const std::function<bool()> &pred, int ms = 20000)
    {
        for (const double end = ZidGetTime_ms() + ms;;) {
            if (pred()) return true;
            if (ZidGetTime_ms() > end) return false;
            if (ZidClientWaitAppMsg(C, 50) != 1) continue;
            int ch, len;
            unsigned char buf[1 << 15];
            while (ZidClientGetAppMsg(C, &ch, buf, int(sizeof buf), &len) != 0)
                if (ch == 2 && len >= 12 && memcmp(buf, "XCPx", 4) == 0)
                    Xcp.emplace_back(buf, buf + len);
        }
    }
    const std::vector<unsigned char> *last(int code) const
    {
        for (auto it = Xcp.rbegin(); it != Xcp.rend(); ++it)
            if (be32(it->data() + 4) == code) return &*it;
        return nullptr;
    }
    // The session status of ECU 0 in the last status message, -99 before one came.
    int session() const
    {
        const auto *m = last(0x0200);
        return m != nullptr && m->size() >= 20 && be32(m->data() + 8) == 0 ? be32(m->data() + 12)
                                                                           : -99;
    }
    int storage() const
    {
        const auto *m = last(0x0200);
        return m != nullptr && m->size() >= 20 ? be32(m->data() + 16) : -99;
    }
    std::vector<fs::path> files() const
    {
        std::vector<fs::path> f;
        std::error_code ec;
        for (auto &e : fs::directory_iterator(Project / "SimOutput" / "H", ec))
            if (e.path().extension() == ".mf4") f.push_back(e.path());
        return f;
    }
};

TEST_F(XcpDemoGui, AGuiStopsStartsAndStoresTheMeasurement)
{
    const int port = freePortBlock(4);
    ASSERT_GT(port, 0);
    Slave = spawn({XCPSLAVE_PATH, "--vbus", "--fd", "--port", std::to_string(port + 1)},
                  (Dir / "slave").string(), port);
    Prog = spawn({VANTORIX_PATH, "-hostdir", "H", "-io", "can", "-dstore", "XCPDemoCAN"},
                 (Dir / "stdout").string(), port);

    tZidAnnounce server;
    bool found = false;
    for (const double end = ZidGetTime_ms() + 20000; !found && ZidGetTime_ms() < end;)
        found = ZidClientFindServer(&server, nullptr, 0, 250) == 1;
    ASSERT_TRUE(found) << diag();
    int err = 0;
    C = ZidClientConnect(ntohl(server.third), server.port, "XCP GUI", nullptr, (1u << 2), 0, 5000,
                         &err);
    ASSERT_TRUE(C) << ZidStrError(err);

    // The start measures by itself; the GUI asks for the status until it says so.
    for (const double end = ZidGetTime_ms() + 30000; session() != 80 && ZidGetTime_ms() < end;) {
        send(tMsg().i(0x0200).i(0));
        until([&] { return session() == 80; }, 500);
    }
    ASSERT_EQ(session(), 80) << "not measuring\n" << diag();
    EXPECT_EQ(storage(), 0) << "storing";

    // Stop: the answer says stopped, the session falls back below running.
    send(tMsg().i(0x4600).i(0));
    ASSERT_TRUE(until([&] { return last(0x4600) != nullptr && session() >= 2 && session() < 80; }))
        << "not stopped, session " << session() << "\n"
        << diag();
    EXPECT_EQ(be32(last(0x4600)->data() + 12), 0);

    // The DAQ information again, then manual storage control, programmed and started.
    send(tMsg().i(0x4200).i(0));
    ASSERT_TRUE(until([&] { return session() == 41; }))
        << "no DAQ information, session " << session() << "\n"
        << diag();
    send(tMsg().i(0x4703).i(0).s("manual"));
    send(tMsg().i(0x4400).i(0));
    ASSERT_TRUE(until([&] { return session() == 64; }))
        << "not programmed, session " << session() << "\n"
        << diag();
    const size_t before = files().size();
    send(tMsg().i(0x4500).i(0));
    ASSERT_TRUE(until([&] { return session() == 80; })) << "not started again\n" << diag();
    ASSERT_NE(last(0x4500), nullptr);
    EXPECT_EQ(be32(last(0x4500)->data() + 12), 1);

    // Pause and resume: the storage state in the status messages follows.
    send(tMsg().i(0x4701).i(0));
    ASSERT_TRUE(until([&] { return storage() == 1; })) << "not paused\n" << diag();
    send(tMsg().i(0x4700).i(0));
    ASSERT_TRUE(until([&] { return storage() == 0; })) << "not resumed\n" << diag();
    // A new file: one more MDF file of the ECU, under manual control paused until the GUI
    // resumes it.
    send(tMsg().i(0x4702).i(0));
    ASSERT_TRUE(until([&] { return files().size() > before && storage() == 1; }))
        << "no new file, storage " << storage() << "\n"
        << diag();
    send(tMsg().i(0x4700).i(0));
    ASSERT_TRUE(until([&] { return storage() == 0; })) << "the new file not resumed\n" << diag();
    until([] { return false; }, 1500); // the slave's samples for a while
    send(tMsg().i(0x4600).i(0));
    ASSERT_TRUE(until([&] { return session() < 80 && session() >= 2; })) << "not stopped\n"
                                                                         << diag();
    send(tMsg().i(0x0300).i(0));
    ASSERT_TRUE(until([&] { return session() == 0; })) << "not disconnected (the storage ended)\n"
                                                       << diag();
    kill(Prog, SIGTERM);
    waitpid(Prog, nullptr, 0);
    Prog = 0;

    const std::vector<fs::path> f = files();
    ASSERT_GT(f.size(), before) << diag();
    bool renewed = false;
    for (const fs::path &p : f) {
        if (p.stem().string().size() < 2 ||
            p.stem().string().substr(p.stem().string().size() - 2) != "_2")
            continue;
        renewed = true;
        const mdfread::File m = mdfread::Read(p.string());
        const mdfread::Group *g = nullptr;
        for (const mdfread::Group &x : m.Groups)
            if (x.Find("Counter") != nullptr) g = &x;
        ASSERT_NE(g, nullptr) << p;
        ASSERT_GT(g->CycleCount, 10u) << p;
        const mdfread::Channel &c = *g->Find("Counter");
        for (uint64_t k = 1; k < g->CycleCount; k++) ASSERT_GT(g->Int(c, k), g->Int(c, k - 1)) << k;
    }
    EXPECT_TRUE(renewed) << "a file renewed with _2";
}

} // namespace
