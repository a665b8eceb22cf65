// A route change end to end: the program runs the example test run RoadRingRouteChange (the
// example car at 60 km/h under the driver model on the road RingRoutes, from the route Ring on
// the inner right lane to the route RingOuter on the outer right lane) with every cycle stored:
// - the RoutingChange step starts 1 s in; the driver plans his course on RingOuter on his
//   worker and the ego route becomes RingOuter at the step's sync time, 0.5 s later;
// - the car then stands on the new route at its own place, by hand half of each of the two
//   lanes (3.5 m and 3.25 m) to the left of RingOuter's path: 3.375 m, and the step's offset
//   takes it from there to 0 with a sinusoidal shape over the 4.5 s left of the step;
// - the car follows: it ends on RingOuter's path (evaluated here on the road file itself) and
//   on the centre of the outer lane, 3.5 + 3.25 / 2 m right of the links' reference line.
#include "road/core/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"

#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int Ring = 523, RingOuter = 532;   // route object ids in RingRoutes
constexpr double tStart = 1, tSync = 0.5;      // the step's start and its sync time [s]
constexpr double StepEnd = 1 + 5;              // the step's end [s]
constexpr double Inner = 3.5, Outer = 3.25;    // widths of the right lanes [m]
constexpr double Dt = 0.001;

const ExampleRun &routeChange()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-routechange", "RoadRingRouteChange");
    return r;
}

// The road file of the run: the route t (from the route's driving path, + to the left) of a
// point on each of its two routes.
class RingRoutes {
  public:
    RingRoutes()
    {
        road_ = RoadNew();
        const auto file = std::filesystem::path(VTX_SOURCE_DIR) / "examples/Project/Data/Road/RingRoutes";
        if (RoadReadInfoFile(road_, file.c_str()) != 0) return;
        for (int k = 0; k < 2; k++) {
            h_[k] = RoadNewRoadEval(road_, 0, ROAD_EVAL_ALL, "e2e");
            if (h_[k] != nullptr && RoadEvalSetRouteByObjId(h_[k], k ? RingOuter : Ring, 1) != 0) {
                RoadDeleteRoadEval(h_[k]);
                h_[k] = nullptr;
            }
        }
    }
    ~RingRoutes()
    {
        for (tRoadEvalHdl h : h_)
            if (h != nullptr) RoadDeleteRoadEval(h);
        RoadDelete(road_);
    }
    bool ok() const { return h_[0] != nullptr && h_[1] != nullptr; }
    double t(int route, const double xyz[3])
    {
        tRoadRouteEvalIn in{0, 0, xyz[0], xyz[1], xyz[2]};
        tRoadRouteEvalRes r{};
        return RoadRouteEval(h_[route == RingOuter], nullptr, 1, &in, &r) == 0 ? r.t : NAN;
    }
    double length(int route) const { return RoadRouteObjGetLength(road_, route); }

  private:
    tRoadInst *road_ = nullptr;
    tRoadEvalHdl h_[2] = {nullptr, nullptr};
};

class RouteChangeTest : public CleanExampleRunFixture<routeChange, 14000u> {
  protected:
    // As a new user tries it: no error, no warning. A worker slower than the simulation (it
    // runs faster than real time) is waited for at the sync time (block simulation) without a
    // word, as the run is not paced to the clock: the switch is on time.
    std::vector<std::string> tolerated() const override { return {}; }
};

TEST_F(RouteChangeTest, TheRoadHasBothRoutesRoundTheRing)
{
    RingRoutes road;
    ASSERT_TRUE(road.ok());
    // RingOuter runs 3.375 m right of Ring's path: a point on Ring's path lies 3.375 m left of it
    // (on the first straight, where the lanes are parallel)
    const double onRing[3] = {60, -Inner / 2, 0};
    EXPECT_NEAR(road.t(Ring, onRing), 0, 1e-6);
    EXPECT_NEAR(road.t(RingOuter, onRing), (Inner + Outer) / 2, 1e-6);
    // route s runs along the links' reference line: both are three ring links of 317.485 m, the
    // far one of 337.485 m and 20 m over the crossing long
    const double L = 3 * 317.484641121835 + 337.484641121835 + 20;
    EXPECT_NEAR(road.length(Ring), L, 1e-3);
    EXPECT_NEAR(road.length(RingOuter), L, 1e-3);
}

TEST_F(RouteChangeTest, TheCarChangesToTheOuterRouteAtTheSyncTimeAndEndsOnItsPath)
{
    const auto &t = time(), &route = col("DM.Route.ObjId"), &idx = col("DM.Lat.StepIdx"),
               &offset = col("DM.LaneOffset"), &dev = col("Car.Road.Route.DevDist"),
               &x = col("Vhcl.PoI.x"), &y = col("Vhcl.PoI.y"), &z = col("Vhcl.PoI.z");
    ASSERT_FALSE(t.empty());
    // the change: Ring until the sync time after the step's start, RingOuter from then on
    size_t change = 0;
    for (size_t i = 0; i < t.size() && !change; i++)
        if (route[i] != Ring) change = i;
    ASSERT_GT(change, 0u) << "the route changed";
    EXPECT_EQ(route[change], RingOuter);
    EXPECT_NEAR(t[change], tStart + tSync, Dt / 2);
    for (size_t i = change; i < t.size(); i++) ASSERT_EQ(route[i], RingOuter) << t[i];
    EXPECT_EQ(idx[change], 1);
    // until the change the offset held still at the car's place on Ring
    for (size_t i = 0; i < change; i++) ASSERT_EQ(offset[i], 0) << t[i];

    // from the car's place across RingOuter to its path along the step's sinusoidal shape
    const double o0 = offset[change];
    EXPECT_NEAR(o0, (Inner + Outer) / 2, 0.02) << "the car's place on the new route";
    constexpr double T = StepEnd - tStart - tSync;
    double worstShape = 0;
    for (size_t i = change; i < t.size() && idx[i] == 1; i++) {
        const double u = std::min(t[i] - t[change], T) / T;
        const double want = o0 * (1 - (1 - std::cos(std::numbers::pi * u)) / 2);
        worstShape = std::max(worstShape, std::fabs(offset[i] - want));
    }
    EXPECT_LT(worstShape, 1e-6);

    // the car on the outer lane's centre from 1 s after the step to the end, and at the end on
    // RingOuter's path, evaluated on the road file
    constexpr double lane = -(Inner + Outer / 2);
    double worstLane = 0;
    for (size_t i = exampleRun->result.at(StepEnd + 1); i < t.size(); i++)
        worstLane = std::max(worstLane, std::fabs(dev[i] - lane));
    EXPECT_LT(worstLane, 0.3) << "on the outer lane";
    RingRoutes road;
    ASSERT_TRUE(road.ok());
    const size_t last = t.size() - 1;
    const double end[3] = {x[last], y[last], z[last]};
    EXPECT_NEAR(road.t(RingOuter, end), 0, 0.3) << "on the target route's path";
    EXPECT_NEAR(road.t(Ring, end), -(Inner + Outer) / 2, 0.3) << "beside the route it left";
}

} // namespace
