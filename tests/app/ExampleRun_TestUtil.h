// The program on one test run of a fresh copy of the example project, every cycle stored: its
// exit status, its log (standard error and the log files) and its one result file. For the
// end-to-end tests of the app; VANTORIX_PATH comes from the test target.
#pragma once
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/common/Child_TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

struct ExampleRun {
    int status = -1;
    std::string log;
    ErgResult result;
};

// Starts the program in project (a copy of the example project in dir) with "-nozid -hostdir
// <hostDir>" and args, env's (name, value) settings added to its environment, its output in
// dir/stdout and dir/stderr, beforeExec (when given) run in the child just before the program
// replaces it (a resource limit, say); its process id, or -1.
// Whether the test run named last in args drives a camera car: the off-screen library's own
// threads, alive until the process ends, made the leak checker's stop-the-world fault now and then
// as such a run exited (when the library still drew on threads of its own; its shader cache's
// writer is left), so in the sanitizer build those runs are left without the leak check at exit
// (the camera's code runs under it in the sensors' own tests, the library being the same).
inline bool drivesCamera(const std::filesystem::path &project, const std::vector<std::string> &args)
{
    if (ChildCpuFactor == 1 || args.empty()) return false;
    std::ifstream in(project / "Data" / "TestRun" / args.back());
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Vehicle = ", 0) == 0 && line.find("Camera") != std::string::npos) return true;
    return false;
}

inline pid_t startVantorixIn(const std::filesystem::path &dir, const std::filesystem::path &project,
                             std::vector<std::string> args, const std::string &hostDir = "H",
                             const std::vector<std::pair<std::string, std::string>> &env = {},
                             const std::function<void()> &beforeExec = {})
{
    const bool noLeakCheck = drivesCamera(project, args);
    const std::string err = (dir / "stderr").string(), out = (dir / "stdout").string();
    args.insert(args.begin(), {VANTORIX_PATH, "-nozid", "-hostdir", hostDir});
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(project.c_str()) != 0) _exit(90);
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(91);
        setenv("VK_HOME", dir.c_str(), 1);
        for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (noLeakCheck) {
            const char *opts = getenv("ASAN_OPTIONS");
            const std::string o = std::string(opts != nullptr ? opts : "") + ":detect_leaks=0";
            setenv("ASAN_OPTIONS", o.c_str(), 1);
        }
        unsetenv("VK_CMDLINE");
        unsetenv("VK_SESSION");
        if (beforeExec) beforeExec();
        execv(VANTORIX_PATH, argv.data());
        _exit(92);
    }
    return pid;
}

// The same, waiting at most timeoutMs for its end (then it is killed, false).
inline bool runVantorixIn(const std::filesystem::path &dir, const std::filesystem::path &project,
                          std::vector<std::string> args, int timeoutMs, int *status,
                          const std::string &hostDir = "H",
                          const std::vector<std::pair<std::string, std::string>> &env = {},
                          const std::function<void()> &beforeExec = {})
{
    const pid_t pid = startVantorixIn(dir, project, std::move(args), hostDir, env, beforeExec);
    if (pid > 0 && !waitForExit(pid, timeoutMs, status)) {
        kill(pid, SIGKILL);
        waitpid(pid, status, 0);
        return false;
    }
    return pid > 0;
}

// The log of a run: its standard error and the log files of its output directory (of host dir
// hostDir).
inline std::string exampleRunLog(const std::filesystem::path &dir,
                                 const std::filesystem::path &project,
                                 const std::string &hostDir = "H")
{
    std::string log = slurpFile(dir / "stderr");
    const std::filesystem::path logDir = project / "SimOutput" / hostDir / "Log";
    if (std::filesystem::exists(logDir))
        for (const auto &e : std::filesystem::directory_iterator(logDir)) log += slurpFile(e.path());
    return log;
}

// A prepare step for runExampleEveryCycle: in the project's file rel the first from becomes to;
// false when the file does not hold it.
inline std::function<bool(const std::filesystem::path &)>
replaceInProjectFile(std::string rel, std::string from, std::string to)
{
    return [rel, from, to](const std::filesystem::path &project) {
        const std::filesystem::path f = project / rel;
        std::string s = slurpFile(f);
        const size_t at = s.find(from);
        if (at == std::string::npos) return false;
        s.replace(at, from.size(), to);
        std::ofstream out(f);
        out << s;
        return bool(out);
    };
}

// prefix names the temporary copy; testRun the test run of its Data/TestRun; prepare, when given,
// changes the copy's project before the run (false: the run is not made); options go to the
// program before the test run's name.
inline ExampleRun runExampleEveryCycle(const char *prefix, const char *testRun,
                                       const std::function<bool(const std::filesystem::path &)> &prepare = {},
                                       const std::vector<std::string> &options = {})
{
    namespace fs = std::filesystem;
    ExampleRun run;
    const fs::path dir = copyExampleProject(prefix);
    if (dir.empty()) return run;
    const fs::path project = dir / "Project";
    if (prepare && !prepare(project)) {
        run.log = "the copy of the project could not be prepared";
    } else if (!storeEveryCycle(project)) {
        run.log = "storage interval not found";
    } else {
        std::vector<std::string> args = options;
        args.insert(args.begin(), "-dstore");
        args.push_back(testRun);
        runVantorixIn(dir, project, args, 180000 * (ChildCpuFactor > 1 ? 5 : 1), &run.status);
        run.log = exampleRunLog(dir, project);
        const auto ergs = resultFiles(project / "SimOutput" / "H");
        if (ergs.size() == 1) run.result = readErg(ergs[0]);
    }
    fs::remove_all(dir);
    return run;
}

// Skips the test in the sanitizer build, in which the program runs about ten times slower: for a
// long run, which the release build runs whole (the code it drives is checked under the
// sanitizers by its own tests).
#define SKIP_LONG_RUN_UNDER_SANITIZERS()                                                           \
    if (ChildCpuFactor == 1) {                                                                     \
    } else                                                                                         \
        GTEST_SKIP() << "a long run, left to the release build"

// The fixture of the tests on one example run: run() gives it (run once for the whole test
// program), minCycles the stored cycles it must at least have; col() a quantity's column of every
// cycle (an empty one, with a failure, when the run did not store it).
// releaseOnly marks a long run (a minute or more of simulated traffic or driving): the sanitizer
// build, in which the program runs about ten times slower, leaves it to the release build (the
// code it drives is checked under the sanitizers by its own tests).
template <const ExampleRun &(*run)(), size_t minCycles, bool releaseOnly = false>
class ExampleRunFixture : public ::testing::Test {
  protected:
    const ExampleRun *exampleRun = nullptr;
    const ErgResult *res = nullptr;
    void SetUp() override
    {
        if (releaseOnly) {
            SKIP_LONG_RUN_UNDER_SANITIZERS();
        }
        exampleRun = &run();
        ASSERT_TRUE(WIFEXITED(exampleRun->status) && WEXITSTATUS(exampleRun->status) == 0) << exampleRun->log;
        res = &exampleRun->result;
        ASSERT_GT((*res)["Time"].size(), minCycles) << "every cycle stored\n" << exampleRun->log;
    }
    const std::vector<double> &col(const std::string &name) const { return res->stored(name); }
    const std::vector<double> &time() const { return (*res)["Time"]; }
};

// The same fixture for a run a new user must see end cleanly: no error and no warning in its log
// but the whole lines tolerated() gives (none by default), each as often as it stands there.
template <const ExampleRun &(*run)(), size_t minCycles, bool releaseOnly = false>
class CleanExampleRunFixture : public ExampleRunFixture<run, minCycles, releaseOnly> {
  protected:
    virtual std::vector<std::string> tolerated() const { return {}; }
    void SetUp() override
    {
        ExampleRunFixture<run, minCycles, releaseOnly>::SetUp();
        if (this->HasFatalFailure() || this->IsSkipped()) return;
        const std::string &log = this->exampleRun->log;
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        std::string rest = log;
        for (const std::string &line : tolerated())
            for (size_t at; (at = rest.find(line)) != std::string::npos;) rest.erase(at, line.size());
        EXPECT_EQ(rest.find("WARNING"), std::string::npos) << log;
    }
};
