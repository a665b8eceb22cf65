// The distributed example SimNetPair as a new user runs it (scripts/run.sh -SimNet 00 SimNetPair):
// the program started as application 00 in a copy of the example project starts application 01,
// both simulate the run in step, and in each the traffic object of the other's role follows the
// other car; both results lie side by side and each result's info names both; nothing of the
// shared memory stays behind. The same run between two PCs over UDP: application 01 started by
// hand at 127.0.0.2, the master at 127.0.0.1.

#include "tests/app/Erg_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The processes working in dir (the programs of the run: none other works in the copy).
std::vector<pid_t> processesIn(const fs::path &dir)
{
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
        const std::string n = e.path().filename().string();
        if (n.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ec2;
        if (fs::read_symlink(e.path() / "cwd", ec2) == dir)
            pids.push_back(static_cast<pid_t>(std::stol(n)));
    }
    return pids;
}

// The one value of key in an info file's text ("key = value" lines), empty when absent.
std::string infoValue(const std::string &info, const std::string &key)
{
    std::smatch m;
    const std::regex re("(^|\n)" + std::regex_replace(key, std::regex(R"([.])"), R"(\.)") + " = ([^\r\n]*)");
    return std::regex_search(info, m, re) ? m[2].str() : "";
}

struct PairRun {
    fs::path dir, project;
    std::string user, masterLog, slaveLog;
    int status = -1, slaveStatus = 0;
    ErgResult master, slave;
    fs::path masterErg, slaveErg;
};


// The example's parameters for two PCs: UDP, application 00 at 127.0.0.1, 01 at 127.0.0.2.
void configureTwoPCs(const fs::path &project)
{
    const fs::path par = project / "Data" / "Config" / "SimNetParameters";
    std::string text = slurpFile(par);
    text = std::regex_replace(text, std::regex("\nMode = 0\n"), "\nMode = 2\n");
    text += "SimNet00.Address = 127.0.0.1\nSimNet00.Port = " + std::to_string(freeDatagramPort()) +
            "\nSimNet01.Address = 127.0.0.2\nSimNet01.Port = " + std::to_string(freeDatagramPort()) + "\n";
    std::ofstream(par) << text;
}

// Starts the program in the project as application app (with the test run, when given).
pid_t startApp(const PairRun &r, const char *app, const char *testRun, const char *out)
{
    const pid_t pid = fork();
    if (pid == 0) {
        childDefaultSignals();
        if (chdir(r.project.c_str()) != 0 || !freopen((r.dir / (std::string(out) + ".out")).c_str(), "w", stdout) ||
            !freopen((r.dir / (std::string(out) + ".err")).c_str(), "w", stderr))
            _exit(90);
        setenv("USER", r.user.c_str(), 1);
        // The installation is the build's (where the example's AppPath "bin/vantorix" lies), found
        // from the program's own path as for a user.
        unsetenv("VK_HOME");
        unsetenv("VK_CMDLINE");
        unsetenv("VK_SESSION");
        // As scripts/run.sh starts it.
        if (testRun)
            execl(VANTORIX_PATH, VANTORIX_PATH, "-nozid", "-dstore", "-SimNet", app, testRun,
                  static_cast<char *>(nullptr));
        else
            execl(VANTORIX_PATH, VANTORIX_PATH, "-nozid", "-dstore", "-SimNet", app, static_cast<char *>(nullptr));
        _exit(92);
    }
    return pid;
}

// Whether the log of application 01 in the project tells the end of its run.
bool slaveRunEnded(const fs::path &project)
{
    std::error_code ec;
    for (const auto &e : fs::recursive_directory_iterator(project / "SimOutput", ec)) {
        if (e.path().extension() != ".log")
            continue;
        const std::string log = slurpFile(e.path());
        if (log.find("SimNet01: Role") != std::string::npos && log.find("SIM_END\t\tSimNetPair_Car60") != std::string::npos)
            return true;
    }
    return false;
}

// Runs the example once per transport for all tests of this file: over shared memory as the
// example stands, over UDP as two PCs.
const PairRun &pairRun(bool udp)
{
    static PairRun runs[2];
    static bool done[2];
    PairRun &r = runs[udp];
    if (done[udp])
        return r;
    done[udp] = true;
    {
        r.dir = copyExampleProject(udp ? "vtx-simnetpair-udp" : "vtx-simnetpair");
        r.project = r.dir / "Project";
        // A user name of its own: the shared memory cannot meet another run's.
        r.user = "vtxpair" + std::to_string(getpid());
        pid_t slave = -1;
        if (udp) {
            configureTwoPCs(r.project);
            // Application 01 on its PC, started by its user: it waits for the master.
            slave = startApp(r, "01", nullptr, "slave");
            usleep(500000);
        }
        const pid_t pid = startApp(r, "00", "SimNetPair", "stdout");
        const bool ended = pid > 0 && waitForExit(pid, 300000 * ChildCpuFactor, &r.status);
        if (!ended && pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &r.status, 0);
        }
        if (slave > 0) {
            // A slave on another PC outlives its master's program: its user ends it once its
            // run has ended (its log says so).
            for (int i = 0; i < 100 && slaveRunEnded(r.project) == false; i++)
                usleep(100000);
            kill(slave, SIGTERM);
            if (!waitForExit(slave, 20000, &r.slaveStatus)) {
                kill(slave, SIGKILL);
                waitpid(slave, &r.slaveStatus, 0);
            }
        }
        if (!ended)
            return r;
        for (const auto &e : fs::recursive_directory_iterator(r.project / "SimOutput")) {
            const std::string n = e.path().filename().string();
            if (e.path().extension() == ".log" && e.path().parent_path().filename() == "Log") {
                std::string log = slurpFile(e.path());
                // What the user's signal to application 01 logs after the run is not the run's.
                const size_t sig = log.find("\t\tCaught signal SIGTERM");
                if (udp && sig != std::string::npos)
                    log.resize(sig);
                const bool ofSlave = n.find("_SimNet01") != std::string::npos || log.find("SimNet01: Role") != std::string::npos;
                (ofSlave ? r.slaveLog : r.masterLog) += log;
            }
            if (e.path().extension() == ".erg")
                (n.find("_Car60") != std::string::npos ? r.slaveErg : r.masterErg) = e.path();
        }
        if (!r.masterErg.empty())
            r.master = readErg(r.masterErg);
        if (!r.slaveErg.empty())
            r.slave = readErg(r.slaveErg);
    }
    return r;
}

// The run over shared memory (false) and over UDP between two PCs (true).
class SimNetPair : public ::testing::TestWithParam<bool> {
  protected:
    const PairRun *r = nullptr;
    void SetUp() override
    {
        r = &pairRun(GetParam());
        ASSERT_TRUE(WIFEXITED(r->status) && WEXITSTATUS(r->status) == 0)
            << slurpFile(r->dir / "stdout.err") << r->masterLog << r->slaveLog;
        ASSERT_FALSE(r->masterErg.empty()) << r->masterLog;
        ASSERT_FALSE(r->slaveErg.empty()) << r->slaveLog;
    }
    static void TearDownTestSuite()
    {
        for (const bool udp : {false, true}) {
            const PairRun &run = pairRun(udp);
            if (!run.dir.empty() && !::testing::UnitTest::GetInstance()->Failed())
                fs::remove_all(run.dir);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Transports, SimNetPair, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "UDP" : "SharedMemory"; });

TEST_P(SimNetPair, BothRunTheirRoleCleanlyInStep)
{
    for (const std::string *log : {&r->masterLog, &r->slaveLog}) {
        EXPECT_EQ(log->find("ERROR"), std::string::npos) << *log;
        EXPECT_EQ(log->find("WARNING"), std::string::npos) << *log;
    }
    EXPECT_NE(r->masterLog.find("SimNet00: Role = 'Car80'"), std::string::npos) << r->masterLog;
    EXPECT_NE(r->slaveLog.find("SimNet01: Role = 'Car60'"), std::string::npos) << r->slaveLog;
    // The slave simulates the run of its role, named by the base run.
    EXPECT_NE(r->slaveLog.find("SIMULATE\tSimNetPair_Car60"), std::string::npos) << r->slaveLog;

    // In step: the same records of the same times, the whole run of 10 s each.
    const std::vector<double> &tm = r->master["Time"], &ts = r->slave["Time"];
    ASSERT_GE(tm.size(), 990u);
    ASSERT_EQ(tm.size(), ts.size());
    for (size_t i = 0; i < tm.size(); i++)
        ASSERT_NEAR(tm[i], ts[i], 1e-9) << i;
    EXPECT_GT(tm.back(), 9.9);
    // Each drives its own car: 80 km/h on the reference line, 60 km/h 10 m to the left.
    EXPECT_NEAR(r->master.stored("Vhcl.v").back(), 80 / 3.6, 0.05);
    EXPECT_NEAR(r->slave.stored("Vhcl.v").back(), 60 / 3.6, 0.05);
    EXPECT_NEAR(r->master.stored("Vhcl.Fr1.y").back(), 0, 0.01);
    EXPECT_NEAR(r->slave.stored("Vhcl.Fr1.y").back(), 10, 0.01);

    // The master's shut-down ended the application it started, and the shared memory of the
    // run is gone with them.
    std::vector<pid_t> left = processesIn(r->project);
    for (int i = 0; i < 200 && !left.empty(); i++) {
        usleep(50000);
        left = processesIn(r->project);
    }
    EXPECT_TRUE(left.empty()) << "application 01 still runs";
    for (const pid_t p : left)
        kill(p, SIGKILL); // the program this run started, by its own number
    for (const auto &e : fs::directory_iterator("/dev/shm"))
        EXPECT_EQ(e.path().filename().string().find(r->user), std::string::npos) << e.path();
}

// The traffic object of the other's role follows the other car's Vhcl.Fr1 position, extrapolated
// between two exchanges (every Sync.dt = 10 cycles, T = 10 ms): from the first exchange on it
// shows the car where it is within one exchange's travel v T (16.7 mm at 60 km/h, 22.2 mm at
// 80 km/h), and once the feedback has pulled the extrapolation onto the received states (0.1 s)
// within a tenth of that. Without the exchange the object would stand at its start, with its
// own motion it would drive on by itself.
TEST_P(SimNetPair, EachSeesTheOtherCarWhereItIs)
{
    const double T = 0.010;
    struct Case {
        const char *what;
        const ErgResult *viewer, *owner;
        const char *object;
        double v, y;
    };
    const Case cases[] = {{"Car60 in the master", &r->master, &r->slave, "Traffic.Car60", 60 / 3.6, 10},
                          {"Car80 in application 01", &r->slave, &r->master, "Traffic.Car80", 80 / 3.6, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> &time = (*c.viewer)["Time"];
        const std::vector<double> &ox = c.viewer->stored(std::string(c.object) + ".t.x");
        const std::vector<double> &oy = c.viewer->stored(std::string(c.object) + ".t.y");
        const std::vector<double> &cx = c.owner->stored("Vhcl.Fr1.x"),
                                  &cy = c.owner->stored("Vhcl.Fr1.y");
        ASSERT_EQ(ox.size(), time.size());
        ASSERT_EQ(cx.size(), time.size());
        double worst = 0, worstLate = 0;
        for (size_t i = 0; i < time.size(); i++) {
            // (the objects' positions are stored as floats: about 15 um at 200 m)
            const double e = std::hypot(ox[i] - cx[i], oy[i] - cy[i]);
            worst = std::max(worst, e);
            if (time[i] >= 0.1)
                worstLate = std::max(worstLate, e);
        }
        EXPECT_LT(worst, 1.1 * c.v * T);
        EXPECT_LT(worstLate, 0.1 * c.v * T);
        // The quantities a user plots move: 10 s of the car's travel.
        EXPECT_NEAR(ox.back() - ox.front(), c.v * 10, 0.02 * c.v * 10);
        EXPECT_NEAR(oy.back(), c.y, 0.01);
    }
}

// Each result's info names the application, its role, both roles and both results, which lie
// side by side in the common result path with the role appended.
TEST_P(SimNetPair, EachResultInfoNamesBothResults)
{
    const std::map<std::string, fs::path> files = {{"Car80", r->masterErg}, {"Car60", r->slaveErg}};
    EXPECT_EQ(r->masterErg.parent_path(), r->slaveErg.parent_path());
    EXPECT_EQ(r->masterErg.parent_path().filename(), "SimNetPair");
    for (const auto &[role, erg] : files) {
        SCOPED_TRACE(role);
        const std::string info = slurpFile(erg.string() + ".info");
        EXPECT_EQ(infoValue(info, "SimNet.Result.AppID"), role == "Car80" ? "00" : "01");
        EXPECT_EQ(infoValue(info, "SimNet.Result.Role"), role);
        EXPECT_EQ(infoValue(info, "SimNet.Result.Roles"), "Car80 Car60");
        for (const auto &[other, otherErg] : files) {
            const std::string fpath = infoValue(info, "SimNet.Result." + other + ".FPath");
            ASSERT_EQ(fpath.rfind("./", 0), 0u) << fpath;
            const fs::path named = r->project / fpath.substr(2);
            EXPECT_TRUE(fs::exists(named) && fs::equivalent(named, otherErg)) << fpath;
        }
    }
}

} // namespace
