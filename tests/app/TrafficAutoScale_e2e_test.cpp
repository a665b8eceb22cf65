// Autonomous traffic at scale end to end: the program runs the example test runs TrafficAuto100
// (a hundred autonomous cars round the road Oval, each computed every cycle) and TrafficAuto1000
// (a thousand round OvalLong, computed at the objects' update rate of 50 Hz and their drivers'
// of 10 Hz), the example car beside them, pinned to one processor core, with its cycle-time
// statistics (option -bench) and its results stored, as a user would run them to see what the
// cars cost:
// - the log ends with the program's own statistics (the mean time of each section of the
//   cycle, the total, the running time and the real-time factor), the traffic's share of the
//   cycle among them; the figures and the program's processor time are reported, not judged:
//   speed is shown by the benchmarks (examplerun_bench runs these test runs, autodrv_bench the
//   traffic at scale), as a time taken on a shared machine says more of its load than of the
//   program;
// - the cars went round the oval, each behind the one ahead and never closer to it than its
//   driver's standstill gap, none faster than its desired speed, the slowest at theirs.
// Half a minute of each run (-tstop 30): left to the release build, as the sanitizers' build
// runs the program about ten times slower (the evaluator's tests run there).
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double CarLength = 4.5;     // the template AutoCar [m]
constexpr double StandstillGap = 2;   // both example drivers' s0 [m]
const double Desired[5] = {54 / 3.6, 57.6 / 3.6, 50.4 / 3.6, 61.2 / 3.6, 46.8 / 3.6}; // car k: k % 5

struct ScaleCase {
    const char *run;
    int nCars;
    double routeLength; // the route Oval in route s [m]
    const char *carName; // format of the cars' names
};
void PrintTo(const ScaleCase &c, std::ostream *os)
{
    *os << c.run;
}
const ScaleCase Cases[] = {{"TrafficAuto100", 100, 2000 + 2 * M_PI * 150, "Car%02d"},
                           {"TrafficAuto1000", 1000, 29000 + 2 * M_PI * 150, "Car%03d"}};

struct ScaleRun {
    int status = -1;
    std::string log;
    ErgResult result;
    double cpuSeconds = NAN; // processor time of the program, all its threads [s]
};

// The program on one core (the one this process last ran on) with -bench and -dstore, for the
// first 30 s of the run.
ScaleRun runOnOneCore(const char *testRun)
{
    ScaleRun run;
    const fs::path dir = copyExampleProject((std::string("vtx-") + testRun).c_str());
    if (dir.empty()) return run;
    const fs::path project = dir / "Project";
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu >= 0 ? cpu : 0, &one);
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    // The child inherits the mask set here for the fork.
    sched_setaffinity(0, sizeof one, &one);
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    runVantorixIn(dir, project, {"-bench", "-dstore", "-tstop", "30", testRun}, 600000, &run.status);
    getrusage(RUSAGE_CHILDREN, &after);
    sched_setaffinity(0, sizeof all, &all);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    run.cpuSeconds = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                     seconds(before.ru_stime);
    run.log = slurpFile(dir / "stdout") + exampleRunLog(dir, project);
    const auto ergs = resultFiles(project / "SimOutput" / "H");
    if (ergs.size() == 1) run.result = readErg(ergs[0]);
    fs::remove_all(dir);
    return run;
}

// Each run once per process, whichever of its tests comes first.
const ScaleRun &scaleRun(const ScaleCase &c)
{
    static std::map<std::string, ScaleRun> runs;
    auto it = runs.find(c.run);
    if (it == runs.end()) it = runs.emplace(c.run, runOnOneCore(c.run)).first;
    return it->second;
}

class TrafficAutoScaleTest : public ::testing::TestWithParam<ScaleCase> {
  protected:
    void SetUp() override
    {
        if (ChildCpuFactor > 1) GTEST_SKIP() << "a long run, left to the release build";
        const ScaleRun &r = scaleRun(GetParam());
        ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.log;
    }
};

// One figure of the statistics' line that begins with label; NAN without one.
double figure(const std::string &log, const std::string &label)
{
    const std::regex line("(^|\\n)\\s*" + label + "\\s+([0-9.]+)");
    std::smatch m;
    return std::regex_search(log, m, line) ? std::stod(m[2].str()) : NAN;
}

TEST_P(TrafficAutoScaleTest, LogsTheProgramsCycleTimeStatisticsOnOneCore)
{
    const ScaleRun &r = scaleRun(GetParam());
    const std::string &log = r.log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    ASSERT_NE(log.find("TCPU mean values"), std::string::npos) << log;
    const double traffic = figure(log, "Traffic"), total = figure(log, "Total");
    const double running = figure(log, "Running time"), factor = figure(log, "Real-time factor");
    ASSERT_FALSE(std::isnan(traffic) || std::isnan(total) || std::isnan(running) || std::isnan(factor)) << log;
    EXPECT_GT(traffic, 0);
    EXPECT_LT(traffic, total);
    RecordProperty("TrafficUs", std::to_string(traffic));
    RecordProperty("TotalUs", std::to_string(total));
    RecordProperty("RealTimeFactor", std::to_string(factor));
    RecordProperty("CpuSeconds", std::to_string(r.cpuSeconds));
    std::printf("%s on one core: traffic %.1f us, total %.1f us a cycle, %.1f s for 30 s (%.2f x), "
                "processor time %.1f s\n",
                GetParam().run, traffic, total, running, factor, r.cpuSeconds);
    EXPECT_GT(running, 0);
    EXPECT_GT(factor, 0);
    EXPECT_GT(r.cpuSeconds, 0);
}

TEST_P(TrafficAutoScaleTest, CarsFollowRoundTheOvalAtTheirGaps)
{
    const ScaleCase &c = GetParam();
    const int nCars = c.nCars;
    const double RouteLength = c.routeLength;
    const ErgResult &res = scaleRun(c).result;
    const std::vector<double> &t = res["Time"];
    ASSERT_GT(t.size(), 250u) << "results every 0.1 s";
    std::vector<const std::vector<double> *> s(nCars), v(nCars);
    for (int k = 0; k < nCars; k++) {
        char name[40];
        char car[16];
        std::snprintf(car, sizeof car, c.carName, k);
        std::snprintf(name, sizeof name, "Traffic.%s.sRoad", car);
        s[k] = &res[name];
        std::snprintf(name, sizeof name, "Traffic.%s.LongVel", car);
        v[k] = &res[name];
        ASSERT_EQ(s[k]->size(), t.size()) << name;
    }
    double closest = 1e9;
    for (size_t i = 0; i < t.size(); i++)
        for (int k = 0; k < nCars; k++) {
            // the car ahead is the next one round the route, beyond the route's end for the last
            const double ahead = std::fmod((*s[(k + 1) % nCars])[i] - (*s[k])[i] + RouteLength, RouteLength);
            closest = std::min(closest, ahead - CarLength);
            EXPECT_LE((*v[k])[i], Desired[k % 5] + 0.05) << "car " << k << " at " << t[i];
        }
    EXPECT_GT(closest, StandstillGap - 0.1) << "no car came closer than its standstill gap";
    const size_t last = t.size() - 1;
    for (int k = 0; k < nCars; k++) {
        // On round at least at nine tenths of the slowest speed, the slowest ones at their own.
        const double mean = std::fmod((*s[k])[last] - (*s[k])[0] + RouteLength, RouteLength) / (t[last] - t[0]);
        EXPECT_GT(mean, 0.9 * Desired[4]) << "car " << k;
        if (k % 5 == 4) {
            EXPECT_NEAR((*v[k])[last], Desired[4], 0.05) << "car " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, TrafficAutoScaleTest, ::testing::ValuesIn(Cases),
                         [](const auto &info) { return std::string(info.param.run); });

} // namespace
