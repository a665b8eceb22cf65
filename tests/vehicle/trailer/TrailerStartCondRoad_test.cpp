// Tests of where the road puts a trailer at its start: the settling height of the towing hitch
// above a flat and a cross-sloped road, by hand, and the pose on a straight route (heading,
// hitch on the towing hitch, speed along the trailer, the next trailer's route position).
#include "vehicle/trailer/Trailer_StartCond.h"

#include "core/rt/SimCore.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/trailer/Trailer_Internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstdio>
#include <vector>
#include <string>

namespace {

// Kinematics of the hitch points alone: Fr1's rotation from its ZYX angles.
void kin(tTrailerData *td)
{
    const double *r = td->Fr1.r_zyx;
    const double cx = std::cos(r[0]), sx = std::sin(r[0]), cy = std::cos(r[1]),
                 sy = std::sin(r[1]), cz = std::cos(r[2]), sz = std::sin(r[2]);
    const double R[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                            {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                            {-sy, cy * sx, cy * cx}};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) td->Fr1.Tr2Fr0[i][j] = R[i][j];
        td->Hitch.t_0[i] = td->Fr1.t_0[i];
        td->Hitch2.t_0[i] = td->Fr1.t_0[i];
        for (int j = 0; j < 3; j++) {
            td->Hitch.t_0[i] += R[i][j] * td->Hitch.pos[j];
            td->Hitch2.t_0[i] += R[i][j] * td->Hitch2.pos[j];
        }
    }
}

class TrailerStartRoad : public ::testing::Test {
  protected:
    tTestRoad road;
    tEnv envSaved = Env;
    std::unique_ptr<tTrailerData> td = std::make_unique<tTrailerData>();
    static constexpr double Heading = 30 * M_PI / 180;
    double ex[2] = {std::cos(Heading), std::sin(Heading)}; // along the link
    double ey[2] = {-std::sin(Heading), std::cos(Heading)}; // to its left

    void SetUp() override { LogCatch::start(); }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        Env = envSaved;
    }
    // A straight link of 200 m from (10, 20) at height 0.5 with the cross slope given, a route
    // along its right lane (3.5 m, centre 1.75 m right of the reference line).
    int build(double slope)
    {
        const int link = road.straight(10, 20, 0.5, 30, 200, {3.5}, {3.5}, slope);
        const int route = road.route(link, 1);
        if (link < 0 || route < 0 || road.finish() != 0) return -1;
        Env.Road = road.road;
        Env.StartRouteObjId = route;
        return 0;
    }
    // The point s along the link, t to its left of the reference line, h above the road.
    void at(double s, double t, double z, double p[3]) const
    {
        p[0] = 10 + s * ex[0] + t * ey[0];
        p[1] = 20 + s * ex[1] + t * ey[1];
        p[2] = z;
    }
};

// A point 1.2 m above the road: 1.2 m on a flat road, 1.2 cos(atan(slope)) along the normal on
// a cross slope; a point off every road is refused with the trailer's key.
TEST_F(TrailerStartRoad, SettleHeightIsTheDistanceAboveTheSurface)
{
    const double slope = 0.04;
    ASSERT_EQ(build(slope), 0);
    double p[3], h = 0;
    const double t = -1.75;
    at(50, t, 0.5 + slope * t + 1.2, p);
    ASSERT_EQ(trailer_SettleHeight(p, 0, 0, &h), 0);
    EXPECT_NEAR(h, 1.2 * std::cos(std::atan(slope)), 1e-6);
    at(50, t, 0.5 + slope * t - 0.3, p); // below the surface: negative
    ASSERT_EQ(trailer_SettleHeight(p, 0, 0, &h), 0);
    EXPECT_NEAR(h, -0.3 * std::cos(std::atan(slope)), 1e-6);

    const double far[3] = {5000, 5000, 0};
    EXPECT_EQ(trailer_SettleHeight(far, 1, 0, &h), -1);
    EXPECT_EQ(trailer_SettleHeight(far, 1, 1, &h), -1);
    ASSERT_GE(LogCatch::Logged.size(), 2u);
    EXPECT_NE(LogCatch::Logged[LogCatch::Logged.size() - 2].Text.find(
                  "Trailer StartCondition: failed to evaluate Tr2.Hitch.t on road."),
              std::string::npos);
    EXPECT_NE(LogCatch::Logged.back().Text.find("failed to evaluate Tr2.Hitch.Virtual.t on road."),
              std::string::npos);
}

// On a straight route the trailer takes the road's heading, hangs on the towing hitch, moves
// along its own axis, and leaves the next trailer the route s of its orientation point less
// (1 - POI) 1.2 times its hitch-to-coupling length.
TEST_F(TrailerStartRoad, PlacedOnAStraightRouteBehindTheTowingHitch)
{
    ASSERT_EQ(build(0), 0);
    td->MV_Kin_Calc = kin;
    td->Hitch.pos[0] = 1.0, td->Hitch.pos[2] = 1.2;   // kingpin 1 m ahead of the origin
    td->Hitch2.pos[0] = -7.0, td->Hitch2.pos[2] = 1.0; // rear coupling 8 m behind it
    td->StartCond.POI_Orientation = 0.5;
    td->Fr1.t_0[2] = 0.5;
    kin(td.get());
    at(60, -1.75, 0.5 + 1.2, td->Vhcl.Hitch.t_0);
    double roadPos[2];
    ASSERT_EQ(trailer_PlaceOnRoute(td.get(), 8.0, 0, roadPos), 0);
    EXPECT_NEAR(td->Fr1.r_zyx[2], Heading, 1e-9);
    EXPECT_NEAR(td->Fr1.r_zyx[0], 0, 1e-9);
    EXPECT_NEAR(td->Fr1.r_zyx[1], 0, 1e-9);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(td->Hitch.t_0[j], td->Vhcl.Hitch.t_0[j], 1e-9);
    EXPECT_NEAR(td->Fr1.v_0[0], 8.0 * ex[0], 1e-9);
    EXPECT_NEAR(td->Fr1.v_0[1], 8.0 * ex[1], 1e-9);
    EXPECT_NEAR(td->Fr1.v_0[2], 0, 1e-9);
    // Orientation point 4 m behind the kingpin at route s 56, then 0.5 x 9.6 m further back.
    EXPECT_NEAR(roadPos[0], 60 - 4 - 4.8, 1e-6);
    EXPECT_NEAR(roadPos[1], 0, 1e-6);

    // A start heading turns it about the road normal (from the design pose again).
    for (double &r : td->Fr1.r_zyx) r = 0;
    kin(td.get());
    ASSERT_EQ(trailer_PlaceOnRoute(td.get(), 8.0, 0.1, roadPos), 0);
    EXPECT_NEAR(td->Fr1.r_zyx[2], Heading + 0.1, 1e-6);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(td->Hitch.t_0[j], td->Vhcl.Hitch.t_0[j], 1e-9);
}

// At verbosity 4 the placement logs where it put the trailer, and not below it: the route s and
// t of the orientation point (4 m behind the kingpin at link s 60 on the route's lane, route t
// from the lane's centre), the road point under it, the road's axes there and the trailer's
// angles (roll, pitch, yaw in degrees: the link's heading of 30 degrees).
TEST_F(TrailerStartRoad, PlacementLinesAtVerbosityFour)
{
    ASSERT_EQ(build(0), 0);
    td->MV_Kin_Calc = kin;
    td->Hitch.pos[0] = 1.0, td->Hitch.pos[2] = 1.2;
    td->Hitch2.pos[0] = -7.0, td->Hitch2.pos[2] = 1.0;
    td->StartCond.POI_Orientation = 0.5;
    const int verboseSaved = SimCore.Verbose;
    double r[3];
    at(56, -1.75, 0.5, r);
    auto fmt = [](const char *f, auto... v) {
        char b[160];
        std::snprintf(b, sizeof b, f, v...);
        return std::string(b);
    };
    const std::vector<std::string> expected = {
        "Trailer Positioning:\n",
        fmt("  sRoad:           s=%8.3f y=%8.3f\n", 56.0, 0.0),
        fmt("  RoadSurface:      r=[%8.3f; %8.3f; %8.3f]\n", r[0], r[1], r[2]),
        fmt("  Orientation:     ex=[%8.3f; %8.3f; %8.3f]\n", ex[0], ex[1], 0.0),
        fmt("                   ey=[%8.3f; %8.3f; %8.3f]\n", ey[0], ey[1], 0.0),
        fmt("                   ez=[%8.3f; %8.3f; %8.3f]\n", 0.0, 0.0, 1.0),
        fmt("  Rotation Angles ZYX=[%8.3f; %8.3f; %8.3f]\n", 0.0, 0.0, 30.0),
    };
    for (int verbose : {0, 4}) {
        SCOPED_TRACE(verbose);
        SimCore.Verbose = verbose;
        for (double *v : {td->Fr1.t_0, td->Fr1.r_zyx}) v[0] = v[1] = v[2] = 0;
        td->Fr1.t_0[2] = 0.5;
        kin(td.get());
        at(60, -1.75, 0.5 + 1.2, td->Vhcl.Hitch.t_0);
        LogCatch::start();
        double roadPos[2];
        ASSERT_EQ(trailer_PlaceOnRoute(td.get(), 8.0, 0, roadPos), 0);
        std::vector<std::string> lines;
        for (const LogCatch::tRec &l : LogCatch::Logged)
            if (l.Kind == LogKind_Info) {
                std::string t = l.Text.rfind("\t\t", 0) == 0 ? l.Text.substr(2) : l.Text;
                // A zero printed with the sign of a rounding below it is a zero.
                for (size_t k; (k = t.find("  -0.000")) != std::string::npos;) t.replace(k, 8, "   0.000");
                lines.push_back(t);
            }
        EXPECT_EQ(lines, verbose >= 4 ? expected : std::vector<std::string>{});
        EXPECT_NEAR(roadPos[0], 56 - 4.8, 1e-6) << "the printed s less (1 - 0.5) 9.6 m";
    }
    SimCore.Verbose = verboseSaved;
}

TEST_F(TrailerStartRoad, WithoutAStartRouteThePlacementIsRefused)
{
    ASSERT_EQ(build(0), 0);
    Env.StartRouteObjId = -1;
    td->MV_Kin_Calc = kin;
    double roadPos[2] = {0, 0};
    EXPECT_EQ(trailer_PlaceOnRoute(td.get(), 8.0, 0, roadPos), -1);
    ASSERT_FALSE(LogCatch::Logged.empty());
    EXPECT_NE(LogCatch::Logged.back().Text.find(
                  "Trailer StartCondition: failed to place trailer on the road (works only on route)"),
              std::string::npos);
}

// The virtual hitch puts the trailer at its pose over the road; over no road it is refused.
TEST_F(TrailerStartRoad, VirtualHitchPlacesTheTrailerAtItsPose)
{
    ASSERT_EQ(build(0), 0);
    td->MV_Kin_Calc = kin;
    td->Hitch.pos[0] = 1.0, td->Hitch.pos[2] = 1.2;
    td->TrailerNo = 2;
    kin(td.get());
    tTrailerHitchVirt &vh = td->HitchVirt;
    at(80, -1.75, 0.5 + 1.2, vh.t);
    vh.r[2] = Heading, vh.v[0] = 5 * ex[0], vh.v[1] = 5 * ex[1];
    ASSERT_EQ(trailer_PlaceVirtual(td.get()), 0);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(td->Hitch.t_0[j], vh.t[j], 1e-9);
    EXPECT_NEAR(td->Fr1.r_zyx[2], Heading, 1e-12);
    // The body's origin 1 m behind the hitch point along the heading.
    EXPECT_NEAR(td->Fr1.t_0[0], vh.t[0] - ex[0], 1e-9);
    EXPECT_NEAR(td->Fr1.t_0[1], vh.t[1] - ex[1], 1e-9);
    EXPECT_NEAR(td->Fr1.v_0[0], 5 * ex[0], 1e-12);

    vh.t[0] = 5000;
    EXPECT_EQ(trailer_PlaceVirtual(td.get()), -1);
    ASSERT_FALSE(LogCatch::Logged.empty());
    EXPECT_NE(LogCatch::Logged.back().Text.find("failed to evaluate Tr3.Virtual.t_0 on road."),
              std::string::npos);
}

} // namespace
