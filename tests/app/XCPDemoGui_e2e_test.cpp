// The example test run XCPDemoCAN with a GUI: a real zidbrokerd on loopback, vantorix run with
// "-io can" and the ZID server on in a copy of the example project (its run made long enough to
// play with), the stand-in slave "xcpslave --vbus --fd" on virtual bus 1, and a client of the ZID
// client library as the GUI on application channel 2. The start measures by itself; the GUI
// follows that in the "XCPx" status messages, stops the measurement, reads the DAQ information
// again, switches the storage to manual control, programs (into a new file of the ECU: the stop
// ended the first) and starts again, pauses and resumes the storage and asks for a new file,
// which waits paused until the GUI resumes it: the states change in the answers, every file of
// the ECU is complete and the renewed one holds rising counters of the slave. Every wait is a
// bounded poll.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/ZidGuiDemo_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/core/store/MdfReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct tMsg : tGuiMsg {
    tMsg() : tGuiMsg("XCPx") {}
};

class XcpDemoGui : public ZidGuiDemo {
  protected:
    XcpDemoGui() : ZidGuiDemo("vtx-xcpgui", "XCPx", 12) {}

    void SetUp() override
    {
        ZidGuiDemo::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(replaceInProjectFile("Data/TestRun/XCPDemoCAN", "TStop = 4\n",
                                         "TStop = 60\n")(Project));
    }

    bool until(const std::function<bool()> &pred, int ms = 20000) { return ZidGuiDemo::until(pred, ms); }

    // The session status of ECU 0 in the last status message, -99 before one came.
    int session() const
    {
        const auto *m = last(0x0200);
        return m != nullptr && m->size() >= 20 && guiBe32(m->data() + 8) == 0 ? guiBe32(m->data() + 12)
                                                                           : -99;
    }
    int storage() const
    {
        const auto *m = last(0x0200);
        return m != nullptr && m->size() >= 20 ? guiBe32(m->data() + 16) : -99;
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

    connectGui("XCP GUI");
    if (HasFatalFailure()) return;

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
    EXPECT_EQ(guiBe32(last(0x4600)->data() + 12), 0);

    // The DAQ information again, then manual storage control, programmed and started. The stop
    // ended the first file: programmed again, the measurement goes on into a new file of the
    // ECU, which the storage's set-up makes (in the DAQ control thread).
    const size_t stopped = files().size();
    send(tMsg().i(0x4200).i(0));
    ASSERT_TRUE(until([&] { return session() == 41; }))
        << "no DAQ information, session " << session() << "\n"
        << diag();
    send(tMsg().i(0x4703).i(0).s("manual"));
    send(tMsg().i(0x4400).i(0));
    ASSERT_TRUE(until([&] { return session() == 64; }))
        << "not programmed, session " << session() << "\n"
        << diag();
    ASSERT_TRUE(until([&] { return files().size() > stopped; })) << "no file after the stop\n" << diag();
    const std::vector<fs::path> programmed = files();
    send(tMsg().i(0x4500).i(0));
    ASSERT_TRUE(until([&] { return session() == 80; })) << "not started again\n" << diag();
    ASSERT_NE(last(0x4500), nullptr);
    EXPECT_EQ(guiBe32(last(0x4500)->data() + 12), 1);

    // Pause and resume: the storage state in the status messages follows.
    send(tMsg().i(0x4701).i(0));
    ASSERT_TRUE(until([&] { return storage() == 1; })) << "not paused\n" << diag();
    send(tMsg().i(0x4700).i(0));
    ASSERT_TRUE(until([&] { return storage() == 0; })) << "not resumed\n" << diag();
    // A new file: one more MDF file of the ECU, under manual control paused until the GUI
    // resumes it.
    send(tMsg().i(0x4702).i(0));
    ASSERT_TRUE(until([&] { return files().size() > programmed.size() && storage() == 1; }))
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

    // Every file of the ECU complete (the first ended by the stop, the programmed one by the new
    // file); the new file, the one name with the next counter, holds the slave's rising counters.
    std::vector<fs::path> renewed;
    for (const fs::path &p : files()) {
        const mdfread::File m = mdfread::Read(p.string());
        EXPECT_TRUE(m.Problems.empty()) << p << ": " << m.Problems.front();
        EXPECT_TRUE(m.Finalized()) << p;
        if (std::find(programmed.begin(), programmed.end(), p) == programmed.end()) renewed.push_back(p);
    }
    ASSERT_EQ(renewed.size(), 1u) << diag();
    EXPECT_TRUE(std::regex_match(renewed[0].filename().string(), std::regex("DemoECU_M_\\d{8}_\\d{6}_\\d+\\.mf4")))
        << renewed[0];
    const mdfread::File m = mdfread::Read(renewed[0].string());
    const mdfread::Group *g = nullptr;
    for (const mdfread::Group &x : m.Groups)
        if (x.Find("Counter") != nullptr) g = &x;
    ASSERT_NE(g, nullptr) << renewed[0];
    ASSERT_GT(g->CycleCount, 10u) << renewed[0];
    const mdfread::Channel &c = *g->Find("Counter");
    for (uint64_t k = 1; k < g->CycleCount; k++) ASSERT_GT(g->Int(c, k), g->Int(c, k - 1)) << k;
}

} // namespace
