// The example trucks and the example combinations of a towing vehicle and its trailers, started
// through the application's vehicle hooks on a straight flat road as the program starts them
// (the car's own start, each trailer's own, then the combined one), at rest and at 25 m/s: from
// the first cycle their wheel loads carry them.
#include "app/Vhcl.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Car.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include "driver/env/Environment_Internal.h"
#include "driver/startpos/StartPosition.h"
#include "vehicle/generated/trailer/TrailerMV.h"
#include "vehicle/trailer/Trailer_Internal.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A vehicle of the examples with the trailers and loads of the example test run that tows them.
struct tRig {
    const char *name; // the case's name
    const char *vehicle;
    std::vector<const char *> trailers;
    std::vector<std::pair<std::string, std::string>> loads; // the test run's load keys
    double mass; // of vehicle, trailers and loads by the data sets' items [kg]
};

const std::vector<std::pair<std::string, std::string>> SemiLoad14t = {
    {"TrailerLoad.0.mass", "14000"},
    {"TrailerLoad.0.pos", "6.80 0.0 2.05"},
    {"TrailerLoad.0.I", "9707 206267 210000"}};

// The masses by the data sets' items: the trucks' as in tests/app/CarTruck_test.cpp; the
// tractor 4440 + 1300 + 2 x 200 + 2 x 350 + 6 x 110 = 7500; the semitrailers body, trim load,
// carriers of 300 and wheels of 110 (twin tires): 2900 + 200 + 2 x 300 + 4 x 110 = 4140 and
// 4420 + 250 + 4 x 300 + 8 x 110 = 6750; the drawbar trailer with turntable and drawbar
// 3800 + 450 + 120 + 4 x 300 + 8 x 110 = 6450; each with its test run's load.
const tRig Rigs[] = {
    {"Truck6x4", "Truck6x4", {}, {}, 20000},
    {"Truck6x4Bogie", "Truck6x4Bogie", {}, {}, 20000},
    {"Truck6x4Flex", "Truck6x4Flex", {}, {}, 20000},
    {"Truck8x4", "Truck8x4", {}, {}, 30000},
    {"Truck10x4", "Truck10x4", {}, {}, 38000},
    {"Truck10x4Flex", "Truck10x4Flex", {}, {}, 38000},
    {"Truck12x4", "Truck12x4", {}, {}, 46000},
    {"Truck12x4Flex", "Truck12x4Flex", {}, {}, 46000},
    {"Tractor2Axle", "Tractor2Axle", {}, {}, 7500},
    {"TractorSemi1Axle", "Tractor2Axle", {"SemiTrailer1Axle"},
     {{"TrailerLoad.0.mass", "7000"},
      {"TrailerLoad.0.pos", "4.60 0.0 2.05"},
      {"TrailerLoad.0.I", "4853 38827 40693"}},
     7500 + 4140 + 7000},
    {"TractorSemi2Axle", "Tractor2Axle", {"SemiTrailer2Axle"}, SemiLoad14t, 7500 + 6750 + 14000},
    {"TractorSemi2AxleAir", "Tractor2Axle", {"SemiTrailer2AxleAir"}, SemiLoad14t,
     7500 + 6750 + 14000},
    {"TractorSemiDrawbar", "Tractor2Axle", {"SemiTrailer2Axle", "DrawbarTrailer2Axle"},
     SemiLoad14t, 7500 + 6750 + 14000 + 6450},
    {"TruckDrawbar", "Truck6x4", {"DrawbarTrailer2Axle"},
     {{"TrailerLoad.0.mass", "10000"},
      {"TrailerLoad.0.pos", "3.65 0.0 2.05"},
      {"TrailerLoad.0.I", "6933 42967 45633"}},
     20000 + 6450 + 10000},
};

void PrintTo(const tRig &c, std::ostream *os) { *os << c.name; }

class RigStartTest : public CarRunFixture {
  protected:
    tTestRoad road;
    std::vector<tInfo *> trailerInf;
    tInfo *savedTrailerInf[2] = {SimCore.TrailerInf[0], SimCore.TrailerInf[1]};

    void SetUp() override
    {
        CarRunFixture::SetUp();
        Trailer_SetMVSelect(TrailerMV_SetFcns);
        Trailer_SetMVCarrierCheck(TrailerMV_CarrierCheck);
    }
    void TearDown() override
    {
        StartPos_DeleteStartPosEval(env.StartPos);
        env.StartPos = nullptr;
        CarRunFixture::TearDown();
        for (tInfo *t : trailerInf) InfoDelete(t);
        SimCore.TrailerInf[0] = savedTrailerInf[0];
        SimCore.TrailerInf[1] = savedTrailerInf[1];
        SimCore.TrailerCount = 0;
        Vehicle_nTrailer = 0;
        Trailer_SetMVSelect(nullptr);
        Trailer_SetMVCarrierCheck(nullptr);
    }

    // The rig started at v [m/s] on the route of the right lane of a straight road, 250 m along
    // it, its power train the kind "Dummy" (free wheels); 0 or the failing step's code.
    int startRig(const tRig &c, double v)
    {
        const int link = road.straight(0, 0, 0, 0, 800, {3.5}, {3.5});
        const int route = link >= 0 ? road.route(link, 1) : -1;
        if (route < 0 || road.finish() != 0) return -100;
        Env.Road = road.road;
        const std::string data = VTX_SOURCE_DIR "/examples/Project/Data/";
        if (iRead2(nullptr, inf, (data + "Vehicle/" + c.vehicle).c_str(), "Vehicle") != 0)
            return -101;
        for (size_t i = 0; i < c.trailers.size(); i++) {
            trailerInf.push_back(InfoNew());
            if (iRead2(nullptr, trailerInf.back(), (data + "Trailer/" + c.trailers[i]).c_str(),
                       "Trailer") != 0)
                return -101;
            SimCore.TrailerInf[i] = trailerInf.back();
        }
        InfoSetStr(inf, "PowerTrain.Kind", "Dummy");
        std::vector<std::pair<std::string, std::string>> keys = {
            {"Vehicle.StartPos.Type", "Route"},
            {"Vehicle.StartPos.ObjId", std::to_string(route)},
            {"Vehicle.StartPos", "250 0"},
            {"Vehicle.Routing.Type", "Route"},
            {"Vehicle.Routing.ObjId", std::to_string(route)}};
        keys.insert(keys.end(), c.loads.begin(), c.loads.end());
        for (const auto &[k, val] : keys) InfoSetStr(tr, k.c_str(), val.c_str());
        SimCore.VhclInf = inf;
        if (env_VehicleStartPos(tr) != 0) return -102;
        Vehicle_Env.GetStartPos = GetStartPos;
        SimCore.TrailerCount = (int)c.trailers.size();
        Vehicle_nTrailer = (int)c.trailers.size();
        SimCore.Time = 0;
        VehicleControl = tVehicleControl{};
        if (int rc = start(v); rc != 0) return rc;
        SimCore.State = SCState_StartLastCycle;
        if (!run(1)) return -103;
        SimCore.State = SCState_Simulate;
        return 0;
    }

    // Every tire's load of the vehicle and its trailers, main tires and twins, in a fixed order.
    static std::vector<double> wheelLoads()
    {
        std::vector<double> f;
        for (int w = 0; w < Vehicle.Cfg.nWheels && w < CarModel_nSuspMod; w++)
            for (int t = 0; t < 2; t++) {
                const tTire *tire = car.SuspMod[w].Tire[t];
                if (tire == nullptr || tire->Model == nullptr) continue;
                if (t == 1 && Car_GetTwinTireIndex(w) < 0) continue;
                f.push_back(car.SuspMod[w].TireCont[t].Frc_W[2]);
            }
        for (int i = 0; i < Vehicle_nTrailer; i++) {
            const tTrailerData *td = trailer_list[i];
            for (int k = 0; k < td->nWheel; k++) {
                f.push_back(td->SuspMod[k].TireCont[0].Frc_W[2]);
                if (trailer_HasTwinTires(td, k)) f.push_back(td->SuspMod[k].TireCont[1].Frc_W[2]);
            }
        }
        return f;
    }
    // The sum of the loads with the vertical part of the air's forces on the bodies (at speed
    // the drag along a pitched body has one): what carries the weight [N].
    static double sum(const std::vector<double> &f)
    {
        double s = 0;
        for (double x : f) s += x;
        for (int j = 0; j < 3; j++) s += car.Fr1.Tr2Fr0[2][j] * car.Aero.Frc_1[j];
        for (int i = 0; i < Vehicle_nTrailer; i++)
            for (int j = 0; j < 3; j++)
                s += trailer_list[i]->Fr1.Tr2Fr0[2][j] * trailer_list[i]->Aero.Frc_1[j];
        return s;
    }
    // The weight of the vehicle and its trailers with all their loads [N].
    static double weight()
    {
        double m = car.GenBdy1.mass;
        for (int i = 0; i < Vehicle_nTrailer; i++) m += trailer_list[i]->GenBdy1.mass;
        return m * BDY_GRAVITY;
    }
};

class RigStart : public RigStartTest,
                 public ::testing::WithParamInterface<std::tuple<tRig, double>> {};

// At t = 0 the wheel loads with the air's vertical force carry the weight to the start's
// precision (its solves leave accelerations of about 1e-6 m/s^2: within 0.001 % of m g), and
// through the first 100 ms they stay within 0.05 % of it at every cycle, no wheel load stepping
// by 2 N from one cycle to the next. The combined start balanced car and trailers on their
// tires' loads alone (the start phases' tires give nothing else), while in the run their
// rolling resistance and torques reach the bodies at once: at 25 m/s the tractor with a
// semitrailer started 0.023 to 0.037 % of its weight off (60 to 100 N) and the sum swung by up
// to 0.057 % of it in the first 60 ms.
TEST_P(RigStart, TheWheelLoadsCarryTheRigFromTheFirstCycle)
{
    const auto [c, v] = GetParam();
    ASSERT_EQ(startRig(c, v), 0) << firstReport();
    const double mg = c.mass * BDY_GRAVITY;
    ASSERT_NEAR(weight(), mg, 1e-9 * mg); // the bodies hold what the data sets give
    std::vector<double> last = wheelLoads();
    const double s0 = sum(last);
    EXPECT_NEAR(s0 / mg, 1.0, 1e-5);
    double dev = 0, step = 0;
    for (int k = 0; k < 100; k++) {
        ASSERT_TRUE(run(1)) << firstReport();
        const std::vector<double> f = wheelLoads();
        dev = std::max(dev, std::fabs(sum(f) / mg - 1));
        for (size_t w = 0; w < f.size(); w++) step = std::max(step, std::fabs(f[w] - last[w]));
        last = f;
    }
    char figures[128];
    snprintf(figures, sizeof figures, "%+.5f %% of m g at t = 0, %.5f %% at most, step %.3f N",
             100 * (s0 / mg - 1), 100 * dev, step);
    RecordProperty(std::string(c.name) + ".LoadSum", figures);
    EXPECT_LT(dev, 5e-4);
    EXPECT_LT(step, 2.0);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

INSTANTIATE_TEST_SUITE_P(
    Examples, RigStart, ::testing::Combine(::testing::ValuesIn(Rigs), ::testing::Values(0.0, 25.0)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == 0 ? "AtRest" : "At25");
    });

} // namespace
