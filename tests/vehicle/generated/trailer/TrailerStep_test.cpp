// Tests of a whole trailer step on the real body equations: settling on wheels and kingpin by the
// lever rule (one trailer and a chain), fixed carriers, the wheels at the end of the run, tires in
// parallel, element systems and controllers on the trailer, no allocation.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"
#include "vehicle/Vehicle.h"
#include "vehicle/generated/trailer/TrailerMV.h"
#include "vehicle/susp/Susp_Control.h"
#include "vehicle/tire/TireJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double BodyMass = 2000, CarrierMass = 100, WheelMass = 60; // [kg]
constexpr double xHitch = 5, xAxle = -2.6;                           // body's CoM at x = 0 [m]

// A one-axle semitrailer: its body 5 m behind the kingpin and 2.6 m ahead of the axle, wheels
// of radius 0.31 m ("Dummy" tires, 200 kN/m) on springs of 100 kN/m and dampers of 10 kN s/m.
const char *const File = "FileIdent = Vantorix-Trailer 14\nVehicleModel = Semi_1Axle\n"
                         "Body.mass = 2000\nBody.pos = 0 0 1.2\nBody.I = 1500 9000 9000\n"
                         "Hitch.pos = 5 0 1.1\nHitch2.pos = -4 0 1\n"
                         "Tire.0 = D\nTire.1 = D\n"
                         "WheelCarrier.fl.mass = 100\nWheelCarrier.fl.pos = -2.6 1 0.31\n"
                         "WheelCarrier.fl.I = 5 8 5\n"
                         "WheelCarrier.fr.mass = 100\nWheelCarrier.fr.pos = -2.6 -1 0.31\n"
                         "WheelCarrier.fr.I = 5 8 5\n"
                         "Wheel.fl.mass = 60\nWheel.fl.pos = -2.6 1 0.31\nWheel.fl.I = 4 7 4\n"
                         "Wheel.fr.mass = 60\nWheel.fr.pos = -2.6 -1 0.31\nWheel.fr.I = 4 7 4\n"
                         "SuspF.Kin.0.Kind = Linear\nSuspF.Com.N = 0\n"
                         "SuspF.Kin.0.L.lSpring = 0.5 -1\n"
                         "SuspF.Spring.Kind = Hookean\nSuspF.Spring.l0 = 0.52\n"
                         "SuspF.Spring:\n\t0 0\n\t1 100000\n"
                         "SuspF.Damper.Kind = Newtonian\n"
                         "SuspF.Damp_Push:\n\t0 0\n\t1 10000\n"
                         "SuspF.Damp_Pull:\n\t0 0\n\t1 10000\n"
                         "SuspF.Buffer.Kind = Dummy\nSuspF.Stabi.Kind = Dummy\n"
                         "SuspF.Parasitic.Stiffness.Kind = Dummy\n"
                         "SuspF.Parasitic.Friction.Kind = Dummy\n"
                         "SuspF.Damper.TopMnt.Kind = Dummy\n";

class TrailerStep : public ReportsFixture {
  protected:
    std::string dir;
    tInfo *file = nullptr;
    tInfo *testRun = nullptr;
    int state0 = 0;
    const double dt = 0.001;

    void SetUp() override
    {
        catchReports();
        countErrors();
        DDictInit();
        Model_Init();
        ASSERT_EQ(Tire_Register_Dummy(), 0);
        Susp_KnC_Register();
        Susp_FrcEl_Register();
        Tire_New_Forget();
        std::string tmpl = std::filesystem::temp_directory_path() / "vtxtrstepXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        std::filesystem::create_directories(dir + "/Tire");
        std::ofstream(dir + "/Tire/D") << "FileIdent = Vantorix-Tire-Dummy 1\n";
        SimCore.DataDir = dir.data();
        testRun = InfoNew();
        SimCore.TestRunInf = testRun;
        state0 = SimCore.State;
        Vehicle.Cfg.Mass = 15000;
        Trailer_SetMVSelect(TrailerMV_SetFcns);
        Trailer_SetMVCarrierCheck(TrailerMV_CarrierCheck);
        Trailer_Init();
    }

    void TearDown() override
    {
        Trailer_Delete();
        Trailer_Cleanup();
        Tire_ClearHandles();
        Tire_New_Forget();
        Model_Cleanup();
        InfoDelete(file);
        SimCore.TrailerInf[0] = nullptr;
        InfoDelete(testRun);
        SimCore.TestRunInf = nullptr;
        SimCore.DataDir = nullptr;
        SimCore.State = state0;
        Vehicle_nTrailer = 0;
        Vehicle = tVehicle{};
        Trailer_SetMVSelect(nullptr);
        Trailer_SetMVCarrierCheck(nullptr);
        Trailer_Sensors = tTrailerSensors{};
        Tire_Owner.Trailer_Tire_JobFunc = nullptr;
        DDictUninit();
        releaseReports();
        std::filesystem::remove_all(dir);
    }

    // The trailer of File with extra lines (which override earlier keys), built and held in Sim
    // at its kingpin by a towing unit at rest.
    void build(const std::string &extra)
    {
        Trailer_Delete();
        InfoDelete(file);
        file = InfoNew();
        const std::string text = std::string(File) + extra;
        InfoReadMem(nullptr, file, text.c_str(), (int)text.size());
        SimCore.TrailerInf[0] = file;
        Vehicle_nTrailer = 1;
        ASSERT_EQ(Trailer_New(), 0) << testing::PrintToString(Reports);
        SimCore.State = SCState_Simulate;
        Trailer.SimPhase = TrailerSP_Sim;
        trailer.MV_Kin_Calc(&trailer);
        for (int j = 0; j < 3; j++) Vehicle.Hitch.t[j] = trailer.Hitch.t_0[j];
        vec3::identity(Vehicle.Fr1.Tr2Fr0);
    }
    static int run(int n)
    {
        int rc = 0;
        for (int i = 0; i < n; i++) rc |= Trailer_Calc(0.001);
        return rc;
    }
    static double wheelLoads()
    {
        return trailer.SuspMod[0].TireCont[0].Frc_W[2] + trailer.SuspMod[1].TireCont[0].Frc_W[2];
    }
};

// The tires' forces reach the body equations in the step that computed them: held at its
// kingpin, the trailer comes to rest with its wheels carrying its weight less the kingpin
// load, which the lever rule gives about the axle (the carriers and wheels stand on it).
TEST_F(TrailerStep, ATrailerOnFlatGroundSettlesOnItsWheelsAndKingpin)
{
    build("");
    ASSERT_EQ(run(8000), 0);
    const double g = BDY_GRAVITY;
    const double W = (BodyMass + 2 * (CarrierMass + WheelMass)) * g;
    const double kingpin = Trailer.Hitch.Frc2Tr[2];
    EXPECT_NEAR(wheelLoads(), W - kingpin, 1e-6 * W);
    EXPECT_NEAR(kingpin, BodyMass * g * (0 - xAxle) / (xHitch - xAxle), 5e-3 * kingpin);
    EXPECT_NEAR(trailer.Fr1.a_0[2], 0, 1e-6 * g);
    EXPECT_NEAR(trailer.Fr1.ra_zyx[1], 0, 1e-6);
    // Both sides alike, each spring compressed by what its wheel carries beyond the carrier.
    const tSuspMod &l = trailer.SuspMod[0], &r = trailer.SuspMod[1];
    EXPECT_NEAR(l.TireCont[0].Frc_W[2], r.TireCont[0].Frc_W[2], 1e-6 * W);
    EXPECT_NEAR(l.FrcEl.Spring.Frc_tot, l.TireCont[0].Frc_W[2] - (CarrierMass + WheelMass) * g,
                1e-3 * W);
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// A fixed carrier carries nothing itself while the simulation runs: its wrench goes to the
// body's virtual totals, the torque taken about their point, and its travel takes no force.
// Before the simulation it keeps its wrench.
TEST_F(TrailerStep, AFixedCarrierHandsItsWrenchToTheBody)
{
    build("SuspFL.CarrierFixed = 1\n");
    ASSERT_EQ(run(1), 0);
    tSuspMod &fl = trailer.SuspMod[0], &fr = trailer.SuspMod[1];
    ASSERT_EQ(fl.CarrierFixed, 1);
    // One step by hand: the loads of both carriers put in, the wrench taken.
    const double F[3] = {300, -200, 9000}, M[3] = {40, 0, -25};
    for (int k = 0; k < 2; k++) {
        auto &c = trailer.SuspMod[k].TireCont[0];
        for (int j = 0; j < 3; j++) c.FrcC[j] = F[j], c.TrqC[j] = M[j];
    }
    for (int j = 0; j < 3; j++) trailer.Virtual.FrcTot_1[j] = trailer.Virtual.TrqTot_1[j] = 0;
    trailer.Virtual.Frc.pos[0] = 1, trailer.Virtual.Frc.pos[1] = 0.5, trailer.Virtual.Frc.pos[2] = 2;
    for (tSuspMod *m : {&fl, &fr}) m->GenFrc0 = 1234;
    trailer_CarrierWrench(&trailer, 1);

    // The wheel stands (no gyroscopic torque), no brake, bearing or external torque: the
    // carrier's wrench is the tire's, turned into Fr1.
    double F1[3], M1[3], p[3], rxF[3];
    for (int j = 0; j < 3; j++) {
        F1[j] = fl.Tr2Fr1[j][0] * F[0] + fl.Tr2Fr1[j][1] * F[1] + fl.Tr2Fr1[j][2] * F[2];
        M1[j] = fl.Tr2Fr1[j][0] * M[0] + fl.Tr2Fr1[j][1] * M[1] + fl.Tr2Fr1[j][2] * M[2];
        p[j] = fl.CoM_Design_1[j] + fl.dCoM_1[j] - trailer.Virtual.Frc.pos[j];
    }
    vec3::cross(rxF, p, F1);
    for (int j = 0; j < 3; j++) {
        EXPECT_NEAR(trailer.Virtual.FrcTot_1[j], F1[j], 1e-9) << j;
        EXPECT_NEAR(trailer.Virtual.TrqTot_1[j], M1[j] + rxF[j], 1e-9) << j;
        EXPECT_EQ(fl.Frc2C_2[j], 0.0) << j;
        EXPECT_EQ(fl.Trq2C_2[j], 0.0) << j;
        EXPECT_EQ(fr.Frc2C_2[j], F[j]) << "the free carrier keeps its loads " << j;
    }
    EXPECT_GT(std::fabs(rxF[0]) + std::fabs(rxF[1]), 1000) << "the lever counts";
    EXPECT_EQ(fl.GenFrc0, 0.0);
    EXPECT_EQ(fr.GenFrc0, 1234);

    // Outside Simulate the fixed carrier takes its loads like any other.
    for (int j = 0; j < 3; j++) trailer.Virtual.FrcTot_1[j] = 0;
    trailer_CarrierWrench(&trailer, 0);
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(fl.Frc2C_2[j], F[j]) << j;
        EXPECT_EQ(trailer.Virtual.FrcTot_1[j], 0.0) << j;
    }
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// A fixed carrier is part of the body: standing still, the trailer's wheels and kingpin carry
// its whole weight, the fixed carriers' and wheels' included, and a fixed travel takes no
// acceleration; with one carrier fixed and with both (the kingpin load by the lever rule then,
// the carriers standing on the axle).
TEST_F(TrailerStep, AFixedCarrierLoadsTheBodyWithItsWeight)
{
    const double g = BDY_GRAVITY;
    const double W = (BodyMass + 2 * (CarrierMass + WheelMass)) * g;
    const struct {
        const char *fixed;
        bool both;
    } cases[] = {{"SuspFL.CarrierFixed = 1\n", false},
                 {"SuspFL.CarrierFixed = 1\nSuspFR.CarrierFixed = 1\n", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixed);
        build(c.fixed);
        ASSERT_EQ(run(16000), 0); // the tires alone damp the fixed carriers
        const double kingpin = Trailer.Hitch.Frc2Tr[2];
        EXPECT_NEAR(wheelLoads() + kingpin, W, 1e-6 * W);
        EXPECT_NEAR(trailer.Fr1.a_0[2], 0, 1e-6 * g);
        for (int k = 0; k < 2; k++) {
            const tSuspMod &m = trailer.SuspMod[k];
            if (!m.CarrierFixed) continue;
            EXPECT_NEAR(m.q0pp, 0, 1e-9 * g) << k;
            EXPECT_EQ(m.q0, 0.0) << k;
        }
        if (c.both) {
            EXPECT_NEAR(kingpin, BodyMass * g * (0 - xAxle) / (xHitch - xAxle), 5e-3 * kingpin);
            EXPECT_NEAR(trailer.SuspMod[0].TireCont[0].Frc_W[2],
                        trailer.SuspMod[1].TireCont[0].Frc_W[2], 1e-6 * W);
        }
    }
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// At the end of the run the body is brought to rest and every wheel's speed is led to the
// body's by a controller of its own, the body's deceleration times the wheels' inertia given
// beforehand: a wheel that rolls with the body goes on rolling with it, whatever another wheel
// (here one standing still) asks of its own controller, and both stop with the body.
TEST_F(TrailerStep, AtTheEndEachWheelFollowsTheBodyToRestOnItsOwnController)
{
    build("PowerTrain.GetIdle.p = 400\nPowerTrain.GetIdle.i = 2000\n");
    const double v = 5, r = 0.31; // body speed [m/s], the Dummy's rolling radius [m]
    for (double *w : {trailer.Fr1.v_0, trailer.Fr1.v_1}) w[0] = v;
    trailer.WheelAuxRec[0].rotv = v / r;
    trailer.WheelAuxRec[1].rotv = 0;
    for (int k = 0; k < 2; k++) trailer.Tire[k]->IF.rBelt_eff = r;
    SimCore.State = SCState_EndIdleGet;
    trailer_trailer2Trailer(&Trailer, &trailer, dt); // the wheels' speeds as the last step left them
    double dev0 = 0;    // largest deviation of the rolling wheel from the body [m/s]
    double gap1 = 1e9;  // the standing wheel's gap after 1 s [m/s]
    for (int n = 0; n < 3000; n++) {
        ASSERT_EQ(Trailer_Calc(dt), 0);
        const double body = trailer.Fr1.v_1[0];
        dev0 = std::max(dev0, std::fabs(Trailer.Wheel[0].v - body));
        if (n == 999) gap1 = std::fabs(Trailer.Wheel[1].v - body);
    }
    EXPECT_EQ(Trailer.SimPhase, TrailerSP_EndIdleGet);
    EXPECT_LT(dev0, 0.05);
    EXPECT_LT(gap1, 0.05);
    EXPECT_EQ(trailer.Fr1.v_1[0], 0.0) << "the body has come to rest";
    for (int k = 0; k < 2; k++) EXPECT_NEAR(Trailer.Wheel[k].v, 0, 0.01) << k;
    // The carriers move with the body.
    EXPECT_EQ(trailer.SuspMod[0].C.v_0[0], trailer.ConBdy1Pnt.v_0[0]);
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// The reset at the end of the run clears all motion in one step while every position stays:
// the body and its centres of mass, the carriers (their motion, wrenches and what they hand to
// the outputs), the wheels' spin and the tires' speeds; with twin tires on a rolling, pitching
// trailer whose carriers move on their springs.
TEST_F(TrailerStep, TheResetStopsBodyCarriersWheelsAndTiresWhereTheyStand)
{
    build("AxleF.TwinTiresOn = 1\n");
    const double v = 5, r = 0.31; // body speed [m/s], the Dummy's rolling radius [m]
    for (double *w : {trailer.Fr1.v_0, trailer.Fr1.v_1}) w[0] = v;
    trailer.Fr1.rv_zyx[1] = 0.2;
    for (int k = 0; k < 2; k++) trailer.WheelAuxRec[k].rotv = v / r;
    ASSERT_EQ(run(30), 0);
    const tSuspMod &fl = trailer.SuspMod[0];
    ASSERT_GT(vec3::norm(fl.C.v_0), 0.5) << "the carriers move before the reset";
    ASSERT_GT(std::fabs(fl.q0p), 1e-3);
    ASSERT_GT(std::fabs(Trailer.Wheel[0].WheelSpd), 1);
    ASSERT_GT(vec3::norm(Trailer.Con.a), 0.1);

    const tTrailer before = Trailer;
    SimCore.State = SCState_EndIdleSet;
    ASSERT_EQ(Trailer_Calc(dt), 0);
    EXPECT_EQ(Trailer.SimPhase, TrailerSP_EndIdleSet);
    auto zero = [](const double *x, const char *what) {
        for (int j = 0; j < 3; j++) EXPECT_EQ(x[j], 0.0) << what << " " << j;
    };
    auto same = [](const double *x, const double *y, const char *what) {
        for (int j = 0; j < 3; j++) EXPECT_EQ(x[j], y[j]) << what << " " << j;
    };
    zero(Trailer.Fr1.v, "body velocity");
    zero(Trailer.Con.v, "centre of mass velocity");
    zero(Trailer.Con.a, "centre of mass acceleration");
    zero(Trailer.v_1, "centre of mass velocity, Fr1");
    same(Trailer.Fr1.t, before.Fr1.t, "body position");
    // The centre of mass where the body stands now (the last step published it where the body
    // stood before its integration).
    double com[3];
    vec3::matVec(com, trailer.Fr1.Tr2Fr0, trailer.ConBdy1.pos);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(Trailer.Con.t[j], Trailer.Fr1.t[j] + com[j], 1e-12);
    for (int k = 0; k < Trailer_nWheelMax; k++) {
        SCOPED_TRACE(k);
        const tSuspMod &m = trailer.SuspMod[k];
        for (const double *x : {m.C.v_0, m.C.a_0, m.C.omega_0, m.C.alpha_0, m.C.v_1, m.C.a_1,
                                m.C.omega_1, m.Frc2C_2, m.Trq2C_2})
            zero(x, "carrier motion and wrench");
        EXPECT_EQ(m.q0p, 0.0);
        EXPECT_EQ(m.q0pp, 0.0);
        for (int t = 0; t < 2; t++) {
            zero(m.TireCont[t].P_v01_W, "wheel-centre velocity");
            zero(m.TireCont[t].Frc_W, "tire force");
            EXPECT_EQ(m.TireCont[t].Trq_T2W, 0.0);
        }
        EXPECT_EQ(trailer.WheelAuxRec[k].rotv, 0.0);
        EXPECT_EQ(trailer.TireSlot[k].IF.Rim_rotv, 0.0);
        EXPECT_EQ(trailer.TireSlotTwin[k].IF.Rim_rotv, 0.0);
        const tTrailerWheelOut &o = Trailer.Wheel[k];
        for (double x : {o.vx, o.vy, o.vz, o.WheelSpd, o.v, o.Fz}) EXPECT_EQ(x, 0.0);
        zero(Trailer.Carrier[k].a_0, "carrier acceleration out");
        same(Trailer.Carrier[k].t, before.Carrier[k].t, "carrier position");
    }
    EXPECT_EQ(Trailer.TwinWheel[0].WheelSpd, 0.0);
    EXPECT_EQ(Trailer.TwinWheel[0].Fz, 0.0);
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// What a user plots follows what moves it: each tire's and twin tire's road friction, the twin
// wheel's angle, the side slip of the centre of mass (SSAngle), each carrier's velocity and
// angular velocity in its own axes (also in its frame for the sensors); on a trailer that rolls
// with a side slip, pitches and turns, twin tires in front.
TEST_F(TrailerStep, TheOutputsFollowWhatMovesThem)
{
    build("AxleF.TwinTiresOn = 1\n");
    const double v = 5, vy = 1, r = 0.31; // body speed and side speed [m/s], rolling radius [m]
    trailer.Fr1.v_0[0] = v, trailer.Fr1.v_0[1] = vy;
    trailer.Fr1.rv_zyx[1] = 0.2, trailer.Fr1.rv_zyx[2] = 0.1;
    for (int k = 0; k < 2; k++) trailer.WheelAuxRec[k].rotv = v / r;
    // The towing unit's hitch goes along at the trailer's speed.
    Vehicle.Hitch.v[0] = v, Vehicle.Hitch.v[1] = vy;
    for (int n = 0; n < 20; n++) {
        ASSERT_EQ(Trailer_Calc(dt), 0);
        for (int j = 0; j < 2; j++) Vehicle.Hitch.t[j] += Vehicle.Hitch.v[j] * dt;
    }
    EXPECT_NEAR(Trailer.SSAngle, std::atan2(vy, v), 0.05) << "the centre of mass slips sideways";
    EXPECT_EQ(Trailer.SSAngle, Trailer.SideSlipAngle);
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        EXPECT_GT(trailer.Tire[k]->IF.muRoad, 0);
        EXPECT_EQ(Trailer.Wheel[k].muRoad, trailer.Tire[k]->IF.muRoad);
        EXPECT_GT(trailer.TireTwin[k]->IF.muRoad, 0);
        EXPECT_EQ(Trailer.TwinWheel[k].muRoad, trailer.TireTwin[k]->IF.muRoad);
        EXPECT_GT(Trailer.Wheel[k].rot, 0.1);
        EXPECT_EQ(Trailer.TwinWheel[k].rot, Trailer.Wheel[k].rot) << "one wheel, one angle";
        const tFrameMotion &c = trailer.SuspMod[k].C;
        double v1[3], w1[3];
        vec3::matTVec(v1, c.Tr2Fr0, c.v_0);
        vec3::matTVec(w1, c.Tr2Fr0, c.omega_0);
        EXPECT_GT(vec3::norm(v1), 1);
        EXPECT_GT(vec3::norm(w1), 0.02);
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(c.v_1[j], v1[j], 1e-12) << j;
            EXPECT_NEAR(c.omega_1[j], w1[j], 1e-12) << j;
            EXPECT_EQ(trailer.CarrierFrameOut[k].v_1[j], c.v_1[j]) << j;
            EXPECT_EQ(trailer.CarrierFrameOut[k].omega_1[j], c.omega_1[j]) << j;
        }
    }
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// A direct write of a tire's friction quantity ("Tr.muRoad<wheel>", "Tr.muRoadTwin<wheel>")
// replaces the road's friction for that tire alone, and the quantity shows what it ran on.
TEST_F(TrailerStep, ADirectWriteOfATiresFrictionQuantityOverridesTheRoads)
{
    build("AxleF.TwinTiresOn = 1\n");
    DVA_SetDeltaT(dt);
    DVA_SetTime(1.0, 1);
    ASSERT_EQ(run(1), 0);
    const double mu0 = Trailer.Wheel[1].muRoad;
    EXPECT_GT(mu0, 0);
    ASSERT_EQ(DVA_WriteRequest("Tr.muRoadFL", DVAMode_Value, 2, 0, 0, 0.3, nullptr), 0);
    ASSERT_EQ(DVA_WriteRequest("Tr.muRoadTwinFR", DVAMode_Value, 2, 0, 0, 0.4, nullptr), 0);
    DVA_SetTime(1.001, 2);
    ASSERT_EQ(run(1), 0);
    EXPECT_EQ(trailer.Tire[0]->IF.muRoad, 0.3);
    EXPECT_EQ(Trailer.Wheel[0].muRoad, 0.3);
    EXPECT_EQ(Trailer.TwinWheel[1].muRoad, 0.4);
    EXPECT_EQ(Trailer.Wheel[1].muRoad, mu0) << "the other tires run on the road's";
    EXPECT_EQ(Trailer.TwinWheel[0].muRoad, mu0);
    DVA_ReleaseQuant("*");
    DVA_SetTime(0, 0);
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// Loads put on in the cycle move the centres of mass the outputs and the sensors follow: the
// body sum takes the load's mass at its place, the whole trailer as well, and the centre of
// mass's position rides on the frame; taken off, the composites are those of the set-up.
TEST_F(TrailerStep, LoadsPutOnInTheCycleMoveTheCentresOfMass)
{
    build("");
    const tBdy con0 = trailer.ConBdy1, gen0 = trailer.GenBdy1;
    const double mL = 1000, xL = 2, zL = 1.5; // load [kg] and its place [m]
    trailer.HasLoads = 1;
    Trailer.Load[0] = tTrailerLoad{mL, xL, 0, zL};
    ASSERT_EQ(run(1), 0);
    const tBdy &con = trailer.ConBdy1, &gen = trailer.GenBdy1;
    EXPECT_NEAR(con.mass, con0.mass + mL, 1e-9);
    EXPECT_NEAR(con.pos[0], (con0.mass * con0.pos[0] + mL * xL) / (con0.mass + mL), 1e-9);
    EXPECT_NEAR(con.pos[2], (con0.mass * con0.pos[2] + mL * zL) / (con0.mass + mL), 1e-9);
    EXPECT_NEAR(gen.mass, gen0.mass + mL, 1e-9);
    EXPECT_NEAR(gen.pos[0], (gen0.mass * gen0.pos[0] + mL * xL) / (gen0.mass + mL), 1e-9);
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(trailer.ConBdy1Sensor.pos[j], con.pos[j]) << "the sensor rides on it " << j;
        EXPECT_EQ(trailer.GenBdy1Sensor.pos[j], gen.pos[j]) << j;
    }
    double p[3];
    vec3::matVec(p, trailer.Fr1.Tr2Fr0, con.pos);
    // (published before the frame's integration in the step: within one step's motion)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(Trailer.Con.t[j], trailer.Fr1.t_0[j] + p[j], 1e-4);
    Trailer.Load[0] = tTrailerLoad{};
    ASSERT_EQ(run(1), 0);
    EXPECT_EQ(con.mass, con0.mass);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(con.pos[j], con0.pos[j], 1e-12) << j;
    EXPECT_NEAR(gen.mass, gen0.mass, 1e-9);
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// Tires computed as parallel jobs, all started before the first wait, give the wheel forces
// they give inline, bit for bit, single and twin tires alike, while the trailer rocks on its
// springs from a rolled and lifted start.
TEST_F(TrailerStep, TiresInParallelGiveTheWheelForcesTheyGiveInline)
{
    auto forces = [&](const std::string &extra, bool jobs) {
        std::vector<double> f;
        build(extra);
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(trailer.Tire[k]->Job != nullptr, jobs) << extra;
            if (trailer_HasTwinTires(&trailer, k)) {
                EXPECT_EQ(trailer.TireTwin[k]->Job != nullptr, jobs) << extra;
            }
        }
        trailer.Fr1.r_zyx[0] = 0.02, trailer.Fr1.t_0[2] = 0.01;
        for (int n = 0; n < 400; n++) {
            EXPECT_EQ(Trailer_Calc(dt), 0);
            for (int k = 0; k < 2; k++)
                for (int t = 0; t < 2; t++)
                    for (int j = 0; j < 3; j++) f.push_back(trailer.SuspMod[k].TireCont[t].Frc_W[j]);
            f.push_back(trailer.Fr1.a_0[2]);
        }
        return f;
    };
    for (const char *axle : {"", "AxleF.TwinTiresOn = 1\n"}) {
        const std::vector<double> in = forces(std::string(axle) + "Tire.Parallelization = 0\n", false);
        const std::vector<double> par = forces(std::string(axle) + "Tire.Parallelization = 1\n", true);
        ASSERT_EQ(in.size(), par.size());
        size_t differ = 0;
        for (size_t i = 0; i < in.size(); i++) differ += std::memcmp(&in[i], &par[i], sizeof(double)) != 0;
        EXPECT_EQ(differ, 0u) << axle;
        EXPECT_GT(*std::max_element(in.begin(), in.end()), 1000) << "the tires carry the trailer";
    }
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// Three trailers in a chain, each hung on the rear coupling of the one before (1.4 m behind its
// axle): the last carries its own body by the lever rule, each before it its body less what the
// load on its rear coupling takes off its kingpin about the axle; all wheels and the front
// kingpin carry the whole chain.
TEST_F(TrailerStep, AChainOfThreeSettlesEachOnTheRearCouplingBefore)
{
    build("Hitch2.pos = -4 0 1.1\n");
    for (int i = 1; i < 3; i++) {
        SimCore.TrailerInf[i] = file;
        Vehicle_nTrailer = i + 1;
    }
    ASSERT_EQ(Trailer_New(), 0) << testing::PrintToString(Reports);
    for (int i = 0; i < 3; i++) {
        tTrailerData &td = *trailer_list[i];
        Trailer_List[i]->SimPhase = TrailerSP_Sim;
        // Each kingpin on the rear coupling of the trailer before.
        td.Fr1.t_0[0] = -9.0 * i;
        td.MV_Kin_Calc(&td);
    }
    ASSERT_EQ(run(8000), 0);
    const double g = BDY_GRAVITY;
    const double m = BodyMass + 2 * (CarrierMass + WheelMass);
    double wheels = 0;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 2; k++) wheels += trailer_list[i]->SuspMod[k].TireCont[0].Frc_W[2];
    EXPECT_NEAR(wheels + Trailer_List[0]->Hitch.Frc2Tr[2], 3 * m * g, 1e-6 * m * g);
    const double single = BodyMass * g * (0 - xAxle) / (xHitch - xAxle);
    const double lever2 = xAxle - (-4.0), arm = xHitch - xAxle;
    EXPECT_NEAR(Trailer_List[2]->Hitch.Frc2Tr[2], single, 5e-3 * single);
    for (int i = 1; i >= 0; i--) {
        // The load the trailer behind puts on the rear coupling, as it found it.
        const double behind = Trailer_List[i + 1]->Hitch.Frc2Tr[2];
        EXPECT_NEAR(-Trailer_List[i]->Hitch2.Frc2Tr[2], behind, 1e-6 * single) << i;
        // Within 1 %: the first trailer pitches by 1 degree, which moves its centre of mass
        // 16 mm along the lever.
        EXPECT_NEAR(Trailer_List[i]->Hitch.Frc2Tr[2], single - behind * lever2 / arm,
                    1e-2 * single)
            << i;
    }
    for (int i = 0; i < 3; i++) EXPECT_NEAR(trailer_list[i]->Fr1.a_0[2], 0, 1e-6 * g) << i;
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// The springs computed by the vehicle-wide spring system, or by the force system that includes
// them, settle the trailer as its wheels' own springs do: same spring forces, same wheel loads.
TEST_F(TrailerStep, ElementSystemsTakeOverTheWheelsSpringsAlike)
{
    struct Case {
        const char *lines;
        const char *what;
        char system; // the system that computes the springs: 'S' spring, 'F' force, else none
    } const cases[] = {
        {"", "each wheel's own spring", '-'},
        {"Susp.SpringSystem.Kind = Hookean\nSusp.SpringSystem.TimeInvariant = 1\n",
         "the spring system", 'S'},
        {"Susp.FrcSystem.Kind = Hookean\nSusp.FrcSystem.TimeInvariant = 1\n"
         "Susp.FrcSystem.SpringIncluded = 1\nSusp.FrcSystem.DamperIncluded = 0\n"
         "Susp.FrcSystem.BufferIncluded = 0\nSusp.FrcSystem.StabiIncluded = 0\n"
         "Susp.FrcSystem.ParasiticsIncluded = 0\n",
         "the force system", 'F'},
    };
    double spring0 = 0, load0 = 0;
    for (const Case &c : cases) {
        build(c.lines);
        EXPECT_EQ(trailer.SpringSystem.Bufs.Active != 0, c.system == 'S') << c.what;
        EXPECT_EQ(trailer.FrcSystem.Bufs.Active != 0, c.system == 'F') << c.what;
        ASSERT_EQ(run(8000), 0) << c.what;
        const double spring = trailer.SuspMod[0].FrcEl.Spring.Frc_tot, load = wheelLoads();
        if (&c == &cases[0]) {
            spring0 = spring, load0 = load;
            EXPECT_GT(spring, 1000);
        }
        EXPECT_NEAR(spring, spring0, 1e-9 * spring0) << c.what;
        EXPECT_NEAR(load, load0, 1e-9 * load0) << c.what;
        EXPECT_NEAR(trailer.Fr1.a_0[2], 0, 1e-6 * BDY_GRAVITY) << c.what;
    }
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// A suspension controller on the trailer ("Dummy", the springs connected to it) is set up for
// the trailer's wheels and runs from Sim on with the trailer body's motion and the lengths of
// the trailer's springs; before Sim it is not called.
TEST_F(TrailerStep, SuspensionControllersRunOnTheTrailerFromSimOn)
{
    build("SuspControl.Spring.CtrlNo = 1\nSuspControl.1.Kind = Dummy\n");
    const tSuspControl &c = trailer.SuspControl[1];
    ASSERT_NE(c.Desc.Calc, nullptr);
    EXPECT_EQ(c.CfgIF.VehicleClassId, VhclClass_Trailer);
    EXPECT_EQ(c.CfgIF.VhclNo, 0);
    EXPECT_EQ(c.CfgIF.nWheels, 2);
    EXPECT_STREQ(c.QuantPrefix, "Tr.SuspControl.1");
    EXPECT_EQ(trailer.SuspControl[0].Desc.Calc, nullptr) << "an empty slot";

    trailer.Fr1.t_0[0] = 0.25;
    Trailer.SimPhase = TrailerSP_PrepWhlRoad;
    ASSERT_EQ(run(1), 0);
    EXPECT_EQ(c.IF.Vhcl_Fr1.t_0[0], 0.0) << "not called before Sim";
    Trailer.SimPhase = TrailerSP_Sim;
    ASSERT_EQ(run(1), 0);
    EXPECT_NEAR(c.IF.Vhcl_Fr1.t_0[0], trailer.Fr1.t_0[0] - trailer.Fr1.v_0[0] * dt, 1e-12);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(c.IF.lSpring[k], trailer.SuspMod[k].FrcEl.Spring.l) << k;
        EXPECT_GT(c.IF.lSpring[k], 0.4) << k;
    }
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// A verbosity above 3 prints the trailer's state and its body equations into the log after
// every step in Sim, with the values of that step; at 3, or before Sim, the step logs nothing.
TEST_F(TrailerStep, AVerbosityAbove3PrintsEachStepInSim)
{
    build("");
    ASSERT_EQ(run(500), 0);
    const int verbose0 = SimCore.Verbose;
    auto infoLines = [&](int verbose, int phase) {
        SimCore.Verbose = verbose;
        Trailer.SimPhase = phase;
        LogCatch::start();
        EXPECT_EQ(run(1), 0);
        std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
        LogOutputHook = countingHook;
        for (std::string &l : lines) l.erase(0, l.find_first_not_of('\t'));
        return lines;
    };
    EXPECT_TRUE(infoLines(3, TrailerSP_Sim).empty());
    EXPECT_TRUE(infoLines(4, TrailerSP_PrepWhlRoad).empty());
    const std::vector<std::string> lines = infoLines(4, TrailerSP_Sim);
    SimCore.Verbose = verbose0;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "*** Trailer: \n");
    EXPECT_EQ(lines.back(), "\n");
    auto has = [&](const std::string &line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    char want[256];
    const tFrameMotion &f = trailer.Fr1;
    snprintf(want, sizeof want, "Fr1      tz: %12.4f m   %12.4f m/s    %12.4f m/s^2\n", f.t_0[2],
             f.v_0[2], f.a_0[2]);
    EXPECT_TRUE(has(want)) << want;
    const double *F = trailer.Hitch.Frc2Tr_0;
    EXPECT_GT(F[2], 1000) << "the kingpin carries the trailer's front";
    snprintf(want, sizeof want, "      Frc_0:  %12.4f N   %12.4f N    %12.4f N\n", F[0], F[1], F[2]);
    EXPECT_TRUE(has(want)) << want;
    snprintf(want, sizeof want, "WheelRo      Fx: %12.4f N  %12.4f N  \n",
             trailer.SuspMod[0].TireCont[0].Frc_W[0], trailer.SuspMod[1].TireCont[0].Frc_W[0]);
    EXPECT_TRUE(has(want)) << want;
    snprintf(want, sizeof want, "             Fz: %12.4f N  %12.4f N  \n",
             trailer.SuspMod[0].TireCont[0].Frc_W[2], trailer.SuspMod[1].TireCont[0].Frc_W[2]);
    EXPECT_TRUE(has(want)) << want;
    // The equations follow the state: title and one row per coordinate (body and two travels).
    const auto eq = std::find(lines.begin(), lines.end(), "Trailer: A * qpp = B:\n");
    ASSERT_NE(eq, lines.end());
    EXPECT_EQ(eq[1].substr(0, 4), " 0: ");
    EXPECT_EQ(eq[8].substr(0, 4), " 7: ");
    EXPECT_EQ(eq[9], "\n");
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// The whole step allocates nothing: in Sim with tires inline and as jobs, with a fixed carrier
// held, and at the end.
TEST_F(TrailerStep, TheStepAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    for (const char *par : {"Tire.Parallelization = 0\n", "Tire.Parallelization = 1\n",
                            "SuspFL.CarrierFixed = 1\n"}) {
        build(std::string(par) + "AxleF.TwinTiresOn = 1\n");
        run(2); // the tires' first step in Sim runs inline
        TestAllocs = 0;
        TestCountAllocs = true;
        run(50);
        SimCore.State = SCState_EndIdleGet;
        run(20);
        TestCountAllocs = false;
        EXPECT_EQ(TestAllocs, 0) << par;
    }
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

} // namespace
