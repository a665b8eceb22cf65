// Tests of the truck steering: the knuckles following a steering-wheel ramp through a constant,
// a ratio-table and a mapped gear (points of the tables, worked out by hand), the hydraulic
// assistance and the steering-wheel torque holding the knuckle loads at points of the boost
// curve and map, the user assistance, the column joints, the friction element's hysteresis, the
// end stops, the sub-step inputs, the kept state, refused parameters, the quantities, and cycles
// without allocation.
#include "tests/vehicle/steer/SteerFixture_TestUtil.h"

#include "core/num/LM.h"
#include "vehicle/steer/Steering_TruckSteer_Internal.h"

#include "tests/common/LockCount_TestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const double Pi = 3.14159265358979;
const double Deg = Pi / 180;

// A truck steering without friction (tiny damping frictions), knuckle ratios 1.25 (left) and
// 0.8 (right) pitman-arm degrees per knuckle degree, the torsion bar of its default stiffness
// 1.6 Nm/deg; Base adds a steering lock of 60 deg; the gear and the assistance are added by
// each test.
// Minimal leaves all mechanics at their defaults.
const std::string Minimal = "Steering.Kind = TruckSteer\n"
                            "Steering.StKnckl2PitArm = 1.25 0.8\n";
const std::string Unlocked = Minimal + "Steering.Mech.StKnckl.Fric.Kind = 1\n"
                                       "Steering.Mech.StKnckl.Fric.FM = 0\n"
                                       "Steering.Mech.TorsBar.Fric.Kind = 1\n"
                                       "Steering.Mech.TorsBar.Fric.FM = 0\n"
                                       "Steering.Mech.Column.Fric.Kind = 1\n"
                                       "Steering.Mech.Column.Fric.FM = 0\n"
                                       "Steering.Mech.StKnckl_L.Damp.M_max = 1e-6\n"
                                       "Steering.Mech.StKnckl_R.Damp.M_max = 1e-6\n"
                                       "Steering.Mech.Column.Damp.M_max = 1e-6\n";
const std::string Base = Unlocked + "Steering.Mech.StKnckl.Angle_min = 60\n"
                                    "Steering.Mech.StKnckl.Angle_max = 60\n";
const std::string ConstGear = "Steering.PitArm2Steer = 20\n";
// 16.36 steering degrees per arm degree about the centre, 20 further out
const std::string MapGear = "Steering.PitArm2Steer.Kind = Mapping\n"
                            "Steering.PitArm2Steer:\n\t-720 -40\n\t-360 -22\n\t0 0\n\t360 22\n"
                            "\t720 40\n";
const std::string NoAssist = "Steering.PAM.Kind = DVA\n";

class TruckSteerTest : public SteerFixture {
  protected:
    void TearDown() override
    {
        TruckSteer_ResetHooks();
        SteerFixture::TearDown();
    }
    static tSteerTruckSteer *instance()
    {
        return static_cast<tSteerTruckSteer *>(steering.Instance);
    }
};

TEST_F(TruckSteerTest, KnucklesFollowTheSteeringWheelThroughTheGear)
{
    const struct {
        const char *name;
        std::string gear;
        double (*arm)(double in); // arm angle of the table at a multiple of 2 pi [rad]
    } cases[] = {
        {"constant", ConstGear, [](double in) { return in / 20; }},
        // ratios 16 at the centre, 20 from 360 deg out: arm angle = steering angle / ratio
        {"variable",
         "Steering.PitArm2Steer.Kind = Variable\n"
         "Steering.PitArm2Steer:\n\t-720 20\n\t-360 20\n\t0 16\n\t360 20\n\t720 20\n",
         [](double in) { return in / (in == 0 ? 16 : 20); }},
        {"mapping", MapGear,
         [](double in) {
             const double k = std::round(in / (2 * Pi)); // -2 .. 2
             static const double arm[5] = {-40, -22, 0, 22, 40};
             return arm[(int)k + 2] * Deg;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DrivMan.Start.SteerAng = -4 * Pi;
        ASSERT_EQ(Steering_New(info(Base + c.gear + NoAssist)), 0);
        EXPECT_EQ(Steering.CfgIF->SInputKind, Steering_InAngleAndTorque);
        EXPECT_NEAR(Steering.L.q, c.arm(-4 * Pi) / 1.25, 1e-5);
        EXPECT_NEAR(Steering.R.q, c.arm(-4 * Pi) / 0.8, 1e-5);

        // a ramp of pi/2 rad/s from -720 to 720 deg, the table's points every 4000 cycles
        const double dA = Pi / 2000;
        for (int k = 0; k <= 16000; k++) {
            const double a = -4 * Pi + k * dA;
            steerByAngle(a, dA / 0.001, 0);
            ASSERT_EQ(Steering_Calc(0.001), 0);
            if (k % 4000 != 0 || k == 0) continue;
            SCOPED_TRACE(a);
            EXPECT_NEAR(Steering.L.q, c.arm(a) / 1.25, 2e-4);
            EXPECT_NEAR(Steering.R.q, c.arm(a) / 0.8, 2e-4);
            // the two knuckles stay on their linkage all the way
            EXPECT_NEAR(Steering.L.q * 1.25, Steering.R.q * 0.8, 1e-9);
            EXPECT_NEAR(Steering.R.qp, dA / 0.001 * Steering.R.iSteer2q, 2e-3);
        }
        Steering_Delete();
    }
}

// With loads on the knuckles the steering settles where the driver's torque through the
// torsion bar and the assistance it opens hold them. Worked backwards from the twist B: gear
// torque Tg = 1.6 Nm/deg * B, pressure p = boost curve(B), assistance Ta = 20 Nm/bar * p, the
// pitman-arm torque Ta + 20 * Tg, and the knuckle loads F (the same on both sides) that it
// holds: F (0.8 + 1.25) = -(Ta + 20 Tg), the arm torque reaching each knuckle by its ratio.
// Steered by angle the steering comes to rest; steered by torque nothing holds its position
// (the loads do not depend on it), and it keeps the speed the start left it at, with the same
// torques.
TEST_F(TruckSteerTest, AssistanceAndWheelTorqueHoldTheKnuckleLoads)
{
    const std::string hps = "Steering.PAM.Kind = HPS\n"
                            "Steering.Hyd.BoostCurve.Ang2Press:\n\t-5 -100\n\t-2 -40\n\t-1 -10\n"
                            "\t0 0\n\t1 10\n\t2 40\n\t5 100\n"
                            "Steering.Hyd.BoostMap.Ang2Trq:\n\t0 -720 0\n\t0 720 0\n"
                            "\t100 -720 2000\n\t100 720 2000\n";
    const struct {
        double twistDeg, pressure; // a point of the boost curve
        bool byTorque;
    } cases[] = {
        {0.5, 5, false},    {1.5, 25, false}, {3.0, 60, false},
        {-1.5, -25, false}, {1.5, 25, true},  {-3.0, -60, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.twistDeg << (c.byTorque ? " by torque" : ""));
        ASSERT_EQ(Steering_New(info(Base + ConstGear + hps)), 0);
        const double Tg = 1.6 * c.twistDeg, Ta = 20 * c.pressure;
        const double F = -(Ta + 20 * Tg) / (0.8 + 1.25);
        car.SuspMod[0].GenFrc2 = car.SuspMod[1].GenFrc2 = F;
        for (int k = 0; k < 6000; k++) {
            if (c.byTorque)
                steerByTorque(Tg);
            else
                steerByAngle(0.3, 0, 0);
            ASSERT_EQ(Steering_Calc(0.001), 0);
        }
        const tSteerTruckSteer *t = instance();
        EXPECT_NEAR(t->TbTwistAng, c.twistDeg * Deg, 1e-8);
        EXPECT_NEAR(t->HPSPressure, c.pressure, 1e-4);
        EXPECT_NEAR(Steering.AssistFrc, Ta, 2e-3);
        EXPECT_NEAR(t->HPSTrq, Ta, 2e-3);
        EXPECT_NEAR(t->TrqUppSprDamp, Tg, 1e-5);
        EXPECT_NEAR(t->TrqPitArm, 20 * Tg, 1e-4);
        EXPECT_NEAR(Steering.R.qpp, 0, 1e-6);
        if (!c.byTorque) {
            EXPECT_NEAR(Steering.WhlTrq, Tg, 1e-5);
            EXPECT_NEAR(Steering.R.qp, 0, 1e-6);
        }
        Steering_Delete();
    }
}

// A user's assistance replaces the hydraulic one in every sub-step; outside assistance adds.
TEST_F(TruckSteerTest, UserAssistanceActsInEverySubStep)
{
    static int calls;
    calls = 0;
    Set_UserAssistFrcFunc_TruckSteer([](void *, tSteering *st, double dt) {
        EXPECT_DOUBLE_EQ(dt, 0.001 / 4);
        calls++;
        st->AssistFrc = 300;
    });
    Set_UserAssistFrcFunc_TruckSteer(nullptr); // ignored
    ASSERT_EQ(Steering_New(info(Base + ConstGear +
                                "Steering.PAM.Kind = User\n"
                                "Steering.PAM.OSRate = 4\n")),
              0);
    Steering.AssistFrc_Ext = 110;
    const double Tg = 1.6 * 2; // 2 deg twist
    const double F = -(300 + 110 + 20 * Tg) / (0.8 + 1.25);
    car.SuspMod[0].GenFrc2 = car.SuspMod[1].GenFrc2 = F;
    for (int k = 0; k < 4000; k++) {
        steerByAngle(-0.2, 0, 0);
        ASSERT_EQ(Steering_Calc(0.001), 0);
    }
    EXPECT_EQ(calls, 4 * 4000);
    EXPECT_NEAR(Steering.WhlTrq, Tg, 1e-4);
    EXPECT_NEAR(instance()->HPSTrq, 410, 1e-9);
    Steering.AssistFrc_Ext = 0;
}

// In a model check the rig steers kinematically (the knuckles where the wheel's angle puts them
// through the gear and the knuckle ratios, nothing integrated), dynamically without the kind's
// assistance (an outside assist still acts) or with it, and its lock holds the knuckles and the
// column's intermediate mass while the steering wheel turns on.
TEST_F(TruckSteerTest, TheRigSteersKinematicallyWithoutAssistAndLocksTheKnuckles)
{
    AppStartInfo.ModelCheck = 1;
    Set_UserAssistFrcFunc_TruckSteer([](void *, tSteering *st, double) { st->AssistFrc = 300; });
    ASSERT_EQ(Steering_New(info(Base + ConstGear + "Steering.PAM.Kind = User\n")), 0);
    rig[VhclMCRig_SteerMode] = VhclRigSteer_Kinematic;
    for (double ang : {1.0, -2.5}) {
        steerByAngle(ang, 0, 0);
        ASSERT_EQ(Steering_Calc(0.001), 0);
        EXPECT_NEAR(Steering.L.q, ang / 20 / 1.25, 1e-12);
        EXPECT_NEAR(Steering.R.q, ang / 20 / 0.8, 1e-12);
        EXPECT_EQ(instance()->KnAng_R, 0) << "nothing integrated";
    }

    rig[VhclMCRig_RackLock] = 1;
    Steering.AssistFrc_Ext = 110;
    rig[VhclMCRig_SteerMode] = VhclRigSteer_NoAssist;
    steerByAngle(0, 0, 0);
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_DOUBLE_EQ(instance()->HPSTrq, 110) << "the outside assist alone";
    rig[VhclMCRig_SteerMode] = VhclRigSteer_Assist;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_DOUBLE_EQ(instance()->HPSTrq, 410);
    EXPECT_NE(Steering.R.qpp, 0) << "the assist pushes";
    EXPECT_EQ(Steering.R.q, 0) << "held";
    EXPECT_EQ(Steering.L.q, 0);
    Steering.AssistFrc_Ext = 0;
    steerByTorque(5);
    for (int k = 0; k < 20; k++) ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_EQ(Steering.R.q, 0);
    EXPECT_EQ(instance()->UppAng, 0) << "the intermediate mass held too";
    EXPECT_GT(Steering.WhlAng, 0) << "the wheel turns";
    rig[VhclMCRig_RackLock] = 0;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_NE(Steering.R.q, 0) << "free again";
}

TEST_F(TruckSteerTest, ColumnJointsGiveTheLowerAngleAndRatio)
{
    static tNonUniformAngIF seen;
    const struct {
        const char *params;
        bool hook;
        double a;
        double low, ratio; // expected
    } cases[] = {
        {"", false, 2.5, 2.5, 1},
        // a straight curve stays straight over any number of half turns
        {"Steering.Mech.Column.NonUform.Kind = Curve\n"
         "Steering.Mech.Column.NonUform.Curve:\n\t0 0\n\t90 90\n\t180 180\n",
         false, 4.0, 4.0, 1},
        {"Steering.Mech.Column.NonUform.Kind = Curve\n"
         "Steering.Mech.Column.NonUform.Curve:\n\t0 0\n\t90 90\n\t180 180\n",
         false, -2.0, -2.0, 1},
        // straight double cardan joint: no deflection, no offsets
        {"Steering.Mech.Column.NonUform.Kind = DblCardan\n", false, 1.0, 1.0, 1},
        {"Steering.Mech.Column.NonUform.Kind = DblCardan\n", false, -2.0, -2.0, 1},
        {"Steering.Mech.Column.NonUform.Kind = User\n", false, 1.0, 0, 0},
        {"Steering.Mech.Column.NonUform.Kind = User\n", true, 1.0, 0.5, 0.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.params << c.a << (c.hook ? " hook" : ""));
        TruckSteer_ResetHooks();
        if (c.hook)
            Set_UserNonUniformAngFunc_TruckSteer([](tNonUniformAngIF *io, double) {
                seen = *io;
                io->iUpp2Low = 0.5;
                io->LowAng = 0.5 * io->UppAng;
            });
        ASSERT_EQ(Steering_New(info(Base + ConstGear + NoAssist + c.params)), 0);
        double low = -99, lowVel = -99;
        Calc_NonUniformAng_Truck(instance(), c.a, 0.4, &low, &lowVel, 0.001);
        EXPECT_NEAR(low, c.low, 1e-4); // the curve is integrated in single precision
        EXPECT_NEAR(instance()->iUpp2Low, c.ratio, 1e-4);
        EXPECT_NEAR(lowVel, 0.4 * c.ratio, 1e-4);
        if (c.hook) {
            EXPECT_EQ(seen.UppAng, c.a);
            EXPECT_EQ(seen.UppVel, 0.4);
        }
        Steering_Delete();
    }
}

// A double cardan joint bent by 30 deg at its first joint only turns the lower shaft unevenly:
// with e1 = cos 30 deg, e2 = 1 and no phase its coefficients are K1 = 1, K2 = e1, K3 = 0, so
// tan(low) = tan(a) / e1 and d low / d a = e1 / (cos^2 a (e1^2 - 1) + 1).
TEST_F(TruckSteerTest, DeflectedCardanJointTurnsUnevenly)
{
    ASSERT_EQ(Steering_New(info(Base + ConstGear + NoAssist +
                                "Steering.Mech.Column.NonUform.Kind = DblCardan\n"
                                "Steering.Mech.Column.NonUform.DblCardan.DeflAng1 = 30\n"
                                "Steering.Mech.Column.NonUform.DblCardan.DeflAng2 = 0\n"
                                "Steering.Mech.Column.NonUform.DblCardan.PlaneAng = 0\n")),
              0);
    const double e1 = std::cos(30 * Deg);
    for (double a : {0.3, 1.2, 2.0, -0.7}) {
        SCOPED_TRACE(a);
        double low, lowVel;
        Calc_NonUniformAng_Truck(instance(), a, 1.0, &low, &lowVel, 0.001);
        double expect = std::atan(std::tan(a) / e1);
        if (expect - a > Pi / 2) expect -= Pi;
        if (a - expect > Pi / 2) expect += Pi;
        EXPECT_NEAR(low, expect, 1e-6);
        const double cs = std::cos(a);
        EXPECT_NEAR(lowVel, e1 / (cs * cs * (e1 * e1 - 1) + 1), 1e-6);
    }
}

TEST(TruckSteerFriction, ElastoStaticElementFollowsItsHysteresis)
{
    tTruckESF e{};
    e.k = 1000;
    e.FmaxPos = e.FmaxNeg = 10;
    e.rPos = e.rNeg = 0.1;
    e.qPos = e.qNeg = 100;
    EXPECT_DOUBLE_EQ(CalcESF(&e, 1, 0.0), 0.0); // start of a positive stroke
    const double F1 = (1 - std::exp(-1.0)) * 10;
    EXPECT_NEAR(CalcESF(&e, 1, 0.01), F1, 1e-12);
    // reversal: the curve goes on from the force reached, through its offset
    const double h = std::log(1 + F1 * 0.1) / 100;
    EXPECT_NEAR(CalcESF(&e, -1, 0.01), F1, 1e-12);
    EXPECT_NEAR(CalcESF(&e, -1, 0.0), -(1 - std::exp(100 * (-0.01 + h))) * 10, 1e-12);
    // far along, the limit
    EXPECT_NEAR(CalcESF(&e, -1, -1.0), -10, 1e-9);
    EXPECT_EQ(e.Fout, e.F);
    // without stiffness the element keeps its force
    tTruckESF off{};
    off.F = 3;
    EXPECT_EQ(CalcESF(&off, 1, 0.5), 3);
}

TEST_F(TruckSteerTest, EndStopsHoldTheKnucklesAtTheSteeringLock)
{
    // (a mass for which the stops' stiffness and damping are stable in one step)
    ASSERT_EQ(Steering_New(info(Unlocked + ConstGear + NoAssist +
                                "Steering.Mech.StKnckl.Angle_min = 23\n"
                                "Steering.Mech.StKnckl.Angle_max = 29\n"
                                "Steering.Mech.Mass = 200\n"
                                "Steering.PAM.OSRate = 1\n")),
              0);
    tSteerTruckSteer *t = instance();
    const struct {
        double right, left;  // knuckle angles at rest [rad]
        double buffR, buffL; // expected [Nm]
    } cases[] = {
        {23 * Deg + 0.001, 29 * Deg + 0.001, -1e5, -1e5},
        {-29 * Deg - 0.002, -23 * Deg - 0.001, 2e5, 1e5},
        {22 * Deg, 28 * Deg, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.right);
        t->KnAng_R = c.right;
        t->KnAng_L = c.left;
        t->KnVel_R = t->KnVel_L = 0;
        steerByAngle(0, 0, 0);
        ASSERT_EQ(Steering_Calc(0.001), 0);
        EXPECT_NEAR(t->TrqBuff_R, c.buffR, 1e-3 * std::fabs(c.buffR) + 1e-9);
        EXPECT_NEAR(t->TrqBuff_L, c.buffL, 1e-3 * std::fabs(c.buffL) + 1e-9);
    }
}

// Driven hard into its locks, a light steering in long sub-steps bounces off them but never
// runs through: the stops are held to what the sub-step integrates stably.
TEST_F(TruckSteerTest, LightSteeringBouncesOffItsLocks)
{
    ASSERT_EQ(Steering_New(info(Unlocked + ConstGear + NoAssist +
                                "Steering.Mech.StKnckl.Angle_min = 23\n"
                                "Steering.Mech.StKnckl.Angle_max = 29\n")),
              0);
    double beyond = 0, reached = 0; // the right knuckle's inner lock is 23 deg, its outer 29 deg
    for (int k = 0; k < 6000; k++) {
        steerByTorque(k < 3000 ? 40 : -40);
        ASSERT_EQ(Steering_Calc(0.001), 0);
        ASSERT_TRUE(std::isfinite(Steering.R.q)) << k;
        beyond = std::max({beyond, Steering.R.q - 23 * Deg, -29 * Deg - Steering.R.q});
        reached = std::max(reached, std::fabs(Steering.R.q));
    }
    EXPECT_LT(beyond, 1e-3);
    EXPECT_GT(reached, 29 * Deg - 1e-3);
}

// Three sub-steps: the first takes the driver's new angle a1, the others a1 + (a1 - a0) / 4.
TEST_F(TruckSteerTest, SubStepsTakeTheDriversAngleAheadOfTime)
{
    ASSERT_EQ(Steering_New(info(Base + ConstGear + NoAssist + "Steering.OSRate = 3\n")), 0);
    steerByAngle(0.1, 0, 0);
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_NEAR(instance()->WhlAng, 0.1 + 0.1 / 4, 1e-12);
    steerByAngle(0.2, 0, 0);
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_NEAR(instance()->WhlAng, 0.2 + (0.2 - 0.125) / 4, 1e-12);
    // the sub-steps per cycle: "Steering.PAM.OSRate" over "Steering.OSRate", within 1 .. 200
    const struct {
        const char *keys;
        int n;
    } cases[] = {{"", 5},
                 {"Steering.OSRate = 7\n", 7},
                 {"Steering.OSRate = 7\nSteering.PAM.OSRate = 2\n", 2},
                 {"Steering.PAM.OSRate = 0\n", 1},
                 {"Steering.PAM.OSRate = 500\n", 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_EQ(Steering_New(info(Base + ConstGear + NoAssist + c.keys)), 0);
        EXPECT_EQ(instance()->nSub, c.n);
    }
}

TEST_F(TruckSteerTest, StateIsKeptAndRestored)
{
    ASSERT_EQ(Steering_New(info(Base + ConstGear + NoAssist)), 0);
    car.SuspMod[0].GenFrc2 = 50;
    steerByTorque(1.5);
    for (int k = 0; k < 100; k++) ASSERT_EQ(Steering_Calc(0.001), 0);
    Steering_SaveState();
    ASSERT_EQ(Steering_Calc(0.001), 0);
    const double q = Steering.R.q, ang = Steering.WhlAng;
    for (int k = 0; k < 100; k++) ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_NE(Steering.R.q, q);
    Steering_LoadState();
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_EQ(Steering.R.q, q);
    EXPECT_EQ(Steering.WhlAng, ang);
}

// Rejected values are named with their full key, replaced by their default (in the stored
// unit) and fail the creation.
TEST_F(TruckSteerTest, RejectedParametersAreNamedAndReplaced)
{
    const std::string pre = "1: Steer TruckSteer: parameter '";
    const struct {
        const char *params;
        double tSteerTruckSteer::*field;
        double value;
        std::string report;
    } cases[] = {
        {"Steering.Mech.Mass = -1\n", &tSteerTruckSteer::Mass, 2,
         pre + "Steering.Mech.Mass' must be positive and non zero, file '(memory block)'"},
        {"Steering.Mech.Column.I_im = 0\n", &tSteerTruckSteer::Iim, 0.001,
         pre + "Steering.Mech.Column.I_im' must be positive and non zero, file '(memory block)'"},
        {"Steering.Mech.StKnckl.Angle_min = 0\n", &tSteerTruckSteer::AngleMin, 0.401425716,
         pre + "Steering.Mech.StKnckl.Angle_min' must be positive and non zero, file '(memory block)'"},
        {"Steering.Mech.TorsBar.k_max = -3\n", &tSteerTruckSteer::TbKMax, 11459.156243991105,
         pre + "Steering.Mech.TorsBar.k_max' must be positive and non zero, file '(memory block)'"},
        {"Steering.Mech.TorsBar.d = -0.5\n", &tSteerTruckSteer::TbD, 0.1,
         pre + "Steering.Mech.TorsBar.d' must be positive, file '(memory block)'"},
        {"Steering.Mech.Column.k = 0\n", &tSteerTruckSteer::ColK, 687.5493746394664,
         pre + "Steering.Mech.Column.k' must be positive and non zero, file '(memory block)'"},
        {"Steering.Mech.TorsBar.TwistAng_max = -5\n", &tSteerTruckSteer::TbTwistMax, 0.08726646,
         pre + "Steering.Mech.TorsBar.TwistAng_max' must be positive and non zero, file '(memory block)'"},
        {"Steering.Mech.TorsBar.k = -1.6\n", &tSteerTruckSteer::TbK, 91.67324995192885,
         pre + "Steering.Mech.TorsBar.k' must be positive and non zero, file '(memory block)'"},
        {"Steering.Mech.Column.Fric.Kind = -2\n", &tSteerTruckSteer::ColFricKind, 0,
         pre + "Steering.Mech.Column.Fric.Kind' must be positive, file '(memory block)'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        tInfo *inf = info(Minimal + ConstGear + NoAssist + c.params);
        tSteerTruckSteer t{};
        EXPECT_EQ(truckSteer_Mech(inf, &t), 0);
        EXPECT_NEAR(t.*c.field, c.value, 1e-9 * c.value);
        EXPECT_EQ(takeReports(), std::vector<std::string>{c.report});
        EXPECT_EQ(Steering_New(inf), -1);
        EXPECT_EQ(takeReports(), std::vector<std::string>{c.report});
        EXPECT_EQ(steering.Instance, nullptr);
    }
}

TEST_F(TruckSteerTest, RefusedDataSetsAreNamed)
{
    const struct {
        std::string params;
        std::vector<std::string> reports;
    } cases[] = {
        {Base + NoAssist,
         {"1: Steering TruckSteer: Missing steering ratio, key 'Steering.PitArm2Steer', file '(memory block)'"}},
        // the zero ratio is replaced, but the creation fails all the same
        {Base + NoAssist + "Steering.PitArm2Steer = 0\n",
         {"1: Steering ratio steer/pitman arm 'Steering.PitArm2Steer' not defined or zero., file '(memory block)'"}},
        {"Steering.Kind = TruckSteer\n" + ConstGear + NoAssist,
         {"1: Steering TruckSteer: Missing steering ratio, key 'Steering.StKnckl2PitArm', file '(memory block)'"}},
        {"Steering.Kind = TruckSteer\nSteering.StKnckl2PitArm = 0 0.8\n" + ConstGear + NoAssist,
         {"1: Steering ratio StKnckl/wheel 'Steering.StKnckl2PitArm' not defined or zero., file '(memory block)'"}},
        {Base + ConstGear + NoAssist + "Steering.StKnckl2PitArm.Kind = Linear\n",
         {"1: Steering TruckSteer: the kind 'Linear' not supported, key "
          "'Steering.StKnckl2PitArm.Kind', file '(memory block)'"}},
        {Base + ConstGear + "Steering.PAM.Kind = EPS\n",
         {"1: Steering TruckSteer: no supported kind 'EPS' for power assistance module, key 'Steering.PAM.Kind', file '(memory block)'"}},
        {Base + ConstGear +
             "Steering.PAM.Kind = HPS\n"
             "Steering.Hyd.BoostMap.Ang2Trq:\n\t0 -720 0\n\t0 720 0\n"
             "\t100 -720 2000\n\t100 720 2000\n",
         {"1: Steer TruckSteer: no boost curve 'Steering.Hyd.BoostCurve.Ang2Press' available, file '(memory block)'"}},
        {Base + ConstGear +
             "Steering.PAM.Kind = HPS\n"
             "Steering.Hyd.BoostKind.Ang2Press = Table\n"
             "Steering.Hyd.BoostMap.Ang2Trq:\n\t0 -720 0\n\t0 720 0\n"
             "\t100 -720 2000\n\t100 720 2000\n",
         {"1: Steering TruckSteer: no supported kind 'Table' for hydraulic boost kind, key 'Steering.Hyd.BoostKind.Ang2Press', file '(memory block)'"}},
        {Base + ConstGear + "Steering.PAM.Kind = HPS\n",
         {"1: Advanced Trucksteering boost map: Missing parameter 'Steering.Hyd.BoostMap.Ang2Trq', file '(memory "
          "block)'"}},
        {Base + ConstGear +
             "Steering.PAM.Kind = HPS\n"
             "Steering.Hyd.BoostMap.Ang2Trq:\n\t0 -720 0\n\t0 720 0\n"
             "\t100 -720 2000\n\t100 720 2000\n"
             "Steering.Hyd.BoostCurve.Ang2Press:\n\t0 0\n\t100 10\n\t50 20\n",
         {"1: Steer TruckSteer: can't initialize boost curve 'Steering.Hyd.BoostCurve.Ang2Press', file '(memory "
          "block)'"}},
        {Base + ConstGear + NoAssist +
             "Steering.Mech.Column.NonUform.Kind = Curve\n"
             "Steering.Mech.Column.NonUform.Curve:\n\t0 0\n\t90 80\n",
         {"1: Steer TruckSteer: non-uniform column angle curve "
          "'Steering.Mech.Column.NonUform.Curve' must have a range from 0...pi",
          "1: Steer TruckSteer: can't initialize non-uniform column angle curve "
          "'Steering.Mech.Column.NonUform.Curve', file '(memory block)'"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(Steering_New(info(c.params)), -1);
        const std::vector<std::string> r = takeReports();
        ASSERT_GE(r.size(), c.reports.size());
        EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + c.reports.size()), c.reports);
        EXPECT_EQ(steering.Instance, nullptr);
    }
}

TEST_F(TruckSteerTest, TorsionBarMapGivesTheStiffnessOverSpeedAndTwist)
{
    // 1 Nm/deg at rest, 2 Nm/deg from 100 km/h, linear in the twist
    ASSERT_EQ(Steering_New(info(Base + ConstGear + NoAssist +
                                "Steering.Mech.TorsBar.k:\n\t0 0 0\n\t0 10 10\n\t100 0 0\n"
                                "\t100 10 20\n")),
              0);
    tSteerTruckSteer *t = instance();
    EXPECT_EQ(t->TbMapOn, 1);
    for (double v : {0.0, 50 / 3.6, 100 / 3.6}) {
        SCOPED_TRACE(v);
        Car.Con.v = v;
        steerByAngle(0, 0, 0);
        ASSERT_EQ(Steering_Calc(0.001), 0);
        EXPECT_NEAR(t->TbK, (1 + v * 3.6 / 100) / Deg, 1e-3);
    }
    Car.Con.v = 0;
}

// The kind's quantities name its record while it lives, and a parked block once it is gone.
TEST_F(TruckSteerTest, QuantitiesNameTheRecord)
{
    ASSERT_EQ(Steering_New(info(Base + ConstGear + NoAssist)), 0);
    const tSteerTruckSteer *t = instance();
    const struct {
        const char *name, *unit;
        const double *addr;
    } cases[] = {
        {"Steer.TruckSteer.Mech.DeltaAng", "rad", &t->DeltaAng},
        {"Steer.TruckSteer.Mech.Torsbar.TwistAng", "rad", &t->TbTwistAng},
        {"Steer.TruckSteer.Mech.Column.Trq_Damp", "Nm", &t->ColDamp.y},
        {"Steer.TruckSteer.Mech.StKnckl.Trq_Buff_Right", "Nm", &t->TrqBuff_R},
        {"Steer.TruckSteer.HPS.Pressure", "Bar", &t->HPSPressure},
        {"Steer.TruckSteer.Truck.iPitArm2Steer", "", &t->iPitArm2Steer},
        {"Steer.TruckSteer.Truck.PitArm_Ang", "rad", &t->ArmAng},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const tDDictEntry *e = DDictGetEntry(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Var, c.addr);
        EXPECT_STREQ(e->Unit, c.unit);
    }
    EXPECT_DOUBLE_EQ(t->iPitArm2Steer, 20);
    Steering_Delete();
    for (const auto &c : cases) {
        const tDDictEntry *e = DDictGetEntry(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->Var, c.addr);
        EXPECT_EQ(*static_cast<const double *>(e->Var), 0.0);
    }
}

TEST_F(TruckSteerTest, CyclesAllocateNothing)
{
    const std::string hps = "Steering.PAM.Kind = HPS\n"
                            "Steering.Hyd.BoostCurve.Ang2Press:\n\t-5 -100\n\t0 0\n\t5 100\n"
                            "Steering.Hyd.BoostMap.Ang2Trq:\n\t0 -720 0\n\t0 720 0\n"
                            "\t100 -720 2000\n\t100 720 2000\n"
                            "Steering.Mech.Column.NonUform.Kind = DblCardan\n"
                            "Steering.Mech.Column.NonUform.DblCardan.DeflAng1 = 20\n";
    if (!lockCountingWorks()) GTEST_SKIP() << "allocation counting is not available";
    // (the default frictions: elasto-static)
    ASSERT_EQ(Steering_New(info(Minimal + MapGear + hps +
                                "Steering.Mech.StKnckl.Angle_min = 60\n"
                                "Steering.Mech.StKnckl.Angle_max = 60\n")),
              0);
    car.SuspMod[0].GenFrc2 = -40;
    lockCountBegin(nullptr);
    int failed = 0;
    for (int k = 0; k < 1000; k++) {
        if (k < 500)
            steerByAngle(0.002 * k, 1, 0);
        else
            steerByTorque(2);
        if (Steering_Calc(0.001) != 0) failed++;
    }
    const tLockCount n = lockCountEnd();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(n.Allocs, 0) << lockCountSites(n);
    EXPECT_EQ(n.Locks, 0) << lockCountSites(n);
}

} // namespace
