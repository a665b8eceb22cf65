// Two programs of one PC, as a user starts them: the master (application 0) creates the user's
// shared area, starts application 01 with its own log, runs its test run and, shutting down,
// tells the started one, which ends as well and leaves nothing behind. A program whose
// distributed start-up fails runs alone.

#include "tests/app/Project_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace fs = std::filesystem;

namespace {

// Whether the process still runs: it exists and is no zombie. A started application outlives the
// program that started it and is reaped by init whenever that gets to it; till then kill(pid, 0)
// still finds it.
bool alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const size_t name = line.rfind(')'); // the state follows the command's name in parentheses
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] != 'Z';
}

// Whether the process ends within 20 s (polled every 50 ms).
bool endsWithin20s(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (alive(pid) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !alive(pid);
}

// Starts the program in dir's Project as the given user, with the arguments after its name and
// its standard output and error in the file out of dir; the child's process id, or -1.
pid_t startProgram(const fs::path &dir, const std::string &user, const char *out, std::vector<std::string> args)
{
    const fs::path project = dir / "Project", output = dir / out;
    args.insert(args.begin(), VANTORIX_PATH);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(project.c_str()) != 0 || !freopen(output.c_str(), "w", stdout) ||
            !freopen(output.c_str(), "a", stderr))
            _exit(91);
        setenv("USER", user.c_str(), 1);
        execv(VANTORIX_PATH, argv.data());
        _exit(92);
    }
    return pid;
}

TEST(SimNetProcs, TheMasterStartsApplication01AndItEndsWithTheMaster)
{
    const fs::path dir = copyExampleProject("vtx-simnet"), project = dir / "Project";
    ASSERT_FALSE(dir.empty());
    std::ofstream(project / "Data" / "Config" / "SimNetParameters")
        << "nEgoVhcls = 2\nMode = 1\nDebug = 1\nSimNet01.AppPath = " << VANTORIX_PATH << "\n";
    // A user name of its own: the area cannot meet a real run's.
    const std::string user = "vtxe2e" + std::to_string(getpid());

    const pid_t master = startProgram(dir, user, "master.out", {"-nozid", "-SimNet", "0", "Empty"});
    ASSERT_GE(master, 0);
    int status = 0;
    ASSERT_EQ(waitpid(master, &status, 0), master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurpFile(dir / "master.out");
    // The started application shares the master's terminal; its runs come from the master, so it
    // does not tell the user that nothing can start one.
    EXPECT_EQ(slurpFile(dir / "master.out").find("nothing can start a run"), std::string::npos) << slurpFile(dir / "master.out");

    // The session logs: the master's names the started application, which wrote a log of its own.
    fs::path masterLog, slaveLog;
    for (const auto &e : fs::recursive_directory_iterator(project / "SimOutput")) {
        const std::string n = e.path().filename().string();
        if (e.path().parent_path().filename() == "Log" && n.size() > 4 && n.substr(n.size() - 4) == ".log")
            (n.find("_SimNet01") != std::string::npos ? slaveLog : masterLog) = e.path();
    }
    ASSERT_FALSE(masterLog.empty());
    ASSERT_FALSE(slaveLog.empty()) << "no log of SimNet01";
    const std::string ml = slurpFile(masterLog);
    EXPECT_NE(ml.find("SimNet00: Starting Slave 'SimNet01'"), std::string::npos) << ml;
    EXPECT_EQ(ml.find("ERROR"), std::string::npos) << ml;
    const std::string sl = slurpFile(slaveLog);
    // Its start-up's first initialisation ran no test run: no nameless end line.
    EXPECT_EQ(sl.find("SIM_END\t\t\t"), std::string::npos) << sl;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(sl, m, std::regex("SimNet01: Start Initialization \\(PID=([0-9]+)\\)"))) << sl;
    const pid_t slave = static_cast<pid_t>(std::stol(m[1]));

    // Told by the master's shut-down, the started application ends too.
    EXPECT_TRUE(endsWithin20s(slave));
    if (alive(slave))
        kill(slave, SIGKILL); // the one this test started, by its own number
    EXPECT_EQ(shm_open(("/VK_SimNet-" + user).c_str(), O_RDONLY, 0), -1);
    if (!HasFailure())
        fs::remove_all(dir);
}


// The session log of the project that names application app ("SimNet00: Start ..."), or "".
std::string logOf(const fs::path &project, const std::string &app)
{
    if (!fs::exists(project / "SimOutput"))
        return "";
    for (const auto &e : fs::recursive_directory_iterator(project / "SimOutput"))
        if (e.path().extension() == ".log") {
            const std::string l = slurpFile(e.path());
            if (l.find(app + ": Start Initialization") != std::string::npos)
                return l;
        }
    return "";
}

// Polls the log of app until it holds text, at most 20 s.
bool logShows(const fs::path &project, const std::string &app, const std::string &text)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (logOf(project, app).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// What /dev/shm holds of the user's area: the area and its semaphores.
std::vector<std::string> shmObjectsOf(const std::string &user)
{
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator("/dev/shm"))
        if (e.path().filename().string().find("VK_SimNet-" + user) != std::string::npos)
            found.push_back(e.path().filename().string());
    return found;
}

// What a failed test left in /dev/shm of the user's area, unlinked: not left for the next run of
// the test.
void unlinkShmOf(const std::string &user)
{
    for (const std::string &o : shmObjectsOf(user))
        unlink(("/dev/shm/" + o).c_str());
}

// The process id an application's log names ("SimNet02: Start Initialization (PID=...)"), or 0.
pid_t pidOf(const fs::path &project, const std::string &app)
{
    std::smatch m;
    const std::string l = logOf(project, app);
    return std::regex_search(l, m, std::regex(app + ": Start Initialization \\(PID=([0-9]+)\\)"))
               ? static_cast<pid_t>(std::stol(m[1]))
               : 0;
}

// An application started by another (the master of the PC, or a gateway that stands for its PC
// towards the master) ends with it: when it shuts down in order, and when it is killed outright
// and says nothing. Nothing of the area stays in /dev/shm once the last program has ended.
TEST(SimNetProcs, AnApplicationEndsWithTheOneThatStartedIt)
{
    const struct {
        const char *what;
        bool gateway; // the starter is application 01 at 127.0.0.2, a gateway; else the master
        int sig;
        bool inRun; // killed while both simulate SimNetPair (the started one waits for its release)
    } cases[] = {
        {"the master killed", false, SIGKILL, false},
        {"the master killed in a run", false, SIGKILL, true},
        {"the master terminated", false, SIGTERM, false},
        {"a gateway terminated", true, SIGTERM, false},
        {"a gateway killed", true, SIGKILL, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = copyExampleProject("vtx-simnetend"), project = dir / "Project";
        ASSERT_FALSE(dir.empty());
        std::ofstream par(project / "Data" / "Config" / "SimNetParameters");
        par << "Debug = 1\nAppPath = " << VANTORIX_PATH << "\n";
        if (c.gateway)
            par << "nEgoVhcls = 3\nSimNet00.Address = 127.0.0.1\nSimNet01.Address = 127.0.0.2\n"
                << "SimNet02.Address = 127.0.0.2\nSimNet00.Port = " << freeDatagramPort()
                << "\nSimNet01.Port = " << freeDatagramPort() << "\nSimNet02.Port = " << freeDatagramPort() << "\n";
        else
            par << "nEgoVhcls = 2\nMode = 1\nSync.dt = 10\nDStoreSlaves = 1\n";
        par.close();
        if (c.inRun) { // the master paced to real time: the run lasts its 10 s
            const fs::path sp = project / "Data" / "Config" / "SimParameters";
            std::string text = slurpFile(sp);
            text = std::regex_replace(text, std::regex("SimParam.TAccel = 999"), "SimParam.TAccel = 1");
            std::ofstream(sp) << text;
        }
        const std::string user = "vtxend" + std::to_string(getpid()) + (c.gateway ? "g" : "m") + std::to_string(c.sig);
        const char *starterNum = c.gateway ? "1" : "0";
        const std::string started = c.gateway ? "SimNet02" : "SimNet01";
        std::vector<std::string> starterArgs = {"-nozid", "-SimNet", starterNum};
        if (c.inRun) // else no test run: it stays up, idle, until it is ended
            starterArgs.push_back("SimNetPair");
        const pid_t starter = startProgram(dir, user, "starter.out", starterArgs);
        ASSERT_GE(starter, 0);
        pid_t child = 0;
        const auto up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((child = pidOf(project, started)) == 0 && std::chrono::steady_clock::now() < up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GT(child, 0) << logOf(project, c.gateway ? "SimNet01" : "SimNet00");
        // The starter runs without the messaging library: so does what it started (no broker).
        std::vector<std::string> args;
        std::ifstream cmd("/proc/" + std::to_string(child) + "/cmdline");
        for (std::string a; std::getline(cmd, a, '\0');) args.push_back(a);
        EXPECT_NE(std::find(args.begin(), args.end(), "-nozid"), args.end())
            << testing::PrintToString(args);
        // Both attached to the area before the end (in the run: both simulate).
        EXPECT_TRUE(logShows(project, started, c.inRun ? "SIMULATE\tSimNetPair_Car60" : started + ": Start Initialization"))
            << logOf(project, started);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(starter, c.sig); // the program this test started, by its own number
        int status = 0;
        ASSERT_EQ(waitpid(starter, &status, 0), starter);

        EXPECT_TRUE(endsWithin20s(child)) << logOf(project, started);
        if (alive(child))
            kill(child, SIGKILL); // started by the program this test started, by its own number
        EXPECT_EQ(shmObjectsOf(user), std::vector<std::string>{});
        const std::string l = logOf(project, started);
        if (c.sig == SIGKILL) { // nobody told it: it found out by itself, and waited for no time-out
            EXPECT_NE(l.find(started + ": The application that started it (PID "), std::string::npos) << l;
            EXPECT_EQ(l.find("Timeout during synchronization"), std::string::npos) << l;
        }
        if (!HasFailure()) {
            fs::remove_all(dir);
        } else {
            ADD_FAILURE() << l;
            unlinkShmOf(user);
        }
    }
}

// The command line of a process as /proc shows it ("" once it is gone).
std::string cmdlineOf(pid_t pid)
{
    return slurpFile("/proc/" + std::to_string(pid) + "/cmdline");
}

// The first process whose parent is pid (an application it started) once it runs its own program,
// polled for up to 20 s; 0 none. Until its exec the child shares the parent's memory, and with it
// the parent's command line, and the parent waits for that exec: a child stopped before it would
// hold the parent in its start, which is no moment of a real start. The parent's line is read
// afresh at each look: read once, it may be the line of the test itself (the parent forked from
// it and not yet in its own program), which every copy of the parent differs from.
pid_t childOf(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        const std::string parentLine = cmdlineOf(pid);
        if (DIR *d = opendir("/proc")) {
            pid_t found = 0;
            while (const dirent *e = readdir(d)) {
                if (found != 0 || e->d_name[strspn(e->d_name, "0123456789")] != '\0')
                    continue;
                std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
                std::string line;
                const size_t name = std::getline(stat, line) ? line.rfind(')') : std::string::npos;
                if (name == std::string::npos)
                    continue;
                std::istringstream rest(line.substr(name + 1));
                char state = 0;
                long ppid = 0;
                if (rest >> state >> ppid && ppid == pid) {
                    const pid_t child = static_cast<pid_t>(std::stol(e->d_name));
                    const std::string line = cmdlineOf(child);
                    if (!line.empty() && line != parentLine)
                        found = child;
                }
            }
            closedir(d);
            if (found != 0)
                return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

// A stand-in of a loaded machine's start: the parent stays a copy of the test for a while before
// its own program begins, and that program's child stays a copy of it for two seconds before
// its exec. The child is taken once it runs its own program, not as the copy of its parent that
// a stop would hold in its start.
TEST(SimNetProcs, AStartedOneIsTakenOnlyOnceItRunsItsOwnProgram)
{
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        usleep(500000);
        execl("/bin/sh", "sh", "-c", "(sleep 2; exec sleep 5) & wait", static_cast<char *>(nullptr));
        _exit(92);
    }
    const pid_t child = childOf(parent);
    const std::string line = child > 0 ? cmdlineOf(child) : "";
    EXPECT_EQ(line, std::string("sleep\0" "5\0", 8));
    if (child > 0)
        kill(child, SIGKILL); // the process this test's child started, by its own number
    kill(parent, SIGKILL); // the process this test started, by its own number
    waitpid(parent, nullptr, 0);
}

// Whether the process has a handler of sig in place (its mask of caught signals in /proc), polled
// for up to 20 s.
bool catchesSignal(pid_t pid, int sig)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// What a SIGTERM to the master did: its exit status and how long it, and then the application it
// started (held stopped until then, when held, and for holdAfter seconds more), took to end after
// it [s].
struct tSignalledEnd {
    int status = 0;
    double master = 0, slave = 0;
    bool slaveEnded = false;
};
tSignalledEnd terminateMaster(pid_t master, pid_t slave, bool held, double holdAfter = 0)
{
    tSignalledEnd r;
    kill(master, SIGTERM); // the program the test started, by its own number
    const auto t0 = std::chrono::steady_clock::now();
    auto since = [t0] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    // At most 40 s: a master that has not ended by then is a failure, not a reason to wait on
    // (the status then says it was killed).
    if (!waitForExit(master, 40000, &r.status)) {
        kill(master, SIGKILL); // the program the test started, by its own number
        if (held)
            kill(slave, SIGCONT); // started by the program the test started, by its own number
        waitpid(master, &r.status, 0);
    }
    r.master = since();
    if (held) {
        std::this_thread::sleep_for(std::chrono::duration<double>(holdAfter));
        kill(slave, SIGCONT); // started by the program the test started, by its own number
    }
    while (alive(slave) && since() < 40)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r.slave = since();
    r.slaveEnded = !alive(slave);
    if (!r.slaveEnded)
        kill(slave, SIGKILL); // started by the program the test started, by its own number
    return r;
}

// What every such end shows, the master's log ml beside a failure: the signal's exit code, the
// master and the one it started ended within 10 s (within a second on an idle machine; far below
// the waits for the others, of 20 s and more), nothing of their area in /dev/shm. Then the test's
// folder goes, or, after a failure, the area's names.
void expectEndedAtOnce(const tSignalledEnd &e, const std::string &ml, const fs::path &dir, const std::string &user)
{
    const std::string sl = logOf(dir / "Project", "SimNet01");
    EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 128 + SIGTERM) << e.status << "\n" << ml;
    EXPECT_LT(e.master, 10.0) << ml;
    EXPECT_TRUE(e.slaveEnded) << sl;
    EXPECT_LT(e.slave, 10.0) << sl;
    EXPECT_EQ(shmObjectsOf(user), std::vector<std::string>{});
    if (!::testing::Test::HasFailure()) {
        fs::remove_all(dir);
    } else {
        unlinkShmOf(user);
    }
}

// A signal to the master in its run while the application it started has not begun its own (the
// test holds it stopped once the master has seen it idle): the master waits neither for it at
// the start's last cycle (20 s) nor for its end (the end time-out, 30 s here) and ends at once,
// and the started one ends with it once it runs again; nothing stays in /dev/shm.
TEST(SimNetProcs, ASignalEndsTheMasterAndItsSlavesAtOnce)
{
    const fs::path dir = copyExampleProject("vtx-simnetsig"), project = dir / "Project";
    ASSERT_FALSE(dir.empty());
    std::ofstream(project / "Data" / "Config" / "SimNetParameters")
        << "nEgoVhcls = 2\nMode = 1\nDebug = 1\nSync.dt = 10\nTestRun_End_Timeout = 30\nAppPath = " << VANTORIX_PATH
        << "\n";
    const std::string user = "vtxsig" + std::to_string(getpid());
    const pid_t master = startProgram(dir, user, "master.out", {"-nozid", "-SimNet", "00", "SimNetPair"});
    ASSERT_GE(master, 0);
    // The master's run has begun: it has seen the started one idle and mapped the roles.
    EXPECT_TRUE(logShows(project, "SimNet00", "SimNet00: Role = 'Car80'")) << logOf(project, "SimNet00");
    const pid_t slave = pidOf(project, "SimNet01");
    ASSERT_GT(slave, 0) << logOf(project, "SimNet00");
    kill(slave, SIGSTOP); // started by the program the test started, by its own number
    // The master at its start's last cycle, waiting for the held one.
    EXPECT_TRUE(logShows(project, "SimNet00", "SimNet00: Entered last cycle before Simulation starts"))
        << logOf(project, "SimNet00");
    const tSignalledEnd e = terminateMaster(master, slave, true);
    expectEndedAtOnce(e, logOf(project, "SimNet00"), dir, user);
}

// A signal at any moment of a distributed start ends the master at once with the signal's exit
// code, reporting its run as interrupted, and the application it started with it: the master
// waiting for the one it started to attach, that one in its own start-up and in its first
// initialisation (attached to the area by then), the master's run waiting for it to be idle (the
// test holds it stopped from its start until the master has ended). Nothing stays in /dev/shm.
// The wait for the started one to attach lasts 2 s, less than the bound of every end: a master
// that waited it out ends after its end, not at once. Its end is bounded half a second inside
// the wait, so that a master that ignored the signal during the wait misses the bound by that
// much (it was bounded by the wait's end itself, and the clock's start after the poll for the
// started one took 8 to 21 ms of the margin). The one in its own start-up is held
// stopped at the signal, so that it has not come to hear the master's shut-down when it goes
// on: it ends by the signal the master passed on, not by finding out later that the master has
// gone. It is held once its handler of the signal is in place (before, the signal ends it as the
// system's default does, without a word in its log), and, as in its first initialisation, on
// after the master has ended for longer than its look for the master takes (a second): it finds
// the master gone as it goes on, and ends by the signal all the same, saying nothing of the
// master's end.
TEST(SimNetProcs, ASignalAtAnyMomentOfTheStartEndsTheMasterAndItsSlave)
{
    enum { NotHeld, HeldFromItsStart, HeldAtTheLine }; // how the started one is held stopped
    const struct {
        const char *what;
        const char *app, *line; // the log line that marks the moment; none: the started one exists
        int held;
        bool attachWait; // the master in its wait for the started one to attach
    } cases[] = {
        {"the master waiting for the started one to attach", nullptr, nullptr, NotHeld, true},
        {"the started one in its own start-up", "SimNet01", "SimNet01: Start Initialization", HeldAtTheLine, true},
        {"the started one in its first initialisation", "SimNet01", "FIRST_INIT", HeldAtTheLine, false},
        {"the master's run waiting for the started one to be idle", "SimNet00", "SIM_START\tSimNetPair",
         HeldFromItsStart, false},
    };
    constexpr double attachWait = 2.0; // [s]
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = copyExampleProject("vtx-simnetsigstart"), project = dir / "Project";
        ASSERT_FALSE(dir.empty());
        std::ofstream(project / "Data" / "Config" / "SimNetParameters")
            << "nEgoVhcls = 2\nMode = 1\nDebug = 1\nAppPath = " << VANTORIX_PATH << "\n";
        const std::string user = "vtxsigstart" + std::to_string(getpid());
        const pid_t master = startProgram(dir, user, "master.out", {"-nozid", "-SimNet", "00", "SimNetPair"});
        ASSERT_GE(master, 0);
        const pid_t slave = childOf(master);
        // the master's wait for the started one to attach has begun (it waited for its exec)
        const auto waitBegun = std::chrono::steady_clock::now();
        if (slave <= 0) {
            kill(master, SIGKILL); // the program this test started, by its own number
            waitpid(master, nullptr, 0);
            FAIL() << "the master started no application";
        }
        if (c.held == HeldFromItsStart)
            kill(slave, SIGSTOP); // started by the program the test started, by its own number
        if (c.line) {
            EXPECT_TRUE(logShows(project, c.app, c.line)) << logOf(project, c.app);
        }
        if (c.held == HeldAtTheLine) {
            EXPECT_TRUE(catchesSignal(slave, SIGTERM)) << logOf(project, c.app);
            kill(slave, SIGSTOP); // started by the program the test started, by its own number
        }
        const double intoTheWait = std::chrono::duration<double>(std::chrono::steady_clock::now() - waitBegun).count();
        const tSignalledEnd e = terminateMaster(master, slave, c.held != NotHeld, c.held == HeldAtTheLine ? 1.5 : 0);
        const std::string ml = logOf(project, "SimNet00"), sl = logOf(project, "SimNet01");
        EXPECT_NE(ml.find("Test run 'SimNetPair' interrupted by signal SIGTERM (15)"), std::string::npos) << ml;
        EXPECT_EQ(ml.find("ERROR"), std::string::npos) << ml;
        if (c.attachWait) {
            // (the clock started when the started one was seen, after the wait had begun: the
            // time into the wait is at most this long)
            EXPECT_LT(e.master, attachWait - intoTheWait - 0.5)
                << "the master waited for the started one (signalled " << intoTheWait << " s into the wait)\n"
                << ml;
        }
        if (c.held == HeldAtTheLine) {
            EXPECT_NE(sl.find("Caught signal SIGTERM (15)"), std::string::npos) << sl;
            EXPECT_EQ(sl.find("SimNet01: The application that started it (PID"), std::string::npos) << sl;
        }
        expectEndedAtOnce(e, ml, dir, user);
    }
}

// Two programs configured as two machines, 127.0.0.1 and 127.0.0.2, talk over UDP only: each
// learns that the other is idle, and the master's shut-down message sends the other back to Init.
TEST(SimNetProcs, TwoProgramsOnTwoMachinesMeetOverUDP)
{
    const fs::path dir = copyExampleProject("vtx-simnet"), project = dir / "Project";
    ASSERT_FALSE(dir.empty());
    std::ofstream(project / "Data" / "Config" / "SimNetParameters")
        << "nEgoVhcls = 2\nDebug = 4\nSimNet00.Address = 127.0.0.1\nSimNet01.Address = 127.0.0.2\n"
        << "SimNet00.Port = " << freeDatagramPort() << "\nSimNet01.Port = " << freeDatagramPort() << "\n";
    const std::string user = "vtxe2eudp" + std::to_string(getpid());
    const pid_t slave = startProgram(dir, user, "slave.out", {"-nozid", "-SimNet", "1"});
    ASSERT_GT(slave, 0);
    const pid_t master = startProgram(dir, user, "master.out", {"-nozid", "-SimNet", "0"});
    ASSERT_GT(master, 0);
    auto stop = [](pid_t pid) {
        kill(pid, SIGTERM); // the programs this test started, by their own numbers
        int status = 0;
        for (int i = 0; i < 400 && waitpid(pid, &status, WNOHANG) == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        return true;
    };

    EXPECT_TRUE(logShows(project, "SimNet00", "SimNet00: SimNet.State = SimNet_State_Idle (1)\n"))
        << logOf(project, "SimNet00");
    EXPECT_TRUE(logShows(project, "SimNet01", "SimNet01: SimNet.State = SimNet_State_Idle (1)\n"))
        << logOf(project, "SimNet01");
    EXPECT_TRUE(stop(master));
    EXPECT_TRUE(logShows(project, "SimNet01", "SimNet01: SimNet.State = SimNet_State_Init (0)\n"))
        << logOf(project, "SimNet01");
    EXPECT_TRUE(stop(slave));
    for (const char *app : {"SimNet00", "SimNet01"}) {
        const std::string l = logOf(project, app);
        EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
        // UDP only: no shared area was made or opened.
        EXPECT_EQ(l.find("Shared Memory"), std::string::npos) << l;
    }
    EXPECT_EQ(shm_open(("/VK_SimNet-" + user).c_str(), O_RDONLY, 0), -1);
    if (!HasFailure())
        fs::remove_all(dir);
}

// While the master waits for its slave over UDP (simulation time standing still), strangers flood
// its port for longer than the log's warning window: a sender on the master's machine and one on
// the slave's machine at a port of no application. Each is warned about once and counted, so
// that, once the slave is there, the run goes on and ends as it would without them.
TEST(SimNetProcs, AFloodWhileTheMasterWaitsEndsNoRun)
{
    const fs::path dir = copyExampleProject("vtx-simnetflood"), project = dir / "Project";
    ASSERT_FALSE(dir.empty());
    const int masterPort = freeDatagramPort(), slavePort = freeDatagramPort();
    std::ofstream(project / "Data" / "Config" / "SimNetParameters")
        << "nEgoVhcls = 2\nDebug = 1\nSync.dt = 10\nSimNet00.Address = 127.0.0.1\nSimNet01.Address = 127.0.0.2\n"
        << "SimNet00.Port = " << masterPort << "\nSimNet01.Port = " << slavePort << "\n";
    const std::string user = "vtxflood" + std::to_string(getpid());
    // What this test started ends with it, also when an assertion leaves it early.
    struct Reap {
        pid_t pid;
        ~Reap()
        {
            if (pid > 0) {
                kill(pid, SIGKILL); // by its own number
                waitpid(pid, nullptr, 0);
            }
        }
    };
    const pid_t master = startProgram(dir, user, "master.out", {"-nozid", "-SimNet", "0", "SimNetPair"});
    ASSERT_GT(master, 0);
    Reap reapMaster{master};
    ASSERT_TRUE(logShows(project, "SimNet00", "SimNet00: Start Initialization")) << logOf(project, "SimNet00");

    // 6 s of junk every 10 ms from both, with their addresses told apart in the warnings.
    const int here = socket(AF_INET, SOCK_DGRAM, 0), wrongPort = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(here, 0);
    ASSERT_GE(wrongPort, 0);
    sockaddr_in slaveHost{};
    slaveHost.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &slaveHost.sin_addr);
    ASSERT_EQ(bind(wrongPort, reinterpret_cast<sockaddr *>(&slaveHost), sizeof slaveHost), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(masterPort));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const char junk[40] = "SimNet junk";
    int sent = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
         std::chrono::steady_clock::now() < end; sent += 2) {
        sendto(here, junk, sizeof junk, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        sendto(wrongPort, junk, sizeof junk, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(here);
    close(wrongPort);
    // The master is still waiting for its slave.
    int status = 0;
    ASSERT_EQ(waitpid(master, &status, WNOHANG), 0) << slurpFile(dir / "master.out") << logOf(project, "SimNet00");

    const pid_t slave = startProgram(dir, user, "slave.out", {"-nozid", "-SimNet", "1"});
    ASSERT_GT(slave, 0);
    Reap reapSlave{slave};
    bool ended = false;
    for (int i = 0; i < 2400 && !ended; i++) { // at most 120 s
        ended = waitpid(master, &status, WNOHANG) == master;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ended)
        reapMaster.pid = 0;
    kill(slave, SIGTERM); // the program this test started, by its own number
    waitpid(slave, nullptr, 0);
    reapSlave.pid = 0;
    const std::string ml = logOf(project, "SimNet00");
    ASSERT_TRUE(ended) << ml;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurpFile(dir / "master.out") << ml;
    EXPECT_NE(ml.find("SIM_END\t\tSimNetPair\t10s"), std::string::npos) << ml;
    EXPECT_EQ(ml.find("ERROR"), std::string::npos) << ml;
    // One warning per sender, and the count of what came at the end of the run.
    for (const char *from : {"Datagram from '127.0.0.1:", "Datagram from '127.0.0.2:"}) {
        const size_t at = ml.find(from);
        EXPECT_NE(at, std::string::npos) << from << "\n" << ml;
        EXPECT_EQ(ml.find(from, at + 1), std::string::npos) << from << "\n" << ml;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_search(ml, m, std::regex("SimNet00: ([0-9]+) faults sent by peers were counted"))) << ml;
    EXPECT_GE(std::stoi(m[1]), sent / 2) << ml; // a datagram may be lost on a loaded machine, not half
    EXPECT_LE(std::stoi(m[1]), sent) << ml;
    EXPECT_EQ(shm_open(("/VK_SimNet-" + user).c_str(), O_RDONLY, 0), -1);
    if (!HasFailure())
        fs::remove_all(dir);
}

// A master whose parameters cannot give the distributed run refuses its start at once, naming the
// key and the file: an empty parameter file (one application for the two rows of SimNetPair's
// mapping), a gain that is no number (which its slave would refuse only after the start).
TEST(SimNetProcs, ARunTheParametersCannotGiveIsRefusedAtOnce)
{
    const struct {
        const char *what, *params, *error;
    } cases[] = {
        {"an empty parameter file", "",
         "SimNet00: 'SimNet.Map' has 2 rows, but 'Data/Config/SimNetParameters' configures 1 application (key "
         "'nEgoVhcls'): 'SimNet01' not among them!"},
        {"a gain that is no number", "nEgoVhcls = 2\nMode = 1\nSync.K_pos = nan\n",
         "SimNet00: Value 'nan' of key 'Sync.K_pos' in 'Data/Config/SimNetParameters' is no finite number: the "
         "distributed run cannot start!"},
        // (it ended only with "Timeout during synchronization with other applications!")
        {"a time-out below 0", "nEgoVhcls = 2\nMode = 1\nSync.Timeout_Simulate = -5\n",
         "SimNet00: Value '-5' of key 'Sync.Timeout_Simulate' in 'Data/Config/SimNetParameters' is not above 0: "
         "the distributed run cannot start!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = copyExampleProject("vtx-simnetrefuse"), project = dir / "Project";
        ASSERT_FALSE(dir.empty());
        std::ofstream(project / "Data" / "Config" / "SimNetParameters")
            << c.params << (c.params[0] ? std::string("AppPath = ") + VANTORIX_PATH + "\n" : "");
        const std::string user = "vtxrefuse" + std::to_string(getpid());
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = startProgram(dir, user, "out", {"-nozid", "-SimNet", "00", "SimNetPair"});
        ASSERT_GE(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::string l = slurpFile(dir / "out");
        for (const auto &e : fs::recursive_directory_iterator(project / "SimOutput"))
            if (e.path().extension() == ".log")
                l += slurpFile(e.path());
        ASSERT_TRUE(WIFEXITED(status)) << l;
        EXPECT_EQ(WEXITSTATUS(status), 1) << l;
        EXPECT_NE(l.find(c.error), std::string::npos) << l;
        EXPECT_LT(took, 15.0) << l; // not after the start's time-out (20 s)
        EXPECT_EQ(shmObjectsOf(user), std::vector<std::string>{});
        if (!HasFailure())
            fs::remove_all(dir);
    }
}

// A distributed start-up that fails switches the distributed simulation off, with its error in
// the log; the program keeps running and simulates its test run alone.
TEST(SimNetProcs, AFailedDistributedStartUpLeavesTheProgramRunningAlone)
{
    const struct {
        const char *what, *params, *app, *error;
    } cases[] = {
        {"no parameter file", nullptr, "0", "SimNet: Cannot read SimNetParameters file!"},
        {"an application beyond the configured ones", "nEgoVhcls = 2\nMode = 1\n", "5",
         "SimNet05: Committed AppID exceeds number of ego vehicles set in 'SimNetParameters'!"},
        {"a slave started by hand with no master", "nEgoVhcls = 2\nMode = 1\n", "1",
         "SimNet01: Error opening Shared Memory! Must be created by master application first. (rv="},
        // (a word ran the pair over shared memory as the automatic mode 0)
        {"a mode that is a word", "nEgoVhcls = 2\nMode = udp\n", "0",
         "Value 'udp' is none of 0 (automatic), 1 (shared memory), 2 (UDP), key 'Mode', file '"},
        {"a mode outside the set", "nEgoVhcls = 2\nMode = 7\n", "0",
         "Value '7' is none of 0 (automatic), 1 (shared memory), 2 (UDP), key 'Mode', file '"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = copyExampleProject("vtx-simnetoff"), project = dir / "Project";
        ASSERT_FALSE(dir.empty());
        const fs::path par = project / "Data" / "Config" / "SimNetParameters";
        fs::remove(par);
        if (c.params)
            std::ofstream(par) << c.params;
        const std::string user = "vtxoff" + std::to_string(getpid());
        const pid_t pid = startProgram(dir, user, "out", {"-nozid", "-SimNet", c.app, "-tstop", "0.2", "Empty"});
        ASSERT_GE(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string out = slurpFile(dir / "out");
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << out;
        std::string log;
        for (const auto &e : fs::recursive_directory_iterator(project / "SimOutput"))
            if (e.path().extension() == ".log" && e.path().parent_path().filename() == "Log")
                log += slurpFile(e.path());
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
        EXPECT_NE(log.find("SIM_END\t\tEmpty\t0.2s"), std::string::npos) << log;
        // Nothing distributed was started: no shared memory of the user, no second log.
        EXPECT_EQ(shm_open(("/VK_SimNet-" + user).c_str(), O_RDONLY, 0), -1);
        EXPECT_EQ(log.find("_SimNet"), std::string::npos);
        if (!HasFailure())
            fs::remove_all(dir);
    }
}

} // namespace
