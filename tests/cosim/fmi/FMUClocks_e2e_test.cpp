// The stand-in of the standard's Clocks model (tests/cosim/fmi/fmu/Clocks3.c) as a generic
// plug-in of the test run Empty (10 s), its partitions on the workers of its clocks, inClock1's
// taking 2 ms of the wall clock each time. inClock2 is ticked through the plug-in's own output
// program: DDict.UserOut_01 = RTExpr true in the start cycles (SC.State < 8) and at 0, 1, 8 and
// 9 s, the clock's input linked to UserOut_01, which delivers it a cycle late. The plug-in runs
// in every simulation state (GenPlugins.InAllSimStates 1) or in Simulate alone (0):
// - the ticks the start cycles wrote start nothing, so both settings store the model's own tick
//   table (inClock2 four times, as its model description says);
// - each partition's outputs reach the results in the cycle after its clock's time, whatever its
//   thread's pace, so that every run of one setting stores the same results bit for bit.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/cosim/fmi/Clocks3_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *const PlugInfo =
    "#INFOFILE1.1 (UTF-8) - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\n"
    "FMU.Name = Clocks3\nModelclass = Generic\nFMU.Outputs.ShowInDDict = 1\n"
    "FMUIn.inClock2.Link = DDict\nFMUIn.inClock2.Rel = UserOut_01\n"
    "FMUIn.input2.Link = RTExpr\nFMUIn.input2.Rel = round(Time * 1000)\n"
    "DDict.UserOut_01.Link = RTExpr\n"
    "DDict.UserOut_01.Rel = SC.State < 8 || abs(Time) < 0.0005 || abs(Time - 1) < 0.0005 || "
    "abs(Time - 8) < 0.0005 || abs(Time - 9) < 0.0005\n";

// The FMU in the project's Plugins, named by the test run as a plug-in at IO_In with its
// partition time, its outputs stored, the plug-ins called in every state or in Simulate alone.
std::function<bool(const fs::path &)> useClocks(bool inAllSimStates)
{
    return [inAllSimStates](const fs::path &project) {
        if (!installFmu(project, "Clocks3", CLOCKS3_PATH, "x86_64-linux", "Clocks3", clocks3ModelDescription(),
                        PlugInfo + std::string("FMU.GUID = ") + Clocks3Token + "\n"))
            return false;
        std::ofstream(project / "Data" / "Config" / "SimParameters", std::ios::app)
            << "\nGenPlugins.InAllSimStates = " << (inAllSimStates ? 1 : 0) << "\n";
        std::ofstream(project / "Data" / "TestRun" / "Empty", std::ios::app)
            << "\nGenericPlugin.Clocks3.AbsPlace = IO_In\nGenericPlugin.Clocks3.partitionTime = 0.002\n";
        return replaceInProjectFile("Data/TestRun/Empty", "DStore.Quantities.normal:\n",
                                    "DStore.Quantities.normal:\n\tFMU.Clocks3.Out.*\n\tUserOut_01\n")(project);
    };
}

// A hash of every stored column, names and values' bits.
uint64_t hashOf(const ErgResult &r)
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](const void *p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char *>(p)[i]) * 1099511628211ull;
    };
    for (const auto &[name, values] : r.col) {
        mix(name.data(), name.size());
        mix(values.data(), values.size() * sizeof(double));
    }
    return h;
}

// The times (rounded to whole ms) at which a stored quantity changes, with its new values.
std::vector<std::pair<long, double>> changes(const ErgResult &r, const std::string &q)
{
    const std::vector<double> &t = r["Time"], &v = r[q];
    std::vector<std::pair<long, double>> c;
    for (size_t i = 1; i < v.size() && i < t.size(); ++i)
        if (v[i] != v[i - 1]) c.emplace_back(std::lround(t[i] * 1000), v[i]);
    return c;
}

struct tRuns {
    std::vector<ExampleRun> all, sim; // three runs in every state, two in Simulate alone
};
const tRuns &runs()
{
    static const tRuns r = [] {
        std::vector<std::future<ExampleRun>> f;
        for (int i = 0; i < 5; ++i)
            f.push_back(std::async(std::launch::async, [i] {
                return runExampleEveryCycle("vtx-fmuclocks", "Empty", useClocks(i < 3));
            }));
        tRuns out;
        for (int i = 0; i < 5; ++i) (i < 3 ? out.all : out.sim).push_back(f[i].get());
        return out;
    }();
    return r;
}

void expectClean(const ExampleRun &run)
{
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("WARNING"), std::string::npos) << run.log;
    ASSERT_GT(run.result["Time"].size(), 9000u) << run.log;
}

TEST(FMUClocks, EveryRunOfOneTestRunStoresTheSameResults)
{
    for (const auto *set : {&runs().all, &runs().sim}) {
        for (const ExampleRun &run : *set) ASSERT_NO_FATAL_FAILURE(expectClean(run));
        for (size_t i = 1; i < set->size(); ++i)
            EXPECT_EQ(hashOf((*set)[i].result), hashOf((*set)[0].result)) << "run " << i << " of " << set->size();
    }
}

// Each partition's results in the cycle after its clock's time: inClock1 every second from 0,
// inClock3 one second after inClock1's fourth activation, inClock2 in the cycle after each tick
// was written (delivered a cycle late, activated there: result2 its input, the time in ms), the
// total the sum of the counters; the same table whether the start cycles ran the plug-in or not.
TEST(FMUClocks, TheTickTableIsTheModelsOwnInEitherSetting)
{
    std::vector<std::pair<long, double>> ticks1, total;
    for (long s = 0; s < 10; ++s) ticks1.emplace_back(s * 1000 + 1, s + 1);
    const std::vector<std::pair<long, double>> ticks2 = {{2, 1}, {1002, 2}, {8002, 3}, {9002, 4}},
                                               result2 = {{2, 1}, {1002, 1001}, {8002, 8001}, {9002, 9001}},
                                               ticks3 = {{4001, 1}}, output3 = {{4001, 4000}};
    for (const ExampleRun *run : {&runs().all[0], &runs().sim[0]}) {
        SCOPED_TRACE(run == &runs().all[0] ? "in every state" : "in Simulate alone");
        ASSERT_NO_FATAL_FAILURE(expectClean(*run));
        const ErgResult &r = run->result;
        EXPECT_EQ(changes(r, "FMU.Clocks3.Out.inClock1Ticks"), ticks1);
        EXPECT_EQ(changes(r, "FMU.Clocks3.Out.inClock2Ticks"), ticks2);
        EXPECT_EQ(changes(r, "FMU.Clocks3.Out.result2"), result2);
        EXPECT_EQ(changes(r, "FMU.Clocks3.Out.inClock3Ticks"), ticks3);
        EXPECT_EQ(changes(r, "FMU.Clocks3.Out.output3"), output3);
        const std::vector<double> &t1 = r["FMU.Clocks3.Out.inClock1Ticks"], &t2 = r["FMU.Clocks3.Out.inClock2Ticks"],
                                  &t3 = r["FMU.Clocks3.Out.inClock3Ticks"], &sum = r["FMU.Clocks3.Out.totalInClockTicks"];
        ASSERT_EQ(sum.size(), t1.size());
        for (size_t i = 0; i < sum.size(); ++i) ASSERT_EQ(sum[i], t1[i] + t2[i] + t3[i]) << i;
        EXPECT_EQ(sum.back(), 15) << "ten, four and one";
    }
    for (const char *q : {"FMU.Clocks3.Out.inClock1Ticks", "FMU.Clocks3.Out.inClock2Ticks",
                          "FMU.Clocks3.Out.totalInClockTicks", "FMU.Clocks3.Out.result2"})
        EXPECT_EQ(runs().all[0].result[q], runs().sim[0].result[q]) << q;
}

} // namespace
