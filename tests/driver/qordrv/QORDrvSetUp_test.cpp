// Driver-model library, the set-up checks at the driver's start: each refused or corrected
// combination of switches with its report and error indicator, all checks run after an error,
// and the race set-up's corrections of the inputs.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double Rpm = 0.104719755;

class QORDrvSetUp : public QORDrvDriverTest {
  protected:
    // A car with a manual five-speed box, plausible engine speeds and knowledge.
    void SetUp() override
    {
        QORDrvDriverTest::SetUp();
        car();
    }
    void car()
    {
        QORDrv_SetParamDefaults(&p);
        p.GearBoxKind = 1;
        p.nFGears = 5;
        p.Learn.Remember = 1;
        p.DecShift.nEngineIdle = 800 * Rpm;
        for (int g = 1; g <= 5; g++) {
            p.DecShift.nEngine.Limits.Min[g] = 1000 * Rpm;
            p.DecShift.nEngine.Limits.Max[g] = 6000 * Rpm;
        }
    }
    int check()
    {
        QORDrv_ParamSet(drv, &p);
        QMsgs::All.clear();
        d->ErrInd = 0;
        return QORDrv_PlausiCheck(d);
    }
    tQORDrvParam p;
};

} // namespace

TEST_F(QORDrvSetUp, EachCombinationReportsAndRecordsItsCode)
{
    struct Case {
        const char *name;
        std::function<void(tQORDrvParam &)> set;
        int errInd;
        std::vector<std::pair<int, const char *>> reports; // code, headline, each exactly once
    } cases[] = {
        {"plausible car", [](tQORDrvParam &) {}, 0, {}},
        {"small idle speed", [](tQORDrvParam &q) { q.DecShift.nEngineIdle = 50 * Rpm; }, 200,
         {{200, "Very small 'Idle speed' identified: "}}},
        {"gear shifting without longitudinal dynamics", [](tQORDrvParam &q) { q.Long.Active = 0; },
         200, {{200, "Gearshifting enabled, longitudinal dynamics disabled: "}}},
        {"learning on a motorcycle",
         [](tQORDrvParam &q) {
             q.Knowl.Vhcl.Class = 2;
             q.Adapt.ControllerDyn = 1;
         },
         400, {{400, "Learning for motorcycle driver not yet implemented! "}}},
        {"learning without longitudinal dynamics",
         [](tQORDrvParam &q) {
             q.GearBoxKind = 3;
             q.Long.Active = 0;
             q.Adapt.ControllerDyn = 1;
         },
         400, {{400, "Basic learning needs longitudinal dynamics! "}}},
        {"vehicle limits with two gears",
         [](tQORDrvParam &q) {
             q.nFGears = 2;
             q.Adapt.VehicleLimits = 1;
         },
         400, {{400, "Basic learning needs at least 3 gears! "}}},
        {"controller dynamics without knowledge",
         [](tQORDrvParam &q) {
             q.Learn.Remember = 0;
             q.Adapt.ControllerDyn = 1;
         },
         400, {{400, "Basic learning controller dynamics needs knowledge! "}}},
        {"basic learning and maximal speed",
         [](tQORDrvParam &q) {
             q.Adapt.ControllerDyn = 1;
             q.Adapt.MaxSpeed = 1;
         },
         400, {{400, "Only Basic learning, please! "}, {100, "race setup: "}}},
        {"... and without knowledge",
         [](tQORDrvParam &q) {
             q.Learn.Remember = 0;
             q.Adapt.ControllerDyn = 1;
             q.Adapt.MaxSpeed = 1;
         },
         400,
         {{400, "Basic learning controller dynamics needs knowledge! "},
          {400, "Only Basic learning, please! "},
          {400, "Race driver needs knowledge! "},
          {100, "race setup: "}}},
        {"basic learning with the race driver",
         [](tQORDrvParam &q) {
             q.Adapt.VehicleLimits = 1;
             q.Long.DrivMaxSpeed = 1;
         },
         400, {{400, "No Race driver for Basic learning! "}, {100, "race setup: "}}},
        {"race driver without knowledge",
         [](tQORDrvParam &q) {
             q.Learn.Remember = 0;
             q.Long.DrivMaxSpeed = 2;
         },
         400, {{400, "Race driver needs knowledge! "}}},
        {"race driver with its own values", [](tQORDrvParam &q) { q.Long.DrivMaxSpeed = 2; }, 0,
         {}},
        {"race driver", [](tQORDrvParam &q) { q.Long.DrivMaxSpeed = 1; }, 100,
         {{100, "race setup: "}}},
        {"small maximal speed of a lower gear",
         [](tQORDrvParam &q) { q.DecShift.nEngine.Limits.Max[2] = 700 * Rpm; }, 200,
         {{200, "Very small 'Maximal engine speed' identified: "}}},
        {"small maximal speed of the highest gear",
         [](tQORDrvParam &q) {
             q.DecShift.nEngineIdle = 500 * Rpm;
             q.DecShift.nEngine.Limits.Min[5] = 500 * Rpm;
             q.DecShift.nEngine.Limits.Max[5] = 700 * Rpm;
         },
         0, {}},
        {"minimal above maximal speed, first gear",
         [](tQORDrvParam &q) { q.DecShift.nEngine.Limits.Min[1] = 6200 * Rpm; }, 200,
         {{200, "'Minimal engine speed' bigger than 'Maximal engine speed': "}}},
        {"small minimal speed of a higher gear",
         [](tQORDrvParam &q) { q.DecShift.nEngine.Limits.Min[3] = 90 * Rpm; }, 200,
         {{200, "Very small 'Minimal engine speed' identified: "}}},
        {"idle above the minimal speed",
         [](tQORDrvParam &q) { q.DecShift.nEngine.Limits.Min[4] = 650 * Rpm; }, 200,
         {{200, "'Idle speed' bigger than 'Minimal engine speed': "}}},
        {"engine speeds not checked while learning",
         [](tQORDrvParam &q) {
             q.Adapt.ControllerDyn = 1;
             q.DecShift.nEngine.Limits.Max[2] = 700 * Rpm;
         },
         0, {}},
    };
    for (const Case &c : cases) {
        car();
        c.set(p);
        EXPECT_EQ(check(), c.errInd) << c.name;
        int headlines = 0;
        for (const QMsg &m : QMsgs::All) headlines += m.code >= 100;
        EXPECT_EQ(headlines, (int)c.reports.size()) << c.name;
        for (const auto &[code, text] : c.reports) {
            int n = 0;
            for (const QMsg &m : QMsgs::All) n += m.code == code && m.text == text;
            EXPECT_GE(n, 1) << c.name << ": " << text;
        }
        // every report names the checking function, the race set-up its own
        if (c.errInd >= 200) {
            EXPECT_GE(QMsgs::count(10, "Function: QORDrv_PlausiCheck"), 1) << c.name;
        }
    }
    // the corrected combination drives on without gear shifting
    car();
    p.Long.Active = 0;
    check();
    EXPECT_EQ(d->ManualShift, 0);
}

// The race set-up: shift speeds, tolerances and minimal action time cleared, slow changes and
// actuators brought to racing values (never slowed down), each correction reported.
TEST_F(QORDrvSetUp, RaceSetUpCorrectsTheInputs)
{
    struct Case {
        double tSwitch, dtAccBrake, stVel; // inputs
        double tSwitchOut, dtAccBrakeOut, stVelOut;
        int tooBig; // "Too big value" reports
    } cases[] = {
        {0.3, 0.2, 5, 0.1, 0.025, 26.179938, 2},
        {0.05, 0.01, 30, 0.05, 0.01, 30, 0}, // already quick enough: kept
    };
    for (const Case &c : cases) {
        car();
        p.Long.DrivMaxSpeed = 1;
        p.DecShift.tSwitchGear = c.tSwitch;
        p.Long.dtAccBrake = c.dtAccBrake;
        p.Lat.StWhlAngleVelMax = c.stVel;
        p.Long.DevMax = 0.5;
        p.Lat.DevMax = 0.3;
        p.Vel.dtMinAccelDecel = 2;
        ASSERT_EQ(check(), 100);
        const tQORDrvParam &P = d->Prm;
        EXPECT_NEAR(P.DecShift.tSwitchGear, c.tSwitchOut, 1e-12);
        EXPECT_NEAR(P.Long.dtAccBrake, c.dtAccBrakeOut, 1e-12);
        EXPECT_NEAR(P.Lat.StWhlAngleVelMax, c.stVelOut, 1e-9);
        EXPECT_GE(P.Lat.StWhlAngleAccMax, 174.53292);
        EXPECT_GE(P.Long.ThrottleVelPush, 100);
        EXPECT_GE(P.Long.BrakeVelRelease, 100);
        EXPECT_GE(P.Long.ActuatorAccMax, 10000);
        EXPECT_EQ(P.Long.DevMax, 0);
        EXPECT_EQ(P.Lat.DevMax, 0);
        EXPECT_EQ(P.Vel.dtMinAccelDecel, 0);
        for (int g = 1; g <= 5; g++) {
            EXPECT_NEAR(P.DecShift.nEngine.Shift.Up[g], 99999 * Rpm, 1e-9);
            EXPECT_EQ(P.DecShift.nEngine.Shift.Down[g], 0);
        }
        EXPECT_EQ(QMsgs::count(10, "Too big value, will be reduced"), c.tooBig);
        EXPECT_EQ(QMsgs::count(10, "  Time for shifting                  [s] = 0.1 "),
                  c.tSwitch > 0.1 ? 1 : 0);
        // the reported steering-wheel velocity is the corrected one, in degrees
        char line[128];
        snprintf(line, sizeof line, "  Knowl.LatDyn.StWhlAngleVelMax  [deg/s] = %f ",
                 c.stVelOut * 57.29577951);
        EXPECT_EQ(QMsgs::count(10, line), 1) << line;
    }
}
