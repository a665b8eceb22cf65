// Tests of the car's suspension over its wheel slots: a quarter car's static spring force
// through the generalised force, the carrier wrench from the tire loads at the wheel centre,
// the wheel spin with tire, drive and brake torque, the carrier motion that the steering
// prescribes, the loads the carrier's wrench puts on the steering and on the opposite wheel's
// travel, the external carrier wrench, fixed carriers, the power the elements take and the
// energy the spring stores, the parasitic stiffness's start substitute, the refusal of kinds
// nobody built, a second set-up after Delete, and cycles that allocate nothing. Values are
// worked out by hand or by finite differences of the kinematics.
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Car_Susp_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/SuspOutsideKind_TestUtil.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_Control.h"
#include "vehicle/susp/Vhcl_SuspExtFrcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double Eps = 1e-9;

class CarSuspTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        Model_Init();
        ASSERT_EQ(Susp_KnC_Register(), 0);
        ASSERT_EQ(Susp_FrcEl_Register(), 0);
        CarModel_Clear();
        car.nWheels = 4;
        for (int j = 0; j < 4; j++) {
            tSuspMod &m = car.SuspMod[j];
            m.iTire = j;
            m.Wheel.I[1][1] = 1.2;
            for (int k = 0; k < 3; k++) m.C.Tr2Fr0[k][k] = 1.0;
        }
        inf = InfoNew();
        dataSet();
    }
    void TearDown() override
    {
        Car_Susp_Delete();
        CarModel_Clear();
        InfoDelete(inf);
        Model_Cleanup();
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }

    void set(const std::string &key, const char *value)
    {
        ASSERT_EQ(InfoSetStr(inf, key.c_str(), value), 0) << key;
    }

    // Two axles as the default vehicle has them: linear kinematics (the front steered, the
    // rear with the opposite compression as second input), the spring system "Hookean" with
    // a spring of 24000 N/m and l0 = 0.1 m, and "Dummy" for every other element.
    void dataSet()
    {
        set("Susp.SpringSystem.Kind", "Hookean");
        for (const char *s :
             {"Susp.DamperSystem.Kind", "Susp.BufferSystem.Kind", "Susp.StabiSystem.Kind"})
            set(s, "Dummy");
        for (const std::string pre : {"SuspF", "SuspR"}) {
            const bool front = pre == "SuspF";
            set(pre + ".Kin.N", "1");
            set(pre + ".Kin.0.Kind", "Linear2D");
            set(pre + ".Kin.0.L.tz", "0 1 0");
            set(pre + ".Kin.0.L.rx", "0.01 0 0");
            set(pre + ".Kin.0.L.rz", front ? "0.003 0.035 5" : "0.003 0.035 0");
            for (const char *l : {"lSpring", "lDamp", "lBuf", "lStabi"})
                set(pre + ".Kin.0.L." + l, "0.15 -1.0 0.0");
            set(pre + ".Com.N", "0");
            const char *table[] = {"0.0\t0.0", "1.0\t24000.0", nullptr};
            ASSERT_EQ(InfoSetTxt(inf, (pre + ".Spring").c_str(), table), 0);
            set(pre + ".Spring.l0", "0.1");
            set(pre + ".Spring.Kind", "Hookean");
            for (const char *e :
                 {".Damper.Kind", ".Buffer.Kind", ".Stabi.Kind", ".Parasitic.Stiffness.Kind",
                  ".Parasitic.Friction.Kind", ".Damper.TopMnt.Kind"})
                set(pre + e, "Dummy");
        }
    }

    void build()
    {
        ASSERT_EQ(Car_Susp_NewPre(inf, 0), 0);
        ASSERT_EQ(Car_Susp_NewPost(inf), 0);
    }

    // One cycle of the suspension's steps in the car cycle's order (the body equations and
    // the tires left out: the tests set what they would give).
    static void cycle(double dt)
    {
        ASSERT_EQ(Car_Susp_KnC_Calc(dt), 0);
        Car_SuspExtFrcs_CalcPre();
        Car_SuspExtFrcs_CalcPost(dt);
        ASSERT_EQ(Car_SuspControl_Calc(dt), 0);
        Car_Susp_FrcEl_Calc(dt);
        Car_Susp_Frc2Car();
        Car_Susp_GenFrcs_Calc(dt);
    }

    tInfo *inf = nullptr;
};

// The static spring force through the generalised force equals F(l0 - l) * dl/dq0 by hand,
// l from the kinematics; on the rear axle the opposite wheel's compression moves the spring
// too, and by virtual work its force then acts on this wheel's q0 as well.
TEST_F(CarSuspTest, QuarterCarSpringForceThroughTheGeneralisedForce)
{
    struct Case {
        const char *name;
        const char *system;   // spring system kind
        const char *spring;   // characteristic (every spring)
        const char *lSpringF; // front and rear kinematics of the spring length
        const char *lSpringR;
        double q0[4];
        double want[4]; // generalised force on q0 per slot [N]
    };
    // Table 0..1 m -> 0..24000 N: F = 24000 (0.1 - l).
    const Case cases[] = {
        {"design position: the spring stretched by 0.05 m pulls",
         "Hookean",
         nullptr,
         "0.15 -1.0 0.0",
         "0.15 -1.0 0.0",
         {0, 0, 0, 0},
         {1200, 1200, 1200, 1200}},
        // l = 0.07 m: F = 720 N pushes, the wheel is pushed back down.
        {"compressed by 0.08 m",
         "Hookean",
         nullptr,
         "0.15 -1.0 0.0",
         "0.15 -1.0 0.0",
         {0.08, 0.08, 0, 0},
         {-720, -720, 1200, 1200}},
        // Own springs of 30000 N/m behind a lever of 0.7: l = 0.25 - 0.7 q0 = 0.18 m,
        // F = 30000 (0.1 - 0.18) = -2400 N, Q = -2400 * -0.7.
        {"own springs behind a lever",
         "NotUsed",
         "30000",
         "0.25 -0.7 0.0",
         "0.25 -0.7 0.0",
         {0.1, 0.1, 0.1, 0.1},
         {1680, 1680, 1680, 1680}},
        // Rear: l2 = 0.15 - 0.05 + 0.3 * 0.02 = 0.106 (F2 = -144 N),
        //       l3 = 0.15 - 0.02 + 0.3 * 0.05 = 0.145 (F3 = -1080 N);
        // Q2 = 144 + 0.3 F3 = -180, Q3 = 1080 + 0.3 F2 = 1036.8.
        {"rear springs coupled through the opposite compression",
         "Hookean",
         nullptr,
         "0.15 -1.0 0.0",
         "0.15 -1.0 0.3",
         {0, 0, 0.05, 0.02},
         {1200, 1200, -180, 1036.8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set("Susp.SpringSystem.Kind", c.system);
        if (c.spring != nullptr)
            for (const char *k : {"SuspF.Spring", "SuspR.Spring"}) set(k, c.spring);
        for (const char *l : {"lSpring", "lDamp", "lBuf", "lStabi"}) {
            set(std::string("SuspF.Kin.0.L.") + l, c.lSpringF);
            set(std::string("SuspR.Kin.0.L.") + l, c.lSpringR);
        }
        build();
        for (int j = 0; j < 4; j++) car.SuspMod[j].q0 = c.q0[j];
        cycle(0.001);
        for (int j = 0; j < 4; j++)
            EXPECT_NEAR(car.SuspMod[j].GenFrc0, c.want[j], 1e-9) << "slot " << j;
        Car_Susp_Delete();
        InfoDelete(inf);
        inf = InfoNew();
        dataSet();
    }
}

// The tire calls leave the tires' loads in carrier axes at the carrier's reference point: the
// resultant on the carrier is their sum (main and twin tire) whatever the carrier's attitude,
// and a turning carrier also takes the spinning wheel's gyroscopic reaction I w (w2z, 0, -w2x)
// with w2 the carrier's angular velocity in its own axes.
TEST_F(CarSuspTest, CarrierWrenchFromTireLoadsAtTheWheelCentre)
{
    struct Case {
        const char *name;
        int slot;
        bool turned;           // carrier x along Fr0 y (90 degrees about z), else aligned
        double d[3];           // wheel centre minus carrier centre of mass, design [m]
        double F[3], T[3];     // main tire, carrier axes
        double Ftw[3], Ttw[3]; // twin tire
        double omega[3], Rotv; // carrier angular velocity Fr0, wheel spin
        double wantF[3], wantT[3];
    };
    const Case cases[] = {
        // Loads already in carrier axes are not turned again by the carrier's attitude.
        {"turned carrier",
         0,
         true,
         {0, 0.1, 0},
         {100, 200, 3000},
         {10, 0, 0},
         {},
         {},
         {},
         0,
         {100, 200, 3000},
         {10, 0, 0}},
        // Twin on slot 2: both tires add.
        {"twin tires on an aligned carrier",
         2,
         false,
         {0, 0, 0.05},
         {30, 0, 2000},
         {0, 5, 1},
         {20, 0, 3000},
         {0, 5, 2},
         {},
         0,
         {50, 0, 5000},
         {0, 10, 3}},
        // Yaw 0.5 rad/s, roll 0.2 rad/s, spin 10 rad/s, I = 1.2: (0.5 * 12, 0, -0.2 * 12).
        {"gyroscopic reaction of the spinning wheel",
         0,
         false,
         {0, 0, 0},
         {},
         {},
         {},
         {},
         {0.2, 0, 0.5},
         10,
         {0, 0, 0},
         {6, 0, -2.4}},
        // The same turn about Fr0 x seen by a carrier turned 90 degrees about z: about its -y.
        {"gyroscopic reaction of a turned carrier",
         0,
         true,
         {0, 0, 0},
         {},
         {},
         {},
         {},
         {0.2, 0, 0.5},
         10,
         {0, 0, 0},
         {6, 0, 0}},
    };
    build();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        car.TwinTiresOn[0] = c.slot == 2;
        tSuspMod &m = car.SuspMod[c.slot];
        for (int k = 0; k < 3; k++) {
            m.CoM_Design_1[k] = 1.0 + k;
            m.WhlDesign_1[k] = m.CoM_Design_1[k] + c.d[k];
            m.TireCont[0].FrcC[k] = c.F[k];
            m.TireCont[0].TrqC[k] = c.T[k];
            m.TireCont[1].FrcC[k] = c.Ftw[k];
            m.TireCont[1].TrqC[k] = c.Ttw[k];
            m.C.omega_0[k] = c.omega[k];
        }
        const double turned[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++) m.C.Tr2Fr0[i][k] = c.turned ? turned[i][k] : i == k;
        m.Rotv = c.Rotv;
        Car_Susp_GenFrcs_Calc(0.001);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(m.Frc2C_2[k], c.wantF[k], Eps) << k;
            EXPECT_NEAR(m.Trq2C_2[k], c.wantT[k], Eps) << k;
        }
    }
    car.TwinTiresOn[0] = 0;
}

// Spin acceleration = torque / spin inertia with the tire's, the drive's and the brake's
// torque; the brake is friction of capacity |Trq_B2C| that opposes the spin and at most stops
// the wheel within the step; the carrier takes the brake's and the drive line's reaction.
TEST_F(CarSuspTest, WheelSpinFromTireDriveAndBrakeTorque)
{
    const double dt = 0.001, I = 1.2;
    struct Case {
        const char *name;
        int slot;
        double Rotv, Tt, TtTwin, Tdrive, TB2C, TDL2C;
        double wantRota, wantTrqY;
    };
    const Case cases[] = {
        {"tire torque alone", 0, 30, -50, 0, 0, 0, 0, -50 / I, 0},
        {"drive against the tire", 0, 30, -50, 0, 200, 0, 0, 150 / I, 0},
        {"brake on a wheel rolling forward", 0, 30, -50, 0, 0, 600, 0, -650 / I, 600},
        {"the brake torque's sign does not matter", 0, 30, -50, 0, 0, -600, 0, -650 / I, 600},
        {"brake on a wheel rolling backward", 0, -30, 0, 0, 0, 600, 0, 600 / I, -600},
        {"at rest the brake holds a smaller drive", 0, 0, 0, 0, 200, 600, 0, 0, 200},
        {"at rest a larger drive overcomes the brake", 0, 0, 0, 0, 900, 600, 0, 300 / I, 600},
        // 0.1 rad/s stops within the step with 120 Nm of the 600 available.
        {"the brake stops a slow wheel and no more", 0, 0.1, 0, 0, 0, 600, 0, -0.1 / dt, 120},
        {"the drive line reacts on the carrier only", 0, 30, 0, 0, 0, 0, -150, 0, -150},
        {"twin tires: both torques, twice the inertia", 2, 30, -50, -30, 0, 0, 0, -80 / (2 * I), 0},
    };
    build();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        car.TwinTiresOn[0] = c.slot == 2;
        tSuspMod &m = car.SuspMod[c.slot];
        m.Rotv = c.Rotv;
        m.TireCont[0].Trq_T2W = c.Tt;
        m.TireCont[1].Trq_T2W = c.TtTwin;
        m.Trq_Drive = c.Tdrive;
        m.Trq_B2C = c.TB2C;
        m.Trq_DL2C = c.TDL2C;
        Car_Susp_GenFrcs_Calc(dt);
        EXPECT_NEAR(m.Rota, c.wantRota, 1e-9);
        EXPECT_NEAR(m.Trq2C_2[1], c.wantTrqY, 1e-9);
    }
    car.TwinTiresOn[0] = 0;
}

// The step takes the tire torque as it stands at the step's end: it falls by the tire's c per
// rad/s the wheel gains (c on each tire, the twin's too) and moves at its rate with the road, so
// the acceleration is (torques + dt rate) / (I + dt c), and the brake's stopping torque takes
// that inertia. A wheel on a tire torque -c (w - w0) that is 5 times stiffer than the explicit
// step could follow (dt c / I = 5) settles on w0 without overshooting it.
TEST_F(CarSuspTest, WheelSpinTakesTheTireTorqueAtTheStepsEnd)
{
    const double dt = 0.001, I = 1.2, c = 1200, rate = 3000; // dt c / I = 1
    build();
    tSuspMod &m = car.SuspMod[0];
    auto set = [&](double rotv, double tt, double brake) {
        m.Rotv = rotv;
        m.TireCont[0].Trq_T2W = tt;
        m.TireCont[0].TrqDamp_T2W = c;
        m.TireCont[0].TrqRate_T2W = rate;
        m.Trq_Drive = m.Trq_DL2C = 0;
        m.Trq_B2C = brake;
    };
    set(30, -50, 0);
    Car_Susp_GenFrcs_Calc(dt);
    EXPECT_NEAR(m.Rota, (-50 + dt * rate) / (I + dt * c), 1e-9);
    // 0.1 rad/s stops within the step: (I + dt c) 0.1 / dt + tire torque of the brake's 600 Nm.
    set(0.1, -50, 600);
    Car_Susp_GenFrcs_Calc(dt);
    EXPECT_NEAR(m.Rota, -0.1 / dt, 1e-9);
    EXPECT_NEAR(m.Trq2C_2[1], (I + dt * c) * 0.1 / dt - 50 + dt * rate, 1e-9);
    // Twin tires: both tires' c, twice the inertia.
    car.TwinTiresOn[0] = 1;
    tSuspMod &t = car.SuspMod[2];
    t.Rotv = 30;
    t.TireCont[0].Trq_T2W = t.TireCont[1].Trq_T2W = -50;
    t.TireCont[0].TrqDamp_T2W = t.TireCont[1].TrqDamp_T2W = c;
    t.TireCont[0].TrqRate_T2W = t.TireCont[1].TrqRate_T2W = 0;
    t.Trq_Drive = t.Trq_DL2C = t.Trq_B2C = 0;
    Car_Susp_GenFrcs_Calc(dt);
    EXPECT_NEAR(t.Rota, -100 / (2 * I + 2 * dt * c), 1e-9);
    car.TwinTiresOn[0] = 0;
    for (int k = 0; k < 2; k++) t.TireCont[k].TrqDamp_T2W = 0;
    // A stiff linear tire: w settles monotonically on w0.
    const double cStiff = 5 * I / dt, w0 = 20;
    double w = 21;
    for (int k = 0; k < 50; k++) {
        set(w, -cStiff * (w - w0), 0);
        m.TireCont[0].TrqDamp_T2W = cStiff;
        m.TireCont[0].TrqRate_T2W = 0;
        Car_Susp_GenFrcs_Calc(dt);
        const double next = w + m.Rota * dt;
        ASSERT_GE(next, w0) << "step " << k << ": no overshoot";
        ASSERT_LE(next, w) << "step " << k;
        w = next;
    }
    EXPECT_NEAR(w, w0, 1e-3);
    m.TireCont[0].TrqDamp_T2W = m.TireCont[0].TrqRate_T2W = 0;
}

// A wheel bearing rubs with -|F| Coeff Radius against the spin, F the wheel's vertical force
// (here the stretched spring's 24000 N/m x 0.05 m = 1200 N on q0): the wheel takes it, the
// carrier its reaction; at rest it holds the wheel as a brake does but never turns it. The
// rear axle has no bearing.
TEST_F(CarSuspTest, WheelBearingRubsWithTheWheelLoad)
{
    const double dt = 0.001, I = 1.2, T = 1200 * 0.004 * 0.025;
    set("SuspF.WhlBearing.On", "1");
    set("SuspF.WhlBearing.Coeff", "0.004");
    set("SuspF.WhlBearing.Radius", "0.025");
    build();
    const struct {
        const char *name;
        double Rotv, Tt;
        double wantRota, wantTrq, wantCarrierY;
    } cases[] = {
        {"rolling forward", 30, -5, (-5 - T) / I, -T, T},
        {"rolling backward", -30, 0, T / I, T, -T},
        {"at rest the bearing turns nothing", 0, 0, 0, -T, 0},
        {"at rest it holds against a smaller tire torque", 0, 0.05, 0, -T, 0.05},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int j : {0, 2}) {
            car.SuspMod[j].Rotv = c.Rotv;
            car.SuspMod[j].TireCont[0].Trq_T2W = c.Tt;
        }
        cycle(dt);
        const tSuspMod &m = car.SuspMod[0];
        EXPECT_NEAR(m.FrcEl.AxleFrc, 1200, 1e-9);
        EXPECT_NEAR(m.Trq_WhlBearing, c.wantTrq, 1e-12);
        EXPECT_NEAR(m.Rota, c.wantRota, 1e-9);
        EXPECT_NEAR(m.Trq2C_2[1], c.wantCarrierY, 1e-9);
        EXPECT_EQ(car.SuspMod[2].Trq_WhlBearing, 0.0);
        EXPECT_NEAR(car.SuspMod[2].Rota, c.Tt / I, 1e-9);
    }
}

// Integrated as the car cycle does (speed first, then angle): a braked wheel comes to rest
// and stays there, and a wheel at rest under a brake and a small tire torque never turns
// backwards.
TEST_F(CarSuspTest, BrakeNeverReversesTheWheel)
{
    const double dt = 0.001;
    build();
    tSuspMod &m = car.SuspMod[1];
    struct Case {
        const char *name;
        double Rotv0, Tt;
    } cases[] = {{"braked to rest", 5.0, 0.0}, {"held at rest against the tire", 0.0, -80.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m.Rotv = c.Rotv0;
        m.TireCont[0].Trq_T2W = c.Tt;
        m.Trq_B2C = 300;
        for (int k = 0; k < 200; k++) {
            Car_Susp_GenFrcs_Calc(dt);
            m.Rotv += m.Rota * dt;
            // The step that stops the wheel leaves at most the rounding of Rotv / dt * dt.
            ASSERT_GE(m.Rotv, -1e-12) << "step " << k;
        }
        EXPECT_NEAR(m.Rotv, 0.0, 1e-12);
    }
}

// The steering moves the front carriers through dqSteer: v = dt/dq2 * q2p and
// omega = H * dr/dq2 * q2p by hand (left and right mirrored in x), and the accelerations
// from q2pp.
TEST_F(CarSuspTest, SteeringRateGivesTheCarrierVelocity)
{
    set("SuspF.Kin.0.L.tx", "0 0 0.02");
    build();
    for (int j : {0, 1}) {
        car.SuspMod[j].qSteerp = 0.1;
        car.SuspMod[j].qSteerpp = 2.0;
    }
    ASSERT_EQ(Car_Susp_KnC_Calc(0.001), 0);
    const double sx[2] = {1, -1};
    for (int j : {0, 1}) {
        const tSuspMod &m = car.SuspMod[j];
        SCOPED_TRACE(j);
        EXPECT_NEAR(m.vSteer_1[0], sx[j] * 0.02 * 0.1, Eps);
        EXPECT_NEAR(m.aSteer_1[0], sx[j] * 0.02 * 2.0, Eps);
        EXPECT_NEAR(m.omegaSteer_1[2], 5 * 0.1, Eps);
        EXPECT_NEAR(m.alphaSteer_1[2], 5 * 2.0, Eps);
        for (int k : {1, 2}) EXPECT_EQ(m.vSteer_1[k], 0.0);
        for (int k : {0, 1}) EXPECT_NEAR(m.omegaSteer_1[k], 0.0, Eps);
    }
    // The rear is not steered.
    for (double v : car.SuspMod[2].omegaSteer_1) EXPECT_EQ(v, 0.0);
}

// With camber, toe and the steering all moving the carrier, its motion relative to Fr1 along
// a path q0(t), q2(t) with constant accelerations is checked against finite differences in
// time: velocity and angular velocity from q0 and the steering together, and the angular
// acceleration with its velocity products.
TEST_F(CarSuspTest, SteeredCarrierMotionAgainstFiniteDifferences)
{
    set("SuspF.Kin.0.L.tx", "0.01 0.1 0.02");
    set("SuspF.Kin.0.L.rx", "0.01 0.4 0.3");
    set("SuspF.Kin.0.L.ry", "0.02 -0.2 0.6");
    set("SuspF.Kin.0.L.rz", "0.003 0.035 5");
    build();
    const double q0 = 0.02, q0p = 0.3, q0pp = -1.5, qs = 0.01, qsp = 0.08, qspp = 0.7;
    auto at = [&](double t) {
        tSuspMod &m = car.SuspMod[0];
        m.q0 = q0 + q0p * t + 0.5 * q0pp * t * t;
        m.q0p = q0p + q0pp * t;
        m.q0pp = q0pp;
        m.qSteer = qs + qsp * t + 0.5 * qspp * t * t;
        m.qSteerp = qsp + qspp * t;
        m.qSteerpp = qspp;
        EXPECT_EQ(Car_Susp_KnC_Calc(0.001), 0);
        return m;
    };
    // Relative angular velocity and acceleration as the body equations form them.
    auto omega = [](const tSuspMod &m, double *w) {
        for (int i = 0; i < 3; i++) w[i] = m.dOmega_dq0_1[i] * m.q0p + m.omegaSteer_1[i];
    };
    const double h = 1e-5;
    const tSuspMod s = at(0), sp = at(h), sm = at(-h);
    double w[3], wp[3], wm[3], dR[3][3];
    omega(s, w);
    omega(sp, wp);
    omega(sm, wm);
    for (int i = 0; i < 3; i++) {
        const double v = s.dCoM_dq0_1[i] * s.q0p + s.vSteer_1[i];
        EXPECT_NEAR(v, (sp.dCoM_1[i] - sm.dCoM_1[i]) / (2 * h), 1e-8) << i;
        const double a = s.dCoM_dq0_1[i] * s.q0pp + s.c_1[i] + s.aSteer_1[i];
        EXPECT_NEAR(a, (sp.dCoM_1[i] + sm.dCoM_1[i] - 2 * s.dCoM_1[i]) / (h * h), 1e-4) << i;
        const double al = s.dOmega_dq0_1[i] * s.q0pp + s.d_1[i] + s.alphaSteer_1[i];
        EXPECT_NEAR(al, (wp[i] - wm[i]) / (2 * h), 1e-7) << i;
        for (int j = 0; j < 3; j++) dR[i][j] = (sp.Tr2Fr1[i][j] - sm.Tr2Fr1[i][j]) / (2 * h);
    }
    // dR/dt R^T = [w]x.
    double W[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            W[i][j] =
                dR[i][0] * s.Tr2Fr1[j][0] + dR[i][1] * s.Tr2Fr1[j][1] + dR[i][2] * s.Tr2Fr1[j][2];
    EXPECT_NEAR(w[0], W[2][1], 1e-7);
    EXPECT_NEAR(w[1], W[0][2], 1e-7);
    EXPECT_NEAR(w[2], W[1][0], 1e-7);
}

// Kinds that nobody built are refused, each with its message naming the key or the wheel's
// suspension and the model number, and the set-up's code.
TEST_F(CarSuspTest, UnknownKindsAreRefusedNamingTheKey)
{
    struct Case {
        const char *key, *value; // NULL value: the key deleted
        bool post;               // refused by NewPost
        int rc;
        std::string msg;
    };
    // the kind's message names the key it was read from (or looked for under) and the file
    const auto at = [](const char *key) { return std::string(", key '") + key + "', file ''"; };
    const Case cases[] = {
        {"SuspF.Kin.0.Kind", "SwingAxle", false, -4,
         "1: Suspension KnC SuspF: Unknown kinematics kind 'SwingAxle', model number 0" +
             at("SuspF.Kin.0.Kind")},
        {"SuspR.Kin.0.Kind", nullptr, false, -4,
         "1: Suspension KnC SuspR: No kinematics selected, model number 0" + at("SuspR.Kin.0.Kind")},
        {"SuspR.Com.N", "1", false, -4,
         "1: Suspension KnC SuspR: No compliance selected, model number 0" + at("SuspR.Com.0.Kind")},
        {"SuspF.Kin.0.L.tz", "0 0 0", false, -4,
         "1: Suspension KnC front left: No compression kinematics defined, dtz/dq0=0 < 1e-08"},
        {"SuspF.Kin.0.L.lSpring", "0.15 1.0 0", false, -4,
         "0: Suspension KnC front left force element with inverse compression gradient "
         "(q0=0.000, q1=0.000, d/dq0 spring,ddamp,buf: 1.000, -1.000, -1.000)"},
        {"Susp.SpringSystem.Kind", "Magic", false, -2,
         "1: Susp.SpringSystem: Unknown kind 'Magic', version 0" + at("Susp.SpringSystem.Kind")},
        {"SuspR.Stabi.Kind", "Torsion", false, -2,
         "1: SuspR.Stabi: Unknown kind 'Torsion', version 0" + at("SuspR.Stabi.Kind")},
        {"SuspControl.2.Kind", "Active", false, -5,
         "1: SuspControl.2: Unknown kind 'Active', version 0" + at("SuspControl.2.Kind")},
        {"Susp.DamperSystem.Kind", "Newtonian", true, -1,
         "1: Susp.DamperSystem: Unknown kind 'Newtonian', version 0" + at("Susp.DamperSystem.Kind")},
        {"SuspF.Damper.TopMnt.Kind", "Elastomer", true, -1,
         "1: SuspF.Damper.TopMnt: Unknown kind 'Elastomer', version 0" +
             at("SuspF.Damper.TopMnt.Kind")},
        {"SuspR.Parasitic.Friction.Kind", "Coulomb", true, -1,
         "1: SuspR.Parasitic.Friction: Unknown kind 'Coulomb', version 0" +
             at("SuspR.Parasitic.Friction.Kind")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        InfoDelete(inf);
        inf = InfoNew();
        dataSet();
        set("Susp.StabiSystem.Kind", "NotUsed"); // the per-axle stabilizers are read
        // A controller slot is created only when an element type is connected to it.
        if (std::string(c.key).rfind("SuspControl.", 0) == 0) set("SuspControl.Spring.CtrlNo", "2");
        if (c.value != nullptr)
            set(c.key, c.value);
        else
            InfoDelKey(inf, c.key);
        if (c.post) {
            ASSERT_EQ(Car_Susp_NewPre(inf, 0), 0);
            EXPECT_EQ(Car_Susp_NewPost(inf), c.rc);
        } else {
            EXPECT_EQ(Car_Susp_NewPre(inf, 0), c.rc);
        }
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{c.msg});
        Car_Susp_Delete();
    }
    // Without the key the per-wheel spring has no kind: the key is named.
    InfoDelete(inf);
    inf = InfoNew();
    dataSet();
    set("Susp.SpringSystem.Kind", "NotUsed");
    InfoDelKey(inf, "SuspR.Spring.Kind");
    EXPECT_EQ(Car_Susp_NewPre(inf, 0), -2);
    const std::vector<std::string> err = LogCatch::take(LogKind_Err, true);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_NE(err[0].find("'SuspR.Spring.Kind'"), std::string::npos) << err[0];
}

// Delete frees everything and resets the module: the cycle then moves nothing, and a second
// set-up, from another data set, computes as if it were the first.
TEST_F(CarSuspTest, DeleteThenNewPreAgain)
{
    build();
    for (int j = 0; j < 4; j++) car.SuspMod[j].q0 = 0.02 * j;
    cycle(0.001);
    double first[4];
    for (int j = 0; j < 4; j++) first[j] = car.SuspMod[j].GenFrc0;
    EXPECT_NEAR(first[3], 24000 * (0.1 - (0.15 - 0.06)) * -1.0, Eps);

    Car_Susp_Delete();
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(car.SuspMod[j].GenFrc0, 0.0);
        EXPECT_EQ(car.SuspMod[j].Tr2Fr1[0][0], 1.0);
        EXPECT_EQ(car.SuspMod[j].dCoM_1[2], 0.0);
    }
    cycle(0.001);
    for (int j = 0; j < 4; j++) EXPECT_EQ(car.SuspMod[j].GenFrc0, 0.0) << "nothing left to run";

    build();
    cycle(0.001);
    for (int j = 0; j < 4; j++) EXPECT_EQ(car.SuspMod[j].GenFrc0, first[j]);

    // Per-wheel springs of 10000 N/m in place of the system.
    Car_Susp_Delete();
    set("Susp.SpringSystem.Kind", "NotUsed");
    for (const char *k : {"SuspF.Spring", "SuspR.Spring"}) set(k, "10000");
    build();
    cycle(0.001);
    for (int j = 0; j < 4; j++)
        EXPECT_NEAR(car.SuspMod[j].GenFrc0, -10000 * (0.1 - (0.15 - 0.02 * j)), Eps);
}

// A third axle must lie behind the rear axle: one in front of it is reported, and the set-up
// goes on (its caller sees the error); one behind it passes silently.
TEST_F(CarSuspTest, SecondRearAxleBehindTheFirst)
{
    car.nWheels = 6;
    for (int j = 0; j < 6; j++) {
        tSuspMod &m = car.SuspMod[j];
        m.iTire = j;
        m.Wheel.I[1][1] = 1.2;
        for (int k = 0; k < 3; k++) m.C.Tr2Fr0[k][k] = 1.0;
        m.CoM_Design_1[0] = j < 2 ? 3.8 : j < 4 ? 1.4 : 0.3;
    }
    for (const char *k :
         {".Kin.N", ".Kin.0.Kind", ".Kin.0.L.tz", ".Kin.0.L.rx", ".Kin.0.L.rz", ".Kin.0.L.lSpring",
          ".Kin.0.L.lDamp", ".Kin.0.L.lBuf", ".Kin.0.L.lStabi", ".Com.N", ".Spring.l0",
          ".Spring.Kind", ".Damper.Kind", ".Buffer.Kind", ".Stabi.Kind",
          ".Parasitic.Stiffness.Kind", ".Parasitic.Friction.Kind", ".Damper.TopMnt.Kind"})
        set(std::string("SuspR2") + k, iGetStrOpt(inf, (std::string("SuspR") + k).c_str(), ""));
    const char *table[] = {"0.0\t0.0", "1.0\t24000.0", nullptr};
    ASSERT_EQ(InfoSetTxt(inf, "SuspR2.Spring", table), 0);
    build();
    EXPECT_TRUE(LogCatch::take(LogKind_Err, true).empty());

    Car_Susp_Delete();
    car.SuspMod[4].CoM_Design_1[0] = 1.5; // ahead of the rear axle's 1.4 m
    EXPECT_EQ(Car_Susp_NewPre(inf, 0), 0) << "the set-up goes on";
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{
                  "1: The x-position of the second rear axle must be behind the first rear axle"});
}

// ---- the bogie beams ----

// One side of a beam by hand: its pivot 0.4 of the way from the partner axle to the bogie axle
// of a tandem of 1.35 m (levers 0.54 and 0.81 m). Loads that the levers balance leave it at
// rest (the bogie axle takes 0.4 of the pair's load); pitch torques and the damping's -Damp
// rate act by themselves; an excess on the bogie axle turns the beam onto its end stop, where
// the stop's 1e7 N m/rad holds the torque.
TEST(CarSuspBogie, TheBeamBalancesItsLeversAndStopsAtItsEnd)
{
    const tSuspBogiePar p{400, 100, 0.1, 0.54, 0.81};
    const double W = 40000;
    const struct {
        const char *what;
        double FB, FP, T; // bogie and partner axle's vertical forces [N], pitch torques [N m]
        double q, qp;     // the beam's start
        double qpp;       // its first acceleration by hand [rad/s^2]
    } cases[] = {
        {"at rest", 0.4 * W, 0.6 * W, 0, 0, 0, 0.0},
        {"pitch torques", 0.4 * W, 0.6 * W, 300, 0, 0, 300.0 / 400},
        {"damping", 0.4 * W, 0.6 * W, 0, 0, 0.2, -100 * 0.2 / 400},
        {"excess behind", 0.4 * W + 500 / 0.81, 0.6 * W, 0, 0, 0, 500.0 / 400},
        {"into the stop", 0.4 * W, 0.6 * W, 0, 0.101, 0, -1e7 * 0.001 / 400},
        {"out of the stop", 0.4 * W, 0.6 * W, 0, -0.102, 0.5, (1e7 * 0.002 - 1e4 * 0.5 - 50) / 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        double q = c.q, qp = c.qp, qpp = 0;
        suspBogie_Step(&p, c.FB, c.FP, c.T / 2, c.T / 2, 0.001, &q, &qp, &qpp);
        EXPECT_NEAR(qpp, c.qpp, 1e-9 * (1 + std::fabs(c.qpp)));
        EXPECT_NEAR(qp, c.qp + 0.001 * qpp, 1e-15) << "the rate first";
        EXPECT_NEAR(q, c.q + 0.001 * qp, 1e-15) << "then the angle with the new rate";
    }
    // The excess torque held at the stop: 500 cos q N m against 1e7 N m/rad beyond 0.1 rad.
    double q = 0, qp = 0, qpp = 0;
    for (int k = 0; k < 5000; k++)
        suspBogie_Step(&p, 0.4 * W + 500 / 0.81, 0.6 * W, 0, 0, 0.001, &q, &qp, &qpp);
    EXPECT_NEAR(q, 0.1 + 500 * std::cos(q) / 1e7, 1e-9);
    EXPECT_NEAR(qp, 0, 1e-7);
}

// The beams of a six-axle car: "AxleR2.Bogie" on R2 behind R with the pivot 0.4 of the way; one
// asked on R3 as well is left out (its partner R2 is a beam's bogie axle already) with the
// warning naming both; R4 on R3 then is one. In the simulation a turned beam lengthens and
// shortens both axles' springs and their dampers' rates by its levers; before it (the start's
// equilibrium) the beams stay level.
TEST_F(CarSuspTest, BogieBeamsOfTheRearAxles)
{
    car.nWheels = 12;
    const double x[6] = {5.0, 2.0, 0.6, 3.8, -0.8, -2.2}; // F, R, R2, F2, R3, R4
    for (int j = 0; j < 12; j++) {
        tSuspMod &m = car.SuspMod[j];
        m.iTire = j;
        m.Wheel.I[1][1] = 1.2;
        for (int k = 0; k < 3; k++) m.C.Tr2Fr0[k][k] = 1.0;
        m.CoM_Design_1[0] = x[j / 2];
    }
    for (const char *axle : {"SuspR2", "SuspF2", "SuspR3", "SuspR4"}) {
        const std::string like = axle == std::string("SuspF2") ? "SuspF" : "SuspR";
        for (const char *k :
             {".Kin.N", ".Kin.0.Kind", ".Kin.0.L.tz", ".Kin.0.L.rx", ".Kin.0.L.rz",
              ".Kin.0.L.lSpring", ".Kin.0.L.lDamp", ".Kin.0.L.lBuf", ".Kin.0.L.lStabi", ".Com.N",
              ".Spring.l0", ".Spring.Kind", ".Damper.Kind", ".Buffer.Kind", ".Stabi.Kind",
              ".Parasitic.Stiffness.Kind", ".Parasitic.Friction.Kind", ".Damper.TopMnt.Kind"})
            set(std::string(axle) + k, iGetStrOpt(inf, (like + k).c_str(), ""));
        const char *table[] = {"0.0\t0.0", "1.0\t24000.0", nullptr};
        ASSERT_EQ(InfoSetTxt(inf, (std::string(axle) + ".Spring").c_str(), table), 0);
    }
    set("AxleR2.Bogie.Active", "1");
    set("AxleR2.Bogie.LenRatio", "0.4");
    set("AxleR2.Bogie.Iyy", "350");
    set("AxleR3.Bogie.Active", "1");
    set("AxleR4.Bogie.Active", "1");
    build();
    EXPECT_EQ(LogCatch::take(LogKind_Warn, true),
              std::vector<std::string>{"1: Ignored \"AxleR3.Bogie.Active = 1\", because AxleR2 "
                                       "was already defined as bogie axle., file ''"});
    const tSuspBogiePar *r2 = car_Susp_Bogie(2), *r4 = car_Susp_Bogie(5);
    ASSERT_NE(r2, nullptr);
    ASSERT_NE(r4, nullptr);
    EXPECT_EQ(car_Susp_Bogie(4), nullptr);
    EXPECT_EQ(car_Susp_Bogie(1), nullptr);
    EXPECT_NEAR(r2->LenA, 0.4 * 1.4, 1e-12);
    EXPECT_NEAR(r2->LenB, 0.6 * 1.4, 1e-12);
    EXPECT_EQ(r2->Iyy, 350);
    EXPECT_EQ(r4->Iyy, 400) << "the defaults";
    EXPECT_EQ(r4->Damp, 100);
    EXPECT_NEAR(r4->roty_max, 30 * 0.017453292, 1e-12);
    EXPECT_NEAR(r4->LenA, 0.7, 1e-12);
    EXPECT_EQ(car.Bogie[2].iTire[1], 5);

    // A turned beam in the simulation (dt 0: the step leaves it where it is): R's spring is the
    // shorter by 0.56 sin q (dl/dq0 = -1, dtz/dq0 = 1), R2's the longer by 0.84 sin q, their
    // dampers' rates by 0.56 and 0.84 cos q q'.
    const double q = 0.03, qp = 0.4;
    auto springs = [](double l[12], double v[12]) {
        for (int j = 0; j < 12; j++) l[j] = car.SuspMod[j].FrcEl.Spring.l, v[j] = car.SuspMod[j].FrcEl.Damp.v;
    };
    double l0[12], v0[12], l[12], v[12];
    ASSERT_EQ(Car_Susp_KnC_Calc(0), 0);
    springs(l0, v0);
    for (int sd = 0; sd < 2; sd++) car.Bogie[2].q[sd] = q, car.Bogie[2].qp[sd] = qp;
    car.StartCondSubst = 1; // the start's equilibrium: level
    ASSERT_EQ(Car_Susp_KnC_Calc(0), 0);
    springs(l, v);
    for (int j = 0; j < 12; j++) EXPECT_EQ(l[j], l0[j]) << j;
    car.StartCondSubst = 0;
    ASSERT_EQ(Car_Susp_KnC_Calc(0), 0);
    springs(l, v);
    for (int sd = 0; sd < 2; sd++) {
        EXPECT_NEAR(l[2 + sd] - l0[2 + sd], -0.56 * std::sin(q), 1e-12) << sd;
        EXPECT_NEAR(l[4 + sd] - l0[4 + sd], 0.84 * std::sin(q), 1e-12) << sd;
        EXPECT_NEAR(v[2 + sd] - v0[2 + sd], -0.56 * std::cos(q) * qp, 1e-12) << sd;
        EXPECT_NEAR(v[4 + sd] - v0[4 + sd], 0.84 * std::cos(q) * qp, 1e-12) << sd;
    }
    for (int j : {0, 1, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(l[j], l0[j]) << j;

    // A beam without inertia is refused by its key.
    Car_Susp_Delete();
    set("AxleR2.Bogie.Iyy", "0");
    ASSERT_EQ(Car_Susp_NewPre(inf, 0), 0);
    EXPECT_EQ(Car_Susp_NewPost(inf), -2);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"1: Vehicle: key 'AxleR2.Bogie.Iyy' must be positive (0), file ''"});
    LogCatch::take(LogKind_Warn, true);
}

// Which instance computes a force: a force system that takes over the springs and the
// stabilizers leaves neither a spring or stabilizer system nor the wheels' own; dampers and
// buffers are still built per wheel. A spring system "NotUsed" gives every wheel its spring.
// The springs' start parameter is that of the instance that computes them, where it has one.
TEST_F(CarSuspTest, TheForceSystemOrTheSystemsOrTheWheelsComputeTheForces)
{
    struct Case {
        const char *frcSystem, *springSystem;
        bool wheelSprings, startCondParam;
        double force; // of every spring [N]
    } cases[] = {
        {"Dummy", "Hookean", false, false, 0.0},       // the force system has them, no force
        {"Hookean", "Hookean", false, true, -1200.0},  // ... and the wheels' characteristics
        {"NotUsed", "Hookean", false, true, -1200.0},  // the spring system
        {"NotUsed", "NotUsed", true, true, -1200.0},   // each wheel's own spring
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.frcSystem) + " " + c.springSystem);
        dataSet();
        set("Susp.FrcSystem.Kind", c.frcSystem);
        set("Susp.FrcSystem.SpringIncluded", "1");
        set("Susp.FrcSystem.StabiIncluded", "1");
        for (const char *k : {"Susp.FrcSystem.DamperIncluded", "Susp.FrcSystem.BufferIncluded",
                              "Susp.FrcSystem.ParasiticsIncluded"})
            set(k, "0");
        set("Susp.SpringSystem.Kind", c.springSystem);
        for (const char *k :
             {"Susp.StabiSystem.Kind", "Susp.DamperSystem.Kind", "Susp.BufferSystem.Kind"})
            set(k, "NotUsed");
        build();
        cycle(0.001);
        for (int j = 0; j < 4; j++) {
            const tSusp_FrcElWheel *w = car.SuspMod[j].FrcEl.Wheel;
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->Spring.Ops.handle != nullptr, c.wheelSprings) << j;
            EXPECT_NE(w->Damper.Ops.handle, nullptr) << j;
            EXPECT_NE(w->Buffer.Ops.handle, nullptr) << j;
            const bool fsStabi = std::string(c.frcSystem) != "NotUsed";
            EXPECT_EQ(w->Stabi.Ops.handle != nullptr, !fsStabi && j % 2 == 0) << j;
            // l0 0.1, length 0.15 at rest: -1200 N from whichever spring computes it.
            EXPECT_NEAR(car.SuspMod[j].FrcEl.Spring.Frc, c.force, 1e-9);
            EXPECT_EQ(car.SuspMod[j].FrcEl.Stabi.Frc, 0.0) << "the force system's stabilizers";
            double *param = nullptr;
            int *flag = nullptr;
            Car_Susp_SpringStartCond(j, &param, &flag);
            EXPECT_EQ(param != nullptr, c.startCondParam) << j;
        }
        Car_Susp_Delete();
        InfoDelete(inf);
        inf = InfoNew();
    }
    // A force system's included flags are required.
    dataSet();
    set("Susp.FrcSystem.Kind", "Hookean");
    for (const char *k : {"Susp.FrcSystem.SpringIncluded", "Susp.FrcSystem.DamperIncluded",
                          "Susp.FrcSystem.BufferIncluded", "Susp.FrcSystem.ParasiticsIncluded"})
        set(k, "0");
    EXPECT_EQ(Car_Susp_NewPre(inf, 0), -2);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"1: No entry 'Susp.FrcSystem.StabiIncluded', file ''"});
}

// An outside force system's substitute springs of the start take the free length as every
// spring does: a negative one is refused with its key, a zero one is taken.
TEST_F(CarSuspTest, TheForceSystemsSubstituteSpringRefusesANegativeFreeLength)
{
    for (const char *l0 : {"-0.1", "0"}) {
        SCOPED_TRACE(l0);
        set("Susp.FrcSystem.SubstModel.Active", "1");
        for (const char *w : {"FL", "FR", "RL", "RR"}) {
            const std::string k = std::string("Susp.FrcSystem.SubstModel.Spring.") + w;
            set(k, "24000");
            set(k + ".l0", std::string(w) == "FR" ? l0 : "0.3");
        }
        tSusp_FrcSystemCfgIF cfg{};
        cfg.VehicleClassId = 4; // no built-in record to take the models over
        cfg.nWheels = 4;
        cfg.SpringIncluded = 1;
        const bool refused = std::string(l0) == "-0.1";
        EXPECT_EQ(Susp_FrcSystem_GetCfgOutIF(inf, &cfg, nullptr, nullptr) < 0, refused);
        const std::vector<std::string> errors = LogCatch::take(LogKind_Err, true);
        if (refused) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("Spring free length -0.1 m must not be negative, key "
                                     "'Susp.FrcSystem.SubstModel.Spring.FR.l0'"),
                      std::string::npos)
                << errors[0];
        } else {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(cfg.SubstSpring[1].Spring.l0, 0.0);
            EXPECT_EQ(cfg.SubstSpring[0].Spring.l0, 0.3);
        }
        Susp_FrcEl_CfgFree(&cfg);
        InfoDelete(inf);
        inf = InfoNew();
    }
}

// An outside force system's missing keys are refused by texts that name the key themselves
// ("Missing entry: <key>"): the file follows, the key is not named again.
TEST_F(CarSuspTest, TheForceSystemsMissingEntriesNameTheirKeyOnce)
{
    const struct {
        std::vector<std::pair<const char *, const char *>> keys;
        int spring, buffer; // included
        const char *says;
    } cases[] = {
        {{}, 1, 0, "1: Missing entry: Susp.FrcSystem.TimeInvariant, file ''"},
        {{{"Susp.FrcSystem.TimeInvariant", "0"}, {"Susp.FrcSystem.SubstModel.Spring.FL", "24000"}}, 1, 0,
         "1: Missing entry: Susp.FrcSystem.SubstModel.Spring.FL.l0, file ''"},
        {{{"Susp.FrcSystem.TimeInvariant", "0"}, {"Susp.FrcSystem.SubstModel.Buffer.FL.Push", "24000"}}, 0, 1,
         "1: Missing entry: Susp.FrcSystem.SubstModel.Buffer.FL.Push.tz0, file ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        for (const auto &[k, v] : c.keys) set(k, v);
        tSusp_FrcSystemCfgIF cfg{};
        cfg.VehicleClassId = 4; // no built-in record to take the models over
        cfg.nWheels = 1;
        cfg.SpringIncluded = c.spring;
        cfg.BufferIncluded = c.buffer;
        EXPECT_LT(Susp_FrcSystem_GetCfgOutIF(inf, &cfg, nullptr, nullptr), 0);
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{c.says});
        Susp_FrcEl_CfgFree(&cfg);
        InfoDelete(inf);
        inf = InfoNew();
    }
}

// The spin inertia of a slot: the wheel's, twice with twin tires, 0 outside the wheels built.
TEST_F(CarSuspTest, WheelInertiaOfTheSlots)
{
    build();
    car.TwinTiresOn[0] = 1;
    struct Case {
        int slot;
        double I;
    } cases[] = {{0, 1.2}, {3, 2.4}, {-1, 0}, {4, 0}, {12, 0}};
    for (const Case &c : cases) EXPECT_EQ(Car_WheelInertia_Get(c.slot), c.I) << c.slot;
    car.TwinTiresOn[0] = 0;
}

TEST_F(CarSuspTest, TheCycleAllocatesNothing)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the allocation counting is not in use";
    build();
    for (int j = 0; j < 4; j++) {
        tSuspMod &m = car.SuspMod[j];
        m.q0 = 0.01 * j;
        m.q0p = 0.1;
        m.qSteerp = 0.05;
        m.Rotv = 20;
        m.Trq_B2C = 100;
        m.TireCont[0].FrcC[2] = 3000;
    }
    lockCountBegin(nullptr);
    for (int k = 0; k < 100; k++) {
        Car_Susp_KnC_Calc(0.001);
        Car_SuspExtFrcs_CalcPre();
        Car_SuspExtFrcs_CalcPost(0.001);
        Car_SuspControl_Calc(0.001);
        Car_Susp_FrcEl_Calc(0.001);
        Car_Susp_Frc2Car();
        Car_Susp_GenFrcs_Calc(0.001);
        for (int j = 0; j < 4; j++) SuspMod_Signals_Kin_Calc(&car.SuspMod[j]);
    }
    const tLockCount n = lockCountEnd();
    EXPECT_EQ(n.Allocs, 0) << lockCountSites(n);
    EXPECT_EQ(n.Locks, 0) << lockCountSites(n);
    EXPECT_NEAR(car.SuspMod[0].Frc2C_2[2], 3000, Eps) << "the cycle ran";
}

// ---- force-coupled axles ----

// A force-coupled front axle: its two sides' load reaches the front record once as their sum,
// before the run only its vertical force and its roll and pitch torques; the rear axle, not
// coupled, leaves its record alone. The axle takes the motion of its body frame and hands back
// the carriers' motion and its coordinates, each side's opposite travel the other's.
TEST_F(CarSuspTest, ForceCoupledAxleHandsItsLoadAndTakesTheBodyMotion)
{
    build();
    tSuspMod &L = car.SuspMod[0], &R = car.SuspMod[1];
    L.KnCCfgIF.ForceCoupling = 1;
    for (int i = 0; i < 3; i++) {
        L.KnCIF.FrcCpl.AF.Frc_1[i] = 100.0 * (i + 1);
        L.KnCIF.FrcCpl.AF.Trq_1[i] = 10.0 * (i + 1);
        R.KnCIF.FrcCpl.AF.Frc_1[i] = 1.0 * (i + 1);
        R.KnCIF.FrcCpl.AF.Trq_1[i] = 0.5;
    }
    const auto saved = SimCore.State;
    const struct {
        tSimCoreState state;
        bool planar; // x, y force and z torque pass
    } cases[] = {{SCState_StartWaitAnim, false}, {SCState_StartSim, true}, {SCState_Simulate, true}};
    for (const auto &c : cases) {
        SimCore.State = c.state;
        car.FrcCpl[0] = tCarFrcCpl{};
        car.FrcCpl[1] = tCarFrcCpl{};
        Car_Susp_Frc2Car();
        const double F[3] = {101, 202, 303}, T[3] = {10.5, 20.5, 30.5};
        for (int i = 0; i < 3; i++) {
            const bool pass = c.planar || i == 2;
            EXPECT_EQ(car.FrcCpl[0].Frc_1[i], pass ? F[i] : 0.0) << c.state << " " << i;
            EXPECT_EQ(car.FrcCpl[0].Trq_1[i], (c.planar || i != 2) ? T[i] : 0.0) << c.state;
            EXPECT_EQ(car.FrcCpl[1].Frc_1[i], 0.0);
            EXPECT_EQ(car.FrcCpl[1].Trq_1[i], 0.0);
        }
    }
    // An axle whose load leaves out its elements: a spring of 1000 N straight up at (3.8, 0.6,
    // 0.7) on the left adds 1000 N and the moment r x F = (600, -3800, 0) N m.
    L.KnCCfgIF.FrcElemsIncluded = 0;
    L.FrcEl.Spring.Frc_tot = 1000;
    L.KnCIF.FrcCpl.Spring.TransAx[2] = 1.0;
    const double xs[3] = {3.8, 0.6, 0.7};
    memcpy(L.KnCIF.FrcCpl.Spring.xtof, xs, sizeof xs);
    Car_Susp_Frc2Car();
    EXPECT_NEAR(car.FrcCpl[0].Frc_1[2], 303 + 1000, 1e-9);
    EXPECT_NEAR(car.FrcCpl[0].Trq_1[0], 10.5 + 600, 1e-9);
    EXPECT_NEAR(car.FrcCpl[0].Trq_1[1], 20.5 - 3800, 1e-9);
    EXPECT_NEAR(car.FrcCpl[0].Trq_1[2], 30.5, 1e-9);
    EXPECT_EQ(L.KnCIF.FrcCpl.AF.Frc_1[2], 300); // the axle's record stays as it wrote it
    SimCore.State = saved;

    for (int i = 0; i < 3; i++) {
        car.Fr1.t_0[i] = 1.0 + i;
        car.Fr1.v_0[i] = 2.0 + i;
        car.Fr1.omega_0[i] = 0.1 * i;
        car.Fr1.r_zyx[i] = 0.01 * i;
    }
    car.Fr1.Tr2Fr0[0][1] = 0.25;
    EXPECT_EQ(Car_Susp_AF2Susp(0), 1);
    for (const tSuspMod *m : {&L, &R})
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(m->KnCIF.FrcCpl.AF.t_0[i], car.Fr1.t_0[i]);
            EXPECT_EQ(m->KnCIF.FrcCpl.AF.v_0[i], car.Fr1.v_0[i]);
            EXPECT_EQ(m->KnCIF.FrcCpl.AF.omega_0[i], car.Fr1.omega_0[i]);
            EXPECT_EQ(m->KnCIF.FrcCpl.AF.r_zyx[i], car.Fr1.r_zyx[i]);
            EXPECT_EQ(m->KnCIF.FrcCpl.AF.Tr2Fr0[0][1], 0.25);
        }
    EXPECT_EQ(car.SuspMod[2].KnCIF.FrcCpl.AF.t_0[0], 0.0); // the rear axle's stays

    L.KnCIF.qComp = 0.02;
    L.KnCIF.qpComp = 0.3;
    R.KnCIF.qComp = -0.01;
    R.KnCIF.qpComp = -0.2;
    L.KnCIF.FrcCpl.WC.t_0[2] = 0.31;
    R.KnCIF.FrcCpl.WC.v_0[0] = 22.0;
    EXPECT_EQ(Car_Susp_WC2Car(0), 1);
    EXPECT_EQ(Car_Susp_qComp2Car(0), 1);
    EXPECT_EQ(L.C.t_0[2], 0.31);
    EXPECT_EQ(R.C.v_0[0], 22.0);
    EXPECT_EQ(L.q0, 0.02);
    EXPECT_EQ(R.q0p, -0.2);
    EXPECT_EQ(L.q1, -0.01);
    EXPECT_EQ(L.q1p, -0.2);
    EXPECT_EQ(R.q1, 0.02);
    EXPECT_EQ(R.q1p, 0.3);
}

// ---- suspension control ----

// A controller for the tests: each wheel's spring command is 1000 times its spring length.
int CtrlMarker;
void *ctrlNew(tInfo *, tSuspControl_CfgIF *cfg, const char *)
{
    return cfg->nWheels == 4 ? &CtrlMarker : nullptr;
}
int ctrlCalc(void *, tSuspControl_IF *f, double)
{
    for (int i = 0; i < f->CfgIF->nWheels; i++) f->SpringCtrlOut[i] = 1000 * f->lSpring[i];
    return 0;
}

// The spring commands reach the spring system in the same cycle, or, with the controller as a
// parallel job, from the exchange before; a connection above slot 4 is refused, and a kind in a
// slot nothing is connected to stays without instance.
TEST_F(CarSuspTest, ControllerCommandsTheSpringsInlineOrAsAJob)
{
    tModelClassDesc d{};
    d.New = Model_Op(ctrlNew);
    d.Calc = Model_Op(ctrlCalc);
    ASSERT_EQ(Model_Register(ModelClass_SuspControl, "TestCtrl", &d), 0);
    for (const char *parallel : {"0", "1"}) {
        SCOPED_TRACE(parallel);
        dataSet();
        set("SuspControl.1.Kind", "TestCtrl");
        set("SuspControl.1.Parallelization", parallel);
        set("SuspControl.1.Parallelization.Timeout", "-1"); // each collection waits for the job
        set("SuspControl.Spring.CtrlNo", "1");
        set("SuspControl.2.Kind", "TestCtrl"); // nothing connected: no instance
        build();
        const bool job = parallel[0] == '1';
        double prev = Susp_CtrlUnset, before = Susp_CtrlUnset;
        for (int n = 0; n < 20; n++) {
            for (int j = 0; j < 4; j++) car.SuspMod[j].q0 = 0.001 * n;
            ASSERT_EQ(Car_Susp_KnC_Calc(0.001), 0);
            ASSERT_GE(Car_SuspControl_Calc(0.001), 0);
            const double now = 1000 * car.SuspMod[0].FrcEl.Spring.l;
            const double got = Susp_CarSystems.SpringSystem->IF.CtrlIn[0];
            // Inline in the same cycle; as a job from the inputs of the exchange before.
            EXPECT_DOUBLE_EQ(got, job ? before : now) << n;
            before = now;
            prev = got;
        }
        EXPECT_NE(prev, Susp_CtrlUnset) << "the job delivered";
        Car_Susp_Delete();
        InfoDelete(inf);
        inf = InfoNew();
    }
    dataSet();
    set("SuspControl.Damper.CtrlNo", "5");
    ASSERT_EQ(Car_Susp_NewPre(inf, 0), 0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"1: SuspControl.Damper.CtrlNo: Invalid value 5. Shouldn't exceed 4., file ''"});
}

// ---- external suspension forces ----

// A sub-model of the classes 38 .. 41 for the tests: wheel i's force is Base (i + 1).
template <int Base>
void *efNew(tInfo *, tSuspExtFrcsCfgIF *, const char *)
{
    return new int(Base);
}
int efCalc(void *h, tSuspEF_ElementIF *f, double)
{
    for (int i = 0; i < SuspExtFrcs_nWheel; i++) f->Frc[i] = *static_cast<int *>(h) * (i + 1.0);
    return 0;
}
void efDelete(void *h)
{
    delete static_cast<int *>(h);
}

// External element forces act at the elements' own points: through their motion ratios they
// add, by virtual work, F dl/dq0 to each wheel's generalised force; none with the legacy
// switch off.
TEST_F(CarSuspTest, ExternalForcesActAtTheirElements)
{
    const struct {
        int cls;
        const char *kindKey, *lengthKey;
        double ratio; // dl/dq0 of the element
        int base;     // force of wheel i: base (i + 1) [N]
    } els[] = {{ModelClass_SuspEF_Spring, "SuspExtFrcs.Spring.Kind", "lSpring", -0.9, 100},
               {ModelClass_SuspEF_Damper, "SuspExtFrcs.Damper.Kind", "lDamp", -0.8, 40},
               {ModelClass_SuspEF_Buffer, "SuspExtFrcs.Buffer.Kind", "lBuf", -0.7, 70},
               {ModelClass_SuspEF_Stabi, "SuspExtFrcs.Stabi.Kind", "lStabi", 0.5, -30}};
    tModelClassDesc d{};
    d.Calc = Model_Op(efCalc);
    d.Delete = Model_Op(efDelete);
    const tModelFunc news[4] = {Model_Op(efNew<100>), Model_Op(efNew<40>),
                                           Model_Op(efNew<70>), Model_Op(efNew<-30>)};
    for (int e = 0; e < 4; e++) {
        d.New = news[e];
        ASSERT_EQ(Model_Register(els[e].cls, "Test", &d), 0);
        for (const char *pre : {"SuspF", "SuspR"})
            set(std::string(pre) + ".Kin.0.L." + els[e].lengthKey,
                (std::string("0.15 ") + std::to_string(els[e].ratio) + " 0").c_str());
    }
    set("SuspExtFrcs.Kind", "SuspComponent");
    for (const auto &e : els) set(e.kindKey, "Test");
    tInfo *const sim0 = SimCore.SimParam;
    tInfo *sim = InfoNew();
    SimCore.SimParam = sim;
    double Q[2][4];
    for (int on = 0; on < 2; on++) {
        InfoSetStr(sim, "SuspExtF.VK13_LegacyMode", on ? "1" : "0");
        build();
        for (int j = 0; j < 4; j++) car.SuspMod[j].q0 = 0.01 * (j + 1);
        cycle(0.001);
        for (int j = 0; j < 4; j++) Q[on][j] = car.SuspMod[j].GenFrc0;
        if (on) {
            for (int j = 0; j < 4; j++) {
                const auto &fe = car.SuspMod[j].FrcEl;
                double want = 0;
                for (const auto &e : els) want += e.base * (j + 1.0) * e.ratio;
                EXPECT_NEAR(Q[1][j] - Q[0][j], want, 1e-9) << j;
                EXPECT_EQ(fe.Spring.Frc_ext, 100 * (j + 1.0));
                EXPECT_EQ(fe.Stabi.Frc_ext, -30 * (j + 1.0));
            }
        }
        Car_Susp_Delete();
    }
    SimCore.SimParam = sim0;
    InfoDelete(sim);
}

// ---- loads of the carrier on the coordinates the body equations do not integrate ----

// Rotation about z by a.
void rotZ(double a, double R[3][3])
{
    const double c = std::cos(a), sn = std::sin(a);
    const double r[3][3] = {{c, -sn, 0}, {sn, c, 0}, {0, 0, 1}};
    memcpy(R, r, sizeof r);
}
void mul(const double R[3][3], const double v[3], double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = R[i][0] * v[0] + R[i][1] * v[1] + R[i][2] * v[2];
}
void mulT(const double R[3][3], const double v[3], double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = R[0][i] * v[0] + R[1][i] * v[1] + R[2][i] * v[2];
}

// By virtual work the steering coordinate q2 takes the spring's force through dl/dq2, the
// carrier's wrench through its partial velocities t2 and w2 and the carrier's weight through
// t2; its inertia is m |t2|^2 + w2^T J w2. The rear wheels' kinematics take the opposite
// wheel's compression q1: the left wheel's carrier wrench then acts on the right wheel's travel
// (and its vertical axle force), with the element shares. All by hand from the linear
// kinematics.
TEST_F(CarSuspTest, SteeringAndOppositeTravelFeelTheCarrierWrench)
{
    // Front: the steering moves the carrier by (0.1, -0.2, 0.05) per metre of rack, turns it
    // by 5 rad/m about z and stretches the spring by 0.2.
    set("SuspF.Kin.0.L.tx", "0 0 0.1");
    set("SuspF.Kin.0.L.ty", "0 0 -0.2");
    set("SuspF.Kin.0.L.tz", "0 1 0.05");
    set("SuspF.Kin.0.L.rx", "0 0 0");
    set("SuspF.Kin.0.L.rz", "0 0 5");
    set("SuspF.Kin.0.L.lSpring", "0.15 -1.0 0.2");
    // Rear: the opposite travel shifts the carrier by 0.05 in y, rolls it by 0.4 rad/m and
    // stretches the spring by 0.3.
    set("SuspR.Kin.0.L.ty", "0 0 0.05");
    set("SuspR.Kin.0.L.rx", "0 0 0.4");
    set("SuspR.Kin.0.L.rz", "0 0 0");
    set("SuspR.Kin.0.L.lSpring", "0.15 -1.0 0.3");
    build();
    tSuspMod &fl = car.SuspMod[0], &fr = car.SuspMod[1], &rl = car.SuspMod[2],
             &rr = car.SuspMod[3];
    fl.Carrier.mass = 30;
    fl.Carrier.I[0][0] = 1.0, fl.Carrier.I[1][1] = 1.5, fl.Carrier.I[2][2] = 0.8;
    car.Fr1.g_1[2] = -9.806;
    fl.qSteer = 0.01;
    const double F[3] = {200, 1500, 4000}, T[3] = {30, 0, -60};
    const double Fr[3] = {0, 1000, 4000}, Tr[3] = {-300, 0, 20};
    for (int k = 0; k < 3; k++) {
        fl.TireCont[0].FrcC[k] = F[k], fl.TireCont[0].TrqC[k] = T[k];
        rl.TireCont[0].FrcC[k] = Fr[k], rl.TireCont[0].TrqC[k] = Tr[k];
    }
    cycle(0.001);

    // Front left: l = 0.15 + 0.2 * 0.01, F_s = 24000 (0.1 - l) = -1248 N; the carrier turned by
    // rz = 0.05 about z relative to the body.
    double R[3][3], F1[3], T1[3];
    rotZ(0.05, R);
    mul(R, F, F1);
    mul(R, T, T1);
    const double t2[3] = {0.1, -0.2, 0.05};
    const double want2 = -1248 * 0.2 + t2[0] * F1[0] + t2[1] * F1[1] + t2[2] * F1[2] +
                         5 * T1[2] + 30 * -9.806 * t2[2];
    EXPECT_NEAR(fl.GenFrc2, want2, 1e-9);
    EXPECT_NEAR(fl.GenInert2, 30 * (0.01 + 0.04 + 0.0025) + 25 * 0.8, 1e-9);
    // Front right, at the rack's centre and unloaded: the spring's share alone (l = 0.15,
    // F_s = -1200), the rack's travel stretching the mirror image's spring by -0.2.
    EXPECT_NEAR(fr.GenFrc2, -1200 * -0.2, 1e-9);
    EXPECT_EQ(fl.GenFrc1, 0.0);
    EXPECT_EQ(fl.GenInert1, 0.0);

    // Rear left along the right travel: the spring (-1200 N) by 0.3, the wrench by
    // t1 = (0, 0.05, 0) and w1 = (0.4, 0, 0): 0.05 * 1000 + 0.4 * -300 = -70 N.
    EXPECT_NEAR(rl.GenFrc1, -1200 * 0.3 - 70, 1e-9);
    EXPECT_NEAR(rl.GenInert1, 0.0, 1e-12) << "no carrier mass on the rear";
    // The right wheel's travel: its own spring (1200 N) and the left wheel's load on q1.
    EXPECT_NEAR(rr.GenFrc0, 1200 - 360 - 70, 1e-9);
    EXPECT_NEAR(rr.FrcEl.AxleFrc, 1200 - 360 - 70, 1e-9);
    // The left wheel's travel: the right's spring through the mirrored kinematics; its
    // unloaded carrier adds nothing.
    EXPECT_NEAR(rl.GenFrc0, 1200 - 360, 1e-9);
    EXPECT_EQ(rl.GenFrc2, 0.0);
    EXPECT_EQ(rl.GenInert2, 0.0);
}

// External loads on the carrier join the tires' in the carrier's axes: a force in Fr0 through
// the carrier's attitude, a force and a torque in Fr1 through the carrier's rotation relative
// to the body, those in the carrier's axes as they are.
TEST_F(CarSuspTest, ExternalCarrierWrenchAddsInItsFrames)
{
    set("SuspF.Kin.0.L.rx", "0 0 0");
    set("SuspF.Kin.0.L.rz", "0.3 0 5");
    build();
    tSuspMod &m = car.SuspMod[0];
    // The carrier's attitude in Fr0: the body yawed by 0.2 on top of the carrier's 0.3.
    double T[3][3];
    rotZ(0.5, T);
    memcpy(m.C.Tr2Fr0, T, sizeof T);
    const double e0[3] = {100, 0, 0}, e1[3] = {0, 50, 0}, e2[3] = {0, 0, 10};
    const double t1[3] = {5, 0, 0}, t2[3] = {0, 0, 7}, tire[3] = {0, 0, 3000};
    for (int k = 0; k < 3; k++) {
        m.Frc2CExt_0[k] = e0[k], m.Frc2CExt_1[k] = e1[k], m.Frc2CExt_2[k] = e2[k];
        m.Trq2CExt_1[k] = t1[k], m.Trq2CExt_2[k] = t2[k];
        m.TireCont[0].FrcC[k] = tire[k];
    }
    ASSERT_EQ(Car_Susp_KnC_Calc(0.001), 0);
    Car_Susp_GenFrcs_Calc(0.001);
    double R[3][3], a[3], b[3], c[3];
    rotZ(0.3, R);
    mulT(T, e0, a);
    mulT(R, e1, b);
    mulT(R, t1, c);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(m.Frc2C_2[k], tire[k] + a[k] + b[k] + e2[k], 1e-9) << k;
        EXPECT_NEAR(m.Trq2C_2[k], c[k] + t2[k], 1e-9) << k;
    }
    // In the body's axes the Fr1 force is itself again, the Fr0 one turned by the body's yaw.
    double body[3][3], e0_1[3];
    rotZ(0.2, body);
    mulT(body, e0, e0_1);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(m.Frc2C_1[k], tire[k] + e0_1[k] + e1[k] + (k == 2 ? 10 : 0), 1e-9) << k;
}

// A fixed carrier ("SuspFL.CarrierFixed") hands its wrench to the body while the simulation
// runs: its fixing wrench is the carrier wrench in frame 1, the carrier itself carries nothing
// and its travel feels no force; the body part's virtual load takes the wrench with the
// torque of the force about the part's point of attack from the carrier's design position.
// Before the simulation it is a free carrier.
TEST_F(CarSuspTest, FixedCarrierHandsItsWrenchToTheBody)
{
    set("SuspFL.CarrierFixed", "1");
    set("SuspF.Kin.0.L.rx", "0 0 0");
    set("SuspF.Kin.0.L.rz", "0 0 5");
    build();
    const int state0 = SimCore.State;
    tSuspMod &m = car.SuspMod[0];
    EXPECT_EQ(m.CarrierFixed, 1);
    EXPECT_EQ(car.SuspMod[1].CarrierFixed, 0);
    const double p[3] = {1.4, 0.75, 0.3}, poa[3] = {0.2, 0.0, 0.5};
    const double F[3] = {-300, 800, 4200}, T[3] = {40, 0, -25};
    memcpy(m.CoM_Design_1, p, sizeof p);
    memcpy(car.Virtual.PoA, poa, sizeof poa);
    for (int k = 0; k < 3; k++) m.TireCont[0].FrcC[k] = F[k], m.TireCont[0].TrqC[k] = T[k];
    for (int state : {(int)SCState_StartSim, (int)SCState_Simulate}) {
        SCOPED_TRACE(state);
        SimCore.State = state;
        memset(car.Virtual.Frc_1, 0, sizeof car.Virtual.Frc_1);
        memset(car.Virtual.Trq_1, 0, sizeof car.Virtual.Trq_1);
        cycle(0.001);
        const bool fixed = state == SCState_Simulate;
        // The design position: the carrier's axes are the body's.
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(m.Frc2C_1[k], F[k], 1e-9);
            EXPECT_NEAR(m.Frc2C_2[k], fixed ? 0 : F[k], 1e-9);
            EXPECT_NEAR(m.Trq2C_2[k], fixed ? 0 : T[k], 1e-9);
            EXPECT_NEAR(car.Virtual.Frc_1[k], fixed ? F[k] : 0, 1e-9);
        }
        const double r[3] = {p[0] - poa[0], p[1] - poa[1], p[2] - poa[2]};
        const double M[3] = {T[0] + r[1] * F[2] - r[2] * F[1], T[1] + r[2] * F[0] - r[0] * F[2],
                             T[2] + r[0] * F[1] - r[1] * F[0]};
        for (int k = 0; k < 3; k++) EXPECT_NEAR(car.Virtual.Trq_1[k], fixed ? M[k] : 0, 1e-9);
        // Free, the travel feels its spring (the wrench acts on the carrier itself).
        if (fixed)
            EXPECT_EQ(m.GenFrc0, 0.0);
        else
            EXPECT_NEAR(m.GenFrc0, 1200, 1e-9);
        EXPECT_NEAR(car.SuspMod[1].GenFrc0, 1200, 1e-9) << "the other carrier is free";
    }
    SimCore.State = state0;
}

// On a flexible body the rear axle's wheels are mounted on the rear part Fr1B, the front ones on
// Fr1. Bent by the joint, the rear wheels' compression axes turn with the rear part and keep
// their place on it, the front ones stay; a fixed rear carrier hands its wrench to the rear
// part's virtual load, a fixed front one to the front part's. With the joint straight every
// result is the rigid body's but for which virtual load takes the rear wrench.
TEST_F(CarSuspTest, RearWheelsOfAFlexibleBodyRideOnTheRearPart)
{
    set("SuspFL.CarrierFixed", "1");
    set("SuspRR.CarrierFixed", "1");
    const int state0 = SimCore.State;
    SimCore.State = SCState_Simulate;
    const double F[3] = {-300, 800, 4200}, T[3] = {40, 0, -25}, poa[3] = {0.2, 0.0, 0.5};
    struct Result {
        double dir[4][3], pnt[4][3]; // compression axis: direction, point from the carrier
        double frc[2][3], trq[2][3]; // virtual loads of Fr1 and Fr1B, Fr1 and Fr1B axes
        double gen[4];               // GenFrc0
        double w[4][6];              // by hand: the carrier's wrench about the point of attack
    };
    // One cycle with the rear part turned by TB (Fr1 in its design position).
    auto run = [&](int flexBody, const double TB[3][3]) {
        Car_Susp_Delete();
        EXPECT_EQ(Car_Susp_NewPre(inf, flexBody), 0);
        EXPECT_EQ(Car_Susp_NewPost(inf), 0);
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++) {
                car.Fr1.Tr2Fr0[i][k] = i == k;
                car.Fr1B.Tr2Fr0[i][k] = TB[i][k];
            }
        for (int k = 0; k < 3; k++) car.Fr1.t_0[k] = car.Fr1B.t_0[k] = 0;
        for (tCarVirtual *v : {&car.Virtual, &car.VirtualB}) {
            *v = tCarVirtual{};
            memcpy(v->PoA, poa, sizeof poa);
        }
        for (int j = 0; j < 4; j++) {
            tSuspMod &m = car.SuspMod[j];
            m.CoM_Design_1[0] = j < 2 ? 1.4 : -1.3;
            m.CoM_Design_1[1] = j % 2 ? -0.75 : 0.75;
            m.CoM_Design_1[2] = 0.3;
            for (int k = 0; k < 3; k++) {
                m.C.t_0[k] = m.CoM_Design_1[k];
                m.TireCont[0].FrcC[k] = F[k];
                m.TireCont[0].TrqC[k] = T[k];
            }
        }
        cycle(0.001);
        Result r{};
        for (int j = 0; j < 4; j++) {
            const tSuspMod &m = car.SuspMod[j];
            for (int k = 0; k < 3; k++) {
                r.dir[j][k] = m.CompAxisDir_0[k];
                r.pnt[j][k] = m.CompAxisPnt_0[k] - m.C.t_0[k];
            }
            r.gen[j] = m.GenFrc0;
            // The tire's wrench in the part's axes (the carrier turned by Tr2Fr1), its torque
            // taken about the point of attack from the carrier's design position.
            double f[3], t[3], d[3];
            for (int k = 0; k < 3; k++) {
                f[k] = t[k] = 0;
                d[k] = m.CoM_Design_1[k] - poa[k];
                for (int l = 0; l < 3; l++) {
                    f[k] += m.Tr2Fr1[k][l] * F[l];
                    t[k] += m.Tr2Fr1[k][l] * T[l];
                }
            }
            const double M[3] = {t[0] + d[1] * f[2] - d[2] * f[1], t[1] + d[2] * f[0] - d[0] * f[2],
                                 t[2] + d[0] * f[1] - d[1] * f[0]};
            for (int k = 0; k < 3; k++) r.w[j][k] = f[k], r.w[j][3 + k] = M[k];
        }
        for (int k = 0; k < 3; k++) {
            r.frc[0][k] = car.Virtual.Frc_1[k], r.trq[0][k] = car.Virtual.Trq_1[k];
            r.frc[1][k] = car.VirtualB.Frc_1[k], r.trq[1][k] = car.VirtualB.Trq_1[k];
        }
        return r;
    };
    const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Torsion 0.05 rad about x, then bending -0.08 rad about the turned y axis.
    const double a = 0.05, b = -0.08;
    const double Rx[3][3] = {{1, 0, 0}, {0, cos(a), -sin(a)}, {0, sin(a), cos(a)}};
    const double Ry[3][3] = {{cos(b), 0, sin(b)}, {0, 1, 0}, {-sin(b), 0, cos(b)}};
    double TB[3][3] = {};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            for (int l = 0; l < 3; l++) TB[i][k] += Rx[i][l] * Ry[l][k];

    const Result rigid = run(0, I), straight = run(1, I), bent = run(1, TB);
    for (int k = 0; k < 3; k++) {
        // Rigid: both fixed carriers' wrenches (FL, RR) on Fr1; flexible: the rear one on Fr1B,
        // whatever the bending.
        EXPECT_NEAR(rigid.frc[0][k], rigid.w[0][k] + rigid.w[3][k], 1e-9);
        EXPECT_NEAR(rigid.trq[0][k], rigid.w[0][3 + k] + rigid.w[3][3 + k], 1e-9);
        EXPECT_EQ(rigid.frc[1][k], 0.0);
        EXPECT_EQ(rigid.trq[1][k], 0.0);
        for (const Result *r : {&straight, &bent}) {
            EXPECT_NEAR(r->frc[0][k], rigid.w[0][k], 1e-9);
            EXPECT_NEAR(r->trq[0][k], rigid.w[0][3 + k], 1e-9);
            EXPECT_NEAR(r->frc[1][k], rigid.w[3][k], 1e-9);
            EXPECT_NEAR(r->trq[1][k], rigid.w[3][3 + k], 1e-9);
        }
    }
    for (int j = 0; j < 4; j++) {
        SCOPED_TRACE("slot " + std::to_string(j));
        EXPECT_EQ(straight.gen[j], rigid.gen[j]);
        EXPECT_EQ(bent.gen[j], rigid.gen[j]);
        double n = 0;
        for (int k = 0; k < 3; k++) n += rigid.dir[j][k] * rigid.dir[j][k];
        EXPECT_NEAR(n, 1.0, 1e-12) << "the kinematics turn the carrier: an axis exists";
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(straight.dir[j][k], rigid.dir[j][k]);
            EXPECT_EQ(straight.pnt[j][k], rigid.pnt[j][k]);
            double dir = rigid.dir[j][k], pnt = rigid.pnt[j][k];
            if (j >= 2) { // the rear part's rotation of the rigid body's axis
                dir = pnt = 0;
                for (int l = 0; l < 3; l++) {
                    dir += TB[k][l] * rigid.dir[j][l];
                    pnt += TB[k][l] * rigid.pnt[j][l];
                }
            }
            EXPECT_NEAR(bent.dir[j][k], dir, 1e-12) << k;
            EXPECT_NEAR(bent.pnt[j][k], pnt, 1e-9 * (1 + fabs(pnt))) << k;
        }
    }
    SimCore.State = state0;
}

// The power each element takes from the body's motion, -F v with v its length's rate along the
// coordinates: the spring's against its stored energy, the damper's the loss c v^2, the
// stabiliser's the rate of its energy c (lL - lR)^2 / 2 shared by its two wheels; the sum per
// wheel. Nothing is booked without a power-flow record.
TEST_F(CarSuspTest, PowerOfTheElementsAgainstHandValues)
{
    for (const char *pre : {"SuspF", "SuspR"}) {
        const std::string p = pre;
        set(p + ".Damper.Kind", "Newtonian");
        set(p + ".Damp_Push", "2000");
        set(p + ".Damp_Pull", "2000");
        set(p + ".Stabi.Kind", "Hookean");
        set(p + ".Stabi", "15000");
        set(p + ".Kin.0.L.lDamp", "0.3 -0.8 0");
        set(p + ".Kin.0.L.lStabi", "0 0.5 0");
    }
    set("Susp.StabiSystem.Kind", "NotUsed");
    set("Susp.DamperSystem.Kind", "NotUsed");
    build();
    tPowerDeltaSusp P[CarModel_nSuspMod];
    for (auto &x : P) x = tPowerDeltaSusp{-1, -1, -1, -1, -1};
    const double q0[2] = {0.02, -0.01}, q0p[2] = {0.3, -0.1};
    for (int j = 0; j < 2; j++) car.SuspMod[j].q0 = q0[j], car.SuspMod[j].q0p = q0p[j];
    cycle(0.001);
    for (const auto &x : P) EXPECT_EQ(x.Total, -1) << "no record: nothing booked";

    car.SuspPower = P;
    cycle(0.001);
    car.SuspPower = nullptr;
    for (int j = 0; j < 2; j++) {
        SCOPED_TRACE(j);
        // Spring: l = 0.15 - q0, F = 24000 (0.1 - l), v = -q0p; -F v = dE/dt of 12000 (l0 - l)^2.
        const double l = 0.15 - q0[j], Fs = 24000 * (0.1 - l);
        EXPECT_NEAR(P[j].Spring, -Fs * -q0p[j], 1e-9);
        EXPECT_NEAR(P[j].Spring, 24000 * (0.1 - l) * q0p[j], 1e-9);
        // Damper: v = -0.8 q0p, F = -2000 v: the loss 2000 v^2.
        const double vd = -0.8 * q0p[j];
        EXPECT_NEAR(P[j].Damper, 2000 * vd * vd, 1e-9);
        EXPECT_GT(P[j].Damper, 0.0);
        EXPECT_EQ(P[j].Buffer, 0.0);
        EXPECT_NEAR(P[j].Total, P[j].Spring + P[j].Damper + P[j].Buffer + P[j].Stabi, 1e-9);
    }
    // Stabiliser of the front axle: l = 0.5 q0 per wheel, F_L = 15000 (lR - lL) = -F_R.
    const double lL = 0.5 * q0[0], lR = 0.5 * q0[1], vL = 0.5 * q0p[0], vR = 0.5 * q0p[1];
    EXPECT_NEAR(P[0].Stabi, -15000 * (lR - lL) * vL, 1e-9);
    EXPECT_NEAR(P[1].Stabi, 15000 * (lR - lL) * vR, 1e-9);
    EXPECT_NEAR(P[0].Stabi + P[1].Stabi, 15000 * (lL - lR) * (vL - vR), 1e-9);
    // The rear stands still: nothing moves, nothing is taken.
    for (int j : {2, 3}) EXPECT_EQ(P[j].Total, 0.0);
}

// Over a motion of the wheel the spring's booked power integrates to the change of the energy
// it stores, 12000 (l0 - l)^2 here; back at the start the integral is 0, while the damper's
// integral is the loss of a harmonic motion, c (0.8 A w)^2 pi / w per period.
TEST_F(CarSuspTest, SpringEnergyIsThePowerBooked)
{
    set("SuspF.Damper.Kind", "Newtonian");
    set("SuspF.Damp_Push", "2000");
    set("SuspF.Damp_Pull", "2000");
    set("SuspF.Kin.0.L.lDamp", "0.3 -0.8 0");
    set("Susp.DamperSystem.Kind", "NotUsed");
    build();
    tPowerDeltaSusp P[CarModel_nSuspMod] = {};
    car.SuspPower = P;
    tSuspMod &m = car.SuspMod[0];
    const double A = 0.04, w = 2 * M_PI * 1.5, dt = 1e-4;
    const int n = static_cast<int>(std::lround(2 * M_PI / w / dt)); // one period
    auto energy = [](double q) {
        const double l = 0.15 - q;
        return 12000 * (0.1 - l) * (0.1 - l);
    };
    double spring = 0, damper = 0, prevS = 0, prevD = 0;
    double half = 0, halfWant = 0;
    for (int i = 0; i <= n; i++) {
        const double t = i * dt;
        m.q0 = A * (1 - std::cos(w * t));
        m.q0p = A * w * std::sin(w * t);
        cycle(dt);
        if (i > 0) { // trapezoids
            spring += 0.5 * dt * (prevS + P[0].Spring);
            damper += 0.5 * dt * (prevD + P[0].Damper);
        }
        prevS = P[0].Spring;
        prevD = P[0].Damper;
        if (i == n / 2) {
            half = spring;
            halfWant = energy(m.q0) - energy(0);
        }
    }
    car.SuspPower = nullptr;
    EXPECT_GT(std::fabs(halfWant), 10.0);
    EXPECT_NEAR(half, halfWant, 1e-5 * std::fabs(halfWant)) << "compressed by 2 A";
    EXPECT_NEAR(spring, 0.0, 1e-5 * std::fabs(halfWant)) << "back where it started";
    const double vAmp = 0.8 * A * w;
    EXPECT_NEAR(damper, 2000 * vAmp * vAmp * M_PI / w, 1e-5 * damper);
}

// A parasitic stiffness of a kind from outside (its own force not fit for the equilibrium
// search) with a substitute: while the start searches the equilibrium the substitute's force
// over the carrier's height stands in, and its generalised force -F dtz/dq0 joins the
// travel's; in the simulation the kind's own force acts.
TEST_F(CarSuspTest, ParasiticStiffnessSubstituteStandsInDuringTheStart)
{
    ASSERT_EQ(OutsideParasitic::registerKind(), 0);
    set("SuspF.Parasitic.Stiffness.Kind", "Outside");
    set("SuspF.Parasitic.Stiffness.SubstModel.Active", "1");
    set("SuspF.Parasitic.Stiffness.SubstModel", "20000");
    build();
    EXPECT_EQ(OutsideParasitic::nNew, 2) << "both front wheels";
    EXPECT_EQ(car.SuspMod[0].FrcEl.ParasiticStiffPresent, 1);
    const int subst0 = car.StartCondSubst;
    for (int start : {1, 0}) {
        SCOPED_TRACE(start);
        car.StartCondSubst = start;
        for (int j = 0; j < 4; j++) car.SuspMod[j].q0 = 0.03;
        cycle(0.001);
        for (int j : {0, 1}) {
            const auto &fe = car.SuspMod[j].FrcEl;
            const double F = start ? 20000 * 0.03 : OutsideParasitic::Force; // tz = q0
            EXPECT_NEAR(fe.ParStiff.Frc_tot, F, 1e-9);
            EXPECT_NEAR(fe.ParStiff.Frc_tot_q[0], -F, 1e-9);
            // Spring: l = 0.12, F_s = -480 N, share 480 N.
            EXPECT_NEAR(car.SuspMod[j].GenFrc0, 480 - F, 1e-9);
        }
        EXPECT_NEAR(car.SuspMod[2].GenFrc0, 480, 1e-9) << "the rear's stiffness is a Dummy";
    }
    car.StartCondSubst = subst0;
}

// In a model check the substitutes stand in too (the check searches equilibria), but not while
// the suspension test rig runs nor when the check asked for time-variant forces: those take the
// kind's own force.
TEST_F(CarSuspTest, ModelCheckUsesTheSubstitutesUnlessTheRigRunsOrForcesVaryInTime)
{
    ASSERT_EQ(OutsideParasitic::registerKind(), 0);
    set("SuspF.Parasitic.Stiffness.Kind", "Outside");
    set("SuspF.Parasitic.Stiffness.SubstModel.Active", "1");
    set("SuspF.Parasitic.Stiffness.SubstModel", "20000");
    build();
    const unsigned char mc0 = AppStartInfo.ModelCheck;
    const int *rig0 = Vhcl_MCRig;
    int rig[4] = {0, 0, 0, 0};
    Vhcl_MCRig = rig;
    const struct {
        unsigned char modelCheck;
        int rigRuns, timeVariant;
        bool subst;
    } cases[] = {{0, 0, 0, false}, {1, 0, 0, true}, {1, 1, 0, false}, {1, 0, 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.modelCheck) + " " + std::to_string(c.rigRuns) + " " +
                     std::to_string(c.timeVariant));
        AppStartInfo.ModelCheck = c.modelCheck;
        rig[VhclMCRig_Active] = c.rigRuns;
        Car_Susp_MCTimeVariantFrc = c.timeVariant;
        for (int j = 0; j < 4; j++) car.SuspMod[j].q0 = 0.03;
        cycle(0.001);
        EXPECT_NEAR(car.SuspMod[0].FrcEl.ParStiff.Frc_tot,
                    c.subst ? 20000 * 0.03 : OutsideParasitic::Force, 1e-9);
    }
    AppStartInfo.ModelCheck = mc0;
    Vhcl_MCRig = rig0;
    Car_Susp_MCTimeVariantFrc = 0;
}

// "Compat_FlexTruck_R3R4" on a flexible body: up to four axles it puts the unused slots of the
// third and fourth rear axles back on Fr1 and leaves every other wheel where it was; with five or
// six axles, whose equations move RL3 to RR4 with the rear part, the set-up refuses the key by
// name before it builds anything. Without the key those wheels ride on the rear part.
TEST_F(CarSuspTest, CompatKeyForTheThirdAndFourthRearAxles)
{
    set("Compat_FlexTruck_R3R4", "1");
    Car_Susp_Delete();
    ASSERT_EQ(Car_Susp_NewPre(inf, 1), 0);
    for (int j = 0; j < CarModel_nSuspMod; j++) {
        const bool rear = j >= 2 && j < 6;
        EXPECT_EQ(car.SuspMod[j].BdyFrame, rear ? &car.Fr1B : &car.Fr1) << j;
    }
    const std::string refusal = "1: Vehicle: key 'Compat_FlexTruck_R3R4' not possible with a "
                                "flexible body of five or six axles (its equations move RL3 to "
                                "RR4 with the rear part), file ''";
    for (int wheels : {10, 12}) {
        SCOPED_TRACE(wheels);
        Car_Susp_Delete();
        car.nWheels = wheels;
        EXPECT_EQ(Car_Susp_NewPre(inf, 1), -1);
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{refusal});
        for (int j = 8; j < wheels; j++) EXPECT_EQ(car.SuspMod[j].BdyFrame, &car.Fr1B) << j;
    }
    // Unset, the key changes nothing: the third and fourth rear axles stay on the rear part.
    set("Compat_FlexTruck_R3R4", "0");
    Car_Susp_Delete();
    car.nWheels = 4;
    ASSERT_EQ(Car_Susp_NewPre(inf, 1), 0);
    for (int j = 8; j < CarModel_nSuspMod; j++) EXPECT_EQ(car.SuspMod[j].BdyFrame, &car.Fr1B) << j;
}

} // namespace

