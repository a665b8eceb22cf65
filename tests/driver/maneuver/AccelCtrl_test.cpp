// Tests of the acceleration control in the vehicle-control chain: the cruise control's distance
// and speed laws by hand, its switching off by the driver's brake and on by a write, the PI law
// from the desired acceleration to the pedals, the request sources, and the settings that stop
// the test run.
#include "driver/maneuver/AccelCtrl.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/driver/maneuver/LongCtrl_TestUtil.h"

#include <algorithm>
#include <cstdio>

namespace {

class AccelCtrlTest : public LongCtrlFixture {
  protected:
    // The cruise control on "Front" with a set speed of 25 m/s and the default gains.
    void acc(std::initializer_list<std::pair<const char *, const char *>> more = {})
    {
        keys(more);
        ASSERT_EQ(chain({{"VehicleControl.0.Kind", "AccelCtrl"},
                         {"AccelCtrl.ACC.DesrSpd", "25"},
                         {"AccelCtrl.ACC.RefObjectSensorName", "Front"}}),
                  0)
            << problems();
    }
};

// The distance law (ds - max(T·(v + dv), DistMin)) / kd + dv / kv against the speed law
// (vSet - v) / kv, the smaller of the two limited to AxMin and AxMax; T = 1.8 s, DistMin 20 m,
// kd 36 s², kv 2 s, speed kv 13 s, AxMin -2.5, AxMax 1 m/s².
TEST_F(AccelCtrlTest, CruiseControlFollowsTheSmallerDemandWithinItsLimits)
{
    acc();
    const struct {
        const char *what;
        double v, ds, dv;
        double dist, ax, ttc;
    } cases[] = {
        {"closing, distance law", 20, 30, -5, 27, (30 - 27) / 36.0 - 5 / 2.0, 6},
        {"target backing, DistMin", 10, 50, -12, 20, -2.5, 50 / 12.0},
        {"pulling away, speed law", 20, 100, 2, 39.6, 5 / 13.0, 0},
        {"far ahead and slow, AxMax", 5, 200, 0, 20, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Vehicle.v = c.v;
        target(3, c.ds, c.dv);
        ASSERT_EQ(cycle(), 0);
        EXPECT_NEAR(AccelCtrl.ACC_DesiredDist, c.dist, 1e-12);
        EXPECT_NEAR(AccelCtrl.ACC_DesiredAx, c.ax, 1e-12);
        EXPECT_EQ(AccelCtrl.DesiredAx, AccelCtrl.ACC_DesiredAx);
        EXPECT_NEAR(AccelCtrl.ACC_Time2Collision, c.ttc, 1e-12);
    }
    // Without a target the speed law alone, never below -0.35 m/s² whatever AxMin says; the
    // desired distance keeps its last value.
    noTarget();
    for (const double v : {24.0, 30.0}) {
        Vehicle.v = v;
        ASSERT_EQ(cycle(), 0);
        EXPECT_NEAR(AccelCtrl.DesiredAx, std::max(-0.35, (25 - v) / 13.0), 1e-12) << v;
        EXPECT_EQ(AccelCtrl.ACC_DesiredDist, 20);
    }
}

// Behind a braking target the kinematics of its braking ask, where the distance law, whose
// desired distance follows the target's falling speed, asks nothing yet: 30 m behind a target at
// 60 km/h braking at 3 (standing 46.3 m on), the car at its speed keeping max(30 - 20, 15) of the
// gap (within twice DistMin half of it): 16.67^2/(2 (15 + 46.3)). Where more than AxMin is
// needed it asks AxMin and warns, once until the need is back within it.
TEST_F(AccelCtrlTest, KinematicsOfABrakingTarget)
{
    acc();
    const double v = 60 / 3.6;
    Vehicle.v = v;
    target(3, 30, 0, -3);
    ASSERT_EQ(cycle(), 0);
    EXPECT_NEAR(AccelCtrl.DesiredAx, -v * v / (2 * (15 + v * v / 6)), 1e-12);
    Lines.clear();
    Vehicle.v = v;
    char line[256];
    std::snprintf(line, sizeof line,
                  "W2: AccelCtrl.ACC: at t=%.3f s the target 30.0 m ahead needs %.2f m/s^2 of "
                  "braking, more than AxMin (-2.5 m/s^2) allows: the driver must brake",
                  SimCore.Time, v * v / (2 * (15 + v * v / 16)));
    for (int k = 0; k < 3; k++) {
        target(3, 30, 0, -8); // needs v^2/(2 (15 + 17.4)), 4.3
        ASSERT_EQ(cycle(), 0);
        EXPECT_EQ(AccelCtrl.DesiredAx, -2.5);
    }
    EXPECT_EQ(count(line), 1) << problems();
    target(3, 30, 0, -1); // within AxMin again, then beyond: warned again
    ASSERT_EQ(cycle(), 0);
    target(3, 30, 0, -8);
    ASSERT_EQ(cycle(), 0);
    EXPECT_EQ(nProblems(), 2) << problems();
}

// Closed loop, the car a point mass whose acceleration follows the pedals within 0.1 s (3 m/s^2
// of full gas, 13.5 of full brake, 0.1 of drag): following at 60 km/h at its settled gap of
// 1.8 s, 30 m, behind a target that brakes at 3 m/s^2 to rest. 1.8 m/s^2 would just avoid the
// contact; the distance law alone reached AxMin only after 3 s and hit the target. Now the car
// stands behind it, its demand never beyond AxMin, without a warning.
TEST_F(AccelCtrlTest, StopsBehindATargetBrakingFromTheSettledGap)
{
    acc({{"AccelCtrl.ACC.DesrSpd", "16.6666667"}});
    double v = 60 / 3.6, x = 0, ax = 0, vL = v, xL = 30, t = 0, gapMin = 1e9, axMin = 0;
    Lines.clear();
    for (int k = 0; k < 20000; k++, t += Dt) {
        const double aL = t >= 3 && vL > 0 ? -3 : 0;
        target(3, xL - x, vL - v, aL);
        Vehicle.v = v, Vehicle.PoI.ax_1 = ax;
        ASSERT_EQ(cycle(), 0);
        axMin = std::min(axMin, AccelCtrl.DesiredAx);
        const double aCmd =
            3 * VehicleControl.Gas - 13.5 * VehicleControl.Brake - (v > 0 ? 0.1 : 0);
        ax += (aCmd - ax) * Dt / 0.1;
        if (v <= 0 && ax < 0) ax = 0;
        v = std::max(0.0, v + ax * Dt), x += v * Dt;
        vL = std::max(0.0, vL + aL * Dt), xL += vL * Dt;
        gapMin = std::min(gapMin, xL - x);
    }
    EXPECT_LT(v, 0.05);
    EXPECT_GT(gapMin, 5);
    EXPECT_GE(axMin, -2.5);
    EXPECT_LT(axMin, -1.8);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// A driver brake of exactly the threshold keeps the cruise control; more switches it off: no
// request, the pedals are the maneuver layer's, the set speed follows the car. A write of
// "AccelCtrl.ACC.IsActive" switches it on again, holding the speed of that moment.
TEST_F(AccelCtrlTest, DriverBrakeSwitchesOffAWriteSwitchesOn)
{
    acc();
    Vehicle.v = 20;
    noTarget();
    DrivMan.Brake = 0.2;
    ASSERT_EQ(cycle(), 0);
    EXPECT_EQ(AccelCtrl.ACC_IsActive, 1);
    EXPECT_NEAR(AccelCtrl.DesiredAx, 5 / 13.0, 1e-12);

    DrivMan.Brake = 0.25, DrivMan.Gas = 0;
    Vehicle.v = 18;
    ASSERT_EQ(cycle(), 0);
    EXPECT_EQ(AccelCtrl.ACC_IsActive, 0);
    EXPECT_EQ(AccelCtrl.DesiredAx, AccelCtrl_NoRequest);
    EXPECT_EQ(AccelCtrl.ACC_DesiredAx, AccelCtrl_NoRequest);
    EXPECT_EQ(AccelCtrl.ACC_DesiredSpd, 18);
    EXPECT_EQ(VehicleControl.Brake, 0.25);
    EXPECT_EQ(VehicleControl.Gas, 0);

    DrivMan.Brake = 0; // releasing the brake does not switch it on
    Vehicle.v = 17;
    ASSERT_EQ(cycle(), 0);
    EXPECT_EQ(AccelCtrl.ACC_IsActive, 0);

    tDDictEntry *e = DDictGetEntry("AccelCtrl.ACC.IsActive");
    ASSERT_NE(e, nullptr);
    DVA_Poke(e, 1);
    Vehicle.v = 16;
    ASSERT_EQ(cycle(), 0);
    EXPECT_EQ(AccelCtrl.ACC_IsActive, 1);
    EXPECT_EQ(AccelCtrl.ACC_DesiredSpd, 17); // the speed of the last cycle while off
    EXPECT_NEAR(AccelCtrl.DesiredAx, (17 - 16) / 13.0, 1e-12);
}

// The PI law by hand (p 0.1, i 50, dt 1 ms, ax of the car 0): u = c + i·e·dt + p·e, c = u - p·e;
// u above 1 gives full gas and c = 1 - p·e, below -1 full brake and c = -1 - p·e. Without a
// request the pedals are left alone and c takes the gas pedal, so a takeover starts from it.
TEST_F(AccelCtrlTest, PedalLawByHand)
{
    acc({{"AccelCtrl.DesrAccelFunc", "DVA"}, {"AccelCtrl.p", "0.1"}, {"AccelCtrl.i", "50"}});
    DrivMan.Gas = 0.3, DrivMan.Brake = 0;
    Vehicle.PoI.ax_1 = 0;
    ASSERT_EQ(cycle(), 0); // no request yet: c = 0.3
    EXPECT_EQ(AccelCtrl.DesiredAx, AccelCtrl_NoRequest);
    EXPECT_EQ(VehicleControl.Gas, 0.3);
    const struct {
        double aDes, gas, brake;
    } steps[] = {
        {2, 0.3 + 0.1 + 0.2, 0},       // c 0.4
        {2, 0.4 + 0.1 + 0.2, 0},       // c 0.5
        {-8, 0, -(0.5 - 0.4 - 0.8)},   // u -0.7, c 0.1
        {30, 1, 0},                    // u 4.6, c 1 - 3 = -2
        {0, 0, 1},                     // u -2, c -1
        {AccelCtrl_NoRequest, 0.3, 0}, // the maneuver layer's pedals, c 0.3
        {1, 0.3 + 0.05 + 0.1, 0},      // from the gas pedal again
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.aDes);
        AccelCtrl.DesiredAx = s.aDes;
        ASSERT_EQ(cycle(), 0);
        EXPECT_NEAR(VehicleControl.Gas, s.gas, 1e-12);
        EXPECT_NEAR(VehicleControl.Brake, s.brake, 1e-12);
    }
    // The error is taken against the car's acceleration: at ax = aDes only the integrator acts.
    Vehicle.PoI.ax_1 = 1;
    ASSERT_EQ(cycle(), 0);
    EXPECT_NEAR(VehicleControl.Gas, 0.3 + 0.05, 1e-12);
}

// Two slots of the kind share the record and the integrator: both run the law in the cycle, the
// second from what the first left (p 0.1, i 50, dt 1 ms, e 2: c + 2·i·e·dt + p·e).
TEST_F(AccelCtrlTest, TwoSlotsShareOneRecord)
{
    keys({{"VehicleControl.1.Kind", "AccelCtrl"}});
    acc({{"AccelCtrl.DesrAccelFunc", "DVA"}, {"AccelCtrl.p", "0.1"}, {"AccelCtrl.i", "50"}});
    DrivMan.Gas = 0.3, DrivMan.Brake = 0;
    Vehicle.PoI.ax_1 = 0;
    ASSERT_EQ(cycle(), 0); // no request: c = 0.3
    AccelCtrl.DesiredAx = 2;
    ASSERT_EQ(cycle(), 0);
    EXPECT_NEAR(VehicleControl.Gas, 0.3 + 2 * 0.1 + 0.2, 1e-12);
}

// With the emergency brake in the chain, before or after it: while the brake holds the pedals
// the cruise control's law holds its state and leaves the pedals to it; when the brake lets go
// the law goes on from where it was (p 0.001, i 1: 0.1 of brake after 100 cycles of 1 m/s^2 too
// fast). Integrating the error to the -1 m/s^2 it asks while the brake decelerates at 6 wound it
// up to full gas, and after the AEB in the chain it took the brake pedal away from it.
TEST_F(AccelCtrlTest, HoldsItsLawWhileTheEmergencyBrakeHasThePedals)
{
    for (const bool accFirst : {true, false}) {
        SCOPED_TRACE(accFirst ? "cruise control, then emergency brake" : "the other way round");
        resetTestRun();
        ASSERT_EQ(chain({{"VehicleControl.0.Kind", accFirst ? "AccelCtrl" : "GenLongCtrl"},
                         {"VehicleControl.1.Kind", accFirst ? "GenLongCtrl" : "AccelCtrl"},
                         {"AccelCtrl.DesrAccelFunc", "DVA"},
                         {"AccelCtrl.ACC.RefObjectSensorName", "Front"},
                         {"AEB.RefObjectSensorName", "Front"}}),
                  0)
            << problems();
        DrivMan.Gas = 0, DrivMan.Brake = 0;
        Vehicle.v = 10, Vehicle.PoI.ax_1 = 0;
        noTarget();
        AccelCtrl.DesiredAx = -1;
        for (int k = 0; k < 100; k++) ASSERT_EQ(cycle(), 0);
        const double brake0 = VehicleControl.Brake;
        EXPECT_NEAR(brake0, 0.1 + 0.001, 1e-9);

        target(4, 4, -3); // within dist_min: the brake takes over
        Vehicle.PoI.ax_1 = -5;
        for (int k = 0; k < 500; k++) {
            ASSERT_EQ(cycle(), 0);
            ASSERT_EQ(VehicleControl.Gas, 0) << k;
        }
        EXPECT_EQ(VehicleControl.Brake, 1); // its own law (i 3), 1 m/s^2 short of its 6
        const double brakeAeb = VehicleControl.Brake;
        ASSERT_EQ(cycle(), 0);
        EXPECT_EQ(VehicleControl.Brake, brakeAeb) << "the cruise control took the pedal";

        // The brake lets go; the law goes on from its state. Run first in the chain, it still
        // holds in the cycle of the release and ran once as the brake took over (4 m/s^2 of
        // error, 0.004); run after the brake it goes on in the cycle of the release.
        noTarget();
        Vehicle.PoI.ax_1 = 0;
        ASSERT_EQ(cycle(), 0);
        ASSERT_EQ(cycle(), 0);
        EXPECT_EQ(VehicleControl.Gas, 0);
        EXPECT_NEAR(VehicleControl.Brake, accFirst ? brake0 + 0.001 - 0.004 : brake0 + 0.002, 1e-6);
        VehicleControl_Delete();
    }
}

// "User" runs the installed function before the law each cycle; without one it is "DVA".
// Outside Simulate and in a model check nothing runs.
TEST_F(AccelCtrlTest, UserFunctionAndWhenNothingRuns)
{
    static int calls;
    calls = 0;
    Set_UserDesrAccelFunc([](double dt) {
        calls++;
        AccelCtrl.DesiredAx = 1000 * dt; // 1 m/s² at 1 ms
    });
    acc({{"AccelCtrl.DesrAccelFunc", "User"}, {"AccelCtrl.p", "0.1"}, {"AccelCtrl.i", "0"}});
    Vehicle.PoI.ax_1 = 0;
    DrivMan.Gas = 0;
    ASSERT_EQ(cycle(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_NEAR(VehicleControl.Gas, 0.1, 1e-12);

    SimCore.State = SCState_StartLastCycle;
    ASSERT_EQ(cycle(), 0);
    SimCore.State = SCState_Simulate;
    AppStartInfo.ModelCheck = 1;
    ASSERT_EQ(cycle(), 0);
    AppStartInfo.ModelCheck = 0;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(VehicleControl.Gas, 0);

    VehicleControl_Delete();
    Set_UserDesrAccelFunc(nullptr);
    acc({{"AccelCtrl.DesrAccelFunc", "User"}});
    ASSERT_EQ(cycle(), 0);
    EXPECT_EQ(AccelCtrl.DesiredAx, AccelCtrl_NoRequest);
    EXPECT_EQ(AccelCtrl.DesrAccelFunc, nullptr);
}

// The set speed by default: the start speed above 10 km/h, else 100 km/h.
TEST_F(AccelCtrlTest, SetSpeedFromTheStart)
{
    for (const double v0 : {20.0, 2.0}) {
        DrivMan.Start.Velocity = v0;
        resetTestRun();
        ASSERT_EQ(chain({{"VehicleControl.0.Kind", "AccelCtrl"},
                         {"AccelCtrl.ACC.RefObjectSensorName", "Front"}}),
                  0);
        EXPECT_NEAR(AccelCtrl.ACC_DesiredSpd, v0 > 10 / 3.6 ? v0 : 100 / 3.6, 1e-12);
        VehicleControl_Delete();
        EXPECT_EQ(AccelCtrl.DesiredAx, AccelCtrl_NoRequest);
        EXPECT_EQ(AccelCtrl.DesrAccelFunc, nullptr);
    }
}

// An unknown request source or sensor, a gain that divides set to 0 or below it, a time gap,
// distance or speed below 0 or no number, a lower limit above the upper one: the chain is not
// made and the test run does not start; each names its key and file.
TEST_F(AccelCtrlTest, BadSettingsStopTheStart)
{
    const std::string at = "', file ''";
    const struct {
        const char *key, *value;
        std::string error;
    } cases[] = {
        {"AccelCtrl.DesrAccelFunc", "Cruise",
         "E1: AccelCtrl: no supported function 'Cruise' for ax calculation, key "
         "'AccelCtrl.DesrAccelFunc" + at},
        {"AccelCtrl.ACC.RefObjectSensorName", "Rear",
         "E1: AccelCtrl.ACC: no ObjectSensor found with the name 'Rear', key "
         "'AccelCtrl.ACC.RefObjectSensorName" + at},
        {"AccelCtrl.ACC.DistCtrl.kd", "0",
         "E1: AccelCtrl.ACC: 'AccelCtrl.ACC.DistCtrl.kd' divides and must not be 0, key "
         "'AccelCtrl.ACC.DistCtrl.kd" + at},
        {"AccelCtrl.ACC.DistCtrl.kv", "0",
         "E1: AccelCtrl.ACC: 'AccelCtrl.ACC.DistCtrl.kv' divides and must not be 0, key "
         "'AccelCtrl.ACC.DistCtrl.kv" + at},
        {"AccelCtrl.ACC.SpdCtrl.kv", "0",
         "E1: AccelCtrl.ACC: 'AccelCtrl.ACC.SpdCtrl.kv' divides and must not be 0, key "
         "'AccelCtrl.ACC.SpdCtrl.kv" + at},
        {"AccelCtrl.ACC.SpdCtrl.kv", "-13",
         "E1: Value '-13' is below 0, key 'AccelCtrl.ACC.SpdCtrl.kv" + at},
        {"AccelCtrl.ACC.DesrTGap", "-1.8",
         "E1: Value '-1.8' is below 0, key 'AccelCtrl.ACC.DesrTGap" + at},
        {"AccelCtrl.ACC.DesrTGap", "nan",
         "E1: Value 'nan' is no number, key 'AccelCtrl.ACC.DesrTGap" + at},
        {"AccelCtrl.ACC.DistMin", "-20", "E1: Value '-20' is below 0, key 'AccelCtrl.ACC.DistMin" + at},
        {"AccelCtrl.ACC.DesrSpd", "inf", "E1: Value 'inf' is no number, key 'AccelCtrl.ACC.DesrSpd" + at},
        {"AccelCtrl.ACC.BrakeThreshold", "-0.1",
         "E1: Value '-0.1' is below 0, key 'AccelCtrl.ACC.BrakeThreshold" + at},
        {"AccelCtrl.i", "nan", "E1: Value 'nan' is no number, key 'AccelCtrl.i" + at},
        {"AccelCtrl.ACC.AxMin", "2",
         "E1: AccelCtrl.ACC: AxMin 2 m/s^2 is above AxMax 1 m/s^2, key 'AccelCtrl.ACC.AxMin" + at},
        {"AccelCtrl.ACC.IsActive", "2",
         "E1: Value '2' is out of range (0 .. 1), key 'AccelCtrl.ACC.IsActive" + at},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        resetTestRun();
        Lines.clear();
        keys({{"AccelCtrl.ACC.RefObjectSensorName", "Front"}, {c.key, c.value}});
        EXPECT_EQ(chain({{"VehicleControl.0.Kind", "AccelCtrl"}}), -1);
        EXPECT_EQ(count(c.error), 1) << problems();
        VehicleControl_Delete();
    }
}

// The cycle with a target allocates nothing.
TEST_F(AccelCtrlTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced (sanitizer)";
    acc();
    Vehicle.v = 20;
    target(3, 40, -2);
    ASSERT_EQ(cycle(), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 100; k++) cycle();
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
