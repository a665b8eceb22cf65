// A follow-trajectory step end to end: the program runs the example car on the route of the
// example road Ring under one combined FollowTraj step. The trajectory is a double lane change
// at 60 km/h given as a "Spline" "TimeAndVel" table of global points (the route's driving path
// with a lateral offset that moves one lane, 3.375 m, to the right and back); the times of the
// rows are left to the step (-1: arc length over mean velocity). Every cycle is stored: the
// car's point of interest stays within 0.3 m of the trajectory, its longitudinal deviation
// (DM.sDelta) within 1 m, and the step ends where the trajectory does. And a point turn on the
// same path: the car stops at the turning point, stands, and drives the next segments back.
#include "road/core/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"

#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/common/Child_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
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
constexpr int RingRoute = 523; // the route "Ring" of the example road
constexpr double Pi = 3.14159265358979323846;
// route s of the trajectory's first and last row [m]; the car starts with its point of interest
// a few metres behind the first and joins it on a ramp-up
constexpr double S0 = 30, S1 = 220;
constexpr double Lane = -3.375; // lateral offset of the next lane on the right [m]

// The trajectory's lateral offset from the driving path at route s: a half cosine over 40 m
// to the next lane, 20 m there, a half cosine back.
double offsetAt(double s)
{
    const auto half = [](double x) { return 0.5 * (1 - std::cos(Pi * std::clamp(x, 0.0, 1.0))); };
    if (s < 100) return Lane * half((s - 40) / 40);
    return Lane * (1 - half((s - 100) / 40));
}

struct PathPoint {
    double x, y, heading; // Fr0 [m], [rad]
};

// Points at route s = from, from + ds, ..., to (ds may be negative): the driving path moved by
// the lateral offset (the double lane change's unless told otherwise), heading along the route.
bool trajectory(double from, double to, double ds, std::vector<PathPoint> *pts,
                double (*offset)(double) = offsetAt)
{
    tRoadInst *road = RoadNew();
    bool ok = RoadReadInfoFile(road, (ProjectData / "Road" / "Ring").c_str()) == 0;
    tRoadEvalHdl h = ok ? RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "e2e") : nullptr;
    ok = ok && RoadEvalSetRouteByObjId(h, RingRoute, 1) == 0;
    const auto at = [&](double s, double p[2]) {
        tRoadRouteEvalIn in{s, offset(s), 0, 0, 0};
        tRoadRouteEvalRes res{};
        ok = ok && RoadRouteEval(h, nullptr, 0, &in, &res) == 0;
        p[0] = res.xyz[0], p[1] = res.xyz[1];
    };
    const int n = (int)std::lround((to - from) / ds);
    for (int i = 0; ok && i <= n; i++) {
        const double s = from + i * ds;
        double p[2], a[2], b[2];
        at(s, p);
        at(s - 0.05 * (ds > 0 ? 1 : -1), a);
        at(s + 0.05 * (ds > 0 ? 1 : -1), b);
        // backwards the vehicle keeps facing along the route
        const double h = std::atan2(b[1] - a[1], b[0] - a[0]);
        pts->push_back({p[0], p[1], ds > 0 ? h : h + Pi});
    }
    RoadDeleteRoadEval(h);
    RoadDelete(road);
    return ok;
}

// Distance of (x, y) to the polyline through pts.
double distanceTo(const std::vector<PathPoint> &pts, double x, double y)
{
    double best = 1e300;
    for (size_t i = 1; i < pts.size(); i++) {
        const double ax = pts[i - 1].x, ay = pts[i - 1].y;
        const double ex = pts[i].x - ax, ey = pts[i].y - ay;
        const double l2 = ex * ex + ey * ey;
        const double u = l2 > 0 ? std::clamp(((x - ax) * ex + (y - ay) * ey) / l2, 0.0, 1.0) : 0;
        best = std::min(best, std::hypot(x - ax - u * ex, y - ay - u * ey));
    }
    return best;
}

// The program on the example lane change's test run (route s 20, the start speed given) with
// one combined FollowTraj step of a "Spline" "TimeAndVel" table of global rows (x, y, z,
// heading [deg], time [s], velocity [km/h]), every cycle stored; its results by column, or a
// failure with the program's messages.
::testing::AssertionResult runTrajectory(const std::string &rowsText, const char *startVel,
                                         std::map<std::string, std::vector<double>> *res,
                                         const std::string &keys = "")
{
    const fs::path dir = copyExampleProject("vtx-followtraj");
    if (dir.empty()) return ::testing::AssertionFailure() << "no project copy";
    struct Remove {
        fs::path dir;
        ~Remove() { fs::remove_all(dir); }
    } removeAtEnd{dir};
    const fs::path project = dir / "Project";

    if (!storeEveryCycle(project)) return ::testing::AssertionFailure() << "storage interval";

    std::string tr = slurpFile(ProjectData / "TestRun" / "RoadRingLaneChange");
    const size_t man = tr.find("DrivMan.nMan = 1\n"), store = tr.find("DStore.Quantities");
    const size_t vel = tr.find("DrivMan.Man.Start.Velocity = 60\n");
    if (man == std::string::npos || store == std::string::npos || vel == std::string::npos)
        return ::testing::AssertionFailure() << "the example test run changed";
    std::string m = "DrivMan.nMan = 1\n"
                    "DrivMan.Man.0.nLongSteps = 1\n"
                    "DrivMan.Man.0.nLatSteps = 1\n"
                    "DrivMan.Man.0.LongStep.0.Dyn = FollowTraj\n"
                    "DrivMan.Man.0.LongStep.0.ChannelInput = TimeAndVel\n"
                    "DrivMan.Man.0.LongStep.0.TimeRef = StepTime\n"
                    "DrivMan.Man.0.LongStep.0.TeleportMode = Follow\n"
                    "DrivMan.Man.0.LatStep.0.Dyn = FollowTraj\n"
                    "DrivMan.Man.0.LatStep.0.TimeChan = 1\n"
                    "DrivMan.Man.0.LatStep.0.Shape = Spline\n"
                    "DrivMan.Man.0.LatStep.0.CurvatureActive = 0\n"
                    "DrivMan.Man.0.LatStep.0.Pos.Type = Global\n"
                    "DrivMan.Man.0.LatStep.0.Pos.Orientation.Type = Absolute\n" +
                    keys + "DrivMan.Man.0.LatStep.0.Data:\n" + rowsText + "\n";
    tr = tr.substr(0, vel) + "DrivMan.Man.Start.Velocity = " + startVel + "\n" +
         tr.substr(vel + 32, man - vel - 32) + m + tr.substr(store);
    const size_t ts = tr.find("TStop = 15\n");
    if (ts == std::string::npos) return ::testing::AssertionFailure() << "TStop";
    tr.replace(ts, 11, "TStop = 45\n");
    tr += "\tVhcl.PoI.x\n\tVhcl.PoI.y\n\tDM.sDelta\n\tDM.GearNo\n";
    std::ofstream(project / "Data" / "TestRun" / "FollowTraj", std::ios::binary) << tr;

    int status = -1;
    // DM.sDelta is stored as any quantity is, without the maneuver debug mode.
    runVantorixIn(dir, project, {"-dstore", "FollowTraj"}, 180000 * (ChildCpuFactor > 1 ? 5 : 1),
                  &status);
    const std::string log = exampleRunLog(dir, project);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "the program failed\n" << log;
    const auto ergs = resultFiles(project / "SimOutput" / "H");
    if (ergs.size() != 1) return ::testing::AssertionFailure() << "no result\n" << log;
    *res = readErg(ergs[0]).col;
    if ((*res)["DM.sDelta"].size() != (*res)["Time"].size() || (*res)["Time"].size() < 1000)
        return ::testing::AssertionFailure() << "results incomplete\n" << log;
    return ::testing::AssertionSuccess();
}

std::string tableOf(const std::vector<PathPoint> &rows, const std::vector<double> &kmh)
{
    std::string text;
    for (size_t i = 0; i < rows.size(); i++) {
        char row[160];
        std::snprintf(row, sizeof row, "\t%.6f %.6f 0 %.6f -1 %g\n", rows[i].x, rows[i].y,
                      rows[i].heading * 180 / Pi, kmh[i]);
        text += row;
    }
    return text;
}

// A double lane change at 60 km/h, the times left to the step (-1: arc length over mean
// velocity).
TEST(FollowTrajEndToEnd, CarFollowsADoubleLaneChangeSplineAt60)
{
    std::vector<PathPoint> rows, fine;
    ASSERT_TRUE(trajectory(S0, S1, 5, &rows));
    ASSERT_TRUE(trajectory(20, S1, 0.25, &fine)); // with the path the ramp-up joins it from
    std::map<std::string, std::vector<double>> res;
    ASSERT_TRUE(runTrajectory(tableOf(rows, std::vector<double>(rows.size(), 60)), "60", &res));
    const auto &t = res["Time"], &x = res["Vhcl.PoI.x"], &y = res["Vhcl.PoI.y"],
               &sDelta = res["DM.sDelta"], &v = res["Vhcl.v"];
    ASSERT_GT(t.size(), 10000u);
    ASSERT_EQ(x.size(), t.size());
    ASSERT_EQ(sDelta.size(), t.size()) << "DM.sDelta is stored";

    // The step ends at the trajectory's end, and with it the maneuver list and the run, well
    // before TStop: about 200 m at 60 km/h take 12 s.
    const size_t end = t.size() - 1;
    EXPECT_NEAR(t[end], 12, 0.5);
    const PathPoint &last = rows.back();
    const double along =
        (x[end] - last.x) * std::cos(last.heading) + (y[end] - last.y) * std::sin(last.heading);
    EXPECT_GT(along, -0.1) << "the step ends at the trajectory's end";
    EXPECT_LT(along, 1.5);
    double devMax = 0, sDeltaMax = 0;
    for (size_t i = 0; i <= end; i++) {
        devMax = std::max(devMax, distanceTo(fine, x[i], y[i]));
        sDeltaMax = std::max(sDeltaMax, std::fabs(sDelta[i]));
    }
    EXPECT_LT(devMax, 0.3) << "lateral deviation from the trajectory";
    EXPECT_LT(sDeltaMax, 1) << "longitudinal deviation";
    EXPECT_NEAR(v[end / 2] * 3.6, 60, 3);
}

// A point turn ("Spline": a polyline cannot turn back, its next line would meet the last at
// less than 90 deg): from 10 km/h 20 m forward to a stop at the turning point, then backwards
// along the same path, the car still facing forward, to a stop 15 m back. The car stops at the
// turning point, stands there, and then drives the next segments backwards in reverse gear.
TEST(FollowTrajEndToEnd, CarStopsAtAPointTurnAndDrivesBackwards)
{
    std::vector<PathPoint> rows, back;
    const auto straight = [](double) { return 0.0; };
    ASSERT_TRUE(trajectory(25, 45, 5, &rows, straight));
    ASSERT_TRUE(trajectory(40, 30, -5, &back, straight));
    const PathPoint turn = rows.back();
    rows.insert(rows.end(), back.begin(), back.end());
    std::map<std::string, std::vector<double>> res;
    ASSERT_TRUE(runTrajectory(tableOf(rows, {10, 15, 15, 10, 0, -8, -8, 0}), "10", &res));
    const auto &t = res["Time"], &x = res["Vhcl.PoI.x"], &y = res["Vhcl.PoI.y"], &v = res["Vhcl.v"],
               &gear = res["DM.GearNo"];
    ASSERT_EQ(x.size(), t.size());
    ASSERT_EQ(v.size(), t.size()); // a speed, no sign
    ASSERT_EQ(gear.size(), t.size());
    // position along the route's direction at the turning point, from it
    const auto along = [&](size_t i) {
        return (x[i] - turn.x) * std::cos(turn.heading) + (y[i] - turn.y) * std::sin(turn.heading);
    };
    size_t moving = 0, stop = 0;
    for (size_t i = 0; i < t.size() && stop == 0; i++) {
        if (moving == 0 && v[i] > 1) moving = i;
        if (moving != 0 && std::fabs(v[i]) < 0.01) stop = i;
    }
    ASSERT_GT(stop, 0u) << "the car stops";
    // The car creeps at the stop profile's 0.3 m/s to the point, and the driver's stop within
    // the distance left brakes it there.
    EXPECT_LT(std::hypot(x[stop] - turn.x, y[stop] - turn.y), 0.2) << "at the turning point";
    EXPECT_GT(t[stop], 20) << "after the 20 m forward";
    size_t standing = stop;
    while (standing < t.size() && std::fabs(v[standing]) < 0.05) standing++;
    ASSERT_LT(standing, t.size()) << "it drives on";
    EXPECT_GT(t[standing] - t[stop], 1) << "it stands there";
    double alongMin = 0;
    for (size_t i = stop; i < t.size(); i++) alongMin = std::min(alongMin, along(i));
    EXPECT_EQ(gear[std::min(standing + 500, t.size() - 1)], -1) << "in reverse";
    EXPECT_LT(alongMin, -5) << "backwards along the next segments";
}

} // namespace
