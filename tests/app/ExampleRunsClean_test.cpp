// Every example test run of the example project, started as a user starts it (scripts/run.sh
// <name>: the program with -dstore in a fresh copy of the project), ends cleanly: exit status 0,
// no error and no warning in its log. The release build runs each to its end, four at a time.
// The sanitizer build, in which the program runs about ten times slower, runs each only over
// its start (-tstop 0.01), where most of such messages come, and leaves the whole runs to the
// release build. A run that is there to show a warning (the car beyond its grip limit) has that
// one warning, once; a driver-learning run stopped so early rightly warns that its learning did
// not finish, which is the one warning it may give there. A run whose driver plans a new course
// on its worker thread may say once that the course was not there at its sync time: the program
// runs faster than real time, and a loaded machine can make the worker slower than the cycle
// (the cycle then waits for it, so the results do not change). A run whose sensors are computed by
// outside programs (the GPU-sensor programs of the raw-signal sensors) cannot start without them:
// run plainly, its start fails with the one error that says so, and nothing else. A run that is
// there for an I/O configuration runs with it, as its description says (the CAN interfaces on
// a virtual bus of ports of its own). A run that measures an ECU over XCP has the stand-in slave
// of that ECU beside it, as its description asks (here on a port the system gives, named to the
// program by -kv; over CAN the slave program a peer of the run's virtual bus 1). The other
// vehicles that the README's table offers for a test run start it as cleanly.
#include "tests/app/DocumentedRun_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/XcpDemoEcu_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The warning a run is there to show, in its log once when the run went to its end: the car
// driven beyond its grip limit, the driver's report that it cannot follow the course.
const std::map<std::string, std::string> &shownWarnings()
{
    static const std::map<std::string, std::string> shown = {
        {"CircleGripLimit", "The car cannot follow the course at its grip limit"}};
    return shown;
}

// The warning a run may give once, or not, by how fast its course worker runs beside the cycle.
const std::map<std::string, std::string> &loadWarnings()
{
    // none: a late course is waited for without a word in a run not paced to the clock
    static const std::map<std::string, std::string> may = {};
    return may;
}

// The one error of a run whose start fails without the outside programs it needs.
const std::map<std::string, std::string> &startFailures()
{
    static const std::map<std::string, std::string> fails = {
        {"RawSignalSensors", "USonicRSI 0: Not enough free GPUSensors available"}};
    return fails;
}

// The options a run is started with beside -dstore, as its description says.
std::vector<std::string> runOptions(const std::string &name)
{
    if (name == "CANPeer" || name == "RestBus" || name == "RestBusPeer" || name == "XCPDemoCAN" ||
        name == "RestBusSecOC")
        return {"-io", "can"};
    return {};
}

// The lines of a log that are errors or warnings, but for the one warning the run shows and the
// one a loaded machine may give; a run gone to its end without the warning it shows is named too.
std::string problemLines(const std::string &log, const std::string &name, bool whole)
{
    const auto shown = shownWarnings().find(name);
    const auto may = loadWarnings().find(name);
    const auto fails = startFailures().find(name);
    bool seen = false, mayBeenSeen = false, failSeen = false;
    std::istringstream in(log);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.find("ERROR") == std::string::npos && line.find("WARNING") == std::string::npos)
            continue;
        if (!seen && shown != shownWarnings().end() && line.find("WARNING") != std::string::npos &&
            line.find(shown->second) != std::string::npos) {
            seen = true;
            continue;
        }
        if (!failSeen && fails != startFailures().end() && line.find("ERROR") != std::string::npos &&
            line.find(fails->second) != std::string::npos) {
            failSeen = true;
            continue;
        }
        if (!mayBeenSeen && may != loadWarnings().end() && line.find("WARNING") != std::string::npos &&
            line.find(may->second) != std::string::npos) {
            mayBeenSeen = true;
            continue;
        }
        if (!whole && line.find("WARNING") != std::string::npos &&
            line.find("Learn procedure not finished, knowledge not complete.") != std::string::npos)
            continue;
        out += "    " + line + "\n";
    }
    if (whole && shown != shownWarnings().end() && !seen)
        out += "    without its warning \"" + shown->second + "\"\n";
    if (fails != startFailures().end() && !failSeen)
        out += "    without its error \"" + fails->second + "\"\n";
    return out;
}

// The stand-in XCP slave over CAN FD as a peer of the virtual bus on port (it waits for the bus).
pid_t spawnSlaveOnBus(int port, const fs::path &out)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(91);
        const std::string p = std::to_string(port);
        execl(XCPSLAVE_PATH, XCPSLAVE_PATH, "--vbus", "--fd", "--port", p.c_str(), (char *)nullptr);
        _exit(92);
    }
    return pid;
}

TEST(ExampleRuns, EveryTestRunEndsWithoutAWarning)
{
    const fs::path dir = copyExampleProject("vtx-allruns");
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(project / "Data" / "TestRun"))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_GT(names.size(), 30u);

    XcpSlave demoEcu(DemoEcu::config(true, 0));
    DemoEcu::install(demoEcu);
    ASSERT_TRUE(demoEcu.Start());

    const bool whole = ChildCpuFactor == 1;
    // A bound against a hang, not a budget: under the sanitizers the start alone of the
    // multibody axles with their map solves takes minutes on a loaded machine.
    const auto limit = std::chrono::seconds(whole ? 300 : 600);
    struct tRun {
        std::string name;
        pid_t pid;
        std::chrono::steady_clock::time_point started;
        pid_t slave = -1; // a stand-in slave program beside it
    };
    std::vector<tRun> running;
    std::string failures;
    size_t next = 0;
    const auto finish = [&](const tRun &r, int status, bool killed) {
        if (r.slave > 0) { // it ends when the program leaves its bus
            int st = 0;
            if (!waitForExit(r.slave, 20000, &st)) {
                kill(r.slave, SIGKILL);
                waitpid(r.slave, &st, 0);
            }
        }
        const std::string log = exampleRunLog(dir / r.name, project, r.name);
        std::string why;
        const bool mustFail = startFailures().count(r.name) != 0;
        if (killed)
            why = "    not ended within its time\n";
        else if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0) != mustFail)
            why = "    exit status " + std::to_string(status) + "\n";
        why += problemLines(log, r.name, whole && !killed);
        if (!why.empty()) failures += r.name + ":\n" + why;
    };
    while (next < names.size() || !running.empty()) {
        while (running.size() < 4 && next < names.size()) {
            const std::string &n = names[next++];
            fs::create_directories(dir / n);
            std::vector<std::string> args = {"-dstore"};
            if (!whole) args.insert(args.end(), {"-tstop", "0.01"});
            const std::vector<std::string> opts = runOptions(n);
            args.insert(args.end(), opts.begin(), opts.end());
            if (n == "XCPDemo")
                args.insert(args.end(), {"-kv", "ECU.0.TransportLayer.Ethernet.Port", std::to_string(demoEcu.Port())});
            args.push_back(n);
            std::vector<std::pair<std::string, std::string>> env;
            const int busPort = opts.empty() ? 0 : freePortBlock(4);
            if (!opts.empty()) env.emplace_back("VK_vBUS_PORT", std::to_string(busPort));
            pid_t slave = -1;
            if (n == "XCPDemoCAN") slave = spawnSlaveOnBus(busPort + 1, dir / n / "slave.out");
            const pid_t pid = startVantorixIn(dir / n, project, args, n, env);
            if (pid < 0) {
                failures += n + ":\n    not started\n";
                if (slave > 0) {
                    kill(slave, SIGKILL);
                    waitpid(slave, nullptr, 0);
                }
                continue;
            }
            running.push_back({n, pid, std::chrono::steady_clock::now(), slave});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (size_t k = 0; k < running.size();) {
            int status = 0;
            const tRun r = running[k];
            const bool late = std::chrono::steady_clock::now() - r.started > limit;
            if (waitpid(r.pid, &status, WNOHANG) == r.pid) {
                finish(r, status, false);
            } else if (late) {
                kill(r.pid, SIGKILL);
                waitpid(r.pid, &status, 0);
                finish(r, status, true);
            } else {
                k++;
                continue;
            }
            running.erase(running.begin() + (long)k);
        }
    }
    EXPECT_EQ(failures, "") << "the example test runs that did not end cleanly:\n" << failures;
    fs::remove_all(dir);
}

// The other vehicles a row of the README's table offers for its test run ("`A`; `B`, `C` by
// `-kv Vehicle`"): the test run with each (scripts/run.sh -kv Vehicle B <name>) starts without an
// error or a warning, where a quantity list naming what only the row's own vehicle has would
// warn (over the start only: the quantity lists and the models are taken there).
TEST(ExampleRuns, EveryVehicleOfARowStartsItsTestRunWithoutAWarning)
{
    std::vector<std::pair<std::string, std::string>> runs; // (test run, vehicle)
    std::istringstream readme(readmeText());
    for (std::string line; std::getline(readme, line);) {
        const size_t by = line.find(" by `-kv Vehicle`");
        if (line.rfind("| `", 0) != 0 || by == std::string::npos) continue;
        const std::string name = line.substr(3, line.find('`', 3) - 3);
        const size_t others = line.rfind(';', by);
        for (size_t a = line.find('`', others); a != std::string::npos && a < by; a = line.find('`', a + 1)) {
            const size_t b = line.find('`', a + 1);
            runs.emplace_back(name, line.substr(a + 1, b - a - 1));
            a = b;
        }
    }
    ASSERT_GE(runs.size(), 7u) << "AccelerateAT's three other boxes, HybridCycle's four other hybrids";
    const fs::path dir = copyExampleProject("vtx-rowvehicles");
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    std::string failures;
    for (const auto &[name, vehicle] : runs) {
        const fs::path d = dir / (name + "-" + vehicle);
        fs::create_directories(d);
        const pid_t pid = startVantorixIn(d, project, {"-dstore", "-tstop", "0.01", "-kv", "Vehicle", vehicle, name},
                                          name + "-" + vehicle);
        int status = -1;
        if (pid > 0 && !waitForExit(pid, 300000, &status)) {
            kill(pid, SIGKILL); // the program this test started, by its own number
            waitpid(pid, &status, 0);
        }
        std::string why = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0
                              ? ""
                              : "    exit status " + std::to_string(status) + "\n";
        why += problemLines(exampleRunLog(d, project, name + "-" + vehicle), name, false);
        if (!why.empty()) failures += name + " with " + vehicle + ":\n" + why;
    }
    EXPECT_EQ(failures, "") << failures;
    if (!HasFailure()) fs::remove_all(dir);
}

} // namespace
