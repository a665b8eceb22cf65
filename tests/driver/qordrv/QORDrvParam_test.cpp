// Driver-model library parameter and knowledge record: defaults, the corrections on the way into
// the driver and the way back, and the parameter log in display units.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

namespace {

// Fixture for the parameter tests. A test edits p, sends it through the driver with roundTrip(),
// and compares what comes back with values it states itself. Since p starts from the defaults, a
// test spells out only the fields it changes.
class QORDrvParam : public QORDrvDriverTest {
  protected:
    void SetUp() override
    {
        // Overriding SetUp replaces the base version, so without this call the base fixture's own
        // preparation would not run.
        QORDrvDriverTest::SetUp();
        QORDrv_SetParamDefaults(&p);
    }
    // Set, then the corrected record back (both parts) into a zeroed record.
    tQORDrvParam roundTrip()
    {
        // ParamSet gets the address of p and writes its completions into it, so after this call p
        // may no longer hold exactly what the test put there.
        QORDrv_ParamSet(drv, &p);
        tQORDrvParam g;
        // With the record zeroed first, a field that ParamGet does not write reads as 0 instead of
        // stack garbage. The memset covers padding bytes as well, which matters to a caller that
        // compares with memcmp.
        memset(&g, 0, sizeof g);
        QORDrv_ParamGet(drv, &g, 1, 1);
        return g;
    }
    // Input record of the current test. It is modified by ParamSet, so a test that runs several
    // cases must reload the defaults between them.
    tQORDrvParam p;
};

// Builds the expected record from the defaults plus the known completions and compares it as a
// whole, so that a field nobody lists here is still covered.
TEST_F(QORDrvParam, DefaultsComeBackCorrectedAndCompleted)
{
    tQORDrvParam g = roundTrip();
    tQORDrvParam want;
    QORDrv_SetParamDefaults(&want);
    // the g-g table completed to two rows: 50 km/h and 10 m/s above it
    want.Acc.GGExp.n = 2;
    // 50 / 3.6 + 10 is about 23.889 m/s, which is 86 km/h. The memcmp below needs the identical
    // bit pattern, so rearranging this sum could make the test fail in the last digit.
    want.Acc.GGExp.v[1] = 50 / 3.6 + 10;
    want.Acc.GGExp.Acc[1] = want.Acc.GGExp.Brake[1] = 1;
    // Gear arrays are indexed by gear number, with gear 1 in element 1. Element 0 is left as the
    // defaults have it, and the loop runs to the last index, 32.
    for (int gear = 2; gear <= 32; gear++) {
        double *a[] = {want.DecShift.nEngine.Limits.Min, want.DecShift.nEngine.Limits.Max,
                       want.DecShift.nEngine.Shift.Up, want.DecShift.nEngine.Shift.Down};
        for (double *x : a) x[gear] = gear <= 5 ? x[1] : 0; // up to nFGears like gear 1, then 0
        if (gear > 5) want.iFGear[gear] = 0;
        // Only reverse gear 1 keeps its ratio; the elements from 2 upwards are expected to be 0.
        if (gear > 1) want.iBGear[gear] = 0;
    }
    EXPECT_EQ(g.Acc.GGExp.n, 2);
    EXPECT_NEAR(g.Acc.GGExp.v[1] * 3.6, 86, 1e-9);
    // Engine speeds are stored in rad/s, so 4000 rpm becomes about 418.879. The comparison is
    // exact and therefore depends on this very conversion constant; a more precise one would not
    // match.
    EXPECT_EQ(g.DecShift.nEngine.Limits.Max[5], 4000 * 0.104719755);
    EXPECT_EQ(g.Knowl.Vhcl.Width, 1.8);
    EXPECT_EQ(g.Knowl.Vhcl.Drv2CarEndFront, 0);
    EXPECT_EQ(g.Knowl.Lat.tPreview, -9999); // unset stays unset
    EXPECT_EQ(g.Knowl.Long.tPreviewAcc, -9999);
    EXPECT_EQ(g.Knowl.Learn.G2GearNo, -9999);
    // A bytewise comparison is stricter than comparing field by field: padding counts too, and 0.0
    // differs from -0.0. The single checks above exist to name the culprit when this one fails.
    EXPECT_EQ(memcmp(&g, &want, sizeof g), 0) << "some field differs from its default";
    // ParamSet completed the caller's record too
    EXPECT_EQ(p.Acc.GGExp.n, 2);
    EXPECT_EQ(p.DecShift.nEngine.Shift.Up[4], p.DecShift.nEngine.Shift.Up[1]);
}

// Table-driven test: each case changes a few fields of the defaults, runs one round trip, and then
// judges the returned record, the driver's internal state and the messages issued.
TEST_F(QORDrvParam, CorrectionsOfTheTable)
{
    // set edits the input before the round trip; ok receives the record read back and the live
    // driver state, because some corrections are visible only in the latter, such as ManualShift
    // or WheelBase. what labels a failure.
    struct Case {
        const char *what;
        std::function<void(tQORDrvParam &)> set;
        std::function<bool(const tQORDrvParam &, const tQORDrv &)> ok;
        const char *msg; // the 325 message, or null when the correction is silent
    };
    // Limits are compared with ==, so this must be the same rounded constant the driver's results
    // are based on. A const double is not a constant expression, which is why the lambdas that use
    // it have to capture it.
    const double Deg = 0.017453292;
    Case cases[] = {
        {"torque velocity", [](tQORDrvParam &q) { q.Lat.StWhlTorqueVelMax = 0.05; },
         [&](const tQORDrvParam &g, const tQORDrv &) { return g.Lat.StWhlTorqueVelMax == 0.1 && g.Lat.StWhlAngleAccMax == 3000 * Deg; },
         "StWhlTorqueVelMax too small (0.050000Nm/s), has to be bigger than 0.1 Nm/s."},
        {"steering angle", [](tQORDrvParam &q) { q.Lat.StWhlAngleMax = -10; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Lat.StWhlAngleMax == 10; }, nullptr},
        {"steering angle small", [&](tQORDrvParam &q) { q.Lat.StWhlAngleMax = 0.5 * Deg; },
         [&](const tQORDrvParam &g, const tQORDrv &) { return g.Lat.StWhlAngleMax == Deg; },
         "StWhlAngleMax too small (0.500000deg), has to be bigger than 1 deg."},
        {"max speed -1", [](tQORDrvParam &q) { q.Long.DrivMaxSpeed = -1; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Long.DrivMaxSpeed == 0; },
         "Wrong value for drive with max speed, it will be set to 0"},
        {"max speed 3", [](tQORDrvParam &q) { q.Long.DrivMaxSpeed = 3; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Long.DrivMaxSpeed == 0; },
         "Wrong value for drive with max speed, it will be set to 0"},
        {"max speed 2", [](tQORDrvParam &q) { q.Long.DrivMaxSpeed = 2; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Long.DrivMaxSpeed == 2; }, nullptr},
        {"random frequency", [](tQORDrvParam &q) { q.Vel.Random.Freq = 0; q.Vel.Random.Amp = 7.2; },
         [](const tQORDrvParam &g, const tQORDrv &d) {
             // Frequency 0 has no finite period, so the period is expected to be capped at 1e6 and
             // the frequency to come back as 1e-6. The amplitude is divided by 3.6 on the way in
             // (7.2 becomes 2) and multiplied on the way back, hence the tolerance for both.
             return d.tRandomPeriod == 1e6 && g.Vel.Random.Freq == 1e-6 && fabs(d.vRandomAmp - 2) < 1e-12 &&
                    fabs(g.Vel.Random.Amp - 7.2) < 1e-12;
         }, nullptr},
        {"weak side -5", [](tQORDrvParam &q) { q.Adapt.WeakSide = -5; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Adapt.WeakSide == -1; }, nullptr},
        {"weak side 0", [](tQORDrvParam &q) { q.Adapt.WeakSide = 0; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Adapt.WeakSide == 1; }, nullptr},
        {"slip rows discarded", [](tQORDrvParam &q) { q.Knowl.Long.SlipMax.v[0] = q.Knowl.Long.SlipMax.v[1] = -99; },
         [](const tQORDrvParam &g, const tQORDrv &) {
             // Rows with negative speed are dropped, and the emptied table is then filled with two
             // rows. This happens silently, whereas a table that arrives with n = 0 also ends up
             // with two rows but raises a message.
             const auto &S = g.Knowl.Long.SlipMax;
             return S.n == 2 && S.v[0] == 10 && S.v[1] == 20 && S.Slip[1] == 0.01 && S.SideSlip[0] == 0.017453292;
         }, nullptr},
        {"slip table empty", [](tQORDrvParam &q) { q.Knowl.Long.SlipMax.n = 0; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Knowl.Long.SlipMax.n == 2; }, "No values defined for SlipMax."},
        {"wheelbase", [](tQORDrvParam &q) { q.Knowl.Vhcl.LenFront = q.Knowl.Vhcl.LenRear = -0.5; },
         [](const tQORDrvParam &g, const tQORDrv &d) { return d.WheelBase == 2 && g.Knowl.Vhcl.LenFront == 0.5; }, nullptr},
        {"3D reduction high", [](tQORDrvParam &q) { q.Long.Road3DRedCoef = 1.5; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Long.Road3DRedCoef == 1; }, nullptr},
        {"3D reduction low", [](tQORDrvParam &q) { q.Long.Road3DRedCoef = -0.2; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Long.Road3DRedCoef == 0; }, nullptr},
        {"asym. downshift unset", [](tQORDrvParam &q) { q.DecShift.AsymClutchDown = -100; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.DecShift.AsymClutchDown == -100; }, nullptr},
        {"asym. downshift", [](tQORDrvParam &q) { q.DecShift.AsymClutchDown = -50; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.DecShift.AsymClutchDown == -0.99; }, nullptr},
        {"corner cutting", [](tQORDrvParam &q) { q.Course.CornerCutCoef = -1; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Course.CornerCutCoef == 0; }, nullptr},
        {"minimum speed", [](tQORDrvParam &q) { q.Vel.MinimumSpeed = 0; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Vel.MinimumSpeed == 1.0 / 360; }, nullptr},
        {"gas-brake duration", [](tQORDrvParam &q) { q.Long.dtAccBrake = -0.0001; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Long.dtAccBrake == 0.001; }, nullptr},
        {"deceleration sign", [](tQORDrvParam &q) { q.Acc.axMin = 3; q.Acc.axMax = 0; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Acc.axMin == -3 && g.Acc.axMax == 1e-10; }, nullptr},
        {"g-g table empty", [](tQORDrvParam &q) { q.Acc.GGExp.n = 0; },
         [](const tQORDrvParam &g, const tQORDrv &) { return g.Acc.GGExp.n == 0; }, "No values defined for GG-Exponent."},
        {"side slip", [](tQORDrvParam &q) { q.Knowl.Lat.LimitSideSlip = -0.001; },
         [&](const tQORDrvParam &g, const tQORDrv &) { return g.Knowl.Lat.LimitSideSlip == Deg; },
         "LimitSideSlip too small"},
        {"per-gear engine speed", [](tQORDrvParam &q) { q.DecShift.nEngine.Limits.Max[3] = 500; },
         [](const tQORDrvParam &g, const tQORDrv &) {
             const double *m = g.DecShift.nEngine.Limits.Max;
             // A gear without its own value takes that of the next lower gear, not that of gear 1:
             // gear 2 copies gear 1, gear 3 keeps its 500, and gears 4 and 5 inherit 500.
             return m[2] == m[1] && m[3] == 500 && m[4] == 500 && m[5] == 500;
         }, nullptr},
        {"manual shift with learning", [](tQORDrvParam &q) { q.GearBoxKind = 2; q.Adapt.VehicleLimits = 1; },
         [](const tQORDrvParam &, const tQORDrv &d) { return d.ManualShift == 0; }, nullptr},
        {"manual shift", [](tQORDrvParam &q) { q.GearBoxKind = 2; },
         [](const tQORDrvParam &, const tQORDrv &d) { return d.ManualShift == 1; }, nullptr},
    };
    for (Case &c : cases) {
        // Messages accumulate over the cases, so without this the counts below would include those
        // of earlier ones.
        QMsgs::All.clear();
        // Drops the previous case's edits and also the corrections ParamSet wrote into p.
        QORDrv_SetParamDefaults(&p);
        c.set(p);
        tQORDrvParam g = roundTrip();
        EXPECT_TRUE(c.ok(g, *qorDrv(drv))) << c.what;
        // Counting every 325 message, not just the expected text, also catches a second,
        // unintended correction. The silent cases demand a count of 0.
        EXPECT_EQ(QMsgs::count(325), c.msg ? 1 : 0) << c.what;
        if (c.msg) {
            EXPECT_EQ(QMsgs::count(325, c.msg), 1) << c.what;
        }
    }
}

// The last two arguments of ParamGet choose the basic and the knowledge part. Learning settings
// come with either flag, and the traffic group comes even with none.
TEST_F(QORDrvParam, BasicOrKnowledgeOnly)
{
    p.Long.tStart = 3;
    p.Knowl.Lat.tPreview = 0.4;
    p.Knowl.Vhcl.Drv2CarEndFront = 3;
    p.Knowl.Vhcl.Drv2CarEndRear = 1.5;
    QORDrv_ParamSet(drv, &p);
    // The vehicle length is derived from the two distances to the car ends: 3 + 1.5 = 4.5.
    EXPECT_EQ(qorDrv(drv)->VhclLength, 4.5);
    tQORDrvParam g;
    memset(&g, 0, sizeof g);
    // 77 differs from both the cleared value 0 and the 3 held by the driver, so it shows that the
    // field was neither copied nor reset.
    g.Long.tStart = 77;
    QORDrv_ParamGet(drv, &g, 1, 0);
    EXPECT_EQ(g.Long.tStart, 77);         // a knowledge field stays what the caller put there
    EXPECT_EQ(g.Knowl.Lat.tPreview, 0);
    EXPECT_EQ(g.Vel.CruisingSpeed, p.Vel.CruisingSpeed);
    EXPECT_EQ(g.Adapt.LimitSpeed, p.Adapt.LimitSpeed); // learning settings with either flag
    // Cleared again, otherwise basic values left from the previous call would hide whether this
    // one writes them.
    memset(&g, 0, sizeof g);
    QORDrv_ParamGet(drv, &g, 0, 1);
    EXPECT_EQ(g.Long.tStart, 3);
    EXPECT_EQ(g.Knowl.Lat.tPreview, 0.4);
    EXPECT_EQ(g.Vel.CruisingSpeed, 0);
    // This table belongs to the knowledge part although it sits in the Acc group, just as tStart
    // does in Long.
    EXPECT_EQ(g.Acc.VelDepend.n, 10);
    memset(&g, 0, sizeof g);
    QORDrv_ParamGet(drv, &g, 0, 0); // the traffic group only
    EXPECT_EQ(g.Traffic.DistMax, 250);
    EXPECT_EQ(g.Adapt.LimitSpeed, 0);
}

TEST_F(QORDrvParam, SizeReportOfOperatingMode1003)
{
    p.OperatingMode = 1003;
    QORDrv_ParamSet(drv, &p);
    char want[80];
    // The size is taken from sizeof, so the expected text follows when fields are added to the
    // structure.
    snprintf(want, sizeof want, "     size of parameter structure tQORDrvParam = %d", (int)sizeof(tQORDrvParam));
    EXPECT_EQ(QMsgs::count(10, want), 1);
    EXPECT_EQ(QMsgs::count(10, "QORDrv_ParamSet (t="), 1);
}

// ---- parameter log ----

class QORDrvParamLog : public QORDrvParam {
  protected:
    // Returns the log lines for the defaults plus the edits in set; a null function means plain
    // defaults. The record goes through the driver first, so the log shows corrected and completed
    // values, such as the second g-g column at 86 km/h.
    std::vector<std::string> log(std::function<void(tQORDrvParam &)> set = nullptr)
    {
        // A test may call log() several times, and each call has to start without the edits of the
        // one before.
        QORDrv_SetParamDefaults(&p);
        if (set) set(p);
        tQORDrvParam g = roundTrip();
        // Must come after the round trip and before LogParam, so that messages from ParamSet do
        // not end up among the returned lines.
        QMsgs::All.clear();
        QORDrv_LogParam(&g);
        return QMsgs::lines();
    }
    static bool has(const std::vector<std::string> &ls, const std::string &start)
    {
        // Prefix match. compare() clamps to the line's length, so a line shorter than start simply
        // does not match.
        for (const std::string &l : ls)
            if (l.compare(0, start.size(), start) == 0) return true;
        return false;
    }
};

TEST_F(QORDrvParamLog, DefaultsInDisplayUnits)
{
    auto ls = log();
    const char *present[] = {
        "*** QORDriver - Parameters ********************************************",
        "  Multithreading:                     no",
        "  Calculation of long./lat. dynamics: every cycle",
        "  Cruising speed:                     1000 km/h",
        "  Minimum cruising speed:             1 km/h",
        "  SDV random speed frequency:         1 Hz",
        "  Max. velocity pushing throttle:     10 ",
        "  Tolerated speed deviation:          0 km/h",
        "  Drive cycle tolerance:              1.8 km/h",
        "  Powertrain kind:                    Generic",
        "  Gearbox kind:                       Manual",
        "  Idle engine speed:                  1000 rpm",
        "  Minimal engine speed:               1000    1000    1000    1000    1000 rpm",
        "  Maximal engine speed:               4000    4000    4000    4000    4000 rpm",
        "  Max. steering wheel angle:          630 deg",
        "  Max. steering wheel velocity:       500 deg/s",
        "  Max. steering wheel acceleration:   3000 deg/s^2",
        "  Calculation of steering torque:     no",
        "  Maximum longitudinal deceleration:  -4 m/s^2",
        "  Maximum lateral acceleration:       +4 m/s^2",
        "  g-g-diagram: speed dependency     50    86 km/h",
        "  g-g-diagram: exponent for accel.      1    1  ",
        "* Traffic",
        "  Speed difference for overtaking:       10 km/h",
        "  Threshold for asymmetric driving:      60 km/h",
        "  Update time:                           10 ms",
        "  Vehicle class:                      Car",
        "  Width of the vehicle:               1.8 m",
        "                                      3          1.35",
        "  Max. yaw jerk:                      5000 deg/s^3",
        "  Engine speed offset for starting:   500 rpm",
        "  Driveline kind:                     RWD",
        "  Idle speed:                         10 km/h",
        "  Maximum slip: Speed dependency       10.00      20.00 km/h",
        "  Maximum longitudinal slip:          20.00      20.00 % ",
        "  Max. side slip angle:               10 deg",
        "  Preview time lateral dynamics:      -9999 s",
    };
    for (const char *l : present) EXPECT_TRUE(QMsgs::hasLine(l)) << l;
    // Prefixes of lines that need a switch or an unusual value to appear. Prefixes are used so
    // that a line counts as present whatever value follows; the next test turns several of them
    // on.
    const char *absent[] = {"  Block simulation:", "  Brake slip coefficient (rally):", "  Declutching and shifting not active.",
                            "  Longitudinal dynamics not active.", "  Max. steering torque:", "  Rider roll type on motorcycle:",
                            "  Lateral dynamics not active.", "  Using speed dependent max. accel.:", "  Map factors:",
                            "  Filter constant for offset on SDC:", "                                      no values",
                            "*** Learning Parameter", "  Learn maximal speed:"};
    for (const char *l : absent) EXPECT_FALSE(has(ls, l)) << l;
    // The log closes with an empty line.
    EXPECT_EQ(ls.back(), "");
}

TEST_F(QORDrvParamLog, SectionsFollowTheSwitches)
{
    // Each log() result is a separate copy, so has() on it stays valid after later calls.
    // Switching the longitudinal part off replaces its section by a single notice.
    auto noLong = log([](tQORDrvParam &q) { q.Long.Active = 0; });
    EXPECT_TRUE(has(noLong, "  Longitudinal dynamics not active."));
    EXPECT_FALSE(has(noLong, "  Powertrain kind:"));

    // Driving at maximum speed adds the map factors and the table of speed-dependent values, and
    // removes the traffic section.
    auto race = log([](tQORDrvParam &q) { q.Long.DrivMaxSpeed = 1; });
    EXPECT_TRUE(has(race, "  Using speed dependent max. accel.:  yes"));
    EXPECT_TRUE(has(race, "  Map factors:  acc | dec | lat          1 |         1 |      0.95"));
    EXPECT_TRUE(has(race, "     10.00     5.00    -5.00     5.00"));
    EXPECT_FALSE(has(race, "* Traffic"));

    // Learning the maximum speed is enough to bring up the acceleration line, which then says no
    // because DrivMaxSpeed is still 0.
    auto learnSpeed = log([](tQORDrvParam &q) { q.Adapt.MaxSpeed = 1; });
    EXPECT_TRUE(has(learnSpeed, "  Using speed dependent max. accel.:  no"));
    EXPECT_TRUE(has(learnSpeed, "  Learn maximal speed:                yes"));
    EXPECT_TRUE(has(learnSpeed, "  Rate of learning max. speed:        0.75 "));

    auto automatic = log([](tQORDrvParam &q) {
        q.GearBoxKind = 3;
        q.Adapt.ControllerDyn = 1;
        q.Adapt.nFGears = 2;
        q.Knowl.Learn.vnEng05[1] = 5;
        q.Knowl.Learn.vnEng05[2] = 10;
    });
    EXPECT_TRUE(has(automatic, "  Declutching and shifting not active."));
    EXPECT_TRUE(has(automatic, "*** Learning Parameter"));
    // hasLine looks at the messages currently collected, not at the copy in automatic, so this
    // check has to stay before the next log() call. Two gears give two columns, converted from
    // m/s: 5 * 3.6 = 18 and 10 * 3.6 = 36.
    EXPECT_TRUE(QMsgs::hasLine("  vnEng05:     18.00      36.00 km/h")); // over Adapt.nFGears gears

    auto bike = log([](tQORDrvParam &q) { q.Knowl.Vhcl.Class = 2; });
    EXPECT_TRUE(has(bike, "  Rider roll type on motorcycle:       3"));
    EXPECT_TRUE(has(bike, "  Vehicle class:                      MCycle"));
    // The steering torque limit belongs to steering by torque, which the next case switches on.
    EXPECT_FALSE(has(bike, "  Max. steering torque:"));

    auto torque = log([](tQORDrvParam &q) { q.Lat.SteerByTorque = 1; q.MultiThread = 1; q.MultiStep = 2; });
    EXPECT_TRUE(has(torque, "  Max. steering torque:               20 Nm"));
    EXPECT_TRUE(has(torque, "  Block simulation:                   no"));
    EXPECT_TRUE(has(torque, "  Calculation of long./lat. dynamics: alternating"));

    // Without forward gears the per-gear lists have no columns, and a placeholder is printed
    // instead.
    auto noGears = log([](tQORDrvParam &q) { q.nFGears = 0; });
    EXPECT_TRUE(has(noGears, "                                      no values"));
}

} // namespace
