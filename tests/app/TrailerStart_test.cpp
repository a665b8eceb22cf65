// The combined start of the example tractor (Data/Vehicle/Tractor2Axle) run through the
// application's vehicle hooks on the flat road, and a semitrailer on its fifth wheel: the small
// one-axle model of the trailers' start tests, so that its kingpin load has a closed form. The
// car takes the kingpin load on its body, its axles share it by the lever rule, its wheels roll
// at the start speed, and it stands in equilibrium after the start.
#include "app/Vhcl.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Car.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/vehicle/trailer/TrailerStartModel_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

namespace tsm = trailerStartModel;

// Tractor2Axle by its data set: rear axle x = 1.00 m, front axle 3.70 m ahead of it, the fifth
// wheel 0.50 m ahead of the rear axle.
constexpr double WheelBase = 3.70; // [m]
constexpr double FifthWheelLead = 0.50; // [m]

class TrailerStartTest : public CarRunFixture, public ::testing::WithParamInterface<double> {
  protected:
    std::unique_ptr<tTrailerData> td = std::make_unique<tTrailerData>();
    tTrailer tp{};
    tTireHead heads[2];
    tTrailer *savedPub = Trailer_List[0];
    tTrailerData *savedPriv = trailer_list[0];

    void TearDown() override
    {
        Trailer_List[0] = savedPub;
        trailer_list[0] = savedPriv;
        Vehicle_nTrailer = 0;
        VehicleTr[0] = tVehicleTr{};
        tsm::M = tsm::Model{};
        tsm::T = tsm::Trace{};
        tsm::roadZ = 1.0;
        tsm::placeSpeed = 30 / 3.6;
        CarRunFixture::TearDown();
    }

    // The one-axle model standing at rest with its kingpin at height 1 m, in the chain's slot 0.
    void hangTrailer()
    {
        Trailer_ArraysInit(td.get());
        td->ModelKind = TrailerMdl_Semi1Axle;
        td->nAxle = 1, td->nWheel = 2;
        td->StartCond.dz = 0.1, td->StartCond.dF = 5000;
        td->Fr1.t_0[2] = 1.0;
        for (int k = 0; k < 2; k++) {
            heads[k] = tTireHead{};
            heads[k].KinRollRadius = 0.48;
            td->Tire[k]->Model = &heads[k];
        }
        tsm::calc(&tp, td.get(), 0);
        Trailer_List[0] = &tp, trailer_list[0] = td.get();
        Vehicle_nTrailer = 1;
    }

    // Each axle's tire loads, main and twin tires: front, rear [N].
    static void axleLoads(double out[2])
    {
        out[0] = out[1] = 0;
        for (int w = 0; w < 4; w++)
            for (int t = 0; t < 2; t++) {
                const tTire *tire = car.SuspMod[w].Tire[t];
                if (tire != nullptr && tire->Model != nullptr)
                    out[w / 2] += car.SuspMod[w].TireCont[t].Frc_W[2];
            }
    }
};

// Started at rest and at 30 km/h: after the trailer's own start and the combined start the
// kingpin load is the trailer's lever rule, the tractor's body carries it (its hitch force input
// is the trailer's reaction), its front axle takes the share lead / wheel base of it and the rear
// axle the rest, the tractor's and the trailer's wheels roll at the start speed. Then 0.5 s of
// the tractor's cycle with the kingpin load held: no jump of the body or the fifth wheel.
TEST_P(TrailerStartTest, TractorTakesTheKingpinLoadByTheLeverRule)
{
    const double v = GetParam();
    ASSERT_EQ(iRead2(nullptr, inf, VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/Tractor2Axle",
                     "Vehicle"),
              0);
    InfoSetStr(inf, "PowerTrain.Kind", "Dummy"); // free wheels: no drag of a power train
    ASSERT_EQ(start(v), 0) << firstReport();
    double alone[2];
    axleLoads(alone);

    hangTrailer();
    tsm::roadZ = Vehicle.Hitch.t[2]; // the fifth wheel above the flat road at height 0
    tsm::placeSpeed = v;
    tTrailerStartOps ops{tsm::calc, tsm::tireCalc, tsm::settleHeight, tsm::towIn, tsm::place, v};
    ASSERT_EQ(trailer_StaticCond_Chain(&ops, 1), 0) << firstReport();
    tCarStartIF carIF;
    Car_StaticCond_TrailerIF(&carIF);
    EXPECT_EQ(carIF.n, 3 + 4); // height, roll, pitch, four carrier travels
    int nRamp = 0;
    ASSERT_EQ(trailer_CombinedStart(&ops, &carIF, 1, &nRamp), 0) << firstReport();
    EXPECT_EQ(Car.SimPhase, (unsigned)CarPhase_Sim);
    EXPECT_EQ(tp.SimPhase, TrailerSP_Sim);

    const double kingpin = tsm::M.m * BDY_GRAVITY * (tsm::M.xG - tsm::M.xA) / (tsm::M.xH - tsm::M.xA);
    EXPECT_NEAR(-Vehicle.Hitch.Frc[2], kingpin, 0.005 * kingpin);
    EXPECT_GE(nRamp, (int)std::ceil(kingpin / td->StartCond.dF)); // steps of dF up to the load
    for (int j = 0; j < 3; j++) EXPECT_EQ(car.Hitch.Frc2Car[j], Vehicle.Hitch.Frc[j]) << j;
    double laden[2];
    axleLoads(laden);
    // Each axle's load raised by its lever share; the laden tractor's pitch (its rear sinks)
    // moves its own centre of mass a little too, within 0.5 % of the axle loads.
    const double front = alone[0] + kingpin * FifthWheelLead / WheelBase;
    const double rear = alone[1] + kingpin * (WheelBase - FifthWheelLead) / WheelBase;
    EXPECT_NEAR(laden[0], front, 0.005 * front);
    EXPECT_NEAR(laden[1], rear, 0.005 * rear);
    EXPECT_GT(laden[1] - alone[1], 0.8 * kingpin); // the rear axle takes most of it
    // The kingpin on the fifth wheel where the laden tractor holds it.
    EXPECT_NEAR(td->Vhcl.Hitch.t_0[2], Vehicle.Hitch.t[2], 1e-9);
    EXPECT_NEAR(td->Hitch.t_0[0], Vehicle.Hitch.t[0], 1e-6);
    for (int w = 0; w < 4; w++) {
        const tTireIF &f = car.SuspMod[w].Tire[0]->IF;
        EXPECT_NEAR(f.vBelt, f.P_v0_W[0], 1e-5) << w; // rolling without slip
        EXPECT_NEAR(f.P_v0_W[0], v, 1e-3) << w;
        EXPECT_DOUBLE_EQ(Vehicle.Cfg.WheelRotv0[w], f.Rim_rotv) << w;
    }
    for (int k = 0; k < 2; k++) EXPECT_NEAR(td->WheelAux[k]->rotv, v / 0.48, 1e-6);

    // The tractor's cycle with the trailer's reaction held: the body and the fifth wheel keep
    // still in height, and at rest in every direction.
    SimCore.State = SCState_StartLastCycle;
    ASSERT_TRUE(run(1));
    SimCore.State = SCState_Simulate;
    double worstZ = 0, worstX = 0;
    for (int i = 0; i < 500; i++) {
        ASSERT_TRUE(run(1));
        worstZ = std::max({worstZ, std::fabs(car.Fr1.a_0[2]), std::fabs(car.HitchMot.a_0[2])});
        worstX = std::max({worstX, std::fabs(car.Fr1.a_0[0]), std::fabs(car.HitchMot.a_0[0])});
        ASSERT_NEAR(-car.Hitch.Frc2Car[2], kingpin, 0.005 * kingpin);
    }
    EXPECT_LT(worstZ, 0.05);
    if (v == 0) {
        EXPECT_LT(worstX, 0.05);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

INSTANTIATE_TEST_SUITE_P(StartSpeeds, TrailerStartTest, ::testing::Values(0.0, 30 / 3.6),
                         [](const auto &info) { return info.param == 0 ? "AtRest" : "At30kmh"; });

} // namespace
