// Tests of the emergency brake and collision warning: time to collision, time to brake and the
// deceleration needed by hand for a standing and for a braking target, the trigger, both
// releases, the warning levels, a braking lead in closed loop with a point-mass car, and the
// settings that stop the test run. The sensor "Front" sits 4 m ahead of the origin, the outer
// skin ends at 4.75 m: the gap is the sensor's distance less 0.75 m.
#include "driver/maneuver/GenLongCtrl.h"

#include "core/dict/DataDict.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/DictFreed_TestUtil.h"
#include "tests/driver/maneuver/LongCtrl_TestUtil.h"

#include <cmath>
#include <string>
#include <vector>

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

// With a braking target (|a| >= 0.1) the times come from both motions, the target braking on
// until it stands: 30 m behind a target at 15 m/s braking at 2 (standing after 7.5 s, 56.25 m
// on), the car at 20 m/s reaches it while it moves, at the root of 30 - 5 t - t^2 = 0. To stand
// behind it the car needs 400/(2 (30 + 56.25)); coming down to its speed at it would take
// 25/60 + 2, but the speeds would meet only after it stands. Braking at 6 after a wait tb, the
// speeds meet while it moves (closing 5 + 2 tb, relative deceleration 4) within the gap
// 30 - 5 tb - tb^2: the latest tb solves 12 tb^2 + 60 tb - 215 = 0, and the time to brake is
// the time to collision less what is left of it after tau_B. The closing speed's change,
// dDecel, comes from two sensor time stamps of the same target (a new target starts again from
// 0) and does not enter.
TEST_F(GenLongCtrlTest, BrakingTargetByItsMotion)
{
    make();
    Vehicle.v = 20;
    Tgt.TimeStamp = 0.04;
    at(30, -4, -2);
    EXPECT_EQ(G->dDecel, 0);
    Tgt.TimeStamp = 0.08;
    at(30, -5, -2);
    EXPECT_NEAR(G->dDecel, (5 - 4) / 0.04, 1e-9);
    const double ttc = (-5 + std::sqrt(25 + 120)) / 2;
    const double tb = (-60 + std::sqrt(3600 + 4 * 12 * 215)) / 24;
    EXPECT_NEAR(G->Time2Collision, ttc, 1e-9);
    EXPECT_NEAR(G->Decel_req, 400 / (2 * (30 + 56.25)), 1e-12);
    EXPECT_NEAR(G->Time2Brake, ttc - (tb - 0.2), 1e-9);
    EXPECT_NEAR(G->Target.Decel, 2, 1e-12);
    EXPECT_EQ(G->AEB_IsActive, 0);
    at(30, -5, -2); // same time stamp: dDecel kept
    EXPECT_NEAR(G->dDecel, 25, 1e-9);
    Tgt.TimeStamp = 0.12;
    target(7, 30 + FrontOffset, -6, -2);
    ASSERT_EQ(GenLongCtrl_Calc(G, Dt), 0);
    EXPECT_EQ(G->dDecel, 0);

    // The car slower than the target, which brakes: the gap opens now, but the target stands
    // ahead later; the car keeping its speed reaches it after (30 + 56.25)/10 > 7.5 s.
    Vehicle.v = 10;
    at(30, 5, -2);
    EXPECT_NEAR(G->Time2Collision, (30 + 56.25) / 10, 1e-9);
    EXPECT_NEAR(G->Decel_req, 100 / (2 * (30 + 56.25)), 1e-12);
    EXPECT_GT(G->Time2Brake, 0);

    // Braking at exactly Decel_max or harder has a time to brake like any other (Decel_max + a
    // divided it: infinite, and negative beyond, so that such a target never triggered): 12 m
    // ahead at 5 m/s less than the car's 50 km/h, it stands after vL^2/(2 b) and the car braking
    // at 6 stands behind that point when it brakes within (12 + sL - v^2/12)/v; the car keeping
    // its speed reaches it while it moves (b 6, root of 12 - 5 t - 3 t^2) or where it stands.
    for (const double b : {6.0, 8.0}) {
        SCOPED_TRACE(b);
        make();
        Vehicle.v = V50;
        at(12, -5, -b);
        const double vL = V50 - 5, sL = vL * vL / (2 * b);
        const double meet = (-5 + std::sqrt(25 + 4 * 0.5 * b * 12)) / b;
        const double ttcB = meet < vL / b ? meet : (12 + sL) / V50;
        const double tbB = (12 + sL - V50 * V50 / 12) / V50;
        EXPECT_NEAR(G->Time2Collision, ttcB, 1e-9);
        EXPECT_NEAR(G->Time2Brake, ttcB - (tbB - 0.2), 1e-9);
        EXPECT_GT(G->Time2Brake, G->Time2Collision);
        EXPECT_EQ(G->AEB_IsActive, 1);
    }

    // A target without a traffic object: the target values stay, the times read -1.
    at(30, -5, -2);
    ObjExists = false;
    Tgt.ds_p = 99;
    ASSERT_EQ(GenLongCtrl_Calc(G, Dt), 0);
    EXPECT_NEAR(G->dDist, 30, 1e-12);
    EXPECT_EQ(G->Time2Collision, -1);
    EXPECT_EQ(G->Time2Brake, -1);
}

// Closed loop, the car a point mass whose deceleration follows the pedals within 0.1 s (13.5
// m/s^2 of full brake, 1.5 of full gas), the maneuver layer holding the gas at 0.2; from 60 km/h
// 30 m behind a target at 60 km/h that brakes from 1 s on. Braking at 6 m/s^2 keeps the car
// from the target at 3, 6 and 8 m/s^2 (it stands after 17 to 46 m): one trigger, held until the
// car stands (the closing speed falls while it brakes: it must hold on), never any gas while it
// holds, no contact. A target that brakes to 20 km/h and drives on: one trigger, released once
// the car is slower than it and the gap opens, no second one.
TEST_F(GenLongCtrlTest, BrakingLeadOneTriggerHeldToTheStop)
{
    const struct {
        double decel, vEnd; // the target's [m/s^2], the speed it ends at [m/s]
    } cases[] = {{3, 0}, {6, 0}, {8, 0}, {6, 20 / 3.6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.decel << " m/s^2 to " << c.vEnd << " m/s");
        make();
        double v = 60 / 3.6, x = 0, ax = 0, vL = v, xL = 30, t = 0;
        int triggers = 0, wasActive = 0;
        double gapMin = 1e9, tRelease = -1;
        for (int k = 0; k < 12000; k++, t += Dt) {
            const double aL = t >= 1 && vL > c.vEnd ? -c.decel : 0;
            Tgt.TimeStamp = t;
            target(5, xL - x + FrontOffset, vL - v, aL);
            Vehicle.v = v, Vehicle.PoI.ax_1 = ax;
            VehicleControl.Gas = 0.2, VehicleControl.Brake = 0;
            ASSERT_EQ(GenLongCtrl_Calc(G, Dt), 0);
            if (G->AEB_IsActive && !wasActive) triggers++;
            if (!G->AEB_IsActive && wasActive) tRelease = t;
            if (G->AEB_IsActive) {
                ASSERT_EQ(VehicleControl.Gas, 0) << t;
            }
            if (c.vEnd == 0 && triggers > 0 && v > 0.2) {
                ASSERT_EQ(G->AEB_IsActive, 1) << t;
            }
            wasActive = G->AEB_IsActive;
            const double aCmd = 1.5 * VehicleControl.Gas - 13.5 * VehicleControl.Brake;
            ax += (aCmd - ax) * Dt / 0.1;
            if (v <= 0 && ax < 0) ax = 0;
            v = std::max(0.0, v + ax * Dt), x += v * Dt;
            vL = std::max(c.vEnd, vL + aL * Dt), xL += vL * Dt;
            gapMin = std::min(gapMin, xL - x);
        }
        EXPECT_EQ(triggers, 1);
        EXPECT_GT(gapMin, 0);
        if (c.vEnd == 0) {
            EXPECT_EQ(v, 0);
        } else {
            EXPECT_GT(tRelease, 0);
            EXPECT_LT(v, vL + 1.5);
        }
    }
}

// Car to car rear, moving (CCRm): the car at 30 to 80 km/h closes on a target at 20 km/h in
// its lane, 100 m ahead; the point-mass car of the test above, the maneuver layer holding the
// gas at 0.2. The brake takes the car down to the target's speed short of it, inside dist_min at
// the higher speeds; once the target is no longer closed upon (its speed reached, the gap
// opening) the braking ends there too: no contact, and the car never comes to a stand while the
// target drives on. A new closing inside dist_min brakes again.
TEST_F(GenLongCtrlTest, MovingTargetNoContactNoStandstill)
{
    const double vL0 = 20 / 3.6;
    for (double kmh : {30.0, 40.0, 50.0, 60.0, 70.0, 80.0}) {
        SCOPED_TRACE(testing::Message() << kmh << " km/h");
        make();
        double v = kmh / 3.6, x = 0, ax = 0, xL = 100, t = 0;
        double gapMin = 1e9, vMin = 1e9;
        bool braked = false;
        for (int k = 0; k < 30000; k++, t += Dt) {
            Tgt.TimeStamp = t;
            target(5, xL - x + FrontOffset, vL0 - v, 0);
            Vehicle.v = v, Vehicle.PoI.ax_1 = ax;
            VehicleControl.Gas = 0.2, VehicleControl.Brake = 0;
            ASSERT_EQ(GenLongCtrl_Calc(G, Dt), 0);
            braked = braked || G->AEB_IsActive;
            const double aCmd = 1.5 * VehicleControl.Gas - 13.5 * VehicleControl.Brake;
            ax += (aCmd - ax) * Dt / 0.1;
            if (v <= 0 && ax < 0) ax = 0;
            v = std::max(0.0, v + ax * Dt), x += v * Dt;
            xL += vL0 * Dt;
            gapMin = std::min(gapMin, xL - x);
            if (braked) vMin = std::min(vMin, v);
        }
        EXPECT_TRUE(braked);
        EXPECT_GT(gapMin, 0);
        EXPECT_GT(vMin, 0.5 * vL0) << "the car stood in the lane while the target drove on";
        EXPECT_EQ(G->AEB_IsActive, 0);
    }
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

// The end of the test run frees the instance; its quantities stay in the dictionary for the next
// one and read 0 from then on, not the freed record (the switches, written from outside, wrote
// into it).
TEST_F(GenLongCtrlTest, QuantitiesLeaveTheFreedInstance)
{
    ASSERT_EQ(chain({{"VehicleControl.0.Kind", "GenLongCtrl"}}), 0) << problems();
    Vehicle.v = V50;
    target(5, 4, -V50);
    ASSERT_EQ(cycle(), 0);
    const std::vector<std::string> names = {"LongCtrl.AEB.SwitchedOn", "LongCtrl.AEB.IsActive",
                                            "LongCtrl.AEB.Target.ObjId", "LongCtrl.AEB.Decel_req",
                                            "LongCtrl.FCW.WarnLevel"};
    for (const std::string &n : names) {
        const tDDictEntry *e = DDictGetEntry(n.c_str());
        ASSERT_NE(e, nullptr) << n;
        EXPECT_NE(e->GetFunc(e->Var), 0.0) << n << " is set while the instance lives";
    }
    const std::vector<const void *> vars = entryVars(names);
    VehicleControl_Delete();
    expectEntriesLeftTheFreed(names, vars);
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
