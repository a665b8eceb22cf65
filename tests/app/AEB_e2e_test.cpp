// Emergency braking end to end: the program runs the example test run AEB (the sensor car with
// "GenLongCtrl" in its vehicle-control chain, 50 km/h on the flat test area towards a car
// standing 150 m ahead) with every cycle stored, and the result is checked against the laws of
// the emergency brake and against the geometry:
// - the gap is the distance from the front bumper to the standing car's rear;
// - time to collision gap/v, time to brake tau_B + v/(2·Decel_max), Decel_req v²/(2·gap);
// - the warning goes to level 1, then 2, then braking starts, when the time to brake exceeds
//   the time to collision, at 50 km/h; the car brakes at about Decel_max and stops before the
//   standing car, and stays.
// And the example test run AEBBrakingLead, 60 km/h 30 m behind a car that brakes to rest at
// 6 m/s^2 (and, in the release build, at 3 and at 8 m/s^2): the times by the motions of both,
// one trigger held until the car stands behind the lead, no gas, a steady brake pedal.
#include "tests/app/ExampleDescription_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double TauB = 0.2, DecelMax = 6, DistMin = 5; // [s], [m/s^2], [m]
constexpr double TauWarn1 = 2, TauWarn2 = 1;            // [s]
constexpr double V0 = 50 / 3.6;                         // [m/s]
constexpr double CarFront = 4.75;   // the outer skin's front and the sensor, from Fr1 [m]
constexpr double SensorStale = 0.6; // what 40 ms of the sensor's cycle drive at 50 km/h [m]

const ExampleRun &aebRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-aeb", "AEB");
    return r;
}

class AebTest : public CleanExampleRunFixture<aebRun, 24000u> {
  protected:
    const std::vector<double> &aeb(const std::string &tail) const
    {
        return col("LongCtrl.AEB." + tail);
    }
    // The first record where column c reaches value, the end when never.
    size_t first(const std::vector<double> &c, double value) const
    {
        size_t i = 0;
        while (i < c.size() && c[i] < value) i++;
        return i;
    }
};

// The gap the brake reads is the one between the front bumper and the standing car's rear
// face, as late as the sensor's last cycle; before the stop it never shrinks below it.
TEST_F(AebTest, GapIsFrontBumperToTheStandingCar)
{
    const auto &t = col("Time"), &x = col("Car.Fr1.tx"), &rear = col("Traffic.Parked.t.x");
    const auto &id = aeb("Target.ObjId"), &gap = aeb("dDist");
    int n = 0;
    for (size_t i = 0; i < t.size(); i++) {
        const double g = rear[i] - (x[i] + CarFront);
        ASSERT_GT(g, 0.5) << t[i];
        if (id[i] < 0) continue;
        EXPECT_GE(gap[i], g - 0.02) << t[i];
        EXPECT_LE(gap[i], g + SensorStale) << t[i];
        n++;
    }
    EXPECT_GT(n, 20000);
}

// Times and Decel_req of each cycle from its gap and closing speed (4-byte floats); the warning
// level from them.
TEST_F(AebTest, TimesAndWarningByHand)
{
    const auto &t = col("Time"), &v = col("Vhcl.v"), &id = aeb("Target.ObjId");
    const auto &gap = aeb("dDist"), &dVel = aeb("dVel"), &ttc = aeb("Time2Collision");
    const auto &ttb = aeb("Time2Brake"), &req = aeb("Decel_req"),
               &warn = col("LongCtrl.FCW.WarnLevel");
    int nClosing = 0;
    for (size_t i = 1; i < t.size(); i++) {
        if (id[i] < 0) continue;
        if (gap[i] < DistMin) {
            ASSERT_EQ(ttb[i], 0) << t[i];
            ASSERT_EQ(ttc[i], -1) << t[i];
            ASSERT_EQ(req[i], DecelMax) << t[i];
            ASSERT_EQ(warn[i], 2) << t[i];
            continue;
        }
        if (v[i - 1] <= 0.1 || dVel[i] <= 0) continue;
        const double c = gap[i] / dVel[i], b = TauB + dVel[i] / (2 * DecelMax);
        ASSERT_NEAR(ttc[i], c, 1e-5 * c) << t[i];
        ASSERT_NEAR(ttb[i], b, 1e-5 * b) << t[i];
        ASSERT_NEAR(req[i], dVel[i] * dVel[i] / (2 * gap[i]), 1e-4) << t[i];
        const double m2 = b + TauWarn2 - c, m1 = b + TauWarn1 - c;
        if (std::fabs(m2) > 1e-4 && std::fabs(m1) > 1e-4) {
            ASSERT_EQ(warn[i], m2 > 0 ? 2 : m1 > 0 ? 1 : 0) << t[i];
        }
        nClosing++;
    }
    EXPECT_GT(nClosing, 9000);
}

// Level 1, then 2, then braking, all at 50 km/h; braking starts in the cycle its time to brake
// passes the time to collision, at about Decel_max, and the car stops and stays stopped.
TEST_F(AebTest, WarnsTwiceThenBrakesAndStops)
{
    const auto &t = col("Time"), &v = col("Vhcl.v"), &ax = col("Vhcl.PoI.ax_1");
    const auto &warn = col("LongCtrl.FCW.WarnLevel"), &on = aeb("IsActive");
    const auto &ttc = aeb("Time2Collision"), &ttb = aeb("Time2Brake"), &trg = aeb("Decel_trg");
    const auto &gas = col("VC.Gas"), &brake = col("VC.Brake");
    const size_t w1 = first(warn, 1), w2 = first(warn, 2), a = first(on, 1);
    ASSERT_LT(a, t.size());
    EXPECT_LT(w1, w2);
    EXPECT_LT(w2, a);
    EXPECT_GT(t[w2] - t[w1], 0.5);
    EXPECT_GT(t[a] - t[w2], 0.5);
    EXPECT_NEAR(v[a], V0, 0.05 * V0);
    EXPECT_GT(ttb[a], ttc[a]);
    EXPECT_LE(ttb[a - 1], ttc[a - 1]);
    EXPECT_EQ(trg[a], DecelMax);
    // The maneuver layer held the gas; the emergency brake lets go of it at once.
    EXPECT_GT(gas[a - 1], 0.05);
    EXPECT_EQ(gas[a], 0);

    double sum = 0;
    int n = 0;
    size_t stop = t.size();
    for (size_t i = a; i < t.size(); i++) {
        ASSERT_EQ(on[i], 1) << t[i];
        ASSERT_EQ(gas[i], 0) << t[i]; // no gas while it brakes, not even a little
        (void)brake;
        if (v[i] > 1 && t[i] > t[a] + 0.3) sum += ax[i], n++;
        if (stop == t.size() && v[i] < 0.1) stop = i;
    }
    ASSERT_GT(n, 0);
    EXPECT_NEAR(sum / n, -DecelMax, 1);
    ASSERT_LT(stop, t.size());
    for (size_t i = stop; i < t.size(); i++) ASSERT_LT(v[i], 0.1) << t[i];
}

// ---- behind a braking lead ----

// The run behind Lead braking at decel [m/s^2] to rest: the example, or its copy with the rate
// of the lead's speed ramp changed.
ExampleRun leadRun(const char *prefix, int decel)
{
    return runExampleEveryCycle(prefix, "AEBBrakingLead", [decel](const std::filesystem::path &p) {
        const std::filesystem::path f = p / "Data" / "TestRun" / "AEBBrakingLead";
        std::string tr = slurpFile(f);
        const std::string from = "VelTransition 0 rate 6";
        const size_t at = tr.find(from);
        if (at == std::string::npos) return false;
        tr.replace(at, from.size(), "VelTransition 0 rate " + std::to_string(decel));
        std::ofstream(f, std::ios::binary) << tr;
        return true;
    });
}
const ExampleRun &lead6()
{
    static const ExampleRun r = leadRun("vtx-aeblead6", 6);
    return r;
}
const ExampleRun &lead3()
{
    static const ExampleRun r = leadRun("vtx-aeblead3", 3);
    return r;
}
const ExampleRun &lead8()
{
    static const ExampleRun r = leadRun("vtx-aeblead8", 8);
    return r;
}

// What the brake does behind the lead, from the stored cycles.
struct LeadOutcome {
    int triggers = 0;
    size_t trigger = 0, stand = 0; // first cycle active; first cycle standing after it
    double gapMin = 1e9, gapEnd = 0, decelPeak = 0, decelMean = 0, brakeSwing = 0;
};

// The runs behind the lead: the fixture and the outcome of its run.
template <const ExampleRun &(*run)(), bool releaseOnly>
class AebLeadFixture : public CleanExampleRunFixture<run, 9000u, releaseOnly> {
  protected:
    LeadOutcome outcome() const
    {
        const auto &f = *this;
        const auto &t = f.time(), &v = f.col("Vhcl.v"), &ax = f.col("Vhcl.PoI.ax_1");
        const auto &on = f.col("LongCtrl.AEB.IsActive"), &gas = f.col("VC.Gas");
        const auto &brake = f.col("VC.Brake");
        const auto &x = f.col("Car.Fr1.tx"), &rear = f.col("Traffic.Lead.t.x");
        LeadOutcome o;
        double sum = 0, bMin = 1, bMax = 0;
        int n = 0;
        for (size_t i = 0; i < t.size(); i++) {
            const double gap = rear[i] - (x[i] + CarFront);
            o.gapMin = std::min(o.gapMin, gap);
            o.gapEnd = gap;
            if (on[i] == 1 && (i == 0 || on[i - 1] == 0)) {
                if (o.triggers++ == 0) o.trigger = i;
            }
            if (o.triggers == 0) continue;
            if (o.stand == 0 && v[i] < 0.1) o.stand = i;
            if (o.stand != 0) continue;
            EXPECT_EQ(on[i], 1) << "released before the car stands, " << t[i];
            EXPECT_EQ(gas[i], 0) << "gas while braking, " << t[i];
            o.decelPeak = std::max(o.decelPeak, -ax[i]);
            // the brake built up: the pedal and the deceleration while the car is still fast
            if (t[i] > t[o.trigger] + 0.4 && v[i] > 3) {
                sum += ax[i], n++;
                bMin = std::min(bMin, brake[i]), bMax = std::max(bMax, brake[i]);
            }
        }
        o.decelMean = n ? -sum / n : 0;
        o.brakeSwing = bMax - bMin;
        return o;
    }
};

class AebLead6Test : public AebLeadFixture<lead6, false> {};
class AebLead3Test : public AebLeadFixture<lead3, true> {};
class AebLead8Test : public AebLeadFixture<lead8, true> {};

// Behind Lead braking at 6 m/s^2, the brake's own deceleration: warned at level 1, then 2, one
// trigger, held until the car stands behind Lead; about 6 m/s^2 on a steady pedal (it swung
// between nearly released and nearly full at about 3.5 Hz), never gas; the figures of the
// description.
TEST_F(AebLead6Test, OneTriggerHeldToAStopBehindTheLead)
{
    const auto &t = time(), &v = col("Vhcl.v"), &warn = col("LongCtrl.FCW.WarnLevel");
    const LeadOutcome o = outcome();
    ASSERT_EQ(o.triggers, 1);
    ASSERT_GT(o.stand, o.trigger);
    EXPECT_GT(o.gapMin, 0);
    EXPECT_LT(o.brakeSwing, 0.15);
    EXPECT_NEAR(o.decelMean, DecelMax, 0.5);
    const std::string d = exampleDescription("AEBBrakingLead");
    size_t w1 = 0, w2 = 0;
    while (w1 < t.size() && warn[w1] < 1) w1++;
    while (w2 < t.size() && warn[w2] < 2) w2++;
    ASSERT_LT(w2, o.trigger);
    EXPECT_FIGURE_WITHIN(t[w1], d, "to level 1 at # s", 0.05);
    EXPECT_FIGURE_WITHIN(t[w2], d, "to 2 at # s", 0.05);
    EXPECT_FIGURE_WITHIN(t[o.trigger], d, "triggers once, at # s", 0.05);
    EXPECT_FIGURE_WITHIN(v[o.trigger] * 3.6, d, "s and # km/h", 0.5);
    EXPECT_FIGURE_WITHIN(o.decelPeak, d, "at most # m/s^2", 0.05);
    EXPECT_FIGURE_WITHIN(o.gapEnd, d, "stands, # m behind Lead", 0.05);
    EXPECT_FIGURE_WITHIN(t[o.stand], d, "behind Lead, at # s", 0.05);
}

// The times of each cycle with the lead braking (4-byte floats): keeping its speed the car
// reaches the lead while it moves, where gap - c t - b t^2/2 = 0, or where it stands, after
// (gap + vL^2/(2 b))/v; Decel_req the deceleration that stands the car behind the standing
// lead, or brings it down to the lead's speed at the lead while it moves (closing^2/(2 gap) + b
// when the speeds meet before it stands). On main they came from the closing speed's change and
// read -1 once the own braking made it fall.
TEST_F(AebLead6Test, TimesByTheMotionsOfBoth)
{
    const auto &t = time(), &v = col("Vhcl.v"), &gapCol = col("LongCtrl.AEB.dDist");
    const auto &dVel = col("LongCtrl.AEB.dVel"), &decelL = col("LongCtrl.AEB.Target.Decel");
    const auto &ttc = col("LongCtrl.AEB.Time2Collision"), &req = col("LongCtrl.AEB.Decel_req");
    int n = 0;
    for (size_t i = 1; i < t.size(); i++) {
        const double gap = gapCol[i], b = decelL[i], c = dVel[i], vc = v[i - 1];
        const double vL = std::max(vc - c, 0.0);
        if (gap < DistMin || vc <= 0.1 || b < 0.1 || vL < 0.5) continue;
        const double tStand = vL / b, sL = vL * vL / (2 * b);
        double tc = -1;
        const double disc = c * c - 2 * b * gap; // b t^2/2 - c t + gap = 0 ... while it moves
        if (disc >= 0 && (c - std::sqrt(disc)) / b > 0 && (c - std::sqrt(disc)) / b < tStand)
            tc = (c - std::sqrt(disc)) / b;
        else
            tc = (gap + sL) / vc;
        ASSERT_NEAR(ttc[i], tc, 1e-3 * tc) << t[i];
        double need = vc * vc / (2 * (gap + sL));
        if (c > 0 && 2 * gap / c * b < vL) need = std::max(need, c * c / (2 * gap) + b);
        ASSERT_NEAR(req[i], need, 1e-3 * need) << t[i];
        n++;
    }
    EXPECT_GT(n, 1500);
}

// Behind a lead braking less (3 m/s^2) or harder (8) than the brake: one trigger each, held to
// the stop, no contact: the lead stands after 17 to 46 m, and braking at 6 m/s^2 in time keeps
// the car behind it.
// gapFigure: where the description gives the gap it stands at.
void expectOneTriggerHeldToAStop(const LeadOutcome &o, const char *gapFigure)
{
    EXPECT_EQ(o.triggers, 1);
    EXPECT_GT(o.gapMin, 0);
    EXPECT_LT(o.brakeSwing, 0.15);
    EXPECT_FIGURE_WITHIN(o.gapEnd, exampleDescription("AEBBrakingLead"), gapFigure, 0.1);
}
TEST_F(AebLead3Test, OneTriggerHeldToAStopBehindTheLead)
{
    expectOneTriggerHeldToAStop(outcome(), "stands # m (3 m/s^2)");
}
TEST_F(AebLead8Test, OneTriggerHeldToAStopBehindTheLead)
{
    expectOneTriggerHeldToAStop(outcome(), "or # m (8 m/s^2) behind it");
}

} // namespace
