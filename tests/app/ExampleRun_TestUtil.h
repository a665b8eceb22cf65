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
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct ExampleRun {
    int status = -1;
    std::string log;
    ErgResult result;
};

// prefix names the temporary copy; testRun the test run of its Data/TestRun.
inline ExampleRun runExampleEveryCycle(const char *prefix, const char *testRun)
{
    namespace fs = std::filesystem;
    ExampleRun run;
    const fs::path dir = copyExampleProject(prefix);
    if (dir.empty()) return run;
    const fs::path project = dir / "Project";
    if (!storeEveryCycle(project)) {
        run.log = "storage interval not found";
        fs::remove_all(dir);
        return run;
    }
    const std::string err = (dir / "stderr").string(), out = (dir / "stdout").string();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(project.c_str()) != 0) _exit(90);
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(91);
        setenv("VK_HOME", dir.c_str(), 1);
        unsetenv("VK_CMDLINE");
        unsetenv("VK_SESSION");
        execl(VANTORIX_PATH, VANTORIX_PATH, "-nozid", "-hostdir", "H", "-dstore", testRun, (char *)nullptr);
        _exit(92);
    }
    if (pid > 0 && !waitForExit(pid, 180000 * (ChildCpuFactor > 1 ? 5 : 1), &run.status)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    run.log = slurpFile(err);
    const fs::path logDir = project / "SimOutput" / "H" / "Log";
    if (fs::exists(logDir))
        for (const auto &e : fs::directory_iterator(logDir)) run.log += slurpFile(e.path());
    const auto ergs = resultFiles(project / "SimOutput" / "H");
    if (ergs.size() == 1) run.result = readErg(ergs[0]);
    fs::remove_all(dir);
    return run;
}

// The fixture of the tests on one example run: run() gives it (run once for the whole test
// program), minCycles the stored cycles it must at least have; col() a quantity's column of every
// cycle (an empty one, with a failure, when the run did not store it).
template <const ExampleRun &(*run)(), size_t minCycles>
class ExampleRunFixture : public ::testing::Test {
  protected:
    const ExampleRun *exampleRun = nullptr;
    const ErgResult *res = nullptr;
    void SetUp() override
    {
        exampleRun = &run();
        ASSERT_TRUE(WIFEXITED(exampleRun->status) && WEXITSTATUS(exampleRun->status) == 0) << exampleRun->log;
        res = &exampleRun->result;
        ASSERT_GT((*res)["Time"].size(), minCycles) << "every cycle stored\n" << exampleRun->log;
    }
    const std::vector<double> &col(const std::string &name) const
    {
        const std::vector<double> &c = (*res)[name];
        EXPECT_EQ(c.size(), (*res)["Time"].size()) << name;
        return c;
    }
    const std::vector<double> &time() const { return (*res)["Time"]; }
};
