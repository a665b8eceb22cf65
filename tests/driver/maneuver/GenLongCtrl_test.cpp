// Tests of the emergency brake and collision warning: time to collision, time to brake and the
// deceleration needed by hand for a standing and for an accelerating target, the trigger, both
// releases, the warning levels, a closing speed that falls to 0 before the gap closes, and the
// settings that stop the test run. The sensor "Front" sits 4 m ahead of the origin, the outer
// skin ends at 4.75 m: the gap is the sensor's distance less 0.75 m.
#include "driver/maneuver/GenLongCtrl.h"

#include "core/dict/DataDict.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/driver/maneuver/LongCtrl_TestUtil.h"

#include <cmath>

namespace {

constexpr double FrontOffset = 4.75 - 4.0;
constexpr double V50 = 50 / 3.6;

class GenLongCtrlTest : public LongCtrlFixture {
  protected:
    void SetUp() override
    {
        LongCtrlFixture::SetUp();
        keys({{"AEB.RefObjectSensorName", "Front"}});
        VehicleControl.Gas = VehicleControl.Brake = 0;
    }
    void TearDown() override
    {
        GenLongCtrl_Delete(G);
        LongCtrlFixture::TearDown();
    }
    // A new instance from the test-run keys.
    void make(std::initializer_list<std::pair<const char *, const char *>> more = {})
    {
        keys(more);
        GenLongCtrl_Delete(G);
        G = GenLongCtrl_New(TR, "GenLongCtrl");
        ASSERT_NE(G, nullptr) << problems();
    }
    // The target at gap dDist, closing at -dv; n cycles.
    void at(double dDist, double dv, double longAcc = 0, int n = 1)
    {
        target(5, dDist + FrontOffset, dv, longAcc);
        for (int k = 0; k < n; k++) ASSERT_EQ(GenLongCtrl_Calc(G, Dt), 0);
    }
    tGenLongCtrl *G = nullptr;
};

// From 50 km/h towards a standing target: Decel_req = v²/(2·gap), time to collision gap/v, time
// to brake tau_B + v/(2·Decel_max) (0.2 s, 6 m/s²); warning 1 when time to brake + 2 s exceeds
// the time to collision, 2 with + 1 s, braking when the time to brake itself exceeds it, with
// the PI law on -Decel_max from the gas pedal (p 0.001, i 3, dt 1 ms).
TEST_F(GenLongCtrlTest, StandingTargetFrom50kmh)
{
    make();
    Vehicle.v = V50;
    Vehicle.PoI.ax_1 = 0;
    const double t2b = 0.2 + V50 / 12;
    const struct {
        double gap;
        int warn, active;
    } cases[] = {{60, 0, 0}, {40, 1, 0}, {25, 2, 0}, {15, 2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gap);
        at(c.gap, -V50);
        EXPECT_NEAR(G->dDist, c.gap, 1e-12);
        EXPECT_EQ(G->dVel, V50);
        EXPECT_NEAR(G->Decel_req, V50 * V50 / (2 * c.gap), 1e-12);
        EXPECT_NEAR(G->Time2Collision, c.gap / V50, 1e-12);
        EXPECT_NEAR(G->Time2Brake, t2b, 1e-12);
        EXPECT_EQ(G->Target.ObjId, 5);
        EXPECT_EQ(G->Target.Vel, 0);
        EXPECT_EQ(G->WarnLevel, c.warn);
        EXPECT_EQ(G->AEB_IsActive, c.active);
    }
    EXPECT_EQ(G->Decel_trg, 6);
    EXPECT_EQ(VehicleControl.Gas, 0);
    EXPECT_NEAR(VehicleControl.Brake, -(3 * -6 * Dt + 0.001 * -6), 1e-15);
}

// A target nearer than dist_min (5 m): time to brake 0, time to collision -1, Decel_req =
// Decel_max; the brake triggers at once and the warning reads 2 (not with the warning off).
TEST_F(GenLongCtrlTest, TargetWithinDistMinBrakesAtOnce)
{
    for (const char *fcw : {"1", "0"}) {
        SCOPED_TRACE(fcw);
        make({{"FCW.SwitchedOn", fcw}, {"AEB.Decel_max", "-8"}});
        Vehicle.v = 5;
        at(4, -1);
        EXPECT_EQ(G->Time2Brake, 0);
        EXPECT_EQ(G->Time2Collision, -1);
        EXPECT_EQ(G->Decel_req, 8);
        EXPECT_EQ(G->AEB_IsActive, 1);
        EXPECT_EQ(G->Decel_trg, 8);
        EXPECT_GT(VehicleControl.Brake, 0);
        EXPECT_EQ(G->WarnLevel, fcw[0] == '1' ? 2 : 0);
    }
}

// An active brake is released after 0.25 s of negative Decel_req while moving (the target now
// pulls away: times and Decel_req -1), and after t_wait at a standstill; the pedals are then
// the chain's again.
TEST_F(GenLongCtrlTest, ReleaseMovingAndStanding)
{
    make({{"AEB.t_wait", "1"}});
    Vehicle.v = V50;
    at(15, -V50);
    ASSERT_EQ(G->AEB_IsActive, 1);
    at(30, 3, 0, 240);
    EXPECT_EQ(G->Decel_req, -1);
    EXPECT_EQ(G->AEB_IsActive, 1);
    EXPECT_GT(VehicleControl.Brake, 0);
    at(30, 3, 0, 20);
    EXPECT_EQ(G->AEB_IsActive, 0);
    EXPECT_EQ(G->Decel_trg, -1);
    EXPECT_EQ(G->AEB_Timer, 0);
    VehicleControl.Gas = 0.4, VehicleControl.Brake = 0;
    at(30, 3);
    EXPECT_EQ(VehicleControl.Gas, 0.4);
    EXPECT_EQ(VehicleControl.Brake, 0);

    at(15, -V50); // again, then standing before the target
    ASSERT_EQ(G->AEB_IsActive, 1);
    Vehicle.v = 0;
    at(10, 0, 0, 990);
    EXPECT_EQ(G->AEB_IsActive, 1);
    EXPECT_EQ(G->Time2Collision, -1);
    at(10, 0, 0, 20);
    EXPECT_EQ(G->AEB_IsActive, 0);
}

// With an accelerating target (|a| >= 0.1) the closing speed's change enters: time to brake
// tau_B + (dDecel·tau_B - dv)/(2·(Decel_max + a)), time to collision
// (sqrt(2·dDecel·gap + dv²) + dv)/dDecel, Decel_req dv²/(2·gap) - a. dDecel comes from two
// sensor time stamps of the same target; a new target starts again from 0.
TEST_F(GenLongCtrlTest, AcceleratingTargetAndClosingSpeedChange)
{
    make();
    Vehicle.v = 20;
    Tgt.TimeStamp = 0.04;
    at(30, -4, -2);
    EXPECT_EQ(G->dDecel, 0);
    Tgt.TimeStamp = 0.08;
    at(30, -5, -2);
    const double dDecel = (5 - 4) / 0.04;
    EXPECT_NEAR(G->dDecel, dDecel, 1e-9);
    EXPECT_NEAR(G->Time2Brake, 0.2 + (dDecel * 0.2 + 5) / (2 * (6 - 2)), 1e-9);
    EXPECT_NEAR(G->Time2Collision, (std::sqrt(2 * dDecel * 30 + 25) - 5) / dDecel, 1e-9);
    EXPECT_NEAR(G->Decel_req, 25 / 60.0 + 2, 1e-12);
    EXPECT_NEAR(G->Target.Decel, 2, 1e-12);
    EXPECT_EQ(G->AEB_IsActive, 1); // 1.45 s to brake against 1.36 s to collision
    at(30, -5, -2);                // same time stamp: dDecel kept
    EXPECT_NEAR(G->dDecel, dDecel, 1e-9);
    Tgt.TimeStamp = 0.12;
    target(7, 30 + FrontOffset, -6, -2);
    ASSERT_EQ(GenLongCtrl_Calc(G, Dt), 0);
    EXPECT_EQ(G->dDecel, 0);

    // A target without a traffic object: the target values stay, the times read -1.
    ObjExists = false;
    Tgt.ds_p = 99;
    ASSERT_EQ(GenLongCtrl_Calc(G, Dt), 0);
    EXPECT_NEAR(G->dDist, 30, 1e-12);
    EXPECT_EQ(G->Time2Collision, -1);
    EXPECT_EQ(G->Time2Brake, -1);
}

// A closing speed that falls to 0 before the gap closes (2·dDecel·gap + dv² < 0) is no
// collision: times and Decel_req -1, so nothing triggers, nothing warns, and a brake held while
// creeping is released after t_wait (a time to collision that is not a number held it for ever).
TEST_F(GenLongCtrlTest, NoCollisionWhenTheClosingSpeedDiesOut)
{
    make({{"AEB.t_wait", "0.5"}});
    Vehicle.v = 0.15;
    at(4, -1); // within dist_min: braking
    ASSERT_EQ(G->AEB_IsActive, 1);
    Tgt.TimeStamp = 0.04;
    at(30, -5, -2);
    Tgt.TimeStamp = 0.08;
    at(30, -4, -2, 600);
    ASSERT_LT(2 * G->dDecel * 30 + 16, 0);
    EXPECT_EQ(G->Time2Collision, -1);
    EXPECT_EQ(G->Time2Brake, -1);
    EXPECT_EQ(G->Decel_req, -1);
    EXPECT_EQ(G->AEB_IsActive, 0);
    EXPECT_EQ(G->WarnLevel, 0);

    Vehicle.v = 20; // moving: no trigger either
    at(30, -4, -2);
    EXPECT_EQ(G->AEB_IsActive, 0);
    EXPECT_EQ(G->WarnLevel, 0);
}

// A target ahead that does not come nearer warns of nothing (its times read -1; -1 + 1 s would
// exceed -1 and warn at level 2); without a target neither warning nor braking, and a first
// cycle of a time step below 1e-9 s changes nothing.
TEST_F(GenLongCtrlTest, NoWarningWithoutAClosingTarget)
{
    make();
    Vehicle.v = 20;
    for (const double dv : {0.0, 1.0}) {
        at(30, dv);
        EXPECT_EQ(G->Time2Brake, -1) << dv;
        EXPECT_EQ(G->WarnLevel, 0) << dv;
        EXPECT_EQ(G->AEB_IsActive, 0) << dv;
    }
    noTarget();
    ASSERT_EQ(GenLongCtrl_Calc(G, Dt), 0);
    EXPECT_EQ(G->Target.ObjId, -1);
    EXPECT_EQ(G->WarnLevel, 0);

    target(5, 4, -10);
    ASSERT_EQ(GenLongCtrl_Calc(G, 0), 0);
    EXPECT_EQ(G->Target.ObjId, -1);
    EXPECT_EQ(G->AEB_IsActive, 0);
}

// Through the chain: the kind's quantities name the instance's fields; an unknown sensor, a
// Decel_max of 0 or no memory for the instance stop the start with a message.
TEST_F(GenLongCtrlTest, ChainQuantitiesAndBadSettings)
{
    ASSERT_EQ(chain({{"VehicleControl.0.Kind", "GenLongCtrl"}}), 0) << problems();
    Vehicle.v = V50;
    target(5, 4, -V50);
    ASSERT_EQ(cycle(), 0);
    tDDictEntry *ttb = DDictGetEntry("LongCtrl.AEB.Time2Brake");
    tDDictEntry *warn = DDictGetEntry("LongCtrl.FCW.WarnLevel");
    tDDictEntry *on = DDictGetEntry("LongCtrl.AEB.IsActive");
    ASSERT_TRUE(ttb && warn && on);
    EXPECT_EQ(*static_cast<double *>(ttb->Var), 0);
    EXPECT_EQ(*static_cast<int *>(warn->Var), 2);
    EXPECT_EQ(*static_cast<int *>(on->Var), 1);
    EXPECT_GT(VehicleControl.Brake, 0);
    VehicleControl_Delete();

    const std::string at = "', file ''";
    const struct {
        const char *key, *value;
        std::string error;
    } cases[] = {
        {"AEB.RefObjectSensorName", "FrontRadar",
         "E1: VehicleControl GenLongCtrl: no ObjectSensor found with the name 'FrontRadar', key "
         "'AEB.RefObjectSensorName" + at},
        {"AEB.Decel_max", "0",
         "E1: VehicleControl GenLongCtrl: 'AEB.Decel_max' divides and must not be 0, key "
         "'AEB.Decel_max" + at},
        {"AEB.Decel_max", "nan", "E1: Value 'nan' is no number, key 'AEB.Decel_max" + at},
        {"AEB.tau_B", "-0.2", "E1: Value '-0.2' is below 0, key 'AEB.tau_B" + at},
        {"AEB.tau_B", "nan", "E1: Value 'nan' is no number, key 'AEB.tau_B" + at},
        {"AEB.dist_min", "-5", "E1: Value '-5' is below 0, key 'AEB.dist_min" + at},
        {"AEB.t_wait", "-1", "E1: Value '-1' is below 0, key 'AEB.t_wait" + at},
        {"FCW.tau_warnLevel1", "inf", "E1: Value 'inf' is no number, key 'FCW.tau_warnLevel1" + at},
        {"AEB.SwitchedOn", "yes", "E1: Value 'yes' is no whole number, key 'AEB.SwitchedOn" + at},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        resetTestRun();
        Lines.clear();
        keys({{"AEB.RefObjectSensorName", "Front"}, {c.key, c.value}});
        EXPECT_EQ(chain({{"VehicleControl.0.Kind", "GenLongCtrl"}}), -1);
        EXPECT_EQ(count(c.error), 1) << problems();
        VehicleControl_Delete();
    }

    if (!testAllocCountingWorks()) return;
    resetTestRun();
    keys({{"AEB.RefObjectSensorName", "Front"}});
    Lines.clear();
    TestFailAllocAt = 0;
    TestCountAllocs = true;
    tGenLongCtrl *g = GenLongCtrl_New(TR, "GenLongCtrl");
    TestCountAllocs = false;
    TestFailAllocAt = -1;
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(count("E1: VehicleControl GenLongCtrl: out of memory"), 1) << problems();
}

// A warning lead of level 2 above that of level 1: the controller runs, and the warning says
// that level 1 never shows.
TEST_F(GenLongCtrlTest, WarningLeadsInTheWrongOrderAreNamed)
{
    keys({{"AEB.RefObjectSensorName", "Front"}, {"FCW.tau_warnLevel2", "3"}});
    ASSERT_EQ(chain({{"VehicleControl.0.Kind", "GenLongCtrl"}}), 0) << problems();
    EXPECT_EQ(count("W1: VehicleControl GenLongCtrl: FCW.tau_warnLevel2 3 s is above "
                    "FCW.tau_warnLevel1 2 s: the warning goes to level 2 at once, level 1 never "
                    "shows, key 'FCW.tau_warnLevel2', file ''"),
              1)
        << problems();
    VehicleControl_Delete();
}

// The cycle with a target, braking, allocates nothing.
TEST_F(GenLongCtrlTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced (sanitizer)";
    make();
    Vehicle.v = V50;
    at(15, -V50);
    TestAllocs = 0;
    TestCountAllocs = true;
    at(15, -V50, -1, 100);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
