// A measure in a maneuver's start condition, end to end: the program runs the example car on
// the route of the example road Ring with a second maneuver that starts when DistToPos of the
// ego vehicle to a point of the route ahead falls below 50 m. Every cycle is stored, so that
// the cycle in which the maneuver starts can be checked against the vehicle's position.
#include "road/core/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"

#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/common/Child_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path ProjectData = fs::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data";
constexpr int RingRoute = 523;  // the route "Ring" of the example road
constexpr double TargetS = 130; // route s of the point [m]

// The point of the route at s on its driving path (route t 0), Fr0.
bool routePoint(double s, double p[3])
{
    tRoadInst *road = RoadNew();
    bool ok = RoadReadInfoFile(road, (ProjectData / "Road" / "Ring").c_str()) == 0;
    tRoadEvalHdl h = ok ? RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "e2e") : nullptr;
    ok = ok && RoadEvalSetRouteByObjId(h, RingRoute, 1) == 0;
    tRoadRouteEvalIn in{s, 0, 0, 0, 0};
    tRoadRouteEvalRes res{};
    ok = ok && RoadRouteEval(h, nullptr, 0, &in, &res) == 0;
    for (int k = 0; k < 3; k++) p[k] = res.xyz[k];
    RoadDeleteRoadEval(h);
    RoadDelete(road);
    return ok;
}

TEST(MeasuresEndToEnd, ManeuverStartsInTheCycleTheDistanceFallsBelowItsLimit)
{
    double wp[3];
    ASSERT_TRUE(routePoint(TargetS, wp));
    const fs::path dir = copyExampleProject("vtx-measures");
    ASSERT_FALSE(dir.empty());
    struct Remove {
        fs::path dir;
        ~Remove() { fs::remove_all(dir); }
    } removeAtEnd{dir};
    const fs::path project = dir / "Project";

    // Every cycle stored.
    ASSERT_TRUE(storeEveryCycle(project));

    // The example RoadRing with a second maneuver that slows to 30 km/h once the point lies
    // nearer than 50 m; the steering expression keeps the car in its lane throughout.
    std::string tr = slurpFile(ProjectData / "TestRun" / "RoadRing");
    const auto replace = [&tr](const std::string &from, const std::string &to) {
        const size_t i = tr.find(from);
        ASSERT_NE(i, std::string::npos) << from;
        tr.replace(i, from.size(), to);
    };
    char cond[200];
    std::snprintf(cond, sizeof cond, "DistToPos(\"Ego\", \"WP\", %.17g, %.17g, %.17g) < 50", wp[0],
                  wp[1], wp[2]);
    replace("TStop = 100\n", "TStop = 7\n");
    replace("DrivMan.nMan = 1\n", std::string("DrivMan.nMan = 2\n"
                                              "DrivMan.Man.1.nLongSteps = 1\n"
                                              "DrivMan.Man.1.nLatSteps = 0\n"
                                              "DrivMan.Man.1.StartCond = ") +
                                      cond +
                                      "\n"
                                      "DrivMan.Man.1.LongStep.0.Dyn = VelControl 30 0 1 0 1\n");
    ASSERT_EQ(tr.back(), '\n');
    tr += "\tDM.Long.ManIdx\n\tVhcl.Fr1.z\n";
    std::ofstream(project / "Data" / "TestRun" / "MeasuresStart", std::ios::binary) << tr;

    int status = -1;
    runVantorixIn(dir, project, {"-dstore", "MeasuresStart"},
                  120000 * (ChildCpuFactor > 1 ? 5 : 1), &status);
    const std::string log = exampleRunLog(dir, project);
    ASSERT_TRUE(WIFEXITED(status)) << "the program ended by itself";
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    const auto ergs = resultFiles(project / "SimOutput" / "H");
    ASSERT_EQ(ergs.size(), 1u) << log;
    auto res = readErg(ergs[0]).col;
    const auto &t = res["Time"], &man = res["DM.Long.ManIdx"], &x = res["Vhcl.Fr1.x"],
               &y = res["Vhcl.Fr1.y"], &z = res["Vhcl.Fr1.z"];
    ASSERT_GT(t.size(), 6000u);
    ASSERT_EQ(man.size(), t.size());
    ASSERT_EQ(z.size(), t.size());

    // The distance of the vehicle's Fr1 origin (the ego's reference point when none is named)
    // to the point, record by record; the condition is evaluated at the start of a cycle, on
    // the position the previous cycle left.
    const auto dist = [&](size_t i) {
        return std::sqrt((x[i] - wp[0]) * (x[i] - wp[0]) + (y[i] - wp[1]) * (y[i] - wp[1]) +
                         (z[i] - wp[2]) * (z[i] - wp[2]));
    };
    size_t started = 0, below = 0;
    for (size_t i = 1; i < t.size() && (started == 0 || below == 0); i++) {
        if (started == 0 && man[i] == 1) started = i;
        if (below == 0 && dist(i) < 50) below = i;
    }
    ASSERT_GT(started, 0u) << "maneuver 1 started";
    ASSERT_GT(below, 0u);
    EXPECT_GT(dist(0), 60) << "the point lies ahead at the start";
    EXPECT_EQ(man[started - 1], 0);
    EXPECT_EQ(started, below + 1) << "the cycle after the one that brought the car within 50 m, "
                                  << "at t = " << t[started] << " s";
    EXPECT_GE(dist(below - 1), 50);
}

} // namespace
