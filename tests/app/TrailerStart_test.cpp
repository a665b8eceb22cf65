// The starts of a tractor and its semitrailer through the application's vehicle hooks on a flat
// road. The car's side of the combined start: the example tractor (Data/Vehicle/Tractor2Axle)
// and the small one-axle model of the trailers' start tests on its fifth wheel, whose kingpin
// load has a closed form; the car takes it on its body, its axles share it by the lever rule,
// its wheels roll at the start speed. The program's whole start: the example tractor with the
// example semitrailers, in equilibrium for the first 0.5 s with the kingpin load of the lever
// rule worked out by hand from their data sets.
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
#include "tests/vehicle/trailer/TrailerStartModel_TestUtil.h"

#include "core/num/Solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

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
    ASSERT_EQ(build(v), 0) << firstReport();
    double alone[2];
    axleLoads(alone);

    hangTrailer();
    tsm::roadZ = Vehicle.Hitch.t[2]; // the fifth wheel above the flat road at height 0
    tsm::placeSpeed = v;
    tTrailerStartOps ops{tsm::calc, tsm::tireCalc, tsm::settleHeight, tsm::towIn, tsm::place, v, nullptr};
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

    // The tractor's cycle with the trailer's reaction held, after the start's cycles: the body
    // and the fifth wheel keep still in height, and at rest in every direction.
    ASSERT_TRUE(startCycles()) << firstReport();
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

// A combined solve that stops short of its tolerance: the real solve, then its first unknown
// moved by stallShift and the class stallClass returned.
double stallShift = 0;
int stallClass = M_REFAL_Converged;
int stallingSolver(int n, void (*fcn)(const double *, double *, void *), double *x, double *work,
                   int *perm, void *user, double tol)
{
    const int r = m_refal(n, fcn, x, work, perm, user, tol);
    x[0] += stallShift;
    return r == 0 ? stallClass : r;
}

// The tractor with its trailer: a stall within the balance starts the pair, one far above it
// fails the combined start with the solve's phase and the residual reached.
TEST_F(TrailerStartTest, CombinedStartAcceptsAStallOnlyWithinTheBalance)
{
    ASSERT_EQ(iRead2(nullptr, inf, VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/Tractor2Axle",
                     "Vehicle"),
              0);
    InfoSetStr(inf, "PowerTrain.Kind", "Dummy");
    struct tCase {
        int cls;
        double shift;
        bool runs;
    };
    for (const tCase &k : {tCase{M_REFAL_Res1e4, 1e-9, true}, tCase{M_REFAL_Res1, 0.05, false}}) {
        SCOPED_TRACE(k.shift);
        Reports.clear();
        ASSERT_EQ(build(0), 0) << firstReport();
        hangTrailer();
        tsm::roadZ = Vehicle.Hitch.t[2];
        tsm::placeSpeed = 0;
        tTrailerStartOps ops{tsm::calc, tsm::tireCalc, tsm::settleHeight, tsm::towIn, tsm::place, 0, nullptr};
        ASSERT_EQ(trailer_StaticCond_Chain(&ops, 1), 0) << firstReport();
        tCarStartIF carIF;
        Car_StaticCond_TrailerIF(&carIF);
        stallClass = k.cls, stallShift = k.shift;
        trailer_CombinedStart_SetSolver(stallingSolver);
        const int rc = trailer_CombinedStart(&ops, &carIF, 1, nullptr);
        trailer_CombinedStart_SetSolver(nullptr);
        if (k.runs) {
            EXPECT_EQ(rc, 0) << firstReport();
            EXPECT_EQ(tp.SimPhase, TrailerSP_Sim);
            continue;
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(tp.SimPhase, TrailerSP_End);
        const std::string r = firstReport();
        EXPECT_NE(r.find("Calculating equilibrium state for car & trailer (3)"), std::string::npos) << r;
        EXPECT_NE(r.find("failed: the solve stalled at a residual norm of "), std::string::npos) << r;
    }
}

INSTANTIATE_TEST_SUITE_P(StartSpeeds, TrailerStartTest, ::testing::Values(0.0, 30 / 3.6),
                         [](const auto &info) { return info.param == 0 ? "AtRest" : "At30kmh"; });

// ---- the program's start of the examples' pair ----

// The example semitrailers with their test runs' loads, by their data sets: the sprung items
// (box, landing legs, load) with their masses and x, the kingpin and the axle (the two-axle
// trailer's tandem centre: its axles' springs are alike, so they carry alike), x in the trailer
// file's frame. The axles' own masses stand on the tires and load no kingpin.
struct tSemiCase {
    const char *name;           // data set under Data/Trailer
    const char *loadMass, *loadPos, *loadI; // the test run's load
    double xH, xA;              // kingpin, axle [m]
    struct {
        double m, x;            // [kg, m]
    } sprung[3];
};
const tSemiCase SemiCases[] = {
    {"SemiTrailer1Axle", "7000", "4.60 0.0 2.05", "4853 38827 40693", 8.40, 1.90,
     {{2900, 5.00}, {200, 7.00}, {7000, 4.60}}},
    {"SemiTrailer2Axle", "14000", "6.80 0.0 2.05", "9707 206267 210000", 12.00, 4.345,
     {{4420, 6.80}, {250, 10.60}, {14000, 6.80}}},
};

// The example tractor with an example semitrailer and its test run's load, started by the
// vehicle hooks on a straight flat road from the origin at the heading given (along x: 0), on
// the route of its right lane (centre 1.75 m right of the reference line) 250 m along it.
class TrailerProgramFixture : public CarRunFixture {
  protected:
    tTestRoad road;
    tInfo *trailerInf = InfoNew();
    tInfo *savedTrailerInf = SimCore.TrailerInf[0];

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
        InfoDelete(trailerInf);
        SimCore.TrailerInf[0] = savedTrailerInf;
        SimCore.TrailerCount = 0;
        Vehicle_nTrailer = 0;
        Trailer_SetMVSelect(nullptr);
        Trailer_SetMVCarrierCheck(nullptr);
    }

    int startPair(const tSemiCase &c, double v, double headingDeg = 0)
    {
        const int link = road.straight(0, 0, 0, headingDeg, 500, {3.5}, {3.5});
        const int route = link >= 0 ? road.route(link, 1) : -1;
        if (route < 0 || road.finish() != 0) return -100;
        Env.Road = road.road;
        const std::string data = VTX_SOURCE_DIR "/examples/Project/Data/";
        if (iRead2(nullptr, inf, (data + "Vehicle/Tractor2Axle").c_str(), "Vehicle") != 0 ||
            iRead2(nullptr, trailerInf, (data + "Trailer/" + c.name).c_str(), "Trailer") != 0)
            return -101;
        InfoSetStr(inf, "PowerTrain.Kind", "Dummy"); // free wheels: no drag of a power train
        for (auto [k, val] : std::vector<std::pair<std::string, std::string>>{
                 {"Vehicle.StartPos.Type", "Route"},
                 {"Vehicle.StartPos.ObjId", std::to_string(route)},
                 {"Vehicle.StartPos", "250 0"},
                 {"Vehicle.Routing.Type", "Route"},
                 {"Vehicle.Routing.ObjId", std::to_string(route)},
                 {"TrailerLoad.0.mass", c.loadMass},
                 {"TrailerLoad.0.pos", c.loadPos},
                 {"TrailerLoad.0.I", c.loadI}})
            InfoSetStr(tr, k.c_str(), val.c_str());
        SimCore.VhclInf = inf;
        if (env_VehicleStartPos(tr) != 0) return -102;
        Vehicle_Env.GetStartPos = GetStartPos;
        SimCore.TrailerInf[0] = trailerInf;
        SimCore.TrailerCount = 1;
        Vehicle_nTrailer = 1;
        return start(v);
    }
};

class TrailerProgramStartTest
    : public TrailerProgramFixture,
      public ::testing::WithParamInterface<std::tuple<tSemiCase, double>> {};

// Through the program's start (the car's own, the trailer's own, the combined) at rest and at
// 30 km/h: both in phase Sim, the trailer behind the tractor on its lane, its wheels rolling at
// the start speed; then the first 0.5 s without a jump (the accelerations of both bodies below
// 0.05 m/s^2: at speed only the rolling resistance and the air brake them) and the kingpin load
// W (x_G - x_A) / (x_H - x_A) of the sprung items within 0.5 %.
TEST_P(TrailerProgramStartTest, PairStartsInEquilibrium)
{
    const auto [c, v] = GetParam();
    ASSERT_EQ(startPair(c, v), 0) << firstReport();
    const tTrailerData *td = trailer_list[0];
    ASSERT_NE(td, nullptr);
    EXPECT_EQ(Car.SimPhase, (unsigned)CarPhase_Sim);
    EXPECT_EQ(Trailer.SimPhase, TrailerSP_Sim);
    EXPECT_LT(td->Fr1.t_0[0], car.Fr1.t_0[0]);
    EXPECT_NEAR(td->Fr1.t_0[1], -1.75, 0.01);
    for (int j = 0; j < 2; j++) EXPECT_NEAR(td->Hitch.t_0[j], Vehicle.Hitch.t[j], 1e-4) << j;
    EXPECT_NEAR(td->Fr1.r_zyx[2], 0, 1e-6);
    for (int k = 0; k < td->nWheel; k++) {
        const tTireIF &f = td->Tire[k]->IF;
        EXPECT_NEAR(f.vBelt, f.P_v0_W[0], 1e-5) << k;
        EXPECT_NEAR(f.P_v0_W[0], v, 1e-3) << k;
    }
    double moment = 0;
    for (const auto &s : c.sprung) moment += s.m * (s.x - c.xA);
    const double kingpin = BDY_GRAVITY * moment / (c.xH - c.xA);

    double worst = 0;
    for (int i = 0; i < 500; i++) {
        ASSERT_TRUE(run(1));
        for (int j = 0; j < 3; j++)
            worst = std::max({worst, std::fabs(car.Fr1.a_0[j]), std::fabs(td->Fr1.a_0[j]),
                              std::fabs(Trailer.Con.a[j])});
        ASSERT_NEAR(-Vehicle.Hitch.Frc[2], kingpin, 0.005 * kingpin) << i;
    }
    EXPECT_LT(worst, 0.05);
    EXPECT_TRUE(Reports.empty()) << firstReport();
    RecordProperty("StartEvaluations", trailer_StaticCond_nEval());
    RecordProperty("CombinedCarSolves", trailer_CombinedStart_nRamp() + 1);
}

// A pair kept from the last test run (the vehicle not built anew) starts again where the test
// run puts it: the trailer from its design pose, not from where the last run left it, or the
// placement would turn it by the road's heading once more. The road runs at 30 degrees.
TEST_F(TrailerProgramFixture, KeptPairStartsAgainWhereTheTestRunPutsIt)
{
    const tSemiCase &c = SemiCases[0];
    const double heading = 30 * M_PI / 180;
    ASSERT_EQ(startPair(c, 30 / 3.6, 30), 0) << firstReport();
    SimCore.State = SCState_Simulate;
    ASSERT_TRUE(run(300)); // 2.5 m on
    SimCore.VhclReload = 0;
    SimCore.State = SCState_Start;
    ASSERT_EQ(Vhcl_New(), 0) << firstReport();
    ASSERT_EQ(Vhcl_StaticCond_Calc(), 0) << firstReport();
    const tTrailerData *td = trailer_list[0];
    EXPECT_NEAR(car.Fr1.r_zyx[2], heading, 1e-6);
    EXPECT_NEAR(td->Fr1.r_zyx[2], heading, 1e-6);
    for (int j = 0; j < 2; j++) EXPECT_NEAR(td->Hitch.t_0[j], Vehicle.Hitch.t[j], 1e-4) << j;
    // The start point 250 m along the road, on its lane's centre 1.75 m right of it.
    const double x = 250 * std::cos(heading) + 1.75 * std::sin(heading);
    const double y = 250 * std::sin(heading) - 1.75 * std::cos(heading);
    EXPECT_NEAR(car.Fr1.t_0[0], x, 0.01);
    EXPECT_NEAR(car.Fr1.t_0[1], y, 0.01);
    double moment = 0;
    for (const auto &s : c.sprung) moment += s.m * (s.x - c.xA);
    const double kingpin = BDY_GRAVITY * moment / (c.xH - c.xA);
    EXPECT_NEAR(-Vehicle.Hitch.Frc[2], kingpin, 0.005 * kingpin);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TrailerProgramStartTest,
    ::testing::Combine(::testing::ValuesIn(SemiCases), ::testing::Values(0.0, 30 / 3.6)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == 0 ? "AtRest" : "At30kmh");
    });

} // namespace
