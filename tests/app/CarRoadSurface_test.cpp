// The example car over the detail of a road surface built through the road API: on a flat
// straight link along x, held straight at 10 m/s in the right lane (y = -1.75), it rolls over a
// beam across the road, a wave field and an OpenCRG surface added to the road. Every cycle each
// tire's contact point stands on the surface worked out by hand at its x/y: the beam's ramps and
// plateau, the wave's 1 - cos, the bilinear interpolation of the grid. Braking with the full
// pedal from 100 km/h with all four wheels on a friction stripe of half the road's friction, the
// peak deceleration the tires give is half that on the bare road (within 5 %).
#include "app/Vhcl.h"
#include "driver/env/Env.h"
#include "driver/env/Environment.h"
#include "road/eval/RoadBuilder.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadOpenCRG.h"
#include "vehicle/Car.h"
#include "vehicle/Vehicle.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class CarRoadSurfaceTest : public CarRunFixture {
  protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        CarRunFixture::SetUp();
        char tmpl[] = "/tmp/vtx_surf_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        Brake.Pedal = 0;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        CarRunFixture::TearDown();
    }
    // Starts the example car (its tires from keys: the load-only ones or its Magic Formula
    // ones) at route s on the road at speed v.
    bool startOn(tRoadInst *road, int route, double s, double v, bool mfTires)
    {
        if (!(mfTires ? readExampleCarOnItsTires() : readExampleCar())) return false;
        Env.Road = road;
        Env.StartRouteObjId = route;
        Env.StartPos_s = s, Env.StartPos_t = 0;
        Vehicle_Env.GetStartPos = GetStartPos;
        return start(v) == 0;
    }
};

// ---- the surface by hand ----

// The grid: 11 records 2 m apart along u, v at -3, -1, 1, 3; flat at both ends, a pattern of
// up to 16 mm between.
double gridValue(int i, int j)
{
    return i == 0 || i == 10 ? 0 : 0.004 * ((3 * i + 2 * j) % 5);
}

std::string gridFile()
{
    std::string s = "$CT\nmade by the test\n$\n$ROAD_CRG\nreference_line_increment = 2\n$\n$KD_DEFINITION\n#:LRFI\n";
    for (double v : {-3.0, -1.0, 1.0, 3.0}) s += "D:long section at v = " + std::to_string(v) + ",m\n";
    s += "$\n$$$$\n";
    for (int i = 0; i < 11; i++) {
        for (int j = 0; j < 4; j++) {
            char f[32];
            snprintf(f, sizeof f, "%10.4f", gridValue(i, j));
            s += f;
        }
        s += "\n";
    }
    return s;
}

// Beam: across the road from x 10, ramps of 0.5 m to a 1 m plateau of 30 mm, 8 m wide.
double beamAt(double x, double y)
{
    const double a = x - 10;
    if (!(a > 0 && a < 2 && std::fabs(y) < 4)) return 0;
    return a < 0.5 ? 0.06 * a : a <= 1.5 ? 0.03 : 0.06 * (2 - a);
}
// Wave: from x 30 to 40, crests of 20 mm every 2.5 m, 8 m wide, no fades.
double waveAt(double x, double y)
{
    const double d = x - 30;
    if (d < 0 || d > 10 || std::fabs(y) > 4) return 0;
    return 0.01 * (1 - std::cos(2 * M_PI * d / 2.5));
}
// OpenCRG: the grid from x 50 (u = x - 50, v = y), bilinear, added to the road.
double crgAt(double x, double y)
{
    const double u = x - 50, v = y;
    if (u < 0 || u > 20 || v < -3 || v > 3) return 0;
    const int i = std::min(int(u / 2), 9), j = std::min(int((v + 3) / 2), 2);
    const double fu = (u - 2 * i) / 2, fv = (v + 3 - 2 * j) / 2;
    return gridValue(i, j) * (1 - fu) * (1 - fv) + gridValue(i + 1, j) * fu * (1 - fv) +
           gridValue(i, j + 1) * (1 - fu) * fv + gridValue(i + 1, j + 1) * fu * fv;
}

TEST_F(CarRoadSurfaceTest, EachTireStandsOnTheBeamTheWaveAndTheOpenCRGSurface)
{
    tTestRoad r;
    const int link = r.straight(-60, 0, 0, 0, 200, {3.5}, {3.5});
    ASSERT_GE(link, 0);
    const int line = RoadGetLinkRefLineObjId(r.road, link);
    tRoadBump b{};
    b.Beam = tRoadBumpBeam{70, 0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.03, 8, 0.5, 1, 0.5, 0, nullptr, 0};
    ASSERT_GE(RoadAddBump(r.road, line, ROAD_OT_BUMP_BEAM, &b), 0);
    b = tRoadBump{};
    b.Wave = tRoadBumpWave{90, 100, 0, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.02, 8, 2.5, 0, 0, 0, 0, 0,
                           nullptr};
    ASSERT_GE(RoadAddBump(r.road, line, ROAD_OT_BUMP_WAVE, &b), 0);
    std::string name = (dir / "grid.crg").string();
    std::ofstream(name) << gridFile();
    tRoadOpenCRG c{};
    c.FName = name.data();
    c.s = 110, c.sRef = RLR_Node0, c.tRef = 100;
    c.dataMode = ROCRGDM_AddToRoad, c.interpMode = 1;
    c.csMode = ROCRGCS_Local, c.clMode = ROCRGCL_Follow;
    ASSERT_GE(RoadAddOpenCRG(r.road, link, &c), 0);
    const int route = r.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);

    // From x 0 (route s 60) at 10 m/s until the rear axle is past the grid's end at x 70.
    ASSERT_TRUE(startOn(r.road, route, 60, 10, false)) << firstReport();
    // The contact point lies in the surface's tangent plane at the point the road was asked at,
    // moved into the wheel plane below the centre (by about the radius times the slope): on a
    // smooth surface within 10 µm of it, within 3 cm of a kink by up to the slope's change times
    // that move (the beam's 0.06 per metre, the grid's up to 0.016).
    const auto nearKink = [](double x, double y, double *tol) {
        for (double k : {10.0, 10.5, 11.5, 12.0})
            if (std::fabs(x - k) < 0.03 && std::fabs(y) < 4) return *tol = 0.06 * 0.03, true;
        for (int i = 0; i <= 10; i++)
            if (std::fabs(x - 50 - 2 * i) < 0.03 && std::fabs(y) < 3.03) return *tol = 0.016 * 0.03, true;
        for (double v : {-3.0, -1.0, 1.0, 3.0})
            if (std::fabs(y - v) < 0.03 && x > 49.97 && x < 70.03) return *tol = 0.016 * 0.03, true;
        return false;
    };
    int onBeam[4] = {}, onWave[4] = {}, onGrid[4] = {}, tight = 0, all = 0;
    for (int cycle = 0; cycle < 7600; cycle++) {
        ASSERT_TRUE(run(1)) << cycle;
        for (int i = 0; i < 4; i++) {
            const tTire *t = car.SuspMod[i].Tire[0];
            ASSERT_NE(t, nullptr);
            const double *p = t->IF.CP_0;
            const double zb = beamAt(p[0], p[1]), zw = waveAt(p[0], p[1]), zc = crgAt(p[0], p[1]);
            double tol = 1e-5;
            tight += !nearKink(p[0], p[1], &tol);
            all++;
            ASSERT_NEAR(p[2], zb + zw + zc, tol) << "tire " << i << " cycle " << cycle << " at " << p[0];
            ASSERT_EQ(t->IF.onRoad, 1) << i;
            onBeam[i] += zb > 0.029;
            onWave[i] += zw > 0.019;
            onGrid[i] += zc > 0.008;
        }
    }
    // Every tire crossed the plateau, the crests and the grid's raised cells.
    for (int i = 0; i < 4; i++) {
        EXPECT_GT(onBeam[i], 50) << i;
        EXPECT_GT(onWave[i], 50) << i;
        EXPECT_GT(onGrid[i], 50) << i;
    }
    EXPECT_GT(car.Fr1.t_0[0], 72);
    EXPECT_GT(tight, 0.95 * all) << "nearly every point away from the kinks";
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The peak deceleration of a full braking from 100 km/h on the example car's own tires, over
// 10 ms means of the speed of its centre of mass, on the bare link of friction 1 and with a
// stripe of friction 0.5 under all four wheels; every cycle each tire sees the friction it
// stands on.
TEST_F(CarRoadSurfaceTest, AFrictionStripeUnderAllFourWheelsScalesThePeakDeceleration)
{
    double aTireMax = 0;
    const auto peak = [&](double stripe) -> double {
        aTireMax = 0;
        tTestRoad r;
        const int link = r.straight(-60, 0, 0, 0, 400, {3.5}, {3.5});
        if (link < 0) return NAN;
        if (stripe > 0) {
            // From the right edge (t -3.5) 7 m to the left, all along the link.
            tRoadBump b{};
            b.Friction = tRoadBumpFriction{0, 400, -3.5, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, 0, stripe, 7,
                                           nullptr, 0};
            if (RoadAddBump(r.road, RoadGetLinkRefLineObjId(r.road, link), ROAD_OT_BUMP_FRICTION, &b) < 0) return NAN;
        }
        const int route = r.route(link, 1);
        InfoDelete(inf); // a data set of its own for each build
        inf = InfoNew();
        SimCore.Time = 0;
        if (route < 0 || r.finish() != 0 || !startOn(r.road, route, 20, 100 / 3.6, true)) return NAN;
        Brake.Pedal = 1.0;
        const double m = car.GenBdy1.mass;
        double vPrev[10], aMax = 0;
        for (int k = 0; k < 2000; k++) {
            if (!run(1)) return NAN;
            double fx = 0;
            for (int i = 0; i < 4; i++) {
                const tTire *t = car.SuspMod[i].Tire[0];
                if (std::fabs(t->IF.muRoad - (stripe > 0 ? stripe : 1.0)) > 1e-12) return NAN;
                fx += t->IF.Frc_W[0];
            }
            // The speed of the car's centre of mass: the body frame's origin lies about half a
            // metre below it, and as the body pitches forward that point slows down faster.
            const double v = car.GenBdy1Mot.v_0[0];
            if (k >= 10) aMax = std::max(aMax, (vPrev[k % 10] - v) / (10 * Dt));
            vPrev[k % 10] = v;
            aTireMax = std::max(aTireMax, -fx / m);
        }
        Brake.Pedal = 0;
        Vhcl_Delete(0); // before its road goes
        Env.Road = nullptr;
        return aMax;
    };
    // The tires' share of the deceleration scales with the friction; the drag and the rolling
    // resistance, about 0.4 m/s^2 at 100 km/h, do not.
    const double a1 = peak(0), t1 = aTireMax, aHalf = peak(0.5), tHalf = aTireMax;
    ASSERT_TRUE(std::isfinite(a1));
    ASSERT_TRUE(std::isfinite(aHalf));
    RecordProperty("PeakDeceleration", std::to_string(a1) + " m/s^2 on friction 1, " + std::to_string(aHalf) +
                                           " m/s^2 on the stripe of 0.5; by the tires " + std::to_string(t1) +
                                           " and " + std::to_string(tHalf));
    EXPECT_GT(a1, 7) << "a full braking";
    EXPECT_NEAR(tHalf / t1, 0.5, 0.05 * 0.5);
    EXPECT_LT(aHalf, 0.5 * a1 + 0.6) << "the whole deceleration: half, with what does not scale";
    // The mass slows by the tires' force and a little more (the drag), on either friction.
    for (const double d : {a1 - t1, aHalf - tHalf}) {
        EXPECT_GT(d, 0);
        EXPECT_LT(d, 0.5);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
