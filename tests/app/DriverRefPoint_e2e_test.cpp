// The driver's reference point end to end, as a new user sets it: the example test run
// RoadRingDriver (the example car under the driver model round the road Ring on the centre of
// the inner right lane) cut to its first 45 s, with a knowledge section that names the point,
// every cycle stored: once "FrontAxle", once "CoG" and once a point of the user's 0.6 m left of
// the car's axis. The knowledge's preview time of the lateral control is 0.5 s, a driver who
// keeps to his course (with the library's default the car drifts up to 0.9 m in the ring's
// arcs, whichever point he steers). The driver steers the point he is given along the lane:
// in each run that point keeps to the lane's centre (the route Ring's driving path, evaluated
// on the road file) within 0.3 m while the car drives, so the two runs follow the same centre
// line, and the user's point puts the car's axis 0.6 m right of it. The car's centre of mass is
// the one the program's model print gives.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/app/RingRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

// The example car's front axle in its frame Fr1: rear overhang 1.05 m plus wheel base 2.75 m.
constexpr double FrontAxleX = 3.80;

struct RefRun {
    int status = -1;
    std::string log;
    ErgResult erg;
};

// The test run with the knowledge section "Ref" of these reference-point keys, cut to 45 s,
// storing the car's frame; the run with every cycle stored and the model print.
RefRun runWithReferencePoint(const char *tag, const std::string &pointKeys)
{
    namespace fs = std::filesystem;
    RefRun run;
    const fs::path dir = copyExampleProject(tag);
    if (dir.empty()) return run;
    const fs::path project = dir / "Project";
    const std::string knowl = "DrivMan.DriveLaps = 1\n"
                              "Vehicle.KnowledgeTemplate.Name = Ref\n"
                              "Driver.Knowl.N = 1\n"
                              "Driver.Knowl.0.Name = Ref\n"
                              "Driver.Knowl.0.Lat.tPreview = 0.5\n" +
                              pointKeys;
    const char *rel = "Data/TestRun/RoadRingDriver";
    if (!replaceInProjectFile(rel, "TStop = 200\n", "TStop = 45\n")(project) ||
        !replaceInProjectFile(rel, "DrivMan.DriveLaps = 1\n", knowl)(project) ||
        !replaceInProjectFile(rel, "\tTime\n", "\tTime\n\tCar.Fr1.tx\n\tCar.Fr1.ty\n\tCar.Fr1.rz\n")(project) ||
        !storeEveryCycle(project)) {
        run.log = "the copy of the project could not be prepared";
    } else {
        runVantorixIn(dir, project, {"-dstore", "-c", "RoadRingDriver"}, 180000 * (ChildCpuFactor > 1 ? 5 : 1),
                      &run.status);
        run.log = exampleRunLog(dir, project);
        const auto ergs = resultFiles(project / "SimOutput" / "H");
        if (ergs.size() == 1) run.erg = readErg(ergs[0]);
    }
    fs::remove_all(dir);
    return run;
}

const RefRun &frontAxleRun()
{
    static const RefRun r =
        runWithReferencePoint("vtx-drvref-front", "Driver.Knowl.0.Vhcl.ReferencePointType = FrontAxle\n");
    return r;
}
const RefRun &cogRun()
{
    static const RefRun r = runWithReferencePoint("vtx-drvref-cog", "Driver.Knowl.0.Vhcl.ReferencePointType = CoG\n");
    return r;
}
const RefRun &userRun()
{
    static const RefRun r = runWithReferencePoint("vtx-drvref-user",
                                                  "Driver.Knowl.0.Vhcl.ReferencePointType = UserDefined\n"
                                                  "Driver.Knowl.0.Vhcl.ReferencePoint = 2.4 0.6 0.5\n");
    return r;
}

// x of the car's centre of mass in Fr1 from the model print ("GenBody1: x m y m z m Fr1");
// NAN when the log has none.
double centreOfMassX(const std::string &log)
{
    const size_t at = log.find("GenBody1:");
    double x = NAN;
    if (at == std::string::npos || std::sscanf(log.c_str() + at, "GenBody1: %lf", &x) != 1) return NAN;
    return x;
}

// The lateral distance of the car's point (x, y) of Fr1 from the lane's centre less want
// (+ to the left): the smallest and the largest over the cycles from tFrom [s] in which the car
// drives faster than 5 m/s, sampled every 10 ms, and the samples.
struct tSpread {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    size_t n = 0;
};
tSpread offCentre(const ErgResult &e, double xRef, double yRef, double want, double tFrom = 0)
{
    RingRoad road;
    EXPECT_TRUE(road.ok());
    const auto &x = e["Car.Fr1.tx"], &y = e["Car.Fr1.ty"], &yaw = e["Car.Fr1.rz"], &v = e["Vhcl.v"];
    const auto &time = e["Time"];
    tSpread s;
    for (size_t i = 0; road.ok() && i < v.size(); i += 10) {
        if (v[i] < 5 || time[i] < tFrom) continue;
        const double c = std::cos(yaw[i]), sn = std::sin(yaw[i]);
        const double t = road.t(x[i] + xRef * c - yRef * sn, y[i] + xRef * sn + yRef * c) - want;
        s.lo = std::min(s.lo, std::isfinite(t) ? t : -HUGE_VAL);
        s.hi = std::max(s.hi, std::isfinite(t) ? t : HUGE_VAL);
        s.n++;
    }
    return s;
}

// The point (x, y) of Fr1 of run r within 0.3 m of want off the lane's centre from tFrom on,
// over at least 20 s of driving.
void expectOnTheCentre(const RefRun &r, double x, double y, double want = 0, double tFrom = 0)
{
    const tSpread s = offCentre(r.erg, x, y, want, tFrom);
    EXPECT_GT(s.n, 2000u) << "the car drove";
    EXPECT_GT(s.lo, -0.3);
    EXPECT_LT(s.hi, 0.3);
}

void expectRanClean(const RefRun &r)
{
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("WARNING"), std::string::npos) << r.log;
    ASSERT_GT(r.erg["Time"].size(), 40000u) << r.log;
}

TEST(DriverRefPointE2E, TheFrontAxleKeepsToTheLanesCentre)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const RefRun &r = frontAxleRun();
    expectRanClean(r);
    expectOnTheCentre(r, FrontAxleX, 0);
}

TEST(DriverRefPointE2E, TheCentreOfMassKeepsToTheLanesCentre)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const RefRun &r = cogRun();
    expectRanClean(r);
    const double xCoG = centreOfMassX(r.log);
    ASSERT_TRUE(std::isfinite(xCoG)) << r.log;
    EXPECT_GT(FrontAxleX - xCoG, 0.5) << "a point well behind the front axle";
    expectOnTheCentre(r, xCoG, 0);
}

TEST(DriverRefPointE2E, APointBesideTheAxisMovesTheCarAside)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const RefRun &r = userRun();
    expectRanClean(r);
    // the car starts on the lane's centre, the point 0.6 m left of it: from 10 s on (the driver
    // has crossed over as he drove off) the point on the centre, the car's axis 0.6 m right
    expectOnTheCentre(r, 2.4, 0.6, 0, 10);
    expectOnTheCentre(r, 2.4, 0, -0.6, 10);
}

} // namespace
