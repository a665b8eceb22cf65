// The program controlled over ZID, end to end: a real zidbrokerd on loopback, vantorix run as a
// process in a temporary copy of the example project, and a client of the ZID client library
// that finds it, starts a test run, watches the states and the simulation time, sends an
// unknown and a malformed command in the middle of the run, stops it, finds the end-of-run info
// file, starts a second run and shuts the program down; and a run started by the client that an
// interrupt or terminate signal ends, with its result file kept. Every wait is a bounded poll.
#include "tests/zid/ZidsTestUtil.h"

#include "tests/app/Project_TestUtil.h"
#include "tests/common/TestRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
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

uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A channel-2 command: the tag padded to 8 bytes, then the payload.
std::vector<char> command(const char *tag, const std::vector<char> &payload = {})
{
    std::vector<char> m(8, 0);
    memcpy(m.data(), tag, strnlen(tag, 8));
    for (char c : payload) m.push_back(c);
    return m;
}

// store: the storage mode (0 none, 2 store the quantities).
std::vector<char> simstart(const std::string &subProject, const std::string &testRun,
                           char store = 0)
{
    std::vector<char> m = command("simstart", {store, 0, 0, 0, 0, 0, 0, 0}); // no history
    for (const std::string &t :
         {subProject, std::string("e2e"), testRun, std::string(), std::string(), std::string()}) {
        m.insert(m.end(), t.begin(), t.end());
        m.push_back(0);
    }
    return m;
}

class SimCoreZidE2E : public ::testing::Test {
  protected:
    fs::path Dir, Project;
    pid_t Broker = 0, Prog = 0;
    int ProgFd = -1; // pidfd of the program: its end can be waited for with poll
    tZidClient *C = nullptr;

    // What the client saw of the program's status messages.
    std::vector<int> Ss3States; // status codes of 'ss3', in order
    int LastGuiState = 99;      // state code of the last 'ss2'
    int Warnings = -1;          // warning count of the last 'ss3'

    void SetUp() override
    {
        Dir = copyExampleProject("vtx-zid-e2e");
        ASSERT_FALSE(Dir.empty());
        Project = Dir / "Project";
        // A startup file without a test run: the program stays interactive and writes the
        // end-of-run info file at the end of every run.
        std::ofstream(Project / "Data" / "Config" / "E2EStartup")
            << "#INFOFILE1.1 - Do not remove this line!\n"
            << "FileIdent = Vantorix-Startup 1\n"
            << "SimEnd = E2E/end.info\n";
        // The example's test run without its end time: a run lasts until the client stops it.
        std::ofstream(Project / "Data" / "TestRun" / "Endless")
            << "#INFOFILE1.1 - Do not remove this line!\n"
            << "FileIdent = Vantorix-TestRun 14\n"
            << "Vehicle = Empty\n"
            << TestRun_OneManeuver << TestRun_FlatRoad;

        zidstest::brokerPort(); // ZIDBROKERPORT of this process and the program
        Broker = zidstest::startBroker();
        ASSERT_GT(Broker, 0);
    }

    void TearDown() override
    {
        if (C) ZidClientClose(C, 1);
        if (Prog > 0 && !ended(0)) {
            kill(Prog, SIGKILL);
            waitpid(Prog, nullptr, 0);
        }
        if (ProgFd >= 0) close(ProgFd);
        zidstest::stopBroker(Broker);
        fs::remove_all(Dir);
    }

    // The program with its options (options before the startup file).
    void startProgram(const std::vector<std::string> &options = {})
    {
        const std::string out = (Dir / "stdout").string();
        std::vector<std::string> args = {VANTORIX_PATH, "-hostdir", "H"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("E2EStartup");
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        Prog = fork();
        if (Prog == 0) {
            if (chdir(Project.c_str()) != 0) _exit(90);
            if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(91);
            childDefaultSignals();
            setenv("VK_HOME", Dir.c_str(), 1);
            unsetenv("VK_CMDLINE");
            unsetenv("VK_SESSION");
            execv(VANTORIX_PATH, argv.data());
            _exit(92);
        }
        ProgFd = int(syscall(SYS_pidfd_open, Prog, 0));
    }

    // True when the program ended within ms; *code its exit code.
    bool ended(int ms, int *code = nullptr)
    {
        int status = 0;
        if (ProgFd >= 0) {
            pollfd p{ProgFd, POLLIN, 0};
            if (poll(&p, 1, ms) != 1) return false;
        }
        if (waitpid(Prog, &status, ProgFd >= 0 ? 0 : WNOHANG) != Prog) return false;
        Prog = 0;
        if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

    // The program's output and logs, for failure messages.
    std::string diag()
    {
        std::string d = "--- program output:\n" + slurp(Dir / "stdout");
        const fs::path logDir = Project / "SimOutput" / "H" / "Log";
        std::error_code ec;
        for (auto &e : fs::directory_iterator(logDir, ec))
            d += "--- " + e.path().filename().string() + ":\n" + slurp(e.path());
        return d;
    }

    // True while the program runs. A program that ended fails the test at once, with its
    // output, so that no wait runs into its time-out for nothing.
    bool alive()
    {
        if (Prog <= 0) return false;
        int code = -1;
        if (!ended(0, &code)) return true;
        ADD_FAILURE() << "the program ended (exit code " << code << ")\n" << slurp(Dir / "stdout");
        return false;
    }

    // Quits the program, which ends on its own with exit code 0; its output and logs.
    std::string quit()
    {
        send(command("quit", {0, 0}));
        int code = -1;
        EXPECT_TRUE(ended(20000, &code)) << "the program did not end";
        EXPECT_EQ(code, 0);
        return diag();
    }

    void send(const std::vector<char> &m)
    {
        ASSERT_EQ(ZidClientSendAppMsg(C, 2, m.data(), int(m.size())), 0);
    }

    // Handles what the program sends until pred holds (false after ms).
    bool until(const std::function<bool()> &pred, int ms = 20000)
    {
        const double end = ZidGetTime_ms() + ms;
        for (;;) {
            if (pred()) return true;
            if (ZidGetTime_ms() > end || !alive()) return false;
            zidstest::takeAppMsgs(C, 50, [&](int ch, const unsigned char *buf, int len) {
                if (ch != 2 || len < 8) return;
                const std::string tag(reinterpret_cast<const char *>(buf), strnlen((const char *)buf, 8));
                if (tag == "ss2" && len >= 20) LastGuiState = int(be32(buf + 16));
                if (tag == "ss3" && len >= 24) {
                    Ss3States.push_back(int(be32(buf + 20)));
                    Warnings = int(be32(buf + 12));
                }
            });
        }
    }

    bool sawState(int code) const
    {
        return std::find(Ss3States.begin(), Ss3States.end(), code) != Ss3States.end();
    }

    // Receives Data of the subscription within ms: 1; 0 on time-out, negative when the
    // connection or the program ended.
    int recvData(int ms)
    {
        for (const double end = ZidGetTime_ms() + ms; ZidGetTime_ms() < end;) {
            if (!alive()) return -1;
            const int rc = ZidClientRecvData(C, 250);
            if (rc != 0) return rc;
        }
        return 0;
    }

    // Subscribes to Time and returns two values received one after the other.
    bool timeAdvances(double *first, double *later)
    {
        const char *names[] = {"Time"};
        if (ZidClientSubscribe(C, names, 1, 10, 1, nullptr, 0) != 0) {
            ADD_FAILURE() << "subscription not sent";
            return false;
        }
        if (ZidClientWaitFor(C, ZidMsg_Confirm, 5000) != 1 || !ZidClientFound(C, 0)) {
            ADD_FAILURE() << "subscription not confirmed";
            return false;
        }
        if (recvData(5000) != 1) {
            ADD_FAILURE() << "no data\n" << diag();
            return false;
        }
        *first = ZidClientValue(C, 0);
        const double end = ZidGetTime_ms() + 5000;
        while (ZidGetTime_ms() < end) {
            const int rc = recvData(1000);
            if (rc < 0) return false; // the connection ended
            if (rc == 1 && ZidClientValue(C, 0) > *first) {
                *later = ZidClientValue(C, 0);
                return true;
            }
        }
        ADD_FAILURE() << "Time stays at " << *first;
        return false;
    }

    // Finds the program at the broker (the test's own one), connects, and waits for Idle.
    void connectToProgram()
    {
        tZidAnnounce server;
        bool found = false;
        for (const double end = ZidGetTime_ms() + 20000;
             !found && ZidGetTime_ms() < end && alive();)
            found = ZidClientFindServer(&server, nullptr, 0, 250) == 1;
        ASSERT_TRUE(found) << slurp(Dir / "stdout");
        int err = 0;
        C = ZidClientConnect(ntohl(server.third), server.port, "SimCoreZid test", nullptr,
                             (1u << 1) | (1u << 2) | (1u << 5), 0, 5000, &err);
        ASSERT_TRUE(C) << ZidStrError(err);
        ASSERT_TRUE(until([&] { return sawState(1) || LastGuiState == -2; })) << "not Idle";
    }

    // One run: started, seen in Simulate with its time advancing, stopped, back at Idle with
    // its end-of-run info file. extra runs in the middle of the run.
    void oneRun(const char *subProject, const std::function<void()> &extra = {})
    {
        const fs::path endInfo = Project / "SimOutput" / "E2E" / "end.info";
        fs::remove(endInfo);
        Ss3States.clear();
        send(simstart(subProject, "Endless"));
        ASSERT_TRUE(until([&] { return sawState(3); })) << "no Simulate\n"
                                                        << diag(); // Start ... Simulate
        // The states went Start ... (2) to Simulate (3) and the GUI state code follows.
        const auto first2 = std::find(Ss3States.begin(), Ss3States.end(), 2);
        ASSERT_NE(first2, Ss3States.end());
        EXPECT_LT(first2 - Ss3States.begin(),
                  std::find(Ss3States.begin(), Ss3States.end(), 3) - Ss3States.begin());
        ASSERT_TRUE(until([&] { return LastGuiState == 0; }));

        double t0 = 0, t1 = 0;
        ASSERT_TRUE(timeAdvances(&t0, &t1));
        EXPECT_GT(t1, t0);
        if (extra) extra();
        if (HasFatalFailure()) return;

        Ss3States.clear();
        send(command("Stop"));
        ASSERT_TRUE(until([&] { return sawState(1); })) << "not back at Idle\n" << diag();
        EXPECT_TRUE(sawState(0)); // End on the way
        ASSERT_TRUE(until([&] { return LastGuiState == -2; }));
        ASSERT_TRUE(fs::exists(endInfo));
        const std::string info = slurp(endInfo);
        EXPECT_NE(info.find("FileIdent = Vantorix-TestRunFinished 1"), std::string::npos) << info;
        EXPECT_NE(info.find("EndState = 1"), std::string::npos) << info; // stopped by the GUI
    }
};

TEST_F(SimCoreZidE2E, ClientStartsWatchesStopsAndRestartsTheProgram)
{
    startProgram();
    connectToProgram();
    if (HasFatalFailure()) return;

    oneRun("first", [&] {
        // An unknown command is reported and ignored; a malformed one does not disturb the run.
        const int w0 = Warnings;
        send(command("frobnic", {1, 2, 3}));
        ASSERT_TRUE(until([&] { return Warnings >= w0 + 1; })) << "unknown command not reported";
        send(command("tacc", {0, 1})); // its factors cut off
        ASSERT_TRUE(until([&] { return Warnings >= w0 + 2; })) << "malformed command not reported";
        double t0 = 0, t1 = 0;
        ASSERT_TRUE(until([&] { return LastGuiState == 0; }, 1000));
        EXPECT_TRUE(timeAdvances(&t0, &t1)) << "the run was disturbed";
    });
    if (HasFatalFailure()) return;
    oneRun("second");
    if (HasFatalFailure()) return;

    // Quit: the program ends on its own.
    send(command("quit", {0, 0}));
    int code = -1;
    ASSERT_TRUE(ended(20000, &code)) << "the program did not end";
    EXPECT_EQ(code, 0);
    const fs::path logDir = Project / "SimOutput" / "H" / "Log";
    ASSERT_TRUE(fs::exists(logDir));
    std::string log;
    for (auto &e : fs::directory_iterator(logDir)) log += slurp(e.path());
    EXPECT_NE(log.find("Unknown ZID msg 66 72 6f 62 6e 69 63 00 ('frobnic'), len=11, ch=2"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Malformed ZID msg 74 61 63 63 00 00 00 00 ('tacc'), len=10, ch=2"),
              std::string::npos)
        << log;
}

// A real-time program that serves run after run: every run counts its cycle-time violations
// from 0. Each cycle of the simulation is made too long on purpose (-simload +3: 3 ms more than
// it takes, beyond the warning threshold of 2 ms), and a cycle advances the simulation by its
// step whatever it took: a run of 0.5 s has some 500 violations, below the limit of 800, the
// two runs together pass it. Both start, simulate and end, and the limit is never reported.
TEST_F(SimCoreZidE2E, RealTimeRunsCountTheirCycleTimeViolationsEachFromZero)
{
    std::ofstream(Project / "Data" / "TestRun" / "Slow")
        << "#INFOFILE1.1 - Do not remove this line!\n"
        << "FileIdent = Vantorix-TestRun 14\n"
        << "Vehicle = MidSizeCar\n"
        << "TStop = 0.5\n"
        // the warnings of the late cycles are many: none of them turns into an error
        << "ErrorClass.3.Action = abort\n"
        << "ErrorClass.3.WarningLimit = 1000000 1\n"
        << TestRun_OneManeuver << TestRun_FlatRoad;
    startProgram({"-rt", "-simload", "+3", "-kv", "Cycle.tCTViolationWarn", "0.002", "-kv",
                  "Cycle.tCTViolationErr", "10", "-kv", "Cycle.maxCTViolation", "800"});
    connectToProgram();
    if (HasFatalFailure()) return;
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        Ss3States.clear();
        send(simstart("slow", "Slow"));
        ASSERT_TRUE(until([&] { return sawState(3); })) << "no Simulate\n" << diag();
        auto backAtIdle = [&] {
            const auto sim = std::find(Ss3States.begin(), Ss3States.end(), 3);
            return std::find(sim, Ss3States.end(), 1) != Ss3States.end();
        };
        ASSERT_TRUE(until(backAtIdle, 30000)) << "not back at Idle\n" << diag();
    }
    const std::string d = quit();
    EXPECT_EQ(d.find("Realtime conditions violated"), std::string::npos) << d;
    auto count = [&d](const std::string &part) {
        size_t n = 0;
        for (size_t p = d.find(part); p != std::string::npos; p = d.find(part, p + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("SIM_END\t\tSlow\t0.5s"), 2u) << d;
    // The runs were late indeed, each counted from its own first late cycle on (an idle cycle
    // late on a loaded machine before the first run starts a count of its own).
    EXPECT_GE(count("State=Simulate CycleNo="), 2u) << d;
    EXPECT_GE(count(" n=1)"), 2u) << d;
}

// A signal to the program while a run that a client started stores its results. Parameter: the
// signal.
class SimCoreZidSignal : public SimCoreZidE2E, public ::testing::WithParamInterface<int> {};

TEST_P(SimCoreZidSignal, SignalDuringAClientStartedRunKeepsItsResult)
{
    const int sig = GetParam();
    const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    startProgram();
    connectToProgram();
    if (HasFatalFailure()) return;
    Ss3States.clear();
    send(simstart("sig", "Endless", 2));
    ASSERT_TRUE(until([&] { return sawState(3); })) << "no Simulate\n" << diag();
    double t0 = 0, t1 = 0;
    ASSERT_TRUE(timeAdvances(&t0, &t1)) << "the run goes on, its samples are stored";

    kill(Prog, sig);
    int code = -1;
    ASSERT_TRUE(ended(60000, &code)) << "the program did not end\n" << diag();
    EXPECT_EQ(code, 128 + sig);
    const std::string d = diag();
    EXPECT_NE(d.find("Test run 'Endless' interrupted by signal " + name + " (" +
                     std::to_string(sig) + ") at "),
              std::string::npos)
        << d;
    const std::string end = slurp(Project / "SimOutput" / "E2E" / "end.info");
    EXPECT_NE(end.find("EndState = 1"), std::string::npos) << "stopped from outside\n" << end;

    const auto ergs = resultFiles(Project / "SimOutput");
    ASSERT_EQ(ergs.size(), 1u);
    expectCompleteResult(ergs[0], "Endless");
}

INSTANTIATE_TEST_SUITE_P(Signals, SimCoreZidSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(i.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// A test run whose car rolls on measured tires of a bad measurement file: the start fails with
// the file and line of the fault in the log; the program stays, its client stays connected, and
// the next run starts and runs.
TEST_F(SimCoreZidE2E, BadMeasuredTireFailsTheStartNotTheProgram)
{
    const fs::path data = Project / "Data";
    std::string car = slurp(data / "Vehicle" / "MidSizeCar");
    for (size_t p; (p = car.find("MidSizeCar_MF61")) != std::string::npos;) car.replace(p, 15, "Bad_RADOVOD");
    std::ofstream(data / "Vehicle" / "BadTires") << car;
    std::ofstream(data / "Tire" / "Bad_RADOVOD") << "#INFOFILE1.1 - Do not remove this line!\n"
                                                 << "FileIdent = Vantorix-Tire-RADOVOD 2\n"
                                                 << "JTFName = bad.tdm\n";
    // A channel line: name in columns 1-10, unit in 41-50.
    auto chan = [](std::string name, const std::string &unit) { return name.append(40 - name.size(), ' ') + unit + "\n"; };
    std::ofstream(data / "Tire" / "bad.tdm") << "**MEASURCHANNELS\n"
                                             << chan("FZW", "kN") << chan("SLIPANGL", "deg") << chan("FYW", "N")
                                             << "**MEASURDATA\n4 1 -800\n4 x -900\n4 3 -2000\n**END\n";
    std::ofstream(data / "TestRun" / "BadTire") << "#INFOFILE1.1 - Do not remove this line!\n"
                                                << "FileIdent = Vantorix-TestRun 14\n"
                                                << "Vehicle = BadTires\n"
                                                << TestRun_OneManeuver << TestRun_FlatRoad;
    startProgram();
    connectToProgram();
    if (HasFatalFailure()) return;

    Ss3States.clear();
    send(simstart("bad", "BadTire"));
    // Start (2), then back at Idle (1) without Simulate (3).
    auto startEnded = [&] {
        const auto start = std::find(Ss3States.begin(), Ss3States.end(), 2);
        return start != Ss3States.end() && std::find(start, Ss3States.end(), 1) != Ss3States.end();
    };
    ASSERT_TRUE(until(startEnded)) << "the start did not end\n" << diag();
    EXPECT_FALSE(sawState(3)) << "no simulation with the bad tire";
    ASSERT_TRUE(alive());

    oneRun("after");
    if (HasFatalFailure()) return;
    const std::string d = quit();
    EXPECT_NE(d.find("bad.tdm:7: value 2 ('x', channel SLIPANGL) is no number"), std::string::npos) << d;
}

} // namespace
