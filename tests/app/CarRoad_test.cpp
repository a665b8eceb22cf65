// The example car on a road of the network: started on a route by the environment's start pose,
// at 10 m/s with the steering held straight (the vehicle model alone, no maneuver), it drives
// eastbound over a Standard crossing on the plane z = 1 + 0.01 x + 0.005 y. Every
// cycle its tires' contact points lie on the surface (the plane on the links, the junction's
// own surface on the crossing) with its normal, no contact point sees a step at the mouths, and
// the road sensor reports the route s and t of its foot point as the route's pieces give them
// by hand (s = x + 60, t = y).
#include "app/Vhcl.h"
#include "driver/Env.h"
#include "driver/Environment.h"
#include "road/RoadEvalJunction.h"
#include "road/RoadJunction.h"
#include "vehicle/Car.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CarRoadTest : public CarRunFixture {};

TEST_F(CarRoadTest, TheExampleCarDrivesARouteOverTheCrossing)
{
    tTestRoad r;
    int C = -1;
    const int route = r.planeCrossingRoute(&C);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    tRoadJunctionPriv *junc = roadJunctionOf(r.road, C);
    ASSERT_TRUE(readExampleCar());
    Env.Road = r.road;
    Env.StartRouteObjId = route;
    Env.StartPos_s = 15, Env.StartPos_t = 0; // the right lane's centre, which the route follows
    Vehicle_Env.GetStartPos = GetStartPos;
    ASSERT_EQ(start(10), 0) << firstReport();

    double zPrev[4] = {NAN, NAN, NAN, NAN};
    bool crossed[4] = {false, false, false, false};
    for (int cycle = 0; cycle < 6000; cycle++) { // until the rear axle is past the crossing
        ASSERT_TRUE(run(1)) << cycle;
        for (int i = 0; i < 4; i++) {
            const tTire *t = car.SuspMod[i].Tire[0];
            ASSERT_NE(t, nullptr);
            const double *p = t->IF.CP_0, xy[2] = {p[0], p[1]};
            // Held straight, the car drifts down the cross slope, but stays on its carriageway.
            ASSERT_LT(std::fabs(p[1]), 3.5) << "tire " << i << " cycle " << cycle;
            const bool onC = std::fabs(p[0]) < 9.5 && std::fabs(p[1]) < 3;
            double z = tTestRoad::plane(p[0], p[1]), g[2] = {0.01, 0.005};
            if (onC) {
                ASSERT_EQ(roadJunctionCalcZ(r.road, junc, xy, &z, g), 0);
            }
            crossed[i] |= onC;
            // The contact point of the tire's contact model, on the surface within 10 µm.
            ASSERT_NEAR(p[2], z, 1e-5) << "tire " << i << " cycle " << cycle;
            EXPECT_EQ(t->IF.onRoad, 1);
            const double n = std::sqrt(g[0] * g[0] + g[1] * g[1] + 1);
            EXPECT_NEAR(t->IF.Nev_0[0], -g[0] / n, 1e-6) << i;
            EXPECT_NEAR(t->IF.Nev_0[1], -g[1] / n, 1e-6) << i;
            // 1 cm per cycle at a rise below 2 %: a step would show as millimetres.
            if (!std::isnan(zPrev[i])) {
                EXPECT_LT(std::fabs(p[2] - zPrev[i]), 3e-4) << i << " " << cycle;
            }
            zPrev[i] = p[2];
        }
        const tFARoadSensor &s = car.Frames.FARoadSensor;
        ASSERT_NEAR(s.sRoad, s.P_0[0] + 60, 0.01) << cycle;
        ASSERT_NEAR(s.Route.DevDist, s.P_0[1], 0.01) << cycle;
    }
    for (int i = 0; i < 4; i++) EXPECT_TRUE(crossed[i]) << i;
    EXPECT_GT(car.Fr1.t_0[0], 10); // beyond the crossing
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
