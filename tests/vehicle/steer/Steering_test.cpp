// Tests of the steering: GenAngle's rack motion worked out by hand from the steering-wheel
// motion and the ratio (and its sign), "Classic" as GenAngle, GenTorque's rack steps by hand
// (torque, loads, end stops, the torque for an angle demand, its kept state), Dummy leaving the
// input step's values, refused data sets, the phases in which the kind does not run or is
// overridden, the disabled steering, a second creation after a deletion, and cycles without
// allocation. Each test builds the registry and the bindings anew and puts every global it touches
// back.
#include "vehicle/steer/Steering.h"

#include "core/dict/DataDict.h"
#include "core/num/PID.h"
#include "core/rt/InfoParam.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering_Internal.h"

#include "tests/common/LockCount_TestUtil.h"
#include "tests/vehicle/steer/SteerFixture_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

// What the steering handed to the vehicle record in the last call, and how often.
struct {
    int n;
    double ang, vel, acc, trq;
    int steerByTorque;
} Handed;

// The steering fixture with the hand-over to the vehicle record recorded in Handed.
class SteeringTest : public SteerFixture {
  protected:
    void SetUp() override
    {
        SteerFixture::SetUp();
        Handed = {};
        Handed.steerByTorque = -1;
        Steering_Vhcl.Vehicle_Steer_Set = [](double a, double v, double c, double t) {
            Handed.n++;
            Handed.ang = a, Handed.vel = v, Handed.acc = c, Handed.trq = t;
        };
        Steering_Vhcl.Vehicle_SteerByTorque_Set = [](int on) { Handed.steerByTorque = on; };
    }
};

// ---- GenAngle ----

TEST_F(SteeringTest, GenAngleMovesTheRackByTheRatioOfItsSteeringWheel)
{
    const struct {
        const char *ratio; // "Steering.Rack2StWhl" [rad/m]
        const char *sign;  // "Steering.Cfg.PosSign", "" for the kinematics' sign (+1 here)
        double iSteer2q;   // expected rack travel per wheel radian [m/rad]
        double ang, vel, acc;
        double frcL, frcR; // rack loads of the suspensions [N]
    } cases[] = {
        {"100", "", 0.01, 0.3, -1.2, 4.0, 200, 150},
        {"20", "-1", -0.05, -0.7, 2.0, -0.5, -80, 40}, // the sign turns the rack's direction
        {"-50", "", -0.02, 1.5, 0.0, 0.0, 0, 0},
        {"16.5", "1", 1.0 / 16.5, 0.0, 0.25, 10.0, 300, -300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ratio) + " sign '" + c.sign + "'");
        std::string p =
            std::string("Steering.Kind = GenAngle\nSteering.Rack2StWhl = ") + c.ratio + "\n";
        if (*c.sign) p += std::string("Steering.Cfg.PosSign = ") + c.sign + "\n";
        ASSERT_EQ(Steering_New(info(p)), 0);
        EXPECT_EQ(Steering.CfgIF->SInputKind, Steering_InAngle);
        EXPECT_EQ(Steering.CfgIF->PrefByDriver, Steering_InAngle);
        EXPECT_EQ(Handed.steerByTorque, 0);

        car.SuspMod[0].GenFrc2 = c.frcL;
        car.SuspMod[1].GenFrc2 = c.frcR;
        steerByAngle(c.ang, c.vel, c.acc);
        Handed.n = 0;
        ASSERT_EQ(Steering_Calc(0.001), 0);
        for (const tSteerSide *s : {&Steering.L, &Steering.R}) {
            EXPECT_DOUBLE_EQ(s->iSteer2q, c.iSteer2q);
            EXPECT_DOUBLE_EQ(s->q, c.iSteer2q * c.ang);
            EXPECT_DOUBLE_EQ(s->qp, c.iSteer2q * c.vel);
            EXPECT_DOUBLE_EQ(s->qpp, c.iSteer2q * c.acc);
        }
        EXPECT_DOUBLE_EQ(Steering.L.Frc, c.frcL);
        EXPECT_DOUBLE_EQ(Steering.R.Frc, c.frcR);
        // The torque that holds the rack loads, and the driver's torque against it.
        EXPECT_DOUBLE_EQ(Steering.WhlTrqStatic, c.iSteer2q * (c.frcL + c.frcR));
        EXPECT_DOUBLE_EQ(Steering.WhlTrq, -c.iSteer2q * (c.frcL + c.frcR));
        EXPECT_EQ(Handed.n, 1);
        EXPECT_EQ(Handed.ang, c.ang);
        EXPECT_EQ(Handed.vel, c.vel);
        EXPECT_EQ(Handed.acc, c.acc);
        EXPECT_EQ(Handed.trq, Steering.WhlTrq);
        Steering_Delete();
    }
}

TEST_F(SteeringTest, GenAngleStartsFromTheDriversStartAngle)
{
    DrivMan.Start.SteerAng = 0.2;
    ASSERT_EQ(Steering_New(info("Steering.Kind = GenAngle\nSteering.Rack2StWhl = 50\n")), 0);
    EXPECT_EQ(Steering.WhlAng, 0.2);
    EXPECT_DOUBLE_EQ(Steering.L.q, 0.2 / 50);
    EXPECT_DOUBLE_EQ(Steering.R.q, 0.2 / 50);
    EXPECT_DOUBLE_EQ(Steering.L.iSteer2q, 1.0 / 50);
}

// The loads of a second front axle reach the front sides through its ratio.
TEST_F(SteeringTest, SecondFrontAxleLoadsTheFrontSidesThroughItsRatio)
{
    const struct {
        int nAxle;
        double ratio;
        double frcL, frcR; // expected
    } cases[] = {
        {2, 0.8, 100 + 0.8 * 30, -60 + 0.8 * -10},
        {2, 0.0, 100, -60},
        {1, 0.8, 100, -60}, // three axles: slots 6 and 7 are no front axle
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nAxle);
        Vehicle_nAxle = c.nAxle;
        car.RatioAxleF2 = c.ratio;
        car.SuspMod[0].GenFrc2 = 100, car.SuspMod[0].GenInert2 = 2;
        car.SuspMod[1].GenFrc2 = -60, car.SuspMod[1].GenInert2 = 3;
        car.SuspMod[6].GenFrc2 = 30, car.SuspMod[6].GenInert2 = 5;
        car.SuspMod[7].GenFrc2 = -10, car.SuspMod[7].GenInert2 = 7;
        Steering.Whl[4].Frc = -1;
        DrivMan.SteerBy = SteerBy_None;
        ASSERT_EQ(Steering_CalcPre(0.001), 0);
        EXPECT_DOUBLE_EQ(Steering.L.Frc, c.frcL);
        EXPECT_DOUBLE_EQ(Steering.R.Frc, c.frcR);
        const bool f2 = c.nAxle >= 2 && c.ratio != 0;
        // Its inertia through the square of the ratio: the same kinetic energy at the rack.
        EXPECT_DOUBLE_EQ(Steering.L.Inert, 2 + (f2 ? c.ratio * c.ratio * 5 : 0));
        EXPECT_DOUBLE_EQ(Steering.R.Inert, 3 + (f2 ? c.ratio * c.ratio * 7 : 0));
        // FL2's own record takes its load where the vehicle has the slot.
        EXPECT_EQ(Steering.Whl[4].Frc, c.nAxle >= 2 ? 30 : -1);
    }
}

// "Classic" is GenAngle under its older name: the same record after the same cycles.
TEST_F(SteeringTest, ClassicBehavesAsGenAngle)
{
    const struct {
        unsigned steerBy;
        double ang, vel, acc, frc;
    } cycles[] = {
        {1, 0.1, 0.5, 2.0, 50},
        {1, -0.4, -1.0, 0.0, -20},
        {0, 0.9, 0.0, 0.0, 10},
        {1, 1.3, 3.0, -7.0, 0},
    };
    tSteering after[2][4];
    const char *kinds[2] = {"Classic", "GenAngle"};
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(kinds[k]);
        DrivMan.Start.SteerAng = 0.05;
        ASSERT_EQ(Steering_New(info(std::string("Steering.Kind = ") + kinds[k] +
                                    "\nSteering.Rack2StWhl = 80\nSteering.Cfg.PosSign = -1\n")),
                  0);
        for (int i = 0; i < 4; i++) {
            steerByAngle(cycles[i].ang, cycles[i].vel, cycles[i].acc);
            DrivMan.SteerBy = cycles[i].steerBy;
            car.SuspMod[0].GenFrc2 = cycles[i].frc;
            ASSERT_EQ(Steering_Calc(0.001), 0);
            after[k][i] = Steering;
        }
        Steering_Delete();
        Steering = tSteering{};
    }
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[0][i].SteerBy, after[1][i].SteerBy);
        // Everything from the wheel angle on is doubles, without padding between them.
        const size_t from = offsetof(tSteering, WhlAng);
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char *>(&after[0][i]) + from,
                              reinterpret_cast<const char *>(&after[1][i]) + from,
                              sizeof(tSteering) - from),
                  0);
    }
    EXPECT_DOUBLE_EQ(after[0][3].L.q, -1.3 / 80); // and both did steer
}

// A driver steering by torque is refused: reported once, failing every cycle, outputs kept.
TEST_F(SteeringTest, GenAngleRefusesSteeringByTorque)
{
    ASSERT_EQ(Steering_New(info("Steering.Kind = GenAngle\nSteering.Rack2StWhl = 100\n")), 0);
    steerByAngle(0.5, 0, 0);
    ASSERT_EQ(Steering_Calc(0.001), 0);
    DrivMan.SteerBy = SteerBy_Torque;
    VehicleControl.Steering.Trq = 3;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Steering_Calc(0.001), -1);
        EXPECT_DOUBLE_EQ(Steering.L.q, 0.005);
        EXPECT_EQ(Steering.WhlTrq, 3);
    }
    EXPECT_EQ(takeReports(),
              std::vector<std::string>{"0: Steering System only supports SteerBy_Angle maneuver"});
}

// ---- GenTorque ----

// The rack of the default parameters with the ratio 100 rad/m: reduced mass 0.001 / 0.01^2 +
// 10 = 20 kg, rack damping 50 N s/m, wheel damping 1 Nm s/rad, travel limits +-0.08 m.
const double GT_r = 0.01, GT_m = 20, GT_RackD = 50, GT_WhlD = 1;

TEST_F(SteeringTest, GenTorqueRackFollowsTheWheelTorqueAndTheLoads)
{
    const struct {
        const char *amplify; // "Steering.Amplify"
        double A;            // its value
        double trq, frcL, frcR;
    } cases[] = {
        {"3", 3, 2.0, 0, 0},
        {"1", 1, 0.0, 100, -40},
        {"2", 2, -1.5, 20, 20},
        {"3", 3, 0.0, 0, 0}, // at rest without torque and loads it stays at rest
    };
    const double dt = 0.001;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.trq) + " " + std::to_string(c.frcL));
        ASSERT_EQ(Steering_New(info(std::string("Steering.Kind = GenTorque\n"
                                                "Steering.Rack2StWhl = 100\n"
                                                "Steering.Amplify = ") +
                                    c.amplify + "\n")),
                  0);
        EXPECT_EQ(Steering.CfgIF->SInputKind, Steering_InAngleAndTorque);
        EXPECT_EQ(Handed.steerByTorque, 1);
        car.SuspMod[0].GenFrc2 = c.frcL;
        car.SuspMod[1].GenFrc2 = c.frcR;
        DrivMan.SteerBy = SteerBy_Torque;
        VehicleControl.Steering.Trq = c.trq;
        // Two steps by hand (semi-implicit Euler), the second with the first one's velocities.
        double q = 0, qp = 0, whlVel = 0;
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE(k);
            const double qpp =
                ((c.A * c.trq - GT_WhlD * whlVel) / GT_r + c.frcL + c.frcR - GT_RackD * qp) / GT_m;
            qp += qpp * dt;
            q += qp * dt;
            whlVel = qp / GT_r;
            ASSERT_EQ(Steering_Calc(dt), 0);
            EXPECT_DOUBLE_EQ(Steering.L.qpp, qpp);
            EXPECT_DOUBLE_EQ(Steering.L.qp, qp);
            EXPECT_DOUBLE_EQ(Steering.R.q, q);
            EXPECT_DOUBLE_EQ(Steering.WhlAng, q / GT_r);
            EXPECT_DOUBLE_EQ(Steering.WhlVel, whlVel);
            EXPECT_DOUBLE_EQ(Steering.WhlAcc, qpp / GT_r);
            EXPECT_DOUBLE_EQ(Steering.AssistTrqCol, (c.A - 1) * c.trq);
            EXPECT_DOUBLE_EQ(Steering.WhlTrqStatic, GT_r * (c.frcL + c.frcR));
        }
        Steering_Delete();
        Steering = tSteering{};
    }
}

// Beyond a travel limit the end stop pushes back with 1e6 N/m.
TEST_F(SteeringTest, GenTorqueEndStopPushesTheRackBack)
{
    const struct {
        double ang; // wheel angle that put the rack there [rad]
        double qpp; // rack acceleration of the next torque step [m/s^2]
    } cases[] = {
        {1.5, -1e6 * (0.015 - 0.01) / GT_m}, {-1.5, 1e6 * (0.015 - 0.01) / GT_m}, {0.5, 0.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ang);
        ASSERT_EQ(Steering_New(info("Steering.Kind = GenTorque\nSteering.Rack2StWhl = 100\n"
                                    "Steering.Rack.travel = 0.01\n")),
                  0);
        steerByAngle(c.ang, 0, 0);
        ASSERT_EQ(Steering_Calc(0.001), 0);
        EXPECT_DOUBLE_EQ(Steering.L.q, c.ang * GT_r);
        DrivMan.SteerBy = SteerBy_Torque;
        VehicleControl.Steering.Trq = 0;
        ASSERT_EQ(Steering_Calc(0.001), 0);
        EXPECT_NEAR(Steering.L.qpp, c.qpp, 1e-9);
        Steering_Delete();
    }
}

// Steered by angle, the kind returns the wheel torque that gives the demanded motion.
TEST_F(SteeringTest, GenTorqueByAngleGivesTheBalancingWheelTorque)
{
    const struct {
        double ang, vel, acc, frcL, frcR;
        double trq; // by hand
    } cases[] = {
        {0.3, 0, 0, 0, 0, 0.0},
        {0.3, 0, 0, 150, 90, -(150 + 90) * GT_r},
        {-0.2, 2, 3, 0, 0, (GT_m * GT_r * 3 + GT_RackD * GT_r * 2) * GT_r + GT_WhlD * 2},
    };
    ASSERT_EQ(Steering_New(info("Steering.Kind = GenTorque\nSteering.Rack2StWhl = 100\n")), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trq);
        car.SuspMod[0].GenFrc2 = c.frcL;
        car.SuspMod[1].GenFrc2 = c.frcR;
        steerByAngle(c.ang, c.vel, c.acc);
        ASSERT_EQ(Steering_Calc(0.001), 0);
        EXPECT_NEAR(Steering.WhlTrq, c.trq, 1e-12);
        EXPECT_DOUBLE_EQ(Steering.L.q, GT_r * c.ang);
        EXPECT_DOUBLE_EQ(Steering.L.qp, GT_r * c.vel);
        EXPECT_DOUBLE_EQ(Steering.L.qpp, GT_r * c.acc);
    }
}

TEST_F(SteeringTest, GenTorqueHoldsTheRackKinematicallyAtRest)
{
    ASSERT_EQ(Steering_New(info("Steering.Kind = GenTorque\nSteering.Rack2StWhl = 100\n")), 0);
    DrivMan.SteerBy = SteerBy_Torque;
    VehicleControl.Steering.Trq = 4;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    ASSERT_NE(Steering.L.qp, 0);
    // The kind alone (the framework zeroes its outputs in this phase afterwards).
    Car.SimPhase = CarPhase_Idle;
    Steering.WhlAng = 0.25;
    ASSERT_EQ(steering.Calc(steering.Instance, &Steering, 0.001), 0);
    EXPECT_DOUBLE_EQ(Steering.L.q, 0.25 * GT_r);
    EXPECT_DOUBLE_EQ(Steering.R.q, 0.25 * GT_r);
    EXPECT_EQ(Steering.L.qp, 0);
    EXPECT_EQ(Steering.R.qpp, 0);
}

// The suspension test rig in a model check: steering kinematically, both rack kinds put the
// rack where the wheel's angle and the ratio put it, whatever the driver's torque, and nothing
// moves on its own; steering dynamically with the rack locked, the torque accelerates the rack
// but it stays where it was.
TEST_F(SteeringTest, TheRigSteersKinematicallyAndLocksTheRack)
{
    AppStartInfo.ModelCheck = 1;
    for (const char *kind : {"GenAngle", "GenTorque"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(Steering_New(info(std::string("Steering.Kind = ") + kind +
                                    "\nSteering.Rack2StWhl = 100\n")),
                  0);
        rig[VhclMCRig_SteerMode] = VhclRigSteer_Kinematic;
        for (double ang : {0.3, -0.45}) {
            steerByAngle(ang, 0, 0);
            ASSERT_EQ(Steering_Calc(0.001), 0);
            EXPECT_DOUBLE_EQ(Steering.L.q, ang * GT_r);
            EXPECT_DOUBLE_EQ(Steering.R.q, ang * GT_r);
            EXPECT_DOUBLE_EQ(Steering.L.iSteer2q, GT_r);
        }
        Steering_Delete();
    }
    // GenTorque driven by torque: kinematic on the rig's wheel angle, then locked.
    ASSERT_EQ(Steering_New(info("Steering.Kind = GenTorque\nSteering.Rack2StWhl = 100\n")), 0);
    steerByTorque(3);
    Steering.WhlAng = 0.2;
    ASSERT_EQ(steering.Calc(steering.Instance, &Steering, 0.001), 0);
    EXPECT_DOUBLE_EQ(Steering.L.q, 0.2 * GT_r);
    EXPECT_EQ(Steering.L.qp, 0);
    rig[VhclMCRig_SteerMode] = VhclRigSteer_Assist;
    rig[VhclMCRig_RackLock] = 1;
    for (int k = 0; k < 50; k++) ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_DOUBLE_EQ(Steering.L.q, 0.2 * GT_r) << "held";
    EXPECT_EQ(Steering.L.qp, 0);
    EXPECT_NEAR(Steering.L.qpp, 3 * 3 / GT_r / GT_m, 1e-9) << "the amplified torque pushes";
    // Unlocked it moves.
    rig[VhclMCRig_RackLock] = 0;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_GT(Steering.L.q, 0.2 * GT_r);
}

// What the model check keeps is where the rack continues from after it.
TEST_F(SteeringTest, GenTorqueStateIsKeptAndRestored)
{
    ASSERT_EQ(Steering_New(info("Steering.Kind = GenTorque\nSteering.Rack2StWhl = 100\n")), 0);
    DrivMan.SteerBy = SteerBy_Torque;
    VehicleControl.Steering.Trq = 1;
    for (int i = 0; i < 5; i++) ASSERT_EQ(Steering_Calc(0.001), 0);
    Steering_SaveState();
    const tSteering kept = Steering;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    const tSteering next = Steering;
    for (int i = 0; i < 5; i++) ASSERT_EQ(Steering_Calc(0.001), 0);
    ASSERT_NE(Steering.L.q, next.L.q);
    Steering_LoadState();
    Steering = kept;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_EQ(Steering.L.q, next.L.q);
    EXPECT_EQ(Steering.L.qp, next.L.qp);
    EXPECT_EQ(Steering.WhlAng, next.WhlAng);
}

// ---- Dummy ----

TEST_F(SteeringTest, DummyLeavesWhatTheInputStepGave)
{
    ASSERT_EQ(Steering_New(info("Steering.Kind = Dummy\nSteering.Rack2StWhl = 100\n")), 0);
    Steering.L.q = 0.004, Steering.R.q = -0.002, Steering.L.qp = 0.1;
    car.SuspMod[1].GenFrc2 = 77;
    steerByAngle(0.6, 1.5, -3);
    VehicleControl.Steering.Trq = 9;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_EQ(Steering.SteerBy, SteerBy_Angle);
    EXPECT_EQ(Steering.WhlAng, 0.6);
    EXPECT_EQ(Steering.WhlVel, 1.5);
    EXPECT_EQ(Steering.WhlAcc, -3);
    EXPECT_EQ(Steering.WhlTrq, 0); // by angle the torque is the kind's, and Dummy has none
    EXPECT_EQ(Steering.R.Frc, 77);
    EXPECT_EQ(Steering.L.q, 0.004);
    EXPECT_EQ(Steering.R.q, -0.002);
    EXPECT_EQ(Steering.L.qp, 0.1);
    EXPECT_EQ(Handed.ang, 0.6);

    DrivMan.SteerBy = SteerBy_Torque;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_EQ(Steering.WhlTrq, 9);
    EXPECT_EQ(Steering.WhlAng, 0.6); // kept from the last cycle
    DrivMan.SteerBy = SteerBy_None;
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_EQ(Steering.WhlAng, 0);
    EXPECT_EQ(Steering.WhlTrq, 0);
    EXPECT_EQ(Steering.L.q, 0.004);
}

// ---- refused data sets ----

TEST_F(SteeringTest, RefusedDataSetsAreNamed)
{
    const struct {
        const char *params;
        const char *report; // the first report
    } cases[] = {
        {nullptr, "1: Steering: no vehicle data set"},
        {"Steering.Rack2StWhl = 100\n", "1: Steering: Missing parameter 'Steering.Kind'"},
        {"Steering.Kind = Pfeffer\nSteering.Rack2StWhl = 100\n",
         "1: Steering: Unknown kind 'Pfeffer', version 0, key 'Steering.Kind', file '(memory "
         "block)'"},
        {"Steering.Kind = GenAngles\nSteering.Rack2StWhl = 100\n",
         "1: Steering: Unknown kind 'GenAngles', version 0, key 'Steering.Kind', file '(memory "
         "block)'"},
        {"Steering.Kind = GenAngle\n",
         "1: Steering GenAngle: Missing steering ratio, key 'Steering.Rack2StWhl', file '(memory block)'"},
        {"Steering.Kind = GenAngle\nSteering.Rack2StWhl = 0\n",
         "1: Steering rack/wheel ratio is zero., key 'Steering.Rack2StWhl', file '(memory block)'"},
        {"Steering.Kind = GenAngle\nSteering.Rack2StWhl = 10 20 30\n",
         "1: Steering GenAngle: Missing steering ratio, key 'Steering.Rack2StWhl', file '(memory block)'"},
        {"Steering.Kind = GenAngle\nSteering.Rack2StWhl:\n\t-90 18\n\t0 16\n\t-10 17\n",
         "1: Steering GenAngle: Steering angle not increasing, angle= -10.000deg, key "
         "'Steering.Rack2StWhl', file '(memory block)'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params ? c.params : "no data set");
        EXPECT_EQ(Steering_New(c.params ? info(c.params) : nullptr), -1);
        const std::vector<std::string> r = takeReports();
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r[0], c.report);
        // Nothing of a refused steering runs.
        EXPECT_EQ(steering.Instance, nullptr);
        EXPECT_EQ(steering.Calc, nullptr);
    }
}

TEST_F(SteeringTest, PositionSignKeyCountsByItsSign)
{
    const struct {
        const char *sign;
        double posSign;
        bool warned;
    } cases[] = {{"-3", -1, false}, {"2", 1, false}, {"0", 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sign);
        ASSERT_EQ(Steering_New(info(std::string("Steering.Kind = GenAngle\n"
                                                "Steering.Rack2StWhl = 100\n"
                                                "Steering.Cfg.PosSign = ") +
                                    c.sign + "\n")),
                  0);
        EXPECT_EQ(Steering.CfgIF->PosSign, c.posSign);
        EXPECT_DOUBLE_EQ(Steering.L.iSteer2q, c.posSign * 0.01);
        const std::vector<std::string> r = takeReports();
        ASSERT_EQ(r.size(), c.warned ? 1u : 0u);
        // the warning names its key in its own text, the file after it
        if (c.warned) {
            EXPECT_NE(r[0].find("Steering: 'Steering.Cfg.PosSign' 0 is no sign, +1 is kept, file '(memory block)'"),
                      std::string::npos)
                << r[0];
        }
        Steering_Delete();
    }
}

// ---- phases ----

TEST_F(SteeringTest, KindRunsFromTheSimulationOnAndIsOverriddenInTheIdlePhases)
{
    const struct {
        unsigned phase;
        unsigned char modelCheck;
        int rc;
        bool steered, handed, zeroed;
    } cases[] = {
        {CarPhase_PrepWhlRoad, 0, 1, false, false, false},
        {CarPhase_Init, 0, 1, false, false, false},
        {CarPhase_PrepModel, 1, 0, true, true, false}, // a model check runs the kind
        {CarPhase_Sim, 0, 0, true, true, false},
        {CarPhase_End, 0, 0, true, true, false},
        {CarPhase_EndIdleSet, 0, 0, true, true, true},
        {CarPhase_Idle, 0, 0, true, true, true},
    };
    ASSERT_EQ(Steering_New(info("Steering.Kind = GenAngle\nSteering.Rack2StWhl = 100\n")), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phase);
        Steering.L.q = Steering.R.q = -1;
        Steering.AssistFrc_Ext = 5;
        car.SuspMod[0].GenFrc2 = 10;
        Car.SimPhase = c.phase;
        AppStartInfo.ModelCheck = c.modelCheck;
        Handed = {};
        steerByAngle(0.4, 0.2, 0.1);
        EXPECT_EQ(Steering_Calc(0.001), c.rc);
        EXPECT_EQ(Steering.WhlAng, c.zeroed ? 0 : 0.4); // the input step always runs
        EXPECT_EQ(Steering.L.Frc, c.zeroed ? 0 : 10);
        EXPECT_DOUBLE_EQ(Steering.L.q, c.zeroed ? 0 : c.steered ? 0.004 : -1);
        EXPECT_EQ(Steering.AssistFrc_Ext, c.zeroed ? 0 : 5);
        EXPECT_DOUBLE_EQ(Steering.L.iSteer2q, 0.01); // the ratios stay
        EXPECT_EQ(Handed.n, c.handed ? 1 : 0);
        if (c.handed) {
            EXPECT_EQ(Handed.ang, c.zeroed ? 0 : 0.4);
        }
    }
}

// ---- the angle controller (for kinds that take torque only) ----

// A kind that takes torque only and moves nothing itself: the framework's controller turns the
// driver's angle demands into wheel torques for it.
void *TorqueOnly_New(tInfo *, tSteering_CfgIF *cfg, const char *)
{
    static int block;
    cfg->SInputKind = Steering_InTorque;
    Steering.L.iSteer2q = Steering.R.iSteer2q = 0.01;
    return &block;
}
int TorqueOnly_Calc(void *, tSteering *, double)
{
    return 0;
}

// A controller as the framework makes it from the default keys.
tCtrl defaultCtrl()
{
    tCtrl c{};
    const double p[CtrlPar_Count] = {1, 20, 500, 0.5, 0, -50, 50};
    Ctrl_Init(&c, CtrlType_PID, CtrlPar_Count, p);
    return c;
}

TEST_F(SteeringTest, AngleDemandsBecomeWheelTorquesForATorqueKind)
{
    tModelClassDesc d{};
    d.New = Model_Op(TorqueOnly_New);
    d.Calc = Model_Op(TorqueOnly_Calc);
    ASSERT_EQ(Model_Register(ModelClass_Steering, "TorqueOnly", &d), 0);
    const struct {
        const char *keys;
        bool ctrl;   // the controller gives the torque while steering by angle
        bool ctrlOn; // ... and in the end phases
    } cases[] = {
        {"", true, true},
        {"Steering.Ang2TrqWithCtrl = 0\nSteering.GetIdle.CtrlOn = 0\n", false, false},
        {"Steering.Ang2TrqWithCtrl = 0\n", false, true},
    };
    const double dt = 0.001, ang[4] = {0.1, 0.15, 0.2, 0.2};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_EQ(Steering_New(info(std::string("Steering.Kind = TorqueOnly\n"
                                                "Steering.Rack2StWhl = 100\n") +
                                    c.keys)),
                  0);
        tCtrl ref = defaultCtrl();
        double w0 = 0;
        bool torqued = false;
        // Two cycles of the simulation, then two of the end.
        for (int k = 0; k < 4; k++) {
            SCOPED_TRACE(k);
            const bool end = k >= 2;
            Car.SimPhase = end ? CarPhase_End : CarPhase_Sim;
            steerByAngle(ang[k], 1.0, 0.0);
            double trq = 0;
            if (c.ctrl) {
                Ctrl_SetTarget(&ref, ang[k]);
                trq = Ctrl_Calc2(&ref, dt, w0);
            }
            if (end && c.ctrlOn) { // a further step in the end phases
                Ctrl_SetTarget(&ref, ang[k]);
                trq = Ctrl_Calc2(&ref, dt, w0);
            }
            Steering.L.q = -1;
            ASSERT_EQ(Steering_Calc(dt), 0);
            EXPECT_DOUBLE_EQ(Steering.WhlTrq, trq);
            torqued = torqued || Steering.WhlTrq != 0;
            EXPECT_EQ(Steering.WhlAng, ang[k]);
            // Without the controller the end phases put the demand straight onto the rack.
            EXPECT_DOUBLE_EQ(Steering.L.q, end && !c.ctrlOn ? 0.01 * ang[k] : -1);
            w0 = ang[k];
        }
        EXPECT_EQ(torqued, c.ctrl || c.ctrlOn);
        Steering_Delete();
        Steering = tSteering{};
    }
}

TEST_F(SteeringTest, ConfigurationKeysOfAnAbsentSteering)
{
    const struct {
        const char *keys;
        int rc;
        double posSign, ang;
        int inKind, pref;
        const char *report;
    } cases[] = {
        {"", 0, 1, 0, 0, 0, nullptr},
        {"Steering.PosSign = -1\nSteering.Angle = 30\nSteering.SteerByTorque = 1\n", 0, -1,
         30 * 0.017453292, 1, 1, nullptr},
        {"Steering.SInputKind = AngleAndTorque\nSteering.PrefByDriver = Torque\n", 0, 1, 0, 2, 1,
         nullptr},
        {"Steering.SInputKind = Both\n", -1, 1, 0, 0, 0,
         "1: Steering: 'Both' is not a valid steering input kind, key 'Steering.SInputKind', file '(memory block)'"},
        {"Steering.PrefByDriver = AngleAndTorque\n", -1, 1, 0, 0, 0,
         "1: Steering: 'AngleAndTorque' is not a valid steering input kind for the driver, key 'Steering.PrefByDriver', file '(memory block)'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        tSteering_CfgIF cfg{0.0, 1.0, 0, 0};
        EXPECT_EQ(Steering_GetCfgOutIF(info(c.keys), &cfg, ""), c.rc);
        const std::vector<std::string> r = takeReports();
        if (c.report) {
            EXPECT_EQ(r, std::vector<std::string>{c.report});
            continue;
        }
        EXPECT_TRUE(r.empty());
        EXPECT_EQ(cfg.PosSign, c.posSign);
        EXPECT_DOUBLE_EQ(cfg.Ang, c.ang);
        EXPECT_EQ(cfg.SInputKind, c.inKind);
        EXPECT_EQ(cfg.PrefByDriver, c.pref);
    }
}

// ---- disabled steering ----

TEST_F(SteeringTest, DisabledSteeringTakesTheDriversAngleButMovesNoRack)
{
    ASSERT_EQ(Steering_New_Disabled(info("Steering.Rack2StWhl = 100\nSteering.Cfg.PosSign = -1\n"
                                         "Steering.SteerByTorque = 1\n")),
              0);
    EXPECT_EQ(Steering.CfgIF->PosSign, -1);
    EXPECT_EQ(Steering.CfgIF->SInputKind, 1);
    EXPECT_EQ(Handed.steerByTorque, 1);
    Steering.L.q = 0.003;
    steerByAngle(0.7, 0, 0);
    EXPECT_EQ(Steering_CalcPre(0.001), 0);
    EXPECT_EQ(Steering.WhlAng, 0.7);
    EXPECT_EQ(Steering.L.q, 0.003);
    EXPECT_EQ(Handed.n, 0);
}

// ---- life cycle ----

TEST_F(SteeringTest, DeletedSteeringCanBeCreatedAgain)
{
    ASSERT_EQ(Steering_New(info("Steering.Kind = GenAngle\nSteering.Rack2StWhl = 100\n")), 0);
    steerByAngle(0.3, 0, 0);
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_DOUBLE_EQ(Steering.L.q, 0.003);
    EXPECT_EQ(Steering_Delete(), 0);
    EXPECT_EQ(steering.Instance, nullptr);

    // Without a kind only the input step runs.
    steerByAngle(0.5, 0, 0);
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_EQ(Steering.WhlAng, 0.5);
    EXPECT_DOUBLE_EQ(Steering.L.q, 0.003);

    ASSERT_EQ(Steering_New(info("Steering.Kind = Classic\nSteering.Rack2StWhl = 25\n")), 0);
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_DOUBLE_EQ(Steering.L.q, 0.5 / 25);
    // A second creation without a deletion replaces the first.
    ASSERT_EQ(Steering_New(info("Steering.Kind = GenAngle\nSteering.Rack2StWhl = 50\n")), 0);
    ASSERT_EQ(Steering_Calc(0.001), 0);
    EXPECT_DOUBLE_EQ(Steering.L.q, 0.5 / 50);
}

// The steering's parameters may come from a file of their own, named by "Steering.FName".
TEST_F(SteeringTest, ParametersFromAFileOfTheirOwn)
{
    char tmpl[] = "/tmp/steer_testXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::string project = dir + "/proj";
    std::filesystem::create_directories(project + "/Data/Misc");
    std::ofstream(project + "/Data/Misc/MySteer")
        << "FileIdent = Vantorix-Steering-GenAngle 14\nSteering.Rack2StWhl = 40\n";
    char *savedProject = SimCore.ProjectDir, *savedData = SimCore.DataDir;
    std::string dataName = "Data";
    SimCore.ProjectDir = project.data();
    SimCore.DataDir = dataName.data();

    EXPECT_EQ(Steering_New(info("Steering.FName = MySteer\n")), 0);
    steerByAngle(0.4, 0, 0);
    EXPECT_EQ(Steering_Calc(0.001), 0);
    EXPECT_DOUBLE_EQ(Steering.L.q, 0.4 / 40);
    // The file's handle belongs to the bindings, which free it.
    EXPECT_NE(InfoParam_GetInf(InfoParam_GetFileId(InfoParam_FileType_Vhcl, 0, 1006)), nullptr);

    SimCore.ProjectDir = savedProject;
    SimCore.DataDir = savedData;
    std::filesystem::remove_all(dir);
}

TEST_F(SteeringTest, QuantitiesNameTheRecord)
{
    Steering_DeclQuants();
    const struct {
        const char *name;
        const void *addr;
    } cases[] = {
        {"Steer.SteerBy", &Steering.SteerBy},
        {"Steer.WhlAng", &Steering.WhlAng},
        {"Steer.WhlTrq", &Steering.WhlTrq},
        {"Steer.AssistFrc_Ext", &Steering.AssistFrc_Ext},
        {"Steer.L.q", &Steering.L.q},
        {"Steer.R.qpp", &Steering.R.qpp},
        {"Steer.R.iSteer2q", &Steering.R.iSteer2q},
        {"Steer.Cfg.PosSign", &steering.CfgIF.PosSign},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const tDDictEntry *e = DDictGetEntry(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Var, c.addr);
    }
    // The loads and the further wheels only when asked for.
    EXPECT_EQ(DDictGetEntry("Steer.L.Frc"), nullptr);
    EXPECT_EQ(DDictGetEntry("Steer.FL2.q"), nullptr);
}

TEST_F(SteeringTest, CyclesAllocateNothing)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "allocation counting is not available";
    for (const char *kind : {"GenAngle", "GenTorque", "Dummy"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(Steering_New(info(std::string("Steering.Kind = ") + kind +
                                    "\nSteering.Rack2StWhl = 100\n")),
                  0);
        lockCountBegin(nullptr);
        int failed = 0;
        for (int i = 0; i < 1000; i++) {
            steerByAngle(0.001 * i, 0.5, 0);
            VehicleControl.Steering.Trq = 0.5;
            DrivMan.SteerBy = i % 3 == 0 && kind[3] == 'T' ? SteerBy_Torque : SteerBy_Angle;
            Car.SimPhase = i < 900 ? CarPhase_Sim : CarPhase_Idle;
            if (Steering_Calc(0.001) < 0) failed++;
        }
        const tLockCount n = lockCountEnd();
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(n.Allocs, 0) << lockCountSites(n);
        EXPECT_EQ(n.Locks, 0) << lockCountSites(n);
        Car.SimPhase = CarPhase_Sim;
    }
}

TEST(SteeringNames, SteerByModes)
{
    const struct {
        int mode;
        const char *text;
    } cases[] = {{0, "SB unknown"}, {1, "SB Angle"}, {2, "SB Torque"}, {3, ""}, {-1, ""}};
    for (const auto &c : cases) EXPECT_STREQ(Steering_SteerBy_Str(c.mode), c.text) << c.mode;
}

} // namespace
