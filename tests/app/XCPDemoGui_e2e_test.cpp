// The example test run XCPDemoCAN with a GUI: a real zidbrokerd on loopback, vantorix run with
// "-io can" and the ZID server on in a copy of the example project (its run made long enough to
// play with), the stand-in slave "xcpslave --vbus --fd" on virtual bus 1, and a client of the ZID
// client library as the GUI on application channel 2. The start measures by itself; the GUI
// follows that in the "XCPx" status messages, is refused a pause of the storage under auto control,
// stops the measurement, reads the DAQ information
// again, switches the storage to manual control, programs and starts again, pauses and resumes
// the storage and asks for a new file, which waits paused until the GUI resumes it: the states
// change in the answers, the new file goes on in the names of the restarted measurement's file
// (the log naming both) and holds rising counters of the slave. Every wait is a bounded poll.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/ZidGuiDemo_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/core/store/MdfReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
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
    // The slave on the virtual bus and XCPDemoCAN started, the GUI connected: true once the
    // start measures by itself (the GUI asks for the status until it says so).
    bool startMeasuring()
    {
        const int port = freePortBlock(4);
        if (port <= 0) return false;
        Slave = spawn({XCPSLAVE_PATH, "--vbus", "--fd", "--port", std::to_string(port + 1)}, (Dir / "slave").string(),
                      port);
        Prog = spawn({VANTORIX_PATH, "-hostdir", "H", "-io", "can", "-dstore", "XCPDemoCAN"},
                     (Dir / "stdout").string(), port);
        connectGui("XCP GUI");
        if (HasFatalFailure()) return false;
        for (const double end = ZidGetTime_ms() + 30000; session() != 80 && ZidGetTime_ms() < end;) {
            send(tMsg().i(0x0200).i(0));
            until([&] { return session() == 80; }, 500);
        }
        return session() == 80;
    }
    // The ECU's files not among known.
    std::vector<fs::path> added(const std::vector<fs::path> &known) const
    {
        std::vector<fs::path> f;
        for (const fs::path &p : files())
            if (std::find(known.begin(), known.end(), p) == known.end()) f.push_back(p);
        return f;
    }
};

// The name after the file name of a series, DemoECU_M_<date>_<time>[_<n>].mf4: the next number
// ("" for a name that is none of them).
std::string nextInSeries(const std::string &name)
{
    std::smatch m;
    if (!std::regex_match(name, m, std::regex(R"((DemoECU_M_\d{8}_\d{6})(?:_(\d+))?\.mf4)")))
        return "";
    const int n = m[2].matched ? std::stoi(m[2].str()) : 1;
    return m[1].str() + "_" + std::to_string(n + 1) + ".mf4";
}

TEST_F(XcpDemoGui, AGuiStopsStartsAndStoresTheMeasurement)
{
    ASSERT_TRUE(startMeasuring()) << "not measuring\n" << diag();
    EXPECT_EQ(storage(), 0) << "storing";
    const std::vector<fs::path> started = files();
    ASSERT_EQ(started.size(), 1u) << "the file of the measurement the start made";

    // Under auto control a pause is refused: answered with its error (15) and warned of, the
    // storage going on (it was taken without a word or an answer).
    send(tMsg().i(0x4701).i(0));
    ASSERT_TRUE(until([&] {
        const auto *m = last(0x0400);
        return m != nullptr && m->size() >= 16 && guiBe32(m->data() + 12) == 15;
    })) << "the pause not answered\n"
        << diag();
    EXPECT_EQ(storage(), 0) << "still storing";

    // Stop: the answer says stopped, the session falls back below running.
    send(tMsg().i(0x4600).i(0));
    ASSERT_TRUE(until([&] { return last(0x4600) != nullptr && session() >= 2 && session() < 80; }))
        << "not stopped, session " << session() << "\n"
        << diag();
    EXPECT_EQ(guiBe32(last(0x4600)->data() + 12), 0);

    // The DAQ information again, then manual storage control, programmed and started. The stop
    // ended the first file: programmed again, the measurement goes on into a new file of the
    // ECU, which the storage's set-up makes (in the DAQ control thread).
    send(tMsg().i(0x4200).i(0));
    ASSERT_TRUE(until([&] { return session() == 41; }))
        << "no DAQ information, session " << session() << "\n"
        << diag();
    send(tMsg().i(0x4703).i(0).s("manual"));
    send(tMsg().i(0x4400).i(0));
    ASSERT_TRUE(until([&] { return session() == 64; }))
        << "not programmed, session " << session() << "\n"
        << diag();
    send(tMsg().i(0x4500).i(0));
    ASSERT_TRUE(until([&] { return session() == 80; })) << "not started again\n" << diag();
    ASSERT_NE(last(0x4500), nullptr);
    EXPECT_EQ(guiBe32(last(0x4500)->data() + 12), 1);
    // The measurement started again goes into a file of its own, named by the time of the
    // programming; within the second of the first file it takes the next free name.
    ASSERT_TRUE(until([&] { return added(started).size() == 1; })) << "no file of the restart\n"
                                                                   << diag();
    const fs::path restarted = added(started).front();
    // A new file asked for while the last one is still being set up is that one, and the set-up
    // runs on the DAQ control thread after the file is claimed: the GUI gives it time (until the
    // file grows, at most 5 s; the writer's buffer mostly holds it back that long) before it asks
    // for another. (Under the sanitizers on a loaded machine the request came within the set-up.)
    std::error_code ec;
    const auto size0 = fs::file_size(restarted, ec);
    until([&] { return fs::file_size(restarted, ec) > size0 && !ec; }, 5000);
    const std::vector<fs::path> before = files();

    // Pause and resume: the storage state in the status messages follows.
    send(tMsg().i(0x4701).i(0));
    ASSERT_TRUE(until([&] { return storage() == 1; })) << "not paused\n" << diag();
    send(tMsg().i(0x4700).i(0));
    ASSERT_TRUE(until([&] { return storage() == 0; })) << "not resumed\n" << diag();
    // A new file: one more MDF file of the ECU, under manual control paused until the GUI
    // resumes it.
    send(tMsg().i(0x4702).i(0));
    ASSERT_TRUE(until([&] { return files().size() > before.size() && storage() == 1; }))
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

    // The new file goes on in the names of the restarted measurement's: DemoECU_M_<date>_<time>
    // is followed by its _2, a restart within the first file's second (its _2) by _3.
    const std::vector<fs::path> renewed = added(before);
    ASSERT_EQ(renewed.size(), 1u) << diag();
    const fs::path &p = renewed.front();
    EXPECT_EQ(p.filename().string(), nextInSeries(restarted.filename().string()))
        << "renewed " << p << " after " << restarted;
    const std::string log = diag();
    EXPECT_NE(log.find("WARNING\t\tXCP: ECU #0 - pause of the storage refused: the storage is under auto control"),
              std::string::npos)
        << log;
    for (const char *acted : {"XCP ECU DemoECU: storage paused by the GUI", "XCP ECU DemoECU: storage resumed by the GUI",
                              "XCP ECU DemoECU: new storage file asked for by the GUI"})
        EXPECT_NE(log.find(acted), std::string::npos) << acted;
    for (const fs::path &x : {restarted, p})
        EXPECT_NE(log.find("XCP ECU DemoECU: DAQ samples stored in 'SimOutput/H/" +
                           x.filename().string() + "'"),
                  std::string::npos)
            << x;
    // Every file of the ECU complete (the first ended by the stop, the restarted one by the new
    // file).
    for (const fs::path &x : files()) {
        const mdfread::File f = mdfread::Read(x.string());
        EXPECT_TRUE(f.Problems.empty()) << x << ": " << f.Problems.front();
        EXPECT_TRUE(f.Finalized()) << x;
    }
    const mdfread::File m = mdfread::Read(p.string());
    const mdfread::Group *g = nullptr;
    for (const mdfread::Group &x : m.Groups)
        if (x.Find("Counter") != nullptr) g = &x;
    ASSERT_NE(g, nullptr) << p;
    ASSERT_GT(g->CycleCount, 10u) << p;
    const mdfread::Channel &c = *g->Find("Counter");
    for (uint64_t k = 1; k < g->CycleCount; k++) ASSERT_GT(g->Int(c, k), g->Int(c, k - 1)) << k;
}

// A GUI that asks wrong 20 times of each of three kinds while the ECU measures (cut before its
// id, programming while measuring, an ECU the table lacks) within the log's window of 5 s: the
// fourth refusal was the fourth warning of its class there, the error "Too many warnings", and
// the run ended with SIM_ABORT, its result file cut. Each is answered with its error, the run
// goes on measuring to its end, the first of each kind is warned and the count of each told at
// the end.
TEST_F(XcpDemoGui, RefusedRequestsAreAnsweredAndTheRunGoesOn)
{
    ASSERT_TRUE(replaceInProjectFile("Data/TestRun/XCPDemoCAN", "TStop = 60\n", "TStop = 8\n")(Project));
    ASSERT_TRUE(startMeasuring()) << "not measuring\n" << diag();

    const int n = 20;
    Answers.clear();
    tGuiMsg cut("XCPx");
    cut.B.append(2, '\0'); // cut before its id
    for (int i = 0; i < n; i++) {
        send(cut);
        send(tMsg().i(0x4400).i(0)); // programming while measuring
        send(tMsg().i(0x4500).i(7)); // an ECU the table lacks
    }
    auto errors = [&](int ecu, int code) {
        int k = 0;
        for (const auto &a : Answers)
            if (a.size() >= 16 && guiBe32(a.data() + 4) == 0x400 && guiBe32(a.data() + 8) == ecu &&
                guiBe32(a.data() + 12) == code)
                k++;
        return k;
    };
    ASSERT_TRUE(until([&] { return errors(-1, 8) == n && errors(0, 4) == n && errors(7, 8) == n; }))
        << "each answered: " << errors(-1, 8) << " " << errors(0, 4) << " " << errors(7, 8) << "\n"
        << diag();
    send(tMsg().i(0x0200).i(0));
    ASSERT_TRUE(until([&] { return session() == 80; }, 2000)) << "still measuring\n" << diag();

    int status = -1;
    ASSERT_TRUE(waitForExit(Prog, 60000 * ChildCpuFactor, &status)) << diag();
    Prog = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << diag();
    const std::string log = diag();
    EXPECT_EQ(log.find("Too many warnings"), std::string::npos) << log;
    EXPECT_EQ(log.find("SIM_ABORT"), std::string::npos) << log;
    EXPECT_NE(log.find("SIM_END"), std::string::npos) << log;
    for (const char *first : {"WARNING\t\tXCP: invalid ZID message received (Id=0x0)\n",
                              "WARNING\t\tXCP: ECU #0 - busy, stop DAQ first\n", "WARNING\t\tXCP: invalid ECU #7\n"}) {
        const size_t at = log.find(first);
        EXPECT_NE(at, std::string::npos) << first << log;
        EXPECT_EQ(log.find(first, at + 1), std::string::npos) << "warned once: " << first;
    }
    EXPECT_NE(log.find("XCP GUI: 60 faults sent by peers were counted"), std::string::npos) << log;
    for (const char *kind : {"message cut before its id", "busy, stop DAQ first", "request for no ECU"}) {
        char line[128];
        snprintf(line, sizeof line, "  %8d  %s from the GUI", n, kind);
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // the run's result file whole: measured to its end
    const auto ergs = resultFiles(Project / "SimOutput" / "H");
    ASSERT_EQ(ergs.size(), 1u) << log;
    const ErgResult r = readErg(ergs[0]);
    ASSERT_FALSE(r["Time"].empty());
    EXPECT_GT(r["Time"].back(), 7.9) << "stored to the end of its 8 s";
}

} // namespace
