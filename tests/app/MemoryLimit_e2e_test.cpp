// The program's start under a bounded address space (ulimit -v): examples whose start runs out of
// memory in the dictionary's publication, a sensor's quantities, the car and trailers' start and
// the traffic's parameters fail it with exit status 1 and an error, never end by a signal.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/common/Child_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// The examples under 64 MB of address space, the program's whole (as "ulimit -v 65536" sets
// it): each start fails for want of memory and says so; it ended by SIGABRT (the publication of
// the dictionary, an uncaught std::bad_alloc of the trailers' start solve, the external inputs'
// clean-up after the failed start) or SIGSEGV.
TEST(MemoryLimit, AStartWithoutMemoryEndsWithAnErrorNeverASignal)
{
    SKIP_ADDRESS_LIMIT_UNDER_SANITIZERS();
    const auto limit = [] {
        const struct rlimit r = {64ull << 20, 64ull << 20};
        if (setrlimit(RLIMIT_AS, &r) != 0) _exit(93);
    };
    for (const char *example : {"DriverTrafficLanes", "RoadSensors", "TractorSemiDrawbarArc", "TrafficAuto1000"}) {
        SCOPED_TRACE(example);
        const std::filesystem::path dir = copyExampleProject("vtx-memlimit");
        ASSERT_FALSE(dir.empty());
        const std::filesystem::path project = dir / "Project";
        int status = -1;
        ASSERT_TRUE(runVantorixIn(dir, project, {"-dstore", example}, 120000, &status, "H", {}, limit));
        const std::string log = exampleRunLog(dir, project);
        EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status) << "\n" << log;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << log;
        EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
        std::filesystem::remove_all(dir);
    }
}

} // namespace
